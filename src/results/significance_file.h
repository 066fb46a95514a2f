#pragma once
// The module significance step of -C (--permutations): the permutation test over the modules
// that print_clusters kept, written to the significance file (results/output_files.h), with
// one line on standard output naming the file. With -P as well, the same permutations also
// cover the scanned neighborhoods: the neighborhood significance file and a second line.
// With --gene_importance, the walk is solved once more and a warning on standard error says
// where the file's scores differ from it.
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "clustering/candidates.h"
#include "clustering/diff_modules.h"
#include "statistics/auto_neighborhood.h"
#include "statistics/significance_run.h"
#include "core/kernel_matrix.h"
#include "core/parameter.h"
#include "core/run_context.h"

class Gene_list;
class Parameter;
class PPI;

// What write_module_significance writes, without writing or printing anything.
struct Significance_texts {
  std::string modules;  // the significance file
  std::string scan;     // the neighborhood significance file; empty when no neighborhoods were given
};

// initial_weights: the gene list's weights in gene order as they were before -G or
// --gene_importance replaced them. modules: after print_clusters (two or more genes each).
// groups hands out the entries the permutations read (held_kernel_groups for a kernel held
// whole; lists by gene from its rows otherwise), for the clustering threshold and, with -P,
// the -C threshold of every scanned neighborhood; values are the distinct kernel values on
// the edges as similarity_values gives them. The permutations from lists by gene are shared
// between the context's ranks. Throws Run_exit when a file cannot be written whole or a walk
// fails.
// at: where the modules were clustered, which names the files. With chosen (-n auto), the
// permutations are those chosen already ran: modules are the chosen neighborhood's (at is the
// choice), and the significance file gets their scan-adjusted p as well.
void write_module_significance(const Run_context& context, const Entries_groups& groups,
                               const std::vector<double>& values, const PPI& network, const Gene_list& gene_list,
                               const Diff_modules& modules, const std::vector<double>& initial_weights,
                               const Clustering_point& at, const Scan_choice* chosen = nullptr);

// The significance texts of the chosen clustering (modules: at chosen.neighborhood and
// chosen.size, after print_clusters or as it keeps them), with its scan_adjusted_p column, and
// the neighborhood table of the chosen size.
Significance_texts chosen_significance_texts(const Scan_choice& chosen, const Diff_modules& modules,
                                             const PPI& network, const std::set<std::string>& seeds,
                                             const Parameter& parameters);

// The significance texts for the same inputs: seeds are the seed genes, observed_scores (gene
// order) the scores the modules were found from, neighborhoods the scanned ones (empty: no
// scan text). done(fraction) is called as permutations finish, from any thread (may be empty).
// All on this process: for callers that hold the kernel in memory (the Python package).
Significance_texts module_significance_texts(const Kernel_view& kernel, const PPI& network,
                                             const std::set<std::string>& seeds, const Diff_modules& modules,
                                             const std::vector<double>& initial_weights,
                                             const std::vector<double>& observed_scores,
                                             const std::vector<double>& neighborhoods, const Parameter& parameters,
                                             const std::function<void(double)>& done = {});

// The file text: the header line, then one tab-separated row per module; counts as integers,
// other numbers as %g with six significant digits, `permutations` in the last column. With
// scan_adjusted (-n auto), a scan_adjusted_p column after permutation_p.
std::string significance_text(const std::vector<Module_significance>& rows, std::uint64_t permutations,
                              bool scan_adjusted = false);

// The neighborhood significance file: the header line, then one tab-separated row per
// neighborhood; counts as integers, other numbers as %g with six significant digits,
// `permutations` in the last column.
std::string neighborhood_significance_text(const std::vector<Neighborhood_significance>& rows,
                                           std::uint64_t permutations);
