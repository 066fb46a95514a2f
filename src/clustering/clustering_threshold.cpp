#include "clustering/clustering_threshold.h"

#include <limits>
#include <vector>

#include "clustering/merge_order.h"

double clustering_threshold(const Kernel_matrix& kernel, const PPI& network, double neighborhood) {
  const std::vector<double> values = similarity_values(kernel, network);
  if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
  return values[quantile_index(values.size(), 1.0 - neighborhood)];
}
