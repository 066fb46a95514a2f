#include "clustering/significance.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <stdexcept>

#include "clustering/enrichment.h"
#include "clustering/merge_pass.h"
#include "core/run_error.h"
#include "core/stop.h"
#include "propagation/importance.h"
#include "text/number.h"

std::size_t significance_bin_size(std::size_t genes) { return std::max<std::size_t>(10, genes / 100); }

std::vector<std::uint32_t> gene_degrees(const PPI& network) {
  std::vector<std::uint32_t> degree(network.size());
  for (std::size_t i = 0; i < degree.size(); ++i)
    degree[i] = static_cast<std::uint32_t>(network.adjacency.offsets[i + 1] - network.adjacency.offsets[i]);
  return degree;
}

double smallest_module_log_p(const std::vector<int>& module_of, const std::vector<std::uint8_t>& seed) {
  if (module_of.size() != seed.size()) throw std::invalid_argument("smallest_module_log_p: sizes differ");
  const std::uint64_t N = seed.size();
  std::uint64_t K = 0;
  int last = 0;
  for (std::size_t i = 0; i < seed.size(); ++i) {
    K += seed[i] != 0;
    last = std::max(last, module_of[i]);
  }
  // Module numbers are small positive integers (at most a few per gene), so counts by
  // number beat a map.
  std::vector<std::uint32_t> genes(static_cast<std::size_t>(last) + 1, 0), seeds(genes.size(), 0);
  for (std::size_t i = 0; i < module_of.size(); ++i) {
    if (module_of[i] <= 0) continue;
    const auto m = static_cast<std::size_t>(module_of[i]);
    ++genes[m];
    seeds[m] += seed[i] != 0;
  }
  double best = 0;
  for (std::size_t m = 1; m < genes.size(); ++m) {
    if (genes[m] < 2 || seeds[m] == 0) continue;  // no seed: p is 1
    best = std::min(best, log_hypergeometric_upper_tail(N, K, genes[m], seeds[m]));
  }
  return best;
}

double permutation_log_p(const Kernel_matrix& kernel, const PPI& network, const Permutation_setup& setup,
                         std::uint64_t index) {
  const std::size_t n = setup.weights.size();
  // Shuffling gene indices rather than the weights moves each (weight, seed) pair as one.
  // Indices below 2^53 are exact as doubles.
  std::vector<double> from(n);
  for (std::size_t i = 0; i < n; ++i) from[i] = static_cast<double>(i);
  Random_stream rng(setup.random_seed, index);
  shuffle_within_bins(from, setup.bin, rng);

  std::vector<double> weights(n);
  std::vector<std::uint8_t> seed(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto j = static_cast<std::size_t>(from[i]);
    weights[i] = setup.weights[j];
    seed[i] = setup.seed[j];
  }

  const Walk_result walk = solve_random_walk(network, weights, setup.restart_prob);
  if (walk.status != Walk_result::solved) throw fail_stderr(improper_walk_message);
  for (double score : walk.scores)
    if (!std::isfinite(score)) throw fail_stderr(improper_walk_message);

  const std::vector<int> module_of = cluster_by_scores(kernel, walk.scores, setup.threshold, setup.size);
  return smallest_module_log_p(module_of, seed);
}

std::vector<double> permutation_log_p_all(const Kernel_matrix& kernel, const PPI& network,
                                          const Permutation_setup& setup, std::uint64_t count,
                                          const std::function<void(double)>& done) {
  const std::size_t n = network.size();
  if (setup.weights.size() != n || setup.seed.size() != n || setup.bin.size() != n ||
      static_cast<std::size_t>(kernel.rows()) != n || static_cast<std::size_t>(kernel.cols()) != n)
    throw std::invalid_argument("permutation_log_p_all: one weight, seed flag, bin and kernel row per gene expected");
  std::vector<double> log_p(count, 0.0);
  const auto total = static_cast<long long>(count);
  // An exception must not leave the parallel region: the first one is kept and rethrown
  // once every thread is done; later permutations are skipped.
  std::exception_ptr failure;
  std::atomic<bool> failed{false};
  std::atomic<std::uint64_t> finished{0};
  // In rounds, so that a stop request ends the step between rounds, not after walking every
  // remaining index; each permutation draws from its own index, so the rounds change no result.
  constexpr long long round = 4096;
  for (long long begin = 0; begin < total && !failed.load() && !stop_requested(); begin += round) {
    const long long end = std::min(total, begin + round);
#pragma omp parallel for schedule(static)
    for (long long k = begin; k < end; ++k) {
      // A stop request skips the permutations not yet started; the throw comes after the loop.
      if (failed.load(std::memory_order_relaxed) || stop_requested()) continue;
      try {
        log_p[static_cast<std::size_t>(k)] = permutation_log_p(kernel, network, setup, static_cast<std::uint64_t>(k));
        const std::uint64_t now = finished.fetch_add(1, std::memory_order_relaxed) + 1;
        if (done) done(static_cast<double>(now) / static_cast<double>(count));
      } catch (...) {
#pragma omp critical(tavenor_significance_failure)
        {
          if (!failure) failure = std::current_exception();
        }
        failed.store(true, std::memory_order_relaxed);
      }
    }
  }
  if (failure) std::rethrow_exception(failure);
  throw_if_stop_requested();
  return log_p;
}

std::vector<Module_significance> module_significance(const std::map<int, std::vector<std::uint32_t>>& modules,
                                                     const std::vector<std::uint8_t>& seed,
                                                     const std::vector<double>& permutation_log_p) {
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
    row.permutation_p =
        empirical_p(log_hypergeometric_upper_tail(N, K, row.genes, row.seed_genes), permutation_log_p);
    rows.push_back(row);
    p.push_back(row.p);
  }
  const std::vector<double> q = benjamini_hochberg(p);
  for (std::size_t r = 0; r < rows.size(); ++r) rows[r].q = q[r];
  return rows;
}

namespace {

void append_number(std::string& out, double value) {
  char text[max_double_text];
  out.append(text, format_double(text, value));
}

}  // namespace

std::string significance_text(const std::vector<Module_significance>& rows, std::uint64_t permutations) {
  std::string text =
      "Module\tgenes\tseed_genes\texpected_seed_genes\thypergeometric_p\tq_value\tpermutation_p\tpermutations\n";
  for (const auto& row : rows) {
    // Counts as plain integers: %g would round a count of a million or more.
    text += std::to_string(row.module);
    text += '\t';
    text += std::to_string(row.genes);
    text += '\t';
    text += std::to_string(row.seed_genes);
    text += '\t';
    append_number(text, row.expected_seed_genes);
    text += '\t';
    append_number(text, row.p);
    text += '\t';
    append_number(text, row.q);
    text += '\t';
    append_number(text, row.permutation_p);
    text += '\t';
    text += std::to_string(permutations);
    text += '\n';
  }
  return text;
}
