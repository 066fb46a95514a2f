// Reading back the result tables: values by kind, the optional column, the module list, and a
// message naming the file, the line and the fault for every kind of bad file.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/run_error.h"
#include "results/output_files.h"
#include "results/result_file.h"
#include "test_support.h"

namespace {

using test_support::Scratch_dir;
using test_support::write_file;

// Parses result tables from text and compares the typed columns, or the message of the Run_exit
// that a bad file raises. layout_of uses an Output_key's number as an index into output_files(),
// so the keys and the table must stay in the same order. parse applies that layout to text in
// memory, and failure wraps it to turn the exception into a string. The last test goes through
// read_result_file instead, for faults that need a real path.
Result_layout layout_of(Output_key key) {
  return Result_layout::from_entry(output_files()[static_cast<std::size_t>(key)].layout);
}

// "f.txt" is just a label: nothing is opened, and the expected messages begin with it.
Result_table parse(Output_key key, const std::string& text, Result_values values = Result_values::typed) {
  return parse_result_text(text, "f.txt", layout_of(key), table_layouts(), values);
}

// Text that parses without error gives "(no failure)", which then shows up as a mismatch with the
// expected message. Exceptions other than Run_exit pass through and fail the test.
std::string failure(Output_key key, const std::string& text) {
  try {
    parse(key, text);
  } catch (const Run_exit& exit) {
    return exit.message;
  }
  return "(no failure)";
}

// The form without scan_adjusted_p, so eight columns.
const std::string significance_header =
    "Module\tgenes\tseed_genes\texpected_seed_genes\thypergeometric_p\tq_value\tpermutation_p\tpermutations\n";

TEST(ResultFile, ReadsEachKindOfColumn) {
  // Three tolerances in one text: the carriage return after A's row is dropped, the blank line is
  // skipped, and the spaces around 2 are ignored.
  const Result_table table = parse(Output_key::genes, "Gene\tModule\tseed_gene\nA\t1\t0\r\n\nB\t 2 \t1\n");
  ASSERT_EQ(table.columns.size(), 3u);
  EXPECT_EQ(table.columns[0].texts, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(table.columns[1].wholes, (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(table.line_numbers, (std::vector<std::size_t>{2, 4}));

  // The neighborhood file ends every field with a tab; words of a value not computed are NaN.
  const Result_table significance = parse(Output_key::significance, significance_header +
                                                                        "3\t4\t2\t0.5\t1e-05\tNA\t-\t100\n");
  ASSERT_EQ(significance.columns.size(), 8u) << "without -n auto the scan-adjusted column is not there";
  EXPECT_DOUBLE_EQ(significance.columns[4].reals[0], 1e-05);
  // NA and "-" both read as NaN, so code using these columns has to expect it.
  EXPECT_TRUE(std::isnan(significance.columns[5].reals[0]) && std::isnan(significance.columns[6].reals[0]));

  // The same "one" is an error when values are typed, as the fault cases below show.
  const Result_table texts = parse(Output_key::genes, "Gene\tModule\tseed_gene\nA\tone\t0\n", Result_values::texts);
  EXPECT_EQ(texts.columns[1].texts, (std::vector<std::string>{"one"})) << "texts are not converted";

  // A gene set's description may be empty: that file splits at every tab.
  const Result_table sets =
      parse(Output_key::gene_sets,
            "Module\tgene_set\tdescription\tmodule_genes_in_universe\tset_genes_in_network\toverlap\t"
            "expected_overlap\tfold_enrichment\thypergeometric_p\tq_value\toverlap_genes\n"
            "1\tSET\t\t4\t6\t3\t0.5\t6\t0.001\t0.01\tA,B,C\n");
  EXPECT_EQ(sets.columns[2].texts, (std::vector<std::string>{""}));
  // The empty description keeps its place; if the two tabs were taken as one, column 5 would hold
  // expected_overlap instead of the overlap 3.
  EXPECT_EQ(sets.columns[5].wholes, (std::vector<std::int64_t>{3}));

  // This kind has no header, so the very first line is already a gene.
  const Result_table seeds = parse(Output_key::seed_genes, "X\n\nY\n");
  EXPECT_EQ(seeds.columns[0].texts, (std::vector<std::string>{"X", "Y"}));
}

TEST(ResultFile, ReadsTheModuleListAndItsParameterBlock) {
  // The opening line is worded differently from the one the program writes, so its start is what
  // counts. Spaces around a name or value are trimmed, and the tab after B must not add an empty
  // gene.
  const std::string text =
      "The parameters used for this run:\nsize: 30\nneighborhood : 0.1 \nModules:\n"
      "module 1\tseed_gene_fraction 0.5\tnumber of genes: 2\tgenes:\tA\tB\t\n"
      "module 2\tseed_gene_fraction 1\tnumber of genes: 1\tgenes:\tC\n";
  const Result_table table = parse(Output_key::clusters, text);
  EXPECT_EQ(table.parameters, (std::vector<std::pair<std::string, std::string>>{{"size", "30"},
                                                                               {"neighborhood", "0.1"}}));
  EXPECT_EQ(table.columns[0].wholes, (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(table.columns[1].reals, (std::vector<double>{0.5, 1}));
  // Column 2 is the stated number of genes; the genes themselves fill one list per module, and the
  // two have to agree.
  EXPECT_EQ(table.columns[3].lists, (std::vector<std::vector<std::string>>{{"A", "B"}, {"C"}}));
  // Only the block: a damaged module line further down is not met.
  const Result_table block = parse(Output_key::clusters, text + "module x\n", Result_values::parameters);
  EXPECT_EQ(block.parameters.size(), 2u);
  // In this mode no columns are built, so callers can rely on `parameters` alone.
  EXPECT_TRUE(block.columns.empty());
}

TEST(ResultFile, EachFaultIsNamedWithItsFileAndLine) {
  const std::string module_list = "The parameters used\nModules:\n";
  struct Case {
    Output_key key;
    std::string text;
    std::string message;
  };
  // Texts with a NUL byte need an explicit length, or the string would end at that byte. Messages
  // show the tabs of a header as a backslash and t, but quote a data row with its tabs as they
  // are. Numbers beyond the range count as faults: twenty nines are "not a whole number", and
  // 1e999 is "not a finite number", like inf.
  const Case cases[] = {
      {Output_key::genes, "", "f.txt: the file is empty, expected a gene membership file (JOB_genes_S_N.txt)"},
      {Output_key::genes, "\n",
       "f.txt: line 1: wrong header '(empty line)', expected a gene membership file (JOB_genes_S_N.txt) with the "
       "header 'Gene\\tModule\\tseed_gene'"},
      {Output_key::genes, "Gene\tModule\tseed\nA\t1\t0\n",
       "f.txt: line 1: wrong header 'Gene\\tModule\\tseed', expected a gene membership file (JOB_genes_S_N.txt) with "
       "the header 'Gene\\tModule\\tseed_gene'"},
      {Output_key::genes, std::string("\x93NUMPY\x01\x00v\x00{'descr': '<f8'", 24),
       "f.txt: this is not a text file (it holds a NUL byte), expected a gene membership file (JOB_genes_S_N.txt)"},
      {Output_key::clusters, module_list + std::string("module 1\0", 9),
       "f.txt: this is not a text file (it holds a NUL byte), expected a module list file (JOB_clusters_S_N.txt)"},
      {Output_key::genes, "GeneA\tGeneB\tModule_num\n",
       "f.txt: this is a module edge file (JOB_modules_S_N.txt), expected a gene membership file (JOB_genes_S_N.txt)"},
      {Output_key::genes, "Gene\tModule\tseed_gene\nA\t1\n",
       "f.txt: line 2: 2 fields where 3 are expected: 'A\t1'"},
      {Output_key::genes, "Gene\tModule\tseed_gene\nA\tone\t0\n", "f.txt: line 2: Module 'one' is not a whole number"},
      {Output_key::genes, "Gene\tModule\tseed_gene\nA\t-2\t0\n", "f.txt: line 2: Module '-2' is negative"},
      {Output_key::genes, "Gene\tModule\tseed_gene\nA\t99999999999999999999\t0\n",
       "f.txt: line 2: Module '99999999999999999999' is not a whole number"},
      {Output_key::significance, significance_header + "1\t2\t1\tx\t0.1\t0.1\t0.5\t10\n",
       "f.txt: line 2: expected_seed_genes 'x' is not a number"},
      {Output_key::significance, significance_header + "1\t2\t1\t1e999\t0.1\t0.1\t0.5\t10\n",
       "f.txt: line 2: expected_seed_genes '1e999' is not a finite number"},
      {Output_key::significance, significance_header + "1\t2\t1\tinf\t0.1\t0.1\t0.5\t10\n",
       "f.txt: line 2: expected_seed_genes 'inf' is not a finite number"},
      {Output_key::seed_genes, "A\tB\n", "f.txt: line 1: 2 fields where 1 are expected"},
      {Output_key::clusters, "Modules:\n",
       "f.txt: line 1: does not begin with the parameter block of a module list file (JOB_clusters_S_N.txt)"},
      {Output_key::clusters, "The parameters used\nsize 30\nModules:\n", "f.txt: line 2: 'size 30' is not a 'name: value' line"},
      {Output_key::clusters, "The parameters used\nsize: 30\n",
       "f.txt: the parameter block does not end with a 'Modules:' line"},
      {Output_key::clusters, module_list + "module 1\tseed_gene_fraction 0.5\tgenes: 2\tgenes:\tA\tB\n",
       "f.txt: line 3: not a module line of a module list file (JOB_clusters_S_N.txt): 'module 1\tseed_gene_fraction "
       "0.5\tgenes: 2\tgenes:\tA\tB'"},
      {Output_key::clusters, module_list + "module 1\tseed_gene_fraction 0.5\tnumber of genes: 3\tgenes:\tA\tB\n",
       "f.txt: line 3: module 1 names 2 genes, not 3"},
      {Output_key::clusters, module_list + "module 1\tseed_gene_fraction nan\tnumber of genes: 1\tgenes:\tA\n",
       "f.txt: line 3: seed_gene_fraction 'nan' is not a finite number"},
  };
  // The whole message is compared, so a change of wording in the parser has to be made here too.
  for (const Case& c : cases) EXPECT_EQ(failure(c.key, c.text), c.message) << c.text;
}

TEST(ResultFile, FilesThatCannotBeReadAreNamed) {
  const Scratch_dir scratch;
  const std::string folder = scratch.path().string();
  // The layout is passed on its own, so the kind expected doesn't depend on the file's name.
  const Result_layout layout = layout_of(Output_key::neighborhood);
  const auto message = [&](const std::string& path) {
    try {
      read_result_file(path, layout, table_layouts());
    } catch (const Run_exit& exit) {
      return exit.message;
    }
    // The type is spelled out because all returns of a lambda without a declared return type must
    // agree, and a plain literal would differ from the message's type.
    return std::string("(no failure)");
  };
  EXPECT_EQ(message(folder + "/none.txt"), folder + "/none.txt: no such file");
  // A directory gets its own message, which also names the kind of file that was expected.
  EXPECT_EQ(message(folder), folder + ": is a directory, expected a neighborhood file (JOB_neighborhood.txt)");
  const std::string path = folder + "/job_neighborhood.txt";
  // The header and the row both end in a tab, as this kind of file is written; the tab must not
  // count as an eighth field.
  write_file(path, "similarity threshold\tclustered genes\tclustered seed gene numbers\tlargest module size\t"
                         "seed genes in largest\tsecond largest module size\tseed gene in 2nd largest\t\n"
                         "0.5\t4\t2\t3\t1\t1\t1\t\n");
  const Result_table table = read_result_file(path, layout, table_layouts());
  // Column 1 holds the clustered genes, the 4 after the threshold 0.5.
  EXPECT_EQ(table.columns[1].wholes, (std::vector<std::int64_t>{4}));
}

}  // namespace
