#include "statistics/significance.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <utility>
#include <stdexcept>

#include "clustering/clustering_threshold.h"
#include "statistics/enrichment.h"
#include "clustering/merge_pass.h"
#include "core/parallel.h"
#include "core/run_error.h"
#include "core/stop.h"
#include "propagation/importance.h"
#include "files/number.h"

std::size_t significance_bin_size(std::size_t genes) { return std::max<std::size_t>(10, genes / 100); }

std::vector<std::uint32_t> gene_degrees(const PPI& network) {
  std::vector<std::uint32_t> degree(network.size());
  for (std::size_t i = 0; i < degree.size(); ++i)
    degree[i] = static_cast<std::uint32_t>(network.adjacency.offsets[i + 1] - network.adjacency.offsets[i]);
  return degree;
}

namespace {

// Genes and seed genes of each module of a clustering (module_of: a gene's module number, 0
// or less for none), with the totals N (genes) and K (seeds) of the hypergeometric test.
struct Module_counts {
  std::uint64_t N = 0, K = 0;
  std::vector<std::uint32_t> genes, seeds;  // by module number; [0] unused
};

Module_counts count_modules(const std::vector<int>& module_of, const std::vector<std::uint8_t>& seed) {
  Module_counts counts;
  counts.N = seed.size();
  int last = 0;
  for (std::size_t i = 0; i < seed.size(); ++i) {
    counts.K += seed[i] != 0;
    last = std::max(last, module_of[i]);
  }
  // Module numbers are small positive integers (at most a few per gene), so counts by
  // number beat a map.
  counts.genes.assign(static_cast<std::size_t>(last) + 1, 0);
  counts.seeds.assign(counts.genes.size(), 0);
  for (std::size_t i = 0; i < module_of.size(); ++i) {
    if (module_of[i] <= 0) continue;
    const auto m = static_cast<std::size_t>(module_of[i]);
    ++counts.genes[m];
    counts.seeds[m] += seed[i] != 0;
  }
  return counts;
}

}  // namespace

double smallest_module_log_p(const std::vector<int>& module_of, const std::vector<std::uint8_t>& seed) {
  if (module_of.size() != seed.size()) throw std::invalid_argument("smallest_module_log_p: sizes differ");
  const auto [N, K, genes, seeds] = count_modules(module_of, seed);
  double best = 0;
  for (std::size_t m = 1; m < genes.size(); ++m) {
    if (genes[m] < 2 || seeds[m] == 0) continue;  // no seed: p is 1
    best = std::min(best, log_hypergeometric_upper_tail(N, K, genes[m], seeds[m]));
  }
  return best;
}

namespace {

// Permutation `index` up to its scores: the (weight, seed) pairs shuffled within the bins and
// the walk solved again. seed receives the shuffled flags.
std::vector<double> permuted_scores(const PPI& network, const Permutation_setup& setup, std::uint64_t index,
                                    std::vector<std::uint8_t>& seed) {
  const std::size_t n = setup.weights.size();
  // Shuffling gene indices rather than the weights moves each (weight, seed) pair as one.
  // Indices below 2^53 are exact as doubles.
  std::vector<double> from(n);
  for (std::size_t i = 0; i < n; ++i) from[i] = static_cast<double>(i);
  Random_stream rng(setup.random_seed, index);
  shuffle_within_bins(from, setup.bin, rng);

  std::vector<double> weights(n);
  seed.assign(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const auto j = static_cast<std::size_t>(from[i]);
    weights[i] = setup.weights[j];
    seed[i] = setup.seed[j];
  }

  Walk_result walk = solve_random_walk(network, weights, setup.restart_prob);
  if (walk.status != Walk_result::solved) throw fail_stderr(improper_walk_message);
  for (double score : walk.scores)
    if (!std::isfinite(score)) throw fail_stderr(improper_walk_message);
  return std::move(walk.scores);
}

}  // namespace

std::vector<double> permutation_log_p_at(Kernel_entries entries, const PPI& network, const Permutation_setup& setup,
                                         const std::vector<double>& thresholds, std::uint64_t index) {
  std::vector<std::uint8_t> seed;
  const std::vector<double> scores = permuted_scores(network, setup, index, seed);
  const auto module_of = cluster_by_scores_at(entries, scores, thresholds, setup.size);
  std::vector<double> log_p(thresholds.size());
  for (std::size_t t = 0; t < thresholds.size(); ++t) log_p[t] = smallest_module_log_p(module_of[t], seed);
  return log_p;
}

double permutation_log_p(Kernel_entries entries, const PPI& network, const Permutation_setup& setup,
                         std::uint64_t index) {
  return permutation_log_p_at(entries, network, setup, {setup.threshold}, index).front();
}

namespace {

// Genes the entries hold rows for; none matches a network when the kernel is not square.
std::size_t entry_rows(const Kernel_entries& entries) {
  if (entries.genes) return entries.genes->row_length.size();
  if (entries.kernel && entries.kernel->rows() == entries.kernel->cols())
    return static_cast<std::size_t>(entries.kernel->rows());
  return ~std::size_t{0};
}

}  // namespace

std::vector<double> permutation_log_p_all(Kernel_entries entries, const PPI& network, const Permutation_setup& setup,
                                          std::uint64_t count, const std::function<void(double)>& done) {
  return permutation_log_p_all_at(entries, network, setup, {setup.threshold}, count, done);
}

std::vector<double> permutation_log_p_all_at(Kernel_entries entries, const PPI& network, const Permutation_setup& setup,
                                             const std::vector<double>& thresholds, std::uint64_t all,
                                             const std::function<void(double)>& done, std::uint64_t part,
                                             std::uint64_t parts) {
  const std::size_t n = network.size();
  if (setup.weights.size() != n || setup.seed.size() != n || setup.bin.size() != n || entry_rows(entries) != n)
    throw std::invalid_argument("permutation_log_p_all: one weight, seed flag, bin and kernel row per gene expected");
  if (parts == 0 || part >= parts) throw std::invalid_argument("permutation_log_p_all: part out of range");
  const std::uint64_t count = all > part ? (all - part + parts - 1) / parts : 0;
  const std::size_t width = thresholds.size();
  std::vector<double> log_p(count * width, 0.0);
  const auto total = static_cast<long long>(count);
  // After a failure, later permutations are skipped, as they are after a stop request.
  Exception_capture capture;
  std::atomic<std::uint64_t> finished{0};
  // In rounds, so that a stop request ends the step between rounds, not after walking every
  // remaining index; each permutation draws from its own index, so the rounds change no result.
  constexpr long long round = 4096;
  for (long long begin = 0; begin < total && !capture.failed() && !stop_requested(); begin += round) {
    const long long end = std::min(total, begin + round);
#pragma omp parallel for schedule(static)
    for (long long k = begin; k < end; ++k) {
      // A stop request skips the permutations not yet started; the throw comes after the loop.
      if (capture.failed() || stop_requested()) continue;
      capture.run([&] {
        const std::vector<double> row =
            permutation_log_p_at(entries, network, setup, thresholds, part + static_cast<std::uint64_t>(k) * parts);
        std::copy(row.begin(), row.end(),
                  log_p.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(k) * width));
        const std::uint64_t now = finished.fetch_add(1, std::memory_order_relaxed) + 1;
        if (done) done(static_cast<double>(now) / static_cast<double>(count));
      });
    }
  }
  capture.rethrow();
  throw_if_stop_requested();
  return log_p;
}

std::vector<Module_significance> module_significance(const std::map<int, std::vector<std::uint32_t>>& modules,
                                                     const std::vector<std::uint8_t>& seed,
                                                     const std::vector<double>& permutation_log_p,
                                                     const std::vector<double>* scan_minima) {
  const std::uint64_t N = seed.size();
  std::uint64_t K = 0;
  for (auto flag : seed) K += flag != 0;

  std::vector<Module_significance> rows;
  std::vector<double> p;
  rows.reserve(modules.size());
  for (const auto& [module, genes] : modules) {
    Module_significance row;
    row.module = module;
    row.genes = genes.size();
    for (auto g : genes) row.seed_genes += seed.at(g) != 0;
    row.expected_seed_genes = expected_seeds(N, K, row.genes);
    row.p = hypergeometric_upper_tail(N, K, row.genes, row.seed_genes);
    // Ranked in logs, as the permutation minima are, so p-values below the double range
    // still compare correctly.
    const double log_p = log_hypergeometric_upper_tail(N, K, row.genes, row.seed_genes);
    row.permutation_p = empirical_p(log_p, permutation_log_p);
    if (scan_minima) row.scan_adjusted_p = empirical_p(log_p, *scan_minima);
    rows.push_back(row);
    p.push_back(row.p);
  }
  const std::vector<double> q = benjamini_hochberg(p);
  for (std::size_t r = 0; r < rows.size(); ++r) rows[r].q = q[r];
  return rows;
}


void best_module(const std::vector<int>& module_of, const std::vector<std::uint8_t>& seed,
                 Neighborhood_significance& row) {
  if (module_of.size() != seed.size()) throw std::invalid_argument("best_module: sizes differ");
  const auto [N, K, genes, seeds] = count_modules(module_of, seed);
  row.modules = 0;
  row.best_module = 0;
  row.genes = row.seed_genes = 0;
  row.p = 1;
  row.log_p = 0;
  for (std::size_t m = 1; m < genes.size(); ++m) {
    if (genes[m] < 2) continue;
    ++row.modules;
    if (seeds[m] == 0) continue;
    const double log_p = log_hypergeometric_upper_tail(N, K, genes[m], seeds[m]);
    if (row.best_module != 0 && !(log_p < row.log_p)) continue;
    row.best_module = static_cast<int>(m);
    row.genes = genes[m];
    row.seed_genes = seeds[m];
    row.log_p = log_p;
    row.p = hypergeometric_upper_tail(N, K, genes[m], seeds[m]);
  }
}

Score_mismatch rounded_score_mismatch(const std::vector<double>& file, const std::vector<double>& computed) {
  if (file.size() != computed.size()) throw std::invalid_argument("rounded_score_mismatch: sizes differ");
  Score_mismatch mismatch;
  double largest = -1;
  for (std::size_t i = 0; i < file.size(); ++i) {
    const double difference = std::fabs(file[i] - computed[i]);
    const double magnitude = std::max(std::fabs(file[i]), std::fabs(computed[i]));
    if (difference == 0 || !(magnitude > 0)) continue;
    // Half a unit of the sixth significant digit, and a hair more for the last bits of a
    // walk solved again.
    const double rounding = 0.5000001 * std::pow(10.0, std::floor(std::log10(magnitude)) - 5);
    if (!(difference > rounding)) continue;
    ++mismatch.genes;
    if (difference > largest) {
      largest = difference;
      mismatch.gene = i;
      mismatch.file = file[i];
      mismatch.computed = computed[i];
    }
  }
  return mismatch;
}
