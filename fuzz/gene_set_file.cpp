// Fuzzes the gene set (GMT) reader and the enrichment over its sets: any bytes either give sets
// with a name, at least one gene, no gene twice and no name twice, whose enrichment against a
// small fixed network has p and q in [0, 1], q >= p, and lines in module order, or end the
// run with Run_exit.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "statistics/gene_set_enrichment.h"
#include "core/run_error.h"
#include "fuzz_support.h"
#include "input/gene_sets.h"
#include "results/gene_set_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using fuzz_support::broken;
  const std::string& path = fuzz_support::write_input("gene_sets", data, size);
  try {
    const Gene_set_file file = read_gene_set_file(path);
    std::set<std::string> names;
    for (const auto& set : file.sets) {
      if (set.name.empty()) broken("a set without a name");
      if (!names.insert(set.name).second) broken("a set name twice");
      if (set.genes.empty()) broken("a set without genes");
      std::set<std::string> genes;
      for (const auto& gene : set.genes) {
        if (gene.empty()) broken("an empty gene name");
        if (!genes.insert(gene).second) broken("a gene twice in a set");
      }
    }
    static const std::vector<std::string> network = {"A", "B", "C", "D", "E", "F", "G", "H"};
    static const std::vector<Module_members> modules = {{3, {"A", "B", "C"}}, {1, {"D", "E", "X"}}, {2, {"F", "G"}}};
    const Gene_set_enrichment result = gene_set_enrichment(modules, file.sets, network, 1, 8, 1.0);
    std::size_t last_module = 0;
    for (const auto& hit : result.hits) {
      if (!(hit.p >= 0 && hit.p <= 1 && hit.q >= hit.p && hit.q <= 1)) broken("p or q outside [0, 1] or q < p");
      if (hit.overlap == 0 || hit.overlap > hit.module_genes || hit.overlap > hit.set_genes) broken("overlap");
      const auto at = static_cast<std::size_t>(
          std::find_if(modules.begin(), modules.end(), [&](const auto& m) { return m.module == hit.module; }) -
          modules.begin());
      if (at < last_module) broken("lines out of module order");
      last_module = at;
    }
    gene_set_enrichment_text(result, file.sets);
  } catch (const Run_exit&) {
  }
  return 0;
}
