#pragma once
// Modules of genes found by the greedy merge over the diffusion kernel.
#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "input/network.h"

class Gene_list;
class Parameter;
struct Clustering_point;

// Diff_modules: the modules of one clustering (module numbers from 1), and the steps that
// find them and write them out.
class Diff_modules {
 public:
  std::map<int, std::set<std::string>> module_genes;  // module number -> genes
  std::map<std::string, int> gene_module;             // gene -> module number

  // cluster: the clustering (-C step) for scores given per gene (the keys exactly the network's
  // genes) at the given neighborhood and stop size. Fills both maps, single-gene modules
  // included; prints nothing. Throws Run_exit when scores, network and kernel differ in size.
  // list_cap: the run's cap on the candidate lists' room (candidate_budget_bytes), none in the
  // packages.
  void cluster(const Kernel_view& kernel, const std::map<std::string, double>& scores, const PPI& network,
               double neighborhood, double size, std::optional<std::uint64_t> list_cap = {});

  // simi_thresh_calc: the neighborhood scan (-P step); writes the neighborhood file to
  // neighborhood_path. After -D it first reloads the kernel from kernel_path, the file -D
  // wrote, so that the scan sees the values the file holds. list_cap as for cluster.
  void simi_thresh_calc(Kernel_matrix& kernel, PPI& network, Gene_list& gene_list, const Parameter& parameters,
                        const std::string& neighborhood_path, const std::string& kernel_path,
                        std::optional<std::uint64_t> list_cap = {});

  // print_clusters: the -C results; drops single-gene modules, prints the count, writes the
  // three module files.
  void print_clusters(Gene_list& gene_list, PPI& network, const Parameter& parameters, const Clustering_point& at);
};
