// Fuzzes the network reader in every format it reads by option: the first byte chooses the
// format and its companions, the rest is the file. Any bytes either give a well-formed network
// or end with Run_exit whose notes are lines beginning "note: ".
#include <cstdio>
#include <sstream>

#include "core/run_error.h"
#include "fuzz_support.h"
#include "input/id_map.h"
#include "input/network.h"
#include "input/notes.h"

namespace {

// The neighbours of gene i lie at positions offsets[i] up to but not including offsets[i + 1], and
// co_express holds the weight at the same position: with offsets 0, 1, 3, 4, gene 1 owns entries 1
// and 2.
void check(const PPI& network) {
  using fuzz_support::broken;
  const std::size_t n = network.genes.size();
  if (network.adjacency.offsets.size() != n + 1 || network.adjacency.offsets.back() != network.adjacency.neighbours.size())
    broken("offsets do not cover the neighbour array");
  if (network.co_express.size() != network.adjacency.neighbours.size()) broken("weights not parallel");
  for (std::size_t i = 1; i < n; ++i)
    if (!(network.genes[i - 1] < network.genes[i])) broken("genes not strictly ascending");
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t begin = network.adjacency.offsets[i], end = network.adjacency.offsets[i + 1];
    // An empty range fails as well as a decreasing one, so ppi_filter has to run before this
    // check.
    if (begin >= end) broken("a gene without neighbours");
    for (std::size_t k = begin; k < end; ++k) {
      const std::uint32_t j = network.adjacency.neighbours[k];
      if (j >= n || j == i) broken("neighbour out of range or the gene itself");
      // Strict order also rules out a neighbour listed twice.
      if (k > begin && network.adjacency.neighbours[k - 1] >= j) broken("neighbours not ascending");
      // The negated comparison is true for NaN too; infinity is left to isfinite.
      if (!(network.co_express[k] >= 0) || !std::isfinite(network.co_express[k])) broken("weight negative or not finite");
    }
  }
}

// Empty notes pass, but a blank line between notes does not.
void check_notes(const std::string& notes) {
  std::istringstream lines(notes);
  for (std::string line; std::getline(lines, line);)
    if (line.compare(0, 6, "note: ") != 0) fuzz_support::broken("a note line without its prefix");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Without a first byte there is no choice to read, and size - 1 would wrap around.
  if (size == 0) return 0;
  const std::uint8_t choice = data[0];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  Input_options options;
  // The low three bits carry no flag, and eight consecutive values cover all remainders of 5, so
  // every format meets every setting of the upper bits.
  options.network_format = static_cast<Network_format>(choice % 5);
  if (choice & 0x08) options.network_columns = {"a", "b", "w"};
  if (options.network_format != Network_format::table && options.network_format != Network_format::biogrid)
    options.network_columns.clear();
  if (choice & 0x10) {
    options.min_weight_given = true;
    options.min_weight = 0.4;
  }
  if (options.network_format == Network_format::biogrid && (choice & 0x20)) options.organism = "9606";
  if (options.network_format == Network_format::biogrid && (choice & 0x40)) options.biogrid_entrez = true;
  // A and B share the name X, so mapping can bring two names of the input together.
  std::istringstream map_text("#id\tname\nA\tX\nB\tX\n9606.P1\tTP53\n");
  const Id_map map(map_text, "map");
  std::istringstream in(text);
  Input_report report;
  try {
    PPI network(in, options, "net", report, (choice & 0x80) ? &map : nullptr);
    network.ppi_filter();
    check(network);
    check_notes(report.notes);
  } catch (const Run_exit& stop) {
    // The exception carries its own notes, held to the same rule as the report's.
    check_notes(stop.notes);
  }
  return 0;
}
