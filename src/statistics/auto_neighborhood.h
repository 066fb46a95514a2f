#pragma once
// -n auto: the neighborhood (and with --sizes the stop size) the scan's permutations choose
// before the clustering, and the line that says which and why. The clustering, its files and
// the significance file then take the choice (results/significance_file.h).
#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/kernel_matrix.h"
#include "core/run_context.h"
#include "statistics/significance.h"
#include "statistics/significance_run.h"

class Gene_list;
class Parameter;
class PPI;

// Why -n auto took its neighborhood.
enum class Choice_reason {
  smallest_p,         // no other neighborhood has its scan-adjusted p
  smallest_module_p,  // of those that share it, its best module has the smallest hypergeometric p
  tightest,           // of those that share both, it comes first in scan order (the strictest)
};

// The neighborhood -n auto takes from the scan's rows: the smallest scan-adjusted p; among
// equals, the one whose best module has the smallest hypergeometric p (log_p: the statistic
// the scan-adjusted p ranks, so the most extreme module the tie leaves); among those, the first
// in scan order, the tightest neighborhood. Measured against the alternatives on planted
// modules (bench/auto_neighborhood_power.py): it keeps a planted group whole most often.
struct Neighborhood_choice {
  std::size_t row = 0;             // into the rows
  std::vector<std::size_t> tied;   // the rows sharing its scan-adjusted p, itself included, in scan order
  Choice_reason reason = Choice_reason::smallest_p;
};
// Throws std::invalid_argument when rows is empty.
Neighborhood_choice choose_neighborhood(const std::vector<Neighborhood_significance>& rows);

// -n auto, before the clustering: the permutation test of the scanned neighborhoods (as the
// significance file's step runs it with -P, results/significance_file.h), the neighborhood choose_neighborhood takes, and
// one line on standard output saying which, its scan-adjusted p and why it won. With --sizes,
// the permutations at every size, and the size chosen as well.
struct Scan_choice {
  // One run per stop size (the run's -s, or --sizes ascending), adjusted over all of them.
  std::vector<Significance_run> runs;
  // The choice among their rows, size-major: the smaller size wins a full tie, then the
  // tighter neighborhood.
  Neighborhood_choice choice;
  std::size_t run = 0, row = 0;  // the chosen run and its row
  double neighborhood = 0;       // the chosen one, as -n takes it
  double size = 0;               // and the chosen size
  std::string line;              // neighborhood_choice_text of the choice
};
Scan_choice choose_scanned_neighborhood(const Run_context& context, const Entries_groups& groups,
                                       const std::vector<double>& values, const PPI& network,
                                       const Gene_list& gene_list, const std::vector<double>& initial_weights);

// The same choice, nothing printed, on this process, for callers that hold the kernel in
// memory (the Python package): seeds, initial weights and observed scores as for
// module_significance_texts (results/significance_file.h); parameters give the level, the size or sizes, the permutations,
// the seed and the restart probability.
Scan_choice held_scan_choice(const Kernel_view& kernel, const PPI& network, const std::set<std::string>& seeds,
                             const std::vector<double>& initial_weights, const std::vector<double>& observed_scores,
                             const Parameter& parameters, const std::function<void(double)>& done = {});

// The line: "Neighborhood chosen by the scan: N, scan-adjusted p P (why)\n"; with_size (the
// rows of several sizes): "N at size S" for each pair named.
std::string neighborhood_choice_text(const std::vector<Neighborhood_significance>& rows,
                                     const Neighborhood_choice& choice, bool with_size = false);
