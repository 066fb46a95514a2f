#include "clustering/clustering_threshold.h"

#include <limits>
#include <vector>

#include "clustering/merge_order.h"
#include "files/number.h"

double clustering_threshold(const std::vector<double>& values, double neighborhood) {
  if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
  return values[quantile_index(values.size(), 1.0 - neighborhood)];
}

std::vector<double> scan_neighborhoods(const Scan_level& level) {
  std::vector<double> neighborhoods;
  // The same walk as scan_thresholds, so the count and the order match the scan's runs.
  for (double q = level.start; q >= level.limit; q -= level.step)
    neighborhoods.push_back(parse_double(number_text(1.0 - q)).value);
  return neighborhoods;
}
