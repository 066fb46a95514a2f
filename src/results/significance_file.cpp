#include "results/significance_file.h"

#include <cmath>
#include <iostream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "clustering/clustering_threshold.h"
#include "statistics/enrichment.h"
#include "clustering/merge_order.h"
#include "clustering/scan_run.h"
#include "statistics/significance.h"
#include "core/parameter.h"
#include "core/progress.h"
#include "core/ranks.h"
#include "core/run_context.h"
#include "core/run_error.h"
#include "input/gene_list.h"
#include "input/network.h"
#include "propagation/importance.h"
#include "results/output_files.h"
#include "files/number.h"
#include "files/output_file.h"

namespace {

// Scores read with --gene_importance may come from another restart probability (or another
// gene list) than the permutations' walks. The walk is solved once more from the gene list;
// where the file differs beyond its rounding, standard error says so and the observed side of
// the test takes the recomputed scores, so that it and the permutations are one procedure.
// The module files keep the file's scores.
std::vector<double> check_importance_file(const PPI& network, const std::vector<double>& file_scores,
                                          const std::vector<double>& initial_weights, const Parameter& parameters) {
  const Walk_result walk = solve_random_walk(network, initial_weights, parameters.restart_prob);
  if (walk.status != Walk_result::solved) throw fail_stderr(improper_walk_message);
  for (double score : walk.scores)
    if (!std::isfinite(score)) throw fail_stderr(improper_walk_message);
  const Score_mismatch mismatch = rounded_score_mismatch(file_scores, walk.scores);
  if (mismatch.genes == 0) return file_scores;
  std::cout.flush();
  std::cerr << "Warning: the gene importance scores of " << parameters.gene_importance_file
            << " are not those of a random walk with restart probability " << number_text(parameters.restart_prob)
            << " from the gene list: " << mismatch.genes << " of " << file_scores.size()
            << " genes differ beyond the file's six-digit rounding, the most " << network.genes[mismatch.gene] << " ("
            << number_text(mismatch.file) << " in the file, " << number_text(mismatch.computed)
            << " recomputed, difference " << number_text(std::fabs(mismatch.file - mismatch.computed))
            << "). The module files use the file's scores; the permutations, and so the permutation p values, "
               "use the recomputed ones.\n"
            << std::flush;
  return walk.scores;
}

void check_initial_weights(const std::vector<double>& initial_weights, std::size_t n) {
  if (initial_weights.size() != n)
    throw fail_stderr("The initial gene weights (" + std::to_string(initial_weights.size()) +
                      " genes) do not match the network (" + std::to_string(n) + " genes)!\n");
}

Permutation_setup permutation_setup(const PPI& network, const std::set<std::string>& seeds,
                                    const std::vector<double>& initial_weights, const std::vector<double>& values,
                                    const Parameter& parameters) {
  const std::size_t n = network.size();
  check_initial_weights(initial_weights, n);
  Permutation_setup setup;
  setup.weights = initial_weights;
  setup.seed.assign(n, 0);
  for (std::size_t i = 0; i < n; ++i) setup.seed[i] = seeds.count(network.genes[i]) ? 1 : 0;
  setup.bin = degree_bins(gene_degrees(network), significance_bin_size(n));
  setup.restart_prob = parameters.restart_prob;
  // Without -n the clustering works at 0.1, which is also the parameter's default.
  setup.threshold = clustering_threshold(values, parameters.neighborhood);
  setup.size = parameters.size;
  setup.random_seed = parameters.random_seed;
  return setup;
}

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
  if (chosen_row)
    texts.modules = significance_text(
        module_significance(members, seed, run.scan_log_p.at(*chosen_row), &run.scan_minima),
        parameters.permutations, true);
  else
    texts.modules = significance_text(module_significance(members, seed, run.module_log_p), parameters.permutations);
  if (!run.scan.empty()) texts.scan = neighborhood_significance_text(run.scan, parameters.permutations);
  return texts;
}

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
  return texts_of(run, modules, network, setup.seed, nullptr, parameters);
}

// The scores the modules were found from, as the permutations' observed side takes them.
std::vector<double> observed_scores_of(const PPI& network, const Gene_list& gene_list,
                                       const std::vector<double>& initial_weights, const Parameter& parameters) {
  check_initial_weights(initial_weights, network.size());
  std::vector<double> observed_scores;
  observed_scores.reserve(network.size());
  for (const auto& entry : gene_list.fold_change) observed_scores.push_back(entry.second);
  if (parameters.gene_importance_input)
    observed_scores = check_importance_file(network, observed_scores, initial_weights, parameters);
  return observed_scores;
}

}  // namespace

namespace {

Scan_choice scan_choice(Ranks& ranks, const Entries_groups& groups, const std::vector<double>& values,
                        const PPI& network, const std::set<std::string>& seeds,
                        const std::vector<double>& initial_weights, const std::vector<double>& observed_scores,
                        const Parameter& parameters, const std::function<void(double)>& done) {
  const std::vector<double> neighborhoods = scan_neighborhoods(scan_level(parameters.search_level));
  Permutation_setup setup = permutation_setup(network, seeds, initial_weights, values, parameters);
  // The -C column is one of the scan's, so the permutations cluster at no other threshold.
  setup.threshold = clustering_threshold(values, neighborhoods.front());
  const std::vector<double> sizes = parameters.sizes.empty() ? std::vector<double>{parameters.size} : parameters.sizes;
  Scan_choice chosen;
  for (std::size_t z = 0; z < sizes.size(); ++z) {
    setup.size = sizes[z];
    const auto part_done = [&](double fraction) {
      if (done) done((static_cast<double>(z) + fraction) / static_cast<double>(sizes.size()));
    };
    chosen.runs.push_back(significance_run(ranks, groups, values, network, setup, observed_scores, neighborhoods,
                                           parameters.permutations, part_done));
  }
  adjust_over_sizes(chosen.runs);
  // Size-major, sizes ascending: among full ties the smaller size, then the tighter neighborhood.
  std::vector<Neighborhood_significance> rows;
  for (const auto& run : chosen.runs) rows.insert(rows.end(), run.scan.begin(), run.scan.end());
  chosen.choice = choose_neighborhood(rows);
  chosen.run = chosen.choice.row / neighborhoods.size();
  chosen.row = chosen.choice.row % neighborhoods.size();
  chosen.neighborhood = rows[chosen.choice.row].neighborhood;
  chosen.size = rows[chosen.choice.row].size;
  chosen.line = neighborhood_choice_text(rows, chosen.choice, sizes.size() > 1);
  return chosen;
}

std::vector<std::uint8_t> seed_flags_of(const PPI& network, const std::set<std::string>& seeds) {
  std::vector<std::uint8_t> seed(network.size(), 0);
  for (std::size_t i = 0; i < network.size(); ++i) seed[i] = seeds.count(network.genes[i]) ? 1 : 0;
  return seed;
}

}  // namespace

Scan_choice choose_scanned_neighborhood(const Run_context& context, const Entries_groups& groups,
                                       const std::vector<double>& values, const PPI& network,
                                       const Gene_list& gene_list, const std::vector<double>& initial_weights) {
  const Parameter& parameters = context.parameters;
  const std::vector<double> observed_scores = observed_scores_of(network, gene_list, initial_weights, parameters);
  Scan_choice chosen;
  {
    Progress progress("module significance");
    chosen = scan_choice(context.ranks, groups, values, network, gene_list.seeds, initial_weights, observed_scores,
                         parameters, [&](double fraction) { progress.update(fraction); });
  }
  std::cout << chosen.line;
  return chosen;
}

Scan_choice held_scan_choice(const Kernel_view& kernel, const PPI& network, const std::set<std::string>& seeds,
                             const std::vector<double>& initial_weights, const std::vector<double>& observed_scores,
                             const Parameter& parameters, const std::function<void(double)>& done) {
  One_process_ranks here;
  return scan_choice(here, held_kernel_groups(kernel, network.size()), similarity_values(kernel, network), network,
                     seeds, initial_weights, observed_scores, parameters, done);
}

Significance_texts chosen_significance_texts(const Scan_choice& chosen, const Diff_modules& modules,
                                             const PPI& network, const std::set<std::string>& seeds,
                                             const Parameter& parameters) {
  return texts_of(chosen.runs.at(chosen.run), modules, network, seed_flags_of(network, seeds), &chosen.row,
                  parameters);
}

void write_module_significance(const Run_context& context, const Entries_groups& groups,
                               const std::vector<double>& values, const PPI& network, const Gene_list& gene_list,
                               const Diff_modules& modules, const std::vector<double>& initial_weights,
                               const Scan_choice* chosen) {
  const Parameter& parameters = context.parameters;
  Significance_texts texts;
  if (chosen) {
    texts = chosen_significance_texts(*chosen, modules, network, gene_list.seeds, parameters);
  } else {
    const std::vector<double> observed_scores = observed_scores_of(network, gene_list, initial_weights, parameters);
    std::vector<double> neighborhoods;
    if (parameters.parameter_greedy_search) neighborhoods = scan_neighborhoods(scan_level(parameters.search_level));
    Progress progress("module significance");
    texts = significance_texts(context.ranks, groups, values, network, gene_list.seeds, modules, initial_weights,
                               observed_scores, neighborhoods, parameters,
                               [&](double fraction) { progress.update(fraction); });
  }

  const std::string path = output_file_name(Output_key::significance, output_prefix(parameters), parameters);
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
  std::vector<std::pair<double, std::string>> tables = {{parameters.size, texts.scan}};
  if (chosen && chosen->runs.size() > 1) {
    tables.clear();
    for (const auto& run : chosen->runs)
      tables.emplace_back(run.scan.front().size, neighborhood_significance_text(run.scan, parameters.permutations));
  }
  for (const auto& [size, text] : tables) {
    Parameter at = parameters;
    at.size = size;
    const std::string scan_path = output_file_name(Output_key::significance_scan, output_prefix(parameters), at);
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

namespace {

// A row as the line names it: its neighborhood, and with sizes to choose from its size too.
std::string row_text(const Neighborhood_significance& row, bool with_size) {
  return with_size ? number_text(row.neighborhood) + " at size " + number_text(row.size) : number_text(row.neighborhood);
}

// "0.2", "0.2 and 0.25", "0.2, 0.25 and 0.3"; a count past four.
std::string others_text(const std::vector<Neighborhood_significance>& rows, const Neighborhood_choice& choice,
                        bool with_size) {
  std::vector<std::size_t> others;
  for (auto t : choice.tied)
    if (t != choice.row) others.push_back(t);
  if (others.size() > 4) return std::to_string(others.size()) + (with_size ? " other pairs" : " other neighborhoods");
  std::string text;
  for (std::size_t i = 0; i < others.size(); ++i) {
    if (i > 0) text += i + 1 == others.size() ? " and " : ", ";
    text += row_text(rows[others[i]], with_size);
  }
  return text;
}

}  // namespace

std::string neighborhood_choice_text(const std::vector<Neighborhood_significance>& rows,
                                     const Neighborhood_choice& choice, bool with_size) {
  const auto& row = rows.at(choice.row);
  std::string text = "Neighborhood chosen by the scan: " + row_text(row, with_size) + ", scan-adjusted p " +
                     number_text(row.scan_p) + " (";
  switch (choice.reason) {
    case Choice_reason::smallest_p:
      text += "the smallest of " + std::to_string(rows.size()) +
              (with_size ? " pairs of neighborhood and size" : " neighborhoods");
      break;
    case Choice_reason::smallest_module_p:
      text += "tied with " + others_text(rows, choice, with_size) +
              "; its best module has the smallest hypergeometric p, " + number_text(row.p);
      break;
    case Choice_reason::tightest:
      text += "tied with " + others_text(rows, choice, with_size) + "; ";
      text += row.best_module == 0
                  ? std::string("no best module holds a seed gene, so the tightest")
                  : "the tightest of those whose best module has the smallest hypergeometric p, " + number_text(row.p);
      break;
  }
  return text + ")\n";
}
