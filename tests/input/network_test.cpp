/*
 * Checks how PPI reads a tab-separated network: which lines become edges, with which weights, and
 * which input ends in Run_exit. Table cases and random files go through a scratch file, and the
 * result is compared by gene name with expected weights, after a check of the compact arrays
 * themselves. For the random files the expected weights come from a second, deliberately simple
 * reader kept here, so the reading rules are stated twice and must be changed in both places. The
 * remaining tests cover refused headers, streams that fail, the printed counts and the filter.
 */
#include "input/network.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "files/fields.h"
#include "core/run_error.h"
#include "failing_buffer.h"
#include "network_builder.h"
#include "test_support.h"

namespace {

using test_support::Scratch_dir;
using test_support::weights_by_name;
using Weights = std::map<std::string, std::map<std::string, double>>;

PPI read_network(const Scratch_dir& dir, const std::string& text) {
  // Binary mode keeps carriage returns as they were written, which the line-end cases depend on.
  std::ifstream in(dir.file("network.tsv", text), std::ios::binary);
  return PPI(in);
}

// The compact storage must hold exactly what the name-keyed views say, and keep its own
// invariants: names ascending, rows ascending without self-loops, symmetric weights.
void expect_consistent(const PPI& network) {
  // These size checks come first and are fatal because the loops below index by them. ASSERT
  // leaves only this function, so the calling test still goes on to its own comparisons.
  ASSERT_EQ(network.adjacency.offsets.size(), network.genes.size() + 1);
  ASSERT_EQ(network.adjacency.neighbours.size(), network.co_express.size());
  for (std::size_t i = 1; i < network.genes.size(); ++i) EXPECT_LT(network.genes[i - 1], network.genes[i]);
  const Weights weights = weights_by_name(network);
  for (std::size_t i = 0; i < network.genes.size(); ++i) {
    for (std::size_t k = network.adjacency.offsets[i]; k < network.adjacency.offsets[i + 1]; ++k) {
      const std::uint32_t j = network.adjacency.neighbours[k];
      EXPECT_NE(j, i);
      // The first entry of a row has no predecessor in that row: k - 1 would belong to the row
      // before, or wrap round at k = 0.
      if (k > network.adjacency.offsets[i]) {
        EXPECT_LT(network.adjacency.neighbours[k - 1], j);
      }
      // Looks up the opposite direction: the entry for j in row i must equal the one for i in row
      // j. If that one is absent, at() throws and the test fails.
      EXPECT_EQ(weights.at(network.genes[j]).at(network.genes[i]), network.co_express[k]);
    }
  }
}

struct Network_case {
  std::string name;
  std::string text;
  Weights weights;  // every gene with its neighbours and weights
};

// The header's count of non-empty fields decides how lines are read: with three, the third field
// is the weight; with two, the weight is 1 and further fields are ignored. So under "a\t\tb" the
// line "A\tB\t7" gives 1, while under a three-field header "A\tB" is too short and dropped. Genes
// seen only in dropped lines or self-loops must not appear at all, like C in the self-loop case.
const std::vector<Network_case> network_cases = {
    {"three columns", "Gene1\tGene2\tScore\nA\tB\t0.5\nB\tC\t2\n",
     {{"A", {{"B", 0.5}}}, {"B", {{"A", 0.5}, {"C", 2}}}, {"C", {{"B", 2}}}}},
    {"two columns give weight 1", "g1\tg2\nA\tB\nB\tC\textra\tmore\n",
     {{"A", {{"B", 1}}}, {"B", {{"A", 1}, {"C", 1}}}, {"C", {{"B", 1}}}}},
    {"header with an empty column has two fields", "a\t\tb\nA\tB\t7\n", {{"A", {{"B", 1}}}, {"B", {{"A", 1}}}}},
    {"first line of a pair wins, either order", "a\tb\tw\nA\tB\t0.5\nB\tA\t0.9\nA\tB\t0.1\n",
     {{"A", {{"B", 0.5}}}, {"B", {{"A", 0.5}}}}},
    {"reversed pair first", "a\tb\tw\nB\tA\t0.9\nA\tB\t0.5\n", {{"A", {{"B", 0.9}}}, {"B", {{"A", 0.9}}}}},
    {"self-loop adds nothing", "a\tb\tw\nA\tA\t1\nA\tB\t1\nC\tC\t3\n", {{"A", {{"B", 1}}}, {"B", {{"A", 1}}}}},
    {"negative weight kept as its size", "a\tb\tw\nA\tB\t-0.8\n", {{"A", {{"B", 0.8}}}, {"B", {{"A", 0.8}}}}},
    {"letters give 0", "a\tb\tw\nA\tB\tabc\nB\tC\t2.5abc\nC\tD\t+3\n",
     {{"A", {{"B", 0}}}, {"B", {{"A", 0}, {"C", 2.5}}}, {"C", {{"B", 2.5}, {"D", 3}}}, {"D", {{"C", 3}}}}},
    {"overflow gives the largest double", "a\tb\tw\nA\tB\t-1e999\n",
     {{"A", {{"B", 1.7976931348623157e308}}}, {"B", {{"A", 1.7976931348623157e308}}}}},
    {"crlf line ends", "a\tb\tw\r\nA\tB\t1\r\nB\tC\r\n", {{"A", {{"B", 1}}}, {"B", {{"A", 1}}}}},
    {"only one cr removed", "a\tb\r\nA\tB\r\r\n", {{"A", {{"B\r", 1}}}, {"B\r", {{"A", 1}}}}},
    {"short lines skipped", "a\tb\tw\n\nA\tB\nA\nA\t\tB\t\t4\n\t\n", {{"A", {{"B", 4}}}, {"B", {{"A", 4}}}}},
    {"empty fields shift columns", "a\tb\tw\n\tA\t\tB\t2\t\n", {{"A", {{"B", 2}}}, {"B", {{"A", 2}}}}},
    {"last line without newline", "a\tb\nA\tB", {{"A", {{"B", 1}}}, {"B", {{"A", 1}}}}},
    {"names are exact bytes", "a\tb\nabc\tABC\nab\tabc\nA B\t ab\n\xc3\xa9\tab\n",
     {{" ab", {{"A B", 1}}},
      {"A B", {{" ab", 1}}},
      {"ABC", {{"abc", 1}}},
      {"ab", {{"abc", 1}, {"\xc3\xa9", 1}}},
      {"abc", {{"ABC", 1}, {"ab", 1}}},
      {"\xc3\xa9", {{"ab", 1}}}}},
    {"header only", "a\tb\tc\n", {}},
    // An editor's byte-order mark sits in the header, which only counts its fields.
    {"byte-order mark", "\xEF\xBB\xBF" "a\tb\tw\nA\tB\t2\n", {{"A", {{"B", 2}}}, {"B", {{"A", 2}}}}},
};

TEST(NetworkReader, Table) {
  Scratch_dir dir;
  for (const auto& c : network_cases) {
    SCOPED_TRACE(c.name);
    PPI network = read_network(dir, c.text);
    expect_consistent(network);
    EXPECT_EQ(weights_by_name(network), c.weights);
    std::map<std::string, std::set<std::string>> neighbours;
    // Both expected sets are derived from the weights, so a case states its network once.
    for (const auto& [gene, row] : c.weights)
      for (const auto& [other, weight] : row) neighbours[gene].insert(other);
    EXPECT_EQ(test_support::neighbours_by_name(network), neighbours);
    std::set<std::string> genes;
    for (const auto& [gene, row] : c.weights) genes.insert(gene);
    EXPECT_EQ(std::set<std::string>(network.genes.begin(), network.genes.end()), genes);
  }
}

TEST(NetworkReader, BadHeadersStopWithFormatMessage) {
  Scratch_dir dir;
  // None of these headers has two or three fields: the counts are 0, 0, 0 (after the carriage
  // return goes), 1, 4 and 0. Valid lines below a bad header do not rescue the file.
  for (const std::string text : {"", "\n", "\r\nA\tB\n", "Gene\nA\tB\n", "a\tb\tc\td\nA\tB\t1\n", "\t\t\n"}) {
    SCOPED_TRACE("file \"" + text + "\"");
    try {
      read_network(dir, text);
      ADD_FAILURE() << "no error";
    } catch (const Run_exit& stop) {
      EXPECT_EQ(stop.message, "Wrong format of network file!\n");
      EXPECT_EQ(stop.stream, Out_stream::standard_error);
      EXPECT_FALSE(stop.help_after);
      EXPECT_EQ(stop.status, 255);
    }
  }
}

TEST(NetworkReader, UnopenedOrUnreadableStreamStops) {
  Scratch_dir dir;
  std::ifstream missing(dir / "no_such_file.tsv", std::ios::binary);
  std::ifstream directory(dir.path(), std::ios::binary);  // opens on Linux, reading fails
  // Pointers, because streams cannot be copied into the list.
  const std::vector<std::pair<std::ifstream*, std::string>> cases = {
      {&missing, "Did not open up the file containing PPI network, please check again!\n"},
      {&directory, "Wrong format of network file!\n"}};  // reads as an empty header
  for (const auto& [in, message] : cases) {
    try {
      // The object needs a name: PPI(*in); on its own would declare a new pointer called in and
      // read nothing.
      PPI network(*in);
      ADD_FAILURE() << "no error";
    } catch (const Run_exit& stop) {
      EXPECT_EQ(stop.message, message);
      EXPECT_EQ(stop.stream, Out_stream::standard_error);
      EXPECT_FALSE(stop.help_after);
    }
  }
}

TEST(NetworkReader, InfoCountsGenesAndPairs) {
  Scratch_dir dir;
  // Three distinct pairs among A, B and C. The reversed B A line and the self-loop must not raise
  // either count.
  PPI network = read_network(dir, "a\tb\tw\nA\tB\t1\nB\tC\t1\nC\tA\t1\nB\tA\t2\nA\tA\t1\n");
  testing::internal::CaptureStdout();
  network.info();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "There are 3 genes in the network.\nThere are 3 edges in the network!\n");
}

TEST(NetworkReader, FilterKeepsReadNetwork) {
  Scratch_dir dir;
  // The edges form one connected chain, A-B-D-C, which the filter must leave whole.
  PPI network = read_network(dir, "a\tb\nA\tB\nC\tD\nB\tD\n");
  const Weights before = weights_by_name(network);
  network.ppi_filter();
  EXPECT_EQ(weights_by_name(network), before);
  EXPECT_EQ(network.size(), 4u);
}

// The plainest split there is: at every tab, empty pieces dropped.
void reference_split(const std::string& line, std::vector<std::string>& fields) {
  // The caller reuses one vector for all lines, so the fields of the previous line must go first.
  fields.clear();
  std::istringstream in(line);
  for (std::string piece; std::getline(in, piece, '\t');)
    if (!piece.empty()) fields.push_back(piece);
}

// The reading rules applied literally with ordered maps and a string stream per weight.
Weights reference_read(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  std::vector<std::string> fields;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  reference_split(line, fields);
  // Must be 2 or 3, since the loop below compares fields[0] with fields[1] once a line has at
  // least this many fields. The random test writes only such headers.
  const std::size_t columns = fields.size();
  Weights weights;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    reference_split(line, fields);
    if (fields.size() < columns || fields[0] == fields[1]) continue;
    double w = 1;
    if (columns == 3) {
      std::istringstream number(fields[2]);
      // Text that is no number, such as "abc", leaves 0 rather than the default 1, and the line
      // still makes an edge.
      w = 0;
      number >> w;
      w = std::fabs(w);
    }
    // emplace never replaces an entry, and both directions go in together, so the first line of a
    // pair wins in either order: after A B 0.5, a line B A 0.9 changes nothing.
    weights[fields[0]].emplace(fields[1], w);
    weights[fields[1]].emplace(fields[0], w);
  }
  return weights;
}

TEST(NetworkReader, AgreesWithLiteralReadingOnRandomFiles) {
  // A fixed seed, so a failing round comes back when the same build runs again.
  std::mt19937 random(12345);
  // Few names, so repeated pairs and self-loops are frequent. Many differ only by case, a space or
  // a last character, and two hold bytes above 0x7f, which would expose loose matching or signed
  // ordering.
  const std::vector<std::string> names = {"A", "a", "AB", "A B", "ab", "B", "b\xe9", "\xff", "TP53",
                                          "tp53", "TP5", "TP53 ", "1", "10", "2", "-"};
  const std::vector<std::string> weights = {"0.5", "-0.8", "1e-3", "abc", "", " 2", "+1", "3x", "0"};
  std::uniform_int_distribution<std::size_t> pick_name(0, names.size() - 1);
  std::uniform_int_distribution<std::size_t> pick_weight(0, weights.size() - 1);
  // Shapes 0 to 3 are the odd ones, each 1 line in 20: an empty line, a lone tab or single name, a
  // doubled tab, and a CRLF end. The other 16 values give plain lines.
  std::uniform_int_distribution<int> lines(0, 60), shape(0, 19);
  Scratch_dir dir;
  for (int round = 0; round < 200; ++round) {
    // Even rounds have no weight column. There an empty weight still leaves a valid edge of weight
    // 1, while in odd rounds it makes the line too short.
    std::string text = round % 2 ? "g1\tg2\tw\n" : "g1\tg2\n";
    for (int k = lines(random); k > 0; --k) {
      const int s = shape(random);
      if (s == 0) text += "\n";
      else if (s == 1) text += pick_name(random) % 2 ? "\t\n" : names[pick_name(random)] + "\n";
      else text += names[pick_name(random)] + (s == 2 ? "\t\t" : "\t") + names[pick_name(random)] + "\t" +
                   weights[pick_weight(random)] + (s == 3 ? "\r\n" : "\n");
    }
    SCOPED_TRACE(text);
    PPI network = read_network(dir, text);
    expect_consistent(network);
    ASSERT_EQ(weights_by_name(network), reference_read(text));
  }
}

TEST(NetworkReader, ReadErrorAfterHeaderStopsInsteadOfCuttingShort) {
  Scratch_dir dir;
  // A real, empty file is opened only so that the stream counts as open; the bytes come from the
  // buffer below.
  std::ifstream in(dir.file("network.tsv", ""), std::ios::binary);
  test_support::Failing_buffer failing("a\tb\nA\tB\nB\tC\n");
  // The cast is needed because ifstream's own rdbuf() takes no argument and hides the one that
  // sets a buffer.
  static_cast<std::ios&>(in).rdbuf(&failing);  // is_open() still answers for the file
  try {
    PPI network(in);
    ADD_FAILURE() << "no error";
  } catch (const Run_exit& stop) {
    // Two good edges precede the error, so accepting them would pass off a partial network as
    // complete. The message is the one for a file that did not open, not the format one.
    EXPECT_EQ(stop.message, "Did not open up the file containing PPI network, please check again!\n");
  }
}

}  // namespace
