// Fuzzes the gzip reader (the inflating buffer under every compressed input) on arbitrary
// bytes, handed over as the opener does: the first byte already taken when it is the magic
// one. Whatever the bytes, the reader ends with the text or with Run_exit, never a crash or a
// hang; and the text is the same whether taken a character at a time or in large reads, with
// the same ending either way.
#include <algorithm>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "core/run_error.h"
#include "fuzz_support.h"
#include "input/gzip_buffer.h"

namespace {

struct Outcome {
  std::string text;
  bool failed = false;
};

std::unique_ptr<Gzip_stream> open(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t taken = !bytes.empty() && bytes[0] == '\x1f' ? 1 : 0;
  return std::make_unique<Gzip_stream>(std::make_unique<std::istringstream>(bytes.substr(taken)), "fuzz.gz",
                                       bytes.substr(0, taken));
}

Outcome by_character(const std::uint8_t* data, std::size_t size) {
  Outcome outcome;
  auto in = open(data, size);
  try {
    std::streambuf& buffer = *in->rdbuf();
    for (int c = buffer.sbumpc(); c != std::char_traits<char>::eof(); c = buffer.sbumpc())
      outcome.text.push_back(static_cast<char>(c));
  } catch (const Run_exit&) {
    outcome.failed = true;
  }
  return outcome;
}

Outcome by_blocks(const std::uint8_t* data, std::size_t size) {
  Outcome outcome;
  auto in = open(data, size);
  try {
    char chunk[65536];
    for (;;) {
      const std::streamsize got = in->rdbuf()->sgetn(chunk, sizeof chunk);
      if (got <= 0) break;
      outcome.text.append(chunk, static_cast<std::size_t>(got));
    }
  } catch (const Run_exit&) {
    outcome.failed = true;
  }
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Outcome one = by_character(data, size);
  const Outcome other = by_blocks(data, size);
  if (one.failed != other.failed) fuzz_support::broken("the two ways of reading end differently");
  if (one.text != other.text) fuzz_support::broken("the two ways of reading give different text");
  return 0;
}
