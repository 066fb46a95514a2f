// The command line as a user meets it: the built program, its two output streams and its
// exit status. No input file is needed, since every case ends before any is opened.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/command_line.h"
#include "test_support.h"

namespace {

using test_support::run_tavenor;

struct Case {
  std::vector<std::string> args;
  std::string out, err;  // the help text always follows on standard output
  int status;
};

TEST(Command_line_e2e, MessagesStreamsAndStatus) {
  const test_support::Scratch_dir dir;
  const std::string help = help_text();
  const Case cases[] = {
      {{}, "", "", 255},
      {{"-h"}, "", "", 0},
      {{"-D", "--help"}, "", "", 0},
      {{"-x"}, "Invalid option: -x!\n", "", 255},
      // No line end: the banner follows on the same line.
      {{"-w"}, "Lack value of -w", "", 255},
      {{"-s", "-1"}, "Invalid stop time -1", "", 255},
      {{"-P", "5"}, "Invalid value of -P", "", 255},
      {{"--gene_importance"}, "Invalid value of --gene_importance", "", 255},
      {{"-r", "0", "-h"}, "Invalid restart probability value 0 \n", "", 255},
      {{"--gene_list", "genes.tsv", "-D", "-G"},
       "Lack of input file: gene list file and gene network file!\n", "", 255},
      // The combination checks write to standard error; the help text still follows.
      {{"-C", "-D", "--gene_list", "g", "--network", "n"}, "",
       "Gene importance file does not load successfully, please check your command line!\n",
       255},
      {{"-D", "--gene_list", "g", "--network", "n"}, "",
       "There is neither gene importance calculation nor gene importance input, please check "
       "your command line!\n",
       255},
  };
  for (const auto& c : cases) {
    std::string command;
    for (const auto& arg : c.args) command += " " + arg;
    const auto result = run_tavenor(dir.path(), c.args);
    EXPECT_EQ(result.status, c.status) << command;
    EXPECT_EQ(result.out, c.out + help) << command;
    EXPECT_EQ(result.err, c.err) << command;
  }
}

// The help text when printed by the program matches the one the tests pin byte for byte.
TEST(Command_line_e2e, HelpStartsWithTheBanner) {
  const test_support::Scratch_dir dir;
  const auto result = run_tavenor(dir.path(), {"-h"});
  EXPECT_EQ(result.out.rfind("Tavenor 2.0.0\n\nUsage:\n", 0), 0u);
  EXPECT_EQ(result.status, 0);
}

}  // namespace
