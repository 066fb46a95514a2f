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
// The share of one process among parts sharing the test (statistics/shared_permutations.h):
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
