#pragma once
// The greedy pass of the clustering step on a prepared layout, apart from the name-keyed
// maps of Diff_modules so that it can be tested and timed on its own.
#include <vector>

#include "clustering/merge_order.h"

// What one pass leaves behind.
struct Merge_outcome {
  // Module number of the i-th gene in merge order; 0 for a gene the pass never placed
  // (not reached, or the gene whose merge was refused).
  std::vector<int> module;
  // False when the pass wanted a row beyond layout.rows_built(): build more rows and run
  // again. The numbers above are then only those of the rows it had.
  bool complete = true;
};

// One pass over the genes of layout in merge order. A gene is similar to an earlier one
// when their kernel entry (row: the later gene, column: the earlier) is >= threshold; NaN
// never is. The pass founds, joins and merges modules, refuses a merge whose modules hold
// size + 10 genes or more (and stops there), and stops once the largest module reaches
// size. Module numbers start at 1 and are never reused. Safe to call from several threads.
Merge_outcome merge_pass(const Merge_layout& layout, double threshold, double size);

// The pass run to its end on the kernel, for the genes in gene order with these scores: the
// layout gets more rows until the pass has all it wants (a pass that stops early, as with a
// small size, reads only the first rows). Returns the module number of every gene in gene
// order, 0 for a gene the pass did not place. Safe to call from several threads; it uses the
// OpenMP threads for the layout only when called outside a parallel region.
std::vector<int> cluster_by_scores(const Kernel_matrix& kernel, const std::vector<double>& scores, double threshold,
                                   double size);
