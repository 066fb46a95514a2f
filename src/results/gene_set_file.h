#pragma once
// The gene-set enrichment step of -C (--gene_sets): every module that print_clusters kept
// against the sets of the file, written to the gene-set file (results/output_files.h), with
// two lines on standard output: what the sets hold against the network, and the file's name.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "clustering/diff_modules.h"
#include "statistics/gene_set_enrichment.h"
#include "input/gene_sets.h"

class Parameter;
struct Clustering_point;
class PPI;

// The modules as the module list file holds them: ascending module number, genes in name
// order.
std::vector<Module_members> module_members(const std::map<int, std::set<std::string>>& module_genes);

// The first console line: the sets, those without a network gene, those within the size
// limits, the genes named that are not in the network, and the universe.
std::string gene_set_summary(const Gene_set_enrichment& result, const std::string& path, const Parameter& parameters);

// modules: after print_clusters (two or more genes each), clustered at at. Throws Run_exit when the file cannot
// be written whole.
void write_gene_set_enrichment(const Diff_modules& modules, const PPI& network, const Gene_set_file& gene_sets,
                               const Parameter& parameters, const Clustering_point& at);

// The file text: a header line, then one tab-separated line per hit; counts as integers, other
// numbers as %g with six significant digits, overlapping genes joined by commas.
std::string gene_set_enrichment_text(const Gene_set_enrichment& result, const std::vector<Gene_set>& sets);
