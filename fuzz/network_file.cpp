// Fuzzes the network file reader: any bytes either give a well-formed network or end the run
// with Run_exit; every invariant the later stages rely on is checked on the result.
#include <cstdio>

#include "fuzz_support.h"
#include "input/input_file.h"
#include "input/network.h"
#include "core/run_error.h"

namespace {

void check(const PPI& network) {
  using fuzz_support::broken;
  const std::size_t n = network.genes.size();
  if (network.adjacency.offsets.size() != n + 1 || network.adjacency.offsets.front() != 0 ||
      network.adjacency.offsets.back() != network.adjacency.neighbours.size())
    broken("offsets do not cover the neighbour array");
  if (network.co_express.size() != network.adjacency.neighbours.size()) broken("weights not parallel");
  for (std::size_t i = 1; i < n; ++i)
    if (!(network.genes[i - 1] < network.genes[i])) broken("genes not strictly ascending");
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t begin = network.adjacency.offsets[i], end = network.adjacency.offsets[i + 1];
    if (begin > end) broken("offsets decrease");
    if (begin == end) broken("a gene without neighbours survived ppi_filter");
    for (std::size_t k = begin; k < end; ++k) {
      const std::uint32_t j = network.adjacency.neighbours[k];
      if (j >= n || j == i) broken("neighbour out of range or the gene itself");
      if (k > begin && network.adjacency.neighbours[k - 1] >= j) broken("neighbours not ascending");
      const double w = network.co_express[k];
      if (!(w >= 0) || !std::isfinite(w)) broken("weight negative or not finite");
      // The same edge seen from j must carry the same weight.
      bool found = false;
      for (std::size_t m = network.adjacency.offsets[j]; m < network.adjacency.offsets[j + 1]; ++m)
        if (network.adjacency.neighbours[m] == i) {
          found = true;
          if (network.co_express[m] != w) broken("weight differs between directions");
        }
      if (!found) broken("adjacency not symmetric");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = fuzz_support::write_input("network", data, size);
  try {
    // Opened as the program opens it, so that compressed seeds reach the inflater.
    PPI network(*open_input(path, Input_file::network));
    network.ppi_filter();
    check(network);
    network.info();
  } catch (const Run_exit&) {
    // A refused file: the expected outcome for most inputs.
  }
  return 0;
}
