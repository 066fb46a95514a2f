#include "run/pipeline.h"

#include <fstream>

#include "clustering/diff_modules.h"
#include "input/gene_list.h"
#include "input/network.h"
#include "run/command_line.h"
#include "run/parameter.h"

int run_pipeline(int argc, char** argv) {
  Parameter parameters = parameter_manipulate(argc, argv);

  std::ifstream network_in(parameters.network_file, std::ios::binary);
  PPI network(network_in);
  network.ppi_filter();
  network.info();

  std::ifstream gene_list_in(parameters.gene_list_file, std::ios::binary);
  Gene_list gene_list(gene_list_in, parameters);
  gene_list.gene_overlap(network, parameters);

  const auto n = static_cast<Eigen::Index>(network.size());
  Kernel_matrix kernel(n, n);

  if (parameters.diffusion_kernel_input) network.read_diff_kern(kernel, parameters);
  if (parameters.gene_importance_input) gene_list.read_density(parameters);
  if (parameters.gene_importance_calc) {
    gene_list.random_walk(network, parameters);
    if (parameters.output_middle_results) gene_list.print_density(parameters);
  }
  if (parameters.diffusion_kernel_calc) {
    network.diff_kern_calc(kernel, gene_list, parameters);
    if (parameters.output_middle_results) network.print_diff_kern(kernel, parameters);
  }
  if (parameters.parameter_greedy_search) {
    Diff_modules scan;
    scan.simi_thresh_calc(kernel, network, gene_list, parameters);
  }
  if (parameters.clustering_calc) {
    Diff_modules modules;
    if (parameters.neighborhood_given)
      modules.hma_merge_stop(kernel, gene_list, parameters, network);
    else
      modules.hma_merge_fix_neighborhood(kernel, gene_list, parameters, network);
    modules.print_clusters(gene_list, network, parameters);
  }
  return 0;
}
