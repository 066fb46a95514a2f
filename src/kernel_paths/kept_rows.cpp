/*
 * Keeps the kernel entries at or above a floor, so that later passes can get rows back without
 * computing them again. take compresses runs of rows into blocks, each with column numbers, values
 * and the end of every row's entries. If the rows come out of order or the memory cap would be
 * passed, everything is dropped and whole_ goes false. The adapter at the end serves a request
 * from the store when holds agrees, and otherwise passes it to another row computer.
 */
#include "kernel_paths/kept_rows.h"

#include <algorithm>
#include <limits>

#include "propagation/kernel_blocks.h"

namespace {

// Six significant digits move a value by at most half a unit in its sixth digit, 5e-6 of it:
// a value outside these bounds of the floor stays on its side after the text.
constexpr double text_band = 1e-5;

}  // namespace

Kept_rows::Kept_rows(std::size_t n, double floor, bool through_text, std::uint64_t cap)
    : n_(n), floor_(floor), through_text_(through_text), cap_(cap) {}

// Swapping with an empty vector releases the memory, which clear() would not. Afterwards take
// returns at once, and covers and holds answer false.
void Kept_rows::let_go() {
  whole_ = false;
  bytes_ = 0;
  std::vector<Block>().swap(blocks_);
}

// Rows must arrive in ascending order. A gap between calls is allowed, but a row taken twice or
// one past n_ gives up the whole store.
void Kept_rows::take(std::size_t first, std::size_t count, const double* rows) {
  if (!whole_ || count == 0) return;
  if (first < next_ || first + count > n_) {
    let_go();
    return;
  }
  // With a floor of 0.001 the band runs from 0.00099999 to 0.00101 at the widest rounding, and
  // only values inside it pay for the text conversion. A NaN fails every comparison and is not
  // kept.
  const double floor = floor_, low = floor_ * (1 - text_band), high = floor_ * (1 + text_band);
  const bool text = through_text_;
  const std::size_t n = n_;
  // As the later looks see an entry: through the text only near the floor to decide, since
  // the text cannot carry a value across it from farther away.
  const auto kept = [=](double value) {
    if (!text) return value >= floor;
    if (value >= high) return true;
    return value >= low && through_kernel_text(value) >= floor;
  };
  Block block;
  block.first = first;
  block.count = count;
  block.ends.resize(count);
  const auto rows_now = static_cast<std::ptrdiff_t>(count);
  const bool parallel = count * n > 65536;
#pragma omp parallel for schedule(static) if (parallel)
  for (std::ptrdiff_t k = 0; k < rows_now; ++k) {
    const double* row = rows + static_cast<std::size_t>(k) * n;
    std::uint64_t entries = 0;
    for (std::size_t c = 0; c < n; ++c) entries += kept(row[c]);
    block.ends[static_cast<std::size_t>(k)] = entries;
  }
  std::uint64_t total = 0;
  // Turns the counts into running ends: 2, 0, 3 becomes 2, 2, 5, so row k owns the entries from
  // ends[k-1] up to ends[k].
  for (auto& end : block.ends) end = total += end;
  // The cost is known before the large arrays are allocated, so the cap is checked first. With
  // 4-byte columns and 8-byte values, 2 rows with 5 entries cost 16 + 60 = 76 bytes.
  const std::uint64_t bytes = count * sizeof(std::uint64_t) + total * (sizeof(std::uint32_t) + sizeof(double));
  if (bytes_ + bytes > cap_) {
    let_go();
    return;
  }
  block.columns.resize(total);
  block.values.resize(total);
#pragma omp parallel for schedule(static) if (parallel)
  // The second pass must use the same test as the counting pass, or rows would overrun their
  // ranges. As the ranges do not overlap, the threads need no locking.
  for (std::ptrdiff_t k = 0; k < rows_now; ++k) {
    const double* row = rows + static_cast<std::size_t>(k) * n;
    std::uint64_t at = k == 0 ? 0 : block.ends[static_cast<std::size_t>(k) - 1];
    for (std::size_t c = 0; c < n; ++c) {
      if (!kept(row[c])) continue;
      block.columns[at] = static_cast<std::uint32_t>(c);
      block.values[at] = text ? through_kernel_text(row[c]) : row[c];
      ++at;
    }
  }
  bytes_ += bytes;
  next_ = first + count;
  blocks_.push_back(std::move(block));
}

bool Kept_rows::covers(double floor) const { return whole_ && !(floor_ > floor); }

// The blocks ascend, so only the last one starting at or before row can hold it. With blocks of
// rows 0-3 and 6-7, row 5 finds the first block, lies past its end and gives blocks_.size(),
// meaning none.
std::size_t Kept_rows::block_of(std::size_t row) const {
  const auto after = std::upper_bound(blocks_.begin(), blocks_.end(), row,
                                      [](std::size_t r, const Block& block) { return r < block.first; });
  if (after == blocks_.begin()) return blocks_.size();
  const auto b = static_cast<std::size_t>(after - blocks_.begin()) - 1;
  return row < blocks_[b].first + blocks_[b].count ? b : blocks_.size();
}

bool Kept_rows::holds(std::size_t first, std::size_t count) const {
  if (!whole_ || count == 0) return false;
  // Blocks taken one after another without a gap hold the rows across them.
  for (std::size_t b = block_of(first); b < blocks_.size(); ++b) {
    const std::size_t end = blocks_[b].first + blocks_[b].count;
    if (first + count <= end) return true;
    if (b + 1 == blocks_.size() || blocks_[b + 1].first != end) return false;
  }
  return false;
}

// Call only after holds has agreed to the same range, since the block index is used unchecked.
void Kept_rows::fill(std::size_t first, std::size_t count, double* out) const {
  const std::size_t n = n_;
  const auto rows_now = static_cast<std::ptrdiff_t>(count);
#pragma omp parallel for schedule(static) if (count * n > 65536)
  for (std::ptrdiff_t k = 0; k < rows_now; ++k) {
    const std::size_t r = first + static_cast<std::size_t>(k);
    const Block& block = blocks_[block_of(r)];
    const std::size_t i = r - block.first;
    double* row = out + static_cast<std::size_t>(k) * n;
    // Dropped entries read as NaN, not 0: their value is unknown, but a test such as value >=
    // floor still rejects them.
    std::fill(row, row + n, std::numeric_limits<double>::quiet_NaN());
    for (std::uint64_t e = i == 0 ? 0 : block.ends[i - 1]; e < block.ends[i]; ++e) row[block.columns[e]] = block.values[e];
  }
}

namespace {

class Kept_row_computer final : public Kernel_row_computer {
 public:
  Kept_row_computer(const Kept_rows& kept, Kernel_row_computer& rest) : kept_(kept), rest_(rest) {}
  std::size_t size() const override { return kept_.size(); }
  bool usable() const override { return rest_.usable(); }
  bool rows(std::size_t first, std::size_t count, double* out) override {
    // A range held only in part goes to rest as a whole.
    if (!kept_.holds(first, count)) return rest_.rows(first, count, out);
    kept_.fill(first, count, out);
    return true;
  }

 private:
  const Kept_rows& kept_;
  Kernel_row_computer& rest_;
};

}  // namespace

// The result refers to both arguments without owning them, so they must outlive it.
std::unique_ptr<Kernel_row_computer> kept_kernel_rows(const Kept_rows& kept, Kernel_row_computer& rest) {
  return std::make_unique<Kept_row_computer>(kept, rest);
}
