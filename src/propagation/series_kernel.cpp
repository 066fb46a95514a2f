#include "propagation/series_kernel.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

#include "core/stop.h"

namespace {

// beta * lambda_bound at most this: each term is at most 2^-20 of the one before, so within
// some 52 terms every entry has been reached or has underflowed, and each sum is exact to
// its last bit.
constexpr double largest_step = 0x1p-20;

// A term is done with when each of its entries is below this part of the sum so far: past
// the last bit of every entry.
constexpr double negligible = 0x1p-60;

struct Degrees {
  std::vector<double> degree;
  double largest = 0;
};

Degrees degrees_of(const Sparse_graph_view& graph) {
  Degrees d;
  d.degree.assign(graph.n, 0.0);
  for (std::size_t i = 0; i < graph.n; ++i) {
    double sum = 0;
    for (std::size_t e = graph.offsets[i]; e < graph.offsets[i + 1]; ++e) sum += std::fabs(graph.weights[e]);
    d.degree[i] = sum;
    d.largest = std::max(d.largest, sum);
  }
  return d;
}

class Series_rows final : public Kernel_row_computer {
 public:
  Series_rows(const Sparse_graph_view& graph, double beta)
      : graph_(graph), beta_(beta), usable_(series_kernel_applies(graph, beta)) {
    if (!usable_) return;
    const Degrees d = degrees_of(graph);
    shift_ = d.largest;
    diagonal_.resize(graph.n);
    // The diagonal of c I + H: c - d_i, never negative.
    for (std::size_t i = 0; i < graph.n; ++i) diagonal_[i] = shift_ - d.degree[i];
    scale_ = std::exp(-beta * shift_);
  }
  std::size_t size() const override { return graph_.n; }
  bool usable() const override { return usable_; }

  bool rows(std::size_t first, std::size_t count, double* out) override {
    const std::size_t n = graph_.n;
    if (!usable_ || first > n || count > n - first) return false;
    std::atomic<bool> finite{true};
    const auto rows_now = static_cast<std::ptrdiff_t>(count);
#pragma omp parallel if (count > 1 && count * n > 65536)
    {
      std::vector<double> term(n), next(n);
#pragma omp for schedule(dynamic, 4)
      for (std::ptrdiff_t k = 0; k < rows_now; ++k) {
        if (stop_requested()) continue;
        double* row = out + static_cast<std::size_t>(k) * n;
        if (!row_of(first + static_cast<std::size_t>(k), term, next, row))
          finite.store(false, std::memory_order_relaxed);
      }
    }
    throw_if_stop_requested();
    return finite.load();
  }

 private:
  // Row i: sum over j of (beta (c I + H))^j e_i / j!, times exp(-beta c).
  bool row_of(std::size_t i, std::vector<double>& term, std::vector<double>& next, double* row) const {
    const std::size_t n = graph_.n;
    std::fill(term.begin(), term.end(), 0.0);
    std::fill(row, row + n, 0.0);
    term[i] = 1;
    row[i] = 1;
    for (std::size_t j = 1;; ++j) {
      const double factor = beta_ / static_cast<double>(j);
      bool done = true;
      for (std::size_t v = 0; v < n; ++v) {
        double sum = diagonal_[v] * term[v];
        for (std::size_t e = graph_.offsets[v]; e < graph_.offsets[v + 1]; ++e)
          sum += std::fabs(graph_.weights[e]) * term[graph_.neighbours[e]];
        next[v] = sum * factor;
      }
      for (std::size_t v = 0; v < n; ++v) {
        row[v] += next[v];
        // Done once no entry moves its sum any more; an entry first reached here is not.
        if (next[v] > negligible * row[v]) done = false;
      }
      term.swap(next);
      if (done) break;
    }
    bool ok = true;
    for (std::size_t v = 0; v < n; ++v) {
      row[v] *= scale_;
      ok = ok && std::isfinite(row[v]);
    }
    return ok;
  }

  Sparse_graph_view graph_;
  double beta_;
  bool usable_;
  double shift_ = 0, scale_ = 1;
  std::vector<double> diagonal_;
};

}  // namespace

bool series_kernel_applies(const Sparse_graph_view& graph, double beta) {
  if (!std::isfinite(beta) || !(beta > 0)) return false;
  const Chebyshev_plan plan = plan_chebyshev_kernel(graph, beta);
  return std::isfinite(plan.lambda_bound) && beta * plan.lambda_bound <= largest_step;
}

std::unique_ptr<Kernel_row_computer> series_kernel_rows(const Sparse_graph_view& graph, double beta) {
  return std::make_unique<Series_rows>(graph, beta);
}

bool series_kernel(const Sparse_graph_view& graph, double beta, double* out) {
  Series_rows rows(graph, beta);
  if (!rows.usable()) return false;
  const std::size_t n = graph.n;
  if (n == 0) return true;
  if (!rows.rows(0, n, out)) return false;
  // Rows were written where columns go; the kernel is symmetric but its two halves were
  // computed apart, so put each row in its column.
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j) std::swap(out[i * n + j], out[j * n + i]);
  return true;
}
