#include "clustering/candidates.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/memory.h"
#include "core/stop.h"

namespace {

// The lists' share of one n x n matrix of doubles (see candidate_budget_bytes).
constexpr double kernel_share = 0.2;
// Part of the run's fixed allowance that the lists may use whatever n.
constexpr std::uint64_t fixed_bytes = std::uint64_t{64} << 20;

// Kernel rows read together. The column-major kernel is read down each column in runs of
// about this many rows (8 KiB): every column a block visits costs a page-table walk, which
// in a virtual machine costs more than the reads, so with runs of a few cache lines (64
// rows) the walks took most of the time. The block's counters stay in L1.
constexpr std::size_t block_rows = 1024;

// Walks the entries K(r, gene[p]), p < position[r], of the wanted kernel rows, column after
// column (p ascending), in blocks of block_rows wanted rows run in parallel. Each block makes
// its own visitor, start(count, source) with source[j] the kernel row of its j-th row, which
// sees visit(j, p, value) for each entry of that row in ascending p, then finish().
template <class Start>
void walk_blocks(const Kernel_matrix& kernel, const std::vector<std::uint32_t>& gene,
                 const std::vector<std::uint32_t>& position, const std::vector<std::uint32_t>& wanted, Start start) {
  const double* k = kernel.data();
  const std::size_t ld = static_cast<std::size_t>(kernel.rows());
  const std::ptrdiff_t blocks = static_cast<std::ptrdiff_t>((wanted.size() + block_rows - 1) / block_rows);
#pragma omp parallel for schedule(dynamic, 1) if (blocks > 1)
  for (std::ptrdiff_t b = 0; b < blocks; ++b) {
    if (stop_requested()) continue;
    const std::size_t first = static_cast<std::size_t>(b) * block_rows;
    const std::size_t count = std::min(block_rows, wanted.size() - first);
    // The block's rows, longest first, so that the rows still taking column p are a prefix.
    std::uint32_t source[block_rows];
    std::uint32_t length[block_rows] = {};
    std::copy(wanted.begin() + static_cast<std::ptrdiff_t>(first),
              wanted.begin() + static_cast<std::ptrdiff_t>(first + count), source);
    std::sort(source, source + count, [&](std::uint32_t a, std::uint32_t c) { return position[a] > position[c]; });
    for (std::size_t j = 0; j < count; ++j) length[j] = position[source[j]];
    auto visitor = start(count, source);
    std::size_t active = count;
    for (std::size_t p = 0; p < length[0]; ++p) {
      while (length[active - 1] <= p) --active;
      const double* column = k + static_cast<std::size_t>(gene[p]) * ld;
      for (std::size_t j = 0; j < active; ++j) visitor.visit(j, p, column[source[j]]);
    }
    visitor.finish();
  }
  throw_if_stop_requested();
}

// Counts the entries of each of a block's rows that reach floor (NaN never does).
struct Count_block {
  const std::uint32_t* source;
  std::size_t count;
  const std::vector<std::uint32_t>& position;
  std::vector<std::uint32_t>& total;  // by merge position
  double floor;
  std::uint32_t tally[block_rows] = {};

  void visit(std::size_t j, std::size_t, double value) { tally[j] += value >= floor; }
  void finish() {
    for (std::size_t j = 0; j < count; ++j) total[position[source[j]]] = tally[j];
  }
};

// Writes the entries of a block's rows that reach the floor at their rows' offsets.
struct Fill_block {
  Candidate_lists& lists;
  std::size_t cursor[block_rows];

  void visit(std::size_t j, std::size_t p, double value) {
    if (!(value >= lists.thresholds.front())) return;
    lists.position[cursor[j]] = static_cast<std::uint32_t>(p);
    if (!lists.level.empty()) {
      const auto reached = std::upper_bound(lists.thresholds.begin(), lists.thresholds.end(), value);
      lists.level[cursor[j]] = static_cast<std::uint8_t>(reached - lists.thresholds.begin());
    }
    ++cursor[j];
  }
  void finish() {}
};

}  // namespace

std::size_t Candidate_lists::rank(double threshold) const {
  if (std::isnan(threshold)) return thresholds.size();
  const auto at = std::lower_bound(thresholds.begin(), thresholds.end(), threshold);
  if (at == thresholds.end() || *at != threshold)
    throw std::invalid_argument("the candidate lists were not built for this threshold");
  return static_cast<std::size_t>(at - thresholds.begin());
}

std::uint64_t candidate_budget_bytes(std::size_t n) {
  const double share = kernel_share * 8.0 * static_cast<double>(n) * static_cast<double>(n);
  std::uint64_t budget = static_cast<std::uint64_t>(share) + fixed_bytes;
  if (const auto available = available_memory_bytes()) {
    // The same margin as memory_fits: 5% and 64 MiB for the rest of the process.
    const std::uint64_t margin = *available / 20 + (std::uint64_t{64} << 20);
    budget = std::min(budget, *available > margin ? *available - margin : 0);
  }
  return budget;
}

std::optional<Candidate_lists> make_candidates(const Kernel_matrix& kernel, const Merge_layout& layout,
                                               const std::vector<double>& thresholds, std::uint64_t budget_bytes,
                                               std::size_t rows) {
  const std::size_t n = layout.size();
  Candidate_lists lists;
  for (double t : thresholds)
    if (!std::isnan(t)) lists.thresholds.push_back(t);
  std::sort(lists.thresholds.begin(), lists.thresholds.end());
  lists.thresholds.erase(std::unique(lists.thresholds.begin(), lists.thresholds.end()), lists.thresholds.end());
  if (lists.thresholds.size() > 255) throw std::invalid_argument("more than 255 thresholds for one set of lists");
  lists.rows = std::min(rows, n);
  const bool levels = lists.thresholds.size() > 1;
  const std::uint64_t entry_bytes = sizeof(std::uint32_t) + (levels ? 1 : 0);
  const std::uint64_t offset_bytes = (lists.rows + 1) * sizeof(std::size_t);
  if (offset_bytes > budget_bytes) return std::nullopt;

  std::vector<std::uint32_t> position(n);
  for (std::size_t i = 0; i < n; ++i) position[layout.gene[i]] = static_cast<std::uint32_t>(i);
  // Kernel rows that own a row with entries, ascending, so that a block reads a short run of
  // each column. None when no threshold can be reached.
  std::vector<std::uint32_t> wanted;
  if (!lists.thresholds.empty()) {
    wanted.reserve(lists.rows);
    for (std::uint32_t r = 0; r < n; ++r)
      if (position[r] > 0 && position[r] < lists.rows) wanted.push_back(r);
  }
  const double floor = lists.thresholds.empty() ? 0.0 : lists.thresholds.front();

  // Count, then fill the exact space: the lists are never copied or grown, and an
  // over-budget request allocates nothing.
  std::vector<std::uint32_t> total(lists.rows, 0);
  walk_blocks(kernel, layout.gene, position, wanted, [&](std::size_t count, const std::uint32_t* source) {
    return Count_block{source, count, position, total, floor};
  });
  lists.offsets.resize(lists.rows + 1);
  lists.offsets[0] = 0;
  for (std::size_t i = 0; i < lists.rows; ++i) lists.offsets[i + 1] = lists.offsets[i] + total[i];
  const std::uint64_t entries = lists.offsets[lists.rows];
  if (entries > (budget_bytes - offset_bytes) / entry_bytes) return std::nullopt;
  std::vector<std::uint32_t>().swap(total);

  lists.position.resize(entries);
  if (levels) lists.level.resize(entries);
  walk_blocks(kernel, layout.gene, position, wanted, [&](std::size_t count, const std::uint32_t* source) {
    Fill_block block{lists, {}};
    for (std::size_t j = 0; j < count; ++j) block.cursor[j] = lists.offsets[position[source[j]]];
    return block;
  });
  return lists;
}

Hit_reader::Hit_reader(const Kernel_matrix& kernel, const Merge_layout& layout, const Candidate_lists* candidates,
                       double threshold)
    : kernel_(kernel),
      layout_(layout),
      candidates_(candidates),
      threshold_(threshold),
      rows_(candidates ? candidates->rows : layout.size()) {
  if (candidates)
    rank_ = candidates->rank(threshold);
  else
    row_.resize(layout.size());
}

void Hit_reader::collect(Module_slots& modules, std::uint32_t i, std::vector<std::uint32_t>& hits) {
  if (candidates_) {
    const Candidate_lists& lists = *candidates_;
    const std::size_t first = lists.offsets[i];
    const std::size_t count = lists.offsets[i + 1] - first;
    if (!lists.level.empty())
      modules.collect_hits(lists.position.data() + first, lists.level.data() + first, count, i, rank_, hits);
    else if (rank_ == 0)
      modules.collect_hits(lists.position.data() + first, count, i, hits);
    else
      hits.clear();
    return;
  }
  // K(gene[i], gene[p]) sits in column gene[p]: one strided read per entry.
  const double* k = kernel_.data();
  const std::size_t ld = static_cast<std::size_t>(kernel_.rows());
  const std::size_t r = layout_.gene[i];
  for (std::uint32_t p = 0; p < i; ++p) row_[p] = k[static_cast<std::size_t>(layout_.gene[p]) * ld + r];
  modules.collect_hits(row_.data(), i, threshold_, hits);
}
