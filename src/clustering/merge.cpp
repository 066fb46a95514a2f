// The clustering step: one greedy pass over the genes in descending importance that founds,
// joins and merges modules of genes similar in the diffusion kernel.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "clustering/diff_modules.h"
#include "clustering/merge_order.h"
#include "clustering/merge_pass.h"
#include "input/gene_list.h"
#include "core/parameter.h"
#include "core/run_error.h"

namespace {

// The -C step without -n works at this neighborhood, whatever the parameter holds.
constexpr double fixed_neighborhood = 0.1;
// A merge is refused when its modules hold size + merge_margin genes or more.
constexpr double merge_margin = 10.0;
// Layout rows built before the first try of a pass; a pass that gets further is run
// again on four times as many rows. Small sizes (the usual -s) stop long before this.
constexpr std::size_t first_rows = 1024;

}  // namespace

Merge_outcome merge_pass(const Merge_layout& layout, double threshold, double size) {
  const std::size_t n = layout.size();
  Merge_outcome outcome;
  outcome.module.assign(n, 0);
  if (n == 0) return outcome;

  // Modules live in slots; a merge keeps the largest hit slot and moves the others into it,
  // so each gene moves O(log n) times. A slot's number is its module number.
  std::vector<std::int32_t> slot_of(n, -1);  // by merge position, -1: not placed
  std::vector<std::vector<std::uint32_t>> members;
  std::vector<int> number;
  std::vector<std::uint32_t> seen;  // per slot: the last gene whose hits included it
  std::vector<std::uint32_t> hits(n);
  std::vector<std::int32_t> hit_slots;

  auto new_slot = [&](std::uint32_t gene, int module) {
    slot_of[gene] = static_cast<std::int32_t>(members.size());
    members.push_back({gene});
    number.push_back(module);
    seen.push_back(0);
  };

  new_slot(0, 1);
  int next_number = 2;
  std::size_t largest = 1;
  const double merge_limit = size + merge_margin;
  const std::size_t rows = std::min(n, layout.rows_built());

  for (std::size_t i = 1; i < n; ++i) {
    if (i >= rows) {
      outcome.complete = false;
      break;
    }
    const auto g = static_cast<std::uint32_t>(i);
    const double* row = layout.row(i);
    // Branch-free compaction of the hits; a NaN entry fails the comparison.
    std::size_t hit_count = 0;
    for (std::uint32_t p = 0; p < g; ++p) {
      hits[hit_count] = p;
      hit_count += row[p] >= threshold;
    }

    if (hit_count == 0) {
      new_slot(g, next_number++);
    } else {
      hit_slots.clear();
      for (std::size_t h = 0; h < hit_count; ++h) {
        const std::int32_t s = slot_of[hits[h]];
        if (seen[s] != g) {
          seen[s] = g;
          hit_slots.push_back(s);
        }
      }
      std::int32_t target = hit_slots.front();
      if (hit_slots.size() > 1) {
        const int merged_number = next_number++;  // used up even when the merge is refused
        double total = 0;
        for (auto s : hit_slots) {
          total += static_cast<double>(members[s].size());
          if (members[s].size() > members[target].size()) target = s;
        }
        if (total >= merge_limit) break;
        for (auto s : hit_slots) {
          if (s == target) continue;
          for (auto m : members[s]) slot_of[m] = target;
          members[target].insert(members[target].end(), members[s].begin(), members[s].end());
          std::vector<std::uint32_t>().swap(members[s]);
        }
        number[target] = merged_number;
      }
      members[target].push_back(g);
      slot_of[g] = target;
      largest = std::max(largest, members[target].size());
    }
    if (!(static_cast<double>(largest) < size)) break;
  }

  for (std::size_t i = 0; i < n; ++i)
    if (slot_of[i] >= 0) outcome.module[i] = number[slot_of[i]];
  return outcome;
}

namespace {

void merge_at(Diff_modules& modules, const Kernel_matrix& kernel, const Gene_list& gene_list, double size,
              const PPI& network, double neighborhood) {
  modules.module_genes.clear();
  modules.gene_module.clear();
  const auto& fold_change = gene_list.fold_change;
  const auto n = static_cast<std::size_t>(kernel.rows());
  // The gene list's key order is the kernel's row order; a list that does not match the
  // kernel would make every index below meaningless (or out of range).
  if (fold_change.size() != n || network.size() != n || static_cast<std::size_t>(kernel.cols()) != n)
    throw fail_stderr("The gene list (" + std::to_string(fold_change.size()) + " genes), the network (" +
                      std::to_string(network.size()) + " genes) and the diffusion kernel (" +
                      std::to_string(kernel.rows()) + " rows) do not match!\n");
  if (n == 0) return;

  const std::vector<double> values = similarity_values(kernel, network);
  const double threshold = values.empty() ? std::numeric_limits<double>::quiet_NaN()
                                          : values[quantile_index(values.size(), 1.0 - neighborhood)];

  Merge_layout layout;
  Merge_outcome outcome;
  for (std::size_t rows = first_rows;; rows = rows > n / 4 ? n : rows * 4) {
    layout = make_merge_layout(kernel, fold_change, rows);
    outcome = merge_pass(layout, threshold, size);
    if (outcome.complete) break;
  }

  // Kernel rows are in name order, so walking them fills both maps in key order.
  std::vector<std::uint32_t> position(n);
  for (std::size_t i = 0; i < n; ++i) position[layout.gene[i]] = static_cast<std::uint32_t>(i);
  for (std::size_t r = 0; r < n; ++r) {
    const std::size_t i = position[r];
    const int module = outcome.module[i];
    if (module == 0) continue;
    const std::string& name = layout.names[i];
    modules.gene_module.emplace_hint(modules.gene_module.end(), name, module);
    auto& genes = modules.module_genes[module];
    genes.emplace_hint(genes.end(), name);
  }
}

}  // namespace

void Diff_modules::hma_merge_fix_neighborhood(Kernel_matrix& kernel, Gene_list& gene_list, Parameter& parameters,
                                              PPI& network) {
  merge_at(*this, kernel, gene_list, parameters.size, network, fixed_neighborhood);
}

void Diff_modules::hma_merge_stop(Kernel_matrix& kernel, Gene_list& gene_list, Parameter& parameters, PPI& network) {
  merge_at(*this, kernel, gene_list, parameters.size, network, parameters.neighborhood);
}

double cmp(const std::pair<std::string, double>& a, const std::pair<std::string, double>& b) {
  return a.second > b.second ? 1.0 : 0.0;
}
