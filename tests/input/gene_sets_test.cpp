// Reading gene set files: what a set line holds, the lines that are skipped, and the lines
// that stop the run with a message naming the file and the line.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/run_error.h"
#include "gzip_writer.h"
#include "input/gene_sets.h"
#include "test_support.h"

namespace {

std::string sets_text(const Gene_set_file& file) {
  std::string text;
  for (const auto& set : file.sets) {
    text += "[" + set.name + "|" + set.description + "|";
    for (const auto& gene : set.genes) text += gene + ",";
    text += "]";
  }
  return text;
}

Gene_set_file read_text(const std::string& text) {
  std::istringstream in(text);
  return read_gene_sets(in, "sets.gmt");
}

TEST(GeneSetFile, ReadsEachLineAsASet) {
  struct Case {
    const char* what;
    std::string text;
    std::string sets;
    std::uint64_t repeated;
  };
  const std::vector<Case> cases = {
      {"plain lines", "A\tfirst\tg1\tg2\nB\tsecond\tg3\n", "[A|first|g1,g2,][B|second|g3,]", 0},
      {"no line end at the end", "A\td\tg1", "[A|d|g1,]", 0},
      {"carriage returns", "A\td\tg1\tg2\r\nB\td\tg3\r\n", "[A|d|g1,g2,][B|d|g3,]", 0},
      {"blank lines and lines of tabs skipped", "\nA\td\tg1\n\r\n\t\t\nB\td\tg2\n\n", "[A|d|g1,][B|d|g2,]", 0},
      // An empty description stays a column: the first gene is not taken for it.
      {"empty description", "A\t\tg1\tg2\n", "[A||g1,g2,]", 0},
      {"empty gene fields and trailing tabs", "A\td\tg1\t\tg2\t\t\n", "[A|d|g1,g2,]", 0},
      {"a gene named twice in a set counts once", "A\td\tg1\tg2\tg1\tg1\nB\td\tg1\n", "[A|d|g1,g2,][B|d|g1,]", 2},
      {"blanks belong to names", "A set\ta b\t g1\n", "[A set|a b| g1,]", 0},
      // GMT has no header: a line that looks like one is a set like any other.
      {"header-like line", "name\tdescription\tgenes\nA\td\tg1\n", "[name|description|genes,][A|d|g1,]", 0},
      {"empty file", "", "", 0},
      // An editor's byte-order mark before the first set is not part of its name; elsewhere
      // it is text like any other.
      {"byte-order mark", "\xEF\xBB\xBF" "A\td\tg1\nB\td\t\xEF\xBB\xBFg2\n", "[A|d|g1,][B|d|\xEF\xBB\xBFg2,]", 0},
      {"byte-order mark before a blank line", "\xEF\xBB\xBF\nA\td\tg1\n", "[A|d|g1,]", 0},
      {"commas in names and descriptions", "A,1\td, e\tg1\n", "[A,1|d, e|g1,]", 0},
  };
  for (const auto& c : cases) {
    const Gene_set_file file = read_text(c.text);
    EXPECT_EQ(sets_text(file), c.sets) << c.what;
    EXPECT_EQ(file.repeated_genes, c.repeated) << c.what;
  }
}

TEST(GeneSetFile, BadLinesStopWithTheFileAndLine) {
  const std::string few = " has fewer than three tab-separated fields: a set needs a name, a description and its genes!\n";
  struct Case {
    const char* what;
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"two fields", "A\td\tg1\nB\tdescription only\n", "Line 2 of the gene set file sets.gmt" + few},
      {"two fields and a trailing tab", "B\td\t\n", "Line 1 of the gene set file sets.gmt" + few},
      {"one field", "A\td\tg1\n\nB\n", "Line 3 of the gene set file sets.gmt" + few},
      {"no name", "\td\tg1\n", "Line 1 of the gene set file sets.gmt has no set name before its first tab!\n"},
      {"a set named twice", "A\td\tg1\nB\td\tg2\nA\tother\tg3\n",
       "Line 3 of the gene set file sets.gmt names the set A again; it was given on line 1!\n"},
      // The enrichment file joins shared genes with commas: such a name could not be told from two.
      {"a gene with a comma", "A\td\tg1\nB\td\tg2\tg3,g4\n",
       "Line 2 of the gene set file sets.gmt names the gene g3,g4, with a comma in its name: the enrichment file "
       "separates a module's genes with commas, so gene names in a gene set file cannot hold one!\n"},
  };
  for (const auto& c : cases) {
    try {
      read_text(c.text);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const Run_exit& exit) {
      EXPECT_EQ(exit.message, c.message) << c.what;
      EXPECT_EQ(exit.stream, Out_stream::standard_error) << c.what;
      EXPECT_EQ(exit.status, 255) << c.what;
    }
  }
}

TEST(GeneSetFile, CompressedFilesReadAsTheirTextAndCutOnesStop) {
  test_support::Scratch_dir dir;
  const std::string text = "A\td\tg1\tg2\nB\td\tg3\n";
  std::vector<std::size_t> flush;
  const std::string whole = test_support::gzip_member({"A\td\tg1\tg2\n", "B\td\tg3\n"}, 6, &flush);
  EXPECT_EQ(sets_text(read_gene_set_file(dir.file("sets.gmt.gz", whole))), sets_text(read_text(text)));

  // Cut where the text so far ends a whole line: a reader that took the end of the data for
  // the end of the file would quietly lose set B.
  const std::string cut = dir.file("cut.gmt.gz", whole.substr(0, flush[0]));
  try {
    read_gene_set_file(cut);
    ADD_FAILURE() << "a cut file was read as complete";
  } catch (const Run_exit& exit) {
    EXPECT_EQ(exit.message, "The compressed file " + cut + " is damaged or cut short (unexpected end of file)!\n");
    EXPECT_EQ(exit.status, 255);
  }

  try {
    read_gene_set_file((dir / "missing.gmt").string());
    ADD_FAILURE() << "a missing file was read";
  } catch (const Run_exit& exit) {
    EXPECT_EQ(exit.message, "Cannot open the gene set file given with --gene_sets!\n");
  }
}

}  // namespace
