// The -C results: single-gene modules dropped, the module count reported, and the module
// edge, module list and gene membership files written.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "clustering/diff_modules.h"
#include "input/gene_list.h"
#include "core/parameter.h"
#include "core/run_error.h"
#include "text/number.h"

namespace {

bool linked(const PPI& network, std::size_t a, std::size_t b) {
  auto first = network.adjacency.neighbours.begin() + static_cast<std::ptrdiff_t>(network.adjacency.offsets[a]);
  auto last = network.adjacency.neighbours.begin() + static_cast<std::ptrdiff_t>(network.adjacency.offsets[a + 1]);
  return std::binary_search(first, last, static_cast<std::uint32_t>(b));
}

void append_number(std::string& out, double value) {
  char text[max_double_text];
  out.append(text, format_double(text, value));
}

// Writes the whole buffer; a failed write or close is an error, not a silent truncation.
void write_all(std::FILE* file, const std::string& text, const std::string& path) {
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (std::fclose(file) != 0 || !written) throw fail_stderr("Cannot write the file " + path + "!\n");
}

}  // namespace

void Diff_modules::print_clusters(Gene_list& gene_list, PPI& network, Parameter& parameters) {
  // Prune before anything is written; an empty module means the maps are corrupt.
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
  std::cout << "There are " << count << " gene modules in total\n";

  const std::set<std::string>& seeds = gene_list.seeds;
  const std::string suffix = number_text(parameters.size) + "_" + number_text(parameters.neighborhood) + ".txt";
  const std::string edge_path = parameters.job + "_modules_" + suffix;
  const std::string list_path = parameters.job + "_clusters_" + suffix;
  const std::string gene_path = parameters.job + "_genes_" + suffix;

  // Module edge file. A pair of module genes is written when each is the other's
  // neighbour; walking a's neighbour list finds the candidates without testing every pair.
  std::string edges = "GeneA\tGeneB\tModule_num\n";
  {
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
  }
  std::FILE* edge_file = std::fopen(edge_path.c_str(), "wb");
  if (!edge_file) throw fail_stderr("Cannot open the file to output the gene modules!\n");
  write_all(edge_file, edges, edge_path);
  std::string().swap(edges);

  std::string list = "The parameters used to generate the following results are : \n";
  list += "largest module size: " + number_text(parameters.size) + "\n";
  list += "neighborhood: " + number_text(parameters.neighborhood) + "\n";
  list += "restart_prob: " + number_text(parameters.restart_prob) + "\n";
  list += "diffusion kernel coefficient: " + number_text(parameters.diffusion_beta) + "\n";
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
  std::FILE* list_file = std::fopen(list_path.c_str(), "wb");
  if (!list_file) throw fail_stderr("Cannot open the file to output modules!\n");

  std::string members = "Gene\tModule\tseed_gene\n";
  for (const auto& [name, module] : gene_module) {
    members += name;
    members += '\t';
    members += std::to_string(module);
    members += seeds.count(name) ? "\t1\n" : "\t0\n";
  }
  std::FILE* gene_file = std::fopen(gene_path.c_str(), "wb");
  if (!gene_file) {
    // The module list file is complete in memory; leave it whole rather than truncated.
    write_all(list_file, list, list_path);
    throw fail_stderr("Cannot open the file to output genes with corresponding modules!\n");
  }
  write_all(gene_file, members, gene_path);
  write_all(list_file, list, list_path);
}
