#pragma once
// The scan's runs over one kernel, merge order and set of candidate lists, shared read-only
// by every thread.
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <ostream>
#include <string_view>
#include <vector>

#include "clustering/candidates.h"
#include "clustering/merge_order.h"
#include "clustering/scan_run.h"

// Where a run's block of lines goes; scan_all calls it under its lock, so it never runs twice
// at once.
using Block_writer = std::function<void(std::string_view block)>;

// A writer appending to a stream.
Block_writer stream_writer(std::ostream& out);

// One run at threshold: computes its rows (see scan_run), then hands its block to write. Safe
// to call from several threads with the same entries and layout; a writer shared between them
// must serialise itself (scan_all's does).
void scan_process(Kernel_entries entries, const Merge_layout& layout, const std::vector<char>& is_seed,
                  double threshold, const Block_writer& write);

// Every threshold in one OpenMP parallel loop (static schedule, the runtime's default thread
// count); write gets the blocks in the order of thresholds, whatever the thread count. The
// first exception of any run is rethrown after all threads have finished; a stop request
// (core/stop.h) skips the remaining runs and throws Stop_requested. Runs shared between ranks
// go through scan_on_ranks (clustering/shared_scan.h).
void scan_all(Kernel_entries entries, const Merge_layout& layout, const std::vector<char>& is_seed,
              const std::vector<double>& thresholds, const Block_writer& write);

// The whole scan: candidate lists built once at all the thresholds and shared by the runs,
// or, when they would take more than budget_bytes (candidate_budget_bytes in a run), runs that
// read the kernel itself. Both give the same blocks.
void scan_kernel(const Kernel_view& kernel, const Merge_layout& layout, const std::vector<char>& is_seed,
                 const std::vector<double>& thresholds, const Block_writer& write, std::uint64_t budget_bytes);

// The -P step on a kernel never held whole: the start message, then prepare() (which gathers
// what the runs read from the streamed rows, and may end the run as the reload does), then
// runs(write), which makes every run and hands its block to write, into the neighborhood file
// at path, and "done!".
void scan_streamed(const std::string& path, const std::function<void()>& prepare,
                   const std::function<void(const Block_writer&)>& runs);

// The neighborhood file's whole text for scores (keys exactly the network's genes, in gene
// order) and seeds at search level 1 to 4: the header, then one block per threshold in the
// scan's order, strictest first, whatever order the runs finish in. Writes and prints
// nothing; runs on the OpenMP threads. Throws std::out_of_range for another level.
std::string neighborhood_text(const Kernel_view& kernel, const PPI& network,
                              const std::map<std::string, double>& scores, const std::set<std::string>& seeds,
                              int level);
