#include "clustering/candidates.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/memory.h"
#include "core/stop.h"

#include <omp.h>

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
void walk_blocks(const Kernel_view& kernel, const std::vector<std::uint32_t>& gene,
                 const std::vector<std::uint32_t>& position, const std::vector<std::uint32_t>& wanted, Start start) {
  const double* k = kernel.data();
  const auto row_step = static_cast<std::size_t>(kernel.row_step());
  const auto column_step = static_cast<std::size_t>(kernel.column_step());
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
      const double* column = k + static_cast<std::size_t>(gene[p]) * column_step;
      // The core's own column-major matrix in its own loop, so that it keeps its unit step.
      if (row_step == 1)
        for (std::size_t j = 0; j < active; ++j) visitor.visit(j, p, column[source[j]]);
      else
        for (std::size_t j = 0; j < active; ++j) visitor.visit(j, p, column[source[j] * row_step]);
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

Candidate_lists::Row Candidate_lists::row(std::size_t i) const {
  if (!row_length.empty())
    return {row_position[i], level.empty() && row_level.empty() ? nullptr : row_level[i], row_length[i]};
  const std::size_t first = offsets[i];
  return {position.data() + first, level.empty() ? nullptr : level.data() + first, offsets[i + 1] - first};
}

namespace {

// A block from build_block of a builder made alike: count rows of [first, first + count) of
// n, with levels or without.
void check_block(const List_block& block, std::size_t first, std::size_t count, std::size_t n, bool levels) {
  const auto& start = block.start;
  bool fits = first <= n && count <= n - first && start.size() == count + 1 && start.front() == 0 &&
              start.back() == block.entry.size() && block.level.size() == (levels ? block.entry.size() : 0);
  for (std::size_t k = 0; fits && k < count; ++k) fits = start[k] <= start[k + 1];
  if (!fits) throw std::invalid_argument("a block of lists that does not fit its rows");
}

// Sorted distinct thresholds without NaN, at most 255.
std::vector<double> distinct_thresholds(const std::vector<double>& thresholds) {
  std::vector<double> kept;
  for (double t : thresholds)
    if (!std::isnan(t)) kept.push_back(t);
  std::sort(kept.begin(), kept.end());
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
  if (kept.size() > 255) throw std::invalid_argument("more than 255 thresholds for one set of lists");
  return kept;
}

// Whether a block of count rows of n values is worth the OpenMP threads. The loops over a
// block's rows hand out 16 rows at a time, so a block of 16 rows or fewer goes to one thread
// anyway, and a small block costs less than waking the others, which on a busy machine (where
// idle threads spin for their turn) can cost a thousand times the work. The result does not
// depend on it: each row writes only its own entries.
bool parallel_block(std::size_t count, std::size_t n) {
  constexpr std::size_t parallel_values = std::size_t{1} << 16;
  return count > 16 && count * n >= parallel_values && !omp_in_parallel();
}

// Entries of a block's rows gathered by count, then fill into one exact block of storage.
// wanted(k, visit) calls visit(index, value) for the entries of the block's k-th row that are
// kept, in the order they are stored; returns nothing.
template <class Each_row, class Store>
std::size_t gather_block(std::size_t count, std::size_t n, std::vector<std::size_t>& start, Each_row each_row,
                         Store store) {
  start.assign(count + 1, 0);
  const auto rows = static_cast<std::ptrdiff_t>(count);
#pragma omp parallel for schedule(dynamic, 16) if (parallel_block(count, n))
  for (std::ptrdiff_t k = 0; k < rows; ++k) {
    std::size_t kept = 0;
    each_row(static_cast<std::size_t>(k), [&](std::uint32_t, double) { ++kept; });
    start[static_cast<std::size_t>(k) + 1] = kept;
  }
  for (std::size_t k = 0; k < count; ++k) start[k + 1] += start[k];
  store(start[count]);
  return start[count];
}

}  // namespace

Candidate_builder::Candidate_builder(const Merge_layout& layout, const std::vector<double>& thresholds)
    : Candidate_builder(layout, thresholds, 0, layout.size()) {}

Candidate_builder::Candidate_builder(const Merge_layout& layout, const std::vector<double>& thresholds,
                                     std::size_t first, std::size_t end)
    : layout_(layout), position_of_(layout.size()) {
  const std::size_t n = layout.size();
  end_ = std::min(end, n);
  first_ = std::min(first, end_);
  for (std::size_t i = 0; i < n; ++i) position_of_[layout.gene[i]] = static_cast<std::uint32_t>(i);
  lists_.thresholds = distinct_thresholds(thresholds);
  lists_.rows = end_;
  lists_.row_position.assign(n, nullptr);
  lists_.row_length.assign(n, 0);
  if (lists_.thresholds.size() > 1) lists_.row_level.assign(n, nullptr);
  bytes_ = candidate_fixed_bytes(n, lists_.thresholds.size());
}

std::uint64_t candidate_fixed_bytes(std::size_t n, std::size_t thresholds) {
  return n * (sizeof(const std::uint32_t*) + sizeof(std::uint32_t) + (thresholds > 1 ? sizeof(const std::uint8_t*) : 0));
}

Candidate_counter::Candidate_counter(const Merge_layout& layout, double threshold)
    : layout_(layout), position_of_(layout.size()), threshold_(threshold), counts_(layout.size(), 0) {
  for (std::size_t i = 0; i < layout.size(); ++i) position_of_[layout.gene[i]] = static_cast<std::uint32_t>(i);
}

void Candidate_counter::add_rows(std::size_t first, std::size_t count, const double* rows) {
  throw_if_stop_requested();
  const std::size_t n = layout_.size();
  const auto block_rows = static_cast<std::ptrdiff_t>(count);
  // NaN reaches nothing; each row writes its own count.
#pragma omp parallel for schedule(dynamic, 16) if (parallel_block(count, n))
  for (std::ptrdiff_t k = 0; k < block_rows; ++k) {
    const std::size_t r = first + static_cast<std::size_t>(k);
    const std::uint32_t i = position_of_[r];
    const double* row = rows + static_cast<std::size_t>(k) * n;
    std::uint64_t kept = 0;
    for (std::uint32_t p = 0; p < i; ++p) kept += row[layout_.gene[p]] >= threshold_;
    counts_[i] = kept;
  }
}

std::vector<Position_range> position_ranges(const std::vector<std::uint64_t>& counts, std::size_t thresholds,
                                            std::uint64_t room) {
  const std::size_t n = counts.size();
  const std::uint64_t fixed = candidate_fixed_bytes(n, thresholds);
  const std::uint64_t entry_bytes = sizeof(std::uint32_t) + (thresholds > 1 ? 1 : 0);
  std::vector<Position_range> ranges;
  if (fixed > room) return {};
  const std::uint64_t entries_room = (room - fixed) / entry_bytes;
  for (std::size_t first = 0; first < n;) {
    std::uint64_t held = 0;
    std::size_t end = first;
    while (end < n && held + counts[end] <= entries_room) held += counts[end++];
    if (end == first) return {};  // one row alone does not fit
    ranges.push_back({first, end});
    first = end;
  }
  if (ranges.empty()) ranges.push_back({0, 0});
  return ranges;
}

void Candidate_builder::add_rows(std::size_t first, std::size_t count, const double* rows) {
  keep_block(first, count, build_block(first, count, rows));
}

List_block Candidate_builder::build_block(std::size_t first, std::size_t count, const double* rows) const {
  throw_if_stop_requested();
  const std::size_t n = layout_.size();
  List_block block;
  if (lists_.thresholds.empty() || count == 0) return block;
  const double floor = lists_.thresholds.front();
  const bool levels = lists_.thresholds.size() > 1;
  const std::vector<double>& thresholds = lists_.thresholds;
  // Gene r at merge position i keeps K(r, gene[p]) for p < i, ascending p, as make_candidates.
  auto each_row = [&](std::size_t k, auto&& keep) {
    const std::size_t r = first + k;
    const std::uint32_t i = position_of_[r];
    if (i < first_ || i >= end_) return;
    const double* row = rows + k * n;
    for (std::uint32_t p = 0; p < i; ++p) {
      const double value = row[layout_.gene[p]];
      if (value >= floor) keep(p, value);
    }
  };
  std::vector<std::uint32_t>& position = block.entry;
  std::vector<std::uint8_t>& level = block.level;
  const std::size_t entries = gather_block(count, n, block.start, each_row, [&](std::size_t total) {
    position.resize(total);
    if (levels) level.resize(total);
  });
  if (entries > 0) {
    const auto block_rows = static_cast<std::ptrdiff_t>(count);
#pragma omp parallel for schedule(dynamic, 16) if (parallel_block(count, n))
    for (std::ptrdiff_t k = 0; k < block_rows; ++k) {
      std::size_t at = block.start[static_cast<std::size_t>(k)];
      each_row(static_cast<std::size_t>(k), [&](std::uint32_t p, double value) {
        position[at] = p;
        if (levels)
          level[at] = static_cast<std::uint8_t>(std::upper_bound(thresholds.begin(), thresholds.end(), value) -
                                                thresholds.begin());
        ++at;
      });
    }
  }
  return block;
}

void Candidate_builder::keep_block(std::size_t first, std::size_t count, List_block block) {
  const bool levels = lists_.thresholds.size() > 1;
  if (lists_.thresholds.empty() || count == 0) return;
  check_block(block, first, count, layout_.size(), levels);
  const std::vector<std::size_t>& start = block.start;
  // A block built for other rows than this builder keeps would break its memory bound.
  for (std::size_t k = 0; k < count; ++k) {
    const std::uint32_t i = position_of_[first + k];
    if ((i < first_ || i >= end_) && start[k + 1] != start[k])
      throw std::invalid_argument("a block of lists with rows outside the builder's range");
  }
  for (std::size_t k = 0; k < count; ++k) {
    const std::uint32_t i = position_of_[first + k];
    lists_.row_position[i] = block.entry.data() + start[k];
    if (levels) lists_.row_level[i] = block.level.data() + start[k];
    lists_.row_length[i] = static_cast<std::uint32_t>(start[k + 1] - start[k]);
  }
  bytes_ += block.entry.size() * (sizeof(std::uint32_t) + (levels ? 1 : 0));
  // Moving the vectors keeps their storage, so the pointers above stay valid.
  lists_.position_blocks.push_back(std::move(block.entry));
  if (levels) lists_.level_blocks.push_back(std::move(block.level));
}

Candidate_lists Candidate_builder::finish() { return std::move(lists_); }

std::size_t Gene_lists::rank(double value) const {
  if (std::isnan(value)) return thresholds.size();
  const auto at = std::lower_bound(thresholds.begin(), thresholds.end(), value);
  if (at == thresholds.end() || *at != value)
    throw std::invalid_argument("the gene lists were not built for this threshold");
  return static_cast<std::size_t>(at - thresholds.begin());
}

Gene_lists_builder::Gene_lists_builder(std::size_t n, double threshold)
    : Gene_lists_builder(n, std::vector<double>{threshold}) {}

Gene_lists_builder::Gene_lists_builder(std::size_t n, const std::vector<double>& thresholds) : n_(n) {
  lists_.thresholds = distinct_thresholds(thresholds);
  lists_.threshold = lists_.thresholds.empty() ? std::numeric_limits<double>::quiet_NaN() : lists_.thresholds.front();
  lists_.row_column.assign(n, nullptr);
  lists_.row_length.assign(n, 0);
  const bool levels = lists_.thresholds.size() > 1;
  if (levels) lists_.row_level.assign(n, nullptr);
  bytes_ = n * (sizeof(const std::uint32_t*) + sizeof(std::uint32_t) + (levels ? sizeof(const std::uint8_t*) : 0));
}

void Gene_lists_builder::add_rows(std::size_t first, std::size_t count, const double* rows) {
  keep_block(first, count, build_block(first, count, rows));
}

List_block Gene_lists_builder::build_block(std::size_t, std::size_t count, const double* rows) const {
  throw_if_stop_requested();
  const std::size_t n = n_;
  const double threshold = lists_.threshold;
  List_block block;
  if (count == 0 || std::isnan(threshold)) return block;
  const std::vector<double>& thresholds = lists_.thresholds;
  const bool levels = thresholds.size() > 1;
  auto each_row = [&](std::size_t k, auto&& keep) {
    const double* row = rows + k * n;
    for (std::uint32_t c = 0; c < n; ++c)
      if (row[c] >= threshold) keep(c, row[c]);
  };
  std::vector<std::uint32_t>& column = block.entry;
  std::vector<std::uint8_t>& level = block.level;
  const std::size_t entries = gather_block(count, n, block.start, each_row, [&](std::size_t total) {
    column.resize(total);
    if (levels) level.resize(total);
  });
  if (entries > 0) {
    const auto block_rows = static_cast<std::ptrdiff_t>(count);
#pragma omp parallel for schedule(dynamic, 16) if (parallel_block(count, n))
    for (std::ptrdiff_t k = 0; k < block_rows; ++k) {
      std::size_t at = block.start[static_cast<std::size_t>(k)];
      each_row(static_cast<std::size_t>(k), [&](std::uint32_t c, double value) {
        if (levels)
          level[at] = static_cast<std::uint8_t>(std::upper_bound(thresholds.begin(), thresholds.end(), value) -
                                                thresholds.begin());
        column[at++] = c;
      });
    }
  }
  return block;
}

void Gene_lists_builder::keep_block(std::size_t first, std::size_t count, List_block block) {
  if (count == 0 || std::isnan(lists_.threshold)) return;
  const bool levels = lists_.thresholds.size() > 1;
  check_block(block, first, count, n_, levels);
  const std::vector<std::size_t>& start = block.start;
  for (std::size_t k = 0; k < count; ++k) {
    lists_.row_column[first + k] = block.entry.data() + start[k];
    if (levels) lists_.row_level[first + k] = block.level.data() + start[k];
    lists_.row_length[first + k] = static_cast<std::uint32_t>(start[k + 1] - start[k]);
  }
  bytes_ += block.entry.size() * (sizeof(std::uint32_t) + (levels ? 1 : 0));
  lists_.blocks.push_back(std::move(block.entry));
  if (levels) lists_.level_blocks.push_back(std::move(block.level));
}

namespace {

// A block of rows copied out of a held kernel: small enough that the rows a column is written
// across stay in cache (about 50 rows at 20,000 genes), large enough for few passes.
constexpr std::uint64_t kernel_row_block_bytes = std::uint64_t{8} << 20;

// Lists by gene outgrew their room; held: their bytes then.
struct Gene_lists_overflow {
  std::uint64_t held;
};

}  // namespace

void visit_kernel_rows(const Kernel_view& kernel, const Kernel_rows_visitor& visit) {
  const auto n = static_cast<std::size_t>(kernel.rows());
  if (n == 0) return;
  const std::size_t block =
      std::min(n, std::max<std::size_t>(16, kernel_row_block_bytes / (sizeof(double) * n)));
  const double* k = kernel.data();
  if (kernel.row_major()) {
    // The rows are already where a visitor wants them.
    for (std::size_t first = 0; first < n; first += block) {
      throw_if_stop_requested();
      visit(first, std::min(block, n - first), k + first * n);
    }
    return;
  }
  std::vector<double> rows(block * n);
  const auto columns = static_cast<std::ptrdiff_t>(n);
  for (std::size_t first = 0; first < n; first += block) {
    throw_if_stop_requested();
    const std::size_t count = std::min(block, n - first);
    // Column c holds K(first .. first + count - 1, c) in a run; each goes to its row.
#pragma omp parallel for schedule(static) if (n >= 256 && !omp_in_parallel())
    for (std::ptrdiff_t c = 0; c < columns; ++c) {
      const double* column = k + static_cast<std::size_t>(c) * n + first;
      double* to = rows.data() + c;
      for (std::size_t j = 0; j < count; ++j) to[j * n] = column[j];
    }
    visit(first, count, rows.data());
  }
}

std::optional<Gene_lists> gather_gene_lists(std::size_t n, const std::vector<double>& thresholds,
                                            std::uint64_t room, const Kernel_row_source& rows_of,
                                            std::uint64_t* held) {
  const Gene_lists_feed feed = [&](Gene_lists_builder& genes, const std::function<void()>& kept) {
    rows_of([&](std::size_t first, std::size_t count, const double* rows) {
      genes.add_rows(first, count, rows);
      kept();
    });
  };
  return gather_gene_lists(n, thresholds, room, feed, held);
}

std::optional<Gene_lists> gather_gene_lists(std::size_t n, const std::vector<double>& thresholds,
                                            std::uint64_t room, const Gene_lists_feed& feed, std::uint64_t* held) {
  try {
    Gene_lists_builder genes(n, thresholds);
    feed(genes, [&] {
      if (genes.bytes() > room) throw Gene_lists_overflow{genes.bytes()};
    });
    return genes.finish();
  } catch (const Gene_lists_overflow& overflow) {
    if (held) *held = overflow.held;
    return std::nullopt;
  }
}

void gene_lists_in_groups(
    const std::vector<double>& thresholds, const std::vector<std::size_t>& group,
    const std::function<std::optional<Gene_lists>(const std::vector<double>& wanted)>& build,
    const std::function<void(const std::vector<std::size_t>& indices, const Gene_lists& lists)>& use,
    const std::function<void(std::size_t index)>& alone) {
  if (group.empty()) return;
  std::vector<double> wanted;
  for (auto c : group) wanted.push_back(thresholds[c]);
  if (const std::optional<Gene_lists> lists = build(wanted)) {
    use(group, *lists);
    return;
  }
  if (group.size() == 1) {
    alone(group.front());
    return;
  }
  const auto middle = group.begin() + static_cast<std::ptrdiff_t>(group.size() / 2);
  gene_lists_in_groups(thresholds, std::vector<std::size_t>(group.begin(), middle), build, use, alone);
  gene_lists_in_groups(thresholds, std::vector<std::size_t>(middle, group.end()), build, use, alone);
}

std::uint64_t candidate_budget_bytes(std::size_t n, std::optional<std::uint64_t> cap) {
  const double share = kernel_share * 8.0 * static_cast<double>(n) * static_cast<double>(n);
  return std::min(static_cast<std::uint64_t>(share) + fixed_bytes, list_room_bytes(cap));
}

std::optional<Candidate_lists> make_candidates(const Kernel_view& kernel, const Merge_layout& layout,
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

Hit_reader::Hit_reader(const Merge_layout& layout, Kernel_entries entries, double threshold)
    : kernel_(entries.kernel),
      layout_(layout),
      candidates_(entries.candidates),
      gene_lists_(entries.genes),
      threshold_(threshold),
      rows_(candidates_ ? candidates_->rows : layout.size()) {
  if (candidates_) {
    rank_ = candidates_->rank(threshold);
  } else if (gene_lists_) {
    rank_ = gene_lists_->rank(threshold);
    if (gene_lists_->row_length.size() != layout.size())
      throw std::invalid_argument("the gene lists were built for another number of genes");
    position_of_.resize(layout.size());
    for (std::size_t i = 0; i < layout.size(); ++i) position_of_[layout.gene[i]] = static_cast<std::uint32_t>(i);
  } else {
    row_.resize(layout.size());
  }
}

void Hit_reader::collect(Module_slots& modules, std::uint32_t i, std::vector<std::uint32_t>& hits) {
  if (candidates_) {
    const Candidate_lists::Row row = candidates_->row(i);
    if (row.level)
      modules.collect_hits(row.position, row.level, row.count, i, rank_, hits);
    else if (rank_ == 0)
      modules.collect_hits(row.position, row.count, i, hits);
    else
      hits.clear();
    return;
  }
  if (gene_lists_) {
    // The row's genes placed before gene i. Unsorted: a pass's modules do not depend on the
    // order of the hits, only on which modules they lie in.
    const std::size_t r = layout_.gene[i];
    const std::uint32_t* column = gene_lists_->row_column[r];
    earlier_.clear();
    if (gene_lists_->row_level.empty()) {
      if (rank_ == 0)
        for (std::uint32_t e = 0; e < gene_lists_->row_length[r]; ++e) {
          const std::uint32_t p = position_of_[column[e]];
          if (p < i) earlier_.push_back(p);
        }
    } else {
      const std::uint8_t* level = gene_lists_->row_level[r];
      for (std::uint32_t e = 0; e < gene_lists_->row_length[r]; ++e) {
        const std::uint32_t p = position_of_[column[e]];
        if (p < i && level[e] > rank_) earlier_.push_back(p);
      }
    }
    modules.collect_hits(earlier_.data(), earlier_.size(), i, hits);
    return;
  }
  // K(gene[i], gene[p]): in column gene[p] of a column-major kernel, one strided read per entry.
  const std::size_t r = layout_.gene[i];
  const double* k = kernel_->data() + r * static_cast<std::size_t>(kernel_->row_step());
  const auto column_step = static_cast<std::size_t>(kernel_->column_step());
  for (std::uint32_t p = 0; p < i; ++p) row_[p] = k[static_cast<std::size_t>(layout_.gene[p]) * column_step];
  modules.collect_hits(row_.data(), i, threshold_, hits);
}
