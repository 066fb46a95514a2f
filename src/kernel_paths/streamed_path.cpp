// The streamed path: the kernel never held whole, computed (or read) a block of rows at a
// time, written to its file in order, and only what the later steps read kept: the distinct
// values on the edges, and the candidate lists the looks at the rows gather
// (clustering/list_plan.h). The same bytes in every file as the held kernel.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "clustering/candidates.h"
#include "clustering/clustering_threshold.h"
#include "kernel_paths/kernel_rows.h"
#include "kernel_paths/kernel_path.h"
#include "kernel_paths/list_estimate.h"
#include "kernel_paths/list_plan.h"
#include "clustering/merge_order.h"
#include "clustering/merge_pass.h"
#include "clustering/scan.h"
#include "clustering/scan_run.h"
#include "clustering/shared_scan.h"
#include "core/memory.h"
#include "core/parameter.h"
#include "core/progress.h"
#include "core/ranks.h"
#include "core/run_error.h"
#include "core/stop.h"
#include "input/gene_list.h"
#include "input/input_file.h"
#include "input/network.h"
#include "propagation/diffusion_kernel.h"
#include "propagation/kernel_blocks.h"
#include "propagation/kernel_file.h"
#include "propagation/kernel_kinds.h"
#include "kernel_paths/kernel_memory.h"
#include "kernel_paths/kept_rows.h"
#include "kernel_paths/shared_kernel.h"

namespace {

// Where the looks after the first take the kernel's rows from, when the -D step's rows were
// not kept (Kept_rows) or do not hold what they need.
enum class Row_source {
  input_file,    // the file given with --diffusion_kernel, read again
  written_file,  // the file -D has just written, reloaded as the scan reloads it
  computed,      // the expansion again, for values the file holds only rounded
  computed_through_text,  // the expansion again, rounded as a reload would give them (no file)
};

// No rows at all: what rows kept whole from a --diffusion_kernel file fall back on, never
// reached (a look asks only for rows they hold).
class No_rows final : public Kernel_row_computer {
 public:
  explicit No_rows(std::size_t n) : n_(n) {}
  std::size_t size() const override { return n_; }
  bool usable() const override { return false; }
  bool rows(std::size_t, std::size_t, double*) override { return false; }

 private:
  std::size_t n_;
};

class Streamed_path final : public Kernel_path {
 public:
  Streamed_path(const Run_context& context, PPI& network, Gene_list& gene_list, Kernel_path_files paths)
      : parameters_(context.parameters), list_cap_(context.settings.list_memory), ranks_(context.ranks),
        network_(network), gene_list_(gene_list), n_(network.size()), paths_(std::move(paths)) {}

  void load() override {
    if (parameters_.diffusion_kernel_calc) warn_before_kernel();
    if (!parameters_.diffusion_kernel_input) return;
    read_kernel_file();
    warn_after_read();
  }

  // The -D step, on this process or shared between the ranks (propagation/shared_kernel.h).
  void compute() override {
    say_kernel_step_starts();
    const std::string& path = paths_.kernel;
    rows_ = kernel_rows(network_, parameters_.kernel());
    Shared_kernel kernel;
    {
      Progress progress("diffusion kernel");
      kernel = compute_kernel_streamed(
          ranks_, *rows_, network_, path, [&](double done) { progress.update(done); }, parameters_.kernel_file_format,
          &kept_);
    }
    if (kernel.stopped) throw Stop_requested(stop_signal());
    if (!kernel.computed) throw kernel_not_computed();
    shared_blocks_computed_ = ranks_.size() > 1;
    std::cout << "done!\n";
    std::cout.flush();
    if (!parameters_.no_kernel_file) report_kernel_file(kernel.status, path);
    kernel_file_whole_ = kernel.status == Write_status::written;
    // The scan reloads the file just written, and from then on the run sees its rounded
    // values; a file that cannot be opened again leaves the computed ones. Without a file the
    // rows are computed again and rounded as the reload would give them.
    if (parameters_.parameter_greedy_search && parameters_.no_kernel_file) {
      source_ = Row_source::computed_through_text;
      edge_values_ = std::move(kernel.rounded);
    } else if (parameters_.parameter_greedy_search && std::ifstream(path, std::ios::binary)) {
      source_ = Row_source::written_file;
      edge_values_ = std::move(kernel.rounded);
      shared_blocks_ = std::move(kernel.blocks);
    } else {
      source_ = Row_source::computed;
      edge_values_ = std::move(kernel.values);
    }
  }

  // Everything in one look at the rows when it fits: the scan's lists, the clustering's and the
  // permutations' lists by gene. Otherwise the scan's thresholds in groups that fit, one look
  // each, and the clustering's lists in a look of their own.
  void scan() override {
    plan_looks();
    std::vector<double> all = scan_list_;
    if (parameters_.clustering_calc) all.push_back(cluster_threshold_);
    bool grouped = false;
    scan_streamed(
        paths_.neighborhood,
        [&] {
          grouped = !gather_lists(*rows_later_, layout_, all, significance_, permutation_thresholds_, lists_,
                                  gene_lists_, false, list_cap_);
        },
        [&](const Block_writer& write) {
          if (!grouped) {
            scan_on_ranks(ranks_, layout_, *lists_, is_seed_, scan_list_, write);
            return;
          }
          for (const auto& [first, end, fits] : threshold_groups(*rows_later_, layout_, scan_list_, list_cap_)) {
            if (!fits) {
              scan_in_ranges(*rows_later_, layout_, is_seed_, scan_list_[first], write, list_cap_);
              continue;
            }
            const std::vector<double> group(scan_list_.begin() + static_cast<std::ptrdiff_t>(first),
                                            scan_list_.begin() + static_cast<std::ptrdiff_t>(end));
            std::optional<Gene_lists> none;
            gather_lists(*rows_later_, layout_, group, false, {}, lists_, none, true, list_cap_);
            scan_on_ranks(ranks_, layout_, *lists_, is_seed_, group, write);
            lists_.reset();
          }
        });
  }

  // The lists by gene go with the clustering's when both fit; otherwise they are gathered
  // after the clustering, in groups of thresholds if need be. The clustering's own lists go in
  // ranges of rows when they do not fit alone.
  Diff_modules cluster(const Clustering_point& at) override {
    plan_looks();
    // -n auto chose after the looks were planned: one look of its own at the chosen threshold,
    // which is one of the permutations', so above the floor of the rows.
    if (parameters_.neighborhood_auto) {
      lists_.reset();
      cluster_threshold_ = clustering_threshold(distinct_values(edge_values_), at.neighborhood);
      gather_lists(*rows_later_, layout_, {cluster_threshold_}, false, {}, lists_, gene_lists_, false, list_cap_);
    }
    if (!lists_ && !gather_lists(*rows_later_, layout_, {cluster_threshold_}, significance_, permutation_thresholds_,
                                 lists_, gene_lists_, false, list_cap_))
      gather_lists(*rows_later_, layout_, {cluster_threshold_}, false, {}, lists_, gene_lists_, false, list_cap_);
    Diff_modules modules;
    if (lists_)
      merge_streamed(modules, gene_list_, layout_, *lists_, cluster_threshold_, at.size);
    else
      merge_in_ranges(*rows_later_, modules, gene_list_, layout_, cluster_threshold_, at.size, list_cap_);
    // The lists are not needed any more; the permutations keep their own.
    lists_.reset();
    return modules;
  }

  Entries_groups permutation_entries() override {
    return [this](const std::vector<double>& thresholds,
                  const std::function<void(const std::vector<std::size_t>&, Kernel_entries)>& use) {
      std::vector<std::size_t> all(thresholds.size());
      for (std::size_t c = 0; c < all.size(); ++c) all[c] = c;
      if (gene_lists_) {
        use(all, *gene_lists_);
        return;
      }
      gather_gene_lists_in_groups(*rows_later_, thresholds, all, use, list_cap_);
    };
  }

  std::vector<double> edge_values() override { return distinct_values(edge_values_); }

 private:
  void read_kernel_file() {
    const auto in = open_input(parameters_.diffusion_kernel_file, Input_file::diffusion_kernel);
    check_kernel_genes(parameters_.diffusion_kernel_file, network_, *in);
    std::vector<double> values(network_.edge_entries(), 0.0);
    Kernel_rows_read read;
    sample_.emplace(n_);
    const std::uint64_t room = list_room_bytes(list_cap_);
    {
      Progress progress(kernel_file_progress);
      Kernel_read_rules rules;
      rules.file_name = parameters_.diffusion_kernel_file;
      read = read_kernel_rows(
          *in, n_,
          [&](std::size_t first, std::size_t count, const double* rows) {
            take_edge_values(network_, first, count, rows, values, nullptr);
            sample_->take(first, count, rows);
            if (first == 0) {
              const auto end = static_cast<std::ptrdiff_t>(network_.adjacency.offsets[count]);
              plan_kept_rows_from(rows, count, {values.begin(), values.begin() + end}, room);
            }
            if (kept_) kept_->take(first, count, rows);
          },
          rules);
    }
    if (read.status == Kernel_read_status::unreadable) throw cannot_read(Input_file::diffusion_kernel);
    edge_values_ = std::move(values);
    source_ = Row_source::input_file;
  }

  // Before -D: the memory the run will need, its candidate lists estimated from a few blocks of
  // rows computed now, and a warning on standard error when it will not fit.
  void warn_before_kernel() {
    List_estimate lists;
    if (parameters_.parameter_greedy_search || parameters_.clustering_calc) {
      const auto rows = kernel_rows(network_, parameters_.kernel());
      Kernel_sample sample(n_);
      std::vector<double> buffer;
      for (const auto& [first, count] : sample.blocks()) {
        buffer.resize(count * n_);
        // A kernel that cannot be computed is the -D step's to report.
        if (!rows->rows(first, count, buffer.data())) return;
        sample.take(first, count, buffer.data());
      }
      const std::vector<double> values = sample_edge_values(network_, sample);
      lists = estimate_lists(parameters_, values, sample);
      plan_kept_rows(sample, values, lists);
    }
    warn(lists, available_memory_bytes());
  }

  // Before -D: the looks after it would reload the file just written or compute every row
  // again. Instead the rows' entries are kept from a floor well below the loosest threshold
  // the sample gives, as the looks would see them (through the text with -P), when they fit in
  // half the room the lists leave. Should the whole kernel's thresholds fall below that floor
  // after all, or the rows outgrow that room, the looks take the rows as they would have
  // without it. Ranks sharing -D each keep their own blocks from the same floor.
  void plan_kept_rows(const Kernel_sample& sample, const std::vector<double>& values, const List_estimate& lists) {
    const std::uint64_t room = list_room_bytes(list_cap_);
    const std::uint64_t used = lists.one_pass + streamed_working_bytes(n_, parameters_.kernel());
    if (room <= used) return;
    keep_rows_from(look_thresholds(values).floor, (room - used) / 2, parameters_.parameter_greedy_search,
                   [&](double floor) { return kept_rows_estimate(sample, floor); });
  }

  // Keeps the rows from a sixteenth of loosest (the loosest threshold as far as it is known), or
  // an eighth, a quarter or a half, the first whose entries (estimate(floor) bytes) fit in cap.
  template <class Estimate>
  void keep_rows_from(double loosest, std::uint64_t cap, bool through_text, const Estimate& estimate) {
    if (!(loosest > 0) || std::isinf(loosest)) return;
    for (double margin : {1.0 / 16, 1.0 / 8, 1.0 / 4, 1.0 / 2}) {
      const double floor = loosest * margin;
      if (estimate(floor) > cap) continue;
      kept_.emplace(n_, floor, through_text, cap);
      return;
    }
  }

  // The first read of a --diffusion_kernel file keeps its rows as -D does, so that the looks
  // after it need not read the file again; with no sample of rows before the read, the floor
  // comes from its first block, and the rows may take a quarter of the room.
  // edge_values: those of the block's rows, by adjacency entry.
  void plan_kept_rows_from(const double* rows, std::size_t count, std::vector<double> edge_values,
                           std::uint64_t room) {
    if (!parameters_.parameter_greedy_search && !parameters_.clustering_calc) return;
    const std::uint64_t working = streamed_working_bytes(n_, parameters_.kernel());
    if (room <= working) return;
    keep_rows_from(look_thresholds(distinct_values(std::move(edge_values))).floor, (room - working) / 4, false,
                   [&](double floor) { return kept_rows_estimate(rows, count, n_, floor); });
  }

  // After the first read of a --diffusion_kernel file: the thresholds are known exactly, the
  // lists estimated from the rows sampled on the way. What the rest of the run needs was said
  // before the read when it alone did not fit. Said as without the rows kept, which go when
  // the lists would not fit beside them.
  void warn_after_read() {
    if (!sample_) return;
    auto available = available_memory_bytes();
    const std::uint64_t kept = kept_ ? kept_->bytes() : 0;
    if (available) *available += kept;
    if (available && streamed_working_bytes(n_, parameters_.kernel()) > *available) available.reset();
    const List_estimate lists = estimate_lists(parameters_, distinct_values(edge_values_), *sample_);
    warn(lists, available, kept);
    if (kept_ && lists.one_pass > list_room_bytes(list_cap_)) kept_.reset();
    sample_.reset();
  }

  // extra: bytes held now that the lists may count on (the rows kept, let go for them).
  void warn(const List_estimate& lists, std::optional<std::uint64_t> available, std::uint64_t extra = 0) const {
    const std::string text = streamed_memory_warning(n_, streamed_working_bytes(n_, parameters_.kernel()), lists,
                                                     available, list_room_bytes(list_cap_) + extra);
    if (text.empty()) return;
    std::cout.flush();
    std::cerr << text << std::flush;
  }

  // Once, before the first look after -D or the read: the thresholds of every list the run
  // gathers, the merge order, and where the rows come from.
  void plan_looks() {
    if (rows_later_) return;
    Look_thresholds thresholds = look_thresholds(distinct_values(edge_values_));
    significance_ = thresholds.significance;
    scan_list_ = std::move(thresholds.scan);
    cluster_threshold_ = thresholds.cluster;
    permutation_thresholds_ = std::move(thresholds.permutations);
    rows_later_ = later_rows(thresholds.floor);
    layout_ = make_merge_layout(gene_list_.fold_change);
    is_seed_ = seed_flags(layout_, gene_list_.get_seeds());
  }

  struct Look_thresholds {
    bool significance = false;
    std::vector<double> scan, permutations;
    double cluster = 0;
    // No list compares an entry with anything looser: ranks sharing the rows send no entry
    // below this.
    double floor = std::numeric_limits<double>::infinity();
  };

  // The thresholds of every list the run gathers, taken from values (distinct, ascending).
  Look_thresholds look_thresholds(const std::vector<double>& values) const {
    Look_thresholds t;
    const bool scan = parameters_.parameter_greedy_search;
    t.significance = parameters_.clustering_calc && parameters_.permutations > 0;
    if (scan) t.scan = scan_thresholds(values, scan_level(parameters_.search_level));
    t.cluster = clustering_threshold(values, parameters_.clustering().neighborhood);
    // The permutations cluster at the -C threshold and, with -P, at that of every scanned
    // neighborhood: one set of lists by gene for all of them.
    t.permutations = {t.cluster};
    if (t.significance && scan)
      for (double r : scan_neighborhoods(scan_level(parameters_.search_level)))
        t.permutations.push_back(clustering_threshold(values, r));
    const auto lower_floor = [&](double threshold) {
      if (!std::isnan(threshold)) t.floor = std::min(t.floor, threshold);
    };
    for (double threshold : t.scan) lower_floor(threshold);
    if (parameters_.clustering_calc) lower_floor(t.cluster);
    if (t.significance)
      for (double threshold : t.permutations) lower_floor(threshold);
    return t;
  }

  // Where the looks after the first take the kernel's rows from (see Row_source).
  // floor: the loosest threshold any list of the run compares entries with.
  std::unique_ptr<Kernel_rows> later_rows(double floor) {
    if (source_ == Row_source::input_file) {
      if (kept_ && kept_->covers(floor) && kept_->holds(0, n_) && !kept_->through_text())
        return computed_kernel_rows(ranks_, no_rows_, false, floor, false, &*kept_);
      kept_.reset();
      return kernel_file_rows(parameters_.diffusion_kernel_file, n_);
    }
    // The rows kept from -D hold the file's values only once it was written whole; a file cut
    // short is reloaded as it is.
    const bool rounded = source_ != Row_source::computed;
    if (kept_ && kept_->covers(floor) && kept_->through_text() == rounded &&
        (source_ != Row_source::written_file || kernel_file_whole_))
      return computed_kernel_rows(ranks_, *rows_, shared_blocks_computed_, floor, rounded, &*kept_);
    kept_.reset();
    // Written by the ranks together: read again by them, each its own blocks.
    if (source_ == Row_source::written_file)
      return written_kernel_rows(ranks_, paths_.kernel, n_, shared_blocks_, *rows_, floor);
    // The ranks that shared the -D step compute their blocks again.
    return computed_kernel_rows(ranks_, *rows_, shared_blocks_computed_, floor,
                                source_ == Row_source::computed_through_text);
  }

  const Parameter& parameters_;
  std::optional<std::uint64_t> list_cap_;  // TAVENOR_LIST_MEMORY
  Ranks& ranks_;  // with more than one, they share the -D step and the looks at the rows
  PPI& network_;
  Gene_list& gene_list_;
  std::size_t n_;
  Kernel_path_files paths_;  // -D writes the kernel where the later looks reload it from
  Row_source source_ = Row_source::computed;
  bool kernel_file_whole_ = false;  // -D wrote its kernel file whole
  std::vector<double> edge_values_;  // by adjacency entry, as the later steps see them
  std::unique_ptr<Kernel_row_computer> rows_;
  std::optional<Kernel_sample> sample_;  // rows kept from the first read, for the estimate
  std::optional<Kept_rows> kept_;  // the -D step's or the read's rows from a floor, for the looks after it
  No_rows no_rows_{n_};
  std::vector<Kernel_block> shared_blocks_;  // where the ranks wrote the kernel file's blocks
  bool shared_blocks_computed_ = false;      // the ranks computed the kernel together

  // The looks after the first (plan_looks).
  std::unique_ptr<Kernel_rows> rows_later_;
  Merge_layout layout_;
  std::vector<char> is_seed_;
  std::vector<double> scan_list_;
  double cluster_threshold_ = 0;
  bool significance_ = false;
  std::vector<double> permutation_thresholds_;
  std::optional<Candidate_lists> lists_;    // the clustering's (and with one look the scan's)
  std::optional<Gene_lists> gene_lists_;    // the permutations', when they fit with the others
};

}  // namespace

std::unique_ptr<Kernel_path> make_streamed_path(const Run_context& context, PPI& network, Gene_list& gene_list,
                                                    Kernel_path_files paths) {
  return std::make_unique<Streamed_path>(context, network, gene_list, std::move(paths));
}
