/*
 * Writes the permutation test's results as tab-separated tables, one row per module or per scanned
 * neighborhood. Two routes meet in texts_of: when -n auto has made a choice, its permutations have
 * already run and are only looked up; otherwise significance_texts runs them first. Both turn gene
 * names into indices of the same network, so modules, seeds and kernel must belong to that
 * network. Files are written only by write_module_significance; the other functions return text,
 * so a caller holding the kernel in memory can use them without touching the disk.
 */
#include "results/significance_file.h"

#include <iostream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "clustering/clustering_threshold.h"
#include "clustering/scan_run.h"
#include "core/parameter.h"
#include "core/progress.h"
#include "core/ranks.h"
#include "core/run_context.h"
#include "core/run_error.h"
#include "files/number.h"
#include "files/output_file.h"
#include "input/gene_list.h"
#include "input/network.h"
#include "results/output_files.h"
#include "statistics/auto_neighborhood.h"
#include "statistics/significance_run.h"

namespace {

// Translates the gene names of each module to network indices, the form module_significance takes
// beside the seed flags. A negative index marks an unknown name and must end the run, since the
// cast to uint32_t would turn -1 into 4294967295. A module without genes still gets an entry, with
// an empty list.
std::map<int, std::vector<std::uint32_t>> module_members(const Diff_modules& modules, const PPI& network) {
  std::map<int, std::vector<std::uint32_t>> members;
  for (const auto& [module, genes] : modules.module_genes) {
    auto& indices = members[module];
    for (const auto& name : genes) {
      const std::ptrdiff_t at = network.index_of(name);
      if (at < 0) throw fail_stderr("The clustering results is WRONG! Gene " + name + " is not in the network!\n");
      indices.push_back(static_cast<std::uint32_t>(at));
    }
  }
  return members;
}

// The texts of a run whose permutations are done; with a choice (-n auto), the modules are
// those of the chosen neighborhood and get their scan-adjusted p as well.
Significance_texts texts_of(const Significance_run& run, const Diff_modules& modules, const PPI& network,
                            const std::vector<std::uint8_t>& seed, const std::size_t* chosen_row,
                            const Parameter& parameters) {
  const auto members = module_members(modules, network);
  Significance_texts texts;
  // The branches differ in the permutation values the modules are compared with: the chosen
  // neighborhood's row of scan_log_p, or module_log_p. scan_minima and the final true belong
  // together: the first supplies the scan-adjusted p, the second prints its column.
  if (chosen_row)
    texts.modules = significance_text(
        module_significance(members, seed, run.scan_log_p.at(*chosen_row), &run.scan_minima),
        parameters.permutations, true);
  else
    texts.modules = significance_text(module_significance(members, seed, run.module_log_p), parameters.permutations);
  // Without scanned neighborhoods the text stays an empty string, not a header with no rows.
  if (!run.scan.empty()) texts.scan = neighborhood_significance_text(run.scan, parameters.permutations);
  return texts;
}

// Runs the permutations, then formats them. groups and values must come from the same kernel. The
// null chosen_row passed at the end means the module table has no scan_adjusted_p column, even
// when neighborhoods were scanned.
Significance_texts significance_texts(Ranks& ranks, const Entries_groups& groups, const std::vector<double>& values,
                                      const PPI& network,
                                      const std::set<std::string>& seeds, const Diff_modules& modules,
                                      const std::vector<double>& initial_weights,
                                      const std::vector<double>& observed_scores,
                                      const std::vector<double>& neighborhoods, const Parameter& parameters,
                                      const std::function<void(double)>& done) {
  const Permutation_setup setup = permutation_setup(network, seeds, initial_weights, values, parameters);
  // Members first: a module gene missing from the network ends the run before the permutations.
  module_members(modules, network);
  const Significance_run run = significance_run(ranks, groups, values, network, setup, observed_scores, neighborhoods,
                                                parameters.permutations, done);
  // setup.seed also went into the permutations, so the observed seed counts and the permuted ones
  // rest on the same seed flags.
  return texts_of(run, modules, network, setup.seed, nullptr, parameters);
}

}  // namespace

// Runs no permutations: chosen.run picks the finished run and chosen.row the neighborhood within
// it. The row goes by address because a null pointer means no choice, so row 0 still counts as
// one.
Significance_texts chosen_significance_texts(const Scan_choice& chosen, const Diff_modules& modules,
                                             const PPI& network, const std::set<std::string>& seeds,
                                             const Parameter& parameters) {
  return texts_of(chosen.runs.at(chosen.run), modules, network, seed_flags_of(network, seeds), &chosen.row,
                  parameters);
}

// All texts of a fresh run are complete before the first file is opened, so a permutation run that
// throws writes none of these files. The module table comes first, then the scan tables.
void write_module_significance(const Run_context& context, const Entries_groups& groups,
                               const std::vector<double>& values, const PPI& network, const Gene_list& gene_list,
                               const Diff_modules& modules, const std::vector<double>& initial_weights,
                               const Clustering_point& at, const Scan_choice* chosen) {
  const Parameter& parameters = context.parameters;
  Significance_texts texts;
  if (chosen) {
    texts = chosen_significance_texts(*chosen, modules, network, gene_list.seeds, parameters);
  } else {
    // Needed only on this route, where the permutations are still to run.
    const std::vector<double> observed_scores = observed_scores_of(network, gene_list, initial_weights, parameters);
    std::vector<double> neighborhoods;
    // Stays empty without -P, which tells the run to scan nothing and leaves texts.scan empty.
    if (parameters.parameter_greedy_search) neighborhoods = scan_neighborhoods(scan_level(parameters.search_level));
    // Lives to the end of this block: the lambda below refers to it during the run, and it is gone
    // before the summary lines are printed.
    Progress progress("module significance");
    texts = significance_texts(context.ranks, groups, values, network, gene_list.seeds, modules, initial_weights,
                               observed_scores, neighborhoods, parameters,
                               [&](double fraction) { progress.update(fraction); });
  }

  const std::string path = output_file_name(Output_key::significance, output_prefix(parameters), parameters, at);
  // Each status but written throws, so the line on standard output appears only for a file written
  // whole.
  switch (write_whole_file(path, texts.modules)) {
    case Write_status::written:
      break;
    case Write_status::cannot_open:
      throw fail_stderr("Cannot open the file to output the module significance!\n");
    case Write_status::write_failed:
      throw fail_stderr("Cannot write the whole module significance file to " + path + "!\n");
  }
  std::cout << "Module significance from " << parameters.permutations << " permutations is in " << path << "\n";
  if (!parameters.parameter_greedy_search) return;

  // With --sizes, one table per size, in ascending size, each adjusted over them all.
  std::vector<std::pair<double, std::string>> tables = {{at.size, texts.scan}};
  // With a single run, texts.scan is already the table wanted. With more, that one entry is
  // dropped and the loop rebuilds it among the others, so --sizes 5,10 ends with two tables, for 5
  // and for 10.
  if (chosen && chosen->runs.size() > 1) {
    tables.clear();
    // The size is read from the first row, so each run's scan must hold at least one.
    for (const auto& run : chosen->runs)
      tables.emplace_back(run.scan.front().size, neighborhood_significance_text(run.scan, parameters.permutations));
  }
  for (const auto& [size, text] : tables) {
    // Only the size changes from table to table; the neighborhood in the name stays the one the
    // modules were clustered at.
    const std::string scan_path = output_file_name(Output_key::significance_scan, output_prefix(parameters),
                                                   parameters, {at.neighborhood, size});
    switch (write_whole_file(scan_path, text)) {
      case Write_status::written:
        break;
      case Write_status::cannot_open:
        throw fail_stderr("Cannot open the file to output the neighborhood significance!\n");
      case Write_status::write_failed:
        throw fail_stderr("Cannot write the whole neighborhood significance file to " + scan_path + "!\n");
    }
    std::cout << "Neighborhood significance from " << parameters.permutations << " permutations is in "
              << scan_path << "\n";
  }
}

// Builds the entry groups and the distinct values from one kernel, so the two agree, and gives the
// shared routine a local single-process Ranks in place of a run context's.
Significance_texts module_significance_texts(const Kernel_view& kernel, const PPI& network,
                                             const std::set<std::string>& seeds, const Diff_modules& modules,
                                             const std::vector<double>& initial_weights,
                                             const std::vector<double>& observed_scores,
                                             const std::vector<double>& neighborhoods, const Parameter& parameters,
                                             const std::function<void(double)>& done) {
  One_process_ranks here;
  return significance_texts(here, held_kernel_groups(kernel, network.size()), similarity_values(kernel, network),
                            network, seeds, modules, initial_weights, observed_scores, neighborhoods, parameters, done);
}

// Header and rows test scan_adjusted at the same place, between permutation_p and permutations; a
// column added to one must be added to the other at the same position. Without rows the text is
// the header line alone.
std::string significance_text(const std::vector<Module_significance>& rows, std::uint64_t permutations,
                              bool scan_adjusted) {
  std::string text = "Module\tgenes\tseed_genes\texpected_seed_genes\thypergeometric_p\tq_value\tpermutation_p\t";
  if (scan_adjusted) text += "scan_adjusted_p\t";
  text += "permutations\n";
  for (const auto& row : rows) {
    // Counts as plain integers: %g would round a count of a million or more.
    text += std::to_string(row.module);
    text += '\t';
    text += std::to_string(row.genes);
    text += '\t';
    text += std::to_string(row.seed_genes);
    text += '\t';
    // An expected count need not be whole, e.g. 0.375, so it is formatted like the p values and
    // not like the counts before it.
    append_number(text, row.expected_seed_genes);
    text += '\t';
    append_number(text, row.p);
    text += '\t';
    append_number(text, row.q);
    text += '\t';
    append_number(text, row.permutation_p);
    text += '\t';
    if (scan_adjusted) {
      append_number(text, row.scan_adjusted_p);
      text += '\t';
    }
    text += std::to_string(permutations);
    text += '\n';
  }
  return text;
}

// The rows follow the header string by position only, so both must change together. The size has
// no column here; the writer hands it to output_file_name instead.
std::string neighborhood_significance_text(const std::vector<Neighborhood_significance>& rows,
                                           std::uint64_t permutations) {
  std::string text =
      "neighborhood\tthreshold\tmodules\tbest_module\tgenes\tseed_genes\thypergeometric_p\tscan_adjusted_p\t"
      "permutations\n";
  for (const auto& row : rows) {
    append_number(text, row.neighborhood);
    text += '\t';
    append_number(text, row.threshold);
    text += '\t';
    text += std::to_string(row.modules);
    text += '\t';
    text += std::to_string(row.best_module);
    text += '\t';
    text += std::to_string(row.genes);
    text += '\t';
    text += std::to_string(row.seed_genes);
    text += '\t';
    append_number(text, row.p);
    text += '\t';
    append_number(text, row.scan_p);
    text += '\t';
    text += std::to_string(permutations);
    text += '\n';
  }
  return text;
}
