#pragma once
// The diffusion kernel exp(-beta L) of a network, L the weighted Laplacian built from
// absolute edge weights. PPI::diff_kern_calc wraps this with the step's console messages.
#include <cstddef>
#include <memory>

#include "core/run_error.h"
#include "core/settings.h"
#include "input/network.h"
#include "propagation/chebyshev_kernel.h"

// The -D step's first words on standard output, flushed before the long work; "done!" ends
// the line once the kernel is computed.
void say_kernel_step_starts();

// The rows of the diffusion kernel exp(beta H) of network (the Chebyshev expansion), whose
// storage must outlive them.
std::unique_ptr<Kernel_row_computer> diffusion_kernel_rows(const PPI& network, double beta);

// The network's edges as the expansion reads them (chebyshev_kernel.h), a view into its
// adjacency: valid while the network lives and is not changed.
Sparse_graph_view graph_of(const PPI& network);

// Two ways to the same kernel (equal to rounding), as Kernel_method (core/settings.h) names
// them: the dense eigendecomposition, about n^3 work and two or three n x n matrices, or the
// Chebyshev expansion of chebyshev_kernel.h, about terms x adjacency entries x n work and the
// kernel matrix alone. automatic picks one per network with choose_kernel_method.

// How the dense path's symmetric eigendecomposition is done. automatic takes divide and
// conquer (dsyevd, peak about three n x n matrices) when the memory allows it, otherwise
// dsyevr (two).
enum class Eigensolver { automatic, divide_and_conquer, relatively_robust };

// Wall seconds per unit of work of each path, the one place the choice takes them from.
// Measured by bench_chebyshev_kernel (bench/README.md) on two threads of the 2-core
// development machine, AVX2 build, OpenBLAS 0.3.21, power-law networks of 2000 and 5000 genes
// with 5n edges: the expansion per term x adjacency entry x column (7e-11 to 9.5e-11 for 20
// to 185 terms), divide and conquer with its product per n^3 (9.2e-11 to 1.2e-10; n = 5000 in
// 11.5 s). One thread takes about twice as long on both, so the choice holds either way.
inline constexpr double expansion_seconds_per_update = 9e-11;
inline constexpr double dense_seconds_per_cube = 1.0e-10;

// The path for n genes, `entries` adjacency entries (both directions) and an expansion of
// `terms` terms (0: the expansion cannot be used). The expansion is taken when it can be and
// either the dense path's second matrix does not fit (dense_fits false) or its estimate,
// terms x entries x n x expansion_seconds_per_update, is below n^3 x dense_seconds_per_cube.
// Never returns automatic.
Kernel_method choose_kernel_method(std::size_t n, std::size_t entries, std::size_t terms, bool dense_fits);

// What the kernel step of one network and beta will do, worked out without computing it.
struct Kernel_plan {
  Kernel_method method = Kernel_method::dense;  // expansion or dense
  std::size_t terms = 0;                        // of the expansion; 0 when it cannot be used
  double expansion_seconds = 0;                 // estimates from the rates above
  double dense_seconds = 0;
  // n x n matrices held at the step's peak, the kernel included: 1 for the expansion, 3 for
  // divide and conquer when its workspace fits, otherwise 2.
  double peak_matrices = 1;
};

// Plans the step: `requested` automatic chooses with choose_kernel_method against the memory
// available now; expansion or dense are followed, except that an expansion without terms (a
// weight so large it would need over a million) falls back to dense. kernel_held says whether
// the n x n kernel matrix is already allocated and resident, so the memory check counts it or
// not. Cheap: one pass over the edges.
Kernel_plan plan_diffusion_kernel(const PPI& network, double beta, Kernel_method requested, bool kernel_held);

// Fills kernel (resized to n x n, n the network's gene count; rows and columns in gene order)
// with exp(beta H), H = -L, by the given path (automatic: as plan_diffusion_kernel chooses).
// The dense path gives an exactly symmetric result, the expansion one symmetric to rounding
// whose row i is Chebyshev_rows' row i; the expansion's entries between connected components
// are exact zeros, the dense path's rounding noise. solver applies to the dense
// path only. Returns false when LAPACK reports a failure or an entry is not finite; the matrix
// is then undefined. Uses OpenMP and the BLAS library's threads; call from one thread.
bool compute_diffusion_kernel(const PPI& network, double beta, Kernel_matrix& kernel,
                              Kernel_method method = Kernel_method::automatic,
                              Eigensolver solver = Eigensolver::automatic);
