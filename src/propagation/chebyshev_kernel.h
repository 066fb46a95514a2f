#pragma once
// The diffusion kernel exp(beta H), H = A - D the negated weighted Laplacian, by a Chebyshev
// expansion applied to the identity in blocks of columns. It costs about
// terms x nonzeros x n multiply-adds instead of the eigensolver's n^3, and needs no memory of
// size n^2 beyond the output. Plain types only, so callers can hand over any CSR storage.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "propagation/kernel_blocks.h"

// A symmetric weighted graph in compressed rows, without self-loops: the neighbours of i are
// neighbours[offsets[i] .. offsets[i + 1]) with weights at the same positions. Absolute
// values of the weights are used.
struct Sparse_graph_view {
  std::size_t n = 0;
  const std::size_t* offsets = nullptr;  // n + 1 entries
  const std::uint32_t* neighbours = nullptr;
  const double* weights = nullptr;
};

// Coefficients c_0 .. c_K of exp(h (y - 1)) = c_0 + sum_k c_k T_k(y) on [-1, 1], that is
// c_0 = exp(-h) I_0(h) and c_k = 2 exp(-h) I_k(h), with K the smallest index for which the
// dropped coefficients sum below tolerance. As |T_k| <= 1 there, that sum bounds the error
// of every entry of the truncated matrix function. About 8.6 sqrt(h) terms at 1e-16 for
// large h; {1} for h = 0; empty for a negative or non-finite h, or one above 1e10 (over a
// million terms). No overflow anywhere; checked to 1e-11 relative from 1e-6 to 1e6.
std::vector<double> chebyshev_exp_coefficients(double h, double tolerance = 1e-16);

// What the expansion of one network and beta costs: lambda_bound >= the largest magnitude of
// an eigenvalue of H (max over edges of d_u + d_v, d the weighted degrees), h = beta *
// lambda_bound / 2, and terms = the number of coefficients, each one sparse product per
// column (diffusion_kernel.h keeps the measured time of one). terms is 0 when the weights,
// the bound or beta are not finite, beta is negative, or h is beyond what
// chebyshev_exp_coefficients takes.
struct Chebyshev_plan {
  double lambda_bound = 0;
  double h = 0;
  std::size_t terms = 0;
};
Chebyshev_plan plan_chebyshev_kernel(const Sparse_graph_view& graph, double beta);

// Rows of the kernel on demand, so that it can be produced a block at a time and never held
// whole. Row i is the expansion applied to identity column i (the kernel is symmetric in exact
// arithmetic; the computed one agrees with its transpose to rounding, not to the bit). Its
// values do not depend on the range asked for, the order of the calls or the number of OpenMP
// threads. A later split of the rows between processes can call rows() on its own range.
class Chebyshev_rows final : public Kernel_row_computer {
 public:
  // The graph's storage must outlive this object.
  Chebyshev_rows(const Sparse_graph_view& graph, double beta);
  ~Chebyshev_rows() override;
  Chebyshev_rows(Chebyshev_rows&&) noexcept;
  Chebyshev_rows& operator=(Chebyshev_rows&&) = delete;

  // False when the plan has no terms (see plan_chebyshev_kernel): rows() then fails.
  bool usable() const override;
  std::size_t size() const override;

  // Rows first .. first + count - 1 into out (count x n, row-major). False when an entry is
  // not finite or the range is not inside the kernel. Runs its own OpenMP parallel loop over
  // blocks of 16 rows; call from one thread.
  bool rows(std::size_t first, std::size_t count, double* out) override;

  // Scratch each computing thread holds for a network of n genes.
  static std::size_t scratch_bytes(std::size_t n);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Fills out (n x n, column-major, leading dimension n) with exp(beta H); rows and columns in
// the graph's order. Row i is Chebyshev_rows' row i, so a kernel held whole and one produced
// in row blocks are the same to the bit; entries between two connected components are exactly
// zero, and nothing depends on the number of OpenMP threads. Returns false (out then
// undefined) when an entry would not be finite or the plan has no terms. Runs its own OpenMP
// parallel loop; call it from one thread.
// Throws Stop_requested (core/stop.h) when a stop is requested while it runs.
bool chebyshev_kernel(const Sparse_graph_view& graph, double beta, double* out);
