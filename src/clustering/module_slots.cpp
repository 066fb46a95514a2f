/*
 * Keeps the modules of a greedy pass in slots, fixed indices that stay put while the module number
 * attached to them changes. The collect_hits forms turn the earlier genes similar to gene i into
 * slots, and found, join or merge then places the gene. These three keep the gene-to-slot and
 * number-to-slot tables, the member lists and the counts in step. When sizes are tracked they also
 * maintain an index by size, which second_largest_below searches.
 */
#include "clustering/module_slots.h"

// Each founding uses up one gene and slots are not reused, so n slots are enough and these arrays
// never grow.
Module_slots::Module_slots(std::size_t n, bool track_sizes)
    : track_sizes_(track_sizes), slot_of_(n, unplaced), mark_(n, unplaced), size_(n), seeds_(n), number_(n),
      members_(n) {}

void Module_slots::collect_hits(const double* row, std::uint32_t i, double x, std::vector<std::uint32_t>& hits) {
  hits.clear();
  // Most entries usually miss: testing a block at a time lets the compiler vectorise the
  // tests and skips blocks without a hit. Inside a block with hits they are compacted without
  // branches, since at loose thresholds a hit is too common to predict.
  constexpr std::uint32_t block = 16;
  std::uint32_t found[block];
  std::uint32_t p = 0;
  for (; p + block <= i; p += block) {
    int any = 0;
    for (std::uint32_t k = 0; k < block; ++k) any |= row[p + k] >= x;
    if (!any) continue;
    std::uint32_t count = 0;
    for (std::uint32_t k = 0; k < block; ++k) {
      // Every position is written, but count moves on only for a hit, so the next write covers a
      // miss. With hits at k = 1 and 3, found starts with p + 1, p + 3.
      found[count] = p + k;
      count += row[p + k] >= x;
    }
    for (std::uint32_t k = 0; k < count; ++k) note_hit(found[k], i, hits);
  }
  // The last i % 16 positions: for i = 20 the block covers 0 to 15 and this loop 16 to 19.
  for (; p < i; ++p)
    if (row[p] >= x) note_hit(p, i, hits);
}

void Module_slots::collect_hits(const std::uint32_t* position, std::size_t count, std::uint32_t i,
                                std::vector<std::uint32_t>& hits) {
  hits.clear();
  for (std::size_t k = 0; k < count; ++k) note_hit(position[k], i, hits);
}

// One list serves several thresholds: an entry of level 2 is a hit at ranks 0 and 1 but not at
// rank 2.
void Module_slots::collect_hits(const std::uint32_t* position, const std::uint8_t* level, std::size_t count,
                                std::uint32_t i, std::size_t rank, std::vector<std::uint32_t>& hits) {
  hits.clear();
  for (std::size_t k = 0; k < count; ++k)
    if (level[k] > rank) note_hit(position[k], i, hits);
}

std::uint32_t Module_slots::found(std::uint32_t p, int number, bool seed) {
  const std::uint32_t slot = slots_++;
  slot_of_[p] = slot;
  size_[slot] = 1;
  seeds_[slot] = seed ? 1 : 0;
  members_[slot].assign(1, p);
  number_[slot] = number;
  if (slot_of_number_.size() <= static_cast<std::size_t>(number)) slot_of_number_.resize(number + 1, unplaced);
  slot_of_number_[number] = slot;
  index_size(slot);
  return slot;
}

// The slot leaves the size index under its old size and returns under the new one, since the index
// is keyed by size.
void Module_slots::join(std::uint32_t slot, std::uint32_t p, bool seed) {
  unindex_size(slot);
  slot_of_[p] = slot;
  members_[slot].push_back(p);
  ++size_[slot];
  seeds_[slot] += seed ? 1 : 0;
  index_size(slot);
}

// Hits must be non-empty and distinct. The largest module keeps its slot, the first winning a tie,
// so a gene changes slot only when its module at least doubles, at most about log2(n) times.
std::uint32_t Module_slots::merge(const std::vector<std::uint32_t>& hits, std::uint32_t p, int number, bool seed) {
  std::uint32_t keep = hits[0];
  for (auto slot : hits)
    if (size_[slot] > size_[keep]) keep = slot;
  for (auto slot : hits) {
    unindex_size(slot);  // before any size changes: the index is found by size
    slot_of_number_[number_[slot]] = unplaced;
  }
  for (auto slot : hits) {
    if (slot == keep) continue;
    for (auto q : members_[slot]) slot_of_[q] = keep;
    members_[keep].insert(members_[keep].end(), members_[slot].begin(), members_[slot].end());
    size_[keep] += size_[slot];
    seeds_[keep] += seeds_[slot];
    // Swapping with an empty vector gives the memory back, which clear() would not.
    std::vector<std::uint32_t>().swap(members_[slot]);
  }
  slot_of_[p] = keep;
  members_[keep].push_back(p);
  ++size_[keep];
  seeds_[keep] += seed ? 1 : 0;
  number_[keep] = number;
  if (slot_of_number_.size() <= static_cast<std::size_t>(number)) slot_of_number_.resize(number + 1, unplaced);
  slot_of_number_[number] = keep;
  index_size(keep);
  return keep;
}

bool Module_slots::exists(int number) const {
  return number >= 0 && static_cast<std::size_t>(number) < slot_of_number_.size() &&
         slot_of_number_[number] != unplaced;
}

// With sizes 3, 7 and 12, limit 12 finds 7; limit 3 returns false and leaves the outputs
// untouched.
bool Module_slots::second_largest_below(int limit, int& number, int& size, int& seeds) const {
  auto it = by_size_.lower_bound(limit);
  if (it == by_size_.begin()) return false;
  --it;
  number = *it->second.begin();
  size = it->first;
  seeds = seeds_[slot_of_number_[number]];
  return true;
}

void Module_slots::index_size(std::uint32_t slot) {
  if (track_sizes_) by_size_[size_[slot]].insert(number_[slot]);
}

void Module_slots::unindex_size(std::uint32_t slot) {
  if (!track_sizes_) return;
  auto it = by_size_.find(size_[slot]);
  it->second.erase(number_[slot]);
  // Empty sizes must go, because second_largest_below takes the first number of whatever size it
  // finds.
  if (it->second.empty()) by_size_.erase(it);
}
