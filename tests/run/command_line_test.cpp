/*
 * Table-driven tests pin how parameter_manipulate() turns an argument list into a Parameter, or
 * ends the run by throwing a Run_exit. parse() folds both outcomes into one Parse_result, so a
 * test can inspect either without catching anything itself. Refused command lines mostly go
 * through expect_failures(), which compares message, stream, status and the help flag. Accepted
 * ones are mostly completed by runnable(), so that the checks on the whole command line pass and
 * single fields can be compared. Messages are matched exactly, spaces and line ends included, so
 * rewording one or moving a check means changing the tables too.
 */
#include "run/command_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/run_error.h"
#include "files/number.h"

namespace {

// After parse() returns, exactly one member is set: parameters if the parser returned, stop if it
// threw Run_exit. An exception of another type is not caught and fails the test.
struct Parse_result {
  std::optional<Parameter> parameters;  // set when the command line was accepted
  std::optional<Run_exit> stop;         // set when it ended the run
};

// Runs the parser as main() would, on the arguments after the program name.
Parse_result parse(std::vector<std::string> args) {
  // The program name goes in before any pointer is taken, because an insert moves the strings and
  // would leave earlier data() pointers dangling. args is a by-value copy, so the caller's list is
  // untouched.
  args.insert(args.begin(), "tavenor");
  std::vector<char*> argv;
  // data() on a non-const string gives the writable char* that main() receives. The buffers die
  // with args when parse() returns, so a result must not point into them.
  for (auto& arg : args) argv.push_back(arg.data());
  // The language guarantees main() a null argv[argc]. It is kept out of the count below, which
  // comes from args and not from argv.
  argv.push_back(nullptr);
  Parse_result result;
  try {
    // The count includes the program name, so an empty list from a test arrives as argc 1.
    result.parameters = parameter_manipulate(static_cast<int>(args.size()), argv.data());
  } catch (const Run_exit& stop) {
    // Copied out because the exception object ends with this handler.
    result.stop = stop;
  }
  return result;
}

// The shortest command line that passes every check.
std::vector<std::string> runnable(std::vector<std::string> args) {
  // These follow the tested options. An option under test that lacks its value would therefore
  // swallow -D as that value, so the missing-value rows do not use this helper. A --gene_list or
  // --network given by the caller would be overridden, since the last occurrence wins.
  for (const char* arg : {"-D", "-G", "--gene_list", "genes.tsv", "--network", "net.tsv"})
    args.push_back(arg);
  return args;
}

// In the tables, problems with a single option go to standard output and bad combinations to
// standard error. The exception is lack_input, a combination check that is expected on standard
// output.
constexpr auto out = Out_stream::standard_output;
constexpr auto err = Out_stream::standard_error;

// One refused command line, filled by position, with args leaving out the program name. Status 0
// is expected only for rows that reach -h or --help; every other row expects 255.
struct Failure_case {
  std::vector<std::string> args;
  std::string message;
  Out_stream stream;
  int status;
};

// The same text is expected whether one of the two files is missing or both are.
const std::string lack_input = "Lack of input file: gene list file and gene network file!\n";
// This message and the next belong to runs with -C. The two "There is neither" messages below are
// the counterparts without it.
const std::string no_kernel_file =
    "Diffusion kernel file does not load successfully, please check your command line!\n";
const std::string no_importance_file =
    "Gene importance file does not load successfully, please check your command line!\n";
const std::string no_importance =
    "There is neither gene importance calculation nor gene importance input, please check your "
    "command line!\n";
const std::string no_kernel =
    "There is neither diffusion kernel calculation nor diffusion kernel input, please check your "
    "command line!\n";

// Each row is parsed on its own. A failed ASSERT returns from this helper only: the remaining rows
// are skipped, but the calling test carries on with whatever follows the call.
void expect_failures(const std::vector<Failure_case>& cases) {
  for (const auto& c : cases) {
    std::string command;
    // Brackets make empty and blank arguments visible in a failure report: {"-s", " "} prints as "
    // [-s] [ ]".
    for (const auto& arg : c.args) command += " [" + arg + "]";
    const Parse_result result = parse(c.args);
    // This must be an ASSERT, because the checks below dereference stop, which is undefined when
    // the command line was accepted.
    ASSERT_TRUE(result.stop.has_value()) << command;
    EXPECT_EQ(result.stop->message, c.message) << command;
    EXPECT_EQ(result.stop->stream, c.stream) << command;
    EXPECT_EQ(result.stop->status, c.status) << command;
    // Every way the command line ends the run shows the help text afterwards.
    EXPECT_TRUE(result.stop->help_after) << command;
  }
}

// Asking for help ends with status 0, while giving no arguments at all shows the same help with
// 255. In the fourth row --network is missing, yet -h still wins, because combinations are checked
// only after all arguments have been read.
TEST(Command_line, HelpAndNoArguments) {
  expect_failures({
      {{}, "", out, 255},
      {{"-h"}, "", out, 0},
      {{"--help"}, "", out, 0},
      {{"-D", "-G", "--gene_list", "g", "-h"}, "", out, 0},
      // Handled in order: the first problem is the one reported.
      {{"-x", "-h"}, "Invalid option: -x!\n", out, 255},
      {{"-r", "0", "-h"}, "Invalid restart probability value 0 \n", out, 255},
      {{"-h", "-x"}, "", out, 0},
  });
}

// These rows cannot use expect_failures(), which insists on help_after, while --version must end
// the run without the help text. The last member of each Run_exit, given as {}, is not compared.
TEST(Command_line, VersionAlone) {
  // Like -h, --version ends the parse where it stands: an earlier problem is reported instead.
  const std::vector<std::pair<std::vector<std::string>, Run_exit>> cases = {
      {{"--version"}, Run_exit{"Tavenor 2.0.0\n", out, false, 0, {}}},
      {{"-D", "-G", "--version", "-x"}, Run_exit{"Tavenor 2.0.0\n", out, false, 0, {}}},
      {{"-x", "--version"}, Run_exit{"Invalid option: -x!\n", out, true, 255, {}}},
      {{"-version"}, Run_exit{"Invalid option: -version!\n", out, true, 255, {}}},
  };
  for (const auto& [args, expected] : cases) {
    const Parse_result result = parse(args);
    ASSERT_TRUE(result.stop.has_value()) << args.front();
    EXPECT_EQ(result.stop->message, expected.message) << args.front();
    EXPECT_EQ(result.stop->stream, expected.stream) << args.front();
    EXPECT_EQ(result.stop->status, expected.status) << args.front();
    EXPECT_EQ(result.stop->help_after, expected.help_after) << args.front();
  }
  // The help text must open with the version text followed by a line end; the one extra character
  // taken by substr() is that line end. A shorter help text simply compares unequal.
  EXPECT_EQ(help_text().substr(0, version_text().size() + 1), version_text() + "\n");
}

// An option must match a known spelling as a whole, including case: -DG is not split into -D and
// -G, and --size=3 is not split at the equals sign. -D takes no value, so the genes.tsv after it
// is judged as an option. The -d row is the contrast: a known option that only lacks its value.
TEST(Command_line, UnrecognisedOptions) {
  expect_failures({
      {{"-x"}, "Invalid option: -x!\n", out, 255},
      {{"-DG"}, "Invalid option: -DG!\n", out, 255},
      {{"--size=3"}, "Invalid option: --size=3!\n", out, 255},
      {{"-d"}, "Lack value of -d\n", out, 255},
      {{"--Help"}, "Invalid option: --Help!\n", out, 255},
      {{""}, "Invalid option: !\n", out, 255},
      {{"-D", "genes.tsv"}, "Invalid option: genes.tsv!\n", out, 255},
  });
}

// A value counts as missing only when the option is the last argument; otherwise the next argument
// is taken, even if it looks like an option. The message repeats the spelling that was used, short
// or long. In the last row no input files are named, yet -n is reported, because options are read
// before combinations are checked.
TEST(Command_line, MissingValues) {
  expect_failures({
      {{"-P"}, "Lack value of -P\n", out, 255},
      {{"--parameter_greedy_search"}, "Lack value of --parameter_greedy_search\n", out, 255},
      {{"-j"}, "Lack value of -j\n", out, 255},
      {{"--job"}, "Lack value of --job\n", out, 255},
      {{"-r"}, "Lack value of -r\n", out, 255},
      {{"--restart_prob"}, "Lack value of --restart_prob\n", out, 255},
      {{"-d"}, "Lack value of -d\n", out, 255},
      {{"--diffusion_beta"}, "Lack value of --diffusion_beta\n", out, 255},
      {{"-n"}, "Lack value of -n\n", out, 255},
      {{"--neighborhood"}, "Lack value of --neighborhood\n", out, 255},
      {{"-s"}, "Lack value of -s\n", out, 255},
      {{"--size"}, "Lack value of --size\n", out, 255},
      {{"--gene_list"}, "Lack value of --gene_list\n", out, 255},
      {{"--network"}, "Lack value of --network\n", out, 255},
      // These three have no line end: the help banner follows on the same line.
      {{"-w"}, "Lack value of -w", out, 255},
      {{"--weight_threshold"}, "Lack value of --weight_threshold", out, 255},
      {{"--diffusion_kernel"}, "Lack value of --diffusion_kernel", out, 255},
      {{"--gene_importance"}, "Invalid value of --gene_importance", out, 255},
      {{"-D", "-G", "-r", "0.5", "-n"}, "Lack value of -n\n", out, 255},
  });
}

// Together with the accepted rows further down, this fixes the limits: -P takes 1 to 4, -r must be
// above 0 and at most 1, -w and -d must be above 0, -n must lie between 0 and 1, and -s may be 0
// or more. -P reads a whole number from the start of its value, so 0.9 reads as 0 and is refused.
// 4294967298 is 2^32 + 2, which would pass as level 2 if it wrapped at 32 bits. The message
// endings differ between options.
TEST(Command_line, InvalidValues) {
  expect_failures({
      // The scan level message names the option, not the value.
      {{"-P", "5"}, "Invalid value of -P", out, 255},
      {{"-P", "0"}, "Invalid value of -P", out, 255},
      {{"-P", "-1"}, "Invalid value of -P", out, 255},
      {{"-P", "abc"}, "Invalid value of -P", out, 255},
      {{"-P", ""}, "Invalid value of -P", out, 255},
      {{"-P", "0.9"}, "Invalid value of -P", out, 255},
      {{"-P", "0x2"}, "Invalid value of -P", out, 255},
      // Too large for an int: the stream fails rather than wrapping to a valid level.
      {{"-P", "99999999999"}, "Invalid value of -P", out, 255},
      {{"-P", "4294967298"}, "Invalid value of -P", out, 255},
      {{"--parameter_greedy_search", "9"}, "Invalid value of --parameter_greedy_search", out,
       255},
      {{"-r", "0"}, "Invalid restart probability value 0 \n", out, 255},
      {{"-r", "1.0001"}, "Invalid restart probability value 1.0001 \n", out, 255},
      {{"-r", "-0.5"}, "Invalid restart probability value -0.5 \n", out, 255},
      {{"-r", "nan"}, "Invalid restart probability value nan \n", out, 255},
      {{"-r", ""}, "Invalid restart probability value  \n", out, 255},
      {{"--restart_prob", "x"}, "Invalid restart probability value x \n", out, 255},
      {{"-w", "0"}, "Invalid seed gene threshold value 0 \n", out, 255},
      {{"-w", "-1"}, "Invalid seed gene threshold value -1 \n", out, 255},
      {{"--weight_threshold", "abc"}, "Invalid seed gene threshold value abc \n", out, 255},
      {{"-d", "0"}, "Invalid diffusion kernel coefficient 0\n", out, 255},
      {{"-d", "-0.01"}, "Invalid diffusion kernel coefficient -0.01\n", out, 255},
      {{"-d", "inf"}, "Invalid diffusion kernel coefficient inf\n", out, 255},
      // Overflow fails the read, although the stream leaves the largest double behind.
      {{"-d", "1e999"}, "Invalid diffusion kernel coefficient 1e999\n", out, 255},
      {{"--diffusion_beta", "-D"}, "Invalid diffusion kernel coefficient -D\n", out, 255},
      {{"-n", "1"}, "Invalid neighborhood 1", out, 255},
      {{"-n", "0"}, "Invalid neighborhood 0", out, 255},
      {{"--neighborhood", "1.5"}, "Invalid neighborhood 1.5", out, 255},
      {{"-s", "-1"}, "Invalid stop time -1", out, 255},
      {{"--size", "ten"}, "Invalid stop time ten", out, 255},
      {{"-s", " "}, "Invalid stop time  ", out, 255},
  });
}

// The input files come first. After that the order depends on -C: with it, the kernel is checked
// before the importance; without it, the importance before the kernel. So with only the two files
// named, -C reports the kernel and its absence reports the importance. The -P row shows that a
// scan does not stand in for -G.
TEST(Command_line, CombinationChecksInOrder) {
  expect_failures({
      {{"--gene_list", "g", "-D", "-G"}, lack_input, out, 255},
      {{"--network", "n", "-D", "-G"}, lack_input, out, 255},
      // The input files are checked before anything else.
      {{"-C"}, lack_input, out, 255},
      {{"-C", "--gene_list", "g", "--network", "n"}, no_kernel_file, err, 255},
      {{"-C", "-G", "--gene_list", "g", "--network", "n"}, no_kernel_file, err, 255},
      {{"-C", "-D", "--gene_list", "g", "--network", "n"}, no_importance_file, err, 255},
      {{"-C", "--diffusion_kernel", "k", "--gene_list", "g", "--network", "n"},
       no_importance_file, err, 255},
      {{"--gene_list", "g", "--network", "n"}, no_importance, err, 255},
      {{"-D", "--gene_list", "g", "--network", "n"}, no_importance, err, 255},
      {{"-P", "1", "-D", "--gene_list", "g", "--network", "n"}, no_importance, err, 255},
      {{"-G", "--gene_list", "g", "--network", "n"}, no_kernel, err, 255},
      {{"--gene_importance", "i", "--gene_list", "g", "--network", "n"}, no_kernel, err, 255},
  });
}

TEST(Command_line, AcceptedValues) {
  // Each row lists the full expected outcome, so it also proves that an option leaves the others
  // alone. The values not set by a row are the defaults: 0.5, 0.01, 0, 0.1, 0 and level 1.
  struct Case {
    std::vector<std::string> args;
    double restart_prob, diffusion_beta, weight_threshold, neighborhood, size;
    int search_level;
  };
  const Case cases[] = {
      {{"-r", "1"}, 1, 0.01, 0, 0.1, 0, 1},
      // The number is read from the start of the value; the rest is ignored.
      {{"-r", "0.5x", "-d", "0.02"}, 0.5, 0.02, 0, 0.1, 0, 1},
      {{"--restart_prob", " 0.3", "--diffusion_beta", "+2e-3"}, 0.3, 0.002, 0, 0.1, 0, 1},
      {{"-w", "0.25", "-n", "0.5"}, 0.5, 0.01, 0.25, 0.5, 0, 1},
      {{"-s", "0"}, 0.5, 0.01, 0, 0.1, 0, 1},
      {{"-s", "2.5"}, 0.5, 0.01, 0, 0.1, 2.5, 1},
      {{"--size", "30abc"}, 0.5, 0.01, 0, 0.1, 30, 1},
      {{"-P", "2.5"}, 0.5, 0.01, 0, 0.1, 0, 2},
      {{"-P", " +3"}, 0.5, 0.01, 0, 0.1, 0, 3},
      {{"-P", "4 5"}, 0.5, 0.01, 0, 0.1, 0, 4},
      {{"--parameter_greedy_search", "1"}, 0.5, 0.01, 0, 0.1, 0, 1},
      // The last occurrence wins.
      {{"-r", "0.2", "-r", "0.7", "-P", "4", "-P", "3", "-s", "9", "--size", "8"},
       0.7, 0.01, 0, 0.1, 8, 3},
  };
  for (const auto& c : cases) {
    const Parse_result result = parse(runnable(c.args));
    // The failure texts index args[0] and args[1], so each row needs at least two arguments.
    ASSERT_TRUE(result.parameters.has_value()) << c.args[0] << " " << c.args[1];
    const Parameter& p = *result.parameters;
    // Exact comparison of doubles is intended: reading the text must give the very value that the
    // compiler gives for the same literal.
    EXPECT_EQ(p.restart_prob, c.restart_prob) << c.args[1];
    EXPECT_EQ(p.diffusion_beta, c.diffusion_beta) << c.args[1];
    EXPECT_EQ(p.weight_threshold, c.weight_threshold) << c.args[1];
    EXPECT_EQ(p.neighborhood, c.neighborhood) << c.args[1];
    EXPECT_EQ(p.size, c.size) << c.args[1];
    EXPECT_EQ(p.search_level, c.search_level) << c.args[1];
  }
}

// Values are read exactly as `>>` of a double reads them, odd texts included.
TEST(Command_line, RealValuesReadLikeStreamExtraction) {
  // The expected result comes from parse_double_stream() instead of fixed numbers, so the test
  // holds the option to that function. -s serves as the probe because it accepts every readable
  // value from 0 up, which leaves the fewest texts refused for their range.
  for (const std::string text : {"7", "  7", "\t7", "+2", "2.", ".5", "1e", "1e+", "1e+2x",
                                 "0x10", "1,5", "5e-324", "1e-400", "1e308", "-0", "0.0e0",
                                 "00012", "e5", ".", "+", "--1", "1.7976931348623157e308"}) {
    const Parsed_double expected = parse_double_stream(text);
    const Parse_result result = parse(runnable({"-s", text}));
    // ok has to be tested as well as the value, since a failed read can leave a number behind.
    // "-0" passes the range check because negative zero compares equal to zero.
    const bool expect_ok = expected.ok && expected.value >= 0;
    ASSERT_EQ(result.parameters.has_value(), expect_ok) << "[" << text << "]";
    if (expect_ok)
      EXPECT_EQ(result.parameters->size, expected.value) << "[" << text << "]";
    else
      EXPECT_EQ(result.stop->message, "Invalid stop time " + text) << "[" << text << "]";
  }
}

// The minimal command line shows which flags stay off unless asked for. Later parses then turn
// them on, through short and long spellings.
TEST(Command_line, SwitchesAndFlags) {
  const Parse_result minimal = parse(runnable({}));
  ASSERT_TRUE(minimal.parameters.has_value());
  const Parameter& p = *minimal.parameters;
  EXPECT_TRUE(p.diffusion_kernel_calc && p.gene_importance_calc);
  EXPECT_FALSE(p.parameter_greedy_search || p.clustering_calc || p.neighborhood_given);
  EXPECT_TRUE(p.gene_list_given && p.network_given);
  EXPECT_EQ(p.gene_list_file, "genes.tsv");
  EXPECT_EQ(p.network_file, "net.tsv");
  // This flag is already on without its option, so the parse below shows only that
  // --output_middle_results is accepted and leaves it on.
  EXPECT_TRUE(p.output_middle_results);
  EXPECT_EQ(p.job.size(), 25u);  // the default stays when -j is not given

  // -P 2 and the later --parameter_greedy_search 3 are two spellings of one option, so the last
  // one decides and the level is 3.
  const Parse_result all = parse(runnable({"-P", "2", "-C", "-n", "0.5", "--output_middle_results",
                                           "--clustering_calc", "--parameter_greedy_search",
                                           "3"}));
  ASSERT_TRUE(all.parameters.has_value());
  EXPECT_TRUE(all.parameters->parameter_greedy_search && all.parameters->clustering_calc);
  EXPECT_TRUE(all.parameters->neighborhood_given);
  EXPECT_EQ(all.parameters->search_level, 3);
  EXPECT_TRUE(all.parameters->output_middle_results);

  // runnable() is avoided here: it would add -D and -G, and the test would pass even if the long
  // names did nothing.
  const Parse_result long_names = parse({"--diffusion_kernel_calc", "--gene_importance_calc",
                                         "--gene_list", "g", "--network", "n"});
  ASSERT_TRUE(long_names.parameters.has_value());
  EXPECT_TRUE(long_names.parameters->diffusion_kernel_calc);
  EXPECT_TRUE(long_names.parameters->gene_importance_calc);
}

// runnable() puts -D and -G after the file options, and the files still win. The outcome therefore
// does not depend on which was given last.
TEST(Command_line, InputFilesWinOverCalculations) {
  const Parse_result result =
      parse(runnable({"-C", "--diffusion_kernel", "k.txt", "--gene_importance", "i.txt"}));
  ASSERT_TRUE(result.parameters.has_value());
  const Parameter& p = *result.parameters;
  EXPECT_TRUE(p.diffusion_kernel_input && p.gene_importance_input);
  EXPECT_FALSE(p.diffusion_kernel_calc || p.gene_importance_calc);
  EXPECT_EQ(p.diffusion_kernel_file, "k.txt");
  EXPECT_EQ(p.gene_importance_file, "i.txt");

  // Kernel and importance are decided separately: a kernel file switches off only the kernel
  // calculation, and -G stays in force.
  const Parse_result kernel_only = parse(runnable({"--diffusion_kernel", "k.txt"}));
  ASSERT_TRUE(kernel_only.parameters.has_value());
  EXPECT_FALSE(kernel_only.parameters->diffusion_kernel_calc);
  EXPECT_TRUE(kernel_only.parameters->gene_importance_calc);
}

TEST(Command_line, TextValues) {
  struct Case {
    std::vector<std::string> args;
    std::string job, gene_list, network, kernel, importance;
  };
  // Job, gene list and network values are kept whole, inner and trailing blanks included. The
  // kernel and importance paths are cut to a single word.
  const Case cases[] = {
      // A value is the next argument whatever it looks like.
      {{"-j", "-h"}, "-h", "g", "n", "", ""},
      {{"-j", "my job\tname "}, "my job\tname ", "g", "n", "", ""},
      {{"-j", ""}, "", "g", "n", "", ""},
      {{"-j", "a", "--job", "b"}, "b", "g", "n", "", ""},
      {{"--network", "my kernel.txt"}, "", "g", "my kernel.txt", "", ""},
      {{"--gene_list", "-D"}, "", "-D", "n", "", ""},
      {{"--network", "n1", "--network", "n2"}, "", "g", "n2", "", ""},
      // Kernel and importance paths keep only their first word.
      {{"--diffusion_kernel", "my kernel.txt"}, "", "g", "n", "my", ""},
      {{"--diffusion_kernel", " \t k.txt x"}, "", "g", "n", "k.txt", ""},
      {{"--gene_importance", "\nscores.txt\r"}, "", "g", "n", "", "scores.txt"},
      {{"--diffusion_kernel", "-G"}, "", "g", "n", "-G", ""},
      // A blank value leaves the path as it was.
      {{"--diffusion_kernel", "a.txt", "--diffusion_kernel", "   "}, "", "g", "n", "a.txt", ""},
      {{"--gene_importance", "a.txt", "--gene_importance", ""}, "", "g", "n", "", "a.txt"},
      {{"--gene_importance", "a.txt", "--gene_importance", "b.txt"}, "", "g", "n", "", "b.txt"},
  };
  for (const auto& c : cases) {
    // The fixed options come first here, the reverse of runnable(), so that a row's own
    // --gene_list or --network is the last occurrence and wins.
    std::vector<std::string> args = {"--gene_list", "g", "--network", "n", "-D", "-G"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Parse_result result = parse(args);
    ASSERT_TRUE(result.parameters.has_value()) << c.args[1];
    const Parameter& p = *result.parameters;
    // An empty expected job has two meanings. In a row that does not start with -j it stands for
    // the default, of which only the length of 25 is checked. In the {"-j", ""} row it means that
    // the job really became empty.
    if (c.job.empty() && c.args[0] != "-j")
      EXPECT_EQ(p.job.size(), 25u);
    else
      EXPECT_EQ(p.job, c.job);
    EXPECT_EQ(p.gene_list_file, c.gene_list) << c.args[1];
    EXPECT_EQ(p.network_file, c.network) << c.args[1];
    EXPECT_EQ(p.diffusion_kernel_file, c.kernel) << c.args[1];
    EXPECT_EQ(p.gene_importance_file, c.importance) << c.args[1];
  }
}

// Giving the option is what sets the input flag, not finding a path in its value. The flag can
// thus be true with an empty path, and it still overrides the -D and -G added by runnable().
TEST(Command_line, BlankKernelValueStillCountsAsInput) {
  const Parse_result result = parse(runnable({"--diffusion_kernel", " ", "--gene_importance", ""}));
  ASSERT_TRUE(result.parameters.has_value());
  EXPECT_TRUE(result.parameters->diffusion_kernel_input);
  EXPECT_TRUE(result.parameters->gene_importance_input);
  EXPECT_EQ(result.parameters->diffusion_kernel_file, "");
  EXPECT_FALSE(result.parameters->diffusion_kernel_calc);
}

}  // namespace

// --permutations and --random_seed take whole numbers >= 0 written with digits only.
TEST(Command_line, PermutationValues) {
  // Unlike the real-valued options, these must be digits from end to end: "100x" is refused here,
  // while -r accepts "0.5x" as 0.5. 18446744073709551616 is 2^64, one more than the largest 64-bit
  // value, which the accepted rows below do take.
  expect_failures({
      {{"--permutations"}, "Lack value of --permutations\n", out, 255},
      {{"--random_seed"}, "Lack value of --random_seed\n", out, 255},
      {{"--permutations", "abc"}, "Invalid number of permutations abc\n", out, 255},
      {{"--permutations", "-1"}, "Invalid number of permutations -1\n", out, 255},
      {{"--permutations", "2.5"}, "Invalid number of permutations 2.5\n", out, 255},
      {{"--permutations", "1e3"}, "Invalid number of permutations 1e3\n", out, 255},
      {{"--permutations", "+5"}, "Invalid number of permutations +5\n", out, 255},
      {{"--permutations", " 5"}, "Invalid number of permutations  5\n", out, 255},
      {{"--permutations", "100x"}, "Invalid number of permutations 100x\n", out, 255},
      {{"--permutations", ""}, "Invalid number of permutations \n", out, 255},
      // Beyond 64 bits: refused rather than wrapped.
      {{"--permutations", "18446744073709551616"}, "Invalid number of permutations 18446744073709551616\n", out,
       255},
      {{"--random_seed", "-1"}, "Invalid random seed -1\n", out, 255},
      {{"--random_seed", "seven"}, "Invalid random seed seven\n", out, 255},
      {{"--random_seed", "0x10"}, "Invalid random seed 0x10\n", out, 255},
      // The first problem is reported, as for every option.
      {{"--permutations", "x", "-r", "0"}, "Invalid number of permutations x\n", out, 255},
  });
}

TEST(Command_line, PermutationAcceptedValues) {
  struct Case {
    std::vector<std::string> args;
    std::uint64_t permutations, random_seed;
  };
  // The empty row fixes the defaults, no permutations and seed 1. Leading zeros do not switch to
  // octal: "007" is 7.
  const Case cases[] = {
      {{}, 0, 1},
      {{"--permutations", "0"}, 0, 1},
      {{"--permutations", "1000", "-C"}, 1000, 1},
      {{"--random_seed", "0"}, 0, 0},
      {{"--random_seed", "18446744073709551615", "--permutations", "007"}, 7, 18446744073709551615u},
      // The last one given counts.
      {{"--permutations", "5", "--permutations", "9"}, 9, 1},
  };
  for (const auto& c : cases) {
    const Parse_result result = parse(runnable(c.args));
    // The parser's own message is printed because a row may have no arguments to show.
    ASSERT_TRUE(result.parameters.has_value()) << (result.stop ? result.stop->message : "");
    EXPECT_EQ(result.parameters->permutations, c.permutations);
    EXPECT_EQ(result.parameters->random_seed, c.random_seed);
  }
}

// --gene_sets takes a file (the whole argument); --gene_set_sizes MIN,MAX whole numbers with
// 1 <= MIN <= MAX, digits only.
TEST(Command_line, GeneSetValues) {
  // The value must be two digit-only numbers with a single comma between them, so a blank after
  // the comma is already refused. "50,10" fails because the minimum exceeds the maximum, and the
  // 2^64 row shows that the maximum is held to 64 bits.
  expect_failures({
      {{"--gene_sets"}, "Lack value of --gene_sets\n", out, 255},
      {{"--gene_set_sizes"}, "Lack value of --gene_set_sizes\n", out, 255},
      {{"--gene_set_sizes", "5"}, "Invalid gene set sizes 5\n", out, 255},
      {{"--gene_set_sizes", "5,"}, "Invalid gene set sizes 5,\n", out, 255},
      {{"--gene_set_sizes", ",500"}, "Invalid gene set sizes ,500\n", out, 255},
      {{"--gene_set_sizes", "0,500"}, "Invalid gene set sizes 0,500\n", out, 255},
      {{"--gene_set_sizes", "50,10"}, "Invalid gene set sizes 50,10\n", out, 255},
      {{"--gene_set_sizes", "5,500,9"}, "Invalid gene set sizes 5,500,9\n", out, 255},
      {{"--gene_set_sizes", "5;500"}, "Invalid gene set sizes 5;500\n", out, 255},
      {{"--gene_set_sizes", "5, 500"}, "Invalid gene set sizes 5, 500\n", out, 255},
      {{"--gene_set_sizes", "-5,500"}, "Invalid gene set sizes -5,500\n", out, 255},
      {{"--gene_set_sizes", "5.5,500"}, "Invalid gene set sizes 5.5,500\n", out, 255},
      {{"--gene_set_sizes", "5,18446744073709551616"}, "Invalid gene set sizes 5,18446744073709551616\n", out, 255},
      {{"--gene_set_sizes", ""}, "Invalid gene set sizes \n", out, 255},
  });
}

TEST(Command_line, GeneSetAcceptedValues) {
  struct Case {
    std::vector<std::string> args;
    std::string file;
    bool given;
    std::uint64_t min, max;
  };
  // Without --gene_set_sizes the limits are 5 and 500. Equal limits such as "1,1" are allowed.
  // Setting sizes alone leaves gene_sets_given false, and a later pair replaces both limits of an
  // earlier one.
  const Case cases[] = {
      {{}, "", false, 5, 500},
      {{"-C", "--gene_sets", "my sets.gmt"}, "my sets.gmt", true, 5, 500},
      {{"--gene_sets", "-h"}, "-h", true, 5, 500},
      {{"--gene_set_sizes", "1,1"}, "", false, 1, 1},
      {{"--gene_set_sizes", "015,2000"}, "", false, 15, 2000},
      {{"--gene_set_sizes", "3,4", "--gene_set_sizes", "10,20"}, "", false, 10, 20},
  };
  for (const auto& c : cases) {
    const Parse_result result = parse(runnable(c.args));
    ASSERT_TRUE(result.parameters.has_value()) << (result.stop ? result.stop->message : "");
    EXPECT_EQ(result.parameters->gene_sets_file, c.file);
    EXPECT_EQ(result.parameters->gene_sets_given, c.given);
    EXPECT_EQ(result.parameters->gene_set_min_size, c.min);
    EXPECT_EQ(result.parameters->gene_set_max_size, c.max);
  }
}

// --kernel_file_format takes text or npy; --no_kernel_file takes no value. Neither changes
// anything else.
TEST(Command_line, KernelFileOptions) {
  // runnable() adds a second -D, so this also shows that a repeated switch is accepted.
  const Parse_result plain = parse(runnable({"-D"}));
  ASSERT_TRUE(plain.parameters.has_value());
  EXPECT_EQ(plain.parameters->kernel_file_format, Kernel_file_format::text);
  EXPECT_FALSE(plain.parameters->no_kernel_file);
  const Parse_result npy = parse(runnable({"-D", "--kernel_file_format", "npy", "--no_kernel_file"}));
  ASSERT_TRUE(npy.parameters.has_value());
  EXPECT_EQ(npy.parameters->kernel_file_format, Kernel_file_format::npy);
  EXPECT_TRUE(npy.parameters->no_kernel_file);
  const Parse_result text = parse(runnable({"-D", "--kernel_file_format", "npy", "--kernel_file_format", "text"}));
  ASSERT_TRUE(text.parameters.has_value());
  EXPECT_EQ(text.parameters->kernel_file_format, Kernel_file_format::text);
  // The format word is matched with its case. An empty value leaves two blanks in a row in the
  // message, where the word would have stood.
  expect_failures({
      {{"--kernel_file_format"}, "Lack value of --kernel_file_format\n", out, 255},
      {{"--kernel_file_format", "NPY"}, "Invalid kernel file format NPY (text or npy)\n", out, 255},
      {{"--kernel_file_format", ""}, "Invalid kernel file format  (text or npy)\n", out, 255},
  });
}

// -n auto: the scan's permutations choose the neighborhood, so it needs -P, -C and
// --permutations; the last -n given counts, a number after auto turns it off.
TEST(Command_line, NeighborhoodAuto) {
  const std::string needs =
      "-n auto needs -P, -C and --permutations: the permutations of the scanned neighborhoods choose it!\n";
  // The first three rows each leave out one requirement: -C, then -P, then --permutations. The
  // fourth gives --permutations 0, which counts as not asking for them. "Auto" is refused while -n
  // itself is being read, hence standard output and no line end.
  expect_failures({
      {runnable({"-n", "auto", "-P", "1", "--permutations", "9"}), needs, err, 255},
      {runnable({"-n", "auto", "-C", "--permutations", "9"}), needs, err, 255},
      {runnable({"-n", "auto", "-C", "-P", "1"}), needs, err, 255},
      {runnable({"-n", "auto", "-C", "-P", "1", "--permutations", "0"}), needs, err, 255},
      // Only the word itself: anything else is a number or refused as one.
      {runnable({"-n", "Auto", "-C", "-P", "1", "--permutations", "9"}), "Invalid neighborhood Auto", out, 255},
      // The files are checked first, as for every combination.
      {{"-n", "auto"}, lack_input, out, 255},
  });
  struct Case {
    std::vector<std::string> args;
    bool automatic, given;
    double neighborhood;
  };
  // auto does not undo an earlier number: after -n 0.2 -n auto both the 0.2 and neighborhood_given
  // remain, next to neighborhood_auto. A number after auto does clear neighborhood_auto. With auto
  // alone the default 0.1 stays and nothing counts as given.
  const Case cases[] = {
      {{"-n", "auto"}, true, false, 0.1},
      {{"-n", "0.2", "-n", "auto"}, true, true, 0.2},
      {{"-n", "auto", "-n", "0.3"}, false, true, 0.3},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    for (const char* arg : {"-C", "-P", "2", "--permutations", "9"}) args.push_back(arg);
    const Parse_result result = parse(runnable(args));
    ASSERT_TRUE(result.parameters.has_value()) << (result.stop ? result.stop->message : "");
    EXPECT_EQ(result.parameters->neighborhood_auto, c.automatic) << c.args.back();
    EXPECT_EQ(result.parameters->neighborhood_given, c.given) << c.args.back();
    EXPECT_EQ(result.parameters->neighborhood, c.neighborhood) << c.args.back();
  }
}

// --sizes A,B,C: whole numbers >= 1 with digits only, no two equal, kept ascending; only with
// -n auto, which chooses among them.
TEST(Command_line, Sizes) {
  const std::vector<std::string> automatic = {"-n", "auto", "-C", "-P", "1", "--permutations", "9"};
  // The tested option goes in front of -n auto. Accepted rows thus show that the need for auto is
  // checked after all arguments are read, not when --sizes is met.
  const auto with_auto = [&](std::vector<std::string> args) {
    args.insert(args.end(), automatic.begin(), automatic.end());
    return runnable(args);
  };
  // The first row is written out because with_auto() would append -n, which --sizes would then
  // take as its value. In "30,15,30" the equal numbers are not neighbours, so duplicates must be
  // found across the whole list.
  expect_failures({
      {{"-n", "auto", "--sizes"}, "Lack value of --sizes\n", out, 255},
      {with_auto({"--sizes", ""}), "Invalid sizes \n", out, 255},
      {with_auto({"--sizes", "15,,30"}), "Invalid sizes 15,,30\n", out, 255},
      {with_auto({"--sizes", "15,30,"}), "Invalid sizes 15,30,\n", out, 255},
      {with_auto({"--sizes", "0,30"}), "Invalid sizes 0,30\n", out, 255},
      {with_auto({"--sizes", "15,2.5"}), "Invalid sizes 15,2.5\n", out, 255},
      {with_auto({"--sizes", "15, 30"}), "Invalid sizes 15, 30\n", out, 255},
      {with_auto({"--sizes", "30,15,30"}), "Invalid sizes 30,15,30\n", out, 255},
      {with_auto({"--sizes", "-5"}), "Invalid sizes -5\n", out, 255},
      {runnable({"--sizes", "15,30", "-C", "-P", "1", "--permutations", "9"}),
       "--sizes needs -n auto: the permutations choose the size with the neighborhood!\n", err, 255},
  });
  struct Case {
    std::string value;
    std::vector<double> sizes;
  };
  // The numbers are written as digits only but kept as doubles. "60,15,30" comes back as 15, 30,
  // 60, whatever order it was typed in.
  const Case cases[] = {{"30", {30}}, {"60,15,30", {15, 30, 60}}, {"007,1000", {7, 1000}}};
  for (const auto& c : cases) {
    const Parse_result result = parse(with_auto({"--sizes", c.value}));
    ASSERT_TRUE(result.parameters.has_value()) << (result.stop ? result.stop->message : "");
    EXPECT_EQ(result.parameters->sizes, c.sizes) << c.value;
  }
  // An empty list means that --sizes was not given, since an empty value is refused and an
  // accepted one holds at least one number.
  EXPECT_TRUE(parse(runnable({})).parameters->sizes.empty());
}
