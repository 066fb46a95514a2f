#pragma once
// What every clustering pass needs, computed once per pass or once per scan and then only
// read (safe to share between threads): the similarity values on the network's edges, the
// genes in merge order, and the kernel laid out so that comparing a gene with every gene
// placed before it reads one contiguous run of memory.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "input/network.h"

// The distinct values K(a, b) over every stored edge a -> b (row a, column b), ascending.
// Rows and columns are in gene order, as in the network.
std::vector<double> similarity_values(const Kernel_matrix& kernel, const PPI& network);

// floor((m - 1) * quantile) in double precision, the index into the similarity values.
std::size_t quantile_index(std::size_t m, double quantile);

struct Merge_layout {
  std::vector<std::uint32_t> gene;  // gene index (kernel row) of the i-th gene in merge order
  std::vector<std::string> names;   // name of the i-th gene in merge order
  // Row i holds K(gene[i], gene[p]) for p = 0 .. i-1, that is row i, columns in merge order.
  std::vector<double> lower;

  std::size_t size() const { return gene.size(); }
  const double* row(std::size_t i) const { return lower.data() + i * (i - 1) / 2; }
};

// Genes in descending score order, ties in ascending name order. fold_change must hold
// exactly the kernel's genes (its i-th key owns row and column i).
Merge_layout make_merge_layout(const Kernel_matrix& kernel, const std::map<std::string, double>& fold_change);
