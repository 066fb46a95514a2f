#pragma once
// The module significance step of -C (--permutations): the permutation test over the modules
// that print_clusters kept, written to job + "_significance_" + size + "_" + neighborhood +
// ".txt", with one line on standard output naming the file. With -P as well, the same
// permutations also cover the scanned neighborhoods: job + "_significance_scan_" + size +
// ".txt" and a second line. With --gene_importance, the walk is solved once more and a
// warning on standard error says where the file's scores differ from it.
#include <string>
#include <vector>

#include "clustering/diff_modules.h"
#include "clustering/candidates.h"
#include "clustering/significance.h"
#include "core/kernel_matrix.h"

class Gene_list;
class Parameter;
class PPI;

// job + "_significance_scan_" + size + ".txt", written with -P as well.
std::string scan_significance_file_name(const Parameter& parameters);

// initial_weights: the gene list's weights in gene order as they were before -G or
// --gene_importance replaced them. modules: after print_clusters (two or more genes each).
// Throws Run_exit when a file cannot be written whole or a walk fails.
void write_module_significance(const Kernel_matrix& kernel, const PPI& network, const Gene_list& gene_list,
                               const Diff_modules& modules, const std::vector<double>& initial_weights,
                               const Parameter& parameters);

// The same from lists by gene, for a kernel never held whole: lists hands out lists for the
// clustering threshold and, with -P, for the -C threshold of every scanned neighborhood;
// values are the distinct kernel values on the edges as similarity_values gives them.
void write_module_significance(const Gene_lists_groups& lists, const std::vector<double>& values, const PPI& network,
                               const Gene_list& gene_list,
                               const Diff_modules& modules, const std::vector<double>& initial_weights,
                               const Parameter& parameters);
