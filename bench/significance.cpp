// The module significance step (-C --permutations): 1,000 permutations on a PPI-like
// network of 20,000 genes at size 100.
//
// Inputs from a seeded generator: a Chung-Lu network with power-law degrees (exponent 2.5,
// mean degree 10, so E = 5n; expected degree capped at n / 5), weights uniform in (0.1, 3); a
// kernel-like symmetric matrix I + b W + (b^2 / 2) W^2 with b = 0.01 (the first terms of exp(b A), built
// from the sparse adjacency in seconds where the dense diffusion kernel takes a quarter of an
// hour here); a tenth of the genes listed with |fold change| in (0.5, 3), all of them seeds.
//
// Baseline, in the same process: one clustering pass (cluster_by_scores on the observed
// scores) and one random walk, best of five, wall and CPU seconds. Reported: wall and CPU
// seconds of all permutations on the OpenMP threads; per permutation, the wall time against
// one clustering pass and the CPU time against the pass and against walk + pass (what a
// permutation must at least do; good: <= 1.3); and the extra memory of the permutations
// (peak resident set beyond what the process held before them, kernel included there)
// against 0.1 x 8 n^2.
//
// With a scan level as third argument, the same permutations are then run again covering the
// neighborhoods of that level as well (significance_run: -P with -C --permutations), and the
// wall and CPU time against the plain permutations are reported (good at level 1: <= 6.5).
//
// Usage: bench_significance [genes] [permutations] [scan level]   (default 20000 1000, no scan)
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "clustering/clustering_threshold.h"
#include "clustering/scan_run.h"
#include "statistics/enrichment.h"
#include "clustering/merge_order.h"
#include "clustering/merge_pass.h"
#include "statistics/significance.h"
#include "statistics/significance_run.h"
#include "propagation/importance.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// A field of /proc/self/status in kB (VmHWM, VmRSS), 0 when absent.
double status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::strtod(line.c_str() + key.size(), nullptr);
  return 0;
}

// Writing 5 to clear_refs resets the peak resident set to the current one (Linux 4.0 on),
// so the peak after the permutations is theirs alone and not the generator's.
bool reset_peak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return static_cast<bool>(out);
}

PPI power_law_network(std::size_t n, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  const double gamma = 2.5, mean_degree = 10;
  std::vector<double> weight(n);
  double total = 0;
  for (std::size_t i = 0; i < n; ++i) total += weight[i] = std::pow(static_cast<double>(i + 1), -1.0 / (gamma - 1));
  const double scale = mean_degree * static_cast<double>(n) / total;
  std::vector<double> cumulative(n);
  double running = 0;
  for (std::size_t i = 0; i < n; ++i) {
    weight[i] = std::min(weight[i] * scale, static_cast<double>(n) / 5);
    cumulative[i] = running += weight[i];
  }
  std::uniform_real_distribution<double> unit(0, running);
  auto draw = [&] {
    return static_cast<std::uint32_t>(std::upper_bound(cumulative.begin(), cumulative.end(), unit(random)) -
                                      cumulative.begin());
  };
  std::vector<std::vector<std::uint32_t>> adjacency(n);
  std::unordered_set<std::uint64_t> pairs;
  const std::size_t edges = 5 * n;
  while (pairs.size() < edges) {
    std::uint32_t a = std::min<std::uint32_t>(draw(), static_cast<std::uint32_t>(n - 1));
    std::uint32_t b = std::min<std::uint32_t>(draw(), static_cast<std::uint32_t>(n - 1));
    if (a == b) continue;
    if (a > b) std::swap(a, b);
    if (!pairs.insert(static_cast<std::uint64_t>(a) << 32 | b).second) continue;
    adjacency[a].push_back(b);
    adjacency[b].push_back(a);
  }
  for (std::size_t i = 0; i < n; ++i)
    if (adjacency[i].empty()) {  // every gene stays in the network, as after ppi_filter
      const auto other = static_cast<std::uint32_t>((i + 1) % n);
      adjacency[i].push_back(other);
      adjacency[other].push_back(static_cast<std::uint32_t>(i));
    }
  PPI network;
  char name[32];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(name, sizeof name, "G%07zu", i);
    network.genes.push_back(name);
  }
  for (auto& list : adjacency) {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    for (auto j : list) network.adjacency.neighbours.push_back(j);
    network.adjacency.offsets.push_back(network.adjacency.neighbours.size());
  }
  // Weights like a scored interaction database, the same both ways: (0.1, 3) from the pair.
  network.co_express.resize(network.adjacency.neighbours.size());
  for (std::size_t a = 0; a < n; ++a)
    for (auto e = network.adjacency.offsets[a]; e < network.adjacency.offsets[a + 1]; ++e) {
      const std::uint64_t b = network.adjacency.neighbours[e];
      std::uint64_t key = std::min<std::uint64_t>(a, b) << 32 | std::max<std::uint64_t>(a, b);
      key ^= seed;
      key = (key ^ (key >> 30)) * 0xbf58476d1ce4e5b9ULL;
      key = (key ^ (key >> 27)) * 0x94d049bb133111ebULL;
      key ^= key >> 31;
      network.co_express[e] = 0.1 + 2.9 * static_cast<double>(key >> 11) * 0x1.0p-53;
    }
  return network;
}

// I + b W + (b^2 / 2) W^2 for the weighted adjacency W: symmetric, large diagonal, edge
// entries above two-step entries, zero beyond.
void kernel_like(const PPI& network, Kernel_matrix& kernel) {
  const auto n = static_cast<Eigen::Index>(network.size());
  const double b = 0.01;
  kernel.setZero(n, n);
  const auto& offsets = network.adjacency.offsets;
  const auto& neighbours = network.adjacency.neighbours;
  for (Eigen::Index c = 0; c < n; ++c) {
    kernel(c, c) += 1;
    for (auto e = offsets[c]; e < offsets[c + 1]; ++e) {
      const double w = network.co_express[e];
      kernel(neighbours[e], c) += b * w;
      // Two steps through c: every pair of c's neighbours (the diagonal included).
      for (auto f = offsets[c]; f < offsets[c + 1]; ++f)
        kernel(neighbours[f], neighbours[e]) += b * b / 2 * w * network.co_express[f];
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 20000;
  const std::uint64_t permutations = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1000;
  const int level = argc > 3 ? std::atoi(argv[3]) : 0;
  const double size = 100, neighborhood = 0.1, restart = 0.5;

  auto start = std::chrono::steady_clock::now();
  const PPI network = power_law_network(n, 20261214);
  Kernel_matrix kernel;
  kernel_like(network, kernel);
  std::uint32_t max_degree = 0;
  for (auto d : gene_degrees(network)) max_degree = std::max(max_degree, d);
  std::printf("n = %zu genes, %zu edges, largest degree %u; inputs built in %.1f s\n", n,
              network.edge_entries() / 2, max_degree, seconds_since(start));

  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> fold(0.5, 3);
  Permutation_setup setup;
  setup.weights.assign(n, 0);
  setup.seed.assign(n, 0);
  for (std::size_t i = 0; i < n; ++i)
    if (random() % 10 == 0) {
      setup.weights[i] = fold(random);
      setup.seed[i] = 1;
    }
  setup.bin = degree_bins(gene_degrees(network), significance_bin_size(n));
  setup.restart_prob = restart;
  setup.threshold = clustering_threshold(similarity_values(kernel, network), neighborhood);
  setup.size = size;
  setup.random_seed = 1;

  // The baselines: one walk and one clustering pass, as the observed run does them, best of
  // five, in wall and in CPU seconds of this thread (the CPU figure does not depend on what
  // else the machine runs). One thread, as inside the permutations' parallel loop (outside
  // one, the clustering builds its layout on every thread).
  const int threads = omp_get_max_threads();
  omp_set_num_threads(1);
  Walk_result walk;
  double walk_wall = 1e300, walk_cpu = 1e300, pass_wall = 1e300, pass_cpu = 1e300;
  std::vector<int> observed;
  for (int repeat = 0; repeat < 5; ++repeat) {
    double cpu = thread_cpu_seconds();
    start = std::chrono::steady_clock::now();
    walk = solve_random_walk(network, setup.weights, restart);
    walk_wall = std::min(walk_wall, seconds_since(start));
    walk_cpu = std::min(walk_cpu, thread_cpu_seconds() - cpu);
    if (walk.status != Walk_result::solved) {
      std::printf("the walk failed\n");
      return 1;
    }
    cpu = thread_cpu_seconds();
    start = std::chrono::steady_clock::now();
    observed = cluster_by_scores(kernel, walk.scores, setup.threshold, size);
    pass_wall = std::min(pass_wall, seconds_since(start));
    pass_cpu = std::min(pass_cpu, thread_cpu_seconds() - cpu);
  }
  omp_set_num_threads(threads);
  std::map<int, std::vector<std::uint32_t>> modules;
  for (std::size_t i = 0; i < n; ++i)
    if (observed[i] != 0) modules[observed[i]].push_back(static_cast<std::uint32_t>(i));
  std::size_t placed = 0;
  for (auto it = modules.begin(); it != modules.end();) {
    if (it->second.size() < 2) {
      it = modules.erase(it);
    } else {
      placed += it->second.size();
      ++it;
    }
  }
  std::printf("threshold %g; best of 5: one walk %.3f s wall (%.3f s cpu), one clustering pass %.3f s wall "
              "(%.3f s cpu): %zu modules of two or more genes, %zu genes\n",
              setup.threshold, walk_wall, walk_cpu, pass_wall, pass_cpu, modules.size(), placed);

  const bool peak_reset = reset_peak();
  const double rss_before = status_kib("VmRSS"), peak_before = status_kib("VmHWM");
  const double cpu = cpu_seconds();
  start = std::chrono::steady_clock::now();
  const std::vector<double> minima = permutation_log_p_all(kernel, network, setup, permutations);
  const double wall = seconds_since(start), cpu_used = cpu_seconds() - cpu;
  const double peak_after = status_kib("VmHWM");

  const auto rows = module_significance(modules, setup.seed, minima);
  double best_p = 1, best_permutation_p = 1;
  for (const auto& row : rows) {
    best_p = std::min(best_p, row.p);
    best_permutation_p = std::min(best_permutation_p, row.permutation_p);
  }
  const double matrix_bytes = 8.0 * static_cast<double>(n) * static_cast<double>(n);
  const double extra_bytes = (peak_after - (peak_reset ? peak_before : rss_before)) * 1024;
  std::printf("%llu permutations on %d threads: %.1f s wall, %.1f s cpu (target: under 300 s wall)\n",
              static_cast<unsigned long long>(permutations), threads, wall, cpu_used);
  const double per_wall = wall / static_cast<double>(permutations);
  const double per_cpu = cpu_used / static_cast<double>(permutations);
  std::printf("per permutation: %.4f s wall = %.2f x one clustering pass (wall); cpu %.4f s = %.2f x one "
              "clustering pass, %.2f x walk + pass (cpu; good: <= 1.3)\n",
              per_wall, per_wall / pass_wall, per_cpu, per_cpu / pass_cpu, per_cpu / (walk_cpu + pass_cpu));
  std::printf("extra memory: %.1f MiB = %.4f x 8n^2 (target <= 0.1; peak %s; resident before %.0f MiB)\n",
              extra_bytes / 1048576, extra_bytes / matrix_bytes,
              peak_reset ? "reset before the permutations" : "NOT reset: measured against the resident set",
              rss_before / 1024);
  std::printf("observed: smallest hypergeometric p %g, smallest permutation p %g\n", best_p, best_permutation_p);
  if (level == 0) return 0;

  // The same permutations covering the scan's neighborhoods too, as -P with -C --permutations
  // runs them: the observed clusterings, then one walk and one pass per distinct threshold.
  const std::vector<double> neighborhoods = scan_neighborhoods(scan_level(level));
  const double scan_cpu_start = cpu_seconds();
  start = std::chrono::steady_clock::now();
  One_process_ranks one;
  const Significance_run run =
      significance_run(one, held_kernel_groups(kernel, network.size()), similarity_values(kernel, network), network,
                       setup, walk.scores, neighborhoods, permutations);
  const double scan_wall = seconds_since(start), scan_cpu = cpu_seconds() - scan_cpu_start;
  std::printf("with -P %d (%zu neighborhoods): %.1f s wall, %.1f s cpu; against the permutations alone: %.2f x wall, "
              "%.2f x cpu (good: <= 6.5)\n",
              level, neighborhoods.size(), scan_wall, scan_cpu, scan_wall / wall, scan_cpu / cpu_used);
  std::printf("the same minima at -n 0.1: %s\n", run.module_log_p == minima ? "yes" : "NO");
  for (const auto& row : run.scan)
    std::printf("  neighborhood %g: threshold %g, %llu modules, best %llu genes %llu seeds p %g, scan-adjusted p %g\n",
                row.neighborhood, row.threshold, static_cast<unsigned long long>(row.modules),
                static_cast<unsigned long long>(row.genes), static_cast<unsigned long long>(row.seed_genes), row.p,
                row.scan_p);
  return 0;
}
