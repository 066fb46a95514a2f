// Network propagation at scale: the -D kernel, its file written and read back, and the -G
// scores, timed on one network. bench/propagation.py runs it next to numpy on the same
// matrices and prints the ratios.
//
// Usage: bench_propagation NETWORK GENE_LIST WORK_DIR [BETA] [RESTART]
// Writes into WORK_DIR: edges.tsv (i, j, |w| for i < j, gene order), weights.txt (initial
// weights in gene order), kernel.bin (the computed kernel, raw doubles, column-major),
// scores.txt (the -G scores) and the kernel file; prints "name value" lines.
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "input/gene_list.h"
#include "input/network.h"
#include "propagation/diffusion_kernel.h"
#include "run/environment.h"
#include "propagation/importance.h"
#include "propagation/kernel_file.h"
#include "results/output_files.h"
#include "core/memory.h"
#include "core/parameter.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double peak_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: bench_propagation NETWORK GENE_LIST WORK_DIR [BETA] [RESTART]\n";
    return 2;
  }
  const std::string work = argv[3];
  Parameter parameters;
  parameters.job = work + "/bench";
  if (argc > 4) parameters.diffusion_beta = std::stod(argv[4]);
  if (argc > 5) parameters.restart_prob = std::stod(argv[5]);

  std::ifstream network_in(argv[1], std::ios::binary);
  PPI network(network_in);
  network.ppi_filter();
  std::ifstream list_in(argv[2], std::ios::binary);
  // The readers report their counts on standard output; keep this program's output clean.
  std::streambuf* console = std::cout.rdbuf(nullptr);
  Gene_list genes(list_in, parameters);
  genes.gene_overlap(network, output_file_name(Output_key::seed_genes, parameters.job, parameters));
  std::cout.rdbuf(console);
  const auto n = static_cast<Eigen::Index>(network.size());

  {
    std::ofstream edges(work + "/edges.tsv");
    edges.precision(17);
    for (Eigen::Index i = 0; i < n; ++i)
      for (auto e = network.adjacency.offsets[i]; e < network.adjacency.offsets[i + 1]; ++e)
        if (network.adjacency.neighbours[e] > i) edges << i << '\t' << network.adjacency.neighbours[e] << '\t' << std::fabs(network.co_express[e]) << '\n';
    std::ofstream weights(work + "/weights.txt");
    weights.precision(17);
    for (const auto& entry : genes.fold_change) weights << entry.second << '\n';
  }
  std::printf("genes %lld\nedge_entries %zu\n", static_cast<long long>(n), network.edge_entries());
  const double base_mib = peak_mib();

  // -G first, as the driver runs it; a few repeats since one solve is quick.
  int repeats = 0;
  double walk_seconds = 0;
  Walk_result walk;
  while (repeats < 3 || (walk_seconds < 0.2 && repeats < 1000)) {
    const auto start = std::chrono::steady_clock::now();
    walk = solve_random_walk(network, genes.fold_change, parameters.restart_prob);
    walk_seconds += seconds_since(start);
    ++repeats;
  }
  std::printf("walk_seconds %.6f\nwalk_dense_fallback %d\n", walk_seconds / repeats, walk.used_dense ? 1 : 0);
  {
    std::FILE* scores = std::fopen((work + "/scores.txt").c_str(), "w");
    for (double x : walk.scores) std::fprintf(scores, "%.17g\n", x);
    std::fclose(scores);
  }

  Kernel_matrix kernel(n, n);
  advise_huge_pages(kernel.data(), sizeof(double) * kernel.size());  // as the driver does
  auto start = std::chrono::steady_clock::now();
  if (!compute_diffusion_kernel(network, parameters.diffusion_beta, kernel, kernel_method_from_environment())) {
    std::cerr << "kernel failed\n";
    return 1;
  }
  std::printf("kernel_seconds %.3f\n", seconds_since(start));
  std::printf("kernel_peak_mib %.1f\nkernel_matrix_mib %.1f\nbefore_kernel_mib %.1f\n", peak_mib(),
              static_cast<double>(n) * static_cast<double>(n) * 8 / 1048576.0, base_mib);
  {
    std::FILE* raw = std::fopen((work + "/kernel.bin").c_str(), "wb");
    std::fwrite(kernel.data(), sizeof(double), static_cast<std::size_t>(n * n), raw);
    std::fclose(raw);
  }

  const std::string path = work + "/bench_kernel.txt";
  start = std::chrono::steady_clock::now();
  if (write_kernel_file(path, kernel) != Write_status::written) {
    std::cerr << "cannot write " << path << "\n";
    return 1;
  }
  std::printf("write_seconds %.3f\n", seconds_since(start));

  Kernel_matrix back(n, n);
  advise_huge_pages(back.data(), sizeof(double) * back.size());
  start = std::chrono::steady_clock::now();
  if (!read_kernel_file(path, back)) {
    std::cerr << "cannot read " << path << "\n";
    return 1;
  }
  std::printf("read_seconds %.3f\n", seconds_since(start));
  std::printf("read_max_relative_change %.3g\n", ((back - kernel).cwiseAbs().maxCoeff()) / kernel.cwiseAbs().maxCoeff());
  return 0;
}
