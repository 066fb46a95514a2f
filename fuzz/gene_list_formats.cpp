// Fuzzes the gene list reader in every format it reads by option: the first byte chooses the
// format, the columns, -w and --seeds_where, the rest is the file. Any bytes either give a list
// with finite, non-negative weights whose seeds are listed genes, or end with Run_exit whose
// notes are lines beginning "note: ".
#include <cstdio>
#include <sstream>

#include "core/parameter.h"
#include "core/run_error.h"
#include "fuzz_support.h"
#include "input/gene_list.h"
#include "input/identifiers.h"
#include "input/notes.h"

namespace {

void check_notes(const std::string& notes) {
  std::istringstream lines(notes);
  for (std::string line; std::getline(lines, line);)
    if (line.compare(0, 6, "note: ") != 0) fuzz_support::broken("a note line without its prefix");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t choice = data[0];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  Parameter parameters;
  parameters.input.gene_list_format = static_cast<Gene_list_format>(choice % 3);
  if (parameters.input.gene_list_format == Gene_list_format::table) {
    if (choice & 0x04) parameters.input.gene_list_columns = {"", "log2FoldChange"};
    if (choice & 0x08) parameters.input.gene_list_columns = {"gene"};
    if (choice & 0x10) parameters.input.seeds_where = {"padj", Seed_rule::Compare::less, 0.05};
  }
  if (choice & 0x20) parameters.weight_threshold = 1;
  std::istringstream in(text);
  Input_report report;
  try {
    Gene_list list(in, parameters, "genes", report);
    for (const auto& [gene, weight] : list.fold_change)
      if (!(weight >= 0) || !std::isfinite(weight)) fuzz_support::broken("weight negative or not finite");
    for (const auto& seed : list.seeds)
      if (!list.fold_change.count(seed)) fuzz_support::broken("a seed not listed");
    check_notes(report.notes);
    std::vector<std::string> listed;
    for (const auto& entry : list.fold_change) listed.push_back(entry.first);
    check_notes(identifier_notes(listed, {"A", "ENSG00000000001", "TP53"}, "genes", "net"));
  } catch (const Run_exit& stop) {
    check_notes(stop.notes);
  }
  return 0;
}
