#pragma once
// The scan's runs over one prebuilt Merge_layout, shared read-only by every thread.
#include <functional>
#include <ostream>
#include <string_view>
#include <vector>

#include "clustering/merge_order.h"
#include "clustering/scan_run.h"

// Where a run's block of lines goes; called while the scan's lock is held, so it never runs
// twice at once.
using Block_writer = std::function<void(std::string_view block)>;

// A writer appending to a stream.
Block_writer stream_writer(std::ostream& out);

// One run at threshold: computes its rows (from candidates when given, see scan_run), then
// hands its block to write while holding the scan's lock. Safe to call from several threads
// with the same layout, candidates and writer.
void scan_process(const Merge_layout& layout, const Scan_candidates* candidates, const std::vector<char>& is_seed,
                  double threshold, const Block_writer& write);
void scan_process(const Merge_layout& layout, const Scan_candidates* candidates, const std::vector<char>& is_seed,
                  double threshold, std::ostream& out);

// Every threshold in one OpenMP parallel loop (static schedule, the runtime's default thread
// count). The first exception of any run is rethrown after all threads have finished.
void scan_all(const Merge_layout& layout, const Scan_candidates* candidates, const std::vector<char>& is_seed,
              const std::vector<double>& thresholds, const Block_writer& write);

// The candidates for a scan over thresholds, or nothing when the dense layout is the better
// choice: when more than an eighth of the triangle reaches the loosest threshold, the
// candidate lists would cost more memory and time than they save.
std::optional<Scan_candidates> scan_candidates_for(const Merge_layout& layout, const std::vector<double>& thresholds);
