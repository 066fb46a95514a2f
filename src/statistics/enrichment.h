#pragma once
// The statistics behind a module's seed enrichment: the hypergeometric tail of its seed count,
// Benjamini-Hochberg q-values over the modules, and the pieces of the permutation test (a
// reproducible random stream per permutation, a shuffle of gene weights that keeps hubs hubs,
// and the empirical p-value). Standard library only, so that it can be tested on its own.
#include <cstddef>
#include <cstdint>
#include <vector>

// Seed genes a module of m genes holds on average when K of the network's N genes are seeds:
// m K / N (0 when N is 0). Safe to call from several threads.
double expected_seeds(std::uint64_t N, std::uint64_t K, std::uint64_t m);

// P(X >= s) for X ~ Hypergeometric(N genes, K seeds, m drawn), in [0, 1]: 1 when
// s <= max(0, m + K - N), 0 when s > min(m, K). Relative error below 1e-13 down to about
// 1e-308; smaller values lose digits as subnormals and are 0 below 4.9e-324 (use the log form
// there). Throws std::invalid_argument when K > N or m > N. Safe to call from several threads.
double hypergeometric_upper_tail(std::uint64_t N, std::uint64_t K, std::uint64_t m, std::uint64_t s);

// Natural log of the same tail, finite wherever the tail is not 0 (down to about 1e-4900, far
// past the double range); 0 for a tail of 1 and -infinity for a tail of 0. Throws as above.
// Safe to call from several threads.
double log_hypergeometric_upper_tail(std::uint64_t N, std::uint64_t K, std::uint64_t m, std::uint64_t s);

// Benjamini-Hochberg q-values of p, in the input order: step-up over the ascending p-values,
// made monotone, capped at 1; tied p-values get the same q. Throws std::invalid_argument for a
// p outside [0, 1] or NaN. Safe to call from several threads.
std::vector<double> benjamini_hochberg(const std::vector<double>& p);

// The same for p taken from `tests` tests whose others all have p = 1 (pairs never
// enumerated because they cannot be enriched): they rank last and count in the denominator.
// Throws std::invalid_argument as above, or when tests < p.size().
std::vector<double> benjamini_hochberg(const std::vector<double>& p, std::uint64_t tests);

// A random stream for one permutation: xoshiro256** whose state comes from SplitMix64 started
// at a mix of (seed, index), so permutation i draws the same numbers whichever thread runs it.
// Same outputs on every platform. Not safe to share between threads: give each its own.
class Random_stream {
 public:
  Random_stream(std::uint64_t seed, std::uint64_t index);

  // The next 64 random bits.
  std::uint64_t next();
  // Uniform integer in [0, bound), unbiased (Lemire's multiply with rejection). Throws
  // std::invalid_argument when bound is 0.
  std::uint64_t below(std::uint64_t bound);
  // Uniform double in [0, 1), a multiple of 2^-53.
  double uniform();

 private:
  std::uint64_t state_[4];
};

// Bin index of each gene (degree[i] is gene i's degree): genes sorted by degree and cut into
// bins of at least min_bin_size genes (0 counts as 1), bin 0 the lowest degrees. Genes of equal
// degree always share a bin; a last bin smaller than min_bin_size joins the one before it.
// Safe to call from several threads.
std::vector<std::uint32_t> degree_bins(const std::vector<std::uint32_t>& degree, std::size_t min_bin_size);

// Permutes weights among the genes of each bin (bin[i] is gene i's bin), so a weight never
// moves to a gene of another bin. Fisher-Yates per bin, bins in ascending order, genes of a bin
// in ascending order: the same stream state gives the same shuffle. Throws
// std::invalid_argument when the sizes differ. Safe to call from several threads on distinct
// weights and streams.
void shuffle_within_bins(std::vector<double>& weights, const std::vector<std::uint32_t>& bin, Random_stream& rng);

// (1 + number of permutation minima <= observed_p) / (1 + number of permutations): the share
// of permutations, counting the observed data as one, whose best module did at least as well.
// Safe to call from several threads.
double empirical_p(double observed_p, const std::vector<double>& permutation_min_p);
