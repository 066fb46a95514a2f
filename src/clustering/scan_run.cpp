#include "clustering/scan_run.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <map>
#include <stdexcept>

#include "text/number.h"

Scan_level scan_level(int level) {
  switch (level) {
    case 1: return {0.95, 0.05, 0.695};
    case 2: return {0.98, 0.02, 0.695};
    case 3: return {0.99, 0.01, 0.695};
    case 4: return {0.99, 0.01, 0.005};
  }
  throw std::out_of_range("search level " + std::to_string(level) + " is not 1 to 4");
}

std::vector<double> scan_thresholds(const std::vector<double>& values, const Scan_level& level) {
  std::vector<double> thresholds;
  if (values.empty()) return thresholds;
  // q is walked down by repeated subtraction, never recomputed: with m = 101 the second
  // index is 89, not 90, because 0.95 - 0.05 lies just below 0.9.
  for (double q = level.start; q >= level.limit; q -= level.step)
    thresholds.push_back(values[quantile_index(values.size(), q)]);
  return thresholds;
}

std::vector<char> seed_flags(const Merge_layout& layout, const std::set<std::string>& seeds) {
  std::vector<char> flags(layout.size());
  for (std::size_t i = 0; i < layout.size(); ++i) flags[i] = seeds.count(layout.names[i]) ? 1 : 0;
  return flags;
}

namespace {

constexpr std::uint32_t no_mark = std::numeric_limits<std::uint32_t>::max();

// The modules of one pass, kept in slots: a merge pours the smaller modules into the slot of
// the largest one, which then takes the new module number, so every gene moves O(log N)
// times at most. Module sizes are also bucketed by size (size -> numbers) so that the
// second-largest search is a lookup instead of a walk over every module.
class Scan_pass {
 public:
  explicit Scan_pass(std::size_t n)
      : slot_of_(n), mark_(n, no_mark), size_(n), seeds_(n), number_(n), members_(n), slot_of_number_(n + 2) {}

  // The distinct modules (slots) holding a gene p < i with row[p] >= x. `row` is gene i's
  // row of the layout. NaN entries never pass.
  void collect_hits(const double* row, std::uint32_t i, double x, std::vector<std::uint32_t>& hits) {
    hits.clear();
    auto note = [&](std::uint32_t p) {
      const std::uint32_t slot = slot_of_[p];
      if (mark_[slot] != i) {
        mark_[slot] = i;
        hits.push_back(slot);
      }
    };
    // Most entries miss; testing a block at a time lets the compiler vectorise the tests
    // and keeps the per-hit work off the common path.
    constexpr std::uint32_t block = 16;
    std::uint32_t p = 0;
    for (; p + block <= i; p += block) {
      int any = 0;
      for (std::uint32_t k = 0; k < block; ++k) any |= row[p + k] >= x;
      if (!any) continue;
      for (std::uint32_t k = 0; k < block; ++k)
        if (row[p + k] >= x) note(p + k);
    }
    for (; p < i; ++p)
      if (row[p] >= x) note(p);
  }

  // The same from gene i's candidate entries.
  void collect_hits(const Scan_candidates& candidates, std::uint32_t i, double x, std::vector<std::uint32_t>& hits) {
    hits.clear();
    for (std::size_t k = candidates.offsets[i]; k < candidates.offsets[i + 1]; ++k) {
      if (!(candidates.value[k] >= x)) continue;
      const std::uint32_t slot = slot_of_[candidates.position[k]];
      if (mark_[slot] != i) {
        mark_[slot] = i;
        hits.push_back(slot);
      }
    }
  }

  // Gene p founds a module; returns its number.
  int found(std::uint32_t p, bool seed) {
    const std::uint32_t slot = slots_++;
    slot_of_[p] = slot;
    size_[slot] = 1;
    seeds_[slot] = seed ? 1 : 0;
    members_[slot].assign(1, p);
    const int number = next_number_++;
    number_[slot] = number;
    slot_of_number_[number] = slot;
    by_size_[1].insert(number);
    return number;
  }

  // Gene p joins the module in slot.
  void join(std::uint32_t slot, std::uint32_t p, bool seed) {
    unbucket(slot);
    slot_of_[p] = slot;
    members_[slot].push_back(p);
    ++size_[slot];
    seeds_[slot] += seed ? 1 : 0;
    by_size_[size_[slot]].insert(number_[slot]);
  }

  // Gene p merges the modules of the hit slots into a new module; returns the slot holding
  // it. absorbed_number tells whether that module number was among the merged ones.
  std::uint32_t merge(const std::vector<std::uint32_t>& hits, std::uint32_t p, bool seed, int absorbed_number,
                      bool& was_absorbed) {
    std::uint32_t keep = hits[0];
    for (auto slot : hits)
      if (size_[slot] > size_[keep]) keep = slot;
    was_absorbed = false;
    for (auto slot : hits) {
      if (number_[slot] == absorbed_number) was_absorbed = true;
      unbucket(slot);  // before any size changes: buckets are found by size
    }
    for (auto slot : hits) {
      if (slot == keep) continue;
      for (auto q : members_[slot]) slot_of_[q] = keep;
      members_[keep].insert(members_[keep].end(), members_[slot].begin(), members_[slot].end());
      size_[keep] += size_[slot];
      seeds_[keep] += seeds_[slot];
      std::vector<std::uint32_t>().swap(members_[slot]);
    }
    slot_of_[p] = keep;
    members_[keep].push_back(p);
    ++size_[keep];
    seeds_[keep] += seed ? 1 : 0;
    const int number = next_number_++;
    number_[keep] = number;
    slot_of_number_[number] = keep;
    by_size_[size_[keep]].insert(number);
    return keep;
  }

  int size(std::uint32_t slot) const { return size_[slot]; }
  int seeds(std::uint32_t slot) const { return seeds_[slot]; }
  int number(std::uint32_t slot) const { return number_[slot]; }

  // The module of greatest size strictly below limit, lowest number among equal sizes.
  // Returns false when every module has at least limit genes.
  bool below(int limit, int& number, int& size, int& seeds) const {
    auto it = by_size_.lower_bound(limit);
    if (it == by_size_.begin()) return false;
    --it;
    number = *it->second.begin();
    size = it->first;
    seeds = seeds_[slot_of_number_[number]];
    return true;
  }

 private:
  void unbucket(std::uint32_t slot) {
    auto it = by_size_.find(size_[slot]);
    it->second.erase(number_[slot]);
    if (it->second.empty()) by_size_.erase(it);
  }

  std::vector<std::uint32_t> slot_of_;  // merge position -> slot
  std::vector<std::uint32_t> mark_;     // slot -> last gene that found a hit in it
  std::vector<int> size_, seeds_, number_;
  std::vector<std::vector<std::uint32_t>> members_;
  std::vector<std::uint32_t> slot_of_number_;
  std::map<int, std::set<int>> by_size_;  // module size -> numbers of the modules of that size
  std::uint32_t slots_ = 0;
  int next_number_ = 1;
};

}  // namespace

std::optional<Scan_candidates> make_scan_candidates(const Merge_layout& layout, double floor,
                                                    std::size_t max_entries) {
  const std::size_t n = layout.size();
  Scan_candidates candidates;
  candidates.offsets.reserve(n + 1);
  candidates.offsets.push_back(0);
  for (std::size_t i = 0; i < n; ++i) {
    const double* row = i == 0 ? nullptr : layout.row(i);
    constexpr std::size_t block = 16;
    std::size_t p = 0;
    for (; p + block <= i; p += block) {
      int any = 0;
      for (std::size_t k = 0; k < block; ++k) any |= row[p + k] >= floor;
      if (!any) continue;
      for (std::size_t k = 0; k < block; ++k)
        if (row[p + k] >= floor) {
          candidates.position.push_back(static_cast<std::uint32_t>(p + k));
          candidates.value.push_back(row[p + k]);
        }
    }
    for (; p < i; ++p)
      if (row[p] >= floor) {
        candidates.position.push_back(static_cast<std::uint32_t>(p));
        candidates.value.push_back(row[p]);
      }
    if (candidates.position.size() > max_entries) return std::nullopt;
    candidates.offsets.push_back(candidates.position.size());
  }
  return candidates;
}

std::vector<Scan_row> scan_run(const Merge_layout& layout, const std::vector<char>& is_seed, double threshold,
                               const Scan_candidates* candidates) {
  const std::size_t n = layout.size();
  std::vector<Scan_row> rows;
  if (n < 2) return rows;
  rows.reserve(n - 1);

  Scan_pass pass(n);
  pass.found(0, is_seed[0]);
  int seeds_placed = is_seed[0] ? 1 : 0;
  int lm = 1, ln = 1, ls = seeds_placed;  // largest module: number, size, seeds
  int sm = 0, sn = 0, ss = 0;             // second largest; all 0 when there is none
  auto second_search = [&] {
    if (!pass.below(ln, sm, sn, ss)) sm = sn = ss = 0;
  };

  std::vector<std::uint32_t> hits;
  for (std::uint32_t i = 1; i < n; ++i) {
    if (candidates)
      pass.collect_hits(*candidates, i, threshold, hits);
    else
      pass.collect_hits(layout.row(i), i, threshold, hits);
    const bool seed = is_seed[i] != 0;
    if (seed) ++seeds_placed;

    if (hits.empty()) {
      const int created = pass.found(i, seed);
      if (sn < 1) {
        sm = created;
        sn = 1;
        if (seed) ss = 1;
      }
    } else if (hits.size() == 1) {
      const std::uint32_t slot = hits[0];
      pass.join(slot, i, seed);
      const int j = pass.number(slot), s = pass.size(slot);
      if (s > ln) {
        lm = j;
        ln = s;
        ls = pass.seeds(slot);
        second_search();
      } else if (s < ln && s > sn) {
        if (j == sm) {
          sn += 1;
          if (seed) ss += 1;
        } else {
          sm = j;
          sn = s;
          ss = pass.seeds(slot);
        }
      } else if (s == ln) {
        sm = j;
        sn = s;
        ss = pass.seeds(slot);
      }
    } else {
      bool largest_absorbed = false;
      const std::uint32_t slot = pass.merge(hits, i, seed, lm, largest_absorbed);
      const int created = pass.number(slot), s = pass.size(slot);
      if (!largest_absorbed) {
        if (s > ln) {
          lm = created;
          ln = s;
          ls = pass.seeds(slot);
        } else if (s == ln) {
          sm = created;
          sn = s;
          ss = pass.seeds(slot);
        }
      } else {
        lm = created;
        ln = s;
        ls = pass.seeds(slot);
      }
      if (ln != sn) second_search();
    }
    rows.push_back({seeds_placed, ln, ls, sn, ss});
  }
  return rows;
}

std::string scan_block(double threshold, const std::vector<Scan_row>& rows) {
  char prefix[max_double_text + 1];
  char* end = format_double(prefix, threshold);
  *end++ = '\t';
  const std::size_t prefix_size = static_cast<std::size_t>(end - prefix);

  std::string block;
  // Six integers of at most 20 characters plus their tabs, and the line end.
  constexpr std::size_t line_max = 6 * 21 + 1;
  block.reserve(rows.size() * (prefix_size + line_max));
  char line[max_double_text + 1 + line_max];
  auto put = [](char* at, long long value) {
    at = std::to_chars(at, at + 20, value).ptr;
    *at++ = '\t';
    return at;
  };
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const Scan_row& r = rows[k];
    char* at = std::copy(prefix, prefix + prefix_size, line);
    at = put(at, static_cast<long long>(k) + 2);
    at = put(at, r.seeds_placed);
    at = put(at, r.largest_size);
    at = put(at, r.largest_seeds);
    at = put(at, r.second_size);
    at = put(at, r.second_seeds);
    *at++ = '\n';
    block.append(line, at);
  }
  return block;
}
