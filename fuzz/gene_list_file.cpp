// Fuzzes the gene list reader and its restriction to a small fixed network: any bytes either
// give a list that holds exactly the network's genes with finite, non-negative weights and at
// least one seed, or end the run with Run_exit.
#include <cstdio>
#include <sstream>

#include "fuzz_support.h"
#include "input/gene_list.h"
#include "input/network.h"
#include "core/parameter.h"
#include "core/run_error.h"
#include "results/output_files.h"

namespace {

PPI fixed_network() {
  const std::string& path = fuzz_support::scratch_path("gene_list_network");
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "g1\tg2\tw\nA\tB\t1\nB\tC\t0.5\nC\tgene d\t2\n";
  }
  std::ifstream in(path, std::ios::binary);
  PPI network(in);
  network.ppi_filter();
  return network;
}

void check(const Gene_list& list, const PPI& network) {
  using fuzz_support::broken;
  if (list.fold_change.size() != network.genes.size()) broken("gene list size differs from network");
  std::size_t i = 0;
  for (const auto& [gene, weight] : list.fold_change) {
    if (gene != network.genes[i++]) broken("gene list keys differ from the network genes");
    if (!(weight >= 0) || !std::isfinite(weight)) broken("weight negative or not finite");
  }
  if (list.seeds.empty()) broken("no seed left after the overlap");
  for (const auto& seed : list.seeds)
    if (!list.fold_change.count(seed)) broken("a seed outside the network");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static PPI network = fixed_network();
  const std::string& path = fuzz_support::write_input("gene_list", data, size);
  // Without and with a seed threshold: the threshold changes which lines make seeds.
  for (double threshold : {0.0, 1.0}) {
    Parameter parameters;
    parameters.weight_threshold = threshold;
    parameters.job = fuzz_support::scratch_path("gene_list_job");
    std::ifstream in(path, std::ios::binary);
    try {
      Gene_list list(in, parameters);
      for (const auto& [gene, weight] : list.fold_change)
        if (!(weight >= 0) || !std::isfinite(weight)) fuzz_support::broken("weight read badly");
      list.gene_overlap(network, output_file_name(Output_key::seed_genes, parameters.job, parameters));
      check(list, network);
    } catch (const Run_exit&) {
    }
  }
  return 0;
}
