#pragma once
// What every clustering pass needs, computed once per pass or once per scan and then only
// read (safe to share between threads): the similarity values on the network's edges and
// the genes in merge order.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/kernel_matrix.h"
#include "input/network.h"

// The distinct values K(a, b) over every stored edge a -> b (row a, column b), ascending.
// Rows and columns are in gene order, as in the network.
std::vector<double> similarity_values(const Kernel_view& kernel, const PPI& network);

// floor((m - 1) * quantile) in double precision, the index into the similarity values.
// Clamped to 0 .. m - 1 so that a quantile outside [0, 1] cannot index past the values.
std::size_t quantile_index(std::size_t m, double quantile);

// The genes of a pass in merge order. The kernel entries a pass compares are read through
// candidate lists (clustering/candidates.h), never copied here.
struct Merge_layout {
  std::vector<std::uint32_t> gene;  // gene index (kernel row) of the i-th gene in merge order
  std::vector<std::string> names;   // name of the i-th gene in merge order (when built from names)

  std::size_t size() const { return gene.size(); }
};

// Genes in descending score order, ties in ascending name order. fold_change must hold
// exactly the kernel's genes (its i-th key owns row and column i).
Merge_layout make_merge_layout(const std::map<std::string, double>& fold_change);

// The same from the scores of the genes in gene order, without names.
Merge_layout make_merge_layout(const std::vector<double>& scores);

// Gene indices in merge order: descending score, ties in ascending gene index (name) order.
std::vector<std::uint32_t> merge_order(const std::vector<double>& scores);
