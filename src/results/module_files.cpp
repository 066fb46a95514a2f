// The -C results: single-gene modules dropped, the module count reported, and the module
// edge, module list and gene membership files written.
#include "results/module_files.h"

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "clustering/diff_modules.h"
#include "core/parameter.h"
#include "core/run_error.h"
#include "input/gene_list.h"
#include "input/network.h"
#include "results/output_files.h"
#include "files/number.h"
#include "files/output_file.h"

namespace {

bool linked(const PPI& network, std::size_t a, std::size_t b) {
  const auto& adjacency = network.adjacency;
  auto first = adjacency.neighbours.begin() + static_cast<std::ptrdiff_t>(adjacency.offsets[a]);
  auto last = adjacency.neighbours.begin() + static_cast<std::ptrdiff_t>(adjacency.offsets[a + 1]);
  return std::binary_search(first, last, static_cast<std::uint32_t>(b));
}

// An open file given its whole text, checked; the messages name what the file holds.
void finish(Output_file& file, const std::string& what) {
  if (!file.close()) throw fail_stderr("Cannot write the whole " + what + " to " + file.path() + "!\n");
}

}  // namespace

std::size_t prune_single_gene_modules(std::map<int, std::set<std::string>>& module_genes,
                                      std::map<std::string, int>& gene_module) {
  std::size_t count = 0;
  for (auto it = module_genes.begin(); it != module_genes.end();) {
    if (it->second.empty())
      throw fail_stderr("The clustering results is WRONG! Module " + std::to_string(it->first) + " size is 0!\n");
    if (it->second.size() == 1) {
      gene_module.erase(*it->second.begin());
      it = module_genes.erase(it);
    } else {
      ++count;
      ++it;
    }
  }
  return count;
}

std::string module_edge_text(const std::map<int, std::set<std::string>>& module_genes, const PPI& network) {
  // A pair of module genes is written when each is the other's neighbour; walking a's
  // neighbour list finds the candidates without testing every pair.
  std::string edges = "GeneA\tGeneB\tModule_num\n";
  std::vector<int> module_of(network.size(), 0);  // module numbers are positive and distinct
  std::vector<std::ptrdiff_t> index;
  for (const auto& [module, genes] : module_genes) {
    index.clear();
    for (const auto& name : genes) {
      index.push_back(network.index_of(name));
      if (index.back() >= 0) module_of[static_cast<std::size_t>(index.back())] = module;
    }
    const std::string module_text = std::to_string(module);
    std::size_t k = 0;
    for (const auto& name : genes) {
      const std::ptrdiff_t a = index[k++];
      if (a < 0) continue;
      const auto ua = static_cast<std::size_t>(a);
      // Network indices follow name order, so neighbours above a come after a in the module.
      for (std::size_t e = network.adjacency.offsets[ua]; e < network.adjacency.offsets[ua + 1]; ++e) {
        const std::size_t b = network.adjacency.neighbours[e];
        if (b <= ua || module_of[b] != module || !linked(network, b, ua)) continue;
        edges += name;
        edges += '\t';
        edges += network.genes[b];
        edges += '\t';
        edges += module_text;
        edges += '\n';
      }
    }
  }
  return edges;
}

std::string module_list_text(const std::map<int, std::set<std::string>>& module_genes,
                             const std::set<std::string>& seeds, const Parameter& parameters,
                             const Clustering_point& at) {
  std::string list = "The parameters used to generate the following results are : \n";
  list += "largest module size: " + number_text(at.size) + "\n";
  list += "neighborhood: " + number_text(at.neighborhood) + "\n";
  list += "restart_prob: " + number_text(parameters.restart_prob) + "\n";
  list += "diffusion kernel coefficient: " + number_text(parameters.kernel().parameter) + "\n";
  list += "Modules: \n";
  for (const auto& [module, genes] : module_genes) {
    std::size_t seeded = 0;
    for (const auto& name : genes) seeded += seeds.count(name);
    list += "module " + std::to_string(module) + "\tseed_gene_fraction ";
    append_number(list, static_cast<double>(seeded) / static_cast<double>(genes.size()));
    list += "\tnumber of genes: " + std::to_string(genes.size()) + "\tgenes:";
    for (const auto& name : genes) {
      list += '\t';
      list += name;
    }
    list += '\n';
  }
  return list;
}

std::string gene_membership_text(const std::map<std::string, int>& gene_module, const std::set<std::string>& seeds) {
  std::string members = "Gene\tModule\tseed_gene\n";
  for (const auto& [name, module] : gene_module) {
    members += name;
    members += '\t';
    members += std::to_string(module);
    members += seeds.count(name) ? "\t1\n" : "\t0\n";
  }
  return members;
}

void Diff_modules::print_clusters(Gene_list& gene_list, PPI& network, const Parameter& parameters,
                                  const Clustering_point& at) {
  // Prune before anything is written; an empty module means the maps are corrupt.
  const std::size_t count = prune_single_gene_modules(module_genes, gene_module);
  std::cout << "There are " << count << " gene modules in total\n";

  write_module_files(output_prefix(parameters), *this, gene_list.seeds, network, parameters, at);
}

void write_module_files(const std::string& prefix, const Diff_modules& modules, const std::set<std::string>& seeds,
                        const PPI& network, const Parameter& parameters, const Clustering_point& at) {
  Output_file edge_file(output_file_name(Output_key::modules, prefix, parameters, at));
  if (!edge_file.is_open()) throw fail_stderr("Cannot open the file to output the gene modules!\n");
  edge_file.write(module_edge_text(modules.module_genes, network));
  finish(edge_file, "module edge file");

  Output_file list_file(output_file_name(Output_key::clusters, prefix, parameters, at));
  if (!list_file.is_open()) throw fail_stderr("Cannot open the file to output modules!\n");
  list_file.write(module_list_text(modules.module_genes, seeds, parameters, at));
  list_file.flush();  // the module list is complete; only its close waits for the next file

  Output_file gene_file(output_file_name(Output_key::genes, prefix, parameters, at));
  if (!gene_file.is_open()) {
    // The module list file is complete; leave it whole rather than truncated.
    finish(list_file, "module list file");
    throw fail_stderr("Cannot open the file to output genes with corresponding modules!\n");
  }
  gene_file.write(gene_membership_text(modules.gene_module, seeds));
  if (!gene_file.close()) {
    // The module list file is complete: it is kept even though the gene file is not.
    list_file.close();
    throw fail_stderr("Cannot write the whole gene membership file to " + gene_file.path() + "!\n");
  }
  finish(list_file, "module list file");
}
