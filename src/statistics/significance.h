#pragma once
// Is a module's seed enrichment more than chance? Two answers per module: the plain
// hypergeometric tail of its seed count (with Benjamini-Hochberg q-values), which ignores
// that modules are grown around high-scoring genes and so is too optimistic, and a
// permutation p that repeats the whole selection: the initial weights move among genes of
// similar degree, the importance and the clustering run again, and the best module of each
// permutation is the yardstick.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "clustering/candidates.h"
#include "core/kernel_matrix.h"
#include "core/ranks.h"
#include "input/network.h"

// Smallest degree bin of the shuffle for a network of n genes: max(10, n / 100). About a
// hundred bins keep hubs among hubs; ten genes at least keep a bin from pinning a weight to
// its own gene (a bin of one would not permute at all).
std::size_t significance_bin_size(std::size_t genes);

// Neighbour count of every gene, in gene order.
std::vector<std::uint32_t> gene_degrees(const PPI& network);

// What every permutation shares; per gene vectors in network gene order.
struct Permutation_setup {
  std::vector<double> weights;       // the initial weights, as -G takes them
  std::vector<std::uint8_t> seed;    // 1 for a seed gene: it moves with its weight
  std::vector<std::uint32_t> bin;    // degree bin (degree_bins)
  double restart_prob = 0.5;         // of the walk
  double threshold = 0;              // the clustering's similarity threshold
  double size = 0;                   // the clustering's stop size
  std::uint64_t random_seed = 1;
};

// Natural log of the smallest hypergeometric tail P(X >= s) over the modules of two or more
// genes (module_of[i] is gene i's module, 0 for none; seed[i] its flag), with N genes and K
// seeds taken from the vectors; 0 (a p of 1) when there is no such module. Logs, so that p-values
// below the double range still rank. Safe to call from several threads.
double smallest_module_log_p(const std::vector<int>& module_of, const std::vector<std::uint8_t>& seed);

// Permutation `index`: draws from Random_stream(random_seed, index), shuffles the (weight,
// seed) pairs within the bins, solves the walk and clusters the scores at setup.threshold
// (see cluster_by_scores; lists by gene must be built for it). Returns smallest_module_log_p
// of the result. Throws Run_exit with the -G step's message when the walk has no proper
// solution. Safe to call from several threads; reads the entries only.
double permutation_log_p(Kernel_entries entries, const PPI& network, const Permutation_setup& setup,
                         std::uint64_t index);

// permutation_log_p for indices 0 .. count-1 on the OpenMP threads (static schedule), in
// index order: the same numbers for any thread count and any source of the entries. The
// first exception of any permutation is rethrown after the loop. done(fraction) is called as
// permutations finish, from any thread (may be empty). Throws std::invalid_argument when the
// setup's vectors or the entries do not have one entry per network gene.
std::vector<double> permutation_log_p_all(Kernel_entries entries, const PPI& network, const Permutation_setup& setup,
                                          std::uint64_t count, const std::function<void(double)>& done = {});

// permutation_log_p at each of the thresholds: one shuffle and one walk, then one clustering
// pass per threshold (sharing one set of candidate lists, at most 255 distinct thresholds);
// element t is what permutation_log_p gives with setup.threshold = thresholds[t]. Safe to call
// from several threads.
std::vector<double> permutation_log_p_at(Kernel_entries entries, const PPI& network, const Permutation_setup& setup,
                                         const std::vector<double>& thresholds, std::uint64_t index);

// permutation_log_p_at for indices 0 .. count-1 on the OpenMP threads, as permutation_log_p_all:
// element k * thresholds.size() + t is permutation k at thresholds[t]; the same numbers for any
// thread count. A stop request (core/stop.h) skips the remaining permutations and throws
// Stop_requested after the loop.
// The share of one process among parts sharing the test (clustering/shared_permutations.h):
// the permutations k < count with k % parts == part, in index order; the same rows as the
// whole test gives for them.
std::vector<double> permutation_log_p_all_at(Kernel_entries entries, const PPI& network, const Permutation_setup& setup,
                                             const std::vector<double>& thresholds, std::uint64_t count,
                                             const std::function<void(double)>& done = {}, std::uint64_t part = 0,
                                             std::uint64_t parts = 1);

// One row of the significance file.
struct Module_significance {
  int module = 0;
  std::uint64_t genes = 0;
  std::uint64_t seed_genes = 0;
  double expected_seed_genes = 0;  // genes x K / N
  double p = 1;                    // hypergeometric P(X >= seed_genes)
  double q = 1;                    // Benjamini-Hochberg over the rows
  double permutation_p = 1;        // empirical p against the permutations' best modules
  // -n auto: empirical p against the permutations' best modules over every scanned
  // neighborhood (Significance_run::scan_minima), valid for the choice of the neighborhood
  double scan_adjusted_p = 1;
};

// The rows for the given modules (module number -> gene indices), ascending module number,
// against the permutations' log p minima (permutation_log_p_all). N and K come from seed.
// With scan_minima, scan_adjusted_p is taken against them too (it stays 1 otherwise).
std::vector<Module_significance> module_significance(const std::map<int, std::vector<std::uint32_t>>& modules,
                                                     const std::vector<std::uint8_t>& seed,
                                                     const std::vector<double>& permutation_log_p,
                                                     const std::vector<double>* scan_minima = nullptr);


// One line of the neighborhood significance file: a scanned neighborhood clustered as
// `-C -n neighborhood -s size` would cluster it, its best module, and how often a permutation
// did as well at any of the scanned neighborhoods.
struct Neighborhood_significance {
  double neighborhood = 0;
  double size = 0;               // the stop size it was clustered with
  double threshold = 0;          // the -C threshold of the neighborhood
  std::uint64_t modules = 0;     // modules of two or more genes
  int best_module = 0;           // its number as -C numbers it; 0 when no such module holds a seed
  std::uint64_t genes = 0;       // of the best module
  std::uint64_t seed_genes = 0;  // of the best module
  double p = 1;                  // hypergeometric P(X >= seed_genes) of the best module; 1 without one
  double log_p = 0;              // its natural log, which ranks it against the permutations
  // (1 + permutations whose best module at any scanned neighborhood had a log p <= log_p) /
  // (1 + permutations)
  double scan_p = 1;
};

// The best module of one clustering (module_of[i]: gene i's module, 0 for none; seed[i] its
// flag): among the modules of two or more genes that hold a seed, the one with the smallest
// hypergeometric p, the lowest number among equals. Fills modules, best_module, genes,
// seed_genes, p and log_p; the rest stays as it is.
void best_module(const std::vector<int>& module_of, const std::vector<std::uint8_t>& seed,
                 Neighborhood_significance& row);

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
// (clustering/shared_permutations.h); those that read the kernel itself stay on this one.
Significance_run significance_run(Ranks& ranks, const Entries_groups& groups, const std::vector<double>& values,
                                  const PPI& network, const Permutation_setup& setup,
                                  const std::vector<double>& observed_scores, const std::vector<double>& neighborhoods,
                                  std::uint64_t permutations, const std::function<void(double)>& done = {});


// Where scores read from a file (six significant digits) and the scores computed again differ
// by more than that rounding: how many genes, and the one with the largest difference.
struct Score_mismatch {
  std::size_t genes = 0;  // genes whose difference exceeds the rounding; 0 when all agree
  std::size_t gene = 0;   // the largest difference among them (gene order index)
  double file = 0;
  double computed = 0;
};

// file[i] and computed[i] agree when |file - computed| is at most half a unit of the sixth
// significant digit of the larger of the two. Throws std::invalid_argument when the sizes differ.
Score_mismatch rounded_score_mismatch(const std::vector<double>& file, const std::vector<double>& computed);
