#pragma once
// The module significance step of -C (--permutations): the permutation test over the modules
// that print_clusters kept, written to job + "_significance_" + size + "_" + neighborhood +
// ".txt", with one line on standard output naming the file.
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "clustering/diff_modules.h"
#include "core/kernel_matrix.h"

class Gene_list;
class Parameter;
class PPI;

// initial_weights: the gene list's weights in gene order as they were before -G or
// --gene_importance replaced them. modules: after print_clusters (two or more genes each).
// Throws Run_exit when the file cannot be written whole or a permuted walk fails.
void write_module_significance(const Kernel_matrix& kernel, const PPI& network, const Gene_list& gene_list,
                               const Diff_modules& modules, const std::vector<double>& initial_weights,
                               const Parameter& parameters);

// The significance file's text for the same inputs, seeds being the seed genes, without
// writing or printing anything: what write_module_significance writes. done(fraction) is
// called as permutations finish, from any thread (may be empty).
std::string module_significance_text(const Kernel_matrix& kernel, const PPI& network, const std::set<std::string>& seeds,
                                     const Diff_modules& modules, const std::vector<double>& initial_weights,
                                     const Parameter& parameters, const std::function<void(double)>& done = {});
