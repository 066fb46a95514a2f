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
#include <string>
#include <vector>

#include "clustering/candidates.h"
#include "core/kernel_matrix.h"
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
// seed) pairs within the bins, solves the walk and clusters the scores. Returns
// smallest_module_log_p of the result. Throws Run_exit with the -G step's message when the
// walk has no proper solution. Safe to call from several threads; reads the kernel only.
double permutation_log_p(const Kernel_matrix& kernel, const PPI& network, const Permutation_setup& setup,
                         std::uint64_t index);

// permutation_log_p for indices 0 .. count-1 on the OpenMP threads (static schedule), in
// index order: the same numbers for any thread count. The first exception of any permutation
// is rethrown after the loop. done(fraction) is called as permutations finish, from any
// thread (may be empty). Throws std::invalid_argument when the setup's vectors or the kernel
// do not have one entry per network gene.
std::vector<double> permutation_log_p_all(const Kernel_matrix& kernel, const PPI& network,
                                          const Permutation_setup& setup, std::uint64_t count,
                                          const std::function<void(double)>& done = {});

// The same two from lists by gene at the clustering threshold (setup.threshold is then not
// read): the streamed kernel, never held whole. The same numbers as from the kernel.
double permutation_log_p(const Gene_lists& lists, const PPI& network, const Permutation_setup& setup,
                         std::uint64_t index);
std::vector<double> permutation_log_p_all(const Gene_lists& lists, const PPI& network,
                                          const Permutation_setup& setup, std::uint64_t count,
                                          const std::function<void(double)>& done = {});

// One row of the significance file.
struct Module_significance {
  int module = 0;
  std::uint64_t genes = 0;
  std::uint64_t seed_genes = 0;
  double expected_seed_genes = 0;  // genes x K / N
  double p = 1;                    // hypergeometric P(X >= seed_genes)
  double q = 1;                    // Benjamini-Hochberg over the rows
  double permutation_p = 1;        // empirical p against the permutations' best modules
};

// The rows for the given modules (module number -> gene indices), ascending module number,
// against the permutations' log p minima (permutation_log_p_all). N and K come from seed.
std::vector<Module_significance> module_significance(const std::map<int, std::vector<std::uint32_t>>& modules,
                                                     const std::vector<std::uint8_t>& seed,
                                                     const std::vector<double>& permutation_log_p);

// The file text: the header line, then one tab-separated row per module; counts as integers,
// other numbers as %g with six significant digits, `permutations` in the last column.
std::string significance_text(const std::vector<Module_significance>& rows, std::uint64_t permutations);
