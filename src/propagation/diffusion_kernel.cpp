#include "propagation/diffusion_kernel.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

#include "propagation/chebyshev_kernel.h"
#include "propagation/series_kernel.h"
#include "propagation/lapack.h"
#include "core/memory.h"
#include "core/parameter.h"
#include "core/progress.h"
#include "core/run_error.h"
#include "core/stop.h"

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
// Once per process, however many threads (two Python threads computing kernels) get here:
// the initialisation of a function-level static runs once, and the others wait for it.
void claim_blas_buffers() {
  static const bool claimed = [] {
    constexpr lapack_int size = 512;
    std::vector<double> a(static_cast<std::size_t>(size) * size, 0.0), c(a.size());
    const double one = 1, zero = 0;
    dsyrk_("U", "N", &size, &size, &one, a.data(), &size, &zero, c.data(), &size, 1, 1);
    return true;
  }();
  (void)claimed;
}

// The dense path, on a kernel matrix that already holds H (see fill_negated_laplacian).
bool dense_kernel(Kernel_matrix& kernel, double beta, Eigensolver method) {
  const Index n = kernel.rows();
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
    throw_if_stop_requested();  // LAPACK cannot be interrupted: a stop takes effect once it returns
    Kernel_matrix product(n, n);
    advise_huge_pages(product.data(), matrix_bytes);
    if (!exponentiate(kernel.data(), lambda, beta, product.data(), n)) return false;
    kernel.swap(product);
    return true;
  }
  Kernel_matrix vectors(n, n);
  advise_huge_pages(vectors.data(), matrix_bytes);
  if (!eigen_relatively_robust(kernel, lambda, vectors)) return false;
  throw_if_stop_requested();  // as above
  return exponentiate(vectors.data(), lambda, beta, kernel.data(), n);
}

}  // namespace

Sparse_graph_view graph_of(const PPI& network) {
  return {network.size(), network.adjacency.offsets.data(), network.adjacency.neighbours.data(),
          network.co_express.data()};
}

void say_kernel_step_starts() {
  std::cout << "Start to calculate the diffusion kernel of the gene network (-D step)....";
  std::cout.flush();
}

std::unique_ptr<Kernel_row_computer> diffusion_kernel_rows(const PPI& network, double beta) {
  if (series_kernel_applies(graph_of(network), beta)) return series_kernel_rows(graph_of(network), beta);
  return std::make_unique<Chebyshev_rows>(graph_of(network), beta);
}

Kernel_method choose_kernel_method(std::size_t n, std::size_t entries, std::size_t terms, bool dense_fits) {
  if (terms == 0) return Kernel_method::dense;
  if (!dense_fits) return Kernel_method::expansion;
  const double genes = static_cast<double>(n);
  const double expansion = static_cast<double>(terms) * static_cast<double>(entries) * genes;
  const double dense = genes * genes * genes;
  return expansion * expansion_seconds_per_update < dense * dense_seconds_per_cube ? Kernel_method::expansion
                                                                                   : Kernel_method::dense;
}

Kernel_plan plan_diffusion_kernel(const PPI& network, double beta, Kernel_method requested, bool kernel_held) {
  Kernel_plan plan;
  const std::size_t n = network.size();
  const double genes = static_cast<double>(n);
  plan.terms = plan_chebyshev_kernel(graph_of(network), beta).terms;
  plan.expansion_seconds = plan.terms == 0 ? std::numeric_limits<double>::infinity()
                                           : static_cast<double>(plan.terms) *
                                                 static_cast<double>(network.edge_entries()) * genes *
                                                 expansion_seconds_per_update;
  plan.dense_seconds = genes * genes * genes * dense_seconds_per_cube;

  // The same tests dense_kernel makes, from dsyevd's documented workspace of 1 + 6n + 2n^2.
  const std::uint64_t matrix_bytes = static_cast<std::uint64_t>(n) * n * sizeof(double);
  const std::uint64_t kernel_to_come = kernel_held ? 0 : matrix_bytes;
  const double work_doubles = 1 + 6 * genes + 2 * genes * genes;
  const bool divide_and_conquer_fits =
      work_doubles <= static_cast<double>(INT_MAX) &&
      memory_fits(kernel_to_come + std::max(static_cast<std::uint64_t>(work_doubles) * sizeof(double), matrix_bytes));
  const bool dense_fits = divide_and_conquer_fits || memory_fits(kernel_to_come + matrix_bytes);

  // The series for a tiny beta holds no more than the expansion does.
  if (series_kernel_applies(graph_of(network), beta)) requested = Kernel_method::expansion;
  switch (requested) {
    case Kernel_method::automatic:
      plan.method = choose_kernel_method(n, network.edge_entries(), plan.terms, dense_fits);
      break;
    case Kernel_method::expansion:
      plan.method = plan.terms > 0 ? Kernel_method::expansion : Kernel_method::dense;
      break;
    case Kernel_method::dense:
      plan.method = Kernel_method::dense;
      break;
  }
  plan.peak_matrices = plan.method == Kernel_method::expansion ? 1 : divide_and_conquer_fits ? 3 : 2;
  return plan;
}

bool compute_diffusion_kernel(const PPI& network, double beta, Kernel_matrix& kernel, Kernel_method method,
                              Eigensolver solver) {
  const Index n = static_cast<Index>(network.size());
  if (kernel.rows() != n || kernel.cols() != n) kernel.resize(n, n);
  if (n == 0) return true;
  // H is written first on either path: the dense path starts from it, the kernel's pages are
  // then resident when the plan measures the free memory, and the expansion's parallel loop
  // is spared the page faults (at 20,000 genes it took twice as long with them).
  if (!fill_negated_laplacian(network, kernel)) return false;
  throw_if_stop_requested();
  if (method != Kernel_method::dense) method = plan_diffusion_kernel(network, beta, method, true).method;
  // For a tiny beta the expansion's place is the series' (see series_kernel.h); the
  // eigensolver, asked for by name, stays what it is.
  if (method == Kernel_method::expansion && series_kernel_applies(graph_of(network), beta))
    return series_kernel(graph_of(network), beta, kernel.data());
  if (method == Kernel_method::expansion) return chebyshev_kernel(graph_of(network), beta, kernel.data());
  if (!dense_kernel(kernel, beta, solver)) return false;
  // The weights are taken as absolute values, so no entry of the kernel is negative: one that
  // came out so is the eigensolver's rounding, of the order of 1e-16, and 0 is nearer.
  double* values = kernel.data();
  const auto entries = static_cast<std::ptrdiff_t>(kernel.size());
#pragma omp parallel for schedule(static) if (entries > 65536)
  for (std::ptrdiff_t k = 0; k < entries; ++k)
    if (values[k] < 0) values[k] = 0;
  return true;
}

