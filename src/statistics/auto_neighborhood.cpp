/*
 * Picks one neighborhood, and with several sizes one size, from permutation results, and words the
 * reason for the pick. Both entry points go through one shared routine: it runs the permutation
 * test once per size, adjusts the runs together, flattens their rows into one list and hands that
 * list to the tie-breaking choice. The flat index that comes back is then split into a run and a
 * row within it. One entry point works on the context's ranks, shows progress and prints the line;
 * the other stays on this process and only returns the result.
 */
#include "statistics/auto_neighborhood.h"

#include <iostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "clustering/clustering_threshold.h"
#include "clustering/merge_order.h"
#include "clustering/scan_run.h"
#include "core/parameter.h"
#include "core/progress.h"
#include "core/ranks.h"
#include "files/number.h"
#include "input/gene_list.h"
#include "input/network.h"

// Narrows the rows in two passes, first by scan_p and then by log_p among the tied. With scan_p
// 0.01, 0.01, 0.03 and log_p -8, -12, -20, rows 0 and 1 tie and row 1 wins; row 2's lower log_p
// never counts.
Neighborhood_choice choose_neighborhood(const std::vector<Neighborhood_significance>& rows) {
  if (rows.empty()) throw std::invalid_argument("choose_neighborhood: no neighborhoods");
  Neighborhood_choice choice;
  double smallest = rows.front().scan_p;
  for (const auto& row : rows) smallest = std::min(smallest, row.scan_p);
  // Logs, as the permutations rank them: p values below the double range still differ.
  double best_log_p = 0;
  // Exact comparison is enough here, since smallest is a copy of one of these values. Starting
  // best_log_p at 0 works because the log of a p value is never above 0.
  for (std::size_t t = 0; t < rows.size(); ++t) {
    if (rows[t].scan_p != smallest) continue;
    choice.tied.push_back(t);
    best_log_p = std::min(best_log_p, rows[t].log_p);
  }
  // Only the first row with the best log_p is taken, so the order of the input rows settles a full
  // tie; the count goes on because the reason depends on it.
  std::size_t with_best = 0;
  for (auto t : choice.tied) {
    if (rows[t].log_p != best_log_p) continue;
    if (with_best++ == 0) choice.row = t;
  }
  choice.reason = choice.tied.size() == 1 ? Choice_reason::smallest_p
                  : with_best == 1        ? Choice_reason::smallest_module_p
                                          : Choice_reason::tightest;
  return choice;
}

namespace {

Scan_choice scan_choice(Ranks& ranks, const Entries_groups& groups, const std::vector<double>& values,
                        const PPI& network, const std::set<std::string>& seeds,
                        const std::vector<double>& initial_weights, const std::vector<double>& observed_scores,
                        const Parameter& parameters, const std::function<void(double)>& done) {
  const std::vector<double> neighborhoods = scan_neighborhoods(scan_level(parameters.search_level));
  // One setup serves every size: only its size field changes between the runs below.
  Permutation_setup setup = permutation_setup(network, seeds, initial_weights, values, parameters);
  // The -C column is one of the scan's, so the permutations cluster at no other threshold.
  setup.threshold = clustering_threshold(values, neighborhoods.front());
  const std::vector<double> sizes = parameters.sizes.empty() ? std::vector<double>{parameters.size} : parameters.sizes;
  Scan_choice chosen;
  for (std::size_t z = 0; z < sizes.size(); ++z) {
    setup.size = sizes[z];
    // Maps a run's own fraction onto the whole: halfway through the second of four sizes reports
    // (1 + 0.5) / 4 = 0.375. An empty done is allowed and skipped.
    const auto part_done = [&](double fraction) {
      if (done) done((static_cast<double>(z) + fraction) / static_cast<double>(sizes.size()));
    };
    chosen.runs.push_back(significance_run(ranks, groups, values, network, setup, observed_scores, neighborhoods,
                                           parameters.permutations, part_done));
  }
  // Has to come before the rows are copied out, because the choice compares scan_p across sizes.
  adjust_over_sizes(chosen.runs);
  // Size-major, sizes ascending: among full ties the smaller size, then the tighter neighborhood.
  std::vector<Neighborhood_significance> rows;
  for (const auto& run : chosen.runs) rows.insert(rows.end(), run.scan.begin(), run.scan.end());
  chosen.choice = choose_neighborhood(rows);
  // Undoes the flattening, which relies on each run holding one row per scanned neighborhood: with
  // 10 neighborhoods, flat row 23 is row 3 of run 2.
  chosen.run = chosen.choice.row / neighborhoods.size();
  chosen.row = chosen.choice.row % neighborhoods.size();
  chosen.neighborhood = rows[chosen.choice.row].neighborhood;
  chosen.size = rows[chosen.choice.row].size;
  chosen.line = neighborhood_choice_text(rows, chosen.choice, sizes.size() > 1);
  return chosen;
}

}  // namespace

Scan_choice choose_scanned_neighborhood(const Run_context& context, const Entries_groups& groups,
                                       const std::vector<double>& values, const PPI& network,
                                       const Gene_list& gene_list, const std::vector<double>& initial_weights) {
  const Parameter& parameters = context.parameters;
  const std::vector<double> observed_scores = observed_scores_of(network, gene_list, initial_weights, parameters);
  Scan_choice chosen;
  {
    // The inner scope ends the progress display before the chosen line is printed.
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
  // The winner is already left out of this count, so five others or more are summarized.
  if (others.size() > 4) return std::to_string(others.size()) + (with_size ? " other pairs" : " other neighborhoods");
  std::string text;
  for (std::size_t i = 0; i < others.size(); ++i) {
    // The separator goes before each item but the first, and only the last one gets "and".
    if (i > 0) text += i + 1 == others.size() ? " and " : ", ";
    text += row_text(rows[others[i]], with_size);
  }
  return text;
}

}  // namespace

std::string neighborhood_choice_text(const std::vector<Neighborhood_significance>& rows,
                                     const Neighborhood_choice& choice, bool with_size) {
  // at() throws std::out_of_range if the choice does not belong to these rows.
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
      // A best_module of 0 means there is no p worth quoting, so the text leaves it out.
      text += row.best_module == 0
                  ? std::string("no best module holds a seed gene, so the tightest")
                  : "the tightest of those whose best module has the smallest hypergeometric p, " + number_text(row.p);
      break;
  }
  return text + ")\n";
}
