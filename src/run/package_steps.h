#pragma once
// The steps as the language packages (python/, r/) call them: on a network and values held in
// memory, with the program's checks and words, without its console lines. Both packages bind
// these, so neither writes a step or a message of its own.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "clustering/diff_modules.h"
#include "statistics/gene_set_enrichment.h"
#include "core/kernel_matrix.h"
#include "core/parameter.h"
#include "input/gene_sets.h"
#include "input/network.h"
#include "results/significance_file.h"
#include "statistics/auto_neighborhood.h"

// The genes' values keyed by name, in gene order (values[i] belongs to network.genes[i]): what
// the core's steps take for the gene list.
std::map<std::string, double> values_by_gene(const PPI& network, const std::vector<double>& values);

// The run's parameters that name the result files and fill the module list file's block.
Parameter step_parameters(double size, double neighborhood, double restart, double beta);

// The -G step's scores for initial weights in gene order: the walk with the step's checks.
// Throws Run_exit with improper_walk_message when the walk has no proper solution or a score
// (or their sum) is not finite.
std::vector<double> importance_scores(const PPI& network, const std::vector<double>& weights, double restart);

// The -C step's clustering for scores in gene order, single-gene modules dropped, as the
// module files show it. Throws Run_exit when kernel, network and scores differ in size.
std::shared_ptr<Diff_modules> cluster_modules(const PPI& network, const Kernel_view& kernel,
                                              const std::vector<double>& scores, double neighborhood, double size);

// The console's two counts of the seeds the network holds (Gene_list::gene_overlap), one
// line each with its line end, for a package to say the same as a warning.
std::string seed_count_text(std::size_t listed, std::size_t in_network);

// The -C step's permutation test as --permutations runs it, on weights in gene order: the walk
// and the clustering from them, then the significance texts (with the neighborhood
// significance of a scan at level 1 to 4; level 0: no scan, and an empty second text).
Significance_texts significance_texts(const PPI& network, const Kernel_view& kernel,
                                      const std::vector<double>& initial_weights, const std::set<std::string>& seeds,
                                      double neighborhood, double size, std::uint64_t permutations,
                                      std::uint64_t random_seed, double restart, int level);

// -n auto as the program runs it, on weights in gene order: the walk, the permutations of the
// scan at level 1 to 4 at size (or at each of sizes, when there are any), the neighborhood
// (and size) they choose, the clustering there, and its significance texts with the
// scan-adjusted p. The choice's console line is in choice.line.
struct Automatic_significance {
  Significance_texts texts;
  Scan_choice choice;
};
Automatic_significance automatic_significance_texts(const PPI& network, const Kernel_view& kernel,
                                                    const std::vector<double>& initial_weights,
                                                    const std::set<std::string>& seeds, double size,
                                                    const std::vector<double>& sizes, std::uint64_t permutations,
                                                    std::uint64_t random_seed, double restart, int level);

// The gene-set enrichment of modules (module -> genes): the tests with q at most max_q, at
// full precision, and the gene-set file's text, which keeps its own cut (gene_set_q_cutoff)
// whatever max_q is. Needs 1 <= min_size <= max_size.
struct Module_enrichment {
  Gene_set_enrichment result;
  std::string file_text;
};
Module_enrichment module_gene_set_enrichment(const PPI& network, const std::map<int, std::set<std::string>>& members,
                                             const Gene_set_file& sets, std::uint64_t min_size,
                                             std::uint64_t max_size, double max_q);

// Writes a result file of the run whose text was made in memory: the file of the table of
// output files under key ("seed_genes", "gene_importance", "neighborhood", "significance",
// "significance_scan" or "gene_sets"), named for prefix and parameters, whole or not at all,
// under the program's lock of the job. Returns its path. Throws Run_exit in the program's
// words when it cannot be opened or written whole, std::invalid_argument for another key.
std::string write_result_text(const std::string& key, const std::string& prefix, const std::string& text,
                              const Parameter& parameters);

// Each value of kernel replaced by the one its kernel file's text reads back as
// (kernel_value_through_text): the kernel a -P run's scan and clustering see, without a file.
void round_as_kernel_file(Kernel_matrix& kernel);

// The seed genes file's text (JOB_seed_genes_not_in_network.txt): the seeds outside the
// network, one a line, in the order gene_overlap writes them.
std::string seeds_not_in_network_text(const PPI& network, const std::set<std::string>& seeds);

// Writes the -D step's kernel file of prefix for beta in format ("text" or "npy"; npy with its
// genes file), under the program's lock of the job. Returns the paths written. Throws Run_exit
// in the program's words when the format is not one or a file cannot be written whole.
std::vector<std::string> write_kernel_files(const std::string& prefix, const Kernel_view& kernel, const PPI& network,
                                            double beta, const std::string& format);
