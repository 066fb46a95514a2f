// The clustering step: one greedy pass over the genes in descending importance that founds,
// joins and merges modules of genes similar in the diffusion kernel.
#include <algorithm>
#include <cstdint>
#include <string>

#include "clustering/candidates.h"
#include "clustering/clustering_threshold.h"
#include "clustering/diff_modules.h"
#include "clustering/merge_order.h"
#include "clustering/merge_pass.h"
#include "clustering/module_slots.h"
#include "input/gene_list.h"
#include "core/parameter.h"
#include "core/run_error.h"
#include "core/stop.h"
#include "core/test_hook.h"

namespace {

// Genes placed between two looks at the stop request: a few milliseconds at 20,000 genes.
constexpr std::uint32_t stop_poll_rows = 1024;

// The -C step without -n works at this neighborhood, whatever the parameter holds.
constexpr double fixed_neighborhood = 0.1;
// A merge is refused when its modules hold size + merge_margin genes or more.
constexpr double merge_margin = 10.0;
// Candidate rows built before the first try of a pass; a pass that gets further is run
// again on four times as many rows. Small sizes (the usual -s) stop long before this.
constexpr std::size_t first_rows = 1024;

}  // namespace

namespace {

Merge_outcome run_merge_pass(Hit_reader& reader, const Merge_layout& layout, double size) {
  const std::size_t n = layout.size();
  Merge_outcome outcome;
  outcome.module.assign(n, 0);
  if (n == 0) return outcome;

  Module_slots modules(n, false);
  modules.found(0, 1, false);
  int next_number = 2;
  int largest = 1;
  const double merge_limit = size + merge_margin;
  const std::size_t rows = std::min(n, reader.rows());
  std::vector<std::uint32_t> hits;

  for (std::size_t i = 1; i < n; ++i) {
    if (i >= rows) {
      outcome.complete = false;
      break;
    }
    if (i % stop_poll_rows == 0) throw_if_stop_requested();
    const auto g = static_cast<std::uint32_t>(i);
    reader.collect(modules, g, hits);
    if (hits.empty()) {
      modules.found(g, next_number++, false);
    } else if (hits.size() == 1) {
      modules.join(hits[0], g, false);
      largest = std::max(largest, modules.size(hits[0]));
    } else {
      const int merged_number = next_number++;  // used up even when the merge is refused
      double total = 0;
      for (auto slot : hits) total += static_cast<double>(modules.size(slot));
      if (total >= merge_limit) break;
      largest = std::max(largest, modules.size(modules.merge(hits, g, merged_number, false)));
    }
    if (!(static_cast<double>(largest) < size)) break;
  }

  for (std::size_t i = 0; i < n; ++i) outcome.module[i] = modules.module_of(static_cast<std::uint32_t>(i));
  return outcome;
}

}  // namespace

Merge_outcome merge_pass(const Kernel_matrix& kernel, const Merge_layout& layout, const Candidate_lists* candidates,
                         double threshold, double size) {
  Hit_reader reader(kernel, layout, candidates, threshold);
  return run_merge_pass(reader, layout, size);
}

Merge_outcome merge_pass(const Merge_layout& layout, const Gene_lists& lists, double size) {
  Hit_reader reader(layout, lists);
  return run_merge_pass(reader, layout, size);
}

std::vector<int> cluster_by_scores(const Gene_lists& lists, const std::vector<double>& scores, double size) {
  const std::size_t n = scores.size();
  std::vector<int> module(n, 0);
  if (n == 0) return module;
  const Merge_layout layout = make_merge_layout(scores);
  const Merge_outcome outcome = merge_pass(layout, lists, size);
  for (std::size_t i = 0; i < n; ++i) module[layout.gene[i]] = outcome.module[i];
  return module;
}

std::vector<std::vector<int>> cluster_by_scores_at(const Gene_lists& lists, const std::vector<double>& scores,
                                                   const std::vector<double>& thresholds, double size) {
  const std::size_t n = scores.size();
  std::vector<std::vector<int>> module(thresholds.size(), std::vector<int>(n, 0));
  if (n == 0 || thresholds.empty()) return module;
  const Merge_layout layout = make_merge_layout(scores);
  for (std::size_t t = 0; t < thresholds.size(); ++t) {
    Hit_reader reader(layout, lists, thresholds[t]);
    const Merge_outcome outcome = run_merge_pass(reader, layout, size);
    for (std::size_t i = 0; i < n; ++i) module[t][layout.gene[i]] = outcome.module[i];
  }
  return module;
}

std::vector<int> cluster_by_scores(const Kernel_matrix& kernel, const std::vector<double>& scores, double threshold,
                                   double size) {
  return cluster_by_scores(kernel, scores, threshold, size, candidate_budget_bytes(scores.size()));
}

std::vector<int> cluster_by_scores(const Kernel_matrix& kernel, const std::vector<double>& scores, double threshold,
                                   double size, std::uint64_t budget_bytes) {
  const std::size_t n = scores.size();
  std::vector<int> module(n, 0);
  if (n == 0) return module;
  const Merge_layout layout = make_merge_layout(scores);
  for (std::size_t rows = first_rows;; rows = rows > n / 4 ? n : rows * 4) {
    const auto candidates = make_candidates(kernel, layout, {threshold}, budget_bytes, rows);
    const Merge_outcome outcome = merge_pass(kernel, layout, candidates ? &*candidates : nullptr, threshold, size);
    if (!outcome.complete) continue;
    for (std::size_t i = 0; i < n; ++i) module[layout.gene[i]] = outcome.module[i];
    return module;
  }
}

std::vector<std::vector<int>> cluster_by_scores_at(const Kernel_matrix& kernel, const std::vector<double>& scores,
                                                   const std::vector<double>& thresholds, double size) {
  return cluster_by_scores_at(kernel, scores, thresholds, size, candidate_budget_bytes(scores.size()));
}

std::vector<std::vector<int>> cluster_by_scores_at(const Kernel_matrix& kernel, const std::vector<double>& scores,
                                                   const std::vector<double>& thresholds, double size,
                                                   std::uint64_t budget_bytes) {
  const std::size_t n = scores.size();
  std::vector<std::vector<int>> module(thresholds.size(), std::vector<int>(n, 0));
  if (n == 0 || thresholds.empty()) return module;
  const Merge_layout layout = make_merge_layout(scores);
  std::vector<std::size_t> pending(thresholds.size());
  for (std::size_t t = 0; t < pending.size(); ++t) pending[t] = t;
  for (std::size_t rows = first_rows; !pending.empty(); rows = rows > n / 4 ? n : rows * 4) {
    std::vector<double> wanted;
    for (auto t : pending) wanted.push_back(thresholds[t]);
    const auto candidates = make_candidates(kernel, layout, wanted, budget_bytes, rows);
    std::vector<std::size_t> still;
    for (auto t : pending) {
      const Merge_outcome outcome =
          merge_pass(kernel, layout, candidates ? &*candidates : nullptr, thresholds[t], size);
      if (!outcome.complete) {
        still.push_back(t);
        continue;
      }
      for (std::size_t i = 0; i < n; ++i) module[t][layout.gene[i]] = outcome.module[i];
    }
    pending.swap(still);
  }
  return module;
}

namespace {

// Fills both maps from each gene's module number (0: none), genes in fold_change's key order.
void fill_modules(Diff_modules& modules, const std::map<std::string, double>& fold_change,
                  const std::vector<int>& module_of);

void merge_at(Diff_modules& modules, const Kernel_matrix& kernel, const std::map<std::string, double>& fold_change,
              double size, const PPI& network, double neighborhood) {
  test_signal_point("clustering");
  modules.module_genes.clear();
  modules.gene_module.clear();
  const auto n = static_cast<std::size_t>(kernel.rows());
  // The gene list's key order is the kernel's row order; a list that does not match the
  // kernel would make every index below meaningless (or out of range).
  if (fold_change.size() != n || network.size() != n || static_cast<std::size_t>(kernel.cols()) != n)
    throw fail_stderr("The gene list (" + std::to_string(fold_change.size()) + " genes), the network (" +
                      std::to_string(network.size()) + " genes) and the diffusion kernel (" +
                      std::to_string(kernel.rows()) + " rows) do not match!\n");
  if (n == 0) return;

  const double threshold = clustering_threshold(kernel, network, neighborhood);

  std::vector<double> scores;
  scores.reserve(n);
  for (const auto& entry : fold_change) scores.push_back(entry.second);
  fill_modules(modules, fold_change, cluster_by_scores(kernel, scores, threshold, size));
}

}  // namespace

void merge_streamed(Diff_modules& modules, const Gene_list& gene_list, const Merge_layout& layout,
                    const Candidate_lists& lists, double threshold, double size) {
  test_signal_point("clustering");
  modules.module_genes.clear();
  modules.gene_module.clear();
  const std::size_t n = layout.size();
  if (n == 0) return;
  static const Kernel_matrix no_kernel;
  const Merge_outcome outcome = merge_pass(no_kernel, layout, &lists, threshold, size);
  std::vector<int> module_of(n, 0);
  for (std::size_t i = 0; i < n; ++i) module_of[layout.gene[i]] = outcome.module[i];
  fill_modules(modules, gene_list.fold_change, module_of);
}

namespace {

void fill_modules(Diff_modules& modules, const std::map<std::string, double>& fold_change,
                  const std::vector<int>& module_of) {
  // Genes are in name order, so walking them fills both maps in key order.
  std::size_t r = 0;
  for (const auto& [name, score] : fold_change) {
    const int module = module_of[r++];
    if (module == 0) continue;
    modules.gene_module.emplace_hint(modules.gene_module.end(), name, module);
    auto& genes = modules.module_genes[module];
    genes.emplace_hint(genes.end(), name);
  }
}

}  // namespace

void Diff_modules::hma_merge_fix_neighborhood(Kernel_matrix& kernel, Gene_list& gene_list, Parameter& parameters,
                                              PPI& network) {
  merge_at(*this, kernel, gene_list.fold_change, parameters.size, network, fixed_neighborhood);
}

void Diff_modules::hma_merge_stop(Kernel_matrix& kernel, Gene_list& gene_list, Parameter& parameters, PPI& network) {
  merge_at(*this, kernel, gene_list.fold_change, parameters.size, network, parameters.neighborhood);
}

void Diff_modules::cluster(const Kernel_matrix& kernel, const std::map<std::string, double>& scores, const PPI& network,
                           double neighborhood, double size) {
  merge_at(*this, kernel, scores, size, network, neighborhood);
}
