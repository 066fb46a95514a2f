#include "clustering/merge_order.h"

#include <algorithm>
#include <cmath>
#include <numeric>

std::vector<double> similarity_values(const Kernel_matrix& kernel, const PPI& network) {
  std::vector<double> values;
  values.reserve(network.edge_entries());
  for (std::size_t a = 0; a < network.size(); ++a)
    for (std::size_t e = network.ppi.offsets[a]; e < network.ppi.offsets[a + 1]; ++e)
      values.push_back(kernel(static_cast<Eigen::Index>(a), static_cast<Eigen::Index>(network.ppi.neighbours[e])));
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  return values;
}

std::size_t quantile_index(std::size_t m, double quantile) {
  return static_cast<std::size_t>(std::floor(static_cast<double>(m - 1) * quantile));
}

Merge_layout make_merge_layout(const Kernel_matrix& kernel, const std::map<std::string, double>& fold_change) {
  const std::size_t n = fold_change.size();
  std::vector<std::pair<std::string, double>> pairs(fold_change.begin(), fold_change.end());
  std::vector<std::uint32_t> order(n);
  std::iota(order.begin(), order.end(), 0u);
  // Stable: among equal scores the ascending name order of fold_change is kept.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return pairs[a].second > pairs[b].second; });

  Merge_layout layout;
  layout.gene = order;
  layout.names.reserve(n);
  for (auto g : order) layout.names.push_back(pairs[g].first);
  layout.lower.resize(n < 2 ? 0 : n * (n - 1) / 2);
  const double* k = kernel.data();
  const std::size_t ld = static_cast<std::size_t>(kernel.rows());
  for (std::size_t i = 1; i < n; ++i) {
    double* out = layout.lower.data() + i * (i - 1) / 2;
    const std::size_t r = order[i];
    for (std::size_t p = 0; p < i; ++p) out[p] = k[static_cast<std::size_t>(order[p]) * ld + r];
  }
  return layout;
}
