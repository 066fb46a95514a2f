// The module significance: the table rows by hand on a tiny case, the smallest module p of a
// clustering, and the permutation loop (identity shuffle, thread-count independence, a failing
// walk).
#include "statistics/significance.h"
#include "statistics/significance_run.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <vector>

#include "clustering/clustering_threshold.h"
#include "clustering/merge_order.h"
#include "statistics/enrichment.h"
#include "clustering/merge_pass.h"
#include "core/run_error.h"
#include "propagation/importance.h"
#include "propagation/propagation_graphs.h"
#include "results/significance_file.h"

namespace {

// N = 10 genes, K = 4 seeds (genes 0-3). Module 3 holds 4 genes with 2 seeds: P(X >= 2) =
// 1 - (C(6,4) + C(4,1) C(6,3)) / C(10,4) = 1 - 95/210 = 115/210. Module 7 holds 2 genes, both
// seeds: C(4,2) / C(10,2) = 6/45. Module 12 holds 3 genes, no seed: 1. Benjamini-Hochberg
// over (0.547619, 0.133333, 1): 0.133333 * 3 = 0.4, 0.547619 * 3/2 = 0.821429, 1.
// Permutation minima: 6/45 exactly (a tie counts), 0.3, 0.6, and 1 (a permutation without
// modules); module 7 is matched by the tie only: 2/5; module 3 by the tie and 0.3: 3/5.
TEST(ModuleSignificance, RowsByHand) {
  const std::vector<std::uint8_t> seed = {1, 1, 1, 1, 0, 0, 0, 0, 0, 0};
  const std::map<int, std::vector<std::uint32_t>> modules = {{3, {0, 4, 1, 5}}, {7, {2, 3}}, {12, {6, 7, 8}}};
  const std::vector<double> minima = {log_hypergeometric_upper_tail(10, 4, 2, 2), std::log(0.3), std::log(0.6), 0.0};
  const auto rows = module_significance(modules, seed, minima);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_NEAR(rows[0].p, 115.0 / 210, 1e-14);
  EXPECT_NEAR(rows[1].p, 6.0 / 45, 1e-14);
  EXPECT_EQ(rows[2].p, 1);
  EXPECT_NEAR(rows[0].q, 115.0 / 210 * 3 / 2, 1e-14);
  EXPECT_NEAR(rows[1].q, 0.4, 1e-14);
  EXPECT_EQ(rows[2].q, 1);
  EXPECT_DOUBLE_EQ(rows[0].permutation_p, 0.6);
  EXPECT_DOUBLE_EQ(rows[1].permutation_p, 0.4);
  EXPECT_DOUBLE_EQ(rows[2].permutation_p, 1);
  EXPECT_EQ(significance_text(rows, 4),
            "Module\tgenes\tseed_genes\texpected_seed_genes\thypergeometric_p\tq_value\tpermutation_p\tpermutations\n"
            "3\t4\t2\t1.6\t0.547619\t0.821429\t0.6\t4\n"
            "7\t2\t2\t0.8\t0.133333\t0.4\t0.4\t4\n"
            "12\t3\t0\t1.2\t1\t1\t1\t4\n");
}

TEST(ModuleSignificance, NoModulesGiveTheHeaderOnly) {
  const auto rows = module_significance({}, {1, 0, 0}, {0.0, -1.0});
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(significance_text(rows, 2),
            "Module\tgenes\tseed_genes\texpected_seed_genes\thypergeometric_p\tq_value\tpermutation_p\tpermutations\n");
}

// Counts are written whole, where %g would round them.
TEST(ModuleSignificance, LargeCountsStayIntegers) {
  Module_significance row;
  row.module = 1234567;
  row.genes = 2000000;
  row.seed_genes = 1000001;
  const std::string text = significance_text({row}, 10000000);
  EXPECT_NE(text.find("\n1234567\t2000000\t1000001\t0\t1\t1\t1\t10000000\n"), std::string::npos) << text;
}

TEST(ModuleSignificance, SmallestModuleP) {
  struct Case {
    const char* name;
    std::vector<int> module_of;
    std::vector<std::uint8_t> seed;
    double expected;  // log p
  };
  const Case cases[] = {
      {"nothing clustered", {0, 0, 0, 0}, {1, 0, 0, 0}, 0},
      {"single-gene modules do not count", {1, 2, 3, 0}, {1, 1, 0, 0}, 0},
      {"a module without seeds has p 1", {1, 1, 0, 0}, {0, 0, 1, 0}, 0},
      // N 6, K 2: {0,1} both seeds: 1/C(6,2); {2,3,4} with one seed: 1 - C(4,3)/C(6,3).
      {"the best of two", {5, 5, 9, 9, 9, 0}, {1, 0, 1, 0, 0, 1}, std::log(1 - 4.0 / 20)},
      {"two seeds together", {5, 5, 9, 9, 9, 0}, {1, 1, 0, 0, 0, 0}, std::log(1.0 / 15)},
  };
  for (const auto& c : cases) EXPECT_NEAR(smallest_module_log_p(c.module_of, c.seed), c.expected, 1e-13) << c.name;
  EXPECT_THROW(smallest_module_log_p({1, 1}, {1}), std::invalid_argument);
}

// A small network with its own kernel-like matrix: entries fall with the path distance.
struct Small_case {
  PPI network;
  Kernel_matrix kernel;
  Permutation_setup setup;

  explicit Small_case(unsigned seed) {
    network = test_support::make_network(test_support::random_edges(60, 90, seed));
    const auto n = static_cast<Eigen::Index>(network.size());
    Eigen::MatrixXd a = Eigen::MatrixXd::Zero(n, n);
    for (Eigen::Index j = 0; j < n; ++j)
      for (auto e = network.adjacency.offsets[j]; e < network.adjacency.offsets[j + 1]; ++e)
        a(network.adjacency.neighbours[e], j) = network.co_express[e];
    kernel = Eigen::MatrixXd::Identity(n, n) + 0.1 * a + 0.005 * a * a;
    for (Eigen::Index i = 0; i < n; ++i) {
      setup.weights.push_back(i % 4 == 0 ? 1.0 + 0.01 * static_cast<double>(i) : 0.0);
      setup.seed.push_back(i % 4 == 0 ? 1 : 0);
    }
    setup.bin = degree_bins(gene_degrees(network), significance_bin_size(network.size()));
    setup.threshold = clustering_threshold(similarity_values(kernel, network), 0.3);
    setup.size = 12;
  }
};

// With every gene in a bin of its own the shuffle changes nothing, so a permutation is the
// observed run again: the walk from the weights and the same clustering.
TEST(PermutationTest, IdentityShuffleRepeatsTheObservedClustering) {
  Small_case c(31);
  const std::size_t n = c.network.size();
  for (std::size_t i = 0; i < n; ++i) c.setup.bin[i] = static_cast<std::uint32_t>(i);
  const Walk_result walk = solve_random_walk(c.network, c.setup.weights, c.setup.restart_prob);
  ASSERT_EQ(walk.status, Walk_result::solved);
  const auto module_of = cluster_by_scores(c.kernel, walk.scores, c.setup.threshold, c.setup.size);
  const double observed = smallest_module_log_p(module_of, c.setup.seed);
  EXPECT_LT(observed, 0);  // the case is worth testing: some module holds seeds
  for (std::uint64_t index : {0u, 5u}) EXPECT_EQ(permutation_log_p(c.kernel, c.network, c.setup, index), observed);
}

// Seeds travel with their weights. With restart probability 1 the scores are the weights;
// weight 1 on the seeds only, a kernel where every pair is similar and size K make every
// permutation's one module exactly the K genes that received a seed's weight: all of them
// seeds only when each seed flag moved with its weight.
TEST(PermutationTest, SeedFlagsMoveWithTheirWeights) {
  Small_case c(35);
  const std::size_t n = c.network.size();
  std::uint64_t seeds = 0;
  for (std::size_t i = 0; i < n; ++i) {
    c.setup.weights[i] = c.setup.seed[i];
    seeds += c.setup.seed[i];
  }
  c.setup.bin.assign(n, 0);  // one bin: any gene may receive any weight
  c.setup.restart_prob = 1;
  c.kernel = Kernel_matrix::Constant(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(n), 1.0);
  c.setup.threshold = 1;
  c.setup.size = static_cast<double>(seeds);
  const double all_seeds = log_hypergeometric_upper_tail(n, seeds, seeds, seeds);
  for (std::uint64_t index = 0; index < 5; ++index)
    EXPECT_DOUBLE_EQ(permutation_log_p(c.kernel, c.network, c.setup, index), all_seeds) << index;
}

TEST(PermutationTest, SameNumbersForAnyThreadCount) {
  const Small_case c(32);
  const int threads = omp_get_max_threads();
  omp_set_num_threads(1);
  const auto one = permutation_log_p_all(c.kernel, c.network, c.setup, 40);
  omp_set_num_threads(2);
  std::atomic<int> calls{0};
  const auto two = permutation_log_p_all(c.kernel, c.network, c.setup, 40, [&](double) { ++calls; });
  omp_set_num_threads(threads);
  EXPECT_EQ(one, two);
  EXPECT_EQ(calls.load(), 40);
  // Permutation k is permutation k whichever loop runs it, and another seed draws others.
  EXPECT_EQ(permutation_log_p(c.kernel, c.network, c.setup, 17), one[17]);
  Permutation_setup other = c.setup;
  other.random_seed = 2;
  EXPECT_NE(permutation_log_p_all(c.kernel, c.network, other, 40), one);
}

// A user checks a permutation p by running again with another seed: the seeds must draw
// unrelated permutations, not the same ones one place along (as streams seeded seed + k
// would give).
TEST(PermutationTest, NeighbouringSeedsDrawUnrelatedPermutations) {
  const Small_case c(32);
  Permutation_setup next = c.setup;
  next.random_seed = c.setup.random_seed + 1;
  const auto first = permutation_log_p_all(c.kernel, c.network, c.setup, 20);
  const auto second = permutation_log_p_all(c.kernel, c.network, next, 20);
  ASSERT_NE(*std::min_element(first.begin(), first.end()), *std::max_element(first.begin(), first.end()));
  EXPECT_NE(std::vector<double>(first.begin() + 1, first.end()), std::vector<double>(second.begin(), second.end() - 1));
  EXPECT_NE(std::vector<double>(second.begin() + 1, second.end()), std::vector<double>(first.begin(), first.end() - 1));
}

// A gene whose edges all weigh 0 has no walk: the run ends with the -G step's words, from
// inside the parallel loop.
TEST(PermutationTest, FailingWalkEndsTheRun) {
  Small_case c(33);
  for (auto& weight : c.network.co_express) weight = 1;
  const std::size_t g = 3;
  for (auto e = c.network.adjacency.offsets[g]; e < c.network.adjacency.offsets[g + 1]; ++e) {
    c.network.co_express[e] = 0;
    const auto other = c.network.adjacency.neighbours[e];
    for (auto f = c.network.adjacency.offsets[other]; f < c.network.adjacency.offsets[other + 1]; ++f)
      if (c.network.adjacency.neighbours[f] == g) c.network.co_express[f] = 0;
  }
  try {
    permutation_log_p_all(c.kernel, c.network, c.setup, 10);
    FAIL() << "no error";
  } catch (const Run_exit& stop) {
    EXPECT_EQ(stop.message, improper_walk_message);
    EXPECT_EQ(stop.stream, Out_stream::standard_error);
    EXPECT_EQ(stop.status, 255);
  }
}

TEST(PermutationTest, MismatchedSetupIsRefused) {
  const Small_case c(34);
  Permutation_setup short_seed = c.setup;
  short_seed.seed.pop_back();
  Permutation_setup short_bin = c.setup;
  short_bin.bin.pop_back();
  for (const Permutation_setup* setup : {&short_seed, &short_bin})
    EXPECT_THROW(permutation_log_p_all(c.kernel, c.network, *setup, 3), std::invalid_argument);
}

TEST(PermutationTest, BinSize) {
  const std::pair<std::size_t, std::size_t> cases[] = {{0, 10}, {200, 10}, {1000, 10}, {1999, 19}, {20000, 200}};
  for (const auto& [genes, size] : cases) EXPECT_EQ(significance_bin_size(genes), size) << genes;
}

}  // namespace
