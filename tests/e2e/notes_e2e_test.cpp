// The program's notes: after a refusal (its message unchanged), and as warnings of input that
// runs but is probably not meant, on standard error only, the run's status as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

using test_support::run_tavenor;
using test_support::Scratch_dir;

// One row of the table: a run of the program and what it must leave behind. The notes are checked
// apart from the rest of standard error, so a refusal's own message can be matched without them.
struct Case {
  std::string name;
  std::vector<std::string> args;  // after --network net.tsv --gene_list genes.tsv
  int status;
  // Matched as a substring, so a case may quote just the telling part. Empty is stricter, not
  // looser: the notes must then be exactly empty.
  std::string note;      // must be among the notes; empty: no note at all
  // Also a substring, but empty checks nothing here, since an empty string is found in any text.
  std::string err_part;  // must be in standard error without the notes
};

TEST(Notes, TheProgramSaysWhatItSawAndWhatToType) {
  const Scratch_dir dir;
  // Six genes, A to F. The counts in the expected notes come from this file and the lists below,
  // so a gene added here changes them.
  dir.file("net.tsv", "GeneA\tGeneB\tW\nA\tB\t1\nB\tC\t1\nC\tD\t1\nD\tA\t1\nE\tA\t1\nF\tB\t1\n");
  // All four genes are in net.tsv, hence "4 of the network's 6 genes are seeds".
  dir.file("genes.tsv", "Gene\tFC\nA\t2\nB\t0.5\nC\t3\nD\t0.1\n");
  // Only A is in net.tsv, hence "1 of the 4 genes".
  dir.file("few.tsv", "Gene\nA\nX1\nX2\nX3\n");
  dir.file("symbols.tsv", "Gene\nTP53\nMDM2\n");
  // Has no third column, so its header can pass as a pair and the run ends with 0. The header of
  // net.tsv has W where a weight belongs, and that run ends with 255.
  dir.file("pairs.tsv", "GeneA\tGeneB\nA\tB\nB\tC\nC\tD\nD\tA\nE\tA\n");
  // The pairs of pairs.tsv without the header: the headerless format alone must bring no note.
  dir.file("bare.tsv", "A\tB\nB\tC\nC\tD\nD\tA\nE\tA\n");
  dir.file("weight_first.tsv", "GeneA\tGeneB\tW\n0.9\tA\tB\n0.4\tB\tC\n0.7\tC\tA\n");
  dir.file("links.txt", "protein1 protein2 combined_score\nA B 900\nB A 900\nB C 400\nC B 400\n");
  const std::vector<Case> cases = {
      {"plain run", {"-D", "-G", "-C", "-s", "2", "-w", "1"}, 0, "", ""},
      {"-w with text after the number", {"-D", "-G", "-w", "1,5"}, 0,
       "note: -w 1,5 was read as 1: the text after the number is ignored", ""},
      {"most genes seeds", {"-D", "-G"}, 0, "4 of the network's 6 genes are seeds", ""},
      {"no module without -s", {"-D", "-G", "-C", "-w", "1"}, 0, "give -s, for example -s 30", ""},
      {"few listed genes found", {"-D", "-G", "--gene_list", "few.tsv"}, 0, "1 of the 4 genes listed in few.tsv", ""},
      {"no listed gene found", {"-D", "-G", "--gene_list", "symbols.tsv"}, 255, "note: the list holds gene symbols",
       "There are no seed genes and Tavenor 2.0 stops"},
      {"STRING without its format", {"-D", "-G", "--network", "links.txt"}, 255,
       "give --network_format string", "Wrong format of network file!\n"},
      {"STRING with its format", {"-D", "-G", "-w", "2.5", "--network", "links.txt", "--network_format", "string"}, 0, "",
       ""},
      {"a header read as a pair (its weight not a number)", {"-D", "-G", "-w", "1", "--network_format", "headerless"}, 255,
       "note: net.tsv, line 1, read as a pair, looks like a header: \"GeneA\\tGeneB\\tW\"; if it is the header, "
       "leave out --network_format headerless\n",
       ""},
      {"a header read as a pair (names no other line names)",
       {"-D", "-G", "-w", "1", "--network", "pairs.tsv", "--network_format", "headerless"}, 0,
       "pairs.tsv, line 1, read as a pair, looks like a header: \"GeneA\\tGeneB\"", ""},
      {"a headerless network", {"-D", "-G", "-w", "1", "--network", "bare.tsv", "--network_format", "headerless"}, 0, "",
       ""},
      {"a list's header read as a gene", {"-D", "-G", "-w", "1", "--gene_list_format", "headerless"}, 0,
       "note: genes.tsv, line 1, read as a gene, looks like a header: \"Gene\\tFC\"; if it is the header, leave out "
       "--gene_list_format headerless\n",
       ""},
      {"the weight in the first column", {"-D", "-G", "--network", "weight_first.tsv", "--gene_list", "few.tsv"}, 255,
       "note: weight_first.tsv, line 2: a number where the first gene goes (\"0.9\") and a third field that is not: the "
       "columns are GeneA, GeneB, then the weight; put the weight last\n",
       ""},
      {"bad format", {"-D", "-G", "--network_format", "csv"}, 255, "",
       "" /* the message goes to standard output with the help */},
      {"columns without a table", {"-D", "-G", "--network_columns", "a,b"}, 255, "",
       "--network_columns needs --network_format table or biogrid!\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case's arguments go after these, so a case that names --network or --gene_list again
    // relies on the later value being the one used.
    std::vector<std::string> args = {"--network", "net.tsv", "--gene_list", "genes.tsv", "-j", "job"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto run = run_tavenor(dir.path(), args, "OMP_NUM_THREADS=1");
    EXPECT_EQ(run.status, c.status) << run.err << run.notes;
    // EXPECT, not ASSERT, throughout the loop: one failing case does not keep the later ones from
    // running.
    if (c.note.empty())
      EXPECT_EQ(run.notes, "");
    else
      EXPECT_NE(run.notes.find(c.note), std::string::npos) << run.notes;
    EXPECT_NE(run.err.find(c.err_part), std::string::npos) << run.err;
    // Holds for refused runs too: a note must not get into standard output.
    EXPECT_EQ(run.out.find("note: "), std::string::npos);
  }
  // Kept out of the table because its message is expected on standard output, for which Case has
  // no field.
  const auto bad = run_tavenor(dir.path(), {"--network", "net.tsv", "--gene_list", "genes.tsv", "-D", "-G",
                                            "--seeds_where", "padj=0.05"});
  EXPECT_EQ(bad.status, 255);
  // rfind with position 0 can match only at the very start, so a result of 0 means the output
  // begins with this text.
  EXPECT_EQ(bad.out.rfind("Invalid value of --seeds_where: padj=0.05 (accepted: COLUMN<VALUE", 0), 0u) << bad.out;
}

}  // namespace
