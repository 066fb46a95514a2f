// Prints what the -D step would do on a network file, without computing the kernel: the
// expansion's terms and h, both time estimates, the path the automatic choice takes and the
// step's peak in n x n matrices. bench/kernel_paths.py reads its output.
//
//   bench_kernel_plan NETWORK_FILE [BETA]   (BETA defaults to the program's 0.01)
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "core/parameter.h"
#include "input/network.h"
#include "propagation/chebyshev_kernel.h"
#include "propagation/diffusion_kernel.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: bench_kernel_plan NETWORK_FILE [BETA]\n";
    return 2;
  }
  const double beta = argc > 2 ? std::atof(argv[2]) : Parameter().diffusion_beta;
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "cannot open " << argv[1] << "\n";
    return 1;
  }
  PPI network(in);
  network.ppi_filter();
  const Sparse_graph_view graph{network.size(), network.adjacency.offsets.data(),
                                network.adjacency.neighbours.data(), network.co_express.data()};
  const Chebyshev_plan expansion = plan_chebyshev_kernel(graph, beta);
  const Kernel_plan plan = plan_diffusion_kernel(network, beta, Kernel_method::automatic, false);
  std::printf("genes %zu\nentries %zu\nlambda_bound %.6g\nh %.6g\nterms %zu\n", network.size(),
              network.edge_entries(), expansion.lambda_bound, expansion.h, plan.terms);
  std::printf("expansion_estimate_s %.4g\ndense_estimate_s %.4g\nautomatic %s\npeak_matrices %g\n",
              plan.expansion_seconds, plan.dense_seconds,
              plan.method == Kernel_method::expansion ? "expansion" : "dense", plan.peak_matrices);
  return 0;
}
