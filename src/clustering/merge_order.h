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

#include "input/network.h"

// The distinct values K(a, b) over every stored edge a -> b (row a, column b), ascending.
// Rows and columns are in gene order, as in the network.
std::vector<double> similarity_values(const Kernel_matrix& kernel, const PPI& network);

// floor((m - 1) * quantile) in double precision, the index into the similarity values.
// Clamped to 0 .. m - 1 so that a quantile outside [0, 1] cannot index past the values.
std::size_t quantile_index(std::size_t m, double quantile);

// Allocator for the layout's triangle: elements are left uninitialised (the build writes
// every one, so a zeroing pass would only add a second sweep over gigabytes), and large
// blocks are 2 MiB aligned and offered to the kernel as huge pages, which cuts the cost of
// first touching them by a large factor where page faults are expensive (virtual machines).
template <class T>
struct Layout_allocator {
  using value_type = T;
  Layout_allocator() = default;
  template <class U>
  Layout_allocator(const Layout_allocator<U>&) noexcept {}
  T* allocate(std::size_t count);
  void deallocate(T* p, std::size_t) noexcept { std::free(p); }
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <class U>
  bool operator==(const Layout_allocator<U>&) const noexcept {
    return true;
  }
};

// Pages of the triangle, allocated with Layout_allocator.
void* allocate_layout_bytes(std::size_t bytes);

template <class T>
T* Layout_allocator<T>::allocate(std::size_t count) {
  if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_alloc();
  return static_cast<T*>(allocate_layout_bytes(count * sizeof(T)));
}

struct Merge_layout {
  std::vector<std::uint32_t> gene;  // gene index (kernel row) of the i-th gene in merge order
  std::vector<std::string> names;   // name of the i-th gene in merge order
  // Row i holds K(gene[i], gene[p]) for p = 0 .. i-1, that is row i, columns in merge order.
  // Only rows 0 .. built-1 are present.
  std::vector<double, Layout_allocator<double>> lower;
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
