/*
 * Checks one-shot hashing against known digests, a Sha256 fed in pieces against one fed the whole
 * text, and a file's digest and size against the table entry for the same bytes.
 */
#include "files/sha256.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

struct Digest_case {
  std::string bytes;
  const char* sha256;
};

// FIPS 180-4's examples and the lengths around the padding's block boundary.
const Digest_case digest_cases[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
    {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
    {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
};

// At 55 bytes the padding's 0x80 byte and 8-byte length just fill one 64-byte block; 56 push the
// length into a second block, and 64 leave a last block of padding alone.
TEST(Sha256, KnownDigests) {
  for (const auto& c : digest_cases) {
    SCOPED_TRACE(std::to_string(c.bytes.size()) + " bytes");
    EXPECT_EQ(sha256_hex(c.bytes), c.sha256);
  }
}

TEST(Sha256, PiecesGiveTheDigestOfTheWhole) {
  const std::string text = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq" + std::string(200, 'x');
  for (std::size_t piece : {1u, 3u, 63u, 64u, 65u}) {
    SCOPED_TRACE(piece);
    Sha256 sum;
    // The text is 256 bytes, so pieces of 63 leave a last one of 4; substr shortens it at the end
    // of the text.
    for (std::size_t at = 0; at < text.size(); at += piece) sum.add(std::string_view(text).substr(at, piece));
    Sha256 whole;
    whole.add(text);
    EXPECT_EQ(sum.finish(), whole.finish());
  }
}

TEST(Sha256, FileDigestAndSize) {
  const test_support::Scratch_dir dir;
  const std::string path = dir.file("input.tsv", "abc");
  const auto digest = file_digest(path);
  ASSERT_TRUE(digest);
  EXPECT_EQ(digest->bytes, 3u);
  // Entry 1 must stay the one for "abc", the bytes written to the file above.
  EXPECT_EQ(digest->sha256, digest_cases[1].sha256);
  EXPECT_FALSE(file_digest((dir / "missing").string()));
}

}  // namespace
