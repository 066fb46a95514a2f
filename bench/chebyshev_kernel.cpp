// The diffusion kernel by Chebyshev expansion against the dense eigensolver path, on
// seeded power-law networks of E = 5n edges (Chung-Lu weights as in generate_inputs.py).
//
// Baseline, in the same process: compute_diffusion_kernel with divide and conquer (dsyevd
// plus one rank-n update). Reported per n: both times, their ratio (good: well below 1 from
// a few thousand genes), the largest entry difference, and the two rates a caller needs to
// choose a path: Chebyshev seconds / (terms x adjacency entries x n) and dense seconds / n^3.
//
// Usage: bench_chebyshev_kernel [BETA] [n ...]   (default: 0.01, 2000 5000)
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "input/network.h"
#include "power_law_network.h"
#include "propagation/chebyshev_kernel.h"
#include "propagation/diffusion_kernel.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}


}  // namespace

int main(int argc, char** argv) {
  const double beta = argc > 1 ? std::atof(argv[1]) : 0.01;
  std::vector<std::size_t> sizes;
  for (int a = 2; a < argc; ++a) sizes.push_back(std::strtoul(argv[a], nullptr, 10));
  if (sizes.empty()) sizes = {2000, 5000};
  const int threads = omp_get_max_threads();
  std::printf("beta %g, %d threads\n", beta, threads);
  std::printf("%7s %9s %6s %9s %9s %9s %9s %8s %10s %10s %10s\n", "n", "nnz", "terms", "h", "cheb_1t_s",
              "cheb_s", "dense_s", "ratio", "max_diff", "cheb_rate", "dense_rate");
  for (std::size_t n : sizes) {
    const PPI network = power_law_network(n, 1);
    const Sparse_graph_view graph{n, network.adjacency.offsets.data(), network.adjacency.neighbours.data(),
                                  network.co_express.data()};
    const Chebyshev_plan plan = plan_chebyshev_kernel(graph, beta);
    std::vector<double> cheb(n * n);

    omp_set_num_threads(1);
    auto start = std::chrono::steady_clock::now();
    chebyshev_kernel(graph, beta, cheb.data());
    const double one_thread = seconds_since(start);
    omp_set_num_threads(threads);
    start = std::chrono::steady_clock::now();
    const bool ok = chebyshev_kernel(graph, beta, cheb.data());
    const double cheb_seconds = seconds_since(start);

    Kernel_matrix dense;
    start = std::chrono::steady_clock::now();
    const bool dense_ok = compute_diffusion_kernel(network, beta, dense, Kernel_method::dense, Eigensolver::divide_and_conquer);
    const double dense_seconds = seconds_since(start);

    double difference = 0;
    for (std::size_t i = 0; i < n * n; ++i) difference = std::max(difference, std::fabs(cheb[i] - dense.data()[i]));
    if (!ok || !dense_ok) std::printf("failed: chebyshev %d dense %d\n", ok, dense_ok);
    const double work = static_cast<double>(plan.terms) * static_cast<double>(network.edge_entries()) * n;
    std::printf("%7zu %9zu %6zu %9.3g %9.3f %9.3f %9.3f %8.4f %10.2e %10.3e %10.3e\n", n, network.edge_entries(),
                plan.terms, plan.h, one_thread, cheb_seconds, dense_seconds, cheb_seconds / dense_seconds,
                difference, cheb_seconds / work, dense_seconds / (static_cast<double>(n) * n * n));
  }
}
