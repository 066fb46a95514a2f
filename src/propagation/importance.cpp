#include "propagation/importance.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <new>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "input/gene_list.h"
#include "propagation/lapack.h"
#include "core/memory.h"
#include "core/parameter.h"
#include "core/run_error.h"
#include "core/stop.h"
#include "core/test_hook.h"

namespace {

// The adjacency restricted to the genes of the list, numbered in list order. Column j holds
// the neighbours of gene j; the network is symmetric, so column j is also row j.
struct Walk_graph {
  std::vector<std::size_t> offsets{0};
  std::vector<std::uint32_t> rows;
  std::vector<double> weights;  // |w|
  std::vector<double> column_sum;
};

// The whole network in its own gene order.
Walk_graph network_graph(const PPI& network) {
  const std::size_t n = network.size();
  Walk_graph graph;
  graph.column_sum.assign(n, 0.0);
  graph.rows.reserve(network.adjacency.neighbours.size());
  graph.weights.reserve(network.adjacency.neighbours.size());
  for (std::size_t j = 0; j < n; ++j) {
    double sum = 0;
    for (std::size_t e = network.adjacency.offsets[j]; e < network.adjacency.offsets[j + 1]; ++e) {
      const double weight = std::fabs(network.co_express[e]);
      graph.rows.push_back(network.adjacency.neighbours[e]);
      graph.weights.push_back(weight);
      sum += weight;
    }
    graph.column_sum[j] = sum;
    graph.offsets.push_back(graph.rows.size());
  }
  return graph;
}

Walk_graph build_graph(const PPI& network, const std::map<std::string, double>& fold_change) {
  const std::size_t n = fold_change.size();
  // After gene_overlap the list's keys are exactly the network's genes in the same order;
  // anything else is matched by name.
  bool same = n == network.size();
  if (same) {
    std::size_t i = 0;
    for (const auto& entry : fold_change) same = same && entry.first == network.genes[i++];
  }
  if (same) return network_graph(network);

  std::vector<std::int64_t> network_of_list(n, -1), list_of_network(network.size(), -1);
  {
    std::unordered_map<std::string_view, std::int64_t> index;
    for (std::size_t p = 0; p < network.size(); ++p) index.emplace(network.genes[p], static_cast<std::int64_t>(p));
    std::size_t i = 0;
    for (const auto& entry : fold_change) {
      if (auto hit = index.find(entry.first); hit != index.end()) {
        network_of_list[i] = hit->second;
        list_of_network[static_cast<std::size_t>(hit->second)] = static_cast<std::int64_t>(i);
      }
      ++i;
    }
  }

  Walk_graph graph;
  graph.column_sum.assign(n, 0.0);
  for (std::size_t j = 0; j < n; ++j) {
    if (network_of_list[j] >= 0) {
      const auto p = static_cast<std::size_t>(network_of_list[j]);
      double sum = 0;
      for (std::size_t e = network.adjacency.offsets[p]; e < network.adjacency.offsets[p + 1]; ++e) {
        const std::int64_t i = list_of_network[network.adjacency.neighbours[e]];
        if (i < 0) continue;
        const double weight = std::fabs(network.co_express[e]);
        graph.rows.push_back(static_cast<std::uint32_t>(i));
        graph.weights.push_back(weight);
        sum += weight;
      }
      graph.column_sum[j] = sum;
    }
    graph.offsets.push_back(graph.rows.size());
  }
  return graph;
}

double max_abs(const std::vector<double>& x) {
  double m = 0;
  for (double value : x) m = std::max(m, std::fabs(value));
  return m;
}

// Conjugate gradients on S = I - (1 - r) D^-1/2 A D^-1/2, symmetric positive definite with
// eigenvalues in [r, 2 - r].
class Symmetric_walk {
 public:
  Symmetric_walk(const Walk_graph& graph, double r) : graph_(graph), damping_(1.0 - r), r_(r) {
    const std::size_t n = graph.column_sum.size();
    root_.resize(n);
    for (std::size_t i = 0; i < n; ++i) root_[i] = std::sqrt(graph.column_sum[i]);
    normalised_.resize(graph.weights.size());
    for (std::size_t j = 0; j < n; ++j)
      for (std::size_t e = graph.offsets[j]; e < graph.offsets[j + 1]; ++e)
        normalised_[e] = graph.weights[e] / (root_[graph.rows[e]] * root_[j]);
  }

  // Solves (I - (1 - r) W) delta = rhs to the relative residual `tolerance` in the
  // symmetrised form (delta = D^1/2 z). False when it does not get there.
  bool solve(const std::vector<double>& rhs, double tolerance, std::vector<double>& delta) const {
    const std::size_t n = rhs.size();
    std::vector<double> b(n), z(n, 0.0), residual(n), direction(n), product(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = rhs[i] / root_[i];
    const double b_norm = std::sqrt(dot(b, b));
    delta.assign(n, 0.0);
    if (b_norm == 0) return true;
    residual = b;
    direction = residual;
    double rr = b_norm * b_norm;
    // Iterations CG needs for `tolerance` at condition number (2 - r) / r, with room to spare.
    const double kappa = (2.0 - r_) / r_;
    const std::size_t limit =
        static_cast<std::size_t>(std::min(20000.0, 2.0 * std::sqrt(kappa) * std::log(2.0 / tolerance) + 50.0));
    bool converged = false;
    for (std::size_t step = 1; step <= limit; ++step) {
      apply(direction, product);
      const double curvature = dot(direction, product);
      if (!(curvature > 0)) return false;
      const double alpha = rr / curvature;
      for (std::size_t i = 0; i < n; ++i) {
        z[i] += alpha * direction[i];
        residual[i] -= alpha * product[i];
      }
      if (step % 50 == 0) {  // the recurrence drifts: recompute the true residual now and then
        apply(z, product);
        for (std::size_t i = 0; i < n; ++i) residual[i] = b[i] - product[i];
      }
      const double rr_next = dot(residual, residual);
      if (!std::isfinite(rr_next)) return false;
      if (std::sqrt(rr_next) <= tolerance * b_norm) {
        converged = true;
        break;
      }
      const double beta = rr_next / rr;
      rr = rr_next;
      for (std::size_t i = 0; i < n; ++i) direction[i] = residual[i] + beta * direction[i];
    }
    for (std::size_t i = 0; i < n; ++i) delta[i] = root_[i] * z[i];
    return converged;
  }

  // r (v - M x) = r v - x + (1 - r) W x, the residual of the original system times r.
  void residual(const std::vector<double>& v, const std::vector<double>& x, std::vector<double>& out) const {
    const std::size_t n = x.size();
    std::vector<double> scaled(n);
    for (std::size_t j = 0; j < n; ++j) scaled[j] = x[j] / graph_.column_sum[j];
    out.resize(n);
    // Compensated sums (Neumaier's): a hub's sum of many terms, rounded plainly, would leave a
    // floor on the residual that the refinement cannot get under, and the walk would fall
    // back on the dense solve (a 50,001-gene star: an LU of 18.6 GiB).
    for (std::size_t i = 0; i < n; ++i) {
      double walk = 0, lost = 0;
      for (std::size_t e = graph_.offsets[i]; e < graph_.offsets[i + 1]; ++e)
        add_compensated(walk, lost, graph_.weights[e] * scaled[graph_.rows[e]]);
      double sum = 0, dropped = 0;
      add_compensated(sum, dropped, r_ * v[i]);
      add_compensated(sum, dropped, -x[i]);
      add_compensated(sum, dropped, damping_ * walk);
      add_compensated(sum, dropped, damping_ * lost);
      out[i] = sum + dropped;
    }
  }

 private:
  static void add_compensated(double& sum, double& lost, double term) {
    const double next = sum + term;
    lost += std::fabs(sum) >= std::fabs(term) ? (sum - next) + term : (term - next) + sum;
    sum = next;
  }
  static double dot(const std::vector<double>& a, const std::vector<double>& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += a[i] * b[i];
    return sum;
  }

  void apply(const std::vector<double>& z, std::vector<double>& out) const {
    const std::size_t n = z.size();
    for (std::size_t i = 0; i < n; ++i) {
      double walk = 0;
      for (std::size_t e = graph_.offsets[i]; e < graph_.offsets[i + 1]; ++e) walk += normalised_[e] * z[graph_.rows[e]];
      out[i] = z[i] - damping_ * walk;
    }
  }

  const Walk_graph& graph_;
  double damping_, r_;
  std::vector<double> root_, normalised_;
};

// Iterative refinement around the conjugate gradient solve: each round solves for the
// correction from the residual of the original system, so the result does not depend on
// how accurately one CG run ends. Returns the estimated relative error (the size of the last
// correction against the largest score), or infinity when CG fails.
double solve_iteratively(const Walk_graph& graph, const std::vector<double>& v, double r, std::vector<double>& x) {
  const Symmetric_walk walk(graph, r);
  const std::size_t n = v.size();
  x.assign(n, 0.0);
  std::vector<double> rhs(n), delta;
  double previous = INFINITY;
  for (int round = 0; round < 6; ++round) {
    walk.residual(v, x, rhs);
    if (!walk.solve(rhs, 1e-10, delta)) return INFINITY;
    for (std::size_t i = 0; i < n; ++i) x[i] += delta[i];
    const double scale = max_abs(x);
    if (!std::isfinite(scale) || scale == 0) return INFINITY;
    const double change = max_abs(delta) / scale;
    // Done once the correction is at rounding level, or no longer shrinking (the rounding
    // of the residual itself, which grows like 1/r, is then the floor).
    if (change <= 1e-15 || change > 0.5 * previous) return change;
    previous = change;
  }
  return previous;
}

// The dense system exactly as LU sees it: W = A / c column by column, times -(1 - r), plus
// 1 on the diagonal, divided by r; solved by dgesv.
bool solve_dense(const Walk_graph& graph, const std::vector<double>& v, double r, std::vector<double>& x) {
  const std::size_t n = v.size();
  Eigen::MatrixXd m = Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(n));
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t e = graph.offsets[j]; e < graph.offsets[j + 1]; ++e)
      m(graph.rows[e], static_cast<Eigen::Index>(j)) = graph.weights[e];
  const double factor = -(1.0 - r);
  for (std::size_t j = 0; j < n; ++j) {
    const double sum = graph.column_sum[j];
    double* column = m.data() + j * n;
    for (std::size_t i = 0; i < n; ++i) {
      double value = column[i] / sum * factor;
      if (i == j) value += 1.0;
      column[i] = value / r;
    }
  }
  x = v;
  const lapack_int size = static_cast<lapack_int>(n), one = 1;
  std::vector<lapack_int> pivots(n);
  lapack_int info = 0;
  dgesv_(&size, &one, m.data(), &size, pivots.data(), x.data(), &size, &info);
  return info == 0;
}

}  // namespace

namespace {

constexpr double dense_operations_worth_waiting_for = 1e11;

// The walk on a prepared graph from the initial weights (in the graph's gene order).
Walk_result solve_on_graph(const Walk_graph& graph, std::vector<double> v, double r, Walk_method method) {
  Walk_result result;
  const std::size_t n = v.size();
  double total = 0;
  for (double& weight : v) {
    weight = std::fabs(weight);
    total += weight;
  }
  bool finite = std::isfinite(total);
  for (double weight : graph.weights) finite = finite && std::isfinite(weight);
  bool zero_sum = total == 0;
  for (double sum : graph.column_sum) {
    finite = finite && std::isfinite(sum);
    zero_sum = zero_sum || sum == 0;
  }
  // 0/0 in W or in v makes every score NaN; a sum that overflows to infinity turns the
  // weights into zeros and the scores into quietly wrong numbers. Neither is a result.
  if (zero_sum || !finite) {
    result.status = Walk_result::improper_input;
    return result;
  }
  for (double& value : v) value /= total;

  if (method == Walk_method::automatic && finite) {
    if (r == 1) {  // M is the identity
      result.scores = v;
      return result;
    }
    const double error = solve_iteratively(graph, v, r, result.scores);
    // The dense LU solve is accurate to about 1e-16 / r relative; stop at that level.
    if (error <= 1e-13) return result;
    const std::uint64_t dense_bytes = static_cast<std::uint64_t>(n) * n * sizeof(double);
    // The LU's 2/3 n^3 operations: past some 1e11 (half a minute or more, 5,300 genes) an
    // iterative result accurate to 1e-9, far below the six digits written, is kept rather
    // than wait for the last bits, whether or not the matrix would fit.
    const double genes = static_cast<double>(n);
    const bool dense_affordable = 2.0 / 3.0 * genes * genes * genes <= dense_operations_worth_waiting_for;
    if (!dense_affordable && error <= 1e-9) return result;
    if (!memory_fits(dense_bytes)) {
      if (error <= 1e-9) return result;  // the best that fits in memory
      throw std::bad_alloc();
    }
  }
  result.used_dense = true;
  if (!solve_dense(graph, v, r, result.scores)) result.status = Walk_result::lu_failed;
  return result;
}

}  // namespace

Walk_result solve_random_walk(const PPI& network, const std::map<std::string, double>& fold_change, double r,
                              Walk_method method) {
  if (fold_change.empty()) return {};
  std::vector<double> v;
  v.reserve(fold_change.size());
  for (const auto& entry : fold_change) v.push_back(entry.second);
  return solve_on_graph(build_graph(network, fold_change), std::move(v), r, method);
}

Walk_result solve_random_walk(const PPI& network, const std::vector<double>& weights, double r, Walk_method method) {
  if (weights.size() != network.size())
    throw std::invalid_argument("solve_random_walk: one weight per network gene expected");
  if (weights.empty()) return {};
  return solve_on_graph(network_graph(network), weights, r, method);
}

void Gene_list::random_walk(PPI& network, const Parameter& parameters) {
  const char* const improper = improper_walk_message;
  std::cout << "Start to calculate the gene importance (-G step)....";
  std::cout.flush();
  test_signal_point("random walk");
  const Walk_result walk = solve_random_walk(network, fold_change, parameters.restart_prob);
  throw_if_stop_requested();
  if (walk.status == Walk_result::lu_failed) throw fail_stderr(improper);
  std::cout << "done!\n";
  std::cout.flush();
  if (walk.status == Walk_result::improper_input) throw fail_stderr(improper);

  double sum = 0;
  std::size_t i = 0;
  for (auto& entry : fold_change) {
    const double score = walk.scores[i++];
    if (!std::isfinite(score)) throw fail_stderr(improper);
    entry.second = score;
    sum += score;
  }
  if (!std::isfinite(sum)) throw fail_stderr(improper);
}
