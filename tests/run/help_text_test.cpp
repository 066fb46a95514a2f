/*
 * Checks the help text in two independent ways and then checks the function that prints it. One
 * test compares help_text() with a full literal copy; another splits the text into lines and
 * measures the columns without using that copy. The last captures standard output around help()
 * and expects the same literal. A deliberate change to the help text therefore needs the literal
 * updated, and the line counts and positions too if options are added or moved.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "run/command_line.h"

namespace {

// Written out in full so that any change to a column, a word or a blank shows.
const char* const expected_help =
    "Tavenor 2.0.0\n"
    "\n"
    "Usage:\n"
    "-h, --help                                                                                                    print this help info\n"
    "\n"
    "<steps choice>\n"
    "-D, --diffusion_kernel_calc                                                                                   calculate the diffusion kernel of the network\n"
    "-G, --gene_importance_calc                                                                                    calculate genes importance\n"
    "-P, --parameter_greedy_search                          [int]                                                  suggests inputs for clustering in three levels namely 1, 2, 3 and 4\n"
    "-C, --clustering_calc                                                                                         cluster genes and output modules\n"
    "\n"
    "<adjustable parameters>\n"
    "-r, --restart_prob                                     [double]                                               set restart probability for random walk,from 0 to 1,default 0.5\n"
    "-d, --diffusion_beta                                   [double]                                               diffusion kernel parameter, default is 0.01\n"
    "-n, --neighborhood                                     [double]                                               set neighborhood when -C is on, default is 0.1\n"
    "<threshold setting>\n"
    "-w, --weight_threshold                                 [double]                                               set a threshold to determine seed genes when given initial gene weights\n"
    "-s, --size                                             [int]                                                  clustering stops by controlling  the size of  largest module, when -C is on\n"
    "\n"
    "<basic Input/Output>\n"
    "-j, --job                                              [string]                                               job name\n"
    "--diffusion_kernel                                     [string]                                               diffusion kernel file, one of Tavenor 2.0's middle results, input when -P or -C is on\n"
    "--gene_importance                                      [string]                                               gene importance score file, one of Tavenor 2.0 middle results, input along with --diffusion_kernel\n"
    "--gene_list                                            [string]                                               input the candidate gene list file\n"
    "--network                                              [string]                                               input the gene network file\n"
    "\n";

// Splits at line ends and drops them. An empty line gives an empty string, but the final line end
// starts no further entry: the closing blank line of the help text counts as one entry, not two.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// If this fails while ColumnWidths passes, the wording has probably changed but the layout still
// holds.
TEST(Help_text, ByteForByte) { EXPECT_EQ(help_text(), expected_help); }

// The columns independently of the literal above: options in 55 characters, types in the
// next 55, descriptions from character 111 (index 110).
TEST(Help_text, ColumnWidths) {
  const auto lines = lines_of(help_text());
  // The count includes titles and blank lines. It must be an ASSERT because lines[3] and lines[8]
  // are read by position further down.
  ASSERT_EQ(lines.size(), 26u);
  int option_lines = 0;
  for (const auto& line : lines) {
    if (line.empty() || line[0] != '-') continue;
    ++option_lines;
    // Guarantees that a description is there, and that the substr calls and line[110] below stay
    // inside the line.
    ASSERT_GT(line.size(), 110u) << line;
    const std::string option = line.substr(0, 55), type = line.substr(55, 55);
    // Each column is its text followed only by blanks.
    const auto option_end = option.find("  ");
    // Two blanks mark the end of the option text, since a single blank also occurs inside it, as
    // in "-h, --help". Finding none would mean that the text runs up to or into the next column.
    ASSERT_NE(option_end, std::string::npos) << line;
    EXPECT_EQ(option.find_first_not_of(' ', option_end), std::string::npos) << line;
    EXPECT_TRUE(type[0] == '[' || type[0] == ' ') << line;
    // The first blank ends the type, and nothing but blanks may follow. For an option without a
    // type that blank is at index 0, so the whole column must be empty.
    EXPECT_EQ(type.find_first_not_of(' ', type.find(' ')), std::string::npos) << line;
    EXPECT_NE(line[110], ' ') << line;
  }
  // Makes sure the loop really saw the option lines: if they stopped starting with '-', it would
  // skip them all and check nothing.
  EXPECT_EQ(option_lines, 15);
  EXPECT_EQ(lines[3].substr(0, 10), "-h, --help");
  // "-h, --help" is 10 characters long, so 100 blanks fill both columns up to index 110.
  EXPECT_EQ(lines[3].substr(10, 100), std::string(100, ' '));
  EXPECT_EQ(lines[8].substr(55, 5), "[int]");
  // "[int]" covers indexes 55 to 59, which leaves 50 blanks before the description at 110.
  EXPECT_EQ(lines[8].substr(60, 50), std::string(50, ' '));
}

TEST(Help_text, HelpWritesTheTextToStandardOutput) {
  // Capturing starts before help() and ends with GetCapturedStdout, which also restores the
  // stream. The two calls must stay paired, or later test output would be swallowed.
  testing::internal::CaptureStdout();
  help();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), expected_help);
}

}  // namespace
