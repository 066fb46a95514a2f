#pragma once
// The steps as the language packages (python/, r/) call them: on a network and values held in
// memory, with the program's checks and words, without its console lines. Both packages bind
// these, so neither writes a step or a message of its own.
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "clustering/diff_modules.h"
#include "core/kernel_matrix.h"
#include "core/parameter.h"
#include "input/network.h"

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
std::shared_ptr<Diff_modules> cluster_modules(const PPI& network, const Kernel_matrix& kernel,
                                              const std::vector<double>& scores, double neighborhood, double size);

// The console's two counts of the seeds the network holds (Gene_list::gene_overlap), one
// line each with its line end, for a package to say the same as a warning.
std::string seed_count_text(std::size_t listed, std::size_t in_network);
