// Fuzzes the gene importance file reader on a fixed gene list: whatever the file holds, the
// list must keep exactly its genes (a file naming other genes must not add them) and finite
// scores, or the run ends with Run_exit.
#include <cstdio>

#include "fuzz_support.h"
#include "input/gene_list.h"
#include "core/parameter.h"
#include "core/run_error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = fuzz_support::write_input("importance", data, size);
  Gene_list list;
  list.fold_change = {{"A", 1.0}, {"B", 0.0}, {"C", 0.5}, {"gene d", 2.0}};
  list.seeds = {"A", "C"};
  const auto genes_before = list.fold_change.size();
  Parameter parameters;
  parameters.gene_importance_file = path;
  parameters.gene_importance_input = true;
  try {
    list.read_density(parameters);
    if (list.fold_change.size() != genes_before) fuzz_support::broken("the reader added a gene");
    for (const auto& [gene, score] : list.fold_change)
      fuzz_support::require_finite(score, "a score is not finite");
  } catch (const Run_exit&) {
  }
  return 0;
}
