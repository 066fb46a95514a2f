// Whole runs of the program: the order of the steps, the kernel reload that the scan makes
// visible to the clustering after it, a run that cannot get its memory and one that meets a
// failure nothing expects.
#include <gtest/gtest.h>

#include <exception>
#include <random>
#include <string>
#include <vector>

#include "pseudo_terminal.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::run_tavenor;
using test_support::Scratch_dir;

// Two triangles joined by one bridge, weighted so that kernel values are not round numbers.
const char* const network_text =
    "GeneA\tGeneB\tScore\n"
    "A\tB\t2.5\nB\tC\t1.7\nA\tC\t0.9\nC\tD\t0.3\nD\tE\t2.2\nE\tF\t1.1\nD\tF\t3.4\nF\tG\t0.6\n";
const char* const gene_list_text = "Gene\tFC\nA\t2.1\nE\t-1.4\nG\t0.7\nX\t3\n";

std::vector<std::string> inputs(std::vector<std::string> args) {
  args.insert(args.end(), {"--network", "net.tsv", "--gene_list", "genes.tsv"});
  return args;
}

TEST(Pipeline, StepsRunInTheirFixedOrder) {
  const Scratch_dir dir;
  dir.file("net.tsv", network_text);
  dir.file("genes.tsv", gene_list_text);
  const auto run = run_tavenor(dir.path(), inputs({"-C", "-P", "1", "-D", "-G", "-j", "run1"}));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::vector<std::string> order = {
      "There are 7 genes in the network.\n",
      "There are 8 edges in the network!\n",
      "There are 4 seed genes in the initial seed gene list!\n",
      "Filtered with the gene network, there are 3 seed genes!\n",
      "Start to calculate the gene importance (-G step)....done!\n",
      "Start to calculate the diffusion kernel of the gene network (-D step)....done!\n",
      "Start to cluster genes with different neighborhoods (-P step)....done!\n",
      "There are "};
  std::size_t at = 0;
  for (const auto& piece : order) {
    const std::size_t found = run.out.find(piece, at);
    ASSERT_EQ(found, at) << "expected next: " << piece << "in:\n" << run.out;
    at = found + piece.size();
  }
  EXPECT_EQ(read_file(dir / "run1_seed_genes_not_in_network.txt"), "X\n");
  for (const char* name : {"run1_gene_importance_0.5.txt", "run1_diffusion_kernel_0.01.txt",
                           "run1_neighborhood.txt", "run1_modules_0_0.1.txt", "run1_clusters_0_0.1.txt",
                           "run1_genes_0_0.1.txt"})
    EXPECT_TRUE(fs::exists(dir / name)) << name;
}

// After -P the clustering works on the kernel as written to its file (6 significant digits).
// In this network the weights 1 and 1.00000001 give kernel values that differ only beyond the
// sixth digit, so rounding merges similarity values and moves the threshold: a -D -P -C run
// must then cluster exactly like a run that reads the written kernel back, and unlike a -D -C
// run that keeps the computed values.
TEST(Pipeline, ClusteringAfterTheScanSeesTheKernelAsWritten) {
  const Scratch_dir dir;
  dir.file("net.tsv",
           "a\tb\tw\nA\tB\t2\nB\tC\t1\nD\tE\t1.00000001\nE\tB\t2\nE\tC\t2\nF\tA\t1\nF\tE\t1\nG\tF\t2.00000001\n");
  dir.file("genes.tsv", "Gene\tFC\nG\t2\nF\t1\n");
  const auto scan = run_tavenor(dir.path(), inputs({"-D", "-G", "-P", "1", "-C", "-s", "3", "-j", "scan"}));
  ASSERT_EQ(scan.status, 0) << scan.err;
  const auto read = run_tavenor(
      dir.path(), inputs({"-G", "-C", "-s", "3", "-j", "read", "--diffusion_kernel", "scan_diffusion_kernel_0.01.txt"}));
  ASSERT_EQ(read.status, 0) << read.err;
  const auto computed = run_tavenor(dir.path(), inputs({"-D", "-G", "-C", "-s", "3", "-j", "computed"}));
  ASSERT_EQ(computed.status, 0) << computed.err;
  for (const char* part : {"_modules_3_0.1.txt", "_clusters_3_0.1.txt", "_genes_3_0.1.txt"})
    EXPECT_EQ(read_file(dir / (std::string("scan") + part)), read_file(dir / (std::string("read") + part))) << part;
  EXPECT_NE(read_file(dir / "scan_clusters_3_0.1.txt"), read_file(dir / "computed_clusters_3_0.1.txt"));
}

// With standard error on a terminal the long steps may show that they are alive, but standard
// output and the files stay exactly those of a run without a terminal, and whatever was drawn
// on the terminal is erased again.
TEST(Pipeline, ATerminalOnStandardErrorChangesNothingElse) {
  const Scratch_dir dir;
  dir.file("net.tsv", network_text);
  dir.file("genes.tsv", gene_list_text);
  // -s given: the run says no note (the default stop size finds no module here).
  const auto plain = run_tavenor(dir.path(), inputs({"-D", "-G", "-P", "1", "-C", "-s", "0", "-j", "plain"}), "OMP_NUM_THREADS=1");
  ASSERT_EQ(plain.status, 0) << plain.err;
  test_support::Pseudo_terminal terminal;
  const auto shown =
      run_tavenor(dir.path(), inputs({"-D", "-G", "-P", "1", "-C", "-s", "0", "-j", "shown"}), "OMP_NUM_THREADS=1",
                  terminal.path());
  ASSERT_EQ(shown.status, 0);
  EXPECT_EQ(shown.out, plain.out);
  const auto line = test_support::render("", terminal.finish());
  EXPECT_EQ(line.cursor, 0u);
  EXPECT_EQ(line.text.find_first_not_of(' '), std::string::npos) << line.text;
  for (const char* part : {"_gene_importance_0.5.txt", "_diffusion_kernel_0.01.txt", "_neighborhood.txt",
                           "_modules_0_0.1.txt", "_clusters_0_0.1.txt", "_genes_0_0.1.txt"})
    EXPECT_EQ(read_file(dir / (std::string("shown") + part)), read_file(dir / (std::string("plain") + part)))
        << part;
}

// A failure nothing else expects (a plain std::exception, made by the memory query's test-only
// variable) still ends the run with its reason and the failure status, never with an abort.
TEST(Pipeline, AnUnexpectedFailureEndsTheRunWithItsReason) {
  const Scratch_dir dir;
  dir.file("net.tsv", network_text);
  dir.file("genes.tsv", gene_list_text);
  const auto run =
      run_tavenor(dir.path(), inputs({"-D", "-G", "-C", "-j", "run1"}), "TAVENOR_TEST_AVAILABLE_MEMORY=throw");
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.err, std::string("Tavenor stopped: ") + std::exception().what() + "\n");
}

#if defined(__SANITIZE_ADDRESS__)
#define TAVENOR_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVENOR_UNDER_ASAN 1
#endif
#endif

TEST(Pipeline, ShortageOfMemoryIsReportedWithTheSizes) {
#ifdef TAVENOR_UNDER_ASAN
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#else
  const Scratch_dir dir;
  // A chain of 12,000 genes: one kernel matrix alone takes 1.1 GiB, above the limit below.
  std::string chain = "A\tB\n";
  for (int i = 0; i < 11999; ++i) chain += "g" + std::to_string(i) + "\tg" + std::to_string(i + 1) + "\n";
  dir.file("net.tsv", chain);
  dir.file("genes.tsv", "Gene\ng1\ng7\n");
  // The kernel held whole (left to itself the run streams it instead, see kernel_stream_e2e_test).
  const auto run = run_tavenor(dir.path(), inputs({"-D", "-G", "-C", "-j", "big"}),
                               // Few threads: each reserves address space for its stack.
                               "ulimit -v 800000 && OPENBLAS_NUM_THREADS=2 OMP_NUM_THREADS=2 "
                               "TAVENOR_KERNEL_MEMORY=matrix");
  EXPECT_EQ(run.status, 255);
  EXPECT_NE(run.err.find("Tavenor ran out of memory: a network of 12000 genes needs 1.1 GiB for each "
                         "12000 x 12000 matrix"),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(fs::exists(dir / "big_seed_genes_not_in_network.txt"));
#endif
}

// A run out of memory with OpenBLAS's threads started ends, having said so: at exit OpenBLAS
// joins its threads, and one of them may be retrying for good an allocation the limit refuses.
// The run is killed if it has not ended after a minute; it takes a fraction of a second.
TEST(Pipeline, ARunOutOfMemoryOnFourThreadsEnds) {
#ifdef TAVENOR_UNDER_ASAN
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limits allow";
#else
  const Scratch_dir dir;
  std::mt19937 random(3);
  std::uniform_int_distribution<int> gene(0, 2999);
  std::string network = "a\tb\n", genes = "Gene\tFC\n";
  for (int e = 0; e < 15000; ++e) network += "g" + std::to_string(gene(random)) + "\tg" + std::to_string(gene(random)) + "\n";
  for (int g = 0; g < 3000; g += 10) genes += "g" + std::to_string(g) + "\t" + std::to_string(1 + g % 7) + "\n";
  dir.file("net.tsv", network);
  dir.file("genes.tsv", genes);
  for (const char* limit : {"350000", "380000", "420000"}) {
    const auto run = run_tavenor(dir.path(), inputs({"-D", "-G", "-P", "4", "-C", "-s", "50", "--permutations", "200", "-j", "m"}),
                                 std::string("ulimit -v ") + limit +
                                     " && OPENBLAS_NUM_THREADS=4 OMP_NUM_THREADS=4 timeout -s KILL 60");
    // 0 when the limit was enough after all; never killed (137), nor libgomp's own status (1)
    // when it cannot start a thread. LLVM's OpenMP runtime (the clang build) cannot be stopped
    // from ending the process itself then: it aborts, having said why.
    const bool llvm_openmp_abort = run.status == 134 && run.err.find("OMP: Error") != std::string::npos;
    EXPECT_TRUE(run.status == 255 || run.status == 0 || llvm_openmp_abort)
        << "ulimit -v " << limit << ": status " << run.status << "\n" << run.err;
    if (run.status == 255) {
      EXPECT_TRUE(run.err.find("Tavenor ran out of memory") != std::string::npos ||
                  run.err.find("Thread creation failed") != std::string::npos)
          << run.err;
    }
  }
#endif
}

}  // namespace
