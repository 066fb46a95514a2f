#include "run/streamed_run.h"

#include <omp.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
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
#include "clustering/merge_order.h"
#include "clustering/merge_pass.h"
#include "clustering/scan.h"
#include "clustering/scan_run.h"
#include "core/memory.h"
#include "core/parameter.h"
#include "core/progress.h"
#include "core/run_error.h"
#include "core/stop.h"
#include "input/gene_list.h"
#include "input/input_file.h"
#include "input/network.h"
#include "propagation/chebyshev_kernel.h"
#include "propagation/kernel_file.h"
#include "propagation/kernel_memory.h"
#include "results/gene_set_file.h"
#include "results/significance_file.h"
#include "run/list_estimate.h"
#include "run/ranks.h"
#include "run/shared_kernel.h"
#include "run/shared_rows.h"
#include "text/kernel_text.h"
#include "text/line_reader.h"
#include "text/number.h"

namespace {

// The -C step without -n works at this neighborhood.
constexpr double fixed_neighborhood = 0.1;

Sparse_graph_view graph_of(const PPI& network) {
  return {network.size(), network.adjacency.offsets.data(), network.adjacency.neighbours.data(),
          network.co_express.data()};
}

// The value a kernel entry has after its trip through the file: written with 6 significant
// digits and read back.
double through_text(double value) {
  char text[max_double_text + 1];
  char* end = format_kernel_value(text, value);
  return parse_kernel_value(std::string_view(text, static_cast<std::size_t>(end - text))).value;
}

// Entry e of the adjacency (row a, neighbour b) takes K(a, b) from the rows of a block.
void take_edge_values(const PPI& network, std::size_t first, std::size_t count, const double* rows,
                      std::vector<double>& values, std::vector<double>* rounded) {
  const std::size_t n = network.size();
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t a = first + k;
    const double* row = rows + k * n;
    for (std::size_t e = network.adjacency.offsets[a]; e < network.adjacency.offsets[a + 1]; ++e) {
      values[e] = row[network.adjacency.neighbours[e]];
      if (rounded) (*rounded)[e] = through_text(values[e]);
    }
  }
}

// The distinct values in the order similarity_values gives them: ascending, the first of
// equal values (0 before -0 when 0 came first on the edges) kept.
std::vector<double> distinct_values(std::vector<double> values) {
  std::stable_sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  return values;
}

// Where the second look at the kernel takes its rows from.
enum class Row_source {
  input_file,    // the file given with --diffusion_kernel, read again
  written_file,  // the file -D has just written, reloaded as the scan reloads it
  computed,      // the expansion again, for values the file holds only rounded
};

// Computes rows [first, n) in blocks and hands them to visit.
void compute_rows(Chebyshev_rows& rows, std::size_t first, const Kernel_rows_visitor& visit) {
  const std::size_t n = rows.size();
  const std::size_t block = streamed_block_rows(n);
  std::vector<double> buffer(block * n);
  for (std::size_t at = first; at < n; at += block) {
    const std::size_t count = std::min(block, n - at);
    if (!rows.rows(at, count, buffer.data()))
      throw fail_stdout("Tavenor 2.0 is unable to calculate your network's diffusion kernel!\n");
    visit(at, count, buffer.data());
  }
}

bool regular_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

class Streamed_run {
 public:
  Streamed_run(Parameter& parameters, PPI& network, Gene_list& gene_list)
      : parameters_(parameters), network_(network), gene_list_(gene_list), n_(network.size()) {}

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

  void compute_kernel() {
    if (ranks_ && ranks_->size() > 1) return compute_kernel_on_ranks(*ranks_);
    std::cout << "Start to calculate the diffusion kernel of the gene network (-D step)....";
    std::cout.flush();
    const std::string path = kernel_file_name(parameters_);
    rows_ = std::make_unique<Chebyshev_rows>(graph_of(network_), parameters_.diffusion_beta);
    std::vector<double> values(network_.edge_entries(), 0.0), rounded(values.size(), 0.0);
    Write_status status = Write_status::cannot_open;
    {
      Progress progress("diffusion kernel");
      Kernel_file_writer writer(path, n_);
      bool writing = writer.is_open();
      bool computed = rows_->usable();
      if (computed) {
        try {
          compute_rows(*rows_, 0, [&](std::size_t first, std::size_t count, const double* block) {
            take_edge_values(network_, first, count, block, values, &rounded);
            // A file that stops taking text stops the step: the run ends with its message.
            if (writing && !writer.write_rows(block, count)) throw Write_stopped{};
            progress.update(static_cast<double>(first + count) / static_cast<double>(std::max<std::size_t>(n_, 1)));
          });
        } catch (const Write_stopped&) {
        } catch (const Run_exit&) {
          computed = false;
        }
      }
      status = writer.close();
      if (!computed) {
        // No kernel: no file either, not even the part written.
        if (status != Write_status::cannot_open && regular_file(path)) std::remove(path.c_str());
        throw fail_stdout("Tavenor 2.0 is unable to calculate your network's diffusion kernel!\n");
      }
    }
    std::cout << "done!\n";
    std::cout.flush();
    if (status == Write_status::write_failed)
      throw fail_stderr("Cannot write the whole diffusion kernel to " + path + "!\n");
    if (status == Write_status::cannot_open) {
      std::cout.flush();
      std::cerr << "Cannot open the file to output the diffusion kernel!\n" << std::flush;
    }
    // The scan reloads the file just written, and from then on the run sees its rounded
    // values; a file that cannot be opened again leaves the computed ones.
    if (parameters_.parameter_greedy_search && std::ifstream(path, std::ios::binary)) {
      source_ = Row_source::written_file;
      edge_values_ = std::move(rounded);
    } else {
      source_ = Row_source::computed;
      edge_values_ = std::move(values);
    }
  }

  // Before -D: the memory the run will need, its candidate lists estimated from a few blocks of
  // rows computed now, and a warning on standard error when it will not fit.
  void warn_before_kernel() {
    List_estimate lists;
    if (parameters_.parameter_greedy_search || parameters_.clustering_calc) {
      Chebyshev_rows rows(graph_of(network_), parameters_.diffusion_beta);
      Kernel_sample sample(n_);
      std::vector<double> buffer;
      for (const auto& [first, count] : sample.blocks()) {
        buffer.resize(count * n_);
        // A kernel that cannot be computed is the -D step's to report.
        if (!rows.rows(first, count, buffer.data())) return;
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
  // The -D step shared between ranks: each computes and writes its blocks of rows
  // (run/shared_kernel.h); the same messages, file and values on the edges as compute_kernel.
  void compute_kernel_on_ranks(Ranks& ranks) {
    std::cout << "Start to calculate the diffusion kernel of the gene network (-D step)....";
    std::cout.flush();
    const std::string path = kernel_file_name(parameters_);
    rows_ = std::make_unique<Chebyshev_rows>(graph_of(network_), parameters_.diffusion_beta);
    Shared_kernel kernel;
    {
      Progress progress("diffusion kernel");
      kernel = compute_kernel_shared(ranks, *rows_, network_, path,
                                     shared_block_rows(n_, static_cast<std::size_t>(ranks.size())),
                                     [&](double done) { progress.update(done); });
    }
    if (kernel.stopped) throw Stop_requested(stop_signal());
    if (!kernel.computed) throw fail_stdout("Tavenor 2.0 is unable to calculate your network's diffusion kernel!\n");
    shared_blocks_computed_ = true;
    std::cout << "done!\n";
    std::cout.flush();
    if (kernel.status == Write_status::write_failed)
      throw fail_stderr("Cannot write the whole diffusion kernel to " + path + "!\n");
    if (kernel.status == Write_status::cannot_open) {
      std::cout.flush();
      std::cerr << "Cannot open the file to output the diffusion kernel!\n" << std::flush;
    }
    if (parameters_.parameter_greedy_search && std::ifstream(path, std::ios::binary)) {
      source_ = Row_source::written_file;
      edge_values_ = std::move(kernel.rounded);
      shared_blocks_ = std::move(kernel.blocks);
    } else {
      source_ = Row_source::computed;
      edge_values_ = std::move(kernel.values);
    }
  }

  void share_with(Ranks& ranks) { ranks_ = &ranks; }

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
    const double cluster_threshold =
        at_neighborhood(parameters_.neighborhood_given ? parameters_.neighborhood : fixed_neighborhood);
    const bool significance = cluster && parameters_.permutations > 0;
    // The permutations cluster at the -C threshold and, with -P, at that of every scanned
    // neighborhood: one set of lists by gene for all of them.
    std::vector<double> permutation_thresholds{clustering_threshold(values, parameters_.neighborhood)};
    if (significance && scan)
      for (double r : scan_neighborhoods(scan_level(parameters_.search_level)))
        permutation_thresholds.push_back(clustering_threshold(values, r));
    // No list below compares an entry with anything looser: ranks sharing the rows send no
    // entry below this.
    rows_floor_ = std::numeric_limits<double>::infinity();
    const auto lower_floor = [&](double threshold) {
      if (!std::isnan(threshold)) rows_floor_ = std::min(rows_floor_, threshold);
    };
    for (double threshold : scan_list) lower_floor(threshold);
    if (cluster) lower_floor(cluster_threshold);
    if (significance)
      for (double threshold : permutation_thresholds) lower_floor(threshold);

    const Merge_layout layout = make_merge_layout(gene_list_.fold_change);
    const std::vector<char> is_seed = seed_flags(layout, gene_list_.get_seeds());
    std::optional<Candidate_lists> lists;
    std::optional<Gene_lists> gene_lists;
    static const Kernel_matrix no_kernel;

    if (scan) {
      // Everything in one look at the rows when it fits; otherwise the scan's thresholds in
      // groups that fit, one look each, and the clustering's lists in a look of their own.
      std::vector<double> all = scan_list;
      if (cluster) all.push_back(cluster_threshold);
      bool grouped = false;
      scan_streamed(
          parameters_,
          [&] {
            grouped = !gather(layout, all, significance, permutation_thresholds, lists, gene_lists, false);
          },
          [&](const Block_writer& write) {
            if (!grouped) {
              scan_all(no_kernel, layout, &*lists, is_seed, scan_list, write);
              return;
            }
            for (const auto& [first, end, fits] : threshold_groups(layout, scan_list)) {
              if (!fits) {
                scan_in_ranges(layout, is_seed, scan_list[first], write);
                continue;
              }
              const std::vector<double> group(scan_list.begin() + static_cast<std::ptrdiff_t>(first),
                                              scan_list.begin() + static_cast<std::ptrdiff_t>(end));
              std::optional<Gene_lists> none;
              gather(layout, group, false, {}, lists, none, true);
              scan_all(no_kernel, layout, &*lists, is_seed, group, write);
              lists.reset();
            }
          });
    }
    if (!cluster) return;
    // The lists by gene go with the clustering's when both fit; otherwise they are gathered
    // after the clustering, in groups of thresholds if need be. The clustering's own lists go
    // in ranges of rows when they do not fit alone.
    if (!lists && !gather(layout, {cluster_threshold}, significance, permutation_thresholds, lists, gene_lists, false))
      gather(layout, {cluster_threshold}, false, {}, lists, gene_lists, false);
    Diff_modules modules;
    if (lists)
      merge_streamed(modules, gene_list_, layout, *lists, cluster_threshold, parameters_.size);
    else
      merge_in_ranges(modules, layout, cluster_threshold);
    // The lists are not needed any more; the permutations keep their own.
    lists.reset();
    modules.print_clusters(gene_list_, network_, parameters_);
    if (gene_sets) write_gene_set_enrichment(modules, network_, *gene_sets, parameters_);
    if (significance)
      write_module_significance(
          [&](const std::vector<double>& thresholds,
              const std::function<void(const std::vector<std::size_t>&, const Gene_lists&)>& use) {
            std::vector<std::size_t> all(thresholds.size());
            for (std::size_t c = 0; c < all.size(); ++c) all[c] = c;
            if (gene_lists) {
              use(all, *gene_lists);
              return;
            }
            gene_lists_in_groups(thresholds, all, use);
          },
          values, network_, gene_list_, modules, initial_weights, parameters_);
  }

 private:
  struct Write_stopped {};

  // What the lists may take (core/memory.h).
  static std::uint64_t list_room() { return list_room_bytes(); }

  struct Lists_overflow {
    std::uint64_t held, room;
  };

  // Gathers the candidate lists at thresholds (and with by_gene the lists by gene at
  // gene_thresholds) in one look at the rows. When they outgrow the memory: false, or with
  // must_fit the run ends with a message naming the sizes.
  bool gather(const Merge_layout& layout, const std::vector<double>& thresholds, bool by_gene,
              const std::vector<double>& gene_thresholds, std::optional<Candidate_lists>& lists,
              std::optional<Gene_lists>& gene_lists,
              bool must_fit) {
    lists.reset();
    gene_lists.reset();
    try {
      Candidate_builder builder(layout, thresholds);
      std::optional<Gene_lists_builder> genes;
      if (by_gene) genes.emplace(n_, gene_thresholds);
      const std::uint64_t room = list_room();
      build_lists(&builder, genes ? &*genes : nullptr, [&] {
        const std::uint64_t held = builder.bytes() + (genes ? genes->bytes() : 0);
        if (held > room) throw Lists_overflow{held, room};
      });
      lists.emplace(builder.finish());
      if (genes) gene_lists.emplace(genes->finish());
      return true;
    } catch (const Lists_overflow& overflow) {
      if (must_fit) throw lists_do_not_fit(overflow.held, overflow.room);
      return false;
    }
  }

  // Lists by gene for thresholds[group] in one look at the rows when they fit, else in smaller
  // groups; a single threshold whose lists do not fit ends the run.
  void gene_lists_in_groups(const std::vector<double>& thresholds, const std::vector<std::size_t>& group,
                            const std::function<void(const std::vector<std::size_t>&, const Gene_lists&)>& use) {
    std::uint64_t held = 0, room = 0;
    ::gene_lists_in_groups(
        thresholds, group,
        [&](const std::vector<double>& wanted) {
          room = list_room();
          const Gene_lists_feed feed = [&](Gene_lists_builder& genes, const std::function<void()>& kept) {
            build_lists(nullptr, &genes, kept);
          };
          return gather_gene_lists(n_, wanted, room, feed, &held);
        },
        use, [&](std::size_t) { throw lists_do_not_fit(held, room); });
  }

  // Scan thresholds [first, end); fits is false for a threshold whose lists alone do not fit,
  // which goes in ranges of rows.
  struct Threshold_group {
    std::size_t first, end;
    bool fits;
  };

  // The scan's thresholds (strictest first) cut into runs of neighbours whose lists fit,
  // from a count of the entries each threshold adds; a threshold whose lists alone do not
  // fit is a group of its own.
  std::vector<Threshold_group> threshold_groups(const Merge_layout& layout, const std::vector<double>& scan_list) {
    std::vector<double> distinct = scan_list;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    // reaching[k]: entries (later gene, earlier gene in merge order) at or above distinct[k].
    std::vector<std::uint64_t> reaching(distinct.size() + 1, 0);
    std::vector<std::uint32_t> position_of(n_);
    for (std::size_t i = 0; i < n_; ++i) position_of[layout.gene[i]] = static_cast<std::uint32_t>(i);
    visit_rows([&](std::size_t first, std::size_t count, const double* rows) {
      std::vector<std::uint64_t> local(distinct.size() + 1, 0);
      for (std::size_t k = 0; k < count; ++k) {
        const double* row = rows + k * n_;
        for (std::uint32_t p = 0; p < position_of[first + k]; ++p) {
          const double value = row[layout.gene[p]];
          if (distinct.empty() || !(value >= distinct.front())) continue;
          ++local[static_cast<std::size_t>(std::upper_bound(distinct.begin(), distinct.end(), value) -
                                           distinct.begin())];
        }
      }
      for (std::size_t k = 0; k < local.size(); ++k) reaching[k] += local[k];
    });
    // local counts entries by the number of thresholds they reach; turn into entries at or
    // above each threshold.
    std::vector<std::uint64_t> at_or_above(distinct.size(), 0);
    std::uint64_t sum = 0;
    for (std::size_t k = distinct.size(); k > 0; --k) {
      sum += reaching[k];
      at_or_above[k - 1] = sum;
    }
    const std::uint64_t room = list_room();
    const std::uint64_t per_gene = n_ * (sizeof(const std::uint32_t*) * 2 + sizeof(std::uint32_t));
    std::vector<Threshold_group> groups;
    for (std::size_t first = 0; first < scan_list.size();) {
      std::size_t end = first;
      bool fits = true;
      while (end < scan_list.size()) {
        const std::size_t k = static_cast<std::size_t>(
            std::lower_bound(distinct.begin(), distinct.end(), scan_list[end]) - distinct.begin());
        // An entry takes a byte for its level besides its position when the group has more than
        // one distinct threshold.
        const std::uint64_t entry_bytes = scan_list[end] == scan_list[first] ? 4 : 5;
        const std::uint64_t need = per_gene + (k < distinct.size() ? at_or_above[k] * entry_bytes : 0);
        if (need > room) {
          if (end == first) {
            fits = false;
            ++end;
          }
          break;
        }
        ++end;
      }
      groups.push_back({first, end, fits});
      first = end;
    }
    return groups;
  }

  // The merge positions cut into ranges whose lists at threshold fit, from a count of each
  // row's entries (one more look at the rows). A single row that does not fit ends the run.
  std::vector<Position_range> ranges_that_fit(const Merge_layout& layout, double threshold) {
    Candidate_counter counter(layout, threshold);
    visit_rows([&](std::size_t first, std::size_t count, const double* rows) { counter.add_rows(first, count, rows); });
    const std::uint64_t room = list_room();
    std::vector<Position_range> ranges = position_ranges(counter.counts(), 1, room);
    if (ranges.empty()) {
      const auto& counts = counter.counts();
      const std::uint64_t widest = counts.empty() ? 0 : *std::max_element(counts.begin(), counts.end());
      throw lists_do_not_fit(candidate_fixed_bytes(n_, 1) + widest * sizeof(std::uint32_t), room);
    }
    return ranges;
  }

  // The lists at threshold of the rows in range, from one more look at the rows.
  Range_lists range_lists(const Merge_layout& layout, double threshold) {
    return [this, &layout, threshold](const Position_range& range) {
      Candidate_builder builder(layout, {threshold}, range.first, range.end);
      build_lists(&builder, nullptr, [] {});
      return builder.finish();
    };
  }

  // One scan run whose lists do not fit at once: built and used a range of rows at a time,
  // one look at the rows each, with the run's state kept in between.
  void scan_in_ranges(const Merge_layout& layout, const std::vector<char>& is_seed, double threshold,
                      const Block_writer& write) {
    const std::vector<Position_range> ranges = ranges_that_fit(layout, threshold);
    write(scan_block(threshold, scan_run_in_ranges(layout, is_seed, threshold, ranges, range_lists(layout, threshold))));
  }

  // The -C step's pass when its lists do not fit at once, the same way.
  void merge_in_ranges(Diff_modules& modules, const Merge_layout& layout, double threshold) {
    const std::vector<Position_range> ranges = ranges_that_fit(layout, threshold);
    merge_streamed_in_ranges(modules, gene_list_, layout, ranges, range_lists(layout, threshold), threshold,
                             parameters_.size);
  }

  void warn(const List_estimate& lists, std::optional<std::uint64_t> available) const {
    const std::string text = streamed_memory_warning(n_, streamed_working_bytes(n_), lists, available, list_room());
    if (text.empty()) return;
    std::cout.flush();
    std::cerr << text << std::flush;
  }

  Run_exit lists_do_not_fit(std::uint64_t held, std::uint64_t room) const {
    char text[256];
    std::snprintf(text, sizeof text,
                  "The candidate lists of the scan and the clustering need more than %.1f MiB, but only %.1f MiB "
                  "is available for them.\n",
                  static_cast<double>(held) / (1 << 20), static_cast<double>(room) / (1 << 20));
    return fail_stderr(text);
  }

  // The lists of builder and genes (either may be null) from one more look at the rows, kept()
  // after each block: built by the ranks, each from its own blocks, when they share the rows.
  void build_lists(Candidate_builder* builder, Gene_lists_builder* genes, const std::function<void()>& kept) {
    if (source_ == Row_source::written_file &&
        build_lists_from_shared_rows(kernel_file_name(parameters_), n_, shared_blocks_, builder, genes, kept))
      return;
    if (source_ == Row_source::computed && shared_blocks_computed_ &&
        build_lists_from_computed_rows(*rows_, n_, builder, genes, kept))
      return;
    visit_rows([&](std::size_t first, std::size_t count, const double* rows) {
      if (builder) builder->add_rows(first, count, rows);
      if (genes) genes->add_rows(first, count, rows);
      kept();
    });
  }

  // The kernel's rows once more, in order, from where the run's steps take their values.
  void visit_rows(const Kernel_rows_visitor& visit) {
    switch (source_) {
      case Row_source::input_file: {
        const auto in = open_input(parameters_.diffusion_kernel_file, Input_file::diffusion_kernel);
        if (read_kernel_rows(*in, n_, visit).status == Kernel_read_status::unreadable)
          throw cannot_read(Input_file::diffusion_kernel);
        return;
      }
      case Row_source::written_file: {
        // Written by the ranks together: read again by them, each its own blocks.
        if (visit_shared_rows(kernel_file_name(parameters_), n_, shared_blocks_, visit, rows_floor_)) return;
        Kernel_read_rules reload;
        reload.strip_carriage_return = false;
        reload.require_all_lines = false;
        std::size_t rows = 0;
        std::ifstream in(kernel_file_name(parameters_), std::ios::binary);
        if (in) rows = read_kernel_rows(in, n_, visit, reload).rows;
        // Rows a shorter file leaves out keep their computed values.
        if (rows < n_) compute_rows(*rows_, rows, visit);
        return;
      }
      case Row_source::computed:
        // The ranks that shared the -D step compute their blocks again.
        if (!shared_blocks_computed_ || !visit_computed_rows(*rows_, n_, visit, rows_floor_)) compute_rows(*rows_, 0, visit);
        return;
    }
  }

  Parameter& parameters_;
  PPI& network_;
  Gene_list& gene_list_;
  std::size_t n_;
  Row_source source_ = Row_source::computed;
  std::vector<double> edge_values_;  // by adjacency entry, as the later steps see them
  std::unique_ptr<Chebyshev_rows> rows_;
  std::optional<Kernel_sample> sample_;  // rows kept from the first read, for the estimate
  Ranks* ranks_ = nullptr;  // set when the -D step is shared between ranks
  std::vector<Kernel_block> shared_blocks_;  // where the ranks wrote the kernel file's blocks
  bool shared_blocks_computed_ = false;      // the ranks computed the kernel together
  // The loosest threshold of the lists the run builds (see cluster_and_scan).
  double rows_floor_ = -std::numeric_limits<double>::infinity();
};

}  // namespace

void run_streamed_steps(Parameter& parameters, PPI& network, Gene_list& gene_list,
                        const std::vector<double>& initial_weights, const Gene_set_file* gene_sets, Ranks* ranks) {
  Streamed_run run(parameters, network, gene_list);
  if (ranks && ranks->size() > 1) run.share_with(*ranks);
  if (parameters.diffusion_kernel_calc) run.warn_before_kernel();
  if (parameters.diffusion_kernel_input) run.read_kernel_file();
  if (parameters.diffusion_kernel_input) run.warn_after_read();
  if (parameters.gene_importance_input) gene_list.read_density(parameters);
  if (parameters.gene_importance_calc) {
    gene_list.random_walk(network, parameters);
    if (parameters.output_middle_results) gene_list.print_density(parameters);
  }
  if (parameters.diffusion_kernel_calc) run.compute_kernel();
  run.cluster_and_scan(initial_weights, gene_sets);
}
