/*
 * Exercises Gene_list in two stages: reading a gene list from a file stream, and fitting the
 * result to a network with gene_overlap. The reading cases are tables of file text with the
 * expected weights, seeds or error, passed through read_list, which writes the text to a scratch
 * file and opens it as a real std::ifstream. The overlap cases share a fixture with a small
 * network and check the changed list, the printed counts and the file of seeds left out. Errors
 * arrive as a Run_exit, whose fields are compared one by one.
 */
#include "input/gene_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <streambuf>
#include <set>
#include <string>
#include <vector>

#include "input/network.h"
#include "network_builder.h"
#include "core/parameter.h"
#include "core/run_error.h"
#include "failing_buffer.h"
#include "test_support.h"

namespace {

using test_support::Scratch_dir;
using Weights = std::map<std::string, double>;
using Names = std::set<std::string>;

// Binary mode hands the bytes over as written, so the CRLF cases reach the reader with their
// carriage returns on every platform.
Gene_list read_list(const Scratch_dir& dir, const std::string& text, double threshold = 0) {
  Parameter parameters;
  parameters.weight_threshold = threshold;
  std::ifstream in(dir.file("genes.tsv", text), std::ios::binary);
  return Gene_list(in, parameters);
}

struct List_case {
  std::string name;
  std::string text;
  double threshold;  // 0: no -w
  Weights weights;
  Names seeds;
};

// The header's field count decides the reading: with one field a gene weighs 1 and is a seed
// whatever the threshold, with two the absolute weight is compared with it. A gene listed twice
// keeps its first weight, yet seeds if one of its lines reaches the threshold: A with 0.5 then 3
// and a threshold of 1 stays at 0.5 and is a seed. Z with 10 is in the missed-threshold case
// because a list with no seed at all is an error.
const std::vector<List_case> list_cases = {
    {"one column, extra fields ignored", "Gene\nA\nB\tx\n", 0, {{"A", 1}, {"B", 1}}, {"A", "B"}},
    {"one column ignores the threshold", "Gene\nA\t0.1\n", 5, {{"A", 1}}, {"A"}},
    {"two columns, absolute weight", "Gene\tFC\nA\t-2.5\n", 0, {{"A", 2.5}}, {"A"}},
    {"threshold met", "Gene\tFC\nA\t-2.5\n", 2, {{"A", 2.5}}, {"A"}},
    {"threshold equal", "Gene\tFC\nA\t-2.5\n", 2.5, {{"A", 2.5}}, {"A"}},
    {"threshold missed", "Gene\tFC\nA\t-2.5\nZ\t10\n", 3, {{"A", 2.5}, {"Z", 10}}, {"Z"}},
    {"first weight kept, any line may seed", "Gene\tFC\nA\t0.5\nA\t3\n", 1, {{"A", 0.5}}, {"A"}},
    {"later low line does not unseed", "Gene\tFC\nA\t3\nA\t0.5\n", 1, {{"A", 3}}, {"A"}},
    {"crlf", "Gene\tFC\r\nA\t-2.5\r\nB\t1\r\n", 0, {{"A", 2.5}, {"B", 1}}, {"A", "B"}},
    {"header with tabs around it", "\tGene\t\t\nA\n", 0, {{"A", 1}}, {"A"}},
    {"empty fields shift columns", "Gene\tFC\n\tA\t\t2\t\n", 0, {{"A", 2}}, {"A"}},
    {"short lines skipped", "Gene\tFC\n\nA\nB\t2\n\t\n", 0, {{"B", 2}}, {"B"}},
    {"weights read like a stream", "G\tFC\nA\tabc\nB\t2.5abc\nC\t \nD\t+1e1\nE\t1e999\n", 0,
     {{"A", 0}, {"B", 2.5}, {"C", 0}, {"D", 10}, {"E", 1.7976931348623157e308}},
     {"A", "B", "C", "D", "E"}},
    {"zero weights below any threshold", "G\tFC\nA\tabc\nB\t0.001\nC\t0.5\n", 0.001,
     {{"A", 0}, {"B", 0.001}, {"C", 0.5}}, {"B", "C"}},
    {"names exact and case-sensitive", "Gene\ntp53\nTP53\nTP5\nTP53 \n\xc3\xa9 x\n", 0,
     {{"TP5", 1}, {"TP53", 1}, {"TP53 ", 1}, {"tp53", 1}, {"\xc3\xa9 x", 1}},
     {"TP5", "TP53", "TP53 ", "tp53", "\xc3\xa9 x"}},
    {"last line without newline", "Gene\nA\nB", 0, {{"A", 1}, {"B", 1}}, {"A", "B"}},
    // An editor's byte-order mark sits in the header, which only counts its fields.
    {"byte-order mark", "\xEF\xBB\xBFGene\tFC\nA\t2\n", 0, {{"A", 2}}, {"A"}},
};

TEST(GeneListReader, Table) {
  Scratch_dir dir;
  for (const auto& c : list_cases) {
    SCOPED_TRACE(c.name);
    const Gene_list list = read_list(dir, c.text, c.threshold);
    EXPECT_EQ(list.get_fold_change(), c.weights);
    EXPECT_EQ(list.get_seeds(), c.seeds);
  }
}

struct Error_case {
  std::string text;
  double threshold;
  std::string message;
  bool help_after;
};

// Also the answer to a list with no gene lines, even with a threshold of 0.
const std::string threshold_message =
    "The seed gene threshold may be too large that no genes are considered to be seed genes!\n";

// A header must have one or two fields. The carriage return is removed before the fields are
// counted, so a lone CRLF has 0, and the header is echoed with no blank after it, which is why one
// ending in c gives cand. In the last case 1 and the absolute 1.5 both stay below 2.
const std::vector<Error_case> error_cases = {
    {"", 0, "The header line is and its size() is 0 , the input format of the gene list file is incorrect!\n", false},
    {"\r\nA\n", 0, "The header line is and its size() is 0 , the input format of the gene list file is incorrect!\n", false},
    {"a\tb\tc\r\nA\n", 0,
     "The header line is a\tb\tcand its size() is 3 , the input format of the gene list file is incorrect!\n", false},
    {"Gene\n", 0, threshold_message, true},
    {"Gene\tFC\n", 0, threshold_message, true},
    {"Gene\tFC", 0, threshold_message, true},
    {"Gene\n\n\n", 0, threshold_message, true},
    {"Gene\tFC\nA\t1\nB\t-1.5\n", 2, threshold_message, true},
};

TEST(GeneListReader, Errors) {
  Scratch_dir dir;
  for (const auto& c : error_cases) {
    SCOPED_TRACE("file \"" + c.text + "\"");
    try {
      read_list(dir, c.text, c.threshold);
      ADD_FAILURE() << "no error";
    } catch (const Run_exit& stop) {
      EXPECT_EQ(stop.message, c.message);
      EXPECT_EQ(stop.stream, Out_stream::standard_error);
      EXPECT_EQ(stop.help_after, c.help_after);
      EXPECT_EQ(stop.status, 255);
    }
  }
}

TEST(GeneListReader, UnopenedStream) {
  Scratch_dir dir;
  Parameter parameters;
  std::ifstream in(dir / "missing.tsv", std::ios::binary);
  try {
    Gene_list list(in, parameters);
    ADD_FAILURE() << "no error";
  } catch (const Run_exit& stop) {
    EXPECT_EQ(stop.message, "Did not open up the gene list file!\n");
    EXPECT_EQ(stop.stream, Out_stream::standard_error);
    EXPECT_FALSE(stop.help_after);
  }
}

TEST(GeneListReader, ReadErrorAfterHeaderStopsInsteadOfCuttingShort) {
  Scratch_dir dir;
  Parameter parameters;
  std::ifstream in(dir.file("genes.tsv", ""), std::ios::binary);
  // The open file satisfies the is_open() check while the text comes from this buffer. Taking the
  // read error for the end of the file would give a valid list holding just A, so the two have to
  // be told apart.
  test_support::Failing_buffer failing("Gene\nA\n");
  // The cast is needed because std::ifstream has its own rdbuf() without arguments, which hides
  // the base class overload that sets a buffer.
  static_cast<std::ios&>(in).rdbuf(&failing);  // is_open() still answers for the file
  try {
    Gene_list list(in, parameters);
    ADD_FAILURE() << "no error";
  } catch (const Run_exit& stop) {
    EXPECT_EQ(stop.message, "Did not open up the gene list file!\n");
  }
}

TEST(GeneListReader, DirectoryReadsAsEmptyHeader) {
  Scratch_dir dir;
  Parameter parameters;
  std::ifstream in(dir.path(), std::ios::binary);
  // Where a directory does open, reading from it fails and the header comes out empty. Where it
  // does not, the reader would report an unopened file instead, so there is nothing to check here.
  if (!in.is_open()) GTEST_SKIP() << "this platform does not open directories";
  try {
    Gene_list list(in, parameters);
    ADD_FAILURE() << "no error";
  } catch (const Run_exit& stop) {
    EXPECT_EQ(stop.message,
              "The header line is and its size() is 0 , the input format of the gene list file is incorrect!\n");
  }
}

// The network is the path A-B-C-D, so a gene called anything else is outside it.
class GeneOverlap : public testing::Test {
 protected:
  GeneOverlap() : network(test_support::make_network({{"A", "B"}, {"B", "C"}, {"C", "D"}})) {
    parameters.job = (dir / "run1").string();
  }
  // Reads the fixed run1 path and does not follow a later change of parameters.job.
  std::string seed_file() const { return test_support::read_file(dir / "run1_seed_genes_not_in_network.txt"); }

  Scratch_dir dir;
  PPI network;
  Parameter parameters;
};

TEST_F(GeneOverlap, DropsGenesOutsideAndAddsUnlistedWithZero) {
  // X and W: seeds outside the network; Y: not a seed, outside; B: not a seed, inside.
  Gene_list list = read_list(dir, "Gene\tFC\nX\t5\nA\t-3\nY\t0.5\nB\t0.25\nW\t9\n", 1);
  // Old text that must be gone afterwards, which shows that the file is replaced and not appended
  // to.
  test_support::write_file(dir / "run1_seed_genes_not_in_network.txt", "old content\n");
  testing::internal::CaptureStdout();
  list.gene_overlap(network, parameters.job + "_seed_genes_not_in_network.txt");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "There are 3 seed genes in the initial seed gene list!\n"
            "Filtered with the gene network, there are 1 seed genes!\n");
  EXPECT_EQ(seed_file(), "W\nX\n");
  // B is no seed but keeps its weight because it is in the network, while Y goes without being
  // written to the seed file.
  EXPECT_EQ(list.get_fold_change(), (Weights{{"A", 3}, {"B", 0.25}, {"C", 0}, {"D", 0}}));
  EXPECT_EQ(list.get_seeds(), (Names{"A"}));
}

TEST_F(GeneOverlap, AllSeedsInNetworkLeavesEmptySeedFile) {
  Gene_list list = read_list(dir, "Gene\nD\nA\n");
  test_support::write_file(dir / "run1_seed_genes_not_in_network.txt", "old content\n");
  testing::internal::CaptureStdout();
  list.gene_overlap(network, parameters.job + "_seed_genes_not_in_network.txt");
  // The text is not needed, but the call ends the capture; GoogleTest allows one stdout capture at
  // a time, so the next test could not start its own.
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(std::filesystem::exists(dir / "run1_seed_genes_not_in_network.txt"));
  EXPECT_EQ(seed_file(), "");
  EXPECT_EQ(list.get_fold_change(), (Weights{{"A", 1}, {"B", 0}, {"C", 0}, {"D", 1}}));
  EXPECT_EQ(list.get_seeds(), (Names{"A", "D"}));
}

TEST_F(GeneOverlap, NamesDifferingInCaseOrPrefixAreOtherGenes) {
  Gene_list list = read_list(dir, "Gene\na\nA \nAB\nB\n");
  testing::internal::CaptureStdout();
  list.gene_overlap(network, parameters.job + "_seed_genes_not_in_network.txt");
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(seed_file(), "A \nAB\na\n");  // gene order: bytewise
  EXPECT_EQ(list.get_seeds(), (Names{"B"}));
}

// The counts and the seed file come out before the error is raised, so the names that did not
// match can still be looked up.
TEST_F(GeneOverlap, NoSeedLeftStopsAfterWritingTheSeedFile) {
  Gene_list list = read_list(dir, "Gene\nZ\nE\ne\n");
  testing::internal::CaptureStdout();
  try {
    list.gene_overlap(network, parameters.job + "_seed_genes_not_in_network.txt");
    ADD_FAILURE() << "no error";
  } catch (const Run_exit& stop) {
    EXPECT_EQ(stop.message,
              "There are no seed genes and Tavenor 2.0 stops, please check if your gene name are consensus "
              "in both candidate genes list and gene network!\n");
    EXPECT_EQ(stop.stream, Out_stream::standard_error);
    EXPECT_TRUE(stop.help_after);
    EXPECT_EQ(stop.status, 255);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "There are 3 seed genes in the initial seed gene list!\n"
            "Filtered with the gene network, there are 0 seed genes!\n");
  EXPECT_EQ(seed_file(), "E\nZ\ne\n");
}

TEST_F(GeneOverlap, UnwritableSeedFileIsNotAnError) {
  // This parent directory is not created, so the seed file cannot be opened, and the overlap must
  // go on regardless.
  parameters.job = (dir / "no_such_dir" / "run1").string();
  Gene_list list = read_list(dir, "Gene\nA\nQ\n");
  testing::internal::CaptureStdout();
  list.gene_overlap(network, parameters.job + "_seed_genes_not_in_network.txt");
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(list.get_seeds(), (Names{"A"}));
  EXPECT_EQ(list.get_fold_change().size(), 4u);
}

}  // namespace
