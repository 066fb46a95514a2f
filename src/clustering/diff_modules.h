#pragma once
// Modules of genes found by the greedy merge over the diffusion kernel.
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "input/network.h"

class Gene_list;
class Parameter;

class Diff_modules {
 public:
  std::map<int, std::set<std::string>> module_genes;  // module number -> genes
  std::map<std::string, int> gene_module;             // gene -> module number

  // Clustering at the fixed neighborhood 0.1, stopping on parameters.size.
  void hma_merge_fix_neighborhood(Kernel_matrix& kernel, Gene_list& gene_list, Parameter& parameters,
                                  PPI& network);

  // Clustering at parameters.neighborhood, stopping on parameters.size.
  void hma_merge_stop(Kernel_matrix& kernel, Gene_list& gene_list, Parameter& parameters, PPI& network);

  // -P: the neighborhood scan; writes job + "_neighborhood.txt". May reload the kernel.
  void simi_thresh_calc(Kernel_matrix& kernel, PPI& network, Gene_list& gene_list, Parameter& parameters);

  // -C results: drops single-gene modules, prints the count, writes the three module files.
  void print_clusters(Gene_list& gene_list, PPI& network, Parameter& parameters);
};
