// Neighborhood scan at level 4 (99 runs) on a random kernel-like matrix.
//
// Baseline, in the same process: 99 plain passes that sum the n(n-1)/2 entries of a
// lower triangle of kernel rows in merge order on one thread, the memory traffic of runs that
// compare every pair. Reported: the scan on one thread as a ratio to that baseline (good:
// <= 3), and the speed-up of two threads over one (good: >= 1.7).
//
// Usage: bench_scan [--no-kernel] [n ...]   (default: 5000 10000; --no-kernel skips the slow
// fallback mode)
#include <omp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ctime>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "clustering/candidates.h"
#include "clustering/merge_order.h"
#include "clustering/scan_run.h"
#include "clustering/scan.h"
#include "input/network.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A random graph of average degree about 8 and a symmetric matrix shaped like a diffusion
// kernel with a small beta: large diagonal, edge entries around 1e-3 to 1e-2, two-step
// pairs below that, everything else tiny.
struct Bench_input {
  PPI network;
  Kernel_matrix kernel;
  std::map<std::string, double> fold_change;
  std::set<std::string> seeds;
};

Bench_input make_input(std::size_t n, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<std::set<std::uint32_t>> adjacency(n);
  for (std::size_t e = 0; e < 4 * n; ++e) {
    const auto a = static_cast<std::uint32_t>(random() % n), b = static_cast<std::uint32_t>(random() % n);
    if (a == b) continue;
    adjacency[a].insert(b);
    adjacency[b].insert(a);
  }
  Bench_input input;
  char name[32];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(name, sizeof name, "G%07zu", i);
    input.network.genes.push_back(name);
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (adjacency[i].empty()) {  // keep every gene in the network
      const auto other = static_cast<std::uint32_t>((i + 1) % n);
      adjacency[i].insert(other);
      adjacency[other].insert(static_cast<std::uint32_t>(i));
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    for (auto j : adjacency[i]) {
      input.network.adjacency.neighbours.push_back(j);
      input.network.co_express.push_back(1);
    }
    input.network.adjacency.offsets.push_back(input.network.adjacency.neighbours.size());
  }

  const auto size = static_cast<Eigen::Index>(n);
  input.kernel.resize(size, size);
  for (Eigen::Index j = 0; j < size; ++j) {
    input.kernel(j, j) = 0.9 + 0.1 * unit(random);
    for (Eigen::Index i = j + 1; i < size; ++i) input.kernel(i, j) = input.kernel(j, i) = 1e-5 * unit(random);
  }
  for (std::size_t a = 0; a < n; ++a)
    for (auto b : adjacency[a])
      for (auto c : adjacency[b])
        if (c > a) {
          const double v = input.kernel(static_cast<Eigen::Index>(a), c) + 1e-3 * unit(random);
          input.kernel(static_cast<Eigen::Index>(a), c) = input.kernel(c, static_cast<Eigen::Index>(a)) = v;
        }
  for (std::size_t a = 0; a < n; ++a)
    for (auto b : adjacency[a])
      if (b > a) {
        const double v = 1e-3 + 9e-3 * unit(random);
        input.kernel(static_cast<Eigen::Index>(a), b) = input.kernel(b, static_cast<Eigen::Index>(a)) = v;
      }

  for (std::size_t i = 0; i < n; ++i) {
    input.fold_change[input.network.genes[i]] = unit(random);
    if (unit(random) < 0.05) input.seeds.insert(input.network.genes[i]);
  }
  return input;
}

// The kernel's rows in merge order, each up to the diagonal, one after the other.
std::vector<double> triangle_of(const Kernel_matrix& kernel, const Merge_layout& layout) {
  const std::size_t n = layout.size();
  std::vector<double> triangle(n * (n - 1) / 2);
  for (std::size_t i = 1; i < n; ++i)
    for (std::size_t p = 0; p < i; ++p) triangle[i * (i - 1) / 2 + p] = kernel(layout.gene[i], layout.gene[p]);
  return triangle;
}

double plain_passes(const std::vector<double>& triangle, std::size_t passes) {
  const double* data = triangle.data();
  const std::size_t count = triangle.size();
  double total = 0;
  for (std::size_t pass = 0; pass < passes; ++pass) {
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    std::size_t k = 0;
    for (; k + 4 <= count; k += 4) {
      s0 += data[k];
      s1 += data[k + 1];
      s2 += data[k + 2];
      s3 += data[k + 3];
    }
    for (; k < count; ++k) s0 += data[k];
    total += s0 + s1 + s2 + s3;
  }
  return total;
}

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

struct Timing {
  double wall = 0, cpu = 0;
};

// The scan as simi_thresh_calc runs it once the merge order exists: candidate lists at every
// threshold (unless the fallback is forced with a budget of 0), then every run in the
// parallel loop, writing to /dev/null.
Timing timed_scan(const Kernel_matrix& kernel, const Merge_layout& layout, const std::vector<char>& is_seed,
                  const std::vector<double>& thresholds, int threads, bool fallback) {
  omp_set_num_threads(threads);
  std::ofstream sink("/dev/null", std::ios::binary);
  const double cpu = cpu_seconds();
  const auto start = std::chrono::steady_clock::now();
  scan_kernel(kernel, layout, is_seed, thresholds, stream_writer(sink),
              fallback ? 0 : candidate_budget_bytes(layout.size(), std::nullopt));
  return {seconds_since(start), cpu_seconds() - cpu};
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> sizes;
  bool kernel_mode = true;
  for (int a = 1; a < argc; ++a) {
    if (std::string(argv[a]) == "--no-kernel")
      kernel_mode = false;
    else
      sizes.push_back(std::strtoull(argv[a], nullptr, 10));
  }
  if (sizes.empty()) sizes = {5000, 10000};

  std::printf("Level 4. Times in seconds, wall (cpu). ratio = one-thread scan / 99 plain passes;\n"
              "speed-up = one thread / two threads, wall. 'kernel' forces every run to read the kernel\n"
              "itself (the fallback when the lists do not fit); 'scan' is what the program does\n"
              "(candidate lists, their build included).\n\n");
  for (std::size_t n : sizes) {
    const Bench_input input = make_input(n, 12345 + n);
    const Merge_layout layout = make_merge_layout(input.fold_change);
    const std::vector<char> is_seed = seed_flags(layout, input.seeds);
    const std::vector<double> thresholds =
        scan_thresholds(similarity_values(input.kernel, input.network), scan_level(4));

    std::size_t entries = 0;
    double lists_s = 0;
    {
      const auto start = std::chrono::steady_clock::now();
      const auto lists = make_candidates(input.kernel, layout, thresholds, candidate_budget_bytes(n, std::nullopt));
      lists_s = seconds_since(start);
      entries = lists ? lists->position.size() : 0;
    }
    double checksum = 0;
    Timing plain;
    {
      const std::vector<double> triangle = triangle_of(input.kernel, layout);
      omp_set_num_threads(1);
      const double cpu = cpu_seconds();
      const auto start = std::chrono::steady_clock::now();
      checksum = plain_passes(triangle, thresholds.size());
      plain = {seconds_since(start), cpu_seconds() - cpu};
    }

    std::printf("n = %zu, %zu runs, lists built in %.2f s, candidate entries %zu of %zu (checksum %g)\n", n,
                thresholds.size(), lists_s, entries, n * (n - 1) / 2, checksum);
    std::printf("  %-6s %16s %16s %16s %8s %9s\n", "mode", "plain, 1 thread", "scan, 1 thread", "scan, 2 threads",
                "ratio", "speed-up");
    for (bool fallback : {true, false}) {
      if (fallback && !kernel_mode) continue;
      const Timing one = timed_scan(input.kernel, layout, is_seed, thresholds, 1, fallback);
      const Timing two = timed_scan(input.kernel, layout, is_seed, thresholds, 2, fallback);
      std::printf("  %-6s %7.3f (%6.3f) %7.3f (%6.3f) %7.3f (%6.3f) %8.3f %9.2f\n", fallback ? "kernel" : "scan",
                  plain.wall, plain.cpu, one.wall, one.cpu, two.wall, two.cpu, one.wall / plain.wall,
                  one.wall / two.wall);
      std::fflush(stdout);
    }
  }
  return 0;
}
