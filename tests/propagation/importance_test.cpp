/*
 * Checks the random walk with restart through solve_random_walk, against closed forms and dense
 * solutions, and through Gene_list::random_walk, which replaces fold_change by the scores and
 * prints progress. Weights come as a map keyed by gene name, scores as a plain vector in gene
 * order. The two line up because make_network numbers the genes in sorted name order, the order in
 * which a map is iterated. Improper input is a status from the solver but a thrown Run_exit from
 * the step.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "input/gene_list.h"
#include "propagation/importance.h"
#include "propagation_graphs.h"
#include "core/parameter.h"
#include "core/run_error.h"

namespace {

using test_support::make_network;

const char* const improper = "Cannot calculate the gene importance because improper gene-gene correlation matrix!\n";
const char* const start = "Start to calculate the gene importance (-G step)....";

// About zero_share of the genes get weight 0, the others a value from -4 up to 4, so that absolute
// values matter. A second draw of 0.25 gives (0.25 - 0.5) * 8 = -2. The network must not be empty.
std::map<std::string, double> weights_for(const PPI& network, unsigned seed, double zero_share = 0.5) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0, 1);
  std::map<std::string, double> weights;
  for (const auto& gene : network.genes) weights[gene] = unit(random) < zero_share ? 0 : (unit(random) - 0.5) * 8;
  weights.begin()->second = 2;  // never all zero
  return weights;
}

// The reference: the dense system built entry by entry and solved by Eigen's LU.
std::vector<double> dense_reference(const PPI& network, const std::map<std::string, double>& weights, double r) {
  // Solves x = r v + (1 - r) W x, rearranged to ((I - (1 - r) W) / r) x = v, where W is the
  // adjacency matrix with each column divided by its sum. For two joined genes, r = 0.5 and v =
  // (1, 0), the matrix has the rows (2, -1) and (-1, 2), and x is (2/3, 1/3).
  const auto n = static_cast<Eigen::Index>(network.size());
  Eigen::MatrixXd a = Eigen::MatrixXd::Zero(n, n);
  for (Eigen::Index j = 0; j < n; ++j)
    for (auto e = network.adjacency.offsets[j]; e < network.adjacency.offsets[j + 1]; ++e)
      a(network.adjacency.neighbours[e], j) = std::fabs(network.co_express[e]);
  // Column j holds the edges of gene j, so its sum is that gene's weighted degree. A degree of 0
  // would have an infinite inverse, so each gene needs an edge of nonzero weight.
  const Eigen::VectorXd sums = a.colwise().sum().transpose();
  Eigen::MatrixXd m = Eigen::MatrixXd::Identity(n, n) - (1 - r) * a * sums.cwiseInverse().asDiagonal();
  m /= r;
  Eigen::VectorXd v(n);
  Eigen::Index i = 0;
  // Fills v by position, not by name, so weights must hold exactly the network's genes.
  for (const auto& entry : weights) v(i++) = std::fabs(entry.second);
  v /= v.sum();
  const Eigen::VectorXd x = m.partialPivLu().solve(v);
  return std::vector<double>(x.data(), x.data() + n);
}

// Divides the largest difference by the largest entry of b, so small scores are held only to the
// scale of the largest. For a = (1, 0.01) and b = (1, 0.02) the gap is 0.01.
double relative_gap(const std::vector<double>& a, const std::vector<double>& b) {
  double gap = 0, scale = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    gap = std::max(gap, std::fabs(a[i] - b[i]));
    scale = std::max(scale, std::fabs(b[i]));
  }
  return gap / scale;
}

// The edge weight 5 cancels when the columns are normalised, as each gene has one neighbour. At a
// restart probability of 0.5, A gets 0.5 / (1 - 0.25) = 2/3 and B half of that.
TEST(RandomWalk, TwoGenesGiveTwoThirdsAndOneThird) {
  PPI network = make_network({{"A", "B", 5}});
  Gene_list genes;
  genes.fold_change = {{"A", 3}, {"B", 0}};
  Parameter parameters;
  testing::internal::CaptureStdout();
  genes.random_walk(network, parameters);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(start) + "done!\n");
  EXPECT_NEAR(genes.fold_change["A"], 2.0 / 3, 1e-15);
  EXPECT_NEAR(genes.fold_change["B"], 1.0 / 3, 1e-15);
}

// With r = 1 the walk term drops out. The comparison is exact, so the total is summed here in gene
// order; another order could change its last bit.
TEST(RandomWalk, RestartProbabilityOneGivesTheNormalisedWeights) {
  const PPI network = make_network(test_support::random_edges(30, 40, 4));
  const auto weights = weights_for(network, 4);
  double total = 0;
  for (const auto& entry : weights) total += std::fabs(entry.second);
  const Walk_result walk = solve_random_walk(network, weights, 1);
  ASSERT_EQ(walk.status, Walk_result::solved);
  std::size_t i = 0;
  for (const auto& entry : weights) EXPECT_EQ(walk.scores[i++], std::fabs(entry.second) / total) << entry.first;
}

TEST(RandomWalk, AgreesWithTheDenseSolve) {
  struct Graph {
    int genes, extra;
    bool weighted;
  };
  const Graph graphs[] = {{50, 60, true}, {120, 400, true}, {80, 0, false}, {200, 150, false}};
  const double restarts[] = {0.9, 0.5, 0.2, 0.05, 0.01, 0.001};
  unsigned seed = 10;
  for (const auto& g : graphs) {
    const PPI network = make_network(test_support::random_edges(g.genes, g.extra, ++seed, g.weighted));
    const auto weights = weights_for(network, seed);
    for (double r : restarts) {
      const Walk_result walk = solve_random_walk(network, weights, r);
      ASSERT_EQ(walk.status, Walk_result::solved);
      // The accuracy check alone would not reveal a fallback, since the dense method would pass it
      // too.
      EXPECT_FALSE(walk.used_dense) << "r " << r;
      EXPECT_LT(relative_gap(walk.scores, dense_reference(network, weights, r)), 1e-12)
          << g.genes << " genes, r " << r;
      double sum = 0;
      for (double x : walk.scores) sum += x;
      // The columns of W and the vector v each sum to 1, so the total s satisfies s = r + (1 - r)
      // s, which gives 1.
      EXPECT_NEAR(sum, 1, 1e-12);
    }
  }
}

TEST(RandomWalk, TinyRestartFallsBackToTheDenseSolve) {
  const PPI network = make_network(test_support::random_edges(60, 80, 3));
  const auto weights = weights_for(network, 3);
  for (double r : {1e-7, 1e-12}) {
    const Walk_result walk = solve_random_walk(network, weights, r);
    ASSERT_EQ(walk.status, Walk_result::solved);
    const Walk_result dense = solve_random_walk(network, weights, r, Walk_method::dense);
    EXPECT_TRUE(walk.used_dense) << r;
    // Compared exactly: the fallback must return what the dense method gives when asked for by
    // name.
    EXPECT_EQ(walk.scores, dense.scores) << r;
  }
}

// A star of 50,001 genes: the hub's one sum of 50,000 terms must not push the iterative
// solve off to the dense one, an LU of a 50,001 x 50,001 matrix (18.6 GiB, minutes). The
// scores are the star's own: with S the leaves' total, S = r / (1 - (1 - r)^2), the hub
// (1 - r) S, leaf l r v_l + (1 - r) hub / N.
TEST(RandomWalk, AStarIsSolvedWithoutTheDenseMatrix) {
  const std::size_t leaves = 50000;
  std::vector<test_support::Edge> edges;
  for (std::size_t l = 0; l < leaves; ++l) edges.push_back({"HUB", "L" + std::to_string(l), 1});
  const PPI network = make_network(edges);
  std::map<std::string, double> weights;
  for (const auto& gene : network.genes) weights[gene] = 0;
  // Three leaves carry weight, 6 in all, which is the divisor in the expected score below. The hub
  // keeps weight 0, as the closed form requires.
  weights["L1"] = 2;
  weights["L7"] = 1;
  weights["L99"] = 3;
  for (const double r : {0.5, 0.1, 0.9}) {
    const Walk_result walk = solve_random_walk(network, weights, r);
    ASSERT_EQ(walk.status, Walk_result::solved);
    EXPECT_FALSE(walk.used_dense) << r;
    const double total = r / (1 - (1 - r) * (1 - r)), hub = (1 - r) * total;
    for (std::size_t g = 0; g < network.genes.size(); ++g) {
      const std::string& gene = network.genes[g];
      // At r = 0.5 the total is 2/3 and the hub 1/3, so L1 gets 0.5 * 2 / 6 + 0.5 * (1/3) / 50000,
      // about 0.16667, and a leaf without weight about 0.0000033. The tolerance scales with the
      // expected score, so tiny scores are checked as strictly as the hub's.
      const double want = gene == "HUB" ? hub : r * weights[gene] / 6 + (1 - r) * hub / static_cast<double>(leaves);
      ASSERT_NEAR(walk.scores[g], want, 1e-12 * want) << gene << ", r " << r;
    }
  }
}

TEST(RandomWalk, UnweightedNeighbourOfWeightedGenesGetsAPositiveScore) {
  const PPI network = make_network({{"A", "B", 1}, {"B", "C", 1}, {"C", "D", 1}});
  const Walk_result walk = solve_random_walk(network, {{"A", 1}, {"B", 0}, {"C", 1}, {"D", 0}}, 0.5);
  ASSERT_EQ(walk.status, Walk_result::solved);
  EXPECT_GT(walk.scores[1], 0);
  EXPECT_GT(walk.scores[3], 0);
}

TEST(RandomWalk, ImproperInputsEndTheRunAfterDone) {
  struct Case {
    const char* name;
    std::vector<test_support::Edge> edges;
    std::map<std::string, double> weights;
  };
  // The first case leaves a restart total of 0 to divide by. In the second, C's only edge weighs
  // 0, so its column cannot be normalised.
  const Case cases[] = {
      {"all weights zero", {{"A", "B", 1}, {"B", "C", 1}}, {{"A", 0}, {"B", 0}, {"C", 0}}},
      {"a gene whose edges weigh 0", {{"A", "B", 1}, {"B", "C", 0}}, {{"A", 1}, {"B", 1}, {"C", 1}}},
  };
  for (const auto& c : cases) {
    PPI network = make_network(c.edges);
    Gene_list genes;
    genes.fold_change = c.weights;
    Parameter parameters;
    testing::internal::CaptureStdout();
    try {
      genes.random_walk(network, parameters);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const Run_exit& stop) {
      EXPECT_EQ(stop.message, improper) << c.name;
      EXPECT_EQ(stop.stream, Out_stream::standard_error) << c.name;
      EXPECT_FALSE(stop.help_after) << c.name;
      EXPECT_EQ(stop.status, 255) << c.name;
    }
    // Read after the catch, so the capture ends whether or not the step threw. GoogleTest allows
    // one capture of stdout at a time, and the next case starts another.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(start) + "done!\n") << c.name;
  }
}

TEST(RandomWalk, NonFiniteScoresEndTheRunAfterDone) {
  PPI network = make_network({{"A", "B", 1}, {"B", "C", 1}});
  for (double& w : network.co_express) w = std::nan("");
  Gene_list genes;
  genes.fold_change = {{"A", 1}, {"B", 1}, {"C", 1}};
  Parameter parameters;
  testing::internal::CaptureStdout();
  try {
    genes.random_walk(network, parameters);
    ADD_FAILURE() << "accepted";
  } catch (const Run_exit& stop) {
    EXPECT_EQ(stop.message, improper);
    EXPECT_EQ(stop.stream, Out_stream::standard_error);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(start) + "done!\n");
}

TEST(RandomWalk, OverflowingSumsAreImproperInput) {
  // The weighted degree of A, or the restart total, overflows to infinity: W or v would turn
  // into zeros and the scores into quietly wrong numbers, so the step refuses instead.
  const PPI overflowing_degree = make_network({{"A", "B", 1e308}, {"A", "C", 1e308}, {"B", "C", 1}});
  const PPI plain = make_network({{"A", "B", 1}, {"B", "C", 1}});
  const std::map<std::string, double> ones = {{"A", 1}, {"B", 1}, {"C", 1}};
  // 1e308 + 1e308 exceeds the largest double, about 1.8e308. Each call below pairs one overflowing
  // input with an ordinary one, so a refusal has a single cause.
  const std::map<std::string, double> overflowing_total = {{"A", 1e308}, {"B", 1e308}, {"C", 0}};
  EXPECT_EQ(solve_random_walk(overflowing_degree, ones, 0.5).status, Walk_result::improper_input);
  EXPECT_EQ(solve_random_walk(plain, overflowing_total, 0.5).status, Walk_result::improper_input);
}

}  // namespace

namespace {

std::vector<double> in_gene_order(const std::map<std::string, double>& weights) {
  std::vector<double> values;
  for (const auto& entry : weights) values.push_back(entry.second);
  return values;
}

}  // namespace

// The gene-order form repeats the walk many times for the permutation test; it must give the
// very scores (and the same refusals) as the form -G uses.
TEST(RandomWalk, GeneOrderWeightsGiveTheSameResult) {
  struct Case {
    const char* name;
    std::vector<test_support::Edge> edges;
    double r;
  };
  // The tiny restart takes the dense path, and in the last case both edges of A weigh 0, so the
  // two forms must also agree on a refusal.
  const Case cases[] = {
      {"random weighted", test_support::random_edges(80, 120, 21), 0.5},
      {"random unweighted", test_support::random_edges(60, 30, 22, false), 0.2},
      {"tiny restart, dense", test_support::random_edges(40, 50, 23), 1e-9},
      {"restart one", test_support::random_edges(30, 10, 24), 1},
      {"a gene whose edges weigh 0", {{"A", "B", 0}, {"B", "C", 1}, {"C", "A", 0}, {"C", "D", 1}}, 0.5},
  };
  for (const auto& c : cases) {
    const PPI network = make_network(c.edges);
    const auto weights = weights_for(network, 7);
    const Walk_result by_name = solve_random_walk(network, weights, c.r);
    const Walk_result by_order = solve_random_walk(network, in_gene_order(weights), c.r);
    EXPECT_EQ(by_order.status, by_name.status) << c.name;
    EXPECT_EQ(by_order.used_dense, by_name.used_dense) << c.name;
    EXPECT_EQ(by_order.scores, by_name.scores) << c.name;
  }
  const PPI network = make_network({{"A", "B", 1}});
  // One weight for two genes: with no names to match, the count is what gives the mistake away,
  // and it throws instead of returning a status.
  EXPECT_THROW(solve_random_walk(network, std::vector<double>{1}, 0.5), std::invalid_argument);
}
