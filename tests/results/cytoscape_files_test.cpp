// The Cytoscape export's texts on a hand-made network: numbers as Python's repr writes them,
// names escaped for XML (and made XML-safe) in the GraphML file and kept as given in the
// tables, a module's top three gene sets, and empty cells for what is not known.
#include "results/cytoscape_files.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/run_error.h"
#include "input/network.h"

namespace {

TEST(CytoscapeFiles, NumbersAreWrittenAsPythonsRepr) {
  const std::vector<std::pair<double, const char*>> cases = {
      {1.0, "1.0"},         {0.0001, "0.0001"}, {1e-05, "1e-05"},  {1.5e-05, "1.5e-05"},
      {1e16, "1e+16"},      {1e15, "1000000000000000.0"},          {123.456, "123.456"},
      {-0.0, "-0.0"},       {0.1 + 0.2, "0.30000000000000004"},    {1e100, "1e+100"},
      {2.947, "2.947"},     {5e-324, "5e-324"}, {-2.5e-7, "-2.5e-07"}, {12345678901234567890.0, "1.2345678901234567e+19"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(python_float_text(value), text) << text;
}

PPI network_of(const std::string& text) {
  std::istringstream in(text);
  return PPI(in);
}

TEST(CytoscapeFiles, TextsOfASmallClustering) {
  // "A&<" needs escaping; "C\x01" holds a character XML cannot hold; "D\xff" is not UTF-8.
  const PPI network = network_of("GeneA\tGeneB\tScore\nA&<\tB\"'\t0.5\nB\"'\tC\x01\t2\nC\x01\tD\xff\t1e-05\nD\xff\tE\t3\n");
  Cytoscape_input input;
  input.gene_module = {{"A&<", 1}, {"B\"'", 1}, {"C\x01", 2}, {"D\xff", 2}};
  input.seeds = {"A&<", "D\xff", "E"};
  input.listed_weights = {{"A&<", 2.5}, {"D\xff", 1}};
  input.scores = std::map<std::string, double>{{"A&<", 0.25}, {"B\"'", 1e-06}, {"C\x01", 0.5}};
  input.module_sets = std::map<int, std::vector<std::string>>{{1, {"S1", "S2", "S3", "S4"}}};
  const std::vector<std::string> texts = cytoscape_texts(network, input);
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[1],
            "Gene\tmodule\tseed\tinitial_weight\timportance\tgene_sets\n"
            "A&<\t1\ttrue\t2.5\t0.25\tS1; S2; S3\n"
            "B\"'\t1\tfalse\t0.0\t1e-06\tS1; S2; S3\n"
            "C\x01\t2\tfalse\t0.0\t0.5\t\n"
            "D\xff\t2\ttrue\t1.0\t\t\n");
  EXPECT_EQ(texts[2],
            "GeneA\tGeneB\tweight\tinside_module\tmodule\tsource_module\ttarget_module\n"
            "A&<\tB\"'\t0.5\ttrue\t1\t1\t1\n"
            "B\"'\tC\x01\t2.0\tfalse\t\t1\t2\n"
            "C\x01\tD\xff\t1e-05\ttrue\t2\t2\t2\n");
  const std::string& graphml = texts[0];
  EXPECT_NE(graphml.find("  <key id=\"n_gene_sets\" for=\"node\" attr.name=\"gene_sets\" attr.type=\"string\"/>\n"
                         "  <key id=\"e_weight\" for=\"edge\" attr.name=\"weight\" attr.type=\"double\"/>\n"),
            std::string::npos);
  EXPECT_NE(graphml.find("    <node id=\"A&amp;&lt;\">\n      <data key=\"n_label\">A&amp;&lt;</data>\n"),
            std::string::npos);
  EXPECT_NE(graphml.find("    <node id=\"B&quot;&#x27;\">\n      <data key=\"n_label\">B\"'</data>\n"),
            std::string::npos);
  EXPECT_NE(graphml.find("<data key=\"n_label\">C\xef\xbf\xbd</data>"), std::string::npos);
  EXPECT_NE(graphml.find("<edge source=\"C\xef\xbf\xbd\" target=\"D\xef\xbf\xbd\">"), std::string::npos);
  // An edge between two modules has no module; a gene without a score no importance.
  EXPECT_NE(graphml.find("      <data key=\"e_inside_module\">false</data>\n      <data key=\"e_source_module\">"),
            std::string::npos);
  EXPECT_NE(graphml.find("      <data key=\"n_initial_weight\">1.0</data>\n    </node>\n"), std::string::npos);
  EXPECT_EQ(graphml.substr(graphml.size() - 22), "  </graph>\n</graphml>\n");
  // A weighted list: its signs and their directions, none for a gene it does not weigh.
  input.directions = true;
  input.listed_weights["D\xff"] = -1;
  EXPECT_EQ(cytoscape_texts(network, input)[1],
            "Gene\tmodule\tseed\tinitial_weight\tdirection\timportance\tgene_sets\n"
            "A&<\t1\ttrue\t2.5\tup\t0.25\tS1; S2; S3\n"
            "B\"'\t1\tfalse\t0.0\t\t1e-06\tS1; S2; S3\n"
            "C\x01\t2\tfalse\t0.0\t\t0.5\t\n"
            "D\xff\t2\ttrue\t-1.0\tdown\t\t\n");
  input.directions = false;
  // Without scores and sets, neither column.
  input.scores.reset();
  input.module_sets.reset();
  EXPECT_EQ(cytoscape_texts(network, input)[1].rfind("Gene\tmodule\tseed\tinitial_weight\nA&<\t1\ttrue\t2.5\n", 0), 0u);
}

TEST(CytoscapeFiles, AFolderThatIsNotThereIsNamed) {
  const PPI network = network_of("GeneA\tGeneB\nA\tB\n");
  Cytoscape_input input;
  input.gene_module = {{"A", 1}, {"B", 1}};
  try {
    write_cytoscape_files("/nonexistent-folder/x", network, input);
    FAIL() << "written";
  } catch (const Run_exit& exit) {
    EXPECT_EQ(exit.message, "/nonexistent-folder/x.graphml: the output folder '/nonexistent-folder' does not exist\n");
  }
}

}  // namespace
