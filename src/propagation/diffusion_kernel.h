#pragma once
// The diffusion kernel exp(-beta L) of a network, L the weighted Laplacian built from
// absolute edge weights. PPI::diff_kern_calc wraps this with the step's console messages.
#include "input/network.h"

// How the symmetric eigendecomposition is done. automatic takes divide and conquer (dsyevd,
// peak about three n x n matrices) when the memory allows it, otherwise dsyevr (two).
enum class Eigensolver { automatic, divide_and_conquer, relatively_robust };

// Fills kernel (resized to n x n, n the network's gene count; rows and columns in gene order)
// as V diag(exp(beta lambda)) V^T, V the eigenvectors of -L. The result is exactly
// symmetric. Returns false when LAPACK reports a failure or an entry is not finite; the
// matrix is then undefined. Uses the BLAS library's threads; call from one thread.
bool compute_diffusion_kernel(const PPI& network, double beta, Kernel_matrix& kernel,
                              Eigensolver method = Eigensolver::automatic);
