// The -C step from the command line on hand-made inputs: a kernel file and an importance
// file stand in for -D and -G, so every expected module below can be followed by hand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using test_support::read_file;
using test_support::run_tavenor;
using test_support::Scratch_dir;

// Genes A..G; edges A-B 0.5, B-C 0.4, C-D 0.1, D-E 0.45, E-F 0.3, F-G 0.2 in the kernel, so
// the similarity values are 0.1 0.2 0.3 0.4 0.45 0.5. Off the edges A-C 0.42 and D-F 0.41,
// everything else 0.05. Importance puts the genes in the order A D B C E F G.
struct Clustering_inputs {
  Scratch_dir dir;
  std::vector<std::string> files;

  Clustering_inputs() {
    dir.file("net.tsv", "GeneA\tGeneB\nA\tB\nB\tC\nC\tD\nD\tE\nE\tF\nF\tG\n");
    dir.file("genes.tsv", "Gene\nA\nD\nE\nZ\n");
    dir.file("importance.txt",
             "Gene\tdensity_score\nA\t0.3\nB\t0.2\nC\t0.15\nD\t0.25\nE\t0.06\nF\t0.04\nG\t0.01\n");
    const char* names = "ABCDEFG";
    auto value = [&](int r, int c) -> std::string {
      if (r == c) return "1";
      const std::string pair = {names[std::min(r, c)], names[std::max(r, c)]};
      if (pair == "AB") return "0.5";
      if (pair == "BC") return "0.4";
      if (pair == "CD") return "0.1";
      if (pair == "DE") return "0.45";
      if (pair == "EF") return "0.3";
      if (pair == "FG") return "0.2";
      if (pair == "AC") return "0.42";
      if (pair == "DF") return "0.41";
      return "0.05";
    };
    std::string kernel;
    for (int r = 0; r < 7; ++r) {
      for (int c = 0; c < 7; ++c) kernel += value(r, c) + "\t";
      kernel += "\n";
    }
    dir.file("kernel.txt", kernel);
  }

  test_support::Run_result run(std::vector<std::string> extra) const {
    std::vector<std::string> args = {"--network", "net.tsv", "--gene_list", "genes.tsv", "--diffusion_kernel",
                                     "kernel.txt", "--gene_importance", "importance.txt", "-C", "-j", "e2e"};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_tavenor(dir.path(), args);
  }
  std::string file(const std::string& name) const { return read_file(dir / name); }
};

std::string parameter_block(const std::string& size, const std::string& neighborhood) {
  return "The parameters used to generate the following results are : \n"
         "largest module size: " + size + "\n"
         "neighborhood: " + neighborhood + "\n"
         "restart_prob: 0.5\n"
         "diffusion kernel coefficient: 0.01\n"
         "Modules: \n";
}

// -n 0.5: index floor(5 * 0.5) = 2, threshold 0.3. A founds 1, D founds 2, B and C join 1
// (C reaches B's 0.4 and A's 0.42), E joins 2 (0.45), F joins 2 (0.41, and E's 0.3 exactly),
// G founds 3 (0.2) and is dropped as a single gene.
TEST(ClusteringEndToEnd, GivenNeighborhood) {
  Clustering_inputs in;
  const auto result = in.run({"-n", "0.5", "-s", "10"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_NE(result.out.find("There are 2 gene modules in total\n"), std::string::npos) << result.out;
  EXPECT_EQ(in.file("e2e_modules_10_0.5.txt"), "GeneA\tGeneB\tModule_num\nA\tB\t1\nB\tC\t1\nD\tE\t2\nE\tF\t2\n");
  EXPECT_EQ(in.file("e2e_clusters_10_0.5.txt"),
            parameter_block("10", "0.5") +
                "module 1\tseed_gene_fraction 0.333333\tnumber of genes: 3\tgenes:\tA\tB\tC\n"
                "module 2\tseed_gene_fraction 0.666667\tnumber of genes: 3\tgenes:\tD\tE\tF\n");
  EXPECT_EQ(in.file("e2e_genes_10_0.5.txt"),
            "Gene\tModule\tseed_gene\nA\t1\t1\nB\t1\t0\nC\t1\t0\nD\t2\t1\nE\t2\t1\nF\t2\t0\n");
}

// Without -n: index floor(5 * 0.9) = 4, threshold 0.45. A founds 1, D founds 2, B joins 1,
// which reaches size 2 and ends the pass; D's module is dropped.
TEST(ClusteringEndToEnd, FixedNeighborhoodStopsOnSize) {
  Clustering_inputs in;
  const auto result = in.run({"-s", "2"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("There are 1 gene modules in total\n"), std::string::npos) << result.out;
  EXPECT_EQ(in.file("e2e_modules_2_0.1.txt"), "GeneA\tGeneB\tModule_num\nA\tB\t1\n");
  EXPECT_EQ(in.file("e2e_clusters_2_0.1.txt"),
            parameter_block("2", "0.1") + "module 1\tseed_gene_fraction 0.5\tnumber of genes: 2\tgenes:\tA\tB\n");
  EXPECT_EQ(in.file("e2e_genes_2_0.1.txt"), "Gene\tModule\tseed_gene\nA\t1\t1\nB\t1\t0\n");
}

TEST(ClusteringEndToEnd, UnwritableResultsEndWithStatus255) {
  Clustering_inputs in;
  const auto result = in.run({"-s", "2", "-j", "missing/e2e"});
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(result.err, "Cannot open the file to output the gene modules!\n");
}

}  // namespace

namespace {

// -0 and 0 are one similarity value; the one met first in the walk over the edges (gene
// ascending, neighbour ascending) is the threshold, and the scan prints it as it was met. A
// chain of 24 genes gives 46 edge entries, enough for a sort to reorder equal values.
std::string signed_zero_kernel(bool negative_first) {
  constexpr int n = 24;
  std::string text;
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      // Every edge value is a zero but a few positive ones; the first edge (row 0) is -0 or 0
      // and every other zero has the other sign.
      if (r == c)
        text += "1";
      else if (std::abs(r - c) != 1)
        text += "0";
      else if (r >= 16 && c >= 16)
        text += "0." + std::to_string(r + c);
      else
        text += (r == 0) == negative_first ? "-0" : "0";
      text += "\t";
    }
    text += "\n";
  }
  return text;
}

TEST(ClusteringE2e, SignedZeroThresholdIsTheOneMetFirst) {
  for (const bool negative_first : {true, false}) {
    SCOPED_TRACE(negative_first ? "-0 first" : "0 first");
    const Scratch_dir dir;
    std::string network = "GeneA\tGeneB\n", importance = "Gene\tdensity_score\n";
    for (int i = 0; i < 24; ++i) {
      const std::string name = std::string(1, static_cast<char>('A' + i));
      if (i > 0) network += std::string(1, static_cast<char>('A' + i - 1)) + "\t" + name + "\n";
      importance += name + "\t" + std::to_string(100 - i) + "\n";
    }
    dir.file("net.tsv", network);
    dir.file("genes.tsv", "Gene\nA\n");
    dir.file("kernel.txt", signed_zero_kernel(negative_first));
    dir.file("importance.txt", importance);
    const auto run = run_tavenor(dir.path(), {"-P", "4", "-j", "z", "--network", "net.tsv", "--gene_list",
                                              "genes.tsv", "--diffusion_kernel", "kernel.txt",
                                              "--gene_importance", "importance.txt"},
                                 "OMP_NUM_THREADS=1");
    ASSERT_EQ(run.status, 0) << run.err;
    // The loosest threshold of level 4 is the smallest value, the zero (its block comes last
    // with one thread).
    const std::string scan = read_file(dir / "z_neighborhood.txt");
    const std::string last_line = scan.substr(scan.rfind('\n', scan.size() - 2) + 1);
    EXPECT_EQ(last_line.substr(0, last_line.find('\t')), negative_first ? "-0" : "0") << last_line;
  }
}

// The modules of -D -C on the example are the same whichever way the kernel was computed and
// held: the methods' values differ in their last bits, and a threshold taken among them must
// not (the Release build chose the expansion and the sanitizer build the eigendecomposition,
// and they gave 41 and 39 modules).
TEST(ClusteringEndToEnd, EveryKernelMethodGivesTheSameModules) {
  const Scratch_dir dir;
  const std::string examples = TAVENOR_EXAMPLES;
  const struct {
    const char* job;
    const char* environment;
  } ways[] = {
      {"dense", "TAVENOR_KERNEL_METHOD=dense TAVENOR_KERNEL_MEMORY=matrix OMP_NUM_THREADS=1"},
      {"expansion", "TAVENOR_KERNEL_METHOD=expansion TAVENOR_KERNEL_MEMORY=matrix OMP_NUM_THREADS=4"},
      {"stream", "TAVENOR_KERNEL_METHOD=expansion TAVENOR_KERNEL_MEMORY=stream OMP_NUM_THREADS=3"},
  };
  for (const auto& way : ways) {
    const auto run = run_tavenor(dir.path(),
                                 {"--network", examples + "/network.tsv", "--gene_list", examples + "/gene_list.tsv",
                                  "-D", "-G", "-C", "-s", "30", "-j", way.job},
                                 way.environment);
    ASSERT_EQ(run.status, 0) << way.job << ": " << run.err;
  }
  for (const char* kind : {"modules", "clusters", "genes"})
    for (const auto& way : ways) {
      const std::string name = std::string("_") + kind + "_30_0.1.txt";
      EXPECT_EQ(read_file(dir / (std::string(way.job) + name)), read_file(dir / ("dense" + name))) << way.job << name;
    }
}

}  // namespace
