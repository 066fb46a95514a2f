#pragma once
// The -C results: Diff_modules::print_clusters drops the single-gene modules, reports how many
// modules are left and writes the module edge, module list and gene membership files (named
// in results/output_files.h). These are the pieces it is made of.
#include <map>
#include <set>
#include <string>

class Diff_modules;
class Parameter;
struct Clustering_point;
class PPI;

// Removes every module of one gene from both maps; returns how many modules are left.
// Throws Run_exit for an empty module (the maps are then inconsistent).
std::size_t prune_single_gene_modules(std::map<int, std::set<std::string>>& module_genes,
                                      std::map<std::string, int>& gene_module);

// The module edge file: every network edge inside a module, modules ascending, genes in
// name order within each.
std::string module_edge_text(const std::map<int, std::set<std::string>>& module_genes, const PPI& network);

// The module list file: the run's parameters (the clustering's size and neighborhood those of
// at), then one line per module with its seed fraction, gene count and genes.
std::string module_list_text(const std::map<int, std::set<std::string>>& module_genes,
                             const std::set<std::string>& seeds, const Parameter& parameters,
                             const Clustering_point& at);

// The gene membership file: every clustered gene with its module and seed flag.
std::string gene_membership_text(const std::map<std::string, int>& gene_module, const std::set<std::string>& seeds);

// Writes the three files, named by the table of output files for prefix (the job name, with a
// folder in front when the files go elsewhere), the parameters and the clustering point at.
// modules must
// already be pruned. Throws Run_exit when a file cannot be opened or written whole; a file
// that did not get all its text is removed.
void write_module_files(const std::string& prefix, const Diff_modules& modules, const std::set<std::string>& seeds,
                        const PPI& network, const Parameter& parameters, const Clustering_point& at);
