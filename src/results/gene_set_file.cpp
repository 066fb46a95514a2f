/*
 * Runs the enrichment of modules against gene sets and reports it on standard output and in a
 * tab-separated file. write_gene_set_enrichment drives the step: module_members reshapes the
 * modules for the test, gene_set_summary words the first console line, and
 * gene_set_enrichment_text lays out the file. The hits refer to gene sets by index, so the vector
 * of sets that was tested must also be the one given to the text function, unchanged and in the
 * same order.
 */
#include "results/gene_set_file.h"

#include <iostream>
#include <string>
#include <vector>

#include "core/parameter.h"
#include "core/run_error.h"
#include "input/network.h"
#include "results/output_files.h"
#include "files/number.h"
#include "files/output_file.h"

std::vector<Module_members> module_members(const std::map<int, std::set<std::string>>& module_genes) {
  std::vector<Module_members> members;
  members.reserve(module_genes.size());
  // The map and the set are already ordered, so copying them in turn gives ascending modules with
  // their genes in name order.
  for (const auto& [module, genes] : module_genes) members.push_back({module, {genes.begin(), genes.end()}});
  return members;
}

std::string gene_set_summary(const Gene_set_enrichment& result, const std::string& path, const Parameter& parameters) {
  return "Gene sets: " + std::to_string(result.sets) + " in " + path + ", " +
         std::to_string(result.sets_without_network_genes) + " with no network gene and " +
         std::to_string(result.sets_kept) + " with " + std::to_string(parameters.gene_set_min_size) + " to " +
         std::to_string(parameters.gene_set_max_size) + "; " + std::to_string(result.set_genes_outside_network) +
         " of the " + std::to_string(result.set_genes) + " genes they name are not in the network, and " +
         std::to_string(result.universe) + " network genes are in a set\n";
}

void write_gene_set_enrichment(const Diff_modules& modules, const PPI& network, const Gene_set_file& gene_sets,
                               const Parameter& parameters, const Clustering_point& at) {
  // The size limits passed here are the ones the summary line prints, so both must come from the
  // same parameters.
  const Gene_set_enrichment result =
      gene_set_enrichment(module_members(modules.module_genes), gene_sets.sets, network.genes,
                          parameters.gene_set_min_size, parameters.gene_set_max_size);
  // Printed before the file is opened, so the summary appears even when the output cannot be
  // written.
  std::cout << gene_set_summary(result, parameters.gene_sets_file, parameters);

  Output_file file(output_file_name(Output_key::gene_sets, output_prefix(parameters), parameters, at));
  if (!file.is_open()) throw fail_stderr("Cannot open the file to output the gene-set enrichment!\n");
  file.write(gene_set_enrichment_text(result, gene_sets.sets));
  if (!file.close()) throw fail_stderr("Cannot write the whole gene-set enrichment file to " + file.path() + "!\n");
  std::cout << "Gene-set enrichment of " << result.modules_tested << " modules against " << result.sets_kept
            << " sets is in " << file.path() << "\n";
}

// The hits are written in the order the result holds them; nothing is sorted or filtered here.
// Without hits the text is the header line alone.
std::string gene_set_enrichment_text(const Gene_set_enrichment& result, const std::vector<Gene_set>& sets) {
  // These eleven names must stay in the order in which the loop appends the cells.
  std::string text =
      "Module\tgene_set\tdescription\tmodule_genes_in_universe\tset_genes_in_network\toverlap\texpected_overlap\t"
      "fold_enrichment\thypergeometric_p\tq_value\toverlap_genes\n";
  for (const auto& hit : result.hits) {
    text += std::to_string(hit.module);
    text += '\t';
    // at() throws on an index outside sets, which also covers the unchecked access to the
    // description below.
    text += sets.at(hit.set).name;
    text += '\t';
    text += sets[hit.set].description;
    text += '\t';
    // Counts as plain integers: %g would round a count of a million or more.
    text += std::to_string(hit.module_genes);
    text += '\t';
    text += std::to_string(hit.set_genes);
    text += '\t';
    text += std::to_string(hit.overlap);
    text += '\t';
    append_number(text, hit.expected_overlap);
    text += '\t';
    append_number(text, hit.fold_enrichment);
    text += '\t';
    append_number(text, hit.p);
    text += '\t';
    append_number(text, hit.q);
    text += '\t';
    // The comma goes before every gene but the first, so the cell has none at its end;
    // gene_table_text splits it at the commas again.
    for (std::size_t g = 0; g < hit.overlap_genes.size(); ++g) {
      if (g) text += ',';
      text += hit.overlap_genes[g];
    }
    text += '\n';
  }
  return text;
}
