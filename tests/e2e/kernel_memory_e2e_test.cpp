// A run whose kernel only the eigensolver can compute holds the matrix even when the memory
// looks too small for it: streaming it would end the run.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::job_files;
using test_support::read_file;
using test_support::run_tavenor;
using test_support::Run_result;
using test_support::Scratch_dir;

TEST(KernelMemoryEndToEnd, AWeightOnlyTheEigensolverTakesHoldsTheMatrixUnderLittleMemory) {
  const Scratch_dir dir;
  // A chain of 60 genes with chords, one edge weighing 1e12: the expansion would need more
  // terms than it allows.
  std::string network = "GeneA\tGeneB\tScore\n";
  for (int i = 1; i < 60; ++i)
    network += "g" + std::to_string(i - 1) + "\tg" + std::to_string(i) + "\t" + std::to_string(0.5 + (i % 7) * 0.3) + "\n";
  for (int i = 0; i + 9 < 60; i += 4) network += "g" + std::to_string(i) + "\tg" + std::to_string(i + 9) + "\t1.5\n";
  network += "g10\tg11x\t1e12\n";
  dir.file("net.tsv", network);
  std::string genes = "Gene\tFC\n";
  for (int i = 0; i < 60; i += 6) genes += "g" + std::to_string(i) + "\t" + std::to_string(1 + i % 5) + "\n";
  dir.file("genes.tsv", genes);

  const auto run = [&](const std::string& job, const std::string& env) {
    return run_tavenor(dir.path(),
                       {"-D", "-G", "-P", "2", "-C", "-s", "5", "--network", "net.tsv", "--gene_list", "genes.tsv",
                        "-j", job},
                       env);
  };
  // 1 MB: the matrix path's estimate with its margin does not fit, so only the obstacle to
  // the stream keeps the run on the matrix. The reference holds the matrix by request under
  // the same memory, which also decides the eigensolver's method and so the last digits.
  const std::string little = "TAVENOR_TEST_AVAILABLE_MEMORY=1000000";
  const Run_result reference = run("matrix", little + " TAVENOR_KERNEL_MEMORY=matrix");
  ASSERT_EQ(reference.status, 0) << reference.err;
  const Run_result chosen = run("auto", little);
  EXPECT_EQ(chosen.status, 0) << chosen.err;
  const auto expected = job_files(dir.path(), "matrix");
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(job_files(dir.path(), "auto"), expected);
}

}  // namespace
