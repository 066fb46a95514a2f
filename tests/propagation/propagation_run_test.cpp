// The propagation steps as a user runs them: the built program on small files.
#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using test_support::read_file;
using test_support::run_tavenor;
using test_support::Scratch_dir;

// The edge names B before A, while the score file expected below lists A first.
constexpr const char* network_text = "g1\tg2\tw\nB\tA\t1\n";
constexpr const char* genes_text = "gene\tfc\nA\t3\n";

TEST(PropagationRun, ComputesScoresThenKernelAndWritesBothFiles) {
  Scratch_dir dir;
  dir.file("net.tsv", network_text);
  dir.file("genes.tsv", genes_text);
  const auto run = run_tavenor(dir.path(), {"-D", "-G", "--network", "net.tsv", "--gene_list", "genes.tsv", "-j", "run1"});
  EXPECT_EQ(run.status, 0) << run.err;
  // The -G step runs first although -D comes first on the command line. Searching for both lines
  // as one string pins their order and lets other output stand around them.
  EXPECT_NE(run.out.find("Start to calculate the gene importance (-G step)....done!\n"
                         "Start to calculate the diffusion kernel of the gene network (-D step)....done!\n"),
            std::string::npos)
      << run.out;
  // With restart 0.5 and the whole restart weight on A, A = 0.5 + 0.5 * B and B = 0.5 * A, which
  // gives 2/3 and 1/3.
  EXPECT_EQ(read_file(dir / "run1_gene_importance_0.5.txt"), "Gene\tdensity_score\nA\t0.666667\nB\t0.333333\n");
  // For one edge of weight 1 the kernel at 0.01 has (1 + e^-0.02) / 2 = 0.990099 on the diagonal
  // and (1 - e^-0.02) / 2 = 0.00990066 beside it. Each value, the last of a row too, is followed
  // by a tab.
  EXPECT_EQ(read_file(dir / "run1_diffusion_kernel_0.01.txt"), "0.990099\t0.00990066\t\n0.00990066\t0.990099\t\n");
}

TEST(PropagationRun, BadInputFilesEndTheRun) {
  struct Case {
    const char* name;
    const char* kernel_file;
    const char* kernel_text;
    const char* importance_file;
    std::string err;
    bool help;
  };
  // The network has two genes, so a kernel row of three values is one too long.
  const Case cases[] = {
      {"kernel row too long", "k.txt", "1\t2\t3\t\n1\t2\t\n", "s.txt", "Wrong with the diffusion kernel matrix file!\n",
       false},
      {"kernel file missing", "absent.txt", "", "s.txt", "Unable to open the diffusion kernel file!\n", true},
      {"importance file missing", "k.txt", "1\t0\t\n0\t1\t\n", "absent.txt", "Cannot open the gene importance file!\n",
       false},
  };
  for (const auto& c : cases) {
    Scratch_dir dir;
    dir.file("net.tsv", network_text);
    dir.file("genes.tsv", genes_text);
    dir.file("k.txt", c.kernel_text);
    dir.file("s.txt", "Gene\tdensity_score\nA\t0.5\nB\t0.5\n");
    const auto run = run_tavenor(dir.path(), {"-C", "--diffusion_kernel", c.kernel_file, "--gene_importance",
                                              c.importance_file, "--network", "net.tsv", "--gene_list", "genes.tsv"});
    EXPECT_EQ(run.status, 255) << c.name;
    EXPECT_EQ(run.err, c.err) << c.name;
    // The usage text is expected on standard output, and only when the kernel file is missing.
    EXPECT_EQ(run.out.find("Usage:") != std::string::npos, c.help) << c.name;
  }
}

}  // namespace
