// The kernel file of a whole run, computed by the expansion: the same bytes on one thread or
// two, and the same console as the eigensolver's run.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "test_support.h"

namespace {

using test_support::read_file;
using test_support::run_tavenor;
using test_support::Scratch_dir;

// 300 genes in two components (a random weighted one and a chain), enough for many blocks
// of columns to be shared out between threads.
std::string two_component_network() {
  std::mt19937 random(5);
  std::uniform_int_distribution<int> pick(0, 239);
  std::uniform_real_distribution<double> weight(0.1, 3.0);
  std::string text = "GeneA\tGeneB\tScore\n";
  auto edge = [&](const std::string& a, const std::string& b) {
    text += a + "\t" + b + "\t" + std::to_string(weight(random)) + "\n";
  };
  for (int i = 1; i < 240; ++i) edge("r" + std::to_string(i - 1), "r" + std::to_string(i));
  for (int k = 0; k < 700; ++k) edge("r" + std::to_string(pick(random)), "r" + std::to_string(pick(random)));
  for (int i = 1; i < 60; ++i) edge("c" + std::to_string(i - 1), "c" + std::to_string(i));
  return text;
}

TEST(KernelPathsEndToEnd, ExpansionKernelFileDoesNotDependOnTheThreadCount) {
  const Scratch_dir dir;
  dir.file("net.tsv", two_component_network());
  dir.file("genes.tsv", "Gene\tFC\nr3\t1.5\nc7\t-2\n");
  const std::vector<std::string> args = {"-D", "-G", "--network", "net.tsv", "--gene_list", "genes.tsv", "-j"};
  auto with_job = [&](const std::string& job) {
    std::vector<std::string> all = args;
    all.push_back(job);
    return all;
  };
  const auto one = run_tavenor(dir.path(), with_job("one"), "OMP_NUM_THREADS=1 TAVENOR_KERNEL_METHOD=expansion");
  const auto two = run_tavenor(dir.path(), with_job("two"), "OMP_NUM_THREADS=2 TAVENOR_KERNEL_METHOD=expansion");
  const auto dense = run_tavenor(dir.path(), with_job("dense"), "TAVENOR_KERNEL_METHOD=dense");
  ASSERT_EQ(one.status, 0) << one.err;
  ASSERT_EQ(two.status, 0) << two.err;
  ASSERT_EQ(dense.status, 0) << dense.err;
  const std::string file_one = read_file(dir / "one_diffusion_kernel_0.01.txt");
  ASSERT_GT(file_one.size(), 300u * 300u);
  EXPECT_TRUE(file_one == read_file(dir / "two_diffusion_kernel_0.01.txt"));
  EXPECT_EQ(one.out, two.out);
  EXPECT_EQ(one.out, dense.out);
  EXPECT_EQ(one.err, dense.err);
}

}  // namespace
