// The neighborhood scan (-P): one clustering run per similarity threshold, in parallel,
// each adding its block of statistics to the neighborhood file in the order of the thresholds.
#include <omp.h>

#include <algorithm>
#include <optional>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "clustering/candidates.h"
#include "clustering/diff_modules.h"
#include "clustering/merge_order.h"
#include "clustering/scan_run.h"
#include "clustering/scan.h"
#include "input/gene_list.h"
#include "propagation/kernel_file.h"
#include "core/parallel.h"
#include "core/parameter.h"
#include "core/progress.h"
#include "core/run_error.h"
#include "core/stop.h"
#include "files/number.h"
#include "files/output_file.h"

namespace {

// Serialises the runs' writes to the neighborhood file. Held only while one run writes its
// already formatted block, so blocks never interleave. One per scan_all.
class Omp_lock {
 public:
  Omp_lock() { omp_init_lock(&handle_); }
  ~Omp_lock() { omp_destroy_lock(&handle_); }
  Omp_lock(const Omp_lock&) = delete;
  Omp_lock& operator=(const Omp_lock&) = delete;
  void set() { omp_set_lock(&handle_); }
  void unset() { omp_unset_lock(&handle_); }

 private:
  omp_lock_t handle_;
};

class Lock_hold {
 public:
  explicit Lock_hold(Omp_lock& lock) : lock_(lock) { lock_.set(); }
  ~Lock_hold() { lock_.unset(); }
  Lock_hold(const Lock_hold&) = delete;
  Lock_hold& operator=(const Lock_hold&) = delete;

 private:
  Omp_lock& lock_;
};

}  // namespace

void scan_process(Kernel_entries entries, const Merge_layout& layout, const std::vector<char>& is_seed,
                  double threshold, const Block_writer& write) {
  write(scan_block(threshold, scan_run(entries, layout, is_seed, threshold)));
}

Block_writer stream_writer(std::ostream& out) {
  return [&out](std::string_view block) { out.write(block.data(), static_cast<std::streamsize>(block.size())); };
}

void scan_kernel(const Kernel_view& kernel, const Merge_layout& layout, const std::vector<char>& is_seed,
                 const std::vector<double>& thresholds, const Block_writer& write, std::uint64_t budget_bytes) {
  const auto candidates = make_candidates(kernel, layout, thresholds, budget_bytes);
  scan_all(candidates ? Kernel_entries(*candidates) : Kernel_entries(kernel), layout, is_seed, thresholds, write);
}

void scan_all(Kernel_entries entries, const Merge_layout& layout, const std::vector<char>& is_seed,
              const std::vector<double>& thresholds, const Block_writer& write) {
  const long count = static_cast<long>(thresholds.size());
  // Blocks go out in the order of the thresholds whichever run finishes first, so the file is
  // the same on every run and thread count: a block that comes early waits here until those
  // before it are written. Only touched under the lock.
  std::vector<std::optional<std::string>> waiting(thresholds.size());
  std::size_t next = 0;
  Omp_lock lock;
  auto write_in_order = [&](std::size_t t, std::string_view block) {
    const Lock_hold hold(lock);
    if (t != next) {
      waiting[t].emplace(block);
      return;
    }
    write(block);
    for (++next; next < waiting.size() && waiting[next]; ++next) {
      write(*waiting[next]);
      waiting[next].reset();
    }
  };
  // After a failure, later runs are skipped, as they are after a stop request.
  Exception_capture capture;
#pragma omp parallel for schedule(static)
  for (long t = 0; t < count; ++t) {
    if (capture.failed() || stop_requested()) continue;
    capture.run([&] {
      const auto at = static_cast<std::size_t>(t);
      scan_process(entries, layout, is_seed, thresholds[at],
                   [&write_in_order, at](std::string_view block) { write_in_order(at, block); });
    });
  }
  capture.rethrow();
  throw_if_stop_requested();
}

namespace {

// The -P step's first words, flushed before the runs; "done!" ends the line.
void say_scan_starts() {
  std::cout << "Start to cluster genes with different neighborhoods (-P step)....";
  std::cout.flush();
}

// The neighborhood file: header, then the blocks that run(write) hands to write.
void write_neighborhood_file(const std::string& path, const std::function<void(const Block_writer&)>& run) {
  // A file that cannot be created is not reported: the scan runs and its rows are lost. One
  // that cannot be written whole is, since it would pass for a complete scan.
  Output_file out(path);
  out.write(neighborhood_header);
  run([&out](std::string_view block) { out.write(block); });
  const bool whole = !out.is_open() || out.close();
  if (!whole) throw fail_stderr("Cannot write the whole neighborhood scan to " + path + "!\n");
}

}  // namespace

void Diff_modules::simi_thresh_calc(Kernel_matrix& kernel, PPI& network, Gene_list& gene_list,
                                    const Parameter& parameters, const std::string& neighborhood_path,
                                    const std::string& kernel_path, std::optional<std::uint64_t> list_cap) {
  say_scan_starts();
  std::optional<Progress> progress(std::in_place, "neighborhood scan");

  const std::map<std::string, double> fold_change = gene_list.get_fold_change();

  if (parameters.diffusion_kernel_calc) {
    // The kernel as written to its file this run: from here on the matrix, and so the
    // clustering after the scan, holds the values rounded to 6 significant digits. A file
    // that cannot be opened leaves the computed values.
    Kernel_read_rules reload;
    reload.strip_carriage_return = false;
    reload.require_all_lines = false;
    read_kernel_file(kernel_path, kernel, reload);
  }

  const std::vector<double> thresholds =
      scan_thresholds(similarity_values(kernel, network), scan_level(parameters.search_level));

  const Merge_layout layout = make_merge_layout(fold_change);
  write_neighborhood_file(neighborhood_path, [&](const Block_writer& write) {
    scan_kernel(kernel, layout, seed_flags(layout, gene_list.get_seeds()), thresholds, write,
                candidate_budget_bytes(layout.size(), list_cap));
  });
  progress.reset();
  std::cout << "done!\n";
}

void scan_streamed(const std::string& path, const std::function<void()>& prepare,
                   const std::function<void(const Block_writer&)>& runs) {
  say_scan_starts();
  std::optional<Progress> progress(std::in_place, "neighborhood scan");
  prepare();
  write_neighborhood_file(path, runs);
  progress.reset();
  std::cout << "done!\n";
}

std::string neighborhood_text(const Kernel_view& kernel, const PPI& network,
                              const std::map<std::string, double>& scores, const std::set<std::string>& seeds,
                              int level) {
  const std::vector<double> thresholds = scan_thresholds(similarity_values(kernel, network), scan_level(level));
  const Merge_layout layout = make_merge_layout(scores);
  const std::vector<char> is_seed = seed_flags(layout, seeds);
  const auto candidates =
      make_candidates(kernel, layout, thresholds, candidate_budget_bytes(layout.size(), std::nullopt));
  // Each run keeps its own block; they are joined in threshold order once all are done.
  std::vector<std::string> blocks(thresholds.size());
  const long count = static_cast<long>(thresholds.size());
  Exception_capture capture;
#pragma omp parallel for schedule(static)
  for (long t = 0; t < count; ++t) {
    if (capture.failed()) continue;
    const auto at = static_cast<std::size_t>(t);
    capture.run([&] {
      scan_process(candidates ? Kernel_entries(*candidates) : Kernel_entries(kernel), layout, is_seed, thresholds[at],
                   [&blocks, at](std::string_view block) { blocks[at] = block; });
    });
  }
  capture.rethrow();
  std::string text = neighborhood_header;
  for (const auto& block : blocks) text += block;
  return text;
}
