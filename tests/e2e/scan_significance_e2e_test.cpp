// The neighborhood significance of -P with -C --permutations from the command line: the
// file and its console line, the same file on one and two threads, every other output as
// without -P, the scan-adjusted p against the module's own permutation p, a file that cannot
// be written, and importance scores from a file made with another restart probability.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"
#include "files/number.h"

namespace {

namespace fs = std::filesystem;
using test_support::files_in;
using test_support::read_file;
using test_support::run_tavenor;
using test_support::Scratch_dir;

const std::string scan_header =
    "neighborhood\tthreshold\tmodules\tbest_module\tgenes\tseed_genes\thypergeometric_p\tscan_adjusted_p\t"
    "permutations\n";

std::string gene(int i) {
  char name[8];
  std::snprintf(name, sizeof name, "G%03d", i);
  return name;
}

// 200 genes in 10 groups of 20, dense inside a group and sparse across; weighted, so that
// the walk depends on the restart probability in more than the last digits.
std::string grouped_network() {
  std::mt19937 random(20261215);
  std::string text = "GeneA\tGeneB\tScore\n";
  for (int a = 0; a < 200; ++a)
    for (int b = a + 1; b < 200; ++b) {
      const unsigned chance = a / 20 == b / 20 ? 400 : 10;
      if (random() % 1000 < chance) text += gene(a) + "\t" + gene(b) + "\t" + std::to_string(1 + random() % 3) + "\n";
    }
  return text;
}

// Ten of the twenty genes of group 0, and two elsewhere.
std::string planted_list() {
  std::string text = "Gene\n";
  for (int g : {0, 2, 3, 5, 7, 8, 11, 13, 16, 19, 57, 141}) text += gene(g) + "\n";
  return text;
}

struct Scan_row {
  std::string neighborhood;
  double threshold = 0;
  int modules = 0, best_module = 0, genes = 0, seed_genes = 0;
  std::string p_text;
  double scan_p = 0;
  int permutations = 0;
};

std::vector<Scan_row> scan_rows(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  std::vector<Scan_row> rows;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Scan_row row;
    fields >> row.neighborhood >> row.threshold >> row.modules >> row.best_module >> row.genes >> row.seed_genes >>
        row.p_text >> row.scan_p >> row.permutations;
    EXPECT_FALSE(fields.fail()) << line;
    rows.push_back(row);
  }
  return rows;
}

// Module number -> (genes, seed genes, hypergeometric p as written, permutation p).
struct Module_row {
  int genes = 0, seed_genes = 0;
  std::string p_text;
  double permutation_p = 0;
};

std::map<int, Module_row> module_rows(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  std::map<int, Module_row> rows;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    int module = 0;
    double expected = 0, q = 0;
    Module_row row;
    fields >> module >> row.genes >> row.seed_genes >> expected >> row.p_text >> q >> row.permutation_p;
    EXPECT_FALSE(fields.fail()) << line;
    rows[module] = row;
  }
  return rows;
}

std::vector<std::string> arguments(std::vector<std::string> extra) {
  std::vector<std::string> args = {"--network", "net.tsv", "--gene_list", "genes.tsv", "-j", "x"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

TEST(ScanSignificanceEndToEnd, FileLineThreadsAndOtherOutputs) {
  const Scratch_dir scratch;
  const fs::path plain = scratch / "plain", one = scratch / "one", two = scratch / "two";
  for (const fs::path& dir : {plain, one, two}) {
    fs::create_directory(dir);
    test_support::write_file(dir / "net.tsv", grouped_network());
    test_support::write_file(dir / "genes.tsv", planted_list());
  }
  // The kernel from a file in every run: -D with -P would round it for the clustering.
  ASSERT_EQ(run_tavenor(plain, arguments({"-D", "-G", "-j", "k"})).status, 0);
  const std::string kernel_file = read_file(plain / "k_diffusion_kernel_0.01.txt");
  for (const fs::path& dir : {plain, one, two}) test_support::write_file(dir / "kernel.txt", kernel_file);
  for (const char* name : {"k_diffusion_kernel_0.01.txt", "k_gene_importance_0.5.txt", "k_seed_genes_not_in_network.txt"})
    fs::remove(plain / name);
  const std::vector<std::string> common = {"--diffusion_kernel", "kernel.txt", "-G", "-C", "-n", "0.15", "-s", "20",
                                           "--permutations", "99"};
  std::vector<std::string> scan = common;
  scan.insert(scan.begin() + 2, {"-P", "1"});
  // One thread where the neighborhood file is compared: it writes its blocks as runs finish.
  const auto without = run_tavenor(plain, arguments(common), "OMP_NUM_THREADS=1");
  const auto with_one = run_tavenor(one, arguments(scan), "OMP_NUM_THREADS=1");
  const auto with_two = run_tavenor(two, arguments(scan), "OMP_NUM_THREADS=2");
  for (const auto* result : {&without, &with_one, &with_two}) {
    ASSERT_EQ(result->status, 0) << result->err;
    EXPECT_EQ(result->err, "");
  }

  const std::string scan_name = "x_significance_scan_20.txt";
  const std::string text = read_file(one / scan_name);
  EXPECT_EQ(read_file(two / scan_name), text);
  EXPECT_EQ(with_one.out, with_two.out);

  // Every other file as without -P, byte for byte; -P adds its own file and this one.
  auto written = files_in(one);
  const auto expected = files_in(plain);
  EXPECT_EQ(written.erase(scan_name), 1u);
  EXPECT_EQ(written.erase("x_neighborhood.txt"), 1u);
  ASSERT_EQ(written.size(), expected.size());
  for (const auto& [name, content] : expected) EXPECT_TRUE(written[name] == content) << name;
  // The console: the scan's line where -P says it, and the new line last.
  std::string out = without.out;
  out.insert(out.rfind("There are ", out.find(" gene modules in total")), "Start to cluster genes with different neighborhoods (-P step)....done!\n");
  out += "Neighborhood significance from 99 permutations is in " + scan_name + "\n";
  EXPECT_EQ(with_one.out, out);

  ASSERT_EQ(text.substr(0, scan_header.size()), scan_header);
  const auto rows = scan_rows(text);
  const std::vector<std::string> neighborhoods = {"0.05", "0.1", "0.15", "0.2", "0.25", "0.3"};
  ASSERT_EQ(rows.size(), neighborhoods.size()) << text;
  const auto per_module = module_rows(read_file(one / "x_significance_20_0.15.txt"));
  double best = 1;
  for (std::size_t t = 0; t < rows.size(); ++t) {
    const auto& row = rows[t];
    EXPECT_EQ(row.neighborhood, neighborhoods[t]) << text;
    EXPECT_EQ(row.permutations, 99) << text;
    const double k = row.scan_p * 100 - 1;
    EXPECT_NEAR(k, std::round(k), 1e-3) << text;
    if (t > 0) {
      EXPECT_LE(row.threshold, rows[t - 1].threshold) << text;
    }
    best = std::min(best, row.scan_p);
    if (row.neighborhood != "0.15") continue;
    // The row is the -C run at -n 0.15: its best module is in the module files, and looking
    // at six neighborhoods costs: its p is never below the module's own permutation p.
    ASSERT_EQ(per_module.count(row.best_module), 1u) << text;
    const Module_row& module = per_module.at(row.best_module);
    EXPECT_EQ(module.genes, row.genes);
    EXPECT_EQ(module.seed_genes, row.seed_genes);
    EXPECT_EQ(module.p_text, row.p_text);
    EXPECT_GE(row.scan_p, module.permutation_p) << text;
  }
  // The planted group stands out even after the choice of the neighborhood.
  EXPECT_LE(best, 0.05) << text;
}

TEST(ScanSignificanceEndToEnd, FileThatCannotBeCreated) {
  const Scratch_dir dir;
  dir.file("net.tsv", grouped_network());
  dir.file("genes.tsv", planted_list());
  fs::create_directory(dir / "x_significance_scan_20.txt");
  const auto result = run_tavenor(dir.path(), arguments({"-D", "-G", "-P", "1", "-C", "-s", "20", "--permutations", "10"}));
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(result.err, "Cannot open the file to output the neighborhood significance!\n");
  EXPECT_NE(result.out.find("Module significance from 10 permutations is in x_significance_20_0.1.txt\n"),
            std::string::npos);
  EXPECT_EQ(result.out.find("Neighborhood significance"), std::string::npos);
}

// Scores made with -r 0.3 and read back in a run at -r 0.5: the run says which gene differs
// most and goes on; its module files are those the file's scores give, and its permutation p
// values refer to the scores of the walk at 0.5, the same as a run that computes them.
TEST(ScanSignificanceEndToEnd, ImportanceFileFromAnotherRestartProbability) {
  const Scratch_dir dir;
  dir.file("net.tsv", grouped_network());
  dir.file("genes.tsv", planted_list());
  ASSERT_EQ(run_tavenor(dir.path(), arguments({"-G", "-r", "0.3", "-D"})).status, 0);
  ASSERT_EQ(run_tavenor(dir.path(), arguments({"-G", "-r", "0.5", "-D", "-P", "1", "-C", "-s", "20",
                                               "--permutations", "30", "-j", "computed"}))
                .status,
            0);
  // The largest difference, from the two files (six digits each).
  std::map<std::string, std::string> at_03, at_05;
  for (const auto& [file, scores] : {std::pair{"x_gene_importance_0.3.txt", &at_03},
                                     std::pair{"computed_gene_importance_0.5.txt", &at_05}}) {
    std::istringstream in(read_file(dir / file));
    std::string line, name, score;
    std::getline(in, line);
    while (in >> name >> score) (*scores)[name] = score;
  }
  std::string most;
  double largest = 0;
  for (const auto& [name, score] : at_03) {
    const double difference = std::fabs(parse_double(score).value - parse_double(at_05.at(name)).value);
    if (difference > largest) {
      largest = difference;
      most = name;
    }
  }
  ASSERT_FALSE(most.empty());

  const auto result = run_tavenor(dir.path(), arguments({"--gene_importance", "x_gene_importance_0.3.txt",
                                                         "--diffusion_kernel", "x_diffusion_kernel_0.01.txt", "-P",
                                                         "1", "-C", "-s", "20", "--permutations", "30"}));
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err.rfind("Warning: the gene importance scores of x_gene_importance_0.3.txt are not those of a "
                             "random walk with restart probability 0.5 from the gene list: ",
                             0),
            0u)
      << result.err;
  EXPECT_NE(result.err.find(" genes differ beyond the file's six-digit rounding, the most " + most + " (" +
                            at_03.at(most) + " in the file, " + at_05.at(most) + " recomputed"),
            std::string::npos)
      << result.err << "\nexpected " << most;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_NE(result.out.find("Neighborhood significance from 30 permutations is in x_significance_scan_20.txt\n"),
            std::string::npos);
  // The neighborhood table clusters the recomputed scores: a run at 0.5 gives the same one.
  EXPECT_EQ(read_file(dir / "x_significance_scan_20.txt"), read_file(dir / "computed_significance_scan_20.txt"));

  // The file a run at 0.5 wrote agrees within its rounding: no warning, same table.
  const auto agreeing = run_tavenor(
      dir.path(), arguments({"--gene_importance", "computed_gene_importance_0.5.txt", "--diffusion_kernel",
                             "x_diffusion_kernel_0.01.txt", "-P", "1", "-C", "-s", "20", "--permutations", "30"}));
  ASSERT_EQ(agreeing.status, 0) << agreeing.err;
  EXPECT_EQ(agreeing.err, "");
}

}  // namespace
