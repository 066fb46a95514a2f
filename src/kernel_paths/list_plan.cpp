/*
 * Builds the candidate lists by streaming the kernel's rows, and splits the work when the lists
 * outgrow the room that list_room_bytes grants. gather_lists tries everything in one look and
 * leaves midway once the builders pass the room. When that fails, threshold_groups and
 * gather_gene_lists_in_groups split by threshold, while scan_in_ranges and merge_in_ranges split
 * one threshold by merge position. Those last two first count entries through ranges_that_fit,
 * then build one range at a time through range_lists. What cannot be split further throws the
 * Run_exit made by lists_do_not_fit.
 */
#include "kernel_paths/list_plan.h"

#include <algorithm>
#include <cstdio>

#include "clustering/diff_modules.h"
#include "kernel_paths/list_estimate.h"
#include "clustering/merge_pass.h"
#include "clustering/scan_run.h"
#include "core/memory.h"

namespace {

// Thrown from the callback that build_lists runs, so that a look at the rows ends as soon as the
// lists outgrow the room; gather_lists catches it.
struct Lists_overflow {
  std::uint64_t held, room;
};

// The lists at threshold of the rows in range, from one more look at the rows.
Range_lists range_lists(Kernel_rows& rows, const Merge_layout& layout, double threshold) {
  // The returned function holds rows and layout by reference, so both must outlive it. Each call
  // costs a full look at the rows, however short the range.
  return [&rows, &layout, threshold](const Position_range& range) {
    Candidate_builder builder(layout, {threshold}, range.first, range.end);
    // The callback checks nothing here: the ranges were cut beforehand to fit the room.
    rows.build_lists(&builder, nullptr, [] {});
    return builder.finish();
  };
}

}  // namespace

Run_exit lists_do_not_fit(std::uint64_t room) {
  return fail_stderr("The candidate lists of the scan and the clustering need more than the " +
                     memory_size_text(static_cast<double>(room)) + " available for them.\n");
}

bool gather_lists(Kernel_rows& rows, const Merge_layout& layout, const std::vector<double>& thresholds, bool by_gene,
                  const std::vector<double>& gene_thresholds, std::optional<Candidate_lists>& lists,
                  std::optional<Gene_lists>& gene_lists, bool must_fit, std::optional<std::uint64_t> cap) {
  // Reset first, so that after a failure neither list still holds an earlier call's result.
  lists.reset();
  gene_lists.reset();
  try {
    Candidate_builder builder(layout, thresholds);
    std::optional<Gene_lists_builder> genes;
    if (by_gene) genes.emplace(rows.size(), gene_thresholds);
    // Read once, before the look starts; the growing lists are then held against this one figure.
    const std::uint64_t room = list_room_bytes(cap);
    rows.build_lists(&builder, genes ? &*genes : nullptr, [&] {
      // Both builders grow during the same look, so it is their sum that has to stay within the
      // room.
      const std::uint64_t held = builder.bytes() + (genes ? genes->bytes() : 0);
      if (held > room) throw Lists_overflow{held, room};
    });
    lists.emplace(builder.finish());
    if (genes) gene_lists.emplace(genes->finish());
    return true;
  } catch (const Lists_overflow& overflow) {
    if (must_fit) throw lists_do_not_fit(overflow.room);
    return false;
  }
}

void gather_gene_lists_in_groups(
    Kernel_rows& rows, const std::vector<double>& thresholds, const std::vector<std::size_t>& group,
    const std::function<void(const std::vector<std::size_t>& indices, const Gene_lists& lists)>& use,
    std::optional<std::uint64_t> cap) {
  // Declared outside the lambdas because the last one names in its message the room that the
  // latest attempt was given.
  std::uint64_t room = 0;
  gene_lists_in_groups(
      thresholds, group,
      [&](const std::vector<double>& wanted) {
        room = list_room_bytes(cap);
        const Gene_lists_feed feed = [&](Gene_lists_builder& genes, const std::function<void()>& kept) {
          rows.build_lists(nullptr, &genes, kept);
        };
        return gather_gene_lists(rows.size(), wanted, room, feed);
      },
      use, [&](std::size_t) { throw lists_do_not_fit(room); });
}

std::vector<Threshold_group> threshold_groups(Kernel_rows& rows, const Merge_layout& layout,
                                              const std::vector<double>& scan_list, std::optional<std::uint64_t> cap) {
  const std::size_t n = rows.size();
  std::vector<double> distinct = scan_list;
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  // reaching[k]: entries (later gene, earlier gene in merge order) at or above distinct[k].
  std::vector<std::uint64_t> reaching(distinct.size() + 1, 0);
  // The inverse of layout.gene: from a gene to its place in merge order.
  std::vector<std::uint32_t> position_of(n);
  for (std::size_t i = 0; i < n; ++i) position_of[layout.gene[i]] = static_cast<std::uint32_t>(i);
  rows.visit([&](std::size_t first, std::size_t count, const double* block) {
    std::vector<std::uint64_t> local(distinct.size() + 1, 0);
    for (std::size_t k = 0; k < count; ++k) {
      const double* row = block + k * n;
      // Stopping before the row's own position counts a pair of genes once, in the row of the
      // later one, and leaves out the diagonal.
      for (std::uint32_t p = 0; p < position_of[first + k]; ++p) {
        const double value = row[layout.gene[p]];
        // Written as a negated >= so that a NaN is skipped too; upper_bound would place it past
        // the last threshold, as if it reached them all.
        if (distinct.empty() || !(value >= distinct.front())) continue;
        // With thresholds 0.1, 0.2 and 0.3, a value of 0.25 reaches two of them and goes to
        // local[2].
        ++local[static_cast<std::size_t>(std::upper_bound(distinct.begin(), distinct.end(), value) -
                                         distinct.begin())];
      }
    }
    for (std::size_t k = 0; k < local.size(); ++k) reaching[k] += local[k];
  });
  // local counts entries by the number of thresholds they reach; turn into entries at or
  // above each threshold.
  std::vector<std::uint64_t> at_or_above(distinct.size(), 0);
  // Summed from the strictest threshold down: counts 5, 3 and 2 for one, two and three thresholds
  // reached give 10, 5 and 2 entries at or above the first, second and third.
  std::uint64_t sum = 0;
  for (std::size_t k = distinct.size(); k > 0; --k) {
    sum += reaching[k];
    at_or_above[k - 1] = sum;
  }
  const std::uint64_t room = list_room_bytes(cap);
  // The part that does not depend on the threshold: two pointers and a 32-bit number per gene, so
  // 20 bytes each where pointers take 8.
  const std::uint64_t per_gene = n * (sizeof(const std::uint32_t*) * 2 + sizeof(std::uint32_t));
  std::vector<Threshold_group> groups;
  for (std::size_t first = 0; first < scan_list.size();) {
    std::size_t end = first;
    bool fits = true;
    while (end < scan_list.size()) {
      const std::size_t k = static_cast<std::size_t>(
          std::lower_bound(distinct.begin(), distinct.end(), scan_list[end]) - distinct.begin());
      // An entry takes a byte for its level besides its position when the group has more than
      // one distinct threshold.
      const std::uint64_t entry_bytes = scan_list[end] == scan_list[first] ? 4 : 5;
      // The list runs strictest first, so the entries at scan_list[end] include those of the
      // group's earlier thresholds, and the count at this one is the whole group's. 1000 entries
      // take 4000 bytes with one distinct threshold, 5000 with more.
      const std::uint64_t need = per_gene + (k < distinct.size() ? at_or_above[k] * entry_bytes : 0);
      if (need > room) {
        // A threshold too large by itself still moves end past it; without that the group would be
        // empty and the outer loop would never advance.
        if (end == first) {
          fits = false;
          ++end;
        }
        break;
      }
      ++end;
    }
    groups.push_back({first, end, fits});
    first = end;
  }
  return groups;
}

std::vector<Position_range> ranges_that_fit(Kernel_rows& rows, const Merge_layout& layout, double threshold,
                                            std::optional<std::uint64_t> cap) {
  Candidate_counter counter(layout, threshold);
  rows.visit([&](std::size_t first, std::size_t count, const double* block) { counter.add_rows(first, count, block); });
  const std::uint64_t room = list_room_bytes(cap);
  std::vector<Position_range> ranges = position_ranges(counter.counts(), 1, room);
  // No ranges means that some row is too large even alone, so splitting cannot help.
  if (ranges.empty()) {
    throw lists_do_not_fit(room);
  }
  return ranges;
}

void scan_in_ranges(Kernel_rows& rows, const Merge_layout& layout, const std::vector<char>& is_seed, double threshold,
                    const Block_writer& write, std::optional<std::uint64_t> cap) {
  // The ranges are settled before any list is built, and the same threshold must serve both steps,
  // or the counts would not match the lists.
  const std::vector<Position_range> ranges = ranges_that_fit(rows, layout, threshold, cap);
  write(scan_block(threshold,
                   scan_run_in_ranges(layout, is_seed, threshold, ranges, range_lists(rows, layout, threshold))));
}

void merge_in_ranges(Kernel_rows& rows, Diff_modules& modules, const Gene_list& gene_list, const Merge_layout& layout,
                     double threshold, double size, std::optional<std::uint64_t> cap) {
  // Cut as in scan_in_ranges, but the lists feed the merge into modules and no block is written.
  const std::vector<Position_range> ranges = ranges_that_fit(rows, layout, threshold, cap);
  merge_streamed_in_ranges(modules, gene_list, layout, ranges, range_lists(rows, layout, threshold), threshold, size);
}
