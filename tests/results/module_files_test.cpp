// The module result files: pruning, the count line, the three files and their failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "clustering/diff_modules.h"
#include "input/gene_list.h"
#include "network_builder.h"
#include "core/parameter.h"
#include "core/run_error.h"
#include "test_support.h"

namespace {

using test_support::make_network;
using test_support::read_file;
using test_support::Scratch_dir;

// Checks what print_clusters writes for hand-set modules: a count line on standard output, then
// the edge, list and membership files, in that order. A test fills the modules with set_modules,
// which keeps both maps in agreement (module to genes, gene to module), calls print() on the
// fixture and compares the captured output and the files read back. Modules of one gene are
// dropped from the files and from the Diff_modules object itself. The failure tests rely on the
// writing order to know which files are complete when the run ends.
void set_modules(Diff_modules& modules, const std::map<int, std::set<std::string>>& module_genes) {
  modules.module_genes = module_genes;
  modules.gene_module.clear();
  for (const auto& [number, genes] : module_genes)
    for (const auto& gene : genes) modules.gene_module[gene] = number;
}

// One run with its own directory, so the files of one test or failure case can't be taken for
// those of another.
struct Results_fixture {
  Scratch_dir dir;
  PPI network;
  Gene_list genes;
  Parameter parameters;
  Diff_modules modules;
  std::string out;  // standard output of print_clusters

  Results_fixture() {
    // A-B and B-C inside one module, A-D across modules, D..G only linked to X.
    network = make_network({{"A", "B"}, {"B", "C"}, {"A", "D"}, {"D", "X"}, {"E", "X"}, {"F", "X"}, {"G", "X"},
                            {"H", "X"}});
    // Every network gene gets the same value; the seeds alone set genes apart in the expected
    // files.
    for (const auto& name : network.genes) genes.fold_change[name] = 1;
    genes.seeds = {"A", "D", "X"};
    // The job is a path prefix, so each file name begins with "run1_" inside the scratch
    // directory. The neighborhood keeps its default, which gives the suffix "30_0.1".
    parameters.job = (dir / "run1").string();
    parameters.size = 30;
  }
  // Runs print_clusters with standard output captured. The capture has to be ended on the
  // exception path too, since googletest allows one capture at a time. `out` is set before the
  // exception goes on, so a failure test can still see what was printed before it.
  void print() {
    testing::internal::CaptureStdout();
    try {
      modules.print_clusters(genes, network, parameters, parameters.clustering());
    } catch (...) {
      out = testing::internal::GetCapturedStdout();
      throw;
    }
    out = testing::internal::GetCapturedStdout();
  }
  // The default suffix fits the fixture's parameters; a test that changes size or neighborhood has
  // to pass its own.
  std::string file(const std::string& kind, const std::string& suffix = "30_0.1") const {
    return read_file(dir / ("run1_" + kind + "_" + suffix + ".txt"));
  }
};

// The text in front of the module lines for the fixture's unchanged parameters. The last line ends
// in a space, which belongs to the format.
const std::string parameter_block =
    "The parameters used to generate the following results are : \n"
    "largest module size: 30\n"
    "neighborhood: 0.1\n"
    "restart_prob: 0.5\n"
    "diffusion kernel coefficient: 0.01\n"
    "Modules: \n";

TEST(ModuleFiles, ThreeFilesWithSeedFractionsAndAModuleWithoutEdges) {
  Results_fixture f;
  set_modules(f.modules, {{1, {"X"}}, {2, {"A", "B", "C"}}, {5, {"D", "E", "F", "G"}}, {7, {"H"}}});
  f.print();
  // Modules 1 and 7 have one gene each and aren't counted; the others keep their numbers 2 and 5
  // instead of being renumbered.
  EXPECT_EQ(f.out, "There are 2 gene modules in total\n");
  // A-D joins modules 2 and 5, and D to G meet only through X, so module 5 has no edge line. It
  // still appears in the other two files.
  EXPECT_EQ(f.file("modules"), "GeneA\tGeneB\tModule_num\nA\tB\t2\nB\tC\t2\n");
  // The fraction is seeds over genes: A of three gives 0.333333, D of four gives 0.25.
  EXPECT_EQ(f.file("clusters"), parameter_block +
                                    "module 2\tseed_gene_fraction 0.333333\tnumber of genes: 3\tgenes:\tA\tB\tC\n"
                                    "module 5\tseed_gene_fraction 0.25\tnumber of genes: 4\tgenes:\tD\tE\tF\tG\n");
  EXPECT_EQ(f.file("genes"),
            "Gene\tModule\tseed_gene\nA\t2\t1\nB\t2\t0\nC\t2\t0\nD\t5\t1\nE\t5\t0\nF\t5\t0\nG\t5\t0\n");
  // The pruning changes the caller's object: 2 modules remain, with 3 + 4 = 7 genes.
  EXPECT_EQ(f.modules.module_genes.size(), 2u);
  EXPECT_EQ(f.modules.gene_module.count("X") + f.modules.gene_module.count("H"), 0u);
  EXPECT_EQ(f.modules.gene_module.size(), 7u);
}

TEST(ModuleFiles, SingleGeneModulesArePrunedEverywhere) {
  Results_fixture f;
  // A and D are seeds, but that doesn't save a module of one gene. A-B goes with A, so B-C is the
  // only edge left.
  set_modules(f.modules, {{1, {"A"}}, {2, {"B", "C"}}, {3, {"D"}}});
  f.print();
  EXPECT_EQ(f.out, "There are 1 gene modules in total\n");
  EXPECT_EQ(f.modules.module_genes, (std::map<int, std::set<std::string>>{{2, {"B", "C"}}}));
  EXPECT_EQ(f.modules.gene_module, (std::map<std::string, int>{{"B", 2}, {"C", 2}}));
  EXPECT_EQ(f.file("modules"), "GeneA\tGeneB\tModule_num\nB\tC\t2\n");
  // A module without a seed is kept, and its fraction is written as 0.
  EXPECT_EQ(f.file("clusters"),
            parameter_block + "module 2\tseed_gene_fraction 0\tnumber of genes: 2\tgenes:\tB\tC\n");
  EXPECT_EQ(f.file("genes"), "Gene\tModule\tseed_gene\nB\t2\t0\nC\t2\t0\n");
}

TEST(ModuleFiles, NoModuleLeftGivesHeadersOnly) {
  Results_fixture f;
  // With nothing left to write, all three files are still created, each ending after its header or
  // parameter block.
  set_modules(f.modules, {{1, {"A"}}, {4, {"B"}}});
  f.print();
  EXPECT_EQ(f.out, "There are 0 gene modules in total\n");
  EXPECT_EQ(f.file("modules"), "GeneA\tGeneB\tModule_num\n");
  EXPECT_EQ(f.file("clusters"), parameter_block);
  EXPECT_EQ(f.file("genes"), "Gene\tModule\tseed_gene\n");
}

TEST(ModuleFiles, EdgesNeedBothDirectionsAndANetworkGene) {
  Results_fixture f;
  // Drop A (gene 0) from B's (gene 1) neighbour list only: A-B is then stored one way and
  // is not written.
  PPI& net = f.network;
  // The neighbours of gene g lie between offsets[g] and offsets[g + 1], so this is B's range.
  const std::size_t first = net.adjacency.offsets[1], last = net.adjacency.offsets[2];
  for (std::size_t e = first; e < last; ++e)
    if (net.adjacency.neighbours[e] == 0) {
      net.adjacency.neighbours.erase(net.adjacency.neighbours.begin() + static_cast<std::ptrdiff_t>(e));
      // co_express runs parallel to the neighbours, so the same position has to go from both or
      // the later values would belong to the wrong edges.
      net.co_express.erase(net.co_express.begin() + static_cast<std::ptrdiff_t>(e));
      // B's own start, offsets[1], stays; each later offset moves down by one. The loop is then
      // left, because `last` no longer marks the end of B's range.
      for (std::size_t g = 2; g < net.adjacency.offsets.size(); ++g) --net.adjacency.offsets[g];
      break;
    }
  ASSERT_EQ(net.adjacency.offsets[2] - net.adjacency.offsets[1], 1u);  // B keeps C only
  // Q is in no network.
  set_modules(f.modules, {{3, {"A", "B", "C", "Q"}}, {4, {"D", "X"}}});
  f.print();
  EXPECT_EQ(f.file("modules"), "GeneA\tGeneB\tModule_num\nB\tC\t3\nD\tX\t4\n");
}

TEST(ModuleFiles, NamesAndLinesCarryTheParameters) {
  Results_fixture f;
  f.parameters.size = 100;
  f.parameters.neighborhood = 0.05;
  f.parameters.neighborhood_given = true;  // as -n 0.05 gives it
  // Seven digits go in and six significant ones come out, 0.333333; the coefficient below appears
  // as 1e-05.
  f.parameters.restart_prob = 0.3333333;
  f.parameters.diffusion_beta = 0.00001;
  set_modules(f.modules, {{9, {"A", "B"}}});
  f.print();
  EXPECT_EQ(f.file("modules", "100_0.05"), "GeneA\tGeneB\tModule_num\nA\tB\t9\n");
  EXPECT_EQ(f.file("clusters", "100_0.05"),
            "The parameters used to generate the following results are : \n"
            "largest module size: 100\n"
            "neighborhood: 0.05\n"
            "restart_prob: 0.333333\n"
            "diffusion kernel coefficient: 1e-05\n"
            "Modules: \n"
            "module 9\tseed_gene_fraction 0.5\tnumber of genes: 2\tgenes:\tA\tB\n");
  EXPECT_EQ(f.file("genes", "100_0.05"), "Gene\tModule\tseed_gene\nA\t9\t1\nB\t9\t0\n");
}

// One way to make the writing stop at a chosen file.
struct Failure_case {
  std::string name;
  std::string blocked;  // file replaced by a directory, or "" for a missing job directory
  std::string message;
  std::vector<std::string> written;  // files complete after the failure
};

TEST(ModuleFiles, FailuresEndTheRunWithTheirMessage) {
  const std::string list_text =
      parameter_block + "module 2\tseed_gene_fraction 0.5\tnumber of genes: 2\tgenes:\tA\tB\n";
  const std::vector<Failure_case> cases = {
      {"missing directory", "", "Cannot open the file to output the gene modules!\n", {}},
      {"module list file", "clusters", "Cannot open the file to output modules!\n", {"modules"}},
      {"gene membership file", "genes", "Cannot open the file to output genes with corresponding modules!\n",
       {"modules", "clusters"}},
  };
  for (const auto& c : cases) {
    Results_fixture f;
    set_modules(f.modules, {{2, {"A", "B"}}});
    // A job in a folder that doesn't exist fails at the first file. A directory under the name of
    // a later file makes just that one impossible to open, so the files before it are written.
    if (c.blocked.empty())
      f.parameters.job = (f.dir / "missing" / "run1").string();
    else
      std::filesystem::create_directory(f.dir / ("run1_" + c.blocked + "_30_0.1.txt"));
    try {
      f.print();
      ADD_FAILURE() << c.name << ": no error";
    } catch (const Run_exit& stop) {
      EXPECT_EQ(stop.message, c.message) << c.name;
      EXPECT_EQ(stop.stream, Out_stream::standard_error) << c.name;
      EXPECT_EQ(stop.status, 255) << c.name;
      EXPECT_FALSE(stop.help_after) << c.name;
    }
    // The count line is out before the first file is opened, so it appears in all three cases.
    EXPECT_EQ(f.out, "There are 1 gene modules in total\n") << c.name;
    for (const auto& kind : c.written) {
      const std::string expected =
          kind == "modules" ? "GeneA\tGeneB\tModule_num\nA\tB\t2\n" : list_text;
      // Files finished before the failure have their full content, not just a header.
      EXPECT_EQ(f.file(kind), expected) << c.name << " " << kind;
    }
  }
}

TEST(ModuleFiles, EmptyModuleIsReportedBeforeAnyFile) {
  Results_fixture f;
  set_modules(f.modules, {{1, {"A"}}, {2, {"B", "C"}}});
  // Indexing the map creates module 6 with no genes. Unlike module 1 with its single gene, it
  // isn't pruned but ends the run.
  f.modules.module_genes[6];  // empty
  try {
    f.print();
    ADD_FAILURE() << "no error";
  } catch (const Run_exit& stop) {
    EXPECT_EQ(stop.message, "The clustering results is WRONG! Module 6 size is 0!\n");
    EXPECT_EQ(stop.stream, Out_stream::standard_error);
  }
  // The check comes before the count line and before a file is created, so neither leaves a trace.
  EXPECT_EQ(f.out, "");
  EXPECT_TRUE(std::filesystem::is_empty(f.dir.path()));
}

}  // namespace
