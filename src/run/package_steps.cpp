#include "run/package_steps.h"

#include <cmath>

#include "core/run_error.h"
#include "input/gene_list.h"
#include "propagation/importance.h"
#include "results/module_files.h"

std::map<std::string, double> values_by_gene(const PPI& network, const std::vector<double>& values) {
  std::map<std::string, double> keyed;
  for (std::size_t i = 0; i < network.size(); ++i) keyed.emplace_hint(keyed.end(), network.genes[i], values[i]);
  return keyed;
}

Parameter step_parameters(double size, double neighborhood, double restart, double beta) {
  Parameter parameters;
  parameters.size = size;
  parameters.neighborhood = neighborhood;
  parameters.neighborhood_given = true;
  parameters.restart_prob = restart;
  parameters.diffusion_beta = beta;
  return parameters;
}

std::vector<double> importance_scores(const PPI& network, const std::vector<double>& weights, double restart) {
  const Walk_result walk = solve_random_walk(network, values_by_gene(network, weights), restart);
  if (walk.status != Walk_result::solved) throw fail_stderr(improper_walk_message);
  double sum = 0;
  for (double score : walk.scores) {
    if (!std::isfinite(score)) throw fail_stderr(improper_walk_message);
    sum += score;
  }
  if (!std::isfinite(sum)) throw fail_stderr(improper_walk_message);
  return walk.scores;
}

std::shared_ptr<Diff_modules> cluster_modules(const PPI& network, const Kernel_matrix& kernel,
                                              const std::vector<double>& scores, double neighborhood, double size) {
  auto modules = std::make_shared<Diff_modules>();
  modules->cluster(kernel, values_by_gene(network, scores), network, neighborhood, size);
  prune_single_gene_modules(modules->module_genes, modules->gene_module);
  return modules;
}

std::string seed_count_text(std::size_t listed, std::size_t in_network) {
  return seeds_listed_line(listed) + seeds_kept_line(in_network);
}
