#include "clustering/merge_order.h"

#include <algorithm>
#include <cmath>
#include <numeric>


std::vector<double> similarity_values(const Kernel_matrix& kernel, const PPI& network) {
  std::vector<double> values;
  values.reserve(network.edge_entries());
  for (std::size_t a = 0; a < network.size(); ++a)
    for (std::size_t e = network.adjacency.offsets[a]; e < network.adjacency.offsets[a + 1]; ++e)
      values.push_back(kernel(static_cast<Eigen::Index>(a), static_cast<Eigen::Index>(network.adjacency.neighbours[e])));
  // Equal values are one value, and the one met first is kept: -0 and 0 compare equal but
  // print differently, so the first of them in the walk (a ascending, b ascending) is the
  // threshold a user reads in the neighborhood file.
  std::stable_sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  return values;
}

std::size_t quantile_index(std::size_t m, double quantile) {
  if (m == 0) return 0;
  const double t = std::floor(static_cast<double>(m - 1) * quantile);
  if (!(t > 0)) return 0;  // also NaN
  if (t >= static_cast<double>(m - 1)) return m - 1;
  return static_cast<std::size_t>(t);
}

namespace {

// Kernel rows copied together. The column-major kernel is read down each column in runs of
// this many rows (a few cache lines), while each of the rows' destinations is written
// sequentially; the block's destinations stay in cache between columns.
constexpr std::size_t block_rows = 64;

}  // namespace

std::vector<std::uint32_t> merge_order(const std::vector<double>& scores) {
  std::vector<std::uint32_t> order(scores.size());
  std::iota(order.begin(), order.end(), 0u);
  // Stable: among equal scores the gene order (ascending names) is kept.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return scores[a] > scores[b]; });
  return order;
}

Merge_layout make_merge_layout(const Kernel_matrix& kernel, const std::map<std::string, double>& fold_change,
                               std::size_t rows) {
  std::vector<double> scores;
  scores.reserve(fold_change.size());
  for (const auto& entry : fold_change) scores.push_back(entry.second);
  Merge_layout layout = make_merge_layout(kernel, scores, rows);
  std::vector<const std::string*> name_of;
  name_of.reserve(fold_change.size());
  for (const auto& entry : fold_change) name_of.push_back(&entry.first);
  layout.names.reserve(layout.gene.size());
  for (auto g : layout.gene) layout.names.push_back(*name_of[g]);
  return layout;
}

Merge_layout make_merge_layout(const Kernel_matrix& kernel, const std::vector<double>& scores, std::size_t rows) {
  const std::size_t n = scores.size();
  const std::vector<std::uint32_t> order = merge_order(scores);
  Merge_layout layout;
  layout.gene = order;
  layout.built = std::min(rows, n);
  const std::size_t built = layout.built;
  layout.lower.resize(built < 2 ? 0 : built * (built - 1) / 2);

  std::vector<std::uint32_t> position(n);
  for (std::size_t i = 0; i < n; ++i) position[order[i]] = static_cast<std::uint32_t>(i);
  // Kernel rows that own a layout row with entries, ascending (row 0 has none).
  std::vector<std::uint32_t> wanted;
  wanted.reserve(built);
  for (std::uint32_t r = 0; r < n; ++r)
    if (position[r] > 0 && position[r] < built) wanted.push_back(r);

  const double* k = kernel.data();
  const std::size_t ld = static_cast<std::size_t>(kernel.rows());
  double* lower = layout.lower.data();
  const std::ptrdiff_t blocks = static_cast<std::ptrdiff_t>((wanted.size() + block_rows - 1) / block_rows);

#pragma omp parallel for schedule(dynamic, 1) if (blocks > 4)
  for (std::ptrdiff_t b = 0; b < blocks; ++b) {
    const std::size_t first = static_cast<std::size_t>(b) * block_rows;
    const std::size_t count = std::min(block_rows, wanted.size() - first);
    // The block's rows, longest destination first, so that the rows still taking
    // column p are always a prefix.
    std::uint32_t source[block_rows];
    std::uint32_t length[block_rows];
    double* dest[block_rows];
    std::uint32_t pick[block_rows];
    for (std::size_t j = 0; j < count; ++j) pick[j] = wanted[first + j];
    std::sort(pick, pick + count, [&](std::uint32_t a, std::uint32_t c) { return position[a] > position[c]; });
    for (std::size_t j = 0; j < count; ++j) {
      source[j] = pick[j];
      length[j] = position[pick[j]];
      dest[j] = lower + static_cast<std::size_t>(length[j]) * (length[j] - 1) / 2;
    }
    std::size_t active = count;
    for (std::size_t p = 0; p < length[0]; ++p) {
      while (length[active - 1] <= p) --active;
      const double* column = k + static_cast<std::size_t>(order[p]) * ld;
      for (std::size_t j = 0; j < active; ++j) dest[j][p] = column[source[j]];
    }
  }
  return layout;
}
