// Times one clustering pass against the memory-bound floor of reading the triangle of kernel
// rows it used to walk once, and the candidate lists' build against the plain strided copy
// of that triangle and against one read of the kernel.
//
// Usage: bench_cluster_pass [n ...]   (default: 5000 10000)
// Inputs come from a seeded generator: a symmetric kernel-like matrix (uniform off the
// diagonal, 1 on it), random scores, and a random graph of about 8 edges per gene.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "clustering/candidates.h"
#include "clustering/merge_order.h"
#include "clustering/merge_pass.h"
#include "core/memory.h"
#include "input/network.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Best of a few runs, to keep the other load of a shared machine out of the figure.
template <class Work>
double best_of(int runs, Work&& work) {
  double best = 1e300;
  for (int r = 0; r < runs; ++r) {
    const auto start = Clock::now();
    work();
    best = std::min(best, seconds_since(start));
  }
  return best;
}

PPI random_network(std::size_t n, std::mt19937_64& random) {
  std::vector<std::vector<std::uint32_t>> adjacency(n);
  auto link = [&](std::size_t a, std::size_t b) {
    if (a == b) return;
    adjacency[a].push_back(static_cast<std::uint32_t>(b));
    adjacency[b].push_back(static_cast<std::uint32_t>(a));
  };
  for (std::size_t g = 1; g < n; ++g) link(g, random() % g);  // every gene has an edge
  for (std::size_t e = 0; e < 3 * n; ++e) link(random() % n, random() % n);
  PPI network;
  for (std::size_t g = 0; g < n; ++g) {
    char name[32];
    std::snprintf(name, sizeof name, "g%06zu", g);
    network.genes.push_back(name);
    auto& list = adjacency[g];
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    network.adjacency.neighbours.insert(network.adjacency.neighbours.end(), list.begin(), list.end());
    network.adjacency.offsets.push_back(network.adjacency.neighbours.size());
  }
  network.co_express.assign(network.adjacency.neighbours.size(), 1.0);
  return network;
}

void run(std::size_t n) {
  std::mt19937_64 random(12345 + n);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  Kernel_matrix kernel(n, n);
  advise_huge_pages(kernel.data(), sizeof(double) * kernel.size());  // as the driver does
  for (std::size_t c = 0; c < n; ++c) {
    kernel(c, c) = 1.0;
    for (std::size_t r = c + 1; r < n; ++r) kernel(r, c) = kernel(c, r) = uniform(random);
  }
  const PPI network = random_network(n, random);
  std::map<std::string, double> scores;
  for (const auto& name : network.genes) scores.emplace_hint(scores.end(), name, uniform(random));

  const std::vector<double> values = similarity_values(kernel, network);
  const double threshold = values[quantile_index(values.size(), 1.0 - 0.1)];

  const Merge_layout layout = make_merge_layout(scores);
  std::optional<Candidate_lists> lists;
  const double build =
      best_of(2, [&] { lists = make_candidates(kernel, layout, {threshold}, std::uint64_t{1} << 40); });

  // The triangle the pass used to read: a zero-filled vector, one strided kernel read per
  // entry (the plain build), which also gives the floor below.
  std::vector<double> triangle;
  const double strided = best_of(1, [&] {
    triangle.assign(n * (n - 1) / 2, 0.0);
    const double* k = kernel.data();
    for (std::size_t i = 1; i < n; ++i) {
      double* out = triangle.data() + i * (i - 1) / 2;
      const std::size_t r = layout.gene[i];
      for (std::size_t p = 0; p < i; ++p) out[p] = k[static_cast<std::size_t>(layout.gene[p]) * n + r];
    }
  });
  std::vector<std::uint32_t> expected;
  for (std::size_t i = 1; i < n; ++i)
    for (std::size_t p = 0; p < i; ++p)
      if (triangle[i * (i - 1) / 2 + p] >= threshold) expected.push_back(static_cast<std::uint32_t>(p));
  if (expected != lists->position) std::printf("MISMATCH between the lists and the strided triangle\n");

  // The least any build reading the kernel costs: one pass over its n^2 entries.
  volatile double sink = 0;
  const double read_kernel = best_of(1, [&] { sink = kernel.sum(); });

  const double floor = best_of(3, [&] {
    double sum = 0;
    for (double v : triangle) sum += v;
    sink = sum;
  });
  Merge_outcome outcome;
  const double size = 1e9;  // nothing stops the pass: every gene is compared with all before it
  const double pass = best_of(3, [&] { outcome = merge_pass(*lists, layout, threshold, size); });
  Merge_outcome direct;
  const double fallback = best_of(1, [&] { direct = merge_pass(kernel, layout, threshold, size); });
  if (direct.module != outcome.module) std::printf("MISMATCH between the lists and the kernel fallback\n");
  std::size_t placed = 0;
  for (int m : outcome.module) placed += m != 0;

  std::printf("n = %zu (%zu triangle entries, %zu candidates, %.0f MB of lists), %zu genes placed\n", n,
              triangle.size(), lists->position.size(),
              double(lists->position.size() * 4 + lists->offsets.size() * 8) / 1e6, placed);
  std::printf("  pass          %8.3f s   %.2fx the floor (target <= 3x)\n", pass, pass / floor);
  std::printf("  floor (sum)   %8.3f s\n", floor);
  std::printf("  kernel pass   %8.3f s   %.2fx the floor (the fallback when the lists do not fit)\n", fallback,
              fallback / floor);
  std::printf("  lists build   %8.3f s   %.2fx the strided copy (%.3f s), %.2fx one read of the kernel (%.3f s)\n",
              build, build / strided, strided, build / read_kernel, read_kernel);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> sizes;
  for (int a = 1; a < argc; ++a) sizes.push_back(std::strtoull(argv[a], nullptr, 10));
  if (sizes.empty()) sizes = {5000, 10000};
  for (auto n : sizes) run(n);
}
