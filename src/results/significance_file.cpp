#include "results/significance_file.h"

#include <iostream>
#include <map>
#include <string>

#include "clustering/clustering_threshold.h"
#include "clustering/enrichment.h"
#include "clustering/significance.h"
#include "core/parameter.h"
#include "core/progress.h"
#include "core/run_error.h"
#include "input/gene_list.h"
#include "input/network.h"
#include "results/module_files.h"
#include "text/output_file.h"

std::string module_significance_text(const Kernel_matrix& kernel, const PPI& network, const std::set<std::string>& seeds,
                                     const Diff_modules& modules, const std::vector<double>& initial_weights,
                                     const Parameter& parameters, const std::function<void(double)>& done) {
  const std::size_t n = network.size();
  if (initial_weights.size() != n)
    throw fail_stderr("The initial gene weights (" + std::to_string(initial_weights.size()) +
                      " genes) do not match the network (" + std::to_string(n) + " genes)!\n");

  Permutation_setup setup;
  setup.weights = initial_weights;
  setup.seed.assign(n, 0);
  for (std::size_t i = 0; i < n; ++i) setup.seed[i] = seeds.count(network.genes[i]) ? 1 : 0;
  setup.bin = degree_bins(gene_degrees(network), significance_bin_size(n));
  setup.restart_prob = parameters.restart_prob;
  // Without -n the clustering works at 0.1, which is also the parameter's default.
  setup.threshold = clustering_threshold(kernel, network, parameters.neighborhood);
  setup.size = parameters.size;
  setup.random_seed = parameters.random_seed;

  std::map<int, std::vector<std::uint32_t>> members;
  for (const auto& [module, genes] : modules.module_genes) {
    auto& indices = members[module];
    for (const auto& name : genes) {
      const std::ptrdiff_t at = network.index_of(name);
      if (at < 0) throw fail_stderr("The clustering results is WRONG! Gene " + name + " is not in the network!\n");
      indices.push_back(static_cast<std::uint32_t>(at));
    }
  }

  const std::vector<double> minima = permutation_log_p_all(kernel, network, setup, parameters.permutations, done);
  return significance_text(module_significance(members, setup.seed, minima), parameters.permutations);
}

void write_module_significance(const Kernel_matrix& kernel, const PPI& network, const Gene_list& gene_list,
                               const Diff_modules& modules, const std::vector<double>& initial_weights,
                               const Parameter& parameters) {
  std::string text;
  {
    Progress progress("module significance");
    text = module_significance_text(kernel, network, gene_list.seeds, modules, initial_weights, parameters,
                                    [&](double fraction) { progress.update(fraction); });
  }

  const std::string path = parameters.job + "_significance_" + module_file_suffix(parameters);
  switch (write_whole_file(path, text)) {
    case Write_status::written:
      break;
    case Write_status::cannot_open:
      throw fail_stderr("Cannot open the file to output the module significance!\n");
    case Write_status::write_failed:
      throw fail_stderr("Cannot write the whole module significance file to " + path + "!\n");
  }
  std::cout << "Module significance from " << parameters.permutations << " permutations is in " << path << "\n";
}
