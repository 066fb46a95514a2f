#pragma once
// The permutation test of one run: the thresholds it clusters at handed out in groups of
// entries, the permutations shared between the ranks (statistics/shared_permutations.h), the
// observed side clustered at every scanned neighborhood; and the inputs a run's parameters
// give it.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "clustering/candidates.h"
#include "core/kernel_matrix.h"
#include "core/ranks.h"
#include "input/network.h"
#include "statistics/significance.h"

class Gene_list;
class Parameter;

// What the permutation test gives for one run.
struct Significance_run {
  // Per permutation, the smallest log p at setup.threshold: the yardstick of module_significance.
  std::vector<double> module_log_p;
  // One row per neighborhood, in the order given.
  std::vector<Neighborhood_significance> scan;
  // Per permutation, the smallest log p over every scanned neighborhood: the yardstick of the
  // scan-adjusted p (empty without neighborhoods).
  std::vector<double> scan_minima;
  // Per neighborhood (in the order given), per permutation, the smallest log p at its -C
  // threshold: the yardstick of module_significance for a run at that neighborhood.
  std::vector<std::vector<double>> scan_log_p;
};

// -n auto with --sizes: the runs of one set of permutations at several stop sizes (one
// significance_run per size, the setups equal but for the size; a permutation's shuffle and
// walk depend on its index alone, so every size sees the same permutations). The scan minima
// of each become the minima over every size, and every row's scan_p is taken against them:
// the adjustment covers the choice of the size too. Throws std::invalid_argument when the
// runs do not have the same number of permutations.
void adjust_over_sizes(std::vector<Significance_run>& runs);

// Entries for the thresholds in groups: calls use(group, entries) for groups of indices into
// thresholds, each index in exactly one group, with entries that hold (at least) the
// thresholds of the group; one group when they fit together.
using Entries_groups = std::function<void(
    const std::vector<double>& thresholds,
    const std::function<void(const std::vector<std::size_t>& group, Kernel_entries entries)>& use)>;

// The groups of a kernel held whole: lists by gene gathered once from it (sparing each
// permutation a look at the whole kernel), for the thresholds in groups whose lists fit in
// list_budget_bytes (candidate_budget_bytes by default); the thresholds whose lists do not fit
// even alone read the kernel itself, together in one group. The matrix must outlive the
// groups; genes is the network's.
Entries_groups held_kernel_groups(const Kernel_view& kernel, std::size_t genes,
                                  std::optional<std::uint64_t> list_budget_bytes = {});

// The permutation test of a run at setup.threshold and, when neighborhoods is not empty
// (scan_neighborhoods of a level), over all of them as well: each permutation shuffles and
// walks once and clusters at setup.threshold and at every neighborhood's -C threshold (one
// pass per distinct threshold), with the streams of permutation_log_p_all. module_log_p is
// exactly what permutation_log_p_all gives. The observed side clusters observed_scores (gene
// order) at each neighborhood with setup.size. values: the distinct similarity values as
// similarity_values gives them; groups hands out the entries. The same numbers however the
// thresholds are grouped and whatever the entries' source or the thread count. Throws as
// permutation_log_p_all_at, and std::invalid_argument when observed_scores is not one score
// per gene. The permutations from lists by gene are dealt out to the ranks
// (statistics/shared_permutations.h); those that read the kernel itself stay on this one.
Significance_run significance_run(Ranks& ranks, const Entries_groups& groups, const std::vector<double>& values,
                                  const PPI& network, const Permutation_setup& setup,
                                  const std::vector<double>& observed_scores, const std::vector<double>& neighborhoods,
                                  std::uint64_t permutations, const std::function<void(double)>& done = {});

// The setup of a run's permutations: the gene list's initial weights (gene order, as they were
// before -G or --gene_importance replaced them), the seeds' flags, the degree bins, and from
// the parameters the restart probability, the -C threshold among values (the distinct kernel
// values on the edges), the stop size and the seed. Throws Run_exit when the weights do not
// match the network.
Permutation_setup permutation_setup(const PPI& network, const std::set<std::string>& seeds,
                                    const std::vector<double>& initial_weights, const std::vector<double>& values,
                                    const Parameter& parameters);

// The scores the modules were found from, as the permutations' observed side takes them: the
// gene list's. With --gene_importance, the walk is solved once more from the initial weights;
// where the file differs beyond its rounding, a warning on standard error says so and the
// recomputed scores are taken. Throws Run_exit when the weights do not match the network or
// the walk fails.
std::vector<double> observed_scores_of(const PPI& network, const Gene_list& gene_list,
                                       const std::vector<double>& initial_weights, const Parameter& parameters);

// 1 for each seed gene, in gene order.
std::vector<std::uint8_t> seed_flags_of(const PPI& network, const std::set<std::string>& seeds);
