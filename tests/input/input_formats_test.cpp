// The formats users bring, read by option: each fixture reads to the same network or list as
// its plain equivalent, and each refusal names the file, the line and the fix in notes.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/parameter.h"
#include "core/run_error.h"
#include "input/gene_list.h"
#include "input/id_map.h"
#include "input/identifiers.h"
#include "input/network.h"
#include "input/notes.h"
#include "network_builder.h"

namespace {

using Weights = std::map<std::string, std::map<std::string, double>>;

// Reference reading: the one-argument constructor takes the default format, a header line and then
// tab-separated genes with an optional weight. The other formats are judged against what it
// returns.
PPI read_plain(const std::string& text) {
  std::istringstream in(text);
  return PPI(in);
}

// The text comes from memory, and net.txt is just the name that messages and notes show for it.
// The caller owns the report and reads its notes and console text afterwards; without a map the
// names stay as they are in the text.
PPI read_as(const std::string& text, const Input_options& options, Input_report& report, const Id_map* map = nullptr) {
  std::istringstream in(text);
  return PPI(in, options, "net.txt", report, map);
}

const std::string plain_network = "GeneA\tGeneB\tWeight\nA\tB\t0.5\nB\tC\t0.25\nC\tD\t1\n";

// With no columns given, the table format falls back on the first two columns as the genes and the
// third as the weight.
Input_options network_options(Network_format format, std::vector<std::string> columns = {}) {
  Input_options options;
  options.network_format = format;
  options.network_columns = std::move(columns);
  return options;
}

struct Network_case {
  std::string name;
  Input_options options;
  std::string text;
  std::string plain;  // the same network in the default format
};

TEST(Input_formats, NetworksReadAsTheirPlainEquivalent) {
  // Scores count as thousandths before the limit applies: 400 becomes 0.4 and stays, 399 becomes
  // 0.399 and goes, and E, named on that line alone, is missing from the network.
  Input_options min_weight = network_options(Network_format::string);
  min_weight.min_weight_given = true;
  min_weight.min_weight = 0.4;
  // Leaves out row 4 of the BioGRID text, whose two organism columns hold 559292.
  Input_options human = network_options(Network_format::biogrid);
  human.organism = "9606";
  Input_options entrez = network_options(Network_format::biogrid);
  entrez.biogrid_entrez = true;
  const std::string biogrid_header =
      "#BioGRID Interaction ID\tEntrez Gene Interactor A\tEntrez Gene Interactor B\tBioGRID ID Interactor A\t"
      "BioGRID ID Interactor B\tSystematic Name Interactor A\tSystematic Name Interactor B\tOfficial Symbol "
      "Interactor A\tOfficial Symbol Interactor B\tSynonyms Interactor A\tSynonyms Interactor B\tExperimental "
      "System\tExperimental System Type\tAuthor\tPublication Source\tOrganism ID Interactor A\tOrganism ID "
      "Interactor B\tThroughput\tScore\n";
  // Row 2 repeats row 1 with its partners swapped and must merge with it. Row 3 has a dash for its
  // second partner, both as symbol and as Entrez ID, so no edge comes of it under either naming.
  // The scores are dashes too, so the plain equivalents have no weight column.
  const std::string biogrid = biogrid_header +
                              "1\t7157\t4193\t1\t2\t-\t-\tTP53\tMDM2\t-\t-\tTwo-hybrid\tphysical\tX\tPUBMED:1\t9606\t9606\tLow\t-\n"
                              "2\t4193\t7157\t1\t2\t-\t-\tMDM2\tTP53\t-\t-\tAffinity\tphysical\tY\tPUBMED:2\t9606\t9606\tLow\t-\n"
                              "3\t1017\t-\t1\t2\t-\t-\tCDK2\t-\t-\t-\tAffinity\tphysical\tY\tPUBMED:2\t9606\t9606\tLow\t-\n"
                              "4\t850\t851\t1\t2\t-\t-\tcdc28\tcln1\t-\t-\tAffinity\tphysical\tY\tPUBMED:3\t559292\t559292\tLow\t-\n"
                              "5\t1017\t891\t1\t2\t-\t-\tCDK2\tCCNB1\t-\t-\tAffinity\tphysical\tY\tPUBMED:2\t9606\t9606\tLow\t-\n";
  // The detailed STRING file is read by its combined_score column, so the weight is 0.321 from 321
  // and not from the 62 or 300 before it. In the quoted table the score stands before the two
  // names, which shows that columns are found by name, and the blanks around C are dropped. The
  // headerless pairs are split at blanks and their empty line is skipped.
  const std::vector<Network_case> cases = {
      {"tavenor", network_options(Network_format::tavenor), plain_network, plain_network},
      {"headerless tabs", network_options(Network_format::headerless), "A\tB\t0.5\nB\tC\t0.25\nC\tD\t1\n", plain_network},
      {"headerless commas, CRLF", network_options(Network_format::headerless), "A,B,0.5\r\nB,C,0.25\r\nC,D,1\r\n",
       plain_network},
      {"headerless pairs", network_options(Network_format::headerless), "A B\nB C\n\nC D\n",
       "a\tb\nA\tB\nB\tC\nC\tD\n"},
      {"string links", network_options(Network_format::string),
       "protein1 protein2 combined_score\nA B 500\nA C 999\nB A 500\nB C 250\nC B 250\nC A 999\nC D 1000\nD C 1000\n",
       "a\tb\tw\nA\tB\t0.5\nA\tC\t0.999\nB\tC\t0.25\nC\tD\t1\n"},
      {"string detailed links", network_options(Network_format::string),
       "protein1 protein2 neighborhood fusion cooccurence coexpression experimental database textmining "
       "combined_score\n9606.ENSP1 9606.ENSP2 0 0 0 62 0 0 300 321\n9606.ENSP2 9606.ENSP1 0 0 0 62 0 0 300 321\n",
       "a\tb\tw\n9606.ENSP1\t9606.ENSP2\t0.321\n"},
      {"string with --min_weight", min_weight,
       "protein1 protein2 combined_score\nA B 500\nB A 500\nB C 250\nC B 250\nC D 400\nD C 400\nD E 399\n",
       "a\tb\tw\nA\tB\t0.5\nC\tD\t0.4\n"},
      {"biogrid symbols, every organism", network_options(Network_format::biogrid), biogrid,
       "a\tb\nTP53\tMDM2\ncdc28\tcln1\nCDK2\tCCNB1\n"},
      {"biogrid entrez", entrez, biogrid, "a\tb\n7157\t4193\n850\t851\n1017\t891\n"},
      {"biogrid human", human, biogrid, "a\tb\nTP53\tMDM2\nCDK2\tCCNB1\n"},
      {"table csv quoted, columns by name", network_options(Network_format::table, {"from", "to", "score"}),
       "\"id\",\"score\",\"from\",\"to\"\n1,0.5,\"A\",\"B\"\n2,0.25,B,C\n3,1, C ,D\n", plain_network},
      {"table default columns", network_options(Network_format::table), "x;y;w\nA;B;0.5\nB;C;0.25\nC;D;1\n",
       plain_network},
      {"table blanks", network_options(Network_format::table, {"p", "q"}), "p  q\nA   B\n B C\n", "a\tb\nA\tB\nB\tC\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Input_report report;
    const PPI read = read_as(c.text, c.options, report);
    const PPI plain = read_plain(c.plain);
    EXPECT_EQ(read.genes, plain.genes);
    EXPECT_EQ(read.adjacency.offsets, plain.adjacency.offsets);
    EXPECT_EQ(read.adjacency.neighbours, plain.adjacency.neighbours);
    // Compared exactly: a STRING score of 500 has to give the very value that the text 0.5 gives.
    EXPECT_EQ(read.co_express, plain.co_express);
  }
}

// The STRING reader's fast loop takes lines in batches and leaves odd lines (runs of blanks, a
// score that is not whole digits, a CRLF end) to the general one: over many batches, with odd
// lines among them and repeated pairs in both orders, the network is the plain reading's.
TEST(Input_formats, StringLinksOverManyBatches) {
  std::string links = "protein1 protein2 combined_score\r\n", plain = "a\tb\tw\n";
  for (int i = 0; i < 3000; ++i) {
    // 97 and 101 share no factor, so the same two names in the same order would return after 97 *
    // 101 = 9797 lines; within these 3000 a pair can come back only with its names swapped. Line i
    // = 50 pairs a name with itself, since (50 * 7 + 3) % 101 is 50.
    const std::string a = "9606.P" + std::to_string(i % 97), b = "9606.P" + std::to_string((i * 7 + 3) % 101);
    // Ranges from 150 to 999, so a score has three digits and its weight stays below 1.
    const int score = 150 + (i * 37) % 850;
    if (i % 211 == 0) {
      links += a + "  " + b + "   " + std::to_string(score) + "\n";
    } else if (i % 307 == 0) {
      // Nine lines get a decimal score and a CRLF end; i = 0 is a multiple of 307 too but has been
      // taken by the branch above.
      links += a + " " + b + " " + std::to_string(score) + ".0\r\n";
    } else {
      links += a + " " + b + " " + std::to_string(score) + "\n";
    }
    // The exponent shifts the decimal point inside the text, 150 becoming 150e-3, so the weight is
    // parsed as 0.15 and no division in the test can add a rounding of its own.
    plain += a + "\t" + b + "\t" + std::to_string(score) + "e-3\n";
  }
  Input_report report;
  const PPI read = read_as(links, network_options(Network_format::string), report);
  const PPI expected = read_plain(plain);
  EXPECT_EQ(read.genes, expected.genes);
  EXPECT_EQ(read.adjacency.neighbours, expected.adjacency.neighbours);
  EXPECT_EQ(read.co_express, expected.co_express);
  EXPECT_EQ(report.notes, "");
}

TEST(Input_formats, IdMapRenamesAndMergesByTheFirstLine) {
  // P1 is given twice and its first line counts, so it becomes TP53 and not OTHER. The third
  // column plays no part in the renaming.
  std::istringstream map_text("#string_protein_id\tpreferred_name\tsize\n9606.P1\tTP53\t393\n9606.P2\tMDM2\t491\n"
                              "9606.P3\tMDM2\t12\n9606.P1\tOTHER\t1\n");
  const Id_map map(map_text, "info.txt");
  Input_report report;
  // P2 and P3 both become MDM2: the pair TP53-MDM2 keeps the weight of its first line (P1-P3,
  // 0.7); P2-P3 becomes a self-loop and goes; P4 is left as it was.
  const PPI read = read_as("protein1 protein2 combined_score\n9606.P1 9606.P3 700\n9606.P1 9606.P2 900\n"
                           "9606.P2 9606.P3 500\n9606.P4 9606.P1 100\n",
                           network_options(Network_format::string), report, &map);
  const PPI plain = read_plain("a\tb\tw\nTP53\tMDM2\t0.7\n9606.P4\tTP53\t0.1\n");
  EXPECT_EQ(read.genes, plain.genes);
  EXPECT_EQ(read.adjacency.neighbours, plain.adjacency.neighbours);
  EXPECT_EQ(read.co_express, plain.co_express);
  // P1, P2 and P3 are mapped, P4 is left, and one merge is counted because P2 and P3 share MDM2.
  EXPECT_EQ(report.console, "--id_map: in net.txt, 3 names mapped, 1 left as they were, 1 merged into a name another also has\n");
}

struct List_case {
  std::string name;
  Gene_list_format format;
  // Gene column first, then the weight column. An empty name picks the column whose header is
  // empty, or the row names in front when the header is one field shorter than the rows.
  std::vector<std::string> columns;
  std::string rule;  // --seeds_where, or empty
  double threshold;
  std::string text;
};

TEST(Input_formats, GeneListsReadAsTheirPlainEquivalent) {
  // The plain list: A 2 (seed), B 0.5, C 1 (seed) with -w 1.
  const std::string plain = "Gene\tFC\nA\t2\nB\t-0.5\nC\t1\n";
  Parameter plain_parameters;
  plain_parameters.weight_threshold = 1;
  std::istringstream plain_in(plain);
  const Gene_list expected(plain_in, plain_parameters);
  // Each file must give the seeds A and C. B stays out because its weight of 0.5 is below the
  // threshold of 1, because its padj or FDR is too large or NA, or, in the European file, because
  // -0.5 fails FC>=1. C's padj of 0.04 against padj<=0.04 checks that the limit itself passes. The
  // European file has semicolons between fields and decimal commas, so -0,5 is read as -0.5 and
  // its weight is kept as 0.5.
  const std::vector<List_case> cases = {
      {"headerless", Gene_list_format::headerless, {}, "", 1, "A\t2\nB\t-0.5\nC\t1\n"},
      {"headerless csv", Gene_list_format::headerless, {}, "", 1, "A,2\nB,-0.5\n\nC,1\n"},
      {"DESeq2 write.csv", Gene_list_format::table, {"", "log2FoldChange"}, "padj<0.05", 0,
       "\"\",\"baseMean\",\"log2FoldChange\",\"lfcSE\",\"stat\",\"pvalue\",\"padj\"\n"
       "\"A\",10.5,2,0.1,3.2,0.0001,0.001\n\"B\",3,-0.5,0.2,1,0.2,NA\n\"C\",8,1,0.3,2.5,0.01,0.04\n"},
      {"DESeq2 write.table, header one short", Gene_list_format::table, {"", "log2FoldChange"}, "padj<=0.04", 0,
       "baseMean\tlog2FoldChange\tlfcSE\tstat\tpvalue\tpadj\nA\t10.5\t2\t0.1\t3.2\t0.0001\t0.001\n"
       "B\t3\t-0.5\t0.2\t1\t0.2\t0.3\nC\t8\t1\t0.3\t2.5\t0.01\t0.04\n"},
      {"edgeR topTags", Gene_list_format::table, {"", "logFC"}, "FDR<0.05", 0,
       "logFC\tlogCPM\tLR\tPValue\tFDR\nA\t2\t5\t20\t1e-5\t1e-4\nB\t-0.5\t4\t2\t0.1\t0.3\nC\t1\t3\t9\t0.001\t0.02\n"},
      {"limma topTable with ID", Gene_list_format::table, {"ID", "logFC"}, "", 1,
       "ID\tlogFC\tAveExpr\tt\tP.Value\tadj.P.Val\tB\nA\t2\t5\t9\t1e-5\t1e-4\t3\nB\t-0.5\t4\t1\t0.3\t0.5\t-4\n"
       "C\t1\t3\t4\t0.01\t0.04\t1\n"},
      {"Excel csv, byte-order mark, CRLF, blanks", Gene_list_format::table, {"Gene", "FC"}, "", 1,
       "\xef\xbb\xbfGene,FC\r\n A ,2\r\nB,-0.5\r\nC,1\r\n"},
      {"European csv", Gene_list_format::table, {"Gene", "FC"}, "FC>=1", 0, "Gene;FC\nA;2,0\nB;-0,5\nC;1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Parameter parameters;
    parameters.weight_threshold = c.threshold;
    parameters.input.gene_list_format = c.format;
    parameters.input.gene_list_columns = c.columns;
    if (!c.rule.empty()) {
      // Splits the rule at its operator: padj<=0.04 has < at index 4 and = right after it, so the
      // column is padj and the number starts at index 6; for padj<0.05 it starts at 5. A rule has
      // to hold < or >, because the position is used as an index unchecked.
      const std::size_t at = c.rule.find_first_of("<>");
      parameters.input.seeds_where.column = c.rule.substr(0, at);
      const bool equal = c.rule[at + 1] == '=';
      parameters.input.seeds_where.compare =
          c.rule[at] == '<' ? (equal ? Seed_rule::Compare::less_equal : Seed_rule::Compare::less)
                            : (equal ? Seed_rule::Compare::greater_equal : Seed_rule::Compare::greater);
      parameters.input.seeds_where.value = std::stod(c.rule.substr(at + (equal ? 2 : 1)));
    }
    std::istringstream in(c.text);
    Input_report report;
    const Gene_list read(in, parameters, "genes.txt", report);
    EXPECT_EQ(read.fold_change, expected.fold_change);
    EXPECT_EQ(read.seeds, expected.seeds);
  }
}

struct Refusal {
  std::string name;
  bool network;
  Input_options options;
  std::string text;
  // Compared as a prefix, because some messages go on with details that the case does not repeat.
  std::string message_start;
  std::vector<std::string> notes;  // each must appear in the notes
};

TEST(Input_formats, RefusalsNameTheFileTheLineAndTheFix) {
  // Asks for a column named gene, which the CSV below does not have: its first header is empty.
  Input_options deseq;
  deseq.gene_list_format = Gene_list_format::table;
  deseq.gene_list_columns = {"gene", "log2FoldChange"};
  // Names columns that exist, so the reading gets as far as the rule; A's padj of 0.5 is not below
  // 0.05 and no seed is left.
  Input_options rule = deseq;
  rule.gene_list_columns = {"", "log2FoldChange"};
  rule.seeds_where = {"padj", Seed_rule::Compare::less, 0.05};
  const std::string deseq_csv = "\"\",\"baseMean\",\"log2FoldChange\",\"padj\"\n\"A\",1,2,0.5\n";
  // Empty options stand for the default reading, and several of those cases check that the notes
  // recognise the real format and name the option for it. The binary case passes its length of 7
  // because the text holds a zero byte, where a plain literal would end; the note must show such
  // bytes as escapes and the quote with a backslash.
  const std::vector<Refusal> cases = {
      {"STRING read as the default", true, {}, "protein1 protein2 combined_score\n9606.P1 9606.P2 900\n",
       "Wrong format of network file!\n",
       {"note: net.txt, line 1 (the header): 1 tab-separated field, separator seen: spaces, starts \"protein1",
        "note: this looks like a STRING links file: give --network_format string\n"}},
      {"BioGRID read as the default", true, {}, "#BioGRID Interaction ID\tEntrez Gene Interactor A\tx\ty\n",
       "Wrong format of network file!\n",
       {"4 tab-separated fields", "note: this looks like a BioGRID TAB3 file: give --network_format biogrid\n"}},
      {"csv read as the default", true, {}, "a,b\nA,B\n", "Wrong format of network file!\n",
       {"separator seen: commas", "give --network_format table"}},
      {"binary bytes shown safely", true, {}, std::string("\x01\x02\xff\"x\0y", 7), "Wrong format of network file!\n",
       {"starts \"\\x01\\x02\\xff\\\"x\\x00y\""}},
      {"not STRING's header", true, network_options(Network_format::string), "a\tb\tscore\nA\tB\t900\n",
       "Wrong format of network file!\n", {"protein1 protein2 combined_score"}},
      {"not BioGRID's header", true, network_options(Network_format::biogrid), "a\tb\n", "Wrong format of network file!\n",
       {"#BioGRID Interaction ID"}},
      {"no such network column", true, network_options(Network_format::table, {"from", "to"}), "a,b\nA,B\n",
       "Wrong format of network file!\n", {"no column named \"from\"", "its columns are \"a\", \"b\""}},
      {"headerless with four fields", true, network_options(Network_format::headerless), "A\tB\t1\t2\n",
       "Wrong format of network file!\n", {"4 tab-separated fields"}},
      {"edgeR with two tabs read as the default", false, {}, "logFC\tlogCPM\tFDR\nA\t1\t2\t0.1\n",
       "The header line is logFC\tlogCPM\tFDRand its size() is 3 ",
       {"note: genes.txt, line 1 (the header): 3 tab-separated fields", "this looks like an edgeR table"}},
      {"no such list column", false, deseq, deseq_csv, "Cannot find the column gene given with --gene_list_columns",
       {"its columns are \"\", \"baseMean\""}},
      {"no seed by the rule", false, rule, deseq_csv, no_listed_seed_message, {"--seeds_where padj keeps none"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      std::istringstream in(c.text);
      Input_report report;
      if (c.network) {
        PPI read(in, c.options, "net.txt", report);
      } else {
        Parameter parameters;
        parameters.input = c.options;
        Gene_list read(in, parameters, "genes.txt", report);
      }
      ADD_FAILURE() << "read";
    } catch (const Run_exit& stop) {
      EXPECT_EQ(stop.message.substr(0, c.message_start.size()), c.message_start);
      for (const std::string& part : c.notes) EXPECT_NE(stop.notes.find(part), std::string::npos) << stop.notes;
      std::istringstream lines(stop.notes);
      // The prefix belongs on each line of the notes, not just on the first.
      for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.substr(0, 6), "note: ");
    }
  }
}

// These texts are readable, so nothing is thrown; what is odd about them shows up in report.notes.
TEST(Input_formats, WarningsOfWhatRunsButIsProbablyNotMeant) {
  struct Case {
    std::string name;
    bool network;
    std::string text;
    std::string note;  // empty: no note at all
  };
  // A and B on the first line count as network genes because later lines name them as well. A
  // listed again with 3 is reported since 2 was kept, but 2 and -2 have the same absolute weight
  // and pass without a note. The DESeq2 CSV has no tab, so its header counts as one field and the
  // file runs as a one-column list.
  const std::vector<Case> cases = {
      {"plain network", true, plain_network, ""},
      {"first line names two genes", true, "A\tB\nB\tC\nC\tA\n", "line 1, read as the header, names two network genes"},
      {"text weights", true, "a\tb\tw\nA\tB\tphysical\nB\tC\tphysical\n", "2 of the weights are not numbers (line 2: \"physical\")"},
      {"STRING scores as weights", true, "a\tb\tw\n9606.P1\t9606.P2\t900\n9606.P2\t9606.P3\t150\n",
       "whole numbers up to 900, as STRING's scores"},
      {"plain list", false, "Gene\tFC\nA\t2\nB\t1\n", ""},
      {"list header that is data", false, "A\t2\nB\t1\n", "looks like data"},
      {"gene twice", false, "Gene\tFC\nA\t2\nB\t1\nA\t3\n", "1 gene is listed again with another weight, e.g. A (2 kept, 3 on line 4)"},
      {"same gene, same weight", false, "Gene\tFC\nA\t2\nA\t-2\n", ""},
      {"DESeq2 csv read as one column", false, "\"\",\"baseMean\",\"log2FoldChange\",\"padj\"\n\"A\",1,2,0.5\n",
       "note: this looks like a DESeq2 table: give --gene_list_format table --gene_list_columns ,log2FoldChange "
       "--seeds_where 'padj<0.05'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream in(c.text);
    Input_report report;
    if (c.network) {
      PPI read(in, Input_options{}, "net.txt", report);
    } else {
      Parameter parameters;
      Gene_list read(in, parameters, "genes.txt", report);
    }
    // An empty string is found in every text, so a search could not prove that there are no notes;
    // that case needs its own comparison.
    if (c.note.empty())
      EXPECT_EQ(report.notes, "");
    else
      EXPECT_NE(report.notes.find(c.note), std::string::npos) << report.notes;
  }
}

TEST(Input_formats, IdentifierKinds) {
  // ENSMUSG shows that letters may stand between ENS and the type letter. Digits alone make an
  // Entrez ID, but 1,5 and the empty name fit no kind.
  const std::vector<std::pair<std::string, Id_kind>> cases = {
      {"TP53", Id_kind::symbol},          {"C1orf112", Id_kind::symbol},
      {"7157", Id_kind::entrez},          {"ENSG00000141510", Id_kind::ensembl_gene},
      {"ENSG00000141510.17", Id_kind::ensembl_gene}, {"ENSMUSG00000059552", Id_kind::ensembl_gene},
      {"ENST00000269305", Id_kind::ensembl_transcript}, {"ENSP00000269305.4", Id_kind::ensembl_protein},
      {"9606.ENSP00000269305", Id_kind::string_protein}, {"P04637", Id_kind::uniprot},
      {"A0A024R161", Id_kind::uniprot},   {"Q9H0H5-2", Id_kind::uniprot},
      {"", Id_kind::other},               {"1,5", Id_kind::other},
  };
  for (const auto& [name, kind] : cases) EXPECT_EQ(identifier_kind(name), kind) << name;
  EXPECT_TRUE(has_version_suffix("ENSG00000141510.17"));
  // A dot alone does not make a version: here it ends the number in front of the protein name.
  EXPECT_FALSE(has_version_suffix("9606.ENSP00000269305"));
}

TEST(Input_formats, IdentifierNotes) {
  const std::vector<std::string> network = {"ENSG00000000001", "ENSG00000000002", "ENSG00000000003"};
  struct Case {
    std::vector<std::string> listed;
    std::string note;  // empty: no notes
  };
  // With two of three names matching exactly, the unknown X brings no note. In the second case one
  // name matches as it is, and the suffixes .4 and .1 account for the other 2. The last case has
  // the right kind of identifier and still matches nothing, so the note puts it down to the
  // network.
  const std::vector<Case> cases = {
      {{"ENSG00000000001", "ENSG00000000002", "X"}, ""},
      {{"ENSG00000000001.4", "ENSG00000000002.1", "ENSG00000000002"}, "2 listed names match once the version suffix"},
      {{"ensg00000000001", "ensg00000000002"}, "2 listed names match in another case"},
      {{" ENSG00000000001", "ENSG00000000002 "}, "match once the blanks around them are removed"},
      {{"TP53", "MDM2"}, "the list holds gene symbols (2 of 2, e.g. \"TP53\")"},
      {{"TP53"}, "give --id_map FILE"},
      {{"ENSG00000000009", "ENSG00000000008"}, "probably genes the network lacks"},
  };
  for (const auto& c : cases) {
    const std::string notes = identifier_notes(c.listed, network, "genes.txt", "net.txt");
    if (c.note.empty())
      EXPECT_EQ(notes, "");
    else
      EXPECT_NE(notes.find(c.note), std::string::npos) << notes;
  }
  // Against STRING protein IDs the note names a particular file to use, not just the option.
  EXPECT_NE(identifier_notes({"TP53"}, {"9606.ENSP00000000001", "9606.ENSP00000000002"}, "g", "n")
                .find("STRING's protein.info"),
            std::string::npos);
}

}  // namespace
