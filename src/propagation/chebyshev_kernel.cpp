#include "propagation/chebyshev_kernel.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "core/stop.h"

namespace {

// Columns advanced together: each nonzero of Y then updates this many contiguous doubles.
// Fixed, never derived from the thread count, so every column is computed the same way.
constexpr std::size_t block_width = 16;

// Past this h the expansion needs over a million terms; the eigensolver is the better path.
constexpr double largest_h = 1e10;

// Upper bound on I_k(h) / I_{k-1}(h): Amos (1974), I_{v+1}(x) / I_v(x) <= x / (v + 1/2 +
// sqrt((v + 1/2)^2 + x^2)) for v >= 0, here v = k - 1. Within O(1/k^2) of the ratio, so it
// also starts the backward recurrence close to its limit.
double ratio_bound(double k, double h) { return h / (k - 0.5 + std::sqrt((k - 0.5) * (k - 0.5) + h * h)); }

struct Laplacian_scale {
  std::vector<double> degree;
  double lambda_bound = 0;  // infinity when a weight, degree or sum is not finite
};

// Weighted degrees and Anderson and Morley's bound max over edges of d_u + d_v on the
// Laplacian's spectral radius.
Laplacian_scale laplacian_scale(const Sparse_graph_view& graph) {
  Laplacian_scale scale;
  scale.degree.assign(graph.n, 0.0);
  for (std::size_t i = 0; i < graph.n; ++i) {
    double sum = 0;
    for (std::size_t e = graph.offsets[i]; e < graph.offsets[i + 1]; ++e) sum += std::fabs(graph.weights[e]);
    if (!std::isfinite(sum)) {
      scale.lambda_bound = std::numeric_limits<double>::infinity();
      return scale;
    }
    scale.degree[i] = sum;
  }
  for (std::size_t i = 0; i < graph.n; ++i)
    for (std::size_t e = graph.offsets[i]; e < graph.offsets[i + 1]; ++e)
      scale.lambda_bound = std::max(scale.lambda_bound, scale.degree[i] + scale.degree[graph.neighbours[e]]);
  if (!std::isfinite(scale.lambda_bound)) scale.lambda_bound = std::numeric_limits<double>::infinity();
  return scale;
}

Chebyshev_plan make_plan(double lambda_bound, double beta) {
  Chebyshev_plan plan;
  plan.lambda_bound = lambda_bound;
  if (!std::isfinite(lambda_bound) || !std::isfinite(beta) || beta < 0) return plan;
  plan.h = beta * lambda_bound / 2;
  plan.terms = chebyshev_exp_coefficients(plan.h).size();
  return plan;
}

// Y = I + (2 / lambda_bound) H in the graph's compressed rows: spectrum inside [-1, 1].
struct Scaled_operator {
  const std::size_t* offsets;
  const std::uint32_t* neighbours;
  std::vector<double> off_diagonal;
  std::vector<double> diagonal;
};

// One step of the recurrence on the listed rows of an n x block_width row-major block:
// next = Y current (first step) or 2 Y current - next (later ones, next holding T_{k-1}),
// then sum += coefficient * next. Rows not listed are zero in current and stay zero in next.
// Lane is a vector of doubles as wide as the caller's instruction set handles well.
template <class Lane>
__attribute__((always_inline)) inline void step_rows(const Scaled_operator& y, const std::uint32_t* rows,
                                                     std::size_t row_count, const double* current, double* next,
                                                     double* sum, double coefficient, bool first) {
  constexpr std::size_t lane_doubles = sizeof(Lane) / sizeof(double);
  constexpr std::size_t lanes = block_width / lane_doubles;
  static_assert(block_width % lane_doubles == 0);
  for (std::size_t r = 0; r < row_count; ++r) {
    const std::size_t i = rows[r];
    Lane product[lanes], x;
    const double diagonal = y.diagonal[i];
    for (std::size_t l = 0; l < lanes; ++l) {
      std::memcpy(&x, current + i * block_width + l * lane_doubles, sizeof x);
      product[l] = diagonal * x;
    }
    for (std::size_t e = y.offsets[i]; e < y.offsets[i + 1]; ++e) {
      const double value = y.off_diagonal[e];
      const double* neighbour = current + static_cast<std::size_t>(y.neighbours[e]) * block_width;
      for (std::size_t l = 0; l < lanes; ++l) {
        std::memcpy(&x, neighbour + l * lane_doubles, sizeof x);
        product[l] += value * x;
      }
    }
    double* out = next + i * block_width;
    double* total = sum + i * block_width;
    for (std::size_t l = 0; l < lanes; ++l) {
      Lane t;
      if (first) {
        t = product[l];
      } else {
        std::memcpy(&x, out + l * lane_doubles, sizeof x);
        t = 2 * product[l] - x;
      }
      std::memcpy(out + l * lane_doubles, &t, sizeof t);
      std::memcpy(&x, total + l * lane_doubles, sizeof x);
      x += coefficient * t;
      std::memcpy(total + l * lane_doubles, &x, sizeof x);
    }
  }
}

using Lane2 = double __attribute__((vector_size(16)));
using Lane4 = double __attribute__((vector_size(32)));

// The package targets generic x86-64 (SSE2), on which the step took a quarter more time than
// with AVX2 and FMA; AVX-512 was no faster than AVX2 (the step waits on memory). So one build
// of each, picked once per process: the result never changes within a machine, though it
// may in the last bits between machines (the AVX2 build fuses multiply-adds).
using Step = void (*)(const Scaled_operator&, const std::uint32_t*, std::size_t, const double*, double*, double*,
                      double, bool);

__attribute__((target("avx2,fma"))) void step_avx2(const Scaled_operator& y, const std::uint32_t* rows,
                                                   std::size_t row_count, const double* current, double* next,
                                                   double* sum, double coefficient, bool first) {
  step_rows<Lane4>(y, rows, row_count, current, next, sum, coefficient, first);
}

void step_generic(const Scaled_operator& y, const std::uint32_t* rows, std::size_t row_count, const double* current,
                  double* next, double* sum, double coefficient, bool first) {
  step_rows<Lane2>(y, rows, row_count, current, next, sum, coefficient, first);
}

Step machine_step() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return step_avx2;
  return step_generic;
}

// One thread's blocks, allocated once before the parallel loop and left all zero between
// blocks (only the rows a block reached are cleared).
struct Block_scratch {
  std::vector<double> previous, current, sum;
  std::vector<unsigned char> reached;
  std::vector<std::uint32_t> rows, frontier;
  explicit Block_scratch(std::size_t n)
      : previous(n * block_width), current(n * block_width), sum(n * block_width), reached(n) {
    rows.reserve(n);
    frontier.reserve(n);
  }
};

// Adds to rows the unreached neighbours of the frontier (the rows reached last), which
// become the next frontier; rows stays ascending so the block is walked in memory order.
void widen(const Scaled_operator& y, Block_scratch& s) {
  const std::size_t old_size = s.rows.size();
  for (std::uint32_t i : s.frontier)
    for (std::size_t e = y.offsets[i]; e < y.offsets[i + 1]; ++e) {
      const std::uint32_t j = y.neighbours[e];
      if (!s.reached[j]) {
        s.reached[j] = 1;
        s.rows.push_back(j);
      }
    }
  s.frontier.assign(s.rows.begin() + static_cast<std::ptrdiff_t>(old_size), s.rows.end());
  std::sort(s.rows.begin() + static_cast<std::ptrdiff_t>(old_size), s.rows.end());
  std::inplace_merge(s.rows.begin(), s.rows.begin() + static_cast<std::ptrdiff_t>(old_size), s.rows.end());
}

// The expansion applied to identity columns first .. first + count - 1; column first + c goes
// to out + c * n, which is row first + c of the kernel as the program uses it.
void expand_block(Step step, const Scaled_operator& y, const std::vector<double>& coefficients, std::size_t n,
                  std::size_t first, std::size_t count, Block_scratch& s, double* out) {
  constexpr std::size_t w = block_width;
  double* previous = s.previous.data();
  double* current = s.current.data();
  double* sum = s.sum.data();
  for (std::size_t c = 0; c < count; ++c) {
    const std::size_t j = first + c;
    s.reached[j] = 1;
    s.rows.push_back(static_cast<std::uint32_t>(j));
    current[j * w + c] = 1;
    sum[j * w + c] = coefficients[0];
  }
  s.frontier = s.rows;
  // current holds T_k, previous T_{k-1}; each step overwrites previous with T_{k+1}.
  for (std::size_t k = 1; k < coefficients.size(); ++k) {
    if (stop_requested()) break;  // the caller throws; the scratch is still reset below
    if (!s.frontier.empty()) widen(y, s);
    step(y, s.rows.data(), s.rows.size(), current, previous, sum, coefficients[k], k == 1);
    std::swap(previous, current);
  }
  for (std::size_t c = 0; c < count; ++c) {
    double* column = out + c * n;
    std::fill(column, column + n, 0.0);
    for (std::uint32_t i : s.rows) column[i] = sum[i * w + c];
  }
  for (std::uint32_t i : s.rows) {
    s.reached[i] = 0;
    std::fill_n(s.previous.data() + i * w, w, 0.0);
    std::fill_n(s.current.data() + i * w, w, 0.0);
    std::fill_n(s.sum.data() + i * w, w, 0.0);
  }
  s.rows.clear();
  s.frontier.clear();
}

// Transposes the n x n matrix in place, in tiles (one side is read across columns).
void transpose(double* out, std::size_t n) {
  constexpr std::size_t tile = 64;
  const std::size_t tiles = (n + tile - 1) / tile;
#pragma omp parallel for schedule(dynamic, 1)
  for (std::size_t jt = 0; jt < tiles; ++jt) {
    const std::size_t j0 = jt * tile, j1 = std::min(n, j0 + tile);
    for (std::size_t it = jt; it < tiles; ++it) {
      const std::size_t i0 = it * tile, i1 = std::min(n, i0 + tile);
      for (std::size_t j = j0; j < j1; ++j)
        for (std::size_t i = std::max(i0, j + 1); i < i1; ++i) std::swap(out[i + j * n], out[j + i * n]);
    }
  }
}

}  // namespace

std::vector<double> chebyshev_exp_coefficients(double h, double tolerance) {
  if (!std::isfinite(h) || h < 0 || h > largest_h || !(tolerance > 0)) return {};
  if (h == 0) return {1.0};
  // The coefficients fall like exp(-k^2 / 2h) / sqrt(2 pi h) for large h: 1e-16 is reached
  // near k = 8.6 sqrt(h); the backward recurrence starts well past the last one kept.
  std::size_t top = 40 + static_cast<std::size_t>(std::ceil(16 * std::sqrt(h)));
  for (;;) {
    // Miller's backward recurrence for I_k / I_{k-1}, as the continued fraction
    // ratio_k = 1 / (2k / h + ratio_{k+1}), which neither overflows nor underflows.
    std::vector<double> ratio(top + 1);
    double next = ratio_bound(static_cast<double>(top + 1), h);
    for (std::size_t k = top; k >= 1; --k) {
      next = 1 / (2 * static_cast<double>(k) / h + next);
      ratio[k] = next;
    }
    // exp(-h) (I_0 + 2 sum I_k) = 1 normalises the products I_k / I_0.
    std::vector<double> c(top + 1);
    c[0] = 1;
    long double total = 1;
    for (std::size_t k = 1; k <= top; ++k) {
      c[k] = c[k - 1] * ratio[k];
      total += 2.0L * c[k];
    }
    const double scale = static_cast<double>(1.0L / total);
    c[0] = scale;
    for (std::size_t k = 1; k <= top; ++k) c[k] *= 2 * scale;

    // The ratios decrease with k (Turan's inequality I_k^2 >= I_{k-1} I_{k+1}), so the
    // coefficients past top sum to at most c_top q / (1 - q), q bounding ratio_{top+1};
    // doubled for the rounding in c_top.
    const double q = ratio_bound(static_cast<double>(top + 1), h);
    long double tail = 2.0L * c[top] * q / (1 - q);
    std::size_t last = top;
    // A margin of a millionth over the summed tail covers the rounding of the sums.
    while (last > 0 && (tail + c[last]) * (1 + 1e-6L) < tolerance) tail += c[last--];
    const std::size_t margin = 30 + static_cast<std::size_t>(std::ceil(4 * std::sqrt(h)));
    if (last + margin <= top) {
      c.resize(last + 1);
      return c;
    }
    top *= 2;
  }
}

Chebyshev_plan plan_chebyshev_kernel(const Sparse_graph_view& graph, double beta) {
  return make_plan(laplacian_scale(graph).lambda_bound, beta);
}

struct Chebyshev_rows::State {
  std::size_t n = 0;
  bool usable = false;
  bool identity = false;  // h = 0: exp(0) = I
  std::vector<double> coefficients;
  Scaled_operator y{nullptr, nullptr, {}, {}};
  Step step = nullptr;
  std::vector<Block_scratch> scratch;  // one per thread, made on first use
};

Chebyshev_rows::Chebyshev_rows(const Sparse_graph_view& graph, double beta) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.n = graph.n;
  Laplacian_scale scale = laplacian_scale(graph);
  const Chebyshev_plan plan = make_plan(scale.lambda_bound, beta);
  if (plan.terms == 0) return;
  s.usable = true;
  s.identity = plan.h == 0;
  if (s.identity || s.n == 0) return;
  s.coefficients = chebyshev_exp_coefficients(plan.h);
  s.y = Scaled_operator{graph.offsets, graph.neighbours, {}, {}};
  const double factor = 2 / plan.lambda_bound;
  s.y.off_diagonal.resize(graph.offsets[s.n]);
  for (std::size_t e = 0; e < s.y.off_diagonal.size(); ++e) s.y.off_diagonal[e] = factor * std::fabs(graph.weights[e]);
  s.y.diagonal.resize(s.n);
  for (std::size_t i = 0; i < s.n; ++i) s.y.diagonal[i] = 1 - factor * scale.degree[i];
  static const Step step = machine_step();
  s.step = step;
}

Chebyshev_rows::~Chebyshev_rows() = default;
Chebyshev_rows::Chebyshev_rows(Chebyshev_rows&&) noexcept = default;

bool Chebyshev_rows::usable() const { return state_->usable; }
std::size_t Chebyshev_rows::size() const { return state_->n; }

std::size_t Chebyshev_rows::scratch_bytes(std::size_t n) { return n * (3 * block_width * sizeof(double) + 1); }

bool Chebyshev_rows::rows(std::size_t first, std::size_t count, double* out) {
  State& s = *state_;
  const std::size_t n = s.n;
  if (!s.usable || first > n || count > n - first) return false;
  if (count == 0) return true;
  if (s.identity) {
    for (std::size_t k = 0; k < count; ++k) {
      std::fill(out + k * n, out + (k + 1) * n, 0.0);
      out[k * n + first + k] = 1;
    }
    return true;
  }
  const std::size_t blocks = (count + block_width - 1) / block_width;
  const std::size_t threads = static_cast<std::size_t>(std::max(1, omp_get_max_threads()));
  while (s.scratch.size() < std::min(threads, blocks)) s.scratch.emplace_back(n);
  std::atomic<bool> finite{true};
#pragma omp parallel for schedule(dynamic, 1) num_threads(static_cast<int>(std::min(threads, blocks)))
  for (std::size_t b = 0; b < blocks; ++b) {
    if (stop_requested()) continue;  // a block takes milliseconds: the run ends soon after a stop
    const std::size_t offset = b * block_width;
    const std::size_t width = std::min(block_width, count - offset);
    double* rows_out = out + offset * n;
    expand_block(s.step, s.y, s.coefficients, n, first + offset, width,
                 s.scratch[static_cast<std::size_t>(omp_get_thread_num())], rows_out);
    bool ok = true;
    for (std::size_t v = 0; v < width * n; ++v) {
      ok = ok && std::isfinite(rows_out[v]);
      // No entry of the kernel is negative (the weights are taken as absolute values): one
      // that came out so is the expansion's rounding, and 0 is nearer.
      if (rows_out[v] < 0) rows_out[v] = 0;
    }
    if (!ok) finite.store(false, std::memory_order_relaxed);
  }
  throw_if_stop_requested();
  return finite.load();
}

bool chebyshev_kernel(const Sparse_graph_view& graph, double beta, double* out) {
  Chebyshev_rows rows(graph, beta);
  if (!rows.usable()) return false;
  const std::size_t n = graph.n;
  if (n == 0) return true;
  // Row i of the result is the expansion's column i, as on the streamed path: the blocks
  // land as columns and one transpose puts them in place.
  if (!rows.rows(0, n, out)) return false;
  transpose(out, n);
  return true;
}
