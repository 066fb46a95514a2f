#include "clustering/scan_run.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>

#include "clustering/module_slots.h"
#include "core/stop.h"
#include "files/number.h"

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

// Genes placed between two looks at the stop request: a few milliseconds at 20,000 genes.
constexpr std::uint32_t stop_poll_rows = 1024;

// The largest and the second largest module as a scan run tracks them; the second is
// number 0, size 0, seeds 0 while there is none.
struct Two_largest {
  int largest_number = 1, largest_size = 1, largest_seeds = 0;
  int second_number = 0, second_size = 0, second_seeds = 0;

  void set_largest(const Module_slots& modules, std::uint32_t slot) {
    largest_number = modules.number(slot);
    largest_size = modules.size(slot);
    largest_seeds = modules.seeds(slot);
  }
  void set_second(const Module_slots& modules, std::uint32_t slot) {
    second_number = modules.number(slot);
    second_size = modules.size(slot);
    second_seeds = modules.seeds(slot);
  }
  // The second largest anew: the greatest module below the largest, lowest number first.
  void search_second(const Module_slots& modules) {
    if (!modules.second_largest_below(largest_size, second_number, second_size, second_seeds))
      second_number = second_size = second_seeds = 0;
  }

  // Gene founded the module in slot.
  void founded(const Module_slots& modules, std::uint32_t slot, bool seed) {
    if (second_size >= 1) return;
    second_number = modules.number(slot);
    second_size = 1;
    // Without a seed the count stays as it was, 0 whenever there was no second module.
    if (seed) second_seeds = 1;
  }

  // Gene joined the module in slot.
  void joined(const Module_slots& modules, std::uint32_t slot, bool seed) {
    const int size = modules.size(slot);
    if (size > largest_size) {
      set_largest(modules, slot);
      search_second(modules);
    } else if (size < largest_size && size > second_size) {
      if (modules.number(slot) == second_number) {
        second_size += 1;
        if (seed) second_seeds += 1;
      } else {
        set_second(modules, slot);
      }
    } else if (size == largest_size) {
      set_second(modules, slot);  // an equal module becomes the second, the largest stays
    }
  }

  // Gene merged modules into the one in slot; largest_absorbed: the largest was among them.
  void merged(const Module_slots& modules, std::uint32_t slot, bool largest_absorbed) {
    const int size = modules.size(slot);
    if (largest_absorbed || size > largest_size)
      set_largest(modules, slot);
    else if (size == largest_size)
      set_second(modules, slot);
    if (largest_size != second_size) search_second(modules);
  }
};

}  // namespace

// The largest and second largest module live in Two_largest, which only this file sees.
struct Scan_run::State {
  Two_largest two;
};

Scan_run::Scan_run(const Merge_layout& layout, const std::vector<char>& is_seed)
    : is_seed_(is_seed), n_(layout.size()), modules_(layout.size(), true), state_(std::make_unique<State>()) {
  if (n_ < 2) return;
  rows_.reserve(n_ - 1);
  modules_.found(0, 1, is_seed[0] != 0);
  seeds_placed_ = is_seed[0] ? 1 : 0;
  state_->two.largest_seeds = seeds_placed_;
}

Scan_run::~Scan_run() = default;

void Scan_run::advance(Hit_reader& reader, std::size_t end) {
  Two_largest& two = state_->two;
  end = std::min(end, n_);
  for (; next_ < end; ++next_) {
    const auto i = static_cast<std::uint32_t>(next_);
    if (i % stop_poll_rows == 0) throw_if_stop_requested();
    reader.collect(modules_, i, hits_);
    const bool seed = is_seed_[i] != 0;
    if (seed) ++seeds_placed_;

    if (hits_.empty()) {
      two.founded(modules_, modules_.found(i, next_number_++, seed), seed);
    } else if (hits_.size() == 1) {
      modules_.join(hits_[0], i, seed);
      two.joined(modules_, hits_[0], seed);
    } else {
      const std::uint32_t slot = modules_.merge(hits_, i, next_number_++, seed);
      two.merged(modules_, slot, !modules_.exists(two.largest_number));
    }
    rows_.push_back({seeds_placed_, two.largest_size, two.largest_seeds, two.second_size, two.second_seeds});
  }
}

std::vector<Scan_row> scan_run(Kernel_entries entries, const Merge_layout& layout, const std::vector<char>& is_seed,
                               double threshold) {
  Scan_run run(layout, is_seed);
  if (layout.size() < 2) return {};
  Hit_reader reader(layout, entries, threshold);
  run.advance(reader, layout.size());
  return run.take_rows();
}

std::vector<Scan_row> scan_run_in_ranges(const Merge_layout& layout, const std::vector<char>& is_seed, double threshold,
                                         const std::vector<Position_range>& ranges, const Range_lists& lists_for) {
  Scan_run run(layout, is_seed);
  if (layout.size() < 2) return {};
  for (const Position_range& range : ranges) {
    const Candidate_lists lists = lists_for(range);
    Hit_reader reader(layout, lists, threshold);
    run.advance(reader, range.end);
  }
  return run.take_rows();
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
