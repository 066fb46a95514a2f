/*
 * Tests writing gene scores to a tab-separated file and reading them back. Both directions work on
 * the fold_change map of a Gene_list: print_density writes it out, and read_density overwrites the
 * entries of genes already in it. Each test keeps its files in its own Scratch_dir.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "input/gene_list.h"
#include "core/parameter.h"
#include "core/run_error.h"
#include "test_support.h"

namespace {

using test_support::read_file;
using test_support::Scratch_dir;

TEST(ImportanceFile, WritesHeaderAndScoresInGeneOrder) {
  Scratch_dir dir;
  Gene_list genes;
  genes.fold_change = {{"b", 1.0 / 3}, {"A", 2.0 / 3}, {"a", 1.5e-05}, {"c", 1e6}};
  genes.print_density((dir / "run1_gene_importance_0.5.txt").string());
  // Names come in byte order, upper case before lower. Scores have six significant digits, so 2/3
  // becomes 0.666667 and one million becomes 1e+06.
  EXPECT_EQ(read_file(dir / "run1_gene_importance_0.5.txt"),
            "Gene\tdensity_score\nA\t0.666667\na\t1.5e-05\nb\t0.333333\nc\t1e+06\n");
}

TEST(ImportanceFile, UncreatableFileIsSilent) {
  Scratch_dir dir;
  Gene_list genes;
  genes.fold_change = {{"A", 1}};
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // The parent directory does not exist, so the file cannot be opened; the call must return
  // without output or an exception.
  genes.print_density((dir / "missing" / "run1_gene_importance_0.5.txt").string());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(ImportanceFile, ReadsBackTheRoundedScores) {
  Scratch_dir dir;
  Gene_list genes;
  genes.fold_change = {{"A", 2.0 / 3}, {"B", 1.0 / 3}, {"C", 0.1234567}, {"D", 0.1234568}};
  Parameter parameters;
  parameters.gene_importance_file = (dir / "run1_gene_importance_0.5.txt").string();
  // Must come before the read, which replaces the full-precision scores with the rounded ones:
  // 0.1234567 and 0.1234568 are both written as 0.123457.
  genes.print_density(parameters.gene_importance_file);
  genes.read_density(parameters);
  EXPECT_EQ(genes.fold_change["A"], 0.666667);
  EXPECT_EQ(genes.fold_change["B"], 0.333333);
  EXPECT_EQ(genes.fold_change["C"], genes.fold_change["D"]);  // tie after the round trip
}

TEST(ImportanceFile, ReaderRules) {
  struct Case {
    const char* name;
    const char* text;
    std::map<std::string, double> expected;  // starting from A=5, B=6, C=7
  };
  const double largest = std::numeric_limits<double>::max();
  // The first line is dropped even when it looks like data, which is why the short cases start
  // with "h". Tabs at the start of a line make no empty field. A score is read as far as it forms
  // a number: " 1.5e-3xyz" gives 0.0015, "abc" gives 0, and 1e999 is held at the largest double.
  const Case cases[] = {
      {"plain", "Gene\tdensity_score\nA\t0.1\nB\t0.2\n", {{"A", 0.1}, {"B", 0.2}, {"C", 7}}},
      {"carriage returns", "Gene\tdensity_score\r\nA\t0.1\r\nB\t0.2\r\n", {{"A", 0.1}, {"B", 0.2}, {"C", 7}}},
      {"first line is always skipped", "A\t0.1\nB\t0.2", {{"A", 5}, {"B", 0.2}, {"C", 7}}},
      {"header only", "Gene\tdensity_score\n", {{"A", 5}, {"B", 6}, {"C", 7}}},
      {"empty file", "", {{"A", 5}, {"B", 6}, {"C", 7}}},
      {"extra fields ignored", "h\nA\t0.1\tnote\t9\n", {{"A", 0.1}, {"B", 6}, {"C", 7}}},
      {"runs of tabs are one separator", "h\n\tA\t\t0.1\t\n", {{"A", 0.1}, {"B", 6}, {"C", 7}}},
      {"last occurrence wins", "h\nA\t0.1\nA\t0.2\n", {{"A", 0.2}, {"B", 6}, {"C", 7}}},
      {"unknown gene skipped", "h\nZ\t0.1\nB\t0.2\n", {{"A", 5}, {"B", 0.2}, {"C", 7}}},
      {"short and empty lines skipped", "h\nA\n\nB\t0.2\n", {{"A", 5}, {"B", 0.2}, {"C", 7}}},
      {"white space score gives 0", "h\nA\t  \n", {{"A", 0}, {"B", 6}, {"C", 7}}},
      {"text score gives 0", "h\nA\tabc\n", {{"A", 0}, {"B", 6}, {"C", 7}}},
      {"number prefix is taken", "h\nA\t 1.5e-3xyz\n", {{"A", 0.0015}, {"B", 6}, {"C", 7}}},
      {"overflow gives the largest double", "h\nA\t1e999\nB\t-1e999\n", {{"A", largest}, {"B", -largest}, {"C", 7}}},
      {"names are taken exactly", "h\na\t0.1\nA \t0.2\n", {{"A", 5}, {"B", 6}, {"C", 7}}},
  };
  Scratch_dir dir;
  for (const auto& c : cases) {
    // A fresh list per case, so scores read in one cannot leak into the next. No text mentions C,
    // whose 7 shows that absent genes keep their value.
    Gene_list genes;
    genes.fold_change = {{"A", 5}, {"B", 6}, {"C", 7}};
    Parameter parameters;
    parameters.gene_importance_file = dir.file("scores.txt", c.text);
    genes.read_density(parameters);
    // Compares the whole map, so an unknown gene such as Z would also fail if it were added.
    EXPECT_EQ(genes.fold_change, c.expected) << c.name;
  }
}

TEST(ImportanceFile, MissingFileEndsTheRunWithoutHelp) {
  Scratch_dir dir;
  Gene_list genes;
  Parameter parameters;
  parameters.gene_importance_file = (dir / "absent.txt").string();
  try {
    genes.read_density(parameters);
    ADD_FAILURE() << "accepted";
  } catch (const Run_exit& stop) {
    EXPECT_EQ(stop.message, "Cannot open the gene importance file!\n");
    // The exception names standard error, and status 255 comes without the help text.
    EXPECT_EQ(stop.stream, Out_stream::standard_error);
    EXPECT_FALSE(stop.help_after);
    EXPECT_EQ(stop.status, 255);
  }
}

}  // namespace
