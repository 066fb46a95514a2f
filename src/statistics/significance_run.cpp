#include "statistics/significance_run.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <string>

#include "clustering/clustering_threshold.h"
#include "clustering/merge_order.h"
#include "clustering/merge_pass.h"
#include "core/parameter.h"
#include "core/run_error.h"
#include "files/number.h"
#include "input/gene_list.h"
#include "propagation/importance.h"
#include "statistics/enrichment.h"
#include "statistics/shared_permutations.h"

namespace {

bool same_threshold(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// The permutation test with the thresholds handed out in groups (Entries_groups). A
// permutation's shuffle and walk depend on its index alone, so groups give the numbers of one
// pass over all. Lists by gene go to the ranks; the kernel stays on this one.
std::vector<double> permutations_of(Ranks& ranks, Kernel_entries entries, const PPI& network,
                                    const Permutation_setup& setup, const std::vector<double>& thresholds,
                                    std::uint64_t count, const std::function<void(double)>& done) {
  if (entries.genes) return permutations_on_ranks(ranks, *entries.genes, network, setup, thresholds, count, done);
  return permutation_log_p_all_at(entries, network, setup, thresholds, count, done);
}

}  // namespace

Significance_run significance_run(Ranks& ranks, const Entries_groups& groups, const std::vector<double>& values,
                                  const PPI& network, const Permutation_setup& setup,
                                  const std::vector<double>& observed_scores, const std::vector<double>& neighborhoods,
                                  std::uint64_t permutations, const std::function<void(double)>& done) {
  if (observed_scores.size() != network.size())
    throw std::invalid_argument("significance_run: one observed score per gene expected");
  // The thresholds -C takes at each neighborhood, from one sorted copy of the values.
  std::vector<double> scan_thresholds;
  for (double r : neighborhoods)
    scan_thresholds.push_back(values.empty() ? std::numeric_limits<double>::quiet_NaN()
                                             : values[quantile_index(values.size(), 1.0 - r)]);

  // Each distinct threshold is clustered once per permutation; column[t] is the place of
  // scan threshold t, column 0 that of the -C test.
  std::vector<double> distinct = {setup.threshold};
  std::vector<std::size_t> column;
  for (double t : scan_thresholds) {
    std::size_t c = 0;
    while (c < distinct.size() && !same_threshold(distinct[c], t)) ++c;
    if (c == distinct.size()) distinct.push_back(t);
    column.push_back(c);
  }

  Significance_run run;
  run.scan.resize(neighborhoods.size());
  const std::size_t width = distinct.size();
  std::vector<double> log_p(permutations * width, 0.0);
  std::size_t columns_done = 0;
  groups(distinct, [&](const std::vector<std::size_t>& group, Kernel_entries source) {
    std::vector<double> thresholds;
    for (auto c : group) thresholds.push_back(distinct[c]);
    std::vector<std::size_t> scanned;
    std::vector<double> scanned_thresholds;
    for (std::size_t t = 0; t < neighborhoods.size(); ++t)
      if (std::find(group.begin(), group.end(), column[t]) != group.end()) {
        scanned.push_back(t);
        scanned_thresholds.push_back(scan_thresholds[t]);
      }
    if (!scanned.empty()) {
      const auto observed = cluster_by_scores_at(source, observed_scores, scanned_thresholds, setup.size);
      for (std::size_t s = 0; s < scanned.size(); ++s) {
        auto& row = run.scan[scanned[s]];
        row.neighborhood = neighborhoods[scanned[s]];
        row.size = setup.size;
        row.threshold = scan_thresholds[scanned[s]];
        best_module(observed[s], setup.seed, row);
      }
    }
    const double before = static_cast<double>(columns_done), share = static_cast<double>(group.size());
    const auto part_done = [&](double fraction) {
      if (done) done((before + fraction * share) / static_cast<double>(width));
    };
    const std::vector<double> part =
        permutations_of(ranks, source, network, setup, thresholds, permutations, part_done);
    for (std::size_t k = 0; k < permutations; ++k)
      for (std::size_t g = 0; g < group.size(); ++g) log_p[k * width + group[g]] = part[k * group.size() + g];
    columns_done += group.size();
  });

  run.module_log_p.resize(permutations);
  if (!neighborhoods.empty()) run.scan_minima.assign(permutations, 0.0);
  run.scan_log_p.assign(neighborhoods.size(), std::vector<double>(permutations, 0.0));
  for (std::size_t k = 0; k < permutations; ++k) {
    run.module_log_p[k] = log_p[k * width];
    // Only the scanned neighborhoods' columns: the -C threshold's may lie off the grid.
    for (std::size_t t = 0; t < column.size(); ++t) {
      run.scan_log_p[t][k] = log_p[k * width + column[t]];
      run.scan_minima[k] = std::min(run.scan_minima[k], run.scan_log_p[t][k]);
    }
  }
  for (auto& row : run.scan) row.scan_p = empirical_p(row.log_p, run.scan_minima);
  return run;
}

void adjust_over_sizes(std::vector<Significance_run>& runs) {
  if (runs.empty()) return;
  std::vector<double> minima = runs.front().scan_minima;
  for (const auto& run : runs) {
    if (run.scan_minima.size() != minima.size())
      throw std::invalid_argument("adjust_over_sizes: the runs have different permutations");
    for (std::size_t k = 0; k < minima.size(); ++k) minima[k] = std::min(minima[k], run.scan_minima[k]);
  }
  for (auto& run : runs) {
    run.scan_minima = minima;
    for (auto& row : run.scan) row.scan_p = empirical_p(row.log_p, minima);
  }
}

Entries_groups held_kernel_groups(const Kernel_view& kernel, std::size_t genes,
                                  std::optional<std::uint64_t> list_budget_bytes) {
  // The view by value: the caller's may be a temporary made from its matrix.
  return [kernel, genes, list_budget_bytes](const std::vector<double>& thresholds, const auto& use) {
    std::vector<std::size_t> all(thresholds.size());
    for (std::size_t c = 0; c < all.size(); ++c) all[c] = c;
    // A kernel that is not one row per gene is refused by the permutations themselves.
    if (kernel.rows() != kernel.cols() || static_cast<std::size_t>(kernel.rows()) != genes) {
      use(all, kernel);
      return;
    }
    const std::uint64_t budget = list_budget_bytes ? *list_budget_bytes : candidate_budget_bytes(genes, std::nullopt);
    std::vector<std::size_t> from_kernel;
    gene_lists_in_groups(
        thresholds, all,
        [&](const std::vector<double>& wanted) {
          return gather_gene_lists(genes, wanted, budget,
                                   [&](const Kernel_rows_visitor& visit) { visit_kernel_rows(kernel, visit); });
        },
        [&](const std::vector<std::size_t>& group, const Gene_lists& lists) { use(group, lists); },
        [&](std::size_t c) { from_kernel.push_back(c); });
    if (!from_kernel.empty()) use(from_kernel, kernel);
  };
}

namespace {

// Scores read with --gene_importance may come from another restart probability (or another
// gene list) than the permutations' walks. The walk is solved once more from the gene list;
// where the file differs beyond its rounding, standard error says so and the observed side of
// the test takes the recomputed scores, so that it and the permutations are one procedure.
// The module files keep the file's scores.
std::vector<double> check_importance_file(const PPI& network, const std::vector<double>& file_scores,
                                          const std::vector<double>& initial_weights, const Parameter& parameters) {
  const Walk_result walk = solve_random_walk(network, initial_weights, parameters.restart_prob);
  if (walk.status != Walk_result::solved) throw fail_stderr(improper_walk_message);
  for (double score : walk.scores)
    if (!std::isfinite(score)) throw fail_stderr(improper_walk_message);
  const Score_mismatch mismatch = rounded_score_mismatch(file_scores, walk.scores);
  if (mismatch.genes == 0) return file_scores;
  std::cout.flush();
  std::cerr << "Warning: the gene importance scores of " << parameters.gene_importance_file
            << " are not those of a random walk with restart probability " << number_text(parameters.restart_prob)
            << " from the gene list: " << mismatch.genes << " of " << file_scores.size()
            << " genes differ beyond the file's six-digit rounding, the most " << network.genes[mismatch.gene] << " ("
            << number_text(mismatch.file) << " in the file, " << number_text(mismatch.computed)
            << " recomputed, difference " << number_text(std::fabs(mismatch.file - mismatch.computed))
            << "). The module files use the file's scores; the permutations, and so the permutation p values, "
               "use the recomputed ones.\n"
            << std::flush;
  return walk.scores;
}

void check_initial_weights(const std::vector<double>& initial_weights, std::size_t n) {
  if (initial_weights.size() != n)
    throw fail_stderr("The initial gene weights (" + std::to_string(initial_weights.size()) +
                      " genes) do not match the network (" + std::to_string(n) + " genes)!\n");
}

}  // namespace

Permutation_setup permutation_setup(const PPI& network, const std::set<std::string>& seeds,
                                    const std::vector<double>& initial_weights, const std::vector<double>& values,
                                    const Parameter& parameters) {
  const std::size_t n = network.size();
  check_initial_weights(initial_weights, n);
  Permutation_setup setup;
  setup.weights = initial_weights;
  setup.seed.assign(n, 0);
  for (std::size_t i = 0; i < n; ++i) setup.seed[i] = seeds.count(network.genes[i]) ? 1 : 0;
  setup.bin = degree_bins(gene_degrees(network), significance_bin_size(n));
  setup.restart_prob = parameters.restart_prob;
  // Without -n the clustering works at 0.1, which is also the parameter's default.
  setup.threshold = clustering_threshold(values, parameters.clustering().neighborhood);
  setup.size = parameters.clustering().size;
  setup.random_seed = parameters.random_seed;
  return setup;
}

// The scores the modules were found from, as the permutations' observed side takes them.
std::vector<double> observed_scores_of(const PPI& network, const Gene_list& gene_list,
                                       const std::vector<double>& initial_weights, const Parameter& parameters) {
  check_initial_weights(initial_weights, network.size());
  std::vector<double> observed_scores;
  observed_scores.reserve(network.size());
  for (const auto& entry : gene_list.fold_change) observed_scores.push_back(entry.second);
  if (parameters.gene_importance_input)
    observed_scores = check_importance_file(network, observed_scores, initial_weights, parameters);
  return observed_scores;
}

std::vector<std::uint8_t> seed_flags_of(const PPI& network, const std::set<std::string>& seeds) {
  std::vector<std::uint8_t> seed(network.size(), 0);
  for (std::size_t i = 0; i < network.size(); ++i) seed[i] = seeds.count(network.genes[i]) ? 1 : 0;
  return seed;
}

