#pragma once
// What every clustering pass needs, computed once per pass or once per scan and then only
// read (safe to share between threads): the similarity values on the network's edges, the
// genes in merge order, and the kernel laid out so that comparing a gene with every gene
// placed before it reads one contiguous run of memory.
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/kernel_matrix.h"
#include "core/memory.h"
#include "input/network.h"

// The distinct values K(a, b) over every stored edge a -> b (row a, column b), ascending.
// Rows and columns are in gene order, as in the network.
std::vector<double> similarity_values(const Kernel_matrix& kernel, const PPI& network);

// floor((m - 1) * quantile) in double precision, the index into the similarity values.
// Clamped to 0 .. m - 1 so that a quantile outside [0, 1] cannot index past the values.
std::size_t quantile_index(std::size_t m, double quantile);

struct Merge_layout {
  std::vector<std::uint32_t> gene;  // gene index (kernel row) of the i-th gene in merge order
  std::vector<std::string> names;   // name of the i-th gene in merge order (when built from names)
  // Row i holds K(gene[i], gene[p]) for p = 0 .. i-1, that is row i, columns in merge order.
  // Only rows 0 .. built-1 are present.
  std::vector<double, Huge_page_allocator<double>> lower;
  std::size_t built = 0;

  std::size_t size() const { return gene.size(); }
  std::size_t rows_built() const { return built; }
  const double* row(std::size_t i) const { return lower.data() + i * (i - 1) / 2; }
};

inline constexpr std::size_t all_rows = std::numeric_limits<std::size_t>::max();

// Genes in descending score order, ties in ascending name order. fold_change must hold
// exactly the kernel's genes (its i-th key owns row and column i). Builds the kernel rows
// of the first `rows` genes only (all by default): a pass that stops early needs no more,
// and the full triangle holds n(n-1)/2 doubles. Uses the OpenMP threads when called
// outside a parallel region.
Merge_layout make_merge_layout(const Kernel_matrix& kernel, const std::map<std::string, double>& fold_change,
                               std::size_t rows = all_rows);

// The same from the scores of the genes in gene order, without names.
Merge_layout make_merge_layout(const Kernel_matrix& kernel, const std::vector<double>& scores,
                               std::size_t rows = all_rows);

// Gene indices in merge order: descending score, ties in ascending gene index (name) order.
std::vector<std::uint32_t> merge_order(const std::vector<double>& scores);
