// The clustering step: one greedy pass over the genes in descending importance that founds,
// joins and merges modules of genes similar in the diffusion kernel.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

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

// A merge is refused when its modules hold size + merge_margin genes or more.
constexpr double merge_margin = 10.0;
// Candidate rows built before the first try of a pass; a pass that gets further is run
// again on four times as many rows. Small sizes (the usual -s) stop long before this.
constexpr std::size_t first_rows = 1024;

}  // namespace

// The gene at position 0 has no earlier gene to be similar to, so it founds module 1 here, which
// is why next_ starts at 1 and next_number_ at 2. Without genes there is no position 0 to found
// on, so the pass starts out stopped.
Merge_run::Merge_run(std::size_t n, double size)
    : modules_(n, false), n_(n), size_(size), merge_limit_(size + merge_margin) {
  if (n == 0) {
    stopped_ = true;
    return;
  }
  modules_.found(0, 1, false);
}

// Resumes at next_, so successive calls must have readers whose rows carry on where the last call
// ended. Each gene is settled by how many modules its similar earlier genes lie in: none founds a
// module, one takes the gene in, several are merged around it. Later genes see the result, so the
// order of genes cannot change.
void Merge_run::advance(Hit_reader& reader, std::size_t end) {
  end = std::min(end, n_);
  for (; !stopped_ && next_ < end; ++next_) {
    const std::size_t i = next_;
    // Looked at before gene i touches any module, so a stop request never leaves a gene half
    // placed.
    if (i % stop_poll_rows == 0) throw_if_stop_requested();
    const auto g = static_cast<std::uint32_t>(i);
    reader.collect(modules_, g, hits_);
    if (hits_.empty()) {
      modules_.found(g, next_number_++, false);
    } else if (hits_.size() == 1) {
      modules_.join(hits_[0], g, false);
      // Only joins and merges can raise largest_: a module just founded has one gene, and largest_
      // starts at 1.
      largest_ = std::max(largest_, modules_.size(hits_[0]));
    } else {
      const int merged_number = next_number_++;  // used up even when the merge is refused
      // The sum leaves out the gene being placed. With size 100 the limit is 110: modules of 60
      // and 50 genes are refused, while 60 and 49 merge into one of 110 with the gene itself.
      double total = 0;
      for (auto slot : hits_) total += static_cast<double>(modules_.size(slot));
      if (total >= merge_limit_) {
        stopped_ = true;
        // Leaving by break skips ++next_, so next_ stays on the refused gene, which belongs to no
        // module and is reported as 0.
        break;
      }
      largest_ = std::max(largest_, modules_.size(modules_.merge(hits_, g, merged_number, false)));
    }
    // Size need not be whole: 3.5 is reached at 4 genes. The negated test also stops the pass when
    // size is NaN, which every comparison would otherwise let run on.
    if (!(static_cast<double>(largest_) < size_)) stopped_ = true;
  }
}

// Changes nothing in the pass, so it can be asked for between two ranges as well as at the end.
Merge_outcome Merge_run::outcome() const {
  Merge_outcome outcome;
  outcome.module.assign(n_, 0);
  outcome.complete = done();
  for (std::size_t i = 0; i < n_; ++i) outcome.module[i] = modules_.module_of(static_cast<std::uint32_t>(i));
  return outcome;
}

namespace {

Merge_outcome run_merge_pass(Hit_reader& reader, const Merge_layout& layout, double size) {
  Merge_run pass(layout.size(), size);
  // When the reader has fewer rows than there are genes, the pass may run out of rows before it
  // stops. done() is then false, and the outcome's complete flag tells the caller to try again
  // with more rows.
  pass.advance(reader, std::min(layout.size(), reader.rows()));
  return pass.outcome();
}

}  // namespace

Merge_outcome merge_pass(Kernel_entries entries, const Merge_layout& layout, double threshold, double size) {
  Hit_reader reader(layout, entries, threshold);
  return run_merge_pass(reader, layout, size);
}

namespace {

// Candidate lists follow one merge order; the scores here make their own.
void check_layout_free(const Kernel_entries& entries) {
  if (entries.candidates) throw std::invalid_argument("cluster_by_scores: candidate lists hold another merge order");
}

}  // namespace

std::vector<int> cluster_by_scores(Kernel_entries entries, const std::vector<double>& scores, double threshold,
                                   double size, std::optional<std::uint64_t> budget_bytes) {
  return std::move(cluster_by_scores_at(entries, scores, {threshold}, size, budget_bytes).front());
}

std::vector<std::vector<int>> cluster_by_scores_at(Kernel_entries entries, const std::vector<double>& scores,
                                                   const std::vector<double>& thresholds, double size,
                                                   std::optional<std::uint64_t> budget_bytes) {
  check_layout_free(entries);
  const std::size_t n = scores.size();
  std::vector<std::vector<int>> module(thresholds.size(), std::vector<int>(n, 0));
  if (n == 0 || thresholds.empty()) return module;
  const Merge_layout layout = make_merge_layout(scores);
  const auto keep = [&](std::size_t t, const Merge_outcome& outcome) {
    for (std::size_t i = 0; i < n; ++i) module[t][layout.gene[i]] = outcome.module[i];
  };
  if (!entries.kernel) {
    for (std::size_t t = 0; t < thresholds.size(); ++t) keep(t, merge_pass(entries, layout, thresholds[t], size));
    return module;
  }
  const std::uint64_t budget = budget_bytes ? *budget_bytes : candidate_budget_bytes(n, std::nullopt);
  std::vector<std::size_t> pending(thresholds.size());
  for (std::size_t t = 0; t < pending.size(); ++t) pending[t] = t;
  for (std::size_t rows = first_rows; !pending.empty(); rows = rows > n / 4 ? n : rows * 4) {
    std::vector<double> wanted;
    for (auto t : pending) wanted.push_back(thresholds[t]);
    const auto candidates = make_candidates(*entries.kernel, layout, wanted, budget, rows);
    const Kernel_entries pass_entries = candidates ? Kernel_entries(*candidates) : entries;
    std::vector<std::size_t> still;
    for (auto t : pending) {
      const Merge_outcome outcome = merge_pass(pass_entries, layout, thresholds[t], size);
      if (outcome.complete)
        keep(t, outcome);
      else
        still.push_back(t);
    }
    pending.swap(still);
  }
  return module;
}

namespace {

// Fills both maps from each gene's module number (0: none), genes in fold_change's key order.
void fill_modules(Diff_modules& modules, const std::map<std::string, double>& fold_change,
                  const std::vector<int>& module_of);

void merge_at(Diff_modules& modules, const Kernel_view& kernel, const std::map<std::string, double>& fold_change,
              double size, const PPI& network, double neighborhood, std::optional<std::uint64_t> list_cap) {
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

  const double threshold = clustering_threshold(similarity_values(kernel, network), neighborhood);

  std::vector<double> scores;
  scores.reserve(n);
  for (const auto& entry : fold_change) scores.push_back(entry.second);
  fill_modules(modules, fold_change,
               cluster_by_scores(kernel, scores, threshold, size, candidate_budget_bytes(n, list_cap)));
}

}  // namespace

namespace {

// The modules of a finished streamed pass into both maps.
void fill_streamed(Diff_modules& modules, const Gene_list& gene_list, const Merge_layout& layout,
                   const Merge_run& pass) {
  // Module numbers go from merge positions back to gene order, because fill_modules pairs them
  // with the keys of fold_change by counting. gene_list must therefore hold exactly the genes the
  // layout was made from.
  const Merge_outcome outcome = pass.outcome();
  std::vector<int> module_of(layout.size(), 0);
  for (std::size_t i = 0; i < layout.size(); ++i) module_of[layout.gene[i]] = outcome.module[i];
  fill_modules(modules, gene_list.fold_change, module_of);
}

}  // namespace

// There is no second try with more rows here, unlike in cluster_by_scores, so lists must already
// hold every row the pass can ask for.
void merge_streamed(Diff_modules& modules, const Gene_list& gene_list, const Merge_layout& layout,
                    const Candidate_lists& lists, double threshold, double size) {
  test_signal_point("clustering");
  modules.module_genes.clear();
  modules.gene_module.clear();
  const std::size_t n = layout.size();
  if (n == 0) return;
  Merge_run pass(n, size);
  Hit_reader reader(layout, lists, threshold);
  pass.advance(reader, std::min(n, reader.rows()));
  fill_streamed(modules, gene_list, layout, pass);
}

void merge_streamed_in_ranges(Diff_modules& modules, const Gene_list& gene_list, const Merge_layout& layout,
                              const std::vector<Position_range>& ranges, const Range_lists& lists_for,
                              double threshold, double size) {
  test_signal_point("clustering");
  modules.module_genes.clear();
  modules.gene_module.clear();
  const std::size_t n = layout.size();
  if (n == 0) return;
  // One pass lives across all ranges: modules founded in one range can be joined or merged by
  // genes of a later one.
  Merge_run pass(n, size);
  for (const Position_range& range : ranges) {
    // A pass that stops early (the usual small -s) never asks for the later ranges.
    if (pass.done()) break;
    // Built inside the loop so that one range's lists are released before the next are made, which
    // keeps just one range in memory. The reader is made afresh for the same reason, as it reads
    // these lists.
    const Candidate_lists lists = lists_for(range);
    Hit_reader reader(layout, lists, threshold);
    pass.advance(reader, range.end);
  }
  fill_streamed(modules, gene_list, layout, pass);
}

namespace {

void fill_modules(Diff_modules& modules, const std::map<std::string, double>& fold_change,
                  const std::vector<int>& module_of) {
  // Genes are in name order, so walking them fills both maps in key order.
  std::size_t r = 0;
  for (const auto& [name, score] : fold_change) {
    // The index moves on before unplaced genes are skipped; otherwise every later name would get
    // its neighbour's module.
    const int module = module_of[r++];
    if (module == 0) continue;
    // Names arrive in ascending order, so the end is the right hint and each insertion takes
    // constant time on average. The same holds for the names within one module below.
    modules.gene_module.emplace_hint(modules.gene_module.end(), name, module);
    auto& genes = modules.module_genes[module];
    genes.emplace_hint(genes.end(), name);
  }
}

}  // namespace

void Diff_modules::cluster(const Kernel_view& kernel, const std::map<std::string, double>& scores, const PPI& network,
                           double neighborhood, double size, std::optional<std::uint64_t> list_cap) {
  merge_at(*this, kernel, scores, size, network, neighborhood, list_cap);
}
