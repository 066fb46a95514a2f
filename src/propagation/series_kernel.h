#pragma once
// The diffusion kernel exp(beta H) for a beta so small against the weighted degrees that the
// eigensolver and the Chebyshev expansion lose its off-diagonal values: both are accurate to
// some 1e-16 of the largest entry, 1 on the diagonal, so at -d 1e-20 every value off it (about
// beta times a weight) was 0 or noise of either sign. Here exp(beta H) = exp(-beta c)
// exp(beta (c I + H)) with c the largest weighted degree, and c I + H has no negative entry:
// its Taylor series adds non-negative terms only, so every entry comes out to a few units in
// its own last place, the first-order term beta w exactly as the product, and none negative.
#include <cstddef>
#include <memory>

#include "propagation/chebyshev_kernel.h"
#include "propagation/kernel_blocks.h"

// Whether beta is small enough for the series: beta times the bound on H's spectral radius
// (plan_chebyshev_kernel's lambda_bound) at most 2^-20, so that a few terms reach every entry
// that does not underflow. False for a beta or weights that are not finite.
bool series_kernel_applies(const Sparse_graph_view& graph, double beta);

// Rows of the kernel by the series, as Kernel_row_computer describes; row i is the series
// applied to e_i. usable() only where series_kernel_applies.
std::unique_ptr<Kernel_row_computer> series_kernel_rows(const Sparse_graph_view& graph, double beta);

// Fills out (n x n, column-major) with the kernel by the series; false when it does not
// apply or an entry is not finite. Runs its own OpenMP loop; call from one thread.
bool series_kernel(const Sparse_graph_view& graph, double beta, double* out);
