// The two paths to the diffusion kernel against each other, and the rule that picks one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "propagation/chebyshev_kernel.h"
#include "propagation/diffusion_kernel.h"
#include "propagation_graphs.h"
#include "test_support.h"

namespace {

using test_support::Edge;
using test_support::make_network;

Kernel_matrix kernel_by(const PPI& network, double beta, Kernel_method path) {
  Kernel_matrix kernel;
  EXPECT_TRUE(compute_diffusion_kernel(network, beta, kernel, path));
  return kernel;
}

// Component of every gene, joining only edges of non-zero weight.
std::vector<std::size_t> components(const PPI& network) {
  std::vector<std::size_t> root(network.size());
  std::iota(root.begin(), root.end(), 0);
  auto find = [&](std::size_t i) {
    while (root[i] != i) i = root[i] = root[root[i]];
    return i;
  };
  for (std::size_t i = 0; i < network.size(); ++i)
    for (auto e = network.adjacency.offsets[i]; e < network.adjacency.offsets[i + 1]; ++e)
      if (network.co_express[e] != 0) root[find(i)] = find(network.adjacency.neighbours[e]);
  for (std::size_t i = 0; i < root.size(); ++i) root[i] = find(i);
  return root;
}

std::vector<Edge> scaled(std::vector<Edge> edges, double factor) {
  for (auto& e : edges) e.weight *= factor;
  return edges;
}

struct Network_case {
  std::string name;
  std::vector<Edge> edges;
  std::vector<double> betas;
};

std::vector<Network_case> network_cases() {
  const std::vector<double> every_beta = {1e-4, 0.01, 0.5, 1, 10};
  std::vector<Edge> star, chain;
  for (int leaf = 1; leaf < 8; ++leaf) star.push_back({"hub", "leaf" + std::to_string(leaf), 1});
  for (int i = 1; i < 7; ++i) chain.push_back({"c" + std::to_string(i - 1), "c" + std::to_string(i), 0.5 * i});
  // A triangle, a chain of three and a pair.
  const std::vector<Edge> pieces = {{"t1", "t2", 1}, {"t2", "t3", 2}, {"t1", "t3", 0.3}, {"p1", "p2", 1},
                                    {"p2", "p3", 1.5}, {"q1", "q2", 2}};
  // Gene z's edges all weigh zero: it is a component of its own.
  const std::vector<Edge> zero_gene = {{"a", "b", 1}, {"b", "c", 1}, {"c", "e", 2}, {"z", "a", 0}, {"z", "e", 0}};
  // Two random components, large enough for many blocks of columns in the expansion.
  std::vector<Edge> two_parts = test_support::random_edges(200, 600, 11);
  for (int i = 1; i < 60; ++i)
    two_parts.push_back({"other" + std::to_string(i - 1), "other" + std::to_string(i), 0.2 + 0.05 * (i % 7)});
  return {
      {"single edge", {{"A", "B", 1}}, every_beta},
      {"chain", chain, every_beta},
      {"star", star, every_beta},
      {"weighted random", test_support::random_edges(40, 80, 1), every_beta},
      {"unweighted random", test_support::random_edges(35, 60, 2, false), every_beta},
      {"several components", pieces, every_beta},
      {"zero-weight gene", zero_gene, every_beta},
      {"two large components", two_parts, {1e-4, 0.01, 1, 10}},
      {"huge weights", scaled(test_support::random_edges(20, 30, 4), 1e6), {1e-7, 1e-4}},
      {"tiny weights", scaled(test_support::random_edges(20, 30, 5), 1e-9), {1e-4, 10}},
  };
}

TEST(KernelPaths, ExpansionAndEigensolverGiveTheSameKernel) {
  for (const auto& network_case : network_cases()) {
    const PPI network = make_network(network_case.edges);
    const std::vector<std::size_t> component = components(network);
    const auto n = static_cast<Eigen::Index>(network.size());
    for (double beta : network_case.betas) {
      SCOPED_TRACE(network_case.name + ", beta " + std::to_string(beta));
      const Kernel_matrix expansion = kernel_by(network, beta, Kernel_method::expansion);
      const Kernel_matrix dense = kernel_by(network, beta, Kernel_method::dense);
      ASSERT_EQ(expansion.rows(), n);
      ASSERT_EQ(dense.rows(), n);
      EXPECT_LT((expansion - dense).cwiseAbs().maxCoeff(), 1e-12);
      EXPECT_TRUE(dense == dense.transpose()) << "not exactly symmetric";
      EXPECT_LT((expansion - expansion.transpose()).cwiseAbs().maxCoeff(), 1e-13) << "not symmetric";
      for (const Kernel_matrix* k : {&expansion, &dense}) {
        EXPECT_LT((k->rowwise().sum().array() - 1).abs().maxCoeff(), 1e-12);
      }
      for (Eigen::Index j = 0; j < n; ++j)
        for (Eigen::Index i = 0; i < n; ++i)
          if (component[static_cast<std::size_t>(i)] != component[static_cast<std::size_t>(j)]) {
            ASSERT_EQ(expansion(i, j), 0.0) << i << ", " << j;
            ASSERT_LT(std::fabs(dense(i, j)), 1e-14) << i << ", " << j;
          }
    }
  }
}

TEST(KernelPaths, AutomaticChoiceGivesTheSameKernel) {
  const PPI network = make_network(test_support::random_edges(120, 400, 6));
  const Kernel_matrix automatic = kernel_by(network, 0.3, Kernel_method::automatic);
  EXPECT_LT((automatic - kernel_by(network, 0.3, Kernel_method::dense)).cwiseAbs().maxCoeff(), 1e-12);
  EXPECT_TRUE(automatic == automatic.transpose());
}

TEST(KernelPaths, NonFiniteResultFailsOnEveryPath) {
  const PPI network = make_network({{"A", "B", 1e308}, {"A", "C", 1e308}, {"B", "C", 1e308}});
  for (Kernel_method path : {Kernel_method::automatic, Kernel_method::expansion, Kernel_method::dense}) {
    Kernel_matrix kernel;
    EXPECT_FALSE(compute_diffusion_kernel(network, 0.01, kernel, path)) << static_cast<int>(path);
  }
}

TEST(KernelChoice, RuleWeighsTheEstimatesAndTheMemory) {
  struct Case {
    std::string name;
    std::size_t n, entries, terms;
    bool dense_fits;
    Kernel_method expected;
  };
  // A PPI-like network of 10,000 genes, 5n edges, weights near 1, beta 0.01: 28 terms, about
  // 2.5 s against 100 s. The same shape with weights of 150 to 999 as scores and hubs of a few
  // hundred edges: h near 3000 and about 500 terms. A denser mid-size network of 2000 genes
  // and 20n edges with such weights: 6.8 s against 0.8 s.
  const Case cases[] = {
      {"PPI-like", 10000, 100000, 28, true, Kernel_method::expansion},
      {"PPI-like, dense path short of memory", 10000, 100000, 28, false, Kernel_method::expansion},
      {"weights in the hundreds, mid-size", 2000, 80000, 470, true, Kernel_method::dense},
      {"weights in the hundreds, dense path short of memory", 2000, 80000, 470, false, Kernel_method::expansion},
      {"thousands of terms", 20000, 200000, 6000, true, Kernel_method::dense},
      {"expansion impossible", 10000, 100000, 0, true, Kernel_method::dense},
      {"expansion impossible, dense path short of memory", 10000, 100000, 0, false, Kernel_method::dense},
      {"no edges", 5, 0, 1, true, Kernel_method::expansion},
  };
  for (const auto& c : cases)
    EXPECT_EQ(choose_kernel_method(c.n, c.entries, c.terms, c.dense_fits), c.expected) << c.name;
}

// n genes: a spanning chain, then `extra` edges of which half end at one of n / 50 hubs;
// weights uniform in [low, high).
PPI hub_network(int n, int extra, double low, double high, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> pick(0, n - 1), hub(0, n / 50 - 1), coin(0, 1);
  std::uniform_real_distribution<double> weight(low, high);
  auto name = [](int i) { return "g" + std::to_string(i); };
  std::vector<Edge> edges;
  for (int i = 1; i < n; ++i) edges.push_back({name(i - 1), name(i), weight(random)});
  for (int k = 0; k < extra; ++k) {
    const int a = coin(random) ? hub(random) : pick(random);
    edges.push_back({name(a), name(pick(random)), weight(random)});
  }
  return make_network(edges);
}

TEST(KernelChoice, ScoresAsWeightsTakeTheEigensolverAndPpiLikeNetworksTheExpansion) {
  struct Case {
    std::string name;
    PPI network;
    Kernel_method expected;
  };
  const Case cases[] = {
      {"2000 genes, 20n edges, weights 150 to 999", hub_network(2000, 40000, 150, 999, 1), Kernel_method::dense},
      {"2000 genes, 5n edges, weights 0.1 to 3", hub_network(2000, 10000, 0.1, 3, 2), Kernel_method::expansion},
      {"2000 genes, 20n edges, weights 0.1 to 3", hub_network(2000, 40000, 0.1, 3, 3), Kernel_method::expansion},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Kernel_plan plan = plan_diffusion_kernel(c.network, 0.01, Kernel_method::automatic, false);
    EXPECT_GT(plan.terms, 0u);
    EXPECT_EQ(choose_kernel_method(c.network.size(), c.network.edge_entries(), plan.terms, true), c.expected)
        << plan.terms << " terms, " << c.network.edge_entries() << " entries";
    EXPECT_TRUE(std::isfinite(plan.expansion_seconds));
  }
}

TEST(KernelChoice, PlanFollowsTheRequestAndNamesItsPeak) {
  const PPI network = make_network(test_support::random_edges(50, 100, 8));
  const Kernel_plan expansion = plan_diffusion_kernel(network, 0.01, Kernel_method::expansion, false);
  EXPECT_EQ(expansion.method, Kernel_method::expansion);
  EXPECT_EQ(expansion.peak_matrices, 1);
  const Kernel_plan dense = plan_diffusion_kernel(network, 0.01, Kernel_method::dense, false);
  EXPECT_EQ(dense.method, Kernel_method::dense);
  EXPECT_GE(dense.peak_matrices, 2);
  EXPECT_LE(dense.peak_matrices, 3);
  EXPECT_EQ(dense.terms, expansion.terms);
  EXPECT_EQ(dense.terms, plan_chebyshev_kernel({network.size(), network.adjacency.offsets.data(),
                                                network.adjacency.neighbours.data(), network.co_express.data()},
                                               0.01)
                             .terms);
  // A weight so large that the expansion would need over a million terms.
  const PPI huge = make_network({{"A", "B", 1e300}, {"B", "C", 1}});
  const Kernel_plan fallback = plan_diffusion_kernel(huge, 1, Kernel_method::expansion, false);
  EXPECT_EQ(fallback.terms, 0u);
  EXPECT_EQ(fallback.method, Kernel_method::dense);
  EXPECT_EQ(plan_diffusion_kernel(huge, 1, Kernel_method::automatic, false).method, Kernel_method::dense);
}

// The automatic choice against the free memory, on a complete network where the eigensolver
// is the faster path (the expansion would take n^2 entries per term). The kernel step plans
// with its kernel already allocated, the run's estimate before: the same free memory may fit
// the eigensolver's matrices in the one case and not in the other.
TEST(KernelChoice, PlanCountsTheKernelOnlyWhenItIsNotYetHeld) {
  std::vector<Edge> edges;
  for (int i = 0; i < 40; ++i)
    for (int j = i + 1; j < 40; ++j) edges.push_back({"g" + std::to_string(i), "g" + std::to_string(j), 1});
  const PPI network = make_network(edges);
  const std::uint64_t n = network.size();
  const std::uint64_t matrix = 8 * n * n;
  const std::uint64_t workspace = 8 * (1 + 6 * n + 2 * n * n);  // divide and conquer's
  ASSERT_GT(workspace, matrix);
  // The least free memory that lets `bytes` more be taken: 5% and 64 MiB stay free.
  const auto room_for = [](std::uint64_t bytes) { return bytes + bytes / 20 + (std::uint64_t{64} << 20); };
  struct Case {
    const char* name;
    std::uint64_t available;
    bool kernel_held;
    Kernel_method method;
    double peak_matrices;
  };
  const Case cases[] = {
      {"nothing free, kernel held", 0, true, Kernel_method::expansion, 1},
      {"nothing free, kernel to come", 0, false, Kernel_method::expansion, 1},
      {"one matrix free, kernel held", room_for(matrix), true, Kernel_method::dense, 2},
      {"one matrix free, kernel to come", room_for(matrix), false, Kernel_method::expansion, 1},
      {"two matrices free, kernel to come", room_for(2 * matrix), false, Kernel_method::dense, 2},
      {"the workspace free, kernel held", room_for(workspace), true, Kernel_method::dense, 3},
      {"a byte short of the workspace, kernel held", room_for(workspace) - 1, true, Kernel_method::dense, 2},
      {"the workspace free, kernel to come", room_for(workspace), false, Kernel_method::dense, 2},
      {"kernel and workspace free, kernel to come", room_for(matrix + workspace), false, Kernel_method::dense, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const test_support::Available_memory_stand_in free_memory(std::to_string(c.available));
    const Kernel_plan plan = plan_diffusion_kernel(network, 0.01, Kernel_method::automatic, c.kernel_held);
    ASSERT_GT(plan.terms, 0u);
    ASSERT_LT(plan.dense_seconds, plan.expansion_seconds);
    EXPECT_EQ(plan.method, c.method);
    EXPECT_EQ(plan.peak_matrices, c.peak_matrices);
  }
}

}  // namespace
