#pragma once
// The similarity threshold of the -C step for a neighborhood, for callers that cluster again
// with the step's own threshold (the permutation test).
#include "core/kernel_matrix.h"
#include "input/network.h"

// The value at the quantile 1 - neighborhood of the distinct kernel values on the network's
// edges, as the clustering step takes it; NaN (similar to nothing) for a network without
// edges. Safe to call from several threads.
double clustering_threshold(const Kernel_matrix& kernel, const PPI& network, double neighborhood);
