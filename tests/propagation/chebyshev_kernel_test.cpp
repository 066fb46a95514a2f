/*
 * Tests an expansion of exp(beta H), with H = A - D taken from absolute edge weights, at the level
 * of its coefficients, of the whole kernel and of ranges of rows. Coefficients are held against
 * Bessel function values summed here by other formulas, kernels against a dense
 * eigendecomposition, and row ranges against the bits of the whole kernel. Edge lists become a
 * Csr_graph, whose view lends out pointers to its arrays, so the graph has to outlive any use of
 * the view. Failure shows as an empty coefficient list, a plan with zero terms or a false return.
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <Eigen/Dense>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "propagation/chebyshev_kernel.h"

namespace {

// An undirected edge, listed once; Csr_graph enters it in the rows of both ends.
struct Weighted_edge {
  std::uint32_t a, b;
  double weight;
};

// A graph in the compressed rows the kernel reads, built from an edge list; it owns the
// arrays a Sparse_graph_view points into.
struct Csr_graph {
  std::size_t n = 0;
  std::vector<std::size_t> offsets;
  std::vector<std::uint32_t> neighbours;
  std::vector<double> weights;

  // Turns edges {0,1,1} and {1,2,2} on three genes into offsets 0, 1, 3, 4 and neighbours 1, 0, 2,
  // 1. Both ends must be below genes, since they index rows directly. Repeated pairs are not
  // merged.
  Csr_graph(std::size_t genes, const std::vector<Weighted_edge>& edges) : n(genes) {
    std::vector<std::vector<std::pair<std::uint32_t, double>>> rows(n);
    for (const auto& e : edges) {
      rows[e.a].push_back({e.b, e.weight});
      rows[e.b].push_back({e.a, e.weight});
    }
    // The leading zero gives n + 1 offsets, so row i spans offsets[i] to offsets[i + 1] even when
    // it is empty or the last.
    offsets.push_back(0);
    for (auto& row : rows) {
      // Orders a row by neighbour. Weights are compared only between equal neighbours, so a NaN
      // weight does not upset the order.
      std::sort(row.begin(), row.end());
      for (const auto& [j, w] : row) {
        neighbours.push_back(j);
        weights.push_back(w);
      }
      offsets.push_back(neighbours.size());
    }
  }
  Sparse_graph_view view() const { return {n, offsets.data(), neighbours.data(), weights.data()}; }
};

// A failed computation is recorded as a test failure but the matrix is still returned, and Eigen
// leaves its entries uninitialised until the kernel writes them.
Eigen::MatrixXd chebyshev(const Csr_graph& graph, double beta) {
  Eigen::MatrixXd k(graph.n, graph.n);
  EXPECT_TRUE(chebyshev_kernel(graph.view(), beta, k.data()));
  return k;
}

// The dense H = A - D of a graph, with absolute weights.
Eigen::MatrixXd negated_laplacian(const Csr_graph& graph) {
  const auto n = static_cast<Eigen::Index>(graph.n);
  Eigen::MatrixXd h = Eigen::MatrixXd::Zero(n, n);
  for (Eigen::Index i = 0; i < n; ++i)
    for (std::size_t e = graph.offsets[i]; e < graph.offsets[i + 1]; ++e) {
      // Assigned, while the diagonal accumulates: each pair may occur only once, or A and D would
      // disagree and the rows of H would no longer sum to zero.
      h(i, graph.neighbours[e]) = std::fabs(graph.weights[e]);
      h(i, i) -= std::fabs(graph.weights[e]);
    }
  return h;
}

// exp(beta H) as V diag(exp(beta lambda)) V^T from Eigen's own eigensolver on the dense H.
Eigen::MatrixXd dense_reference(const Csr_graph& graph, double beta) {
  // The solver reads only the lower triangle, which is enough because every edge was stored in
  // both directions.
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(negated_laplacian(graph));
  // The eigenvalues of H are zero or negative, so for beta >= 0 these factors are at most 1 up to
  // rounding and cannot overflow.
  const Eigen::VectorXd scale = (beta * solver.eigenvalues().array()).exp();
  return solver.eigenvectors() * scale.asDiagonal() * solver.eigenvectors().transpose();
}

// Component of every gene, joining only edges of non-zero weight.
std::vector<std::size_t> components(const Csr_graph& graph) {
  // Union-find: root[i] points towards the representative of i's component, and a representative
  // points to itself. find shortens the path as it walks.
  std::vector<std::size_t> root(graph.n);
  std::iota(root.begin(), root.end(), 0);
  auto find = [&](std::size_t i) {
    while (root[i] != i) i = root[i] = root[root[i]];
    return i;
  };
  // Each edge is met from both ends; the second meeting finds one shared root and changes nothing.
  for (std::size_t i = 0; i < graph.n; ++i)
    for (std::size_t e = graph.offsets[i]; e < graph.offsets[i + 1]; ++e)
      if (graph.weights[e] != 0) root[find(i)] = find(graph.neighbours[e]);
  // Flattens the forest, so that two genes are in one component exactly when their entries are
  // equal.
  for (std::size_t i = 0; i < graph.n; ++i) root[i] = find(i);
  return root;
}

// A spanning chain plus random extra edges, weights in [0.1, 3) or all 1.
std::vector<Weighted_edge> random_edges(std::uint32_t n, int extra, unsigned seed, bool weighted) {
  // A fixed seed makes a case repeat from run to run with the same standard library. n must be at
  // least 1, as n - 1 is unsigned.
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::uint32_t> pick(0, n - 1);
  std::uniform_real_distribution<double> weight(0.1, 3.0);
  std::vector<Weighted_edge> edges;
  std::set<std::pair<std::uint32_t, std::uint32_t>> seen;
  // Skips self-loops and pairs already present in either direction, (3, 7) being the same as (7,
  // 3). So extra is an upper limit: random_edges(40, 80, ...) gives 39 chain edges and at most 80
  // more.
  auto add = [&](std::uint32_t a, std::uint32_t b) {
    if (a == b || !seen.insert({std::min(a, b), std::max(a, b)}).second) return;
    edges.push_back({a, b, weighted ? weight(random) : 1.0});
  };
  // The chain goes in first and makes the graph connected, whatever the random edges turn out to
  // be.
  for (std::uint32_t i = 1; i < n; ++i) add(i - 1, i);
  for (int k = 0; k < extra; ++k) add(pick(random), pick(random));
  return edges;
}

std::vector<Weighted_edge> scaled(std::vector<Weighted_edge> edges, double factor) {
  for (auto& e : edges) e.weight *= factor;
  return edges;
}

// exp(-h) I_k(h) by its power series, in long double, term by term.
long double series_ive(int k, long double h) {
  // Builds the term for m = 0, exp(-h) (h/2)^k / k!, one factor at a time, so that no large power
  // or factorial appears alone. For k = 2, h = 3 it is exp(-3) * 1.5 * 0.75.
  long double term = std::exp(-h);
  for (int j = 1; j <= k; ++j) term *= h / 2 / j;
  long double sum = 0;
  // The terms rise until m is near h/2 and then fall, so a term below 1e-22 of the sum marks the
  // far side. The first two terms are taken regardless.
  for (int m = 0; term > sum * 1e-22L || m < 2; ++m) {
    sum += term;
    term *= (h / 2) * (h / 2) / ((m + 1.0L) * (m + 1.0L + k));
  }
  return sum;
}

// The same series summed in log space, for h in the thousands where the terms overflow.
long double log_series_ive(int k, long double h) {
  long double sum = 0;
  const long double log_half = std::log(h / 2);
  for (long m = 0;; ++m) {
    // The large logarithms cancel before exp is taken; the separate factors would leave the range
    // of the type.
    const long double log_term = (2 * m + k) * log_half - std::lgamma(m + 1.0L) - std::lgamma(m + k + 1.0L) - h;
    const long double term = std::exp(log_term);
    sum += term;
    // The largest term lies near m = h/2. Requiring m > h keeps the tiny terms before that peak
    // from ending the sum.
    if (m > h && term < sum * 1e-22L) break;
  }
  return sum;
}

// Large-argument expansion of exp(-h) I_k(h) (Abramowitz and Stegun 9.7.1), summed while
// its terms still fall, which for k much below sqrt(h) is far past double precision.
double asymptotic_ive(int k, double h) {
  const double mu = 4.0 * k * k;
  double term = 1, sum = 1;
  for (int j = 1; j < 30; ++j) {
    // Each term comes from the one before. For k = 0, mu is 0 and the first correction is +1/(8h),
    // which is 1.25e-6 at h = 1e5.
    term *= -(mu - (2.0 * j - 1) * (2.0 * j - 1)) / (j * 8 * h);
    sum += term;
  }
  return sum / std::sqrt(2 * M_PI * h);
}

// exp(h (x - 1)) on [-1, 1] has the Chebyshev coefficients exp(-h) I_0(h) and, for k >= 1, 2
// exp(-h) I_k(h); hence the factor 2 on all but the first.
TEST(ChebyshevCoefficients, MatchThePowerSeriesForSmallArguments) {
  for (double h : {1e-6, 1e-3, 0.5, 3.0, 20.0, 60.0}) {
    const std::vector<double> c = chebyshev_exp_coefficients(h);
    ASSERT_FALSE(c.empty()) << h;
    for (std::size_t k = 0; k < c.size(); ++k) {
      const long double expected = (k == 0 ? 1 : 2) * series_ive(static_cast<int>(k), h);
      EXPECT_NEAR(c[k], static_cast<double>(expected), 1e-13 * static_cast<double>(expected) + 1e-300)
          << "h " << h << " k " << k;
    }
    // The kept terms are the fewest whose dropped tail is below 1e-16.
    long double dropped = 0;
    // Sixty further terms stand in for the infinite tail, which falls quickly at these values of
    // h.
    for (std::size_t k = c.size(); k < c.size() + 60; ++k) dropped += 2 * series_ive(static_cast<int>(k), h);
    EXPECT_LT(dropped, 1e-16L) << h;
    // Putting the last kept term back into the tail must reach the limit, otherwise one term fewer
    // would have done. A single term leaves nothing to drop.
    if (c.size() > 1) {
      EXPECT_GE(dropped + c.back(), 1e-16L) << h;
    }
  }
}

TEST(ChebyshevCoefficients, LargeArgumentsSumToOneAndDecay) {
  for (double h : {1e3, 5e3, 1e5, 1e6}) {
    const std::vector<double> c = chebyshev_exp_coefficients(h);
    ASSERT_FALSE(c.empty()) << h;
    // Terms grow like sqrt(h): about 8.6 sqrt(h) for a 1e-16 tail.
    EXPECT_LT(c.size(), 9 * std::sqrt(h) + 40) << h;
    long double total = 0;
    for (std::size_t k = 0; k < c.size(); ++k) {
      // At x = 1 every Chebyshev polynomial is 1 and exp(h (x - 1)) is 1, so the coefficients must
      // add up to 1.
      total += c[k];
      EXPECT_GT(c[k], 0) << "h " << h << " k " << k;
      // The comparison starts at k = 2 because c[0] lacks the factor 2: for large h, c[1] is
      // nearly twice c[0].
      if (k >= 2) {
        EXPECT_LT(c[k], c[k - 1]) << "h " << h << " k " << k;
      }
    }
    EXPECT_NEAR(static_cast<double>(total), 1.0, 1e-13) << h;
    for (int k : {0, 1, 7, 40}) {
      const double scale = k == 0 ? 1 : 2;
      // The log series needs more than h terms for a single value, so it serves 1e3 and 5e3 only;
      // above that the large-argument expansion takes over.
      const double expected = h <= 5e3 ? static_cast<double>(log_series_ive(k, h)) : asymptotic_ive(k, h);
      EXPECT_NEAR(c[k], scale * expected, 1e-11 * expected) << "h " << h << " k " << k;
    }
  }
}

// Zero gives the constant 1 exactly, and at 1e-300 exp(-h) already rounds to 1. Negative,
// non-finite and excessively large arguments give an empty list; at 1e300 the term count, growing
// like sqrt(h), would be about 1e151.
TEST(ChebyshevCoefficients, EdgeArguments) {
  EXPECT_EQ(chebyshev_exp_coefficients(0), std::vector<double>{1.0});
  const std::vector<double> tiny = chebyshev_exp_coefficients(1e-300);
  ASSERT_FALSE(tiny.empty());
  EXPECT_EQ(tiny[0], 1.0);
  for (double bad : {-1e-9, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(), 1e300})
    EXPECT_TRUE(chebyshev_exp_coefficients(bad).empty()) << bad;
}

// One network with the betas to try on it. Betas are listed in ascending order, as the plan test
// takes the last one as the largest.
struct Network_case {
  std::string name;
  std::size_t genes;
  std::vector<Weighted_edge> edges;
  std::vector<double> betas;
};

std::vector<Network_case> network_cases() {
  const std::vector<double> every_beta = {1e-4, 0.01, 0.5, 1, 10};
  std::vector<Weighted_edge> star;
  for (std::uint32_t leaf = 1; leaf < 8; ++leaf) star.push_back({0, leaf, 1});
  std::vector<Weighted_edge> chain;
  for (std::uint32_t i = 1; i < 7; ++i) chain.push_back({i - 1, i, 0.5 * i});
  // A triangle, a chain of three, a pair and a gene with no edge at all.
  const std::vector<Weighted_edge> pieces = {{0, 1, 1}, {1, 2, 2}, {0, 2, 0.3}, {3, 4, 1},
                                             {4, 5, 1.5}, {6, 7, 2}};
  // Gene 3's edges all weigh zero: it is a component of its own.
  const std::vector<Weighted_edge> zero_gene = {{0, 1, 1}, {1, 2, 1}, {2, 4, 2}, {3, 0, 0}, {3, 4, 0}};
  // Huge weights go with small betas: a weight of 3e6 at beta 1e-5 contributes 30 to beta H. Tiny
  // weights leave the kernel close to the identity.
  return {
      {"single edge", 2, {{0, 1, 1}}, every_beta},
      {"chain", 7, chain, every_beta},
      {"star", 8, star, every_beta},
      {"weighted random", 40, random_edges(40, 80, 1, true), every_beta},
      {"unweighted random", 35, random_edges(35, 60, 2, false), every_beta},
      {"several components", 9, pieces, every_beta},
      {"zero-weight gene", 5, zero_gene, every_beta},
      {"negative weights", 40, scaled(random_edges(40, 80, 3, true), -1), {0.01, 1}},
      {"huge weights", 20, scaled(random_edges(20, 30, 4, true), 1e6), {1e-7, 1e-5}},
      {"tiny weights", 20, scaled(random_edges(20, 30, 5, true), 1e-9), {1e-4, 10}},
  };
}

TEST(ChebyshevKernel, MatchesTheEigensolverOnEveryNetwork) {
  for (const auto& network : network_cases()) {
    const Csr_graph graph(network.genes, network.edges);
    const std::vector<std::size_t> component = components(graph);
    for (double beta : network.betas) {
      SCOPED_TRACE(network.name + ", beta " + std::to_string(beta));
      const Eigen::MatrixXd k = chebyshev(graph, beta);
      const Eigen::MatrixXd reference = dense_reference(graph, beta);
      EXPECT_LT((k - reference).cwiseAbs().maxCoeff(), 1e-12);
      // The rows of H sum to zero, so those of exp(beta H) sum to one.
      EXPECT_LT((k.rowwise().sum().array() - 1).abs().maxCoeff(), 1e-12);
      for (std::size_t i = 0; i < graph.n; ++i)
        for (std::size_t j = 0; j < graph.n; ++j) {
          // Row i is the expansion's column i: symmetric to rounding, not to the bit.
          EXPECT_LE(std::fabs(k(i, j) - k(j, i)), 1e-13) << i << ", " << j;
          // Compared exactly: H has no entry linking two components, so no power of it produces
          // one, and rounding has nothing to act on.
          if (component[i] != component[j]) {
            EXPECT_EQ(k(i, j), 0.0) << i << ", " << j;
          }
        }
    }
  }
}

TEST(ChebyshevKernel, PlanBoundsTheSpectrumAndCountsTheTerms) {
  for (const auto& network : network_cases()) {
    SCOPED_TRACE(network.name);
    const Csr_graph graph(network.genes, network.edges);
    // The smallest eigenvalue of H, negated, is the largest of the Laplacian D - A.
    const double largest = -Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd>(negated_laplacian(graph)).eigenvalues().minCoeff();
    const Chebyshev_plan plan = plan_chebyshev_kernel(graph.view(), network.betas.back());
    // The small slack covers the rounding of the reference eigensolver, not a looser bound.
    EXPECT_GE(plan.lambda_bound, largest * (1 - 1e-12));
    // The spectrum of beta H lies in [-2h, 0], which h (x - 1) covers for x in [-1, 1]. A single
    // edge of weight 1 has eigenvalues 0 and -2, so at beta 10 h is at least 10.
    EXPECT_EQ(plan.h, network.betas.back() * plan.lambda_bound / 2);
    EXPECT_EQ(plan.terms, chebyshev_exp_coefficients(plan.h).size());
  }
}

// For one edge of weight 1, H has eigenvalues 0 and -2, giving (1 + exp(-2 beta))/2 on the
// diagonal and (1 - exp(-2 beta))/2 off it. At beta 0.01 the diagonal is (1 + 0.980199)/2 =
// 0.990099.
TEST(ChebyshevKernel, TwoGenesMatchTheClosedForm) {
  const Csr_graph pair(2, {{0, 1, 1}});
  struct Case {
    double beta, diagonal, off;
  };
  const Case cases[] = {{0.01, (1 + std::exp(-0.02)) / 2, (1 - std::exp(-0.02)) / 2},
                        {1, (1 + std::exp(-2.0)) / 2, (1 - std::exp(-2.0)) / 2}};
  for (const auto& c : cases) {
    const Eigen::MatrixXd k = chebyshev(pair, c.beta);
    EXPECT_NEAR(k(0, 0), c.diagonal, 1e-15) << c.beta;
    EXPECT_NEAR(k(1, 1), c.diagonal, 1e-15) << c.beta;
    EXPECT_NEAR(k(0, 1), c.off, 1e-15) << c.beta;
  }
  EXPECT_NEAR(chebyshev(pair, 0.01)(0, 0), 0.990099336, 1e-9);
  EXPECT_NEAR(chebyshev(pair, 1)(0, 0), 0.567668, 1e-6);
  EXPECT_NEAR(chebyshev(pair, 1)(0, 1), 0.432332, 1e-6);
}

// With no edges, or only zero weights, H is zero and its exponential is exactly the identity, from
// a single term.
TEST(ChebyshevKernel, WithoutWeightsTheKernelIsTheIdentity) {
  const Csr_graph cases[] = {Csr_graph(3, {}), Csr_graph(3, {{0, 1, 0}, {1, 2, 0}})};
  for (const auto& graph : cases) {
    EXPECT_EQ(chebyshev(graph, 1), Eigen::MatrixXd::Identity(3, 3));
    EXPECT_EQ(plan_chebyshev_kernel(graph.view(), 1).terms, 1u);
  }
  // No genes is a success, not a failure, and the null output is acceptable because there is
  // nothing to write.
  const Csr_graph empty(0, {});
  EXPECT_TRUE(chebyshev_kernel(empty.view(), 1, nullptr));
}

TEST(ChebyshevKernel, NonFiniteInputsFail) {
  const double inf = std::numeric_limits<double>::infinity();
  // Two cases overflow through sums of finite weights. In the first, gene 0 has degree 2e308, past
  // the largest double of about 1.8e308. In the second, each end of the edge has a finite degree
  // near 1e308 but the two together do not; its beta of 1e-300 shows that a small beta does not
  // rescue it.
  const std::tuple<std::string, std::vector<Weighted_edge>, double> cases[] = {
      {"infinite weight", {{0, 1, inf}, {1, 2, 1}}, 1},
      {"not a number", {{0, 1, std::nan("")}, {1, 2, 1}}, 1},
      {"degree overflows", {{0, 1, 1e308}, {0, 2, 1e308}, {1, 2, 1}}, 1},
      {"degrees of an edge overflow together", {{0, 1, 1e308}, {1, 2, 1}}, 1e-300},
      {"negative beta", {{0, 1, 1}, {1, 2, 1}}, -1},
      {"infinite beta", {{0, 1, 1}, {1, 2, 1}}, inf},
      {"too many terms", {{0, 1, 1e300}, {1, 2, 1}}, 1},
  };
  for (const auto& [name, edges, beta] : cases) {
    const Csr_graph graph(3, edges);
    std::vector<double> out(9);
    EXPECT_FALSE(chebyshev_kernel(graph.view(), beta, out.data())) << name;
    // Zero terms mean failure; a kernel equal to the identity still counts one.
    EXPECT_EQ(plan_chebyshev_kernel(graph.view(), beta).terms, 0u) << name;
  }
}

TEST(ChebyshevKernel, ThreadCountLeavesTheResultBitwiseUnchanged) {
  // Enough genes for many blocks, and a second component so blocks differ in reach.
  std::vector<Weighted_edge> edges = random_edges(150, 400, 7, true);
  for (std::uint32_t i = 151; i < 170; ++i) edges.push_back({i - 1, i, 0.7});
  const Csr_graph graph(170, edges);
  // The thread setting outlasts this test, so it is saved here and put back before the comparison.
  const int threads = omp_get_max_threads();
  omp_set_num_threads(1);
  const Eigen::MatrixXd one = chebyshev(graph, 0.8);
  omp_set_num_threads(2);
  const Eigen::MatrixXd two = chebyshev(graph, 0.8);
  omp_set_num_threads(threads);
  // Compares bytes, which is stricter than ==: 0.0 and -0.0 would count as different.
  EXPECT_EQ(std::memcmp(one.data(), two.data(), sizeof(double) * one.size()), 0);
}

TEST(ChebyshevRows, AnyRangeOfRowsIsTheWholeKernelsRowsToTheBit) {
  // Two components, so some blocks of rows reach only part of the network.
  std::vector<Weighted_edge> edges = random_edges(90, 200, 5, true);
  for (std::uint32_t i = 91; i < 110; ++i) edges.push_back({i - 1, i, 1.3});
  const Csr_graph graph(110, edges);
  const Eigen::MatrixXd whole = chebyshev(graph, 0.6);
  const auto n = static_cast<Eigen::Index>(graph.n);
  // Covers the whole kernel, single rows at both ends, and ranges that overlap or begin at uneven
  // places. One Chebyshev_rows serves them all, so a range must not depend on those asked for
  // before it.
  const struct {
    std::size_t first, count;
  } ranges[] = {{0, 110}, {0, 1}, {109, 1}, {3, 17}, {16, 16}, {40, 70}, {95, 15}};
  Chebyshev_rows rows(graph.view(), 0.6);
  ASSERT_TRUE(rows.usable());
  for (const auto& range : ranges) {
    // Filled with -1, which no kernel entry comes near, so an element left unwritten fails the
    // comparison.
    std::vector<double> out(range.count * graph.n, -1.0);
    ASSERT_TRUE(rows.rows(range.first, range.count, out.data()));
    for (std::size_t k = 0; k < range.count; ++k)
      for (Eigen::Index c = 0; c < n; ++c)
        ASSERT_EQ(std::bit_cast<std::uint64_t>(out[k * graph.n + static_cast<std::size_t>(c)]),
                  std::bit_cast<std::uint64_t>(whole(static_cast<Eigen::Index>(range.first + k), c)))
            << "row " << range.first + k << ", column " << c;
  }
  // A range outside the kernel is refused, not read past.
  std::vector<double> out(graph.n);
  EXPECT_FALSE(rows.rows(110, 1, out.data()));
  // Row 100 exists, but 100 + 11 = 111 runs past the 110 rows: the end of the range is checked as
  // well as its start.
  EXPECT_FALSE(rows.rows(100, 11, out.data()));
  // The rows are symmetric to rounding only: the expansion's column i, not a mean of both sides.
  EXPECT_LT((whole - whole.transpose()).cwiseAbs().maxCoeff(), 1e-13);
}

}  // namespace
