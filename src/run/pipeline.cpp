#include "run/pipeline.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "clustering/diff_modules.h"
#include "kernel_paths/kernel_path.h"
#include "core/memory.h"
#include "core/parameter.h"
#include "core/ranks.h"
#include "core/run_context.h"
#include "core/run_error.h"
#include "core/stop.h"
#include "input/gene_list.h"
#include "input/gene_sets.h"
#include "input/id_map.h"
#include "input/identifiers.h"
#include "input/notes.h"
#include "input/input_file.h"
#include "input/network.h"
#include "propagation/chebyshev_kernel.h"
#include "propagation/diffusion_kernel.h"
#include "propagation/kernel_file.h"
#include "propagation/kernel_kinds.h"
#include "kernel_paths/kernel_memory.h"
#include "kernel_paths/shared_kernel.h"
#include "results/gene_set_file.h"
#include "results/gene_table.h"
#include "results/output_files.h"
#include "results/run_record.h"
#include "results/significance_file.h"
#include "statistics/auto_neighborhood.h"
#include "run/command_line.h"
#include "run/environment.h"
#include "run/ranked_run.h"
#include "files/output_file.h"

namespace {

// This run's file of the kind: every name starts with the run's job name.
std::string output_path(Output_key key, const Parameter& parameters) {
  return output_file_name(key, output_prefix(parameters), parameters);
}

// With several ranks the network file's text is kept for the followers, which parse the
// same bytes; otherwise the file is read straight from its stream.
std::unique_ptr<std::istream> network_input(const Parameter& parameters, const Ranks& ranks, std::string& kept) {
  auto in = open_input(parameters.network_file, Input_file::network);
  if (ranks.size() == 1) return in;
  kept.assign(std::istreambuf_iterator<char>(*in), std::istreambuf_iterator<char>());
  if (in->bad()) throw cannot_read(Input_file::network);
  return std::make_unique<std::istringstream>(kept);
}

// Why the ranks cannot share this run's kernel; empty when they can. They share the -D step of
// the streamed path, writing the kernel file together under its temporary name.
std::string shared_kernel_obstacle(const Parameter& parameters, const PPI& network, const Run_settings& settings) {
  std::string obstacle = streamed_path_obstacle(network, parameters);
  if (!obstacle.empty()) return obstacle;
  if (settings.kernel_memory == Kernel_memory::matrix) return "TAVENOR_KERNEL_MEMORY=matrix";
  struct stat info {};
  const std::string path = output_path(kernel_file_key(parameters), parameters);
  if (parameters.diffusion_kernel_calc && ::lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
    return "the kernel file is not a regular file";
  return {};
}

// A .npy kernel file gets its genes beside it, once it is there whole.
void write_kernel_genes_beside(const std::string& kernel_path, const PPI& network, const Parameter& parameters) {
  struct stat info {};
  if (parameters.kernel_file_format != Kernel_file_format::npy || ::stat(kernel_path.c_str(), &info) != 0) return;
  const std::string path = output_path(Output_key::diffusion_kernel_genes, parameters);
  if (write_kernel_genes(path, network) == Write_status::write_failed)
    throw fail_stderr(kernel_genes_file_message(path));
}

// The run record's step times: each call closes the step begun at the previous one.
class Step_clock {
 public:
  explicit Step_clock(Run_record& record) : record_(record) {}
  void done(const char* step) {
    const auto now = std::chrono::steady_clock::now();
    record_.steps.push_back({step, std::chrono::duration<double>(now - start_).count()});
    start_ = now;
  }
  void restart() { start_ = std::chrono::steady_clock::now(); }

 private:
  Run_record& record_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// The gene table of the clustering just written, from its files (the ones the packages
// join too); scores stand in for an importance file the run did not write.
void write_gene_table_of(const Parameter& parameters, const Clustering_point& at, const Listed_weights& weights,
                         const Gene_list& gene_list) {
  const auto clustering_path = [&](Output_key key) {
    return output_file_name(key, output_prefix(parameters), parameters, at);
  };
  Gene_table_sources sources;
  sources.membership = clustering_path(Output_key::genes);
  if (parameters.gene_importance_input)
    sources.importance = parameters.gene_importance_file;
  else if (parameters.gene_importance_calc && parameters.output_middle_results)
    sources.importance = output_path(Output_key::gene_importance, parameters);
  if (parameters.permutations > 0) sources.significance = clustering_path(Output_key::significance);
  if (parameters.gene_sets_given) sources.gene_sets = clustering_path(Output_key::gene_sets);
  const std::string text = gene_table_text(sources, weights, &gene_list.fold_change);
  write_gene_table(clustering_path(Output_key::gene_table), text);
}

// The network as a file of the default format whose weights read back exactly: what the
// follower ranks parse when rank 0 read another format or renamed the genes.
std::string network_as_text(const PPI& network) {
  std::string text = "GeneA\tGeneB\tWeight\n";
  char number[32];
  for (std::size_t i = 0; i < network.size(); ++i)
    for (std::size_t k = network.adjacency.offsets[i]; k < network.adjacency.offsets[i + 1]; ++k) {
      const std::uint32_t j = network.adjacency.neighbours[k];
      if (j < i) continue;
      text += network.genes[i];
      text += '\t';
      text += network.genes[j];
      text += '\t';
      text.append(number, std::to_chars(number, number + sizeof number, network.co_express[k]).ptr);
      text += '\n';
    }
  return text;
}

// What a reader said beside its result: the console line first, then the notes.
void say(const Input_report& report) {
  std::cout << report.console;
  std::cout.flush();
  std::cerr << report.notes << std::flush;
}

void say_notes(const std::string& notes) {
  if (notes.empty()) return;
  std::cout.flush();
  std::cerr << notes << std::flush;
}

}  // namespace

int run_pipeline(int argc, char** argv) {
  One_process_ranks one;
  return run_pipeline(argc, argv, one);
}

int run_pipeline(int argc, char** argv, Ranks& ranks) {
  const Parameter parameters = parameter_manipulate(argc, argv);
  const Run_settings settings = settings_from_environment();
  // Another run of this job in this folder ends this one here; a run that was killed leaves
  // the files it may write under their temporary names, which this one removes.
  const Job_lock lock = claim_output_files(parameters);
  const Output_file_states before = output_file_states(parameters);
  Run_record record;
  Step_clock clock(record);

  // The streams close (and a decompressing one ends its thread) as soon as they are read.
  say_notes(parameters.option_notes);
  const Input_options& input = parameters.input;
  Id_map id_map;
  if (!input.id_map.empty()) id_map = Id_map(*open_input(input.id_map, Input_file::id_map), input.id_map);
  const Id_map* mapping = input.id_map.empty() ? nullptr : &id_map;
  std::string network_text;
  Input_report network_report;
  PPI network(*network_input(parameters, ranks, network_text), input, parameters.network_file, network_report, mapping);
  if (ranks.size() > 1 && (input.network_format != Network_format::tavenor || mapping))
    network_text = network_as_text(network);
  network.ppi_filter();
  network.info();
  say(network_report);
  throw_if_stop_requested();
  clock.done("network");

  Input_report list_report;
  Gene_list gene_list(*open_input(parameters.gene_list_file, Input_file::gene_list), parameters,
                      parameters.gene_list_file, list_report, mapping);
  say(list_report);
  // Read before the first file is written, so that a bad set file costs nothing.
  const bool gene_set_step = parameters.clustering_calc && parameters.gene_sets_given;
  Gene_set_file gene_sets;
  if (gene_set_step) {
    gene_sets = read_gene_set_file(parameters.gene_sets_file);
    std::cerr << gene_sets.notes << std::flush;
  }
  std::vector<std::string> listed_genes;
  listed_genes.reserve(gene_list.fold_change.size());
  for (const auto& entry : gene_list.fold_change) listed_genes.push_back(entry.first);
  const std::string identifier_check =
      identifier_notes(listed_genes, network.genes, parameters.gene_list_file, parameters.network_file);
  record.counts.listed_seeds = gene_list.seeds.size();
  try {
    gene_list.gene_overlap(network, output_path(Output_key::seed_genes, parameters));
  } catch (Run_exit& stop) {
    stop.notes += identifier_check;
    throw;
  }
  say_notes(identifier_check);
  if (2 * gene_list.seeds.size() > network.size())
    say_notes(note(std::to_string(gene_list.seeds.size()) + " of the network's " + std::to_string(network.size()) +
                   " genes are seeds: every listed gene is a seed unless -w chooses by weight (or --seeds_where by "
                   "another column); give -w, e.g. -w 1 for |log2 fold change| >= 1"));
  throw_if_stop_requested();
  clock.done("gene list");
  // The weights as listed, before -G or --gene_importance put scores in their place.
  Listed_weights listed;
  if (parameters.gene_table && parameters.clustering_calc) listed = listed_weights(gene_list);

  const auto n = static_cast<Eigen::Index>(network.size());
  const double matrix_bytes = 8.0 * static_cast<double>(n) * static_cast<double>(n);
  const bool kernel_needed = parameters.diffusion_kernel_calc || parameters.diffusion_kernel_input;
  // tavenor-mpi takes the streamed path whenever it can, on one rank too; several ranks share
  // its -D step, scan and permutations. A run that cannot stream (see shared_kernel_obstacle)
  // is rank 0's alone.
  const bool streamed_on_ranks =
      ranks.streams() && kernel_needed && shared_kernel_obstacle(parameters, network, settings).empty();
  const bool shared =
      streamed_on_ranks && ranks.size() > 1 && parameters.diffusion_kernel_calc && parameters.output_middle_results;
  const Kernel_memory memory = streamed_on_ranks ? Kernel_memory::stream
                               : kernel_needed   ? choose_kernel_memory(parameters, network, settings)
                                                 : Kernel_memory::matrix;
  const double peak_bytes = memory == Kernel_memory::stream
                                ? static_cast<double>(streamed_working_bytes(network.size(), parameters.kernel()))
                                : matrix_path_peak_matrices(kernel_memory_inputs(parameters, network, settings)) *
                                      matrix_bytes;
  // Say so before the long steps start, but still try: the estimate cannot know what else
  // will be freed by then. A streamed -D run says it itself, its candidate lists included.
  const bool said_by_stream = memory == Kernel_memory::stream && parameters.diffusion_kernel_calc;
  if (const auto available = available_memory_bytes();
      !said_by_stream && available && peak_bytes > static_cast<double>(*available)) {
    std::cout.flush();
    std::cerr << memory_warning(network.size(), gib_text(peak_bytes), gib_text(static_cast<double>(*available)))
              << std::flush;
  }

  // A kernel file that cannot fit on its disk would end the run hours from now.
  if (parameters.diffusion_kernel_calc && parameters.output_middle_results && !parameters.no_kernel_file)
    check_kernel_file_room(output_path(kernel_file_key(parameters), parameters), parameters.kernel_file_format, network);

  // The permutation test shuffles the weights the gene list gave, not the importance scores
  // that -G or --gene_importance put in their place below.
  const bool significance = parameters.clustering_calc && parameters.permutations > 0;
  std::vector<double> initial_weights;
  if (significance) {
    initial_weights.reserve(gene_list.fold_change.size());
    for (const auto& entry : gene_list.fold_change) initial_weights.push_back(entry.second);
  }

  const Run_context context{parameters, ranks, {memory, peak_bytes}, settings};
  Rank_plan plan;
  plan.join_kernel = shared;
  plan.kernel = parameters.kernel();
  plan.block_rows = shared_block_rows(network.size(), static_cast<std::size_t>(ranks.size()));
  plan.kernel_format = parameters.kernel_file_format;
  // --no_kernel_file: no name, so no file is written or reloaded (not even an earlier run's).
  const std::string kernel_file = parameters.no_kernel_file ? std::string() : output_path(kernel_file_key(parameters), parameters);
  plan.kernel_path = kernel_file;
  send_rank_plan(ranks, plan, network_text);
  network_text = std::string();

  // Where the clustering runs: the command line's, or -n auto's choice once it is made.
  Clustering_point at = parameters.clustering();
  // The steps, scripted once: those that read the kernel take the path of the memory plan.
  try {
    const Kernel_path_files paths{kernel_file, output_path(Output_key::neighborhood, parameters)};
    const std::unique_ptr<Kernel_path> kernel = make_kernel_path(context, network, gene_list, paths);
    clock.restart();
    kernel->load();
    if (parameters.diffusion_kernel_input) clock.done("kernel file");
    if (parameters.gene_importance_input) gene_list.read_density(parameters);
    if (parameters.gene_importance_calc) {
      gene_list.random_walk(network, parameters);
      if (parameters.output_middle_results)
        gene_list.print_density(output_path(Output_key::gene_importance, parameters));
    }
    if (parameters.gene_importance_input || parameters.gene_importance_calc) clock.done("importance");
    if (parameters.diffusion_kernel_calc) {
      // The path the matrix path's -D step takes now that the kernel is held.
      if (parameters.run_record && memory == Kernel_memory::matrix)
        record.kernel.method =
            plan_kernel(network, parameters.kernel(), settings.kernel_method, true).method ==
                    Kernel_method::expansion
                ? "expansion"
                : "dense";
      kernel->compute();
      write_kernel_genes_beside(paths.kernel, network, parameters);
      clock.done("kernel");
    }
    if (parameters.parameter_greedy_search) {
      kernel->scan();
      clock.done("scan");
    }
    if (parameters.clustering_calc) {
      // -n auto: the permutations run first, and their choice is where everything after clusters.
      std::optional<Scan_choice> chosen;
      if (parameters.neighborhood_auto) {
        chosen = choose_scanned_neighborhood(context, kernel->permutation_entries(), kernel->edge_values(), network,
                                             gene_list, initial_weights);
        at = {chosen->neighborhood, chosen->size};
        const auto& row = chosen->runs[chosen->run].scan[chosen->row];
        std::string reason = chosen->line;
        if (!reason.empty() && reason.back() == '\n') reason.pop_back();
        record.choice = Run_record::Choice{chosen->neighborhood, chosen->size, row.scan_p, reason};
        clock.done("neighborhood choice");
      }
      Diff_modules modules = kernel->cluster(at);
      modules.print_clusters(gene_list, network, parameters, at);
      if (!parameters.size_given && std::none_of(modules.module_genes.begin(), modules.module_genes.end(),
                                                 [](const auto& m) { return m.second.size() >= 2; }))
        say_notes(note("the clustering found no module of two or more genes with the default stop size -s 0: give "
                       "-s, for example -s 30"));
      record.counts.modules = modules.module_genes.size();
      record.counts.clustered_genes = modules.gene_module.size();
      clock.done("clustering");
      if (gene_set_step) {
        write_gene_set_enrichment(modules, network, gene_sets, parameters, at);
        clock.done("gene sets");
      }
      if (significance) {
        write_module_significance(context, kernel->permutation_entries(), kernel->edge_values(), network, gene_list,
                                  modules, initial_weights, at, chosen ? &*chosen : nullptr);
        clock.done("significance");
      }
      if (parameters.gene_table) {
        write_gene_table_of(parameters, at, listed, gene_list);
        clock.done("gene table");
      }
    }
  } catch (const std::bad_alloc&) {
    // The streamed path holds no matrix; its candidate lists say themselves what they need.
    if (context.memory.kernel == Kernel_memory::stream) throw;
    throw fail_stderr("Tavenor ran out of memory: " +
                      matrix_memory_text(network.size(), peak_bytes, "run") + ".\n");
  }
  if (parameters.run_record) {
    record.version = version_text();
    record.command_line.assign(argv, argv + argc);
    record.counts.network_genes = network.size();
    record.counts.network_edges = network.adjacency.neighbours.size() / 2;
    record.counts.seeds = gene_list.seeds.size();
    record.kernel.source = parameters.diffusion_kernel_calc ? "computed" : parameters.diffusion_kernel_input ? "read" : "none";
    record.kernel.held = memory == Kernel_memory::stream ? "streamed" : "matrix";
    if (memory == Kernel_memory::stream && parameters.diffusion_kernel_calc) record.kernel.method = "expansion";
    if (parameters.diffusion_kernel_calc) {
      const Chebyshev_plan expansion = plan_chebyshev_kernel(graph_of(network), parameters.kernel().parameter);
      record.kernel.expansion_terms = expansion.terms;
      record.kernel.lambda_bound = expansion.lambda_bound;
    }
    record.kernel.estimated_peak_bytes = peak_bytes;
    write_run_record(record, parameters);
  }
  // A file whose writer could not create it went unsaid or was only reported, and the steps
  // after it ran: the run is still no success.
  if (const auto missing = files_not_written(before, parameters, at); !missing.empty()) {
    std::cout.flush();
    std::cerr << files_not_written_note(missing) << std::flush;
    return 255;
  }
  return 0;
}
