#include "clustering/merge_order.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

#include "propagation/kernel_blocks.h"


std::vector<double> similarity_values(const Kernel_view& kernel, const PPI& network) {
  std::vector<double> values;
  values.reserve(network.edge_entries());
  for (std::size_t a = 0; a < network.size(); ++a)
    for (std::size_t e = network.adjacency.offsets[a]; e < network.adjacency.offsets[a + 1]; ++e)
      values.push_back(kernel(static_cast<Eigen::Index>(a), static_cast<Eigen::Index>(network.adjacency.neighbours[e])));
  // Equal values are one value, and the one met first is kept: -0 and 0 compare equal but
  // print differently, so the first of them in the walk (a ascending, b ascending) is the
  // threshold a user reads in the neighborhood file.
  return distinct_values(std::move(values));
}

std::size_t quantile_index(std::size_t m, double quantile) {
  if (m == 0) return 0;
  const double t = std::floor(static_cast<double>(m - 1) * quantile);
  if (!(t > 0)) return 0;  // also NaN
  if (t >= static_cast<double>(m - 1)) return m - 1;
  return static_cast<std::size_t>(t);
}

std::vector<std::uint32_t> merge_order(const std::vector<double>& scores) {
  std::vector<std::uint32_t> order(scores.size());
  std::iota(order.begin(), order.end(), 0u);
  // Stable: among equal scores the gene order (ascending names) is kept.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return scores[a] > scores[b]; });
  return order;
}

Merge_layout make_merge_layout(const std::map<std::string, double>& fold_change) {
  std::vector<double> scores;
  scores.reserve(fold_change.size());
  for (const auto& entry : fold_change) scores.push_back(entry.second);
  Merge_layout layout = make_merge_layout(scores);
  std::vector<const std::string*> name_of;
  name_of.reserve(fold_change.size());
  for (const auto& entry : fold_change) name_of.push_back(&entry.first);
  layout.names.reserve(layout.gene.size());
  for (auto g : layout.gene) layout.names.push_back(*name_of[g]);
  return layout;
}

Merge_layout make_merge_layout(const std::vector<double>& scores) {
  Merge_layout layout;
  layout.gene = merge_order(scores);
  return layout;
}
