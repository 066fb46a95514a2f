#pragma once
// The scan's runs over one prebuilt Merge_layout, shared read-only by every thread.
#include <ostream>
#include <vector>

#include "clustering/merge_order.h"
#include "clustering/scan_run.h"

// One run at threshold: computes its rows (from candidates when given, see scan_run), then
// appends its block to out while holding the scan's lock. Safe to call from several threads
// with the same layout, candidates and stream.
void scan_process(const Merge_layout& layout, const Scan_candidates* candidates, const std::vector<char>& is_seed,
                  double threshold, std::ostream& out);

// Every threshold in one OpenMP parallel loop (static schedule, the runtime's default thread
// count). The first exception of any run is rethrown after all threads have finished.
void scan_all(const Merge_layout& layout, const Scan_candidates* candidates, const std::vector<char>& is_seed,
              const std::vector<double>& thresholds, std::ostream& out);

// The candidates for a scan over thresholds, or nothing when the dense layout is the better
// choice: when more than an eighth of the triangle reaches the loosest threshold, the
// candidate lists would cost more memory and time than they save.
std::optional<Scan_candidates> scan_candidates_for(const Merge_layout& layout, const std::vector<double>& thresholds);
