#include "propagation/diffusion_kernel.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <memory>
#include <vector>

#include "propagation/lapack.h"
#include "core/memory.h"
#include "core/parameter.h"
#include "core/progress.h"
#include "core/run_error.h"

namespace {

using Index = Eigen::Index;

// Smaller matrices are filled and mirrored on one thread: starting threads costs more.
constexpr Index parallel_size = 256;

// H = A - D: A(i, j) = |w(i, j)|, diagonal = minus the column sums. The whole matrix is
// written (the eigensolvers read only the upper triangle), which also makes the pages
// resident before the free memory is measured. Returns false when an entry is not finite
// (weights near the largest double overflow the sums): no eigensolver is given that.
bool fill_negated_laplacian(const PPI& network, Kernel_matrix& h) {
  const Index n = h.rows();
  double* data = h.data();
  bool finite = true;
#pragma omp parallel for schedule(static) reduction(&& : finite) if (n > parallel_size)
  for (Index j = 0; j < n; ++j) {
    double* column = data + j * n;
    std::fill(column, column + n, 0.0);
    double sum = 0;
    for (std::size_t e = network.adjacency.offsets[j]; e < network.adjacency.offsets[j + 1]; ++e) {
      const double weight = std::fabs(network.co_express[e]);
      column[network.adjacency.neighbours[e]] = weight;
      sum += weight;
    }
    column[j] = -sum;
    finite = finite && std::isfinite(sum);
  }
  return finite;
}

// out = V diag(exp(beta lambda)) V^T, as (V S)(V S)^T with S = diag(exp(beta lambda / 2)):
// one symmetric rank-k update does half the work of a general product. v is scaled in
// place; out must not overlap it. Returns false when an entry is not finite.
bool exponentiate(double* v, const std::vector<double>& lambda, double beta, double* out, Index n) {
#pragma omp parallel for schedule(static) if (n > parallel_size)
  for (Index j = 0; j < n; ++j) {
    const double scale = std::exp(beta * lambda[j] / 2);
    double* column = v + j * n;
    for (Index i = 0; i < n; ++i) column[i] *= scale;
  }
  const lapack_int size = static_cast<lapack_int>(n);
  const double one = 1, zero = 0;
  dsyrk_("U", "N", &size, &size, &one, v, &size, &zero, out, &size, 1, 1);

  // Mirror the upper triangle into the lower one in tiles (the source is read across
  // columns), checking every value once on the way.
  constexpr Index tile = 64;
  const Index tiles = (n + tile - 1) / tile;
  std::atomic<bool> finite{true};
#pragma omp parallel for schedule(dynamic, 1) if (n > parallel_size)
  for (Index jt = 0; jt < tiles; ++jt) {
    bool ok = true;
    const Index j0 = jt * tile, j1 = std::min(n, j0 + tile);
    for (Index it = jt; it < tiles; ++it) {
      const Index i0 = it * tile, i1 = std::min(n, i0 + tile);
      for (Index j = j0; j < j1; ++j) {
        for (Index i = std::max(i0, j); i < i1; ++i) {
          const double value = out[j + i * n];  // upper entry (j, i)
          ok = ok && std::isfinite(value);
          out[i + j * n] = value;
        }
      }
    }
    if (!ok) finite.store(false, std::memory_order_relaxed);
  }
  return finite.load();
}

// Divide and conquer in place; the eigenvectors end up in h. Returns false on INFO != 0.
bool eigen_divide_and_conquer(Kernel_matrix& h, std::vector<double>& lambda, double work_size, lapack_int iwork_size) {
  const lapack_int n = static_cast<lapack_int>(h.rows());
  const lapack_int lwork = static_cast<lapack_int>(work_size);
  std::unique_ptr<double[]> work(new double[static_cast<std::size_t>(lwork)]);
  advise_huge_pages(work.get(), static_cast<std::size_t>(lwork) * sizeof(double));
  std::vector<lapack_int> iwork(static_cast<std::size_t>(iwork_size));
  lapack_int info = 0;
  dsyevd_("V", "U", &n, h.data(), &n, lambda.data(), work.get(), &lwork, iwork.data(), &iwork_size, &info, 1, 1);
  return info == 0;
}

// Relatively robust representations: reads h's upper triangle, eigenvectors into z.
bool eigen_relatively_robust(Kernel_matrix& h, std::vector<double>& lambda, Kernel_matrix& z) {
  const lapack_int n = static_cast<lapack_int>(h.rows());
  const double vl = 0, vu = 0, abstol = 0;
  const lapack_int il = 0, iu = 0;
  lapack_int found = 0, info = 0, lwork = -1, liwork = -1, iwork_query = 0;
  double work_query = 0;
  std::vector<lapack_int> isuppz(2 * static_cast<std::size_t>(n));
  dsyevr_("V", "A", "U", &n, h.data(), &n, &vl, &vu, &il, &iu, &abstol, &found, lambda.data(), z.data(), &n,
          isuppz.data(), &work_query, &lwork, &iwork_query, &liwork, &info, 1, 1, 1);
  if (info != 0) return false;
  lwork = static_cast<lapack_int>(work_query);
  liwork = iwork_query;
  std::vector<double> work(static_cast<std::size_t>(lwork));
  std::vector<lapack_int> iwork(static_cast<std::size_t>(liwork));
  dsyevr_("V", "A", "U", &n, h.data(), &n, &vl, &vu, &il, &iu, &abstol, &found, lambda.data(), z.data(), &n,
          isuppz.data(), work.data(), &lwork, iwork.data(), &liwork, &info, 1, 1, 1);
  return info == 0 && found == n;
}

// OpenBLAS takes a large buffer per thread on its first level-3 call and, when the address
// space is too short for it, retries for ever. Making that call now, on a small product that
// all threads share, puts the buffers in place before the free memory is measured, so the
// choice of method sees them and a shortage ends in an allocation failure instead of a hang.
void claim_blas_buffers() {
  static bool claimed = false;
  if (claimed) return;
  claimed = true;
  constexpr lapack_int size = 512;
  std::vector<double> a(static_cast<std::size_t>(size) * size, 0.0), c(a.size());
  const double one = 1, zero = 0;
  dsyrk_("U", "N", &size, &size, &one, a.data(), &size, &zero, c.data(), &size, 1, 1);
}

}  // namespace

bool compute_diffusion_kernel(const PPI& network, double beta, Kernel_matrix& kernel, Eigensolver method) {
  const Index n = static_cast<Index>(network.size());
  if (kernel.rows() != n || kernel.cols() != n) kernel.resize(n, n);
  if (n == 0) return true;
  if (!fill_negated_laplacian(network, kernel)) return false;
  claim_blas_buffers();

  std::vector<double> lambda(static_cast<std::size_t>(n));
  const lapack_int size = static_cast<lapack_int>(n);
  const std::uint64_t matrix_bytes = static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(n) * sizeof(double);

  // Divide and conquer needs a workspace of about two more matrices while it runs and one
  // more for the product afterwards; when that does not fit (or its size overflows the
  // LAPACK integer) the eigenvectors go to a second matrix instead.
  double work_size = 0;
  lapack_int iwork_size = 0;
  if (method != Eigensolver::relatively_robust) {
    lapack_int info = 0, query = -1;
    double work_query = 0;
    dsyevd_("V", "U", &size, kernel.data(), &size, lambda.data(), &work_query, &query, &iwork_size, &query, &info, 1,
            1);
    if (info != 0) return false;
    work_size = work_query;
    const bool representable = work_size <= static_cast<double>(INT_MAX);
    const std::uint64_t work_bytes = static_cast<std::uint64_t>(work_size) * sizeof(double);
    if (method == Eigensolver::automatic)
      method = representable && memory_fits(std::max(work_bytes, matrix_bytes)) ? Eigensolver::divide_and_conquer
                                                                                : Eigensolver::relatively_robust;
    else if (!representable)
      method = Eigensolver::relatively_robust;
  }

  if (method == Eigensolver::divide_and_conquer) {
    if (!eigen_divide_and_conquer(kernel, lambda, work_size, iwork_size)) return false;
    Kernel_matrix product(n, n);
    advise_huge_pages(product.data(), matrix_bytes);
    if (!exponentiate(kernel.data(), lambda, beta, product.data(), n)) return false;
    kernel.swap(product);
    return true;
  }
  Kernel_matrix vectors(n, n);
  advise_huge_pages(vectors.data(), matrix_bytes);
  if (!eigen_relatively_robust(kernel, lambda, vectors)) return false;
  return exponentiate(vectors.data(), lambda, beta, kernel.data(), n);
}

void PPI::diff_kern_calc(Kernel_matrix& kernel, Gene_list&, Parameter& parameters) {
  std::cout << "Start to calculate the diffusion kernel of the gene network (-D step)....";
  std::cout.flush();
  bool computed = false;
  {
    Progress progress("diffusion kernel");
    computed = compute_diffusion_kernel(*this, parameters.diffusion_beta, kernel);
  }
  if (!computed)
    throw fail_stdout("Tavenor 2.0 is unable to calculate your network's diffusion kernel!\n");
  std::cout << "done!\n";
  std::cout.flush();
}
