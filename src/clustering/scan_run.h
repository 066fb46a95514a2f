#pragma once
// One run of the neighborhood scan: a clustering pass over every gene at one similarity
// threshold, without merge limit or size stop, that records after each placed gene how many
// seeds have been placed and the size and seed count of the largest and second largest
// module. Everything here reads only its arguments, so runs may go on in parallel over one
// shared kernel, Merge_layout and set of candidate lists.
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "clustering/candidates.h"
#include "clustering/merge_order.h"
#include "clustering/module_slots.h"

// The quantile walk of a search level: q starts at `start` and drops by `step` (one double
// subtraction at a time) while it is at least `limit`.
struct Scan_level {
  double start, step, limit;
};

// Levels 1 to 4 as the command line admits them; throws std::out_of_range otherwise.
Scan_level scan_level(int level);

// The scan thresholds over the ascending distinct similarity values: v[floor((m-1) q)] for
// every q of the level, strictest first. Equal thresholds stay separate. Empty when values is.
std::vector<double> scan_thresholds(const std::vector<double>& values, const Scan_level& level);

// The header line of the neighborhood file (each column name followed by a tab).
inline constexpr const char* neighborhood_header =
    "similarity threshold\tclustered genes\tclustered seed gene numbers\tlargest module size\t"
    "seed genes in largest\tsecond largest module size\tseed gene in 2nd largest\t\n";

// The statistics after a gene has been placed.
struct Scan_row {
  int seeds_placed = 0;
  int largest_size = 0;
  int largest_seeds = 0;
  int second_size = 0;
  int second_seeds = 0;
  bool operator==(const Scan_row&) const = default;
};

// 1 for the genes of the layout (in merge order) that are seeds, else 0.
std::vector<char> seed_flags(const Merge_layout& layout, const std::set<std::string>& seeds);

// One scan run fed its genes a range of merge positions at a time (lists built for one range
// of rows after another when those of all rows do not fit in memory), its state kept between
// ranges. Fed every gene in one call or in any cut, it records the same rows. One object per
// run and thread.
class Scan_run {
 public:
  Scan_run(const Merge_layout& layout, const std::vector<char>& is_seed);
  ~Scan_run();
  // Places genes next .. end - 1 (end clamped to the layout's size) with hits from reader,
  // which must hold those rows.
  void advance(Hit_reader& reader, std::size_t end);
  // The rows recorded so far (see scan_run); the object is spent.
  std::vector<Scan_row> take_rows() { return std::move(rows_); }

 private:
  struct State;
  const std::vector<char>& is_seed_;
  std::size_t n_;
  Module_slots modules_;
  std::unique_ptr<State> state_;
  std::size_t next_ = 1;
  int next_number_ = 2;
  int seeds_placed_ = 0;
  std::vector<std::uint32_t> hits_;
  std::vector<Scan_row> rows_;
};

// One pass at the threshold, reading its entries from the kernel or from lists built for a
// set of thresholds that holds this one; every source gives the same rows. Element k is the
// row recorded when k + 2 genes had been placed, so a list of N genes gives N - 1 rows (none
// for N < 2).
std::vector<Scan_row> scan_run(Kernel_entries entries, const Merge_layout& layout, const std::vector<char>& is_seed,
                               double threshold);

// The same run from lists built one range of merge positions at a time: lists_for(range) for
// each of ranges in turn (ascending, together covering every gene). The same rows.
std::vector<Scan_row> scan_run_in_ranges(const Merge_layout& layout, const std::vector<char>& is_seed, double threshold,
                                         const std::vector<Position_range>& ranges, const Range_lists& lists_for);

// The run's block of lines: threshold (6 significant digits), key, then the five values,
// each value followed by a tab.
std::string scan_block(double threshold, const std::vector<Scan_row>& rows);
