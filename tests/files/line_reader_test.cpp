/*
 * Checks that a stream is cut into the same lines whatever the size of the blocks it is read in.
 * read_lines drains a Line_reader into a list, and the tests compare that list for small hand-made
 * texts and for a long generated one, with carriage returns stripped or kept. The last test covers
 * a stream whose reads fail.
 */
#include "files/line_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Each view is copied into a string before the next call, so the list does not depend on how long
// a view stays valid. The line number is compared after the append, so it must be 1 for the first
// line.
std::vector<std::string> read_lines(const std::string& text, bool strip_cr, std::size_t block) {
  std::istringstream in(text);
  Line_reader reader(in, strip_cr, block);
  std::vector<std::string> lines;
  std::string_view line;
  while (reader.next(line)) {
    lines.emplace_back(line);
    EXPECT_EQ(reader.line_number(), lines.size());
  }
  EXPECT_FALSE(reader.next(line));  // stays at the end
  return lines;
}

struct Reader_case {
  std::string name;
  std::string text;
  std::vector<std::string> stripped;  // lines with one trailing "\r" removed
};

const std::vector<Reader_case> reader_cases = {
    {"empty", "", {}},
    {"one newline", "\n", {""}},
    {"last line without newline", "a\nb", {"a", "b"}},
    {"last line with newline", "a\nb\n", {"a", "b"}},
    {"empty lines kept", "a\n\n\nb\n", {"a", "", "", "b"}},
    {"crlf", "a\tb\r\nc\r\n", {"a\tb", "c"}},
    {"only one cr removed", "a\r\r\nb\r", {"a\r", "b"}},
    {"cr inside a line stays", "a\rb\n", {"a\rb"}},
    {"lone cr line", "\r\n\r", {"", ""}},
    {"long lines", std::string(1000, 'x') + "\n" + std::string(37, 'y') + "\r\n" + std::string(500, 'z'),
     {std::string(1000, 'x'), std::string(37, 'y'), std::string(500, 'z')}},
};

TEST(LineReader, SameLinesForEveryBlockSize) {
  // Tiny blocks put line ends, carriage returns and lines longer than a block on every
  // boundary; the default block reads everything at once.
  for (std::size_t block : {std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{64},
                            Line_reader::block_size}) {
    // Cut in twos, "a\tb\r\nc\r\n" has its first "\r" at the end of one piece and the "\n" at the
    // start of the next, so the reader has to join them.
    for (const auto& c : reader_cases) {
      SCOPED_TRACE(c.name + ", block " + std::to_string(block));
      EXPECT_EQ(read_lines(c.text, true, block), c.stripped);
    }
  }
}

TEST(LineReader, KeepsCarriageReturnWhenAsked) {
  for (std::size_t block : {std::size_t{2}, std::size_t{5}, Line_reader::block_size}) {
    // The last line keeps its "\r" as well, though no newline follows it.
    EXPECT_EQ(read_lines("a\r\nb\r", false, block), (std::vector<std::string>{"a\r", "b\r"}));
  }
}

TEST(LineReader, ManyLinesAcrossManyBlocks) {
  std::string text;
  std::vector<std::string> expected;
  for (int i = 0; i < 5000; ++i) {
    // Tails of 0 to 49 letters and a "\r\n" on every third line keep shifting the line ends
    // against the block edges.
    expected.push_back("gene" + std::to_string(i) + "\t" + std::string(i % 50, 'q'));
    text += expected.back() + (i % 3 == 0 ? "\r\n" : "\n");
  }
  EXPECT_EQ(read_lines(text, true, 4096), expected);
  EXPECT_EQ(read_lines(text, true, 17), expected);
}

TEST(LineReader, UnreadableStreamEndsAndMarksItBad) {
  std::ifstream directory(".", std::ios::binary);  // opens, but reading fails
  if (!directory.is_open()) GTEST_SKIP() << "this platform does not open directories";
  Line_reader reader(directory);
  std::string_view line;
  EXPECT_FALSE(reader.next(line));
  // next() returns false for a failed read as for the end of the text; the bad bit is what tells
  // the two apart.
  EXPECT_TRUE(directory.bad());
}

}  // namespace
