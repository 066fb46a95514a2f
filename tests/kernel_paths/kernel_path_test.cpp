// The two paths a run's kernel can take, driven as the run drives them (load, -D, -P, -C,
// then the permutation test), with no program in between: for every set of steps both paths
// write the same kernel and neighborhood files, find the same modules, and hand the
// permutation test entries that give the same numbers. With the lists' room squeezed, the
// streamed path gathers its lists in groups and ranges, and still agrees.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "clustering/clustering_threshold.h"
#include "statistics/enrichment.h"
#include "kernel_paths/kernel_path.h"
#include "clustering/scan_run.h"
#include "statistics/significance.h"
#include "statistics/significance_run.h"
#include "core/parameter.h"
#include "core/ranks.h"
#include "core/run_context.h"
#include "input/gene_list.h"
#include "network_builder.h"
#include "propagation/kernel_file.h"
#include "results/significance_file.h"
#include "test_support.h"

namespace {

using test_support::read_file;
using test_support::Scratch_dir;

// A generated network, scores for its genes and a few seeds.
struct Fixture {
  PPI network;
  Gene_list genes;
  explicit Fixture(std::size_t n) {
    std::mt19937 random(29);
    std::vector<test_support::Edge> edges;
    for (std::size_t i = 1; i < n; ++i) {
      edges.push_back({"g" + std::to_string(1000 + i), "g" + std::to_string(1000 + random() % i), 1.0 + random() % 3});
      if (i > 3) edges.push_back({"g" + std::to_string(1000 + i), "g" + std::to_string(1000 + random() % i), 1.0});
    }
    network = test_support::make_network(edges);
    std::uniform_real_distribution<double> score(0.0, 1.0);
    for (const auto& gene : network.genes) genes.fold_change[gene] = score(random);
    for (std::size_t i = 0; i < network.genes.size(); i += 9) genes.seeds.insert(network.genes[i]);
  }
};

// The steps a case asks for.
struct Steps {
  const char* name;
  bool compute, read_file, scan, cluster;
  bool neighborhood_given;
  std::uint64_t permutations;
};

// What the steps leave.
struct Outcome {
  std::string kernel_file, neighborhood_file;
  std::map<int, std::set<std::string>> modules;
  std::vector<double> edge_values;
  std::vector<double> module_log_p;
  std::string scan_significance;
};

Outcome run_steps(bool streamed, const Steps& steps, const Fixture& fixture, const Scratch_dir& dir,
                  const std::string& kernel_input, std::optional<std::uint64_t> list_room = {}) {
  Parameter parameters;
  parameters.job = streamed ? "streamed" : "matrix";
  parameters.diffusion_beta = 0.5;
  parameters.diffusion_kernel_calc = steps.compute;
  parameters.diffusion_kernel_input = steps.read_file;
  parameters.diffusion_kernel_file = kernel_input;
  parameters.parameter_greedy_search = steps.scan;
  parameters.search_level = 1;
  parameters.clustering_calc = steps.cluster;
  parameters.neighborhood_given = steps.neighborhood_given;
  // Not a scanned neighborhood: the clustering's lists are not the scan's.
  if (steps.neighborhood_given) parameters.neighborhood = 0.13;
  parameters.size = 25;
  parameters.permutations = steps.permutations;

  PPI network = fixture.network;
  Gene_list genes = fixture.genes;
  One_process_ranks one;
  Run_settings settings;
  settings.list_memory = list_room;  // the lists may take at most this many bytes
  const Run_context context{parameters, one, {streamed ? Kernel_memory::stream : Kernel_memory::matrix, 0}, settings};
  const Kernel_path_files files{(dir / (parameters.job + "_kernel.txt")).string(),
                                (dir / (parameters.job + "_neighborhood.txt")).string()};
  const std::unique_ptr<Kernel_path> kernel = make_kernel_path(context, network, genes, files);
  Outcome outcome;
  kernel->load();
  if (steps.compute) {
    kernel->compute();
    outcome.kernel_file = read_file(files.kernel);
  }
  if (steps.scan) {
    kernel->scan();
    outcome.neighborhood_file = read_file(files.neighborhood);
  }
  if (!steps.cluster) return outcome;
  outcome.modules = kernel->cluster(parameters.clustering()).module_genes;
  if (steps.permutations == 0) return outcome;

  outcome.edge_values = kernel->edge_values();
  std::vector<double> scores;
  Permutation_setup setup;
  for (const auto& [gene, score] : genes.fold_change) {
    scores.push_back(score);
    setup.seed.push_back(genes.seeds.count(gene) ? 1 : 0);
  }
  setup.weights = scores;
  setup.bin = degree_bins(gene_degrees(network), 10);
  setup.threshold = clustering_threshold(outcome.edge_values, parameters.neighborhood);
  setup.size = parameters.size;
  const std::vector<double> neighborhoods =
      steps.scan ? scan_neighborhoods(scan_level(parameters.search_level)) : std::vector<double>{};
  const Significance_run run = significance_run(one, kernel->permutation_entries(), outcome.edge_values, network,
                                                setup, scores, neighborhoods, steps.permutations);
  outcome.module_log_p = run.module_log_p;
  outcome.scan_significance = neighborhood_significance_text(run.scan, steps.permutations);
  return outcome;
}

TEST(KernelPathSteps, BothPathsGiveTheSameFilesModulesAndPermutations) {
  const Fixture fixture(150);
  Scratch_dir dir;
  // A kernel file for the cases that read one: the one -D writes.
  const std::string kernel_input = (dir / "input_kernel.txt").string();
  {
    Parameter parameters;
    parameters.diffusion_beta = 0.5;
    PPI network = fixture.network;
    Gene_list genes = fixture.genes;
    One_process_ranks one;
    const Run_context context{parameters, one, {Kernel_memory::matrix, 0}, {}};
    make_matrix_path(context, network, genes, {kernel_input, (dir / "unused.txt").string()})->compute();
  }
  const Steps cases[] = {
      {"-D alone", true, false, false, false, false, 0},
      {"-D -P", true, false, true, false, false, 0},
      {"-D -C", true, false, false, true, false, 0},
      {"-D -P -C -n", true, false, true, true, true, 0},
      {"-D -C --permutations", true, false, false, true, false, 12},
      {"-D -P -C --permutations", true, false, true, true, false, 12},
      {"file -P -C -n --permutations", false, true, true, true, true, 12},
      {"file -C", false, true, false, true, false, 0},
  };
  // Room for everything at once, and for less: the lists in several looks at the rows. The
  // permutations' lists at one threshold cannot be split, so they get the larger room only.
  const std::optional<std::uint64_t> rooms[] = {std::nullopt, 6000, 3000, 2100};
  for (const auto& steps : cases) {
    const Outcome matrix = run_steps(false, steps, fixture, dir, kernel_input);
    for (const auto& room : rooms) {
      if (steps.permutations > 0 && room && *room < 6000) continue;
      SCOPED_TRACE(std::string(steps.name) + ", room " + (room ? std::to_string(*room) : "unlimited"));
      const Outcome streamed = run_steps(true, steps, fixture, dir, kernel_input, room);
      EXPECT_EQ(streamed.kernel_file, matrix.kernel_file);
      EXPECT_EQ(streamed.neighborhood_file, matrix.neighborhood_file);
      EXPECT_EQ(streamed.modules, matrix.modules);
      EXPECT_EQ(streamed.edge_values, matrix.edge_values);
      EXPECT_EQ(streamed.module_log_p, matrix.module_log_p);
      EXPECT_EQ(streamed.scan_significance, matrix.scan_significance);
      if (steps.cluster) {
        EXPECT_FALSE(matrix.modules.empty());
      }
      if (steps.scan) {
        EXPECT_FALSE(matrix.neighborhood_file.empty());
      }
    }
  }
}

}  // namespace
