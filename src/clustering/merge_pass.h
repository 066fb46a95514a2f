#pragma once
// The greedy pass of the clustering step on genes in merge order, apart from the name-keyed
// maps of Diff_modules so that it can be tested and timed on its own.
#include <cstdint>
#include <optional>
#include <vector>

#include "clustering/candidates.h"
#include "clustering/merge_order.h"
#include "clustering/module_slots.h"

// What one pass leaves behind.
struct Merge_outcome {
  // Module number of the i-th gene in merge order; 0 for a gene the pass never placed
  // (not reached, or the gene whose merge was refused).
  std::vector<int> module;
  // False when the pass wanted a row beyond the candidate lists' rows: build more rows and
  // run again. The numbers above are then only those of the rows it had.
  bool complete = true;
};

// The pass below fed its genes a range of merge positions at a time, so that its entries can
// come from lists built for one range of rows after another (when the lists of all rows do
// not fit in memory); its state is kept between ranges. Fed all rows in one call, or in any
// cut of them, it leaves the same outcome. One object per pass and thread.
class Merge_run {
 public:
  // n: the genes of the pass; size as below.
  Merge_run(std::size_t n, double size);
  // Places genes next() .. end - 1 (end clamped to n), reading their hits from reader, which
  // must hold those rows; stops early once the pass stops.
  void advance(Hit_reader& reader, std::size_t end);
  // The first gene not placed yet.
  std::size_t next() const { return next_; }
  // Whether the pass has stopped or placed every gene: no more rows are wanted.
  bool done() const { return stopped_ || next_ >= n_; }
  // The modules so far; complete is done().
  Merge_outcome outcome() const;

 private:
  Module_slots modules_;
  std::size_t n_;
  double size_, merge_limit_;
  std::size_t next_ = 1;
  int next_number_ = 2;
  int largest_ = 1;
  bool stopped_ = false;
  std::vector<std::uint32_t> hits_;
};

// One pass over the genes of layout in merge order. A gene is similar to an earlier one
// when their kernel entry (row: the later gene, column: the earlier) is >= threshold; NaN
// never is. The entries come from any source (Kernel_entries; candidate lists of this layout).
// The pass founds, joins and merges modules, refuses a merge whose modules hold size + 10
// genes or more (and stops there), and stops once the largest module reaches size. Module
// numbers start at 1 and are never reused. Safe to call from several threads.
Merge_outcome merge_pass(Kernel_entries entries, const Merge_layout& layout, double threshold, double size);

// The pass run to its end, for the genes in gene order with these scores, from the kernel or
// from lists by gene (candidate lists hold another merge order: std::invalid_argument). From
// the kernel, candidate lists get more rows until the pass has all it wants (a pass that
// stops early, as with a small size, reads only the first rows), limited to budget_bytes
// (candidate_budget_bytes by default); a pass whose lists would not fit reads the kernel
// instead, with the same result. Returns the module number of every gene in gene order, 0
// for a gene the pass did not place. Safe to call from several threads; it uses the OpenMP
// threads for the lists only when called outside a parallel region.
std::vector<int> cluster_by_scores(Kernel_entries entries, const std::vector<double>& scores, double threshold,
                                   double size, std::optional<std::uint64_t> budget_bytes = {});

// The pass at each of several thresholds over one merge order, for the same scores and size:
// element t is cluster_by_scores at thresholds[t]. From the kernel, the passes share one set
// of candidate lists (built for all thresholds, so read once from the kernel); those that want
// more rows get them together. Same results as one call per threshold. Safe to call from
// several threads, as above.
std::vector<std::vector<int>> cluster_by_scores_at(Kernel_entries entries, const std::vector<double>& scores,
                                                   const std::vector<double>& thresholds, double size,
                                                   std::optional<std::uint64_t> budget_bytes = {});

class Diff_modules;
class Gene_list;

// The -C step's clustering from lists gathered from the streamed kernel (every row of layout,
// built for threshold among others): the same modules as from the kernel itself.
void merge_streamed(Diff_modules& modules, const Gene_list& gene_list, const Merge_layout& layout,
                    const Candidate_lists& lists, double threshold, double size);
// The same from lists built one range of merge positions at a time: lists_for(range) gives
// the lists of the rows in range (Candidate_builder for that range), called for each of
// ranges in turn (ascending, together covering every gene) until the pass stops. The same
// modules as from the lists of all rows.
void merge_streamed_in_ranges(Diff_modules& modules, const Gene_list& gene_list, const Merge_layout& layout,
                              const std::vector<Position_range>& ranges, const Range_lists& lists_for,
                              double threshold, double size);
