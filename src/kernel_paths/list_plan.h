#pragma once
// How a run that never holds the kernel whole gets its candidate lists from the rows: all the
// lists in one look when they fit in the room the memory leaves them (core/memory.h's
// list_room_bytes), otherwise the scan's thresholds in groups that fit, the lists by gene in
// groups, and a threshold whose lists alone do not fit in ranges of rows, one look each. A
// single row or threshold that does not fit even alone ends the run with lists_do_not_fit.
// The room is read afresh at each decision, as the memory left changes, and never exceeds cap
// (the run's TAVENOR_LIST_MEMORY, core/settings.h) when given.
// Every way gives the same lists, so the same bytes in every file.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "clustering/candidates.h"
#include "kernel_paths/kernel_rows.h"
#include "clustering/merge_order.h"
#include "clustering/scan.h"
#include "core/run_error.h"

class Diff_modules;
class Gene_list;

// The message of lists that need more than room bytes. It names the room only: how far the
// lists had grown when they outgrew it depends on the order the rows came in, and so on the
// number of ranks.
Run_exit lists_do_not_fit(std::uint64_t room);

// The candidate lists at thresholds (and with by_gene the lists by gene at gene_thresholds)
// from one look at rows. When they outgrow the room: false with both reset, or with must_fit
// the run ends with lists_do_not_fit.
bool gather_lists(Kernel_rows& rows, const Merge_layout& layout, const std::vector<double>& thresholds, bool by_gene,
                  const std::vector<double>& gene_thresholds, std::optional<Candidate_lists>& lists,
                  std::optional<Gene_lists>& gene_lists, bool must_fit, std::optional<std::uint64_t> cap);

// Lists by gene for thresholds[group] in one look at rows when they fit, else in smaller
// groups (gene_lists_in_groups); a single threshold whose lists do not fit ends the run.
void gather_gene_lists_in_groups(
    Kernel_rows& rows, const std::vector<double>& thresholds, const std::vector<std::size_t>& group,
    const std::function<void(const std::vector<std::size_t>& indices, const Gene_lists& lists)>& use,
    std::optional<std::uint64_t> cap);

// Scan thresholds [first, end); fits is false for a threshold whose lists alone do not fit,
// which goes in ranges of rows.
struct Threshold_group {
  std::size_t first, end;
  bool fits;
};

// The scan's thresholds (strictest first) cut into runs of neighbours whose lists fit, from
// a count of the entries each threshold adds (one look at rows); a threshold whose lists
// alone do not fit is a group of its own.
std::vector<Threshold_group> threshold_groups(Kernel_rows& rows, const Merge_layout& layout,
                                              const std::vector<double>& scan_list, std::optional<std::uint64_t> cap);

// The merge positions cut into ranges whose lists at threshold fit, from a count of each
// row's entries (one look at rows). A single row that does not fit ends the run.
std::vector<Position_range> ranges_that_fit(Kernel_rows& rows, const Merge_layout& layout, double threshold,
                                            std::optional<std::uint64_t> cap);

// One scan run whose lists do not fit at once: built and used a range of rows at a time, one
// look at rows each, its block handed to write.
void scan_in_ranges(Kernel_rows& rows, const Merge_layout& layout, const std::vector<char>& is_seed, double threshold,
                    const Block_writer& write, std::optional<std::uint64_t> cap);

// The -C step's pass when its lists do not fit at once, the same way.
void merge_in_ranges(Kernel_rows& rows, Diff_modules& modules, const Gene_list& gene_list, const Merge_layout& layout,
                     double threshold, double size, std::optional<std::uint64_t> cap);
