#pragma once
// The greedy pass of the clustering step on genes in merge order, apart from the name-keyed
// maps of Diff_modules so that it can be tested and timed on its own.
#include <cstdint>
#include <vector>

#include "clustering/candidates.h"
#include "clustering/merge_order.h"

// What one pass leaves behind.
struct Merge_outcome {
  // Module number of the i-th gene in merge order; 0 for a gene the pass never placed
  // (not reached, or the gene whose merge was refused).
  std::vector<int> module;
  // False when the pass wanted a row beyond the candidate lists' rows: build more rows and
  // run again. The numbers above are then only those of the rows it had.
  bool complete = true;
};

// One pass over the genes of layout in merge order. A gene is similar to an earlier one
// when their kernel entry (row: the later gene, column: the earlier) is >= threshold; NaN
// never is. The entries come from candidates (built for threshold) or, when there are none,
// from the kernel itself. The pass founds, joins and merges modules, refuses a merge whose
// modules hold size + 10 genes or more (and stops there), and stops once the largest module
// reaches size. Module numbers start at 1 and are never reused. Safe to call from several
// threads.
Merge_outcome merge_pass(const Kernel_matrix& kernel, const Merge_layout& layout, const Candidate_lists* candidates,
                         double threshold, double size);

// The pass run to its end on the kernel, for the genes in gene order with these scores: the
// candidate lists get more rows until the pass has all it wants (a pass that stops early, as
// with a small size, reads only the first rows). Returns the module number of every gene in
// gene order, 0 for a gene the pass did not place. Safe to call from several threads; it uses
// the OpenMP threads for the lists only when called outside a parallel region.
std::vector<int> cluster_by_scores(const Kernel_matrix& kernel, const std::vector<double>& scores, double threshold,
                                   double size);

// The same with the lists limited to budget_bytes (candidate_budget_bytes by default above);
// a pass whose lists would not fit reads the kernel instead, with the same result.
std::vector<int> cluster_by_scores(const Kernel_matrix& kernel, const std::vector<double>& scores, double threshold,
                                   double size, std::uint64_t budget_bytes);

// The pass at each of several thresholds over one merge order, for the same scores and size:
// element t is cluster_by_scores at thresholds[t]. The passes share one set of candidate lists
// (built for all thresholds, so read once from the kernel); those that want more rows get them
// together. Same results as one call per threshold. Safe to call from several threads, as
// above.
std::vector<std::vector<int>> cluster_by_scores_at(const Kernel_matrix& kernel, const std::vector<double>& scores,
                                                   const std::vector<double>& thresholds, double size);
std::vector<std::vector<int>> cluster_by_scores_at(const Kernel_matrix& kernel, const std::vector<double>& scores,
                                                   const std::vector<double>& thresholds, double size,
                                                   std::uint64_t budget_bytes);
