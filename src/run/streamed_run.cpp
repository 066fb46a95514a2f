#include "run/streamed_run.h"


#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>

#include "clustering/candidates.h"
#include "clustering/clustering_threshold.h"
#include "clustering/diff_modules.h"
#include "clustering/kernel_rows.h"
#include "clustering/list_estimate.h"
#include "clustering/list_plan.h"
#include "clustering/merge_order.h"
#include "clustering/merge_pass.h"
#include "clustering/scan.h"
#include "clustering/scan_run.h"
#include "clustering/shared_rows.h"
#include "clustering/shared_scan.h"
#include "core/memory.h"
#include "core/parameter.h"
#include "core/progress.h"
#include "core/ranks.h"
#include "core/run_context.h"
#include "core/run_error.h"
#include "core/stop.h"
#include "input/gene_list.h"
#include "input/input_file.h"
#include "input/network.h"
#include "propagation/diffusion_kernel.h"
#include "propagation/kernel_blocks.h"
#include "propagation/kernel_file.h"
#include "propagation/kernel_memory.h"
#include "propagation/shared_kernel.h"
#include "results/gene_set_file.h"
#include "results/output_files.h"
#include "results/significance_file.h"

namespace {


// Where the second look at the kernel takes its rows from.
enum class Row_source {
  input_file,    // the file given with --diffusion_kernel, read again
  written_file,  // the file -D has just written, reloaded as the scan reloads it
  computed,      // the expansion again, for values the file holds only rounded
};

class Streamed_run {
 public:
  Streamed_run(const Run_context& context, PPI& network, Gene_list& gene_list)
      : context_(context), parameters_(context.parameters), ranks_(context.ranks), network_(network),
        gene_list_(gene_list), n_(network.size()),
        kernel_path_(output_file_name(Output_key::diffusion_kernel, parameters_.job, parameters_)) {}

  void read_kernel_file() {
    const auto in = open_input(parameters_.diffusion_kernel_file, Input_file::diffusion_kernel);
    std::vector<double> values(network_.edge_entries(), 0.0);
    Kernel_rows_read read;
    sample_.emplace(n_);
    {
      Progress progress("reading the diffusion kernel file");
      read = read_kernel_rows(*in, n_, [&](std::size_t first, std::size_t count, const double* rows) {
        take_edge_values(network_, first, count, rows, values, nullptr);
        sample_->take(first, count, rows);
      });
    }
    if (read.status == Kernel_read_status::unreadable) throw cannot_read(Input_file::diffusion_kernel);
    edge_values_ = std::move(values);
    source_ = Row_source::input_file;
  }

  // The -D step, on this process or shared between the ranks (propagation/shared_kernel.h).
  void compute_kernel() {
    say_kernel_step_starts();
    const std::string& path = kernel_path_;
    rows_ = diffusion_kernel_rows(network_, parameters_.diffusion_beta);
    Shared_kernel kernel;
    {
      Progress progress("diffusion kernel");
      kernel = compute_kernel_streamed(ranks_, *rows_, network_, path, [&](double done) { progress.update(done); });
    }
    if (kernel.stopped) throw Stop_requested(stop_signal());
    if (!kernel.computed) throw kernel_not_computed();
    shared_blocks_computed_ = ranks_.size() > 1;
    std::cout << "done!\n";
    std::cout.flush();
    report_kernel_file(kernel.status, path);
    // The scan reloads the file just written, and from then on the run sees its rounded
    // values; a file that cannot be opened again leaves the computed ones.
    if (parameters_.parameter_greedy_search && std::ifstream(path, std::ios::binary)) {
      source_ = Row_source::written_file;
      edge_values_ = std::move(kernel.rounded);
      shared_blocks_ = std::move(kernel.blocks);
    } else {
      source_ = Row_source::computed;
      edge_values_ = std::move(kernel.values);
    }
  }

  // Before -D: the memory the run will need, its candidate lists estimated from a few blocks of
  // rows computed now, and a warning on standard error when it will not fit.
  void warn_before_kernel() {
    List_estimate lists;
    if (parameters_.parameter_greedy_search || parameters_.clustering_calc) {
      const auto rows = diffusion_kernel_rows(network_, parameters_.diffusion_beta);
      Kernel_sample sample(n_);
      std::vector<double> buffer;
      for (const auto& [first, count] : sample.blocks()) {
        buffer.resize(count * n_);
        // A kernel that cannot be computed is the -D step's to report.
        if (!rows->rows(first, count, buffer.data())) return;
        sample.take(first, count, buffer.data());
      }
      lists = estimate_lists(parameters_, sample_edge_values(network_, sample), sample);
    }
    warn(lists, available_memory_bytes());
  }

  // After the first read of a --diffusion_kernel file: the thresholds are known exactly, the
  // lists estimated from the rows sampled on the way. What the rest of the run needs was said
  // before the read when it alone did not fit.
  void warn_after_read() {
    if (!sample_) return;
    auto available = available_memory_bytes();
    if (available && streamed_working_bytes(n_) > *available) available.reset();
    warn(estimate_lists(parameters_, distinct_values(edge_values_), *sample_), available);
    sample_.reset();
  }
  void cluster_and_scan(const std::vector<double>& initial_weights, const Gene_set_file* gene_sets) {
    const bool scan = parameters_.parameter_greedy_search;
    const bool cluster = parameters_.clustering_calc;
    if (!scan && !cluster) return;
    const std::vector<double> values = distinct_values(edge_values_);
    const auto at_neighborhood = [&](double neighborhood) {
      return values.empty() ? std::nan("") : values[quantile_index(values.size(), 1.0 - neighborhood)];
    };
    std::vector<double> scan_list;
    if (scan) scan_list = scan_thresholds(values, scan_level(parameters_.search_level));
    const double cluster_threshold = at_neighborhood(parameters_.clustering_neighborhood());
    const bool significance = cluster && parameters_.permutations > 0;
    // The permutations cluster at the -C threshold and, with -P, at that of every scanned
    // neighborhood: one set of lists by gene for all of them.
    std::vector<double> permutation_thresholds{clustering_threshold(values, parameters_.neighborhood)};
    if (significance && scan)
      for (double r : scan_neighborhoods(scan_level(parameters_.search_level)))
        permutation_thresholds.push_back(clustering_threshold(values, r));
    // No list below compares an entry with anything looser: ranks sharing the rows send no
    // entry below this.
    double floor = std::numeric_limits<double>::infinity();
    const auto lower_floor = [&](double threshold) {
      if (!std::isnan(threshold)) floor = std::min(floor, threshold);
    };
    for (double threshold : scan_list) lower_floor(threshold);
    if (cluster) lower_floor(cluster_threshold);
    if (significance)
      for (double threshold : permutation_thresholds) lower_floor(threshold);
    const std::unique_ptr<Kernel_rows> rows = later_rows(floor);

    const Merge_layout layout = make_merge_layout(gene_list_.fold_change);
    const std::vector<char> is_seed = seed_flags(layout, gene_list_.get_seeds());
    std::optional<Candidate_lists> lists;
    std::optional<Gene_lists> gene_lists;

    if (scan) {
      // Everything in one look at the rows when it fits; otherwise the scan's thresholds in
      // groups that fit, one look each, and the clustering's lists in a look of their own.
      std::vector<double> all = scan_list;
      if (cluster) all.push_back(cluster_threshold);
      bool grouped = false;
      scan_streamed(
          output_file_name(Output_key::neighborhood, parameters_.job, parameters_),
          [&] {
            grouped = !gather_lists(*rows, layout, all, significance, permutation_thresholds, lists, gene_lists, false);
          },
          [&](const Block_writer& write) {
            if (!grouped) {
              scan_on_ranks(ranks_, layout, *lists, is_seed, scan_list, write);
              return;
            }
            for (const auto& [first, end, fits] : threshold_groups(*rows, layout, scan_list)) {
              if (!fits) {
                scan_in_ranges(*rows, layout, is_seed, scan_list[first], write);
                continue;
              }
              const std::vector<double> group(scan_list.begin() + static_cast<std::ptrdiff_t>(first),
                                              scan_list.begin() + static_cast<std::ptrdiff_t>(end));
              std::optional<Gene_lists> none;
              gather_lists(*rows, layout, group, false, {}, lists, none, true);
              scan_on_ranks(ranks_, layout, *lists, is_seed, group, write);
              lists.reset();
            }
          });
    }
    if (!cluster) return;
    // The lists by gene go with the clustering's when both fit; otherwise they are gathered
    // after the clustering, in groups of thresholds if need be. The clustering's own lists go
    // in ranges of rows when they do not fit alone.
    if (!lists &&
        !gather_lists(*rows, layout, {cluster_threshold}, significance, permutation_thresholds, lists, gene_lists, false))
      gather_lists(*rows, layout, {cluster_threshold}, false, {}, lists, gene_lists, false);
    Diff_modules modules;
    if (lists)
      merge_streamed(modules, gene_list_, layout, *lists, cluster_threshold, parameters_.size);
    else
      merge_in_ranges(*rows, modules, gene_list_, layout, cluster_threshold, parameters_.size);
    // The lists are not needed any more; the permutations keep their own.
    lists.reset();
    modules.print_clusters(gene_list_, network_, parameters_);
    if (gene_sets) write_gene_set_enrichment(modules, network_, *gene_sets, parameters_);
    if (significance)
      write_module_significance(
          context_,
          [&](const std::vector<double>& thresholds,
              const std::function<void(const std::vector<std::size_t>&, Kernel_entries)>& use) {
            std::vector<std::size_t> all(thresholds.size());
            for (std::size_t c = 0; c < all.size(); ++c) all[c] = c;
            if (gene_lists) {
              use(all, *gene_lists);
              return;
            }
            gather_gene_lists_in_groups(*rows, thresholds, all, use);
          },
          values, network_, gene_list_, modules, initial_weights);
  }

 private:
  void warn(const List_estimate& lists, std::optional<std::uint64_t> available) const {
    const std::string text =
        streamed_memory_warning(n_, streamed_working_bytes(n_), lists, available, list_room_bytes());
    if (text.empty()) return;
    std::cout.flush();
    std::cerr << text << std::flush;
  }

  // Where the looks after the first take the kernel's rows from (see Row_source).
  // floor: the loosest threshold any list of the run compares entries with.
  std::unique_ptr<Kernel_rows> later_rows(double floor) {
    switch (source_) {
      case Row_source::input_file:
        return kernel_file_rows(parameters_.diffusion_kernel_file, n_);
      case Row_source::written_file:
        // Written by the ranks together: read again by them, each its own blocks.
        return written_kernel_rows(ranks_, kernel_path_, n_, shared_blocks_, *rows_, floor);
      case Row_source::computed:
        break;
    }
    // The ranks that shared the -D step compute their blocks again.
    return computed_kernel_rows(ranks_, *rows_, shared_blocks_computed_, floor);
  }

  const Run_context& context_;
  const Parameter& parameters_;
  Ranks& ranks_;  // with more than one, they share the -D step and the looks at the rows
  PPI& network_;
  Gene_list& gene_list_;
  std::size_t n_;
  std::string kernel_path_;  // where -D writes the kernel and the later looks reload it from
  Row_source source_ = Row_source::computed;
  std::vector<double> edge_values_;  // by adjacency entry, as the later steps see them
  std::unique_ptr<Kernel_row_computer> rows_;
  std::optional<Kernel_sample> sample_;  // rows kept from the first read, for the estimate
  std::vector<Kernel_block> shared_blocks_;  // where the ranks wrote the kernel file's blocks
  bool shared_blocks_computed_ = false;      // the ranks computed the kernel together
};

}  // namespace

void run_streamed_steps(const Run_context& context, PPI& network, Gene_list& gene_list,
                        const std::vector<double>& initial_weights, const Gene_set_file* gene_sets) {
  const Parameter& parameters = context.parameters;
  Streamed_run run(context, network, gene_list);
  if (parameters.diffusion_kernel_calc) run.warn_before_kernel();
  if (parameters.diffusion_kernel_input) run.read_kernel_file();
  if (parameters.diffusion_kernel_input) run.warn_after_read();
  if (parameters.gene_importance_input) gene_list.read_density(parameters);
  if (parameters.gene_importance_calc) {
    gene_list.random_walk(network, parameters);
    if (parameters.output_middle_results)
      gene_list.print_density(output_file_name(Output_key::gene_importance, parameters.job, parameters));
  }
  if (parameters.diffusion_kernel_calc) run.compute_kernel();
  run.cluster_and_scan(initial_weights, gene_sets);
}
