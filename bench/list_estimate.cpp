// The streamed run's estimate of its candidate lists: what the sample of kernel rows taken
// before -D costs against the -D step's own computation of every row, and how far the
// estimate lies from the lists' real size, on seeded power-law networks of E = 5n edges
// (hubs spread at random over the gene order, as in bench_chebyshev_kernel).
//
// Per n, in one process: the sample (4 blocks of 16 rows, each its own call, as the run makes
// it) with the estimate, timed; every row in the run's blocks, timed (the -D step without
// its text); the ratio of the two (good: about 128 / n on two threads, at most a few percent);
// then the lists built from every row at the thresholds of all edges, and estimate / real for
// -P 1 -C and -P 4 -C --permutations (good: within the factor of 2 the README states).
//
// Usage: bench_list_estimate [BETA] [n ...]   (default: 0.01, 10000)
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "clustering/candidates.h"
#include "clustering/clustering_threshold.h"
#include "clustering/merge_order.h"
#include "clustering/scan_run.h"
#include "core/parameter.h"
#include "input/network.h"
#include "power_law_network.h"
#include "propagation/chebyshev_kernel.h"
#include "kernel_paths/list_estimate.h"
#include "propagation/kernel_blocks.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}


// The lists a run gathers in one look, from every row at the thresholds of all edges.
std::uint64_t real_lists(const Parameter& p, const PPI& network, const std::vector<double>& rows) {
  const std::size_t n = network.size();
  std::vector<double> values;
  for (std::size_t a = 0; a < n; ++a)
    for (std::size_t e = network.adjacency.offsets[a]; e < network.adjacency.offsets[a + 1]; ++e)
      values.push_back(rows[a * n + network.adjacency.neighbours[e]]);
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  std::vector<double> thresholds = scan_thresholds(values, scan_level(p.search_level)), by_gene;
  thresholds.push_back(clustering_threshold(values, 0.1));
  if (p.permutations > 0) {
    by_gene.push_back(clustering_threshold(values, p.neighborhood));
    for (double r : scan_neighborhoods(scan_level(p.search_level))) by_gene.push_back(clustering_threshold(values, r));
  }
  std::vector<double> scores(n);
  for (std::size_t i = 0; i < n; ++i) scores[i] = static_cast<double>((i * 7919) % 101);
  const Merge_layout layout = make_merge_layout(scores);
  Candidate_builder in_order(layout, thresholds);
  in_order.add_rows(0, n, rows.data());
  std::uint64_t bytes = in_order.bytes();
  if (!by_gene.empty()) {
    Gene_lists_builder genes(n, by_gene);
    genes.add_rows(0, n, rows.data());
    bytes += genes.bytes();
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  const double beta = argc > 1 ? std::atof(argv[1]) : 0.01;
  std::vector<std::size_t> sizes;
  for (int a = 2; a < argc; ++a) sizes.push_back(std::strtoul(argv[a], nullptr, 10));
  if (sizes.empty()) sizes = {10000};
  std::printf("beta %g, %d threads\n", beta, omp_get_max_threads());
  std::printf("%7s %10s %10s %8s   %-28s %10s %10s %6s\n", "n", "sample_s", "all_rows_s", "ratio", "steps", "estimate",
              "real", "e/r");
  for (std::size_t n : sizes) {
    const PPI network = power_law_network(n, 1);
    const Sparse_graph_view graph{n, network.adjacency.offsets.data(), network.adjacency.neighbours.data(),
                                  network.co_express.data()};
    Parameter p14[2];
    p14[0].search_level = 1;
    p14[1].search_level = 4;
    p14[1].permutations = 10;
    for (Parameter& p : p14) p.parameter_greedy_search = p.clustering_calc = true;

    // The sample and both estimates, as before the -D step.
    auto start = std::chrono::steady_clock::now();
    Chebyshev_rows sampler(graph, beta);
    Kernel_sample sample(n);
    std::vector<double> buffer;
    for (const auto& [first, count] : sample.blocks()) {
      buffer.resize(count * n);
      if (!sampler.rows(first, count, buffer.data())) return 1;
      sample.take(first, count, buffer.data());
    }
    const std::vector<double> values = sample_edge_values(network, sample);
    const List_estimate estimate[2] = {estimate_lists(p14[0], values, sample), estimate_lists(p14[1], values, sample)};
    const double sample_seconds = seconds_since(start);

    // Every row in the run's blocks.
    Chebyshev_rows kernel(graph, beta);
    std::vector<double> rows(n * n);
    const std::size_t block = streamed_block_rows(n);
    start = std::chrono::steady_clock::now();
    for (std::size_t first = 0; first < n; first += block)
      if (!kernel.rows(first, std::min(block, n - first), rows.data() + first * n)) return 1;
    const double all_seconds = seconds_since(start);

    const char* names[2] = {"-P 1 -C", "-P 4 -C --permutations 10"};
    for (int k = 0; k < 2; ++k) {
      const std::uint64_t real = real_lists(p14[k], network, rows);
      std::printf("%7zu %10.3f %10.3f %8.4f   %-28s %8.1fMB %8.1fMB %6.2f\n", n, sample_seconds, all_seconds,
                  sample_seconds / all_seconds, names[k], static_cast<double>(estimate[k].one_pass) / 1e6,
                  static_cast<double>(real) / 1e6, static_cast<double>(estimate[k].one_pass) / static_cast<double>(real));
    }
  }
  return 0;
}
