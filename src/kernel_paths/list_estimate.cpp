/*
 * Predicts, from a few sampled rows of the kernel, how much memory the candidate lists and the
 * kept rows will take, and words the warning when that is too much. A Kernel_sample picks its rows
 * when built and copies them out of the blocks passed to take(); the estimates then count the
 * entries at or above a floor and scale the counts up to all n rows. Rows not taken yet are
 * skipped and left out of the scaling, so an incomplete sample still gives an estimate, only a
 * rougher one.
 */
#include "kernel_paths/list_estimate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "clustering/candidates.h"
#include "clustering/clustering_threshold.h"
#include "clustering/scan_run.h"
#include "core/memory.h"
#include "core/parameter.h"
#include "input/network.h"

namespace {

// Blocks of this many rows: the expansion computes 16 rows for the price of one.
constexpr std::size_t sample_block = 16;
// Blocks sampled: 64 rows, about 1% of the -D step's work at 10,000 genes on two threads,
// 0.2% at 60,000 (the blocks run one after another, the step on every thread).
constexpr std::size_t sample_blocks = 4;

// NaN has to go before the sort: it breaks the ordering std::sort relies on, and since it equals
// nothing, std::unique would keep each one.
std::vector<double> distinct_without_nan(std::vector<double> values) {
  values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return std::isnan(v); }), values.end());
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  return values;
}

}  // namespace

std::string memory_size_text(double bytes) {
  char text[48];
  if (bytes >= 1024.0 * 1024 * 1024)
    return gib_text(bytes);
  if (bytes >= 1024.0 * 1024)
    std::snprintf(text, sizeof text, "%.1f MiB", bytes / (1024.0 * 1024));
  else if (bytes >= 1024.0)
    std::snprintf(text, sizeof text, "%.1f KiB", bytes / 1024.0);
  else
    std::snprintf(text, sizeof text, "%.0f bytes", bytes);
  return text;
}

// Up to 64 genes, every row is sampled as one block and the estimate is an exact count. Beyond
// that, n = 1000 gives centres 125, 375, 625 and 875, so the blocks start at 117, 367, 617 and
// 867. At the smallest such n, 65, they start at 0, 16, 32 and 48: touching, but still apart.
Kernel_sample::Kernel_sample(std::size_t n) : n_(n) {
  if (n <= sample_block * sample_blocks) {
    if (n > 0) blocks_.emplace_back(0, n);
  } else {
    // Block k centred on (2k + 1) n / 8: evenly spread, never overlapping.
    for (std::size_t k = 0; k < sample_blocks; ++k) {
      const std::size_t centre = (2 * k + 1) * n / (2 * sample_blocks);
      const std::size_t first = std::min(n - sample_block, centre > sample_block / 2 ? centre - sample_block / 2 : 0);
      blocks_.emplace_back(first, sample_block);
    }
  }
  for (const auto& [first, count] : blocks_)
    for (std::size_t r = first; r < first + count; ++r) genes_.push_back(r);
  values_.assign(genes_.size() * n_, 0.0);
  // The values start as zeros, which could pass for real entries, so these flags record which rows
  // have really been filled.
  taken_.assign(genes_.size(), 0);
}

// Blocks may come in any order and may cut through a sampled block, since each sampled row is
// looked up by itself; rows outside the sample are ignored. Row r of the kernel lies at (r -
// first) * n in the block and goes to slot k of the sample.
void Kernel_sample::take(std::size_t first, std::size_t count, const double* rows) {
  for (std::size_t k = 0; k < genes_.size(); ++k) {
    const std::size_t r = genes_[k];
    if (r < first || r >= first + count) continue;
    std::copy(rows + (r - first) * n_, rows + (r - first + 1) * n_, values_.begin() + static_cast<std::ptrdiff_t>(k * n_));
    taken_[k] = 1;
  }
}

// A sample of no genes counts as complete, as all_of is true of an empty range.
bool Kernel_sample::complete() const { return std::all_of(taken_.begin(), taken_.end(), [](char t) { return t != 0; }); }

// Reads the kernel only at each sampled gene's neighbours, which lie between its two offsets in
// the adjacency. The sorted, distinct result stands in for the values on all the edges when
// thresholds are estimated.
std::vector<double> sample_edge_values(const PPI& network, const Kernel_sample& sample) {
  std::vector<double> values;
  for (std::size_t k = 0; k < sample.rows(); ++k) {
    const double* row = sample.row(k);
    if (!row) continue;
    const std::size_t a = sample.gene(k);
    for (std::size_t e = network.adjacency.offsets[a]; e < network.adjacency.offsets[a + 1]; ++e)
      values.push_back(row[network.adjacency.neighbours[e]]);
  }
  // The file's six digits (with -D -P) move a threshold far less than the sampling does.
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  return values;
}

List_estimate estimate_lists(const Parameter& parameters, const std::vector<double>& values,
                             const Kernel_sample& sample) {
  List_estimate estimate;
  const bool scan = parameters.parameter_greedy_search;
  const bool cluster = parameters.clustering_calc;
  const bool significance = cluster && parameters.permutations > 0;
  if (!scan && !cluster) return estimate;
  const double nan = std::numeric_limits<double>::quiet_NaN();

  // The thresholds as the run takes them from the values.
  std::vector<double> lists;
  if (scan) lists = scan_thresholds(values, scan_level(parameters.search_level));
  // With no edge values there is no threshold to find; the NaN put here is dropped below, leaving
  // no clustering floor.
  if (cluster)
    lists.push_back(values.empty() ? nan
                                   : clustering_threshold(values, parameters.clustering().neighborhood));
  std::vector<double> by_gene;
  if (significance) {
    by_gene.push_back(clustering_threshold(values, parameters.clustering().neighborhood));
    if (scan)
      for (double r : scan_neighborhoods(scan_level(parameters.search_level)))
        by_gene.push_back(clustering_threshold(values, r));
  }
  // Sorted ascending, so front() is the lowest threshold, and an entry that reaches any threshold
  // reaches that one. Counting against front() alone therefore covers them all.
  lists = distinct_without_nan(lists);
  by_gene = distinct_without_nan(by_gene);

  // Entries of the sampled rows at or above each floor: off the diagonal for the lists in
  // merge order (each pair once, so half of them), all of them for the lists by gene.
  std::uint64_t pairs = 0, genes = 0, sampled = 0, widest = 0;
  for (std::size_t k = 0; k < sample.rows(); ++k) {
    const double* row = sample.row(k);
    if (!row) continue;
    ++sampled;
    const std::size_t a = sample.gene(k);
    std::uint64_t in_row = 0;
    for (std::size_t c = 0; c < sample.n(); ++c) {
      // A NaN entry fails both comparisons and is counted in neither kind of list.
      if (!lists.empty() && c != a && row[c] >= lists.front()) ++in_row;
      if (!by_gene.empty() && row[c] >= by_gene.front()) ++genes;
    }
    pairs += in_row;
    widest = std::max(widest, in_row);
  }
  const std::size_t n = sample.n();
  // For example, 64 rows sampled of 10,000 give a scale of 156.25; 6,400 entries counted off the
  // diagonal then become 1,000,000, halved to 500,000 pairs. The test for 0 avoids a division by
  // zero when no row was taken.
  const double scale = sampled == 0 ? 0.0 : static_cast<double>(n) / static_cast<double>(sampled);
  const auto entries_in_order = static_cast<std::uint64_t>(static_cast<double>(pairs) * scale / 2);
  const auto entries_by_gene = static_cast<std::uint64_t>(static_cast<double>(genes) * scale);
  // An entry takes one byte more when the lists serve several thresholds: the 500,000 pairs above
  // need 2,500,000 bytes then, and 2,000,000 with a single threshold.
  const auto entry_bytes = [](std::size_t thresholds) -> std::uint64_t { return thresholds > 1 ? 5 : 4; };

  estimate.one_pass = candidate_fixed_bytes(n, lists.size()) + entries_in_order * entry_bytes(lists.size());
  // The least the lists in merge order can do with: one threshold and one row's entries at a time.
  // The widest row is not halved, and it is the widest of the sample, so a wider one may exist
  // elsewhere.
  estimate.least_in_order = candidate_fixed_bytes(n, 1) + widest * entry_bytes(1);
  if (significance) {
    estimate.one_pass += candidate_fixed_bytes(n, by_gene.size()) + entries_by_gene * entry_bytes(by_gene.size());
    // The lists by gene cannot be split by rows, so even their least holds the entries of all the
    // genes; only the number of thresholds drops to one.
    estimate.least_by_gene = candidate_fixed_bytes(n, 1) + entries_by_gene * entry_bytes(1);
  }
  return estimate;
}

namespace {

// Follows the layout of Kept_rows: a 4-byte column and an 8-byte value for each entry, and an
// 8-byte end for each row. 1,000 entries in 100 rows come to 12,800 bytes.
std::uint64_t kept_bytes(double entries, double n) {
  return static_cast<std::uint64_t>(entries * (sizeof(std::uint32_t) + sizeof(double)) + n * sizeof(std::uint64_t));
}

// Adds each comparison as 0 or 1. The diagonal counts too, as kept rows hold it like any other
// entry.
std::uint64_t entries_at_or_above(const double* row, std::size_t n, double floor) {
  std::uint64_t entries = 0;
  for (std::size_t c = 0; c < n; ++c) entries += row[c] >= floor;
  return entries;
}

}  // namespace

std::uint64_t kept_rows_estimate(const Kernel_sample& sample, double floor) {
  std::uint64_t entries = 0, sampled = 0;
  for (std::size_t k = 0; k < sample.rows(); ++k) {
    if (const double* row = sample.row(k)) {
      ++sampled;
      entries += entries_at_or_above(row, sample.n(), floor);
    }
  }
  const double n = static_cast<double>(sample.n());
  return kept_bytes(sampled == 0 ? 0.0 : static_cast<double>(entries) * n / static_cast<double>(sampled), n);
}

// The same estimate from count consecutive rows at hand instead of a sample. With no rows it comes
// down to the row ends alone, 8 n bytes.
std::uint64_t kept_rows_estimate(const double* rows, std::size_t count, std::size_t n, double floor) {
  std::uint64_t entries = 0;
  for (std::size_t k = 0; k < count; ++k) entries += entries_at_or_above(rows + k * n, n, floor);
  const double genes = static_cast<double>(n);
  return kept_bytes(count == 0 ? 0.0 : static_cast<double>(entries) * genes / static_cast<double>(count), genes);
}

// The cases go from worst to mildest, and the first that applies is the one reported: lists that
// cannot fit even a row at a time, permutation lists that cannot fit at one threshold, lists that
// need several passes, and last a total above the available memory. The result is empty when none
// applies.
std::string streamed_memory_warning(std::size_t n, std::uint64_t working, const List_estimate& lists,
                                    std::optional<std::uint64_t> available, std::uint64_t room) {
  if (lists.one_pass > room) {
    const std::string need = "Warning: the candidate lists of this run need about " +
                             memory_size_text(static_cast<double>(lists.one_pass)) + " in one pass";
    if (lists.least_in_order > room)
      return need + ", and about " + memory_size_text(static_cast<double>(lists.least_in_order)) +
             " even a row at a time, but only " + memory_size_text(static_cast<double>(room)) +
             " is available for them: the run will end when it reaches them.\n";
    if (lists.least_by_gene > room)
      return need + ", and those of the permutation test about " + memory_size_text(static_cast<double>(lists.least_by_gene)) +
             " even at a single threshold, which cannot be split, but only " + memory_size_text(static_cast<double>(room)) +
             " is available for them: the run will end when it reaches the permutation test.\n";
    return need + ", but only " + memory_size_text(static_cast<double>(room)) +
           " is available for them; they will be gathered in several passes over the kernel's rows, which takes "
           "longer.\n";
  }
  const double total = static_cast<double>(working) + static_cast<double>(lists.one_pass);
  // Reached only when the lists fit in their room, so this weighs them together with the working
  // memory; when the available memory is unknown, nothing is said.
  if (available && total > static_cast<double>(*available))
    return memory_warning(n, memory_size_text(total), memory_size_text(static_cast<double>(*available)));
  return {};
}
