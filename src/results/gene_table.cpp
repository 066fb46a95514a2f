/*
 * Joins the result files of a run into one table with a row per clustered gene. gene_table_text
 * reads the membership file first, since it fixes the genes and their modules, then adds weights,
 * importance, module p-values and gene sets where a source for them is given. Facts that belong to
 * a module are gathered in one map and repeated on each of its rows. NaN stands for a number that
 * is not known, from reading through sorting, and is written as NA. The caller gets the text and
 * passes it to write_gene_table.
 */
#include "results/gene_table.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>
#include <vector>

#include "core/parameter.h"
#include "core/run_error.h"
#include "files/number.h"
#include "files/output_file.h"
#include "input/gene_list.h"
#include "input/input_file.h"
#include "results/output_files.h"
#include "results/result_file.h"

namespace {

Result_table read_kind(Output_key key, const std::string& path) {
  // The key is used as an index, so output_files() must list its entries in the order of
  // Output_key.
  const Output_layout& layout = output_files()[static_cast<std::size_t>(key)].layout;
  return read_result_file(path, Result_layout::from_entry(layout), table_layouts());
}

// Returns null when the table has no such column. The pointer leads into the table, which must
// outlive it. Callers test only scan_adjusted_p for null; any other name asked for must be in the
// table.
const Result_column* column_named(const Result_table& table, const std::string& name) {
  for (const auto& column : table.columns)
    if (column.name == name) return &column;
  return nullptr;
}

std::string na_or(double value) { return std::isnan(value) ? "NA" : number_text(value); }

// Counts are summed over the module's rows; a p-value stays NaN when no significance row gives
// one.
struct Module_facts {
  std::size_t genes = 0, seeds = 0, up = 0, down = 0;
  double permutation_p = std::nan("");
  double scan_adjusted_p = std::nan("");
};

// A NaN weight means that the list has no weights at all, which differs from 0, the weight of a
// gene absent from a weighted list.
struct Row {
  std::string gene;
  int module = 0;
  bool seed = false;
  double weight = std::nan("");
  double importance = std::nan("");
};

}  // namespace

Listed_weights listed_weights(const Gene_list& list) {
  Listed_weights weights;
  // A list without weights gives every gene 1: nothing to show but that it was listed.
  weights.weighted = list.weighted;
  // The list keeps the sign apart from the number, in its set of negative genes, so it is put back
  // here: 1.5 for a gene in that set becomes -1.5.
  for (const auto& [gene, weight] : list.fold_change)
    weights.weight.emplace_hint(weights.weight.end(), gene, list.negative.count(gene) ? -weight : weight);
  return weights;
}

Listed_weights read_listed_weights(const std::string& gene_list_path) {
  Parameter parameters;
  // The opened stream lasts only until the end of this statement, so the list has to be read
  // completely by its constructor.
  const Gene_list list(*open_input(gene_list_path, Input_file::gene_list), parameters, gene_list_path);
  return listed_weights(list);
}

std::string gene_table_text(const Gene_table_sources& sources, const Listed_weights& weights,
                            const std::map<std::string, double>* scores) {
  // The references taken below point into this table, so it must live as long as they are used.
  const Result_table members = read_kind(Output_key::genes, sources.membership);
  const auto& genes = column_named(members, "Gene")->texts;
  const auto& modules = column_named(members, "Module")->wholes;
  const auto& seeds = column_named(members, "seed_gene")->wholes;

  // An importance file takes precedence over scores handed in; with neither, the map stays empty
  // and the column reads NA.
  std::map<std::string, double> importance;
  if (!sources.importance.empty()) {
    const Result_table table = read_kind(Output_key::gene_importance, sources.importance);
    const auto& names = column_named(table, "Gene")->texts;
    const auto& values = column_named(table, "density_score")->reals;
    for (std::size_t i = 0; i < names.size(); ++i) importance.emplace(names[i], values[i]);
  } else if (scores) {
    importance = *scores;
  }

  std::vector<Row> rows;
  std::map<int, Module_facts> facts;
  for (std::size_t i = 0; i < genes.size(); ++i) {
    Row row;
    row.gene = genes[i];
    row.module = static_cast<int>(modules[i]);
    row.seed = seeds[i] != 0;
    // Without weights the field stays NaN. Both comparisons with 0 below are then false, so up and
    // down stay 0 and the direction is "-".
    if (weights.weighted) {
      const auto found = weights.weight.find(row.gene);
      row.weight = found == weights.weight.end() ? 0.0 : found->second;
    }
    if (const auto found = importance.find(row.gene); found != importance.end()) row.importance = found->second;
    // Creates the entry at the module's first gene, so facts.at() further down finds every module
    // that has a row.
    Module_facts& module = facts[row.module];
    ++module.genes;
    module.seeds += row.seed;
    module.up += row.weight > 0;
    module.down += row.weight < 0;
    rows.push_back(std::move(row));
  }

  bool scan_adjusted = false;
  if (!sources.significance.empty()) {
    const Result_table table = read_kind(Output_key::significance, sources.significance);
    const auto& numbers = column_named(table, "Module")->wholes;
    const auto& permutation = column_named(table, "permutation_p")->reals;
    const Result_column* scan = column_named(table, "scan_adjusted_p");
    // Set by the column being there, not by its values: the modules are then ranked by the
    // adjusted p even where some of them have none.
    scan_adjusted = scan != nullptr;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      const auto found = facts.find(static_cast<int>(numbers[i]));
      // A module without a gene in the membership file has no row to carry its p-values.
      if (found == facts.end()) continue;
      found->second.permutation_p = permutation[i];
      if (scan) found->second.scan_adjusted_p = scan->reals[i];
    }
  }

  // Per gene, the sets of its module whose overlap holds it, in the file's order (by p).
  std::map<std::string, std::vector<std::string>> sets_of;
  if (!sources.gene_sets.empty()) {
    const Result_table table = read_kind(Output_key::gene_sets, sources.gene_sets);
    const auto& numbers = column_named(table, "Module")->wholes;
    const auto& names = column_named(table, "gene_set")->texts;
    const auto& overlaps = column_named(table, "overlap_genes")->texts;
    // Each gene's module, to check below that an overlap belongs to the module the gene is listed
    // in.
    std::map<std::string, int> module_of;
    for (const auto& row : rows) module_of.emplace(row.gene, row.module);
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      std::size_t at = 0;
      const std::string& overlap = overlaps[i];
      // Splits at commas. For "A,B" the first comma is at 1 and gives A; the next search finds
      // none, so the length 3 ends B and at becomes 4, which stops the loop. An empty cell gives
      // one empty name, skipped below.
      while (at <= overlap.size()) {
        const std::size_t comma = std::min(overlap.find(',', at), overlap.size());
        const std::string gene = overlap.substr(at, comma - at);
        const auto found = module_of.find(gene);
        if (!gene.empty() && found != module_of.end() && found->second == numbers[i]) sets_of[gene].push_back(names[i]);
        at = comma + 1;
      }
    }
  }

  // The valid p first (NaN, not computed, last), then seeds, genes and number.
  const auto evidence = [&](int module) {
    const Module_facts& f = facts.at(module);
    // One kind of p-value is used for all the modules, so that adjusted and unadjusted ones are
    // never ranked against each other.
    const double p = scan_adjusted ? f.scan_adjusted_p : f.permutation_p;
    // 2 is above any probability, so a missing p sorts last. The counts are negated to put larger
    // ones first: (0.01, -3, -20, 5) comes before (0.01, -2, -40, 1). The module number settles
    // ties and so keeps the rows of a module together.
    return std::make_tuple(std::isnan(p) ? 2.0 : p, -static_cast<double>(f.seeds), -static_cast<double>(f.genes),
                           module);
  };
  std::sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
    if (a.module != b.module) return evidence(a.module) < evidence(b.module);
    // NaN compares false with everything and would break the ordering std::sort relies on. As
    // minus infinity, genes without a score come last in their module, in name order.
    const double ia = std::isnan(a.importance) ? -INFINITY : a.importance;
    const double ib = std::isnan(b.importance) ? -INFINITY : b.importance;
    if (ia != ib) return ia > ib;
    return a.gene < b.gene;
  });

  std::string text;
  // The heading comes from the registered layout but the cells below are written by hand, so a
  // change to the layout's columns needs the same change there.
  const auto& columns = output_files()[static_cast<std::size_t>(Output_key::gene_table)].layout.columns;
  for (std::size_t c = 0; c < columns.size(); ++c) text += std::string(c ? "\t" : "") + columns[c].name;
  text += "\n";
  for (const Row& row : rows) {
    const Module_facts& f = facts.at(row.module);
    const char* direction = row.weight > 0 ? "up" : row.weight < 0 ? "down" : "-";
    // Stays empty for a gene that is in no overlap of its module; unlike a missing number, it is
    // not written as NA.
    std::string sets;
    if (const auto found = sets_of.find(row.gene); found != sets_of.end())
      for (std::size_t i = 0; i < found->second.size(); ++i) sets += (i ? "," : "") + found->second[i];
    text += row.gene + "\t" + std::to_string(row.module) + "\t" + (row.seed ? "1" : "0") + "\t" + na_or(row.weight) +
            "\t" + direction + "\t" + na_or(row.importance) + "\t" + std::to_string(f.genes) + "\t" +
            std::to_string(f.seeds) + "\t" + std::to_string(f.up) + "\t" + std::to_string(f.down) + "\t" +
            na_or(f.permutation_p) + "\t" + na_or(f.scan_adjusted_p) + "\t" + sets + "\n";
  }
  return text;
}

void write_gene_table(const std::string& path, const std::string& text) {
  // Any status but written counts as failure and ends in the exception, so a normal return means
  // the table was written.
  if (write_whole_file(path, text) != Write_status::written)
    throw fail_stderr("Cannot write the whole gene table to " + path + "!\n");
}
