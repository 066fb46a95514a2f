// The module significance of -C (--permutations) from the command line: the file, the extra
// console line, the other outputs left alone, reproducibility across thread counts, and
// whether the permutation p separates a planted module from seeds placed at random.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run/command_line.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::files_in;
using test_support::read_file;
using test_support::run_tavenor;
using test_support::Scratch_dir;

const std::string header =
    "Module\tgenes\tseed_genes\texpected_seed_genes\thypergeometric_p\tq_value\tpermutation_p\tpermutations\n";

std::string gene(int i) {
  char name[8];
  std::snprintf(name, sizeof name, "G%03d", i);
  return name;
}

// 200 genes in 10 groups of 20: pairs inside a group linked with probability 0.4, pairs
// across groups with 0.01. Degrees are alike everywhere, so a group is not told apart by its
// hubs and the degree-binned shuffle moves weights between groups.
std::string grouped_network() {
  std::mt19937 random(20261214);
  std::string text = "GeneA\tGeneB\tScore\n";
  for (int a = 0; a < 200; ++a)
    for (int b = a + 1; b < 200; ++b) {
      const unsigned chance = a / 20 == b / 20 ? 400 : 10;
      if (random() % 1000 < chance) text += gene(a) + "\t" + gene(b) + "\t1\n";
    }
  return text;
}

std::string gene_list(const std::vector<int>& seeds) {
  std::string text = "Gene\n";
  for (int g : seeds) text += gene(g) + "\n";
  return text;
}

// Twelve of the twenty genes of group 0.
std::vector<int> planted_seeds() { return {0, 1, 2, 3, 5, 6, 8, 9, 11, 13, 16, 19}; }

std::vector<int> random_seeds(unsigned seed) {
  std::mt19937 random(seed);
  std::set<int> seeds;
  while (seeds.size() < 12) seeds.insert(static_cast<int>(random() % 200));
  return {seeds.begin(), seeds.end()};
}

struct Row {
  int module = 0, genes = 0, seed_genes = 0;
  double expected = 0, p = 0, q = 0, permutation_p = 0;
  int permutations = 0;
};

std::vector<Row> rows_of(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  std::vector<Row> rows;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Row row;
    fields >> row.module >> row.genes >> row.seed_genes >> row.expected >> row.p >> row.q >> row.permutation_p >>
        row.permutations;
    EXPECT_FALSE(fields.fail()) << line;
    rows.push_back(row);
  }
  return rows;
}

struct Run_dir {
  Scratch_dir dir;
  explicit Run_dir(const std::vector<int>& seeds) {
    dir.file("net.tsv", grouped_network());
    dir.file("genes.tsv", gene_list(seeds));
  }
  test_support::Run_result run(std::vector<std::string> extra, const std::string& env = "") const {
    std::vector<std::string> args = {"--network", "net.tsv", "--gene_list", "genes.tsv", "-D", "-G", "-C",
                                     "-s", "20", "-j", "sig"};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_tavenor(dir.path(), args, env);
  }
  std::string significance() const { return read_file(dir / "sig_significance_20_0.1.txt"); }
};

TEST(SignificanceEndToEnd, PlantedModuleStandsOut) {
  const Run_dir in(planted_seeds());
  const auto result = in.run({"--permutations", "199"});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string text = in.significance();
  ASSERT_EQ(text.substr(0, header.size()), header);
  const auto rows = rows_of(text);
  ASSERT_FALSE(rows.empty());
  const Row best = *std::max_element(rows.begin(), rows.end(),
                                     [](const Row& a, const Row& b) { return a.seed_genes < b.seed_genes; });
  EXPECT_GE(best.seed_genes, 6);
  EXPECT_LT(best.permutation_p, 0.01) << text;
  EXPECT_LT(best.p, 1e-4) << text;
  for (const auto& row : rows) {
    EXPECT_EQ(row.permutations, 199);
    EXPECT_NEAR(row.expected, row.genes * 12.0 / 200, 1e-5);
    // The permutation p accounts for the selection: never below the hypergeometric one here,
    // and it takes the values (1 + k) / 200.
    EXPECT_GE(row.permutation_p, row.p) << text;
    const double k = row.permutation_p * 200 - 1;
    EXPECT_NEAR(k, std::round(k), 1e-3) << text;
  }
}

// Seeds placed at random: the permutation p controls the chance that any module looks
// significant, so over a fixed set of placements hardly any gets below 0.05.
TEST(SignificanceEndToEnd, RandomSeedsAreNotSignificant) {
  int significant = 0;
  for (unsigned placement : {1u, 2u, 3u, 4u, 5u}) {
    const Run_dir in(random_seeds(placement));
    const auto result = in.run({"--permutations", "99"});
    ASSERT_EQ(result.status, 0) << result.err;
    double smallest = 1;
    for (const auto& row : rows_of(in.significance())) smallest = std::min(smallest, row.permutation_p);
    EXPECT_GT(smallest, 0.01) << "placement " << placement << "\n" << in.significance();
    significant += smallest < 0.05;
  }
  EXPECT_LE(significant, 1);
}

TEST(SignificanceEndToEnd, SameFileForOneAndTwoThreads) {
  // Seeds at random, so that the permutation p-values are spread out and tell seeds apart.
  const Run_dir in(random_seeds(4));
  ASSERT_EQ(in.run({"--permutations", "50", "--random_seed", "7"}, "OMP_NUM_THREADS=1").status, 0);
  const std::string one = in.significance();
  ASSERT_EQ(in.run({"--permutations", "50", "--random_seed", "7"}, "OMP_NUM_THREADS=2").status, 0);
  EXPECT_EQ(in.significance(), one);
  // The default seed is a fixed one too: a rerun gives the same file.
  ASSERT_EQ(in.run({"--permutations", "50"}).status, 0);
  const std::string first = in.significance();
  ASSERT_EQ(in.run({"--permutations", "50"}).status, 0);
  EXPECT_EQ(in.significance(), first);
  EXPECT_NE(first, one);
}

// Scores read from a file replace the importance, not the weights the permutations shuffle:
// a run given -G's own score file gets the same permutations, and so the same table.
TEST(SignificanceEndToEnd, ImportanceFileStillShufflesTheInitialWeights) {
  const Run_dir in(random_seeds(4));
  ASSERT_EQ(in.run({"--permutations", "50"}).status, 0);
  const std::string computed = in.significance();
  const auto result = run_tavenor(in.dir.path(), {"--network", "net.tsv", "--gene_list", "genes.tsv", "-D",
                                                  "--gene_importance", "sig_gene_importance_0.5.txt", "-C", "-s",
                                                  "20", "-j", "sig", "--permutations", "50"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(in.significance(), computed);
}

TEST(SignificanceEndToEnd, OtherOutputsUnchanged) {
  struct Case {
    const char* name;
    std::vector<std::string> args;  // after the network and gene list
    bool clusters;
  };
  const std::vector<Case> cases = {
      {"-D -G -P -C", {"-D", "-G", "-P", "1", "-C", "-s", "20", "-j", "x"}, true},
      {"-n given, seed threshold", {"-D", "-G", "-C", "-n", "0.2", "-s", "15", "-w", "0.5", "-j", "x"}, true},
      {"importance from a file", {"-D", "--gene_importance", "imp.txt", "-C", "-s", "20", "-j", "x"}, true},
      {"no -C: the option is ignored", {"-D", "-G", "-j", "x"}, false},
  };
  std::string weighted = "Gene\tFC\n";
  for (int g : planted_seeds()) weighted += gene(g) + "\t" + std::to_string(0.2 + 0.1 * g) + "\n";
  std::string importance = "Gene\tdensity_score\n";
  for (int g = 0; g < 200; ++g) importance += gene(g) + "\t" + std::to_string(1.0 / (1 + (g * 37) % 200)) + "\n";
  for (const auto& c : cases) {
    const Scratch_dir scratch;
    const fs::path plain = scratch / "plain", with = scratch / "with";
    for (const fs::path& dir : {plain, with}) {
      fs::create_directory(dir);
      test_support::write_file(dir / "net.tsv", grouped_network());
      test_support::write_file(dir / "genes.tsv", weighted);
      test_support::write_file(dir / "imp.txt", importance);
    }
    std::vector<std::string> args = {"--network", "net.tsv", "--gene_list", "genes.tsv"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // One thread: the scan writes its blocks in the order its threads finish them.
    const auto without_option = run_tavenor(plain, args, "OMP_NUM_THREADS=1");
    args.insert(args.end(), {"--permutations", "20"});
    const auto with_option = run_tavenor(with, args, "OMP_NUM_THREADS=1");
    ASSERT_EQ(without_option.status, 0) << c.name << without_option.err;
    ASSERT_EQ(with_option.status, 0) << c.name << with_option.err;
    // That file's scores are no walk's: the test says so and goes on.
    if (std::find(c.args.begin(), c.args.end(), "--gene_importance") != c.args.end())
      EXPECT_EQ(with_option.err.rfind("Warning: the gene importance scores of imp.txt are not those of", 0), 0u)
          << c.name;
    else
      EXPECT_EQ(with_option.err, without_option.err) << c.name;

    auto written = files_in(with);
    const auto expected = files_in(plain);
    std::string significance_name;
    for (const auto& [name, text] : written)
      if (name.rfind("x_significance_", 0) == 0 && name.rfind("x_significance_scan_", 0) != 0)
        significance_name = name;
    // With -P the neighborhoods are tested too, in a file and a line of their own.
    const bool scan = std::find(c.args.begin(), c.args.end(), "-P") != c.args.end();
    const std::string scan_line =
        scan ? "Neighborhood significance from 20 permutations is in x_significance_scan_20.txt\n" : "";
    EXPECT_EQ(written.erase("x_significance_scan_20.txt"), scan ? 1u : 0u) << c.name;
    if (c.clusters) {
      ASSERT_FALSE(significance_name.empty()) << c.name;
      EXPECT_EQ(written[significance_name].substr(0, header.size()), header) << c.name;
      written.erase(significance_name);
      EXPECT_EQ(with_option.out, without_option.out + "Module significance from 20 permutations is in " +
                                     significance_name + "\n" + scan_line)
          << c.name;
    } else {
      EXPECT_TRUE(significance_name.empty()) << c.name;
      EXPECT_EQ(with_option.out, without_option.out) << c.name;
    }
    // File by file, so that a difference names its file rather than printing them all.
    ASSERT_EQ(written.size(), expected.size()) << c.name;
    for (const auto& [name, text] : expected) EXPECT_TRUE(written[name] == text) << c.name << ": " << name;
  }
}

TEST(SignificanceEndToEnd, NoModulesGiveTheHeaderOnly) {
  const Run_dir in(planted_seeds());
  // Size 0 stops the clustering at its first gene: one single-gene module, dropped.
  const auto result = run_tavenor(in.dir.path(), {"--network", "net.tsv", "--gene_list", "genes.tsv", "-D", "-G",
                                                  "-C", "-j", "sig", "--permutations", "10"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("There are 0 gene modules in total\n"
                            "Module significance from 10 permutations is in sig_significance_0_0.1.txt\n"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(read_file(in.dir / "sig_significance_0_0.1.txt"), header);
}

TEST(SignificanceEndToEnd, FileThatCannotBeWritten) {
  struct Case {
    const char* name;
    std::string message;
  };
  const Case cases[] = {
      {"a directory in the way", "Cannot open the file to output the module significance!\n"},
      {"a full device", "Cannot write the whole module significance file to sig_significance_20_0.1.txt!\n"},
  };
  for (const auto& c : cases) {
    const Run_dir in(planted_seeds());
    const fs::path target = in.dir / "sig_significance_20_0.1.txt";
    if (std::string(c.name) == "a directory in the way")
      fs::create_directory(target);
    else
      fs::create_symlink("/dev/full", target);
    const auto result = in.run({"--permutations", "10"});
    EXPECT_EQ(result.status, 255) << c.name;
    EXPECT_EQ(result.err, c.message) << c.name;
    EXPECT_EQ(result.out.find("Module significance"), std::string::npos) << c.name;
    // The module files came first and are whole.
    EXPECT_NE(read_file(in.dir / "sig_clusters_20_0.1.txt").find("Modules: \n"), std::string::npos) << c.name;
  }
}

TEST(SignificanceEndToEnd, OptionErrorsShowTheHelp) {
  const Scratch_dir dir;
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--permutations"}, "Lack value of --permutations\n"},
      {{"--permutations", "abc"}, "Invalid number of permutations abc\n"},
      {{"--permutations", "-3"}, "Invalid number of permutations -3\n"},
      {{"--random_seed", "-1"}, "Invalid random seed -1\n"},
  };
  for (const auto& [args, message] : cases) {
    const auto result = run_tavenor(dir.path(), args);
    EXPECT_EQ(result.status, 255) << message;
    EXPECT_EQ(result.out, message + help_text());
    EXPECT_EQ(result.err, "");
  }
}

}  // namespace
