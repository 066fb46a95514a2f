#pragma once
// One run of the neighborhood scan: a clustering pass over every gene at one similarity
// threshold, without merge limit or size stop, that records after each placed gene how many
// seeds have been placed and the size and seed count of the largest and second largest
// module. Everything here reads only its arguments, so runs may go on in parallel over one
// shared kernel, Merge_layout and set of candidate lists.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "clustering/candidates.h"
#include "clustering/merge_order.h"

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

// One pass at the threshold, reading candidates when given (built for a set of thresholds
// that holds this one) and the kernel otherwise; both give the same rows. Element k is the
// row recorded when k + 2 genes had been placed, so a list of N genes gives N - 1 rows (none
// for N < 2).
std::vector<Scan_row> scan_run(const Kernel_matrix& kernel, const Merge_layout& layout, const std::vector<char>& is_seed,
                               double threshold, const Candidate_lists* candidates = nullptr);

// The run's block of lines: threshold (6 significant digits), key, then the five values,
// each value followed by a tab.
std::string scan_block(double threshold, const std::vector<Scan_row>& rows);
