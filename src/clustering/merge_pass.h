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
