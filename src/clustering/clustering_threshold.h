#pragma once
// The similarity threshold of the -C step for a neighborhood, for callers that cluster again
// with the step's own threshold (the permutation test).
#include <vector>

#include "clustering/scan_run.h"

// The value at the quantile 1 - neighborhood of the distinct kernel values on the network's
// edges (values, as similarity_values gives them), as the clustering step takes it; NaN
// (similar to nothing) for a network without edges. Safe to call from several threads.
double clustering_threshold(const std::vector<double>& values, double neighborhood);

// The neighborhoods of a scan level, one per scan run and in the scan's order: 1 - q for each
// quantile q the scan walks, written with six significant digits and read back, so each is
// exactly the value `-n` takes from that text (0.05, 0.1, ..., 0.3 at level 1). The scan
// reaches q by repeated subtraction and so can land one similarity value below the -C
// threshold of the same neighborhood; clustering_threshold of these values gives the
// thresholds that `-C -n` will use.
std::vector<double> scan_neighborhoods(const Scan_level& level);
