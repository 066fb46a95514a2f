// Seed enrichment statistics: the hypergeometric tail against exact sums and closed forms,
// Benjamini-Hochberg on lists worked by hand, the random streams, the degree bins and the
// shuffle inside them, and the empirical p-value.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <vector>

#include "statistics/enrichment.h"

namespace {

// ---- Hypergeometric tail ----

// log C(n, k) as a sum of k logs in long double: nothing near 4e5 to cancel, unlike lgamma.
long double log_choose(std::uint64_t n, std::uint64_t k) {
  k = std::min(k, n - k);
  long double sum = 0;
  for (std::uint64_t i = 1; i <= k; ++i) sum += std::log(static_cast<long double>(n - k + i) / i);
  return sum;
}

double relative_error(double got, long double want) {
  return static_cast<double>(std::fabs((got - want) / want));
}

TEST(HypergeometricUpperTail, ExactOnEverySmallCase) {
  // Binomials up to C(60, 30) < 2^57 are exact in 64 bits, and so is every sum of products
  // C(K, x) C(N - K, m - x), which is at most C(N, m).
  constexpr std::uint64_t top = 60;
  std::vector<std::vector<std::uint64_t>> choose(top + 1, std::vector<std::uint64_t>(top + 1, 0));
  for (std::uint64_t n = 0; n <= top; ++n) {
    choose[n][0] = 1;
    for (std::uint64_t k = 1; k <= n; ++k) choose[n][k] = choose[n - 1][k - 1] + choose[n - 1][k];
  }
  for (std::uint64_t N : {0u, 1u, 2u, 5u, 13u, 60u}) {
    for (std::uint64_t K = 0; K <= N; ++K) {
      for (std::uint64_t m = 0; m <= N; ++m) {
        double previous = 1;
        for (std::uint64_t s = 0; s <= m + 1; ++s) {
          std::uint64_t ways = 0;
          for (std::uint64_t x = s; x <= std::min(m, K); ++x)
            if (m - x <= N - K) ways += choose[K][x] * choose[N - K][m - x];
          const long double want = static_cast<long double>(ways) / choose[N][m];
          const double p = hypergeometric_upper_tail(N, K, m, s);
          const double log_p = log_hypergeometric_upper_tail(N, K, m, s);
          const auto where = ::testing::Message() << "N " << N << " K " << K << " m " << m << " s " << s;
          // 1 and 0 exactly at the ends of the support, not merely close.
          if (ways == choose[N][m]) {
            ASSERT_EQ(p, 1.0) << where;
            ASSERT_EQ(log_p, 0.0) << where;
          } else if (ways == 0) {
            ASSERT_EQ(p, 0.0) << where;
            ASSERT_EQ(log_p, -std::numeric_limits<double>::infinity()) << where;
          } else {
            ASSERT_LE(relative_error(p, want), 1e-12) << where << " p " << p;
            ASSERT_NEAR(log_p, static_cast<double>(std::log(want)), 1e-12) << where;
          }
          ASSERT_LE(p, previous) << where;
          previous = p;
        }
      }
    }
  }
}

struct Tail_case {
  std::uint64_t N, K, m, s;
  double p;
};

TEST(HypergeometricUpperTail, MatchesExactRationalSumsAtGenomeScale) {
  // Each p is the exact rational sum rounded to the nearest double.
  const std::vector<Tail_case> cases = {
      {18000, 200, 40, 1, 0.3607244090274084},
      {18000, 200, 40, 3, 0.009870551710096527},
      {18000, 200, 40, 8, 1.1449985084655644e-08},
      {40000, 300, 500, 4, 0.517785546231098},
      {40000, 300, 500, 10, 0.004821595817214732},
      {40000, 300, 500, 30, 2.6362445311792166e-18},
      {40000, 20000, 20000, 10001, 0.4960106519969619},
      {40000, 20000, 20000, 10200, 3.301937501051659e-05},
      {40000, 20000, 20000, 10500, 8.255863560991125e-24},
      {40000, 39000, 100, 95, 0.9602883574636346},
  };
  for (const auto& c : cases) {
    const auto where = ::testing::Message() << "N " << c.N << " K " << c.K << " m " << c.m << " s " << c.s;
    EXPECT_LE(relative_error(hypergeometric_upper_tail(c.N, c.K, c.m, c.s), c.p), 1e-12) << where;
    // Drawing the seeds among the module's genes is the same experiment.
    EXPECT_DOUBLE_EQ(hypergeometric_upper_tail(c.N, c.m, c.K, c.s), hypergeometric_upper_tail(c.N, c.K, c.m, c.s))
        << where;
  }
}

TEST(HypergeometricUpperTail, UpperAndLowerTailsAddUpToOne) {
  // P(X >= s) + P(X <= s - 1) = 1, the lower tail being the upper tail of the non-seeds.
  struct Draw {
    std::uint64_t N, K, m;
  };
  for (const Draw d : {Draw{40000, 300, 500}, Draw{40000, 20000, 20000}, Draw{40000, 3, 39999}, Draw{40000, 1000, 40}}) {
    const std::uint64_t low = d.m + d.K > d.N ? d.m + d.K - d.N : 0;
    const std::uint64_t high = std::min(d.m, d.K);
    const std::uint64_t stride = std::max<std::uint64_t>(1, (high - low) / 200);
    for (std::uint64_t s = low; s <= high + 1; s += stride) {
      const double upper = hypergeometric_upper_tail(d.N, d.K, d.m, s);
      const double lower = hypergeometric_upper_tail(d.N, d.N - d.K, d.m, d.m - s + 1);
      EXPECT_NEAR(upper + lower, 1.0, 1e-13) << "N " << d.N << " K " << d.K << " m " << d.m << " s " << s;
    }
  }
}

TEST(HypergeometricUpperTail, ExtremeTailsFollowTheClosedForm) {
  // With s = m <= K every drawn gene is a seed: P = C(K, m) / C(N, m).
  struct Extreme {
    std::uint64_t N, K, m;
    bool fits_in_double;
  };
  const std::vector<Extreme> cases = {
      {40000, 50, 50, true},       // 1 / C(40000, 50), about 2.5e-166
      {40000, 100, 100, true},     // about 1e-302, near the least normal double
      {40000, 300, 40, true},
      {40000, 200, 200, false},    // about e^-1256: only the log form holds it
      {40000, 2000, 1000, false},  // about e^-3000
  };
  for (const auto& c : cases) {
    const long double log_want = log_choose(c.K, c.m) - log_choose(c.N, c.m);
    const auto where = ::testing::Message() << "N " << c.N << " K " << c.K << " m " << c.m;
    const double log_p = log_hypergeometric_upper_tail(c.N, c.K, c.m, c.m);
    EXPECT_LE(relative_error(log_p, log_want), 1e-10) << where << " log p " << log_p;
    const double p = hypergeometric_upper_tail(c.N, c.K, c.m, c.m);
    if (c.fits_in_double) {
      EXPECT_LE(relative_error(p, std::exp(log_want)), 1e-12) << where << " p " << p;
    } else {
      EXPECT_EQ(p, 0.0) << where;
    }
  }
}

TEST(HypergeometricUpperTail, RefusesMoreSeedsOrDrawsThanGenes) {
  EXPECT_THROW(hypergeometric_upper_tail(10, 11, 2, 1), std::invalid_argument);
  EXPECT_THROW(hypergeometric_upper_tail(10, 2, 11, 1), std::invalid_argument);
  EXPECT_THROW(log_hypergeometric_upper_tail(10, 11, 2, 1), std::invalid_argument);
}

TEST(ExpectedSeeds, IsDrawsTimesSeedShare) {
  EXPECT_DOUBLE_EQ(expected_seeds(40000, 300, 50), 0.375);
  EXPECT_DOUBLE_EQ(expected_seeds(10, 10, 10), 10.0);
  EXPECT_DOUBLE_EQ(expected_seeds(0, 0, 0), 0.0);
}

// ---- Benjamini-Hochberg ----

struct Bh_case {
  const char* what;
  std::vector<double> p;
  std::vector<double> q;
};

TEST(BenjaminiHochberg, WorkedLists) {
  const std::vector<Bh_case> cases = {
      {"empty", {}, {}},
      {"single value is its own q", {0.3}, {0.3}},
      // Sorted 0.02 0.03 0.035 0.2 0.9 (n = 5); p n / rank = 0.1 0.075 0.05833 0.25 0.9;
      // the running minimum from the top lowers the first two to 0.05833 = 0.035 * 5 / 3.
      {"step-up minimum, input order kept",
       {0.2, 0.03, 0.9, 0.02, 0.035},
       {0.25, 0.035 * 5 / 3, 0.9, 0.035 * 5 / 3, 0.035 * 5 / 3}},
      // Sorted 0.01 0.01 0.04 0.04 (n = 4); p n / rank = 0.04 0.02 0.05333 0.04; from the top
      // 0.04 0.04 0.02 0.02: tied p-values share a q.
      {"ties", {0.04, 0.01, 0.04, 0.01}, {0.04, 0.02, 0.04, 0.02}},
      {"all equal", {0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}},
      // 0 stays 0; 1 stays 1 (n / n = 1).
      {"ends of the range", {1.0, 0.0}, {1.0, 0.0}},
      // 0.6 * 2 / 1 = 1.2 is held to the running minimum 0.7.
      {"never above 1", {0.7, 0.6}, {0.7, 0.7}},
  };
  for (const auto& c : cases) {
    const std::vector<double> q = benjamini_hochberg(c.p);
    ASSERT_EQ(q.size(), c.q.size()) << c.what;
    for (std::size_t i = 0; i < q.size(); ++i) EXPECT_NEAR(q[i], c.q[i], 1e-15) << c.what << " at " << i;
  }
}

TEST(BenjaminiHochberg, TestsNotGivenCountAsPOfOne) {
  struct Case {
    const char* what;
    std::vector<double> p;
    std::uint64_t tests;
    std::vector<double> q;
  };
  const std::vector<Case> cases = {
      // 0.01 x 4 / 1 = 0.04, 0.04 x 4 / 2 = 0.08; the two p = 1 behind them change nothing.
      {"two of four", {0.01, 0.04}, 4, {0.04, 0.08}},
      // 0.03 x 10 / 1 = 0.3, 0.2 x 10 / 2 = 1.
      {"two of ten, input order kept", {0.2, 0.03}, 10, {1.0, 0.3}},
      // 0.5 x 3 = 1.5 is held at 1 by the tests with p = 1 ranked after it.
      {"capped at 1", {0.5}, 3, {1.0}},
      {"as many tests as values", {0.2, 0.03, 0.9, 0.02, 0.035}, 5, benjamini_hochberg({0.2, 0.03, 0.9, 0.02, 0.035})},
      {"none given", {}, 5, {}},
  };
  for (const auto& c : cases) {
    const std::vector<double> q = benjamini_hochberg(c.p, c.tests);
    ASSERT_EQ(q.size(), c.q.size()) << c.what;
    for (std::size_t i = 0; i < q.size(); ++i) EXPECT_NEAR(q[i], c.q[i], 1e-15) << c.what << " at " << i;
  }
  // The same as listing the missing tests with p = 1.
  const std::vector<double> p = {0.001, 0.3, 0.02, 1.0, 0.02, 0.6};
  std::vector<double> padded = p;
  padded.resize(p.size() + 7, 1.0);
  const std::vector<double> full = benjamini_hochberg(padded);
  const std::vector<double> q = benjamini_hochberg(p, padded.size());
  for (std::size_t i = 0; i < p.size(); ++i) EXPECT_DOUBLE_EQ(q[i], full[i]) << i;
  EXPECT_THROW(benjamini_hochberg({0.1, 0.2}, 1), std::invalid_argument);
}

TEST(BenjaminiHochberg, RefusesValuesThatAreNotProbabilities) {
  for (double bad : {-0.1, 1.5, std::numeric_limits<double>::quiet_NaN()})
    EXPECT_THROW(benjamini_hochberg({0.1, bad}), std::invalid_argument) << bad;
}

// ---- Random streams ----

struct Known_stream {
  std::uint64_t seed, index;
  std::array<std::uint64_t, 3> first;
};

TEST(RandomStream, FirstOutputsAreFixedOnEveryPlatform) {
  // Recorded from this implementation and checked against an independent rendering of
  // SplitMix64 and xoshiro256**; a change here changes every permutation test result.
  const std::vector<Known_stream> cases = {
      {0, 0, {11091344671253066420ULL, 13793997310169335082ULL, 1900383378846508768ULL}},
      {42, 0, {11563483063961069856ULL, 17279145591510069426ULL, 12520068208500735642ULL}},
      {42, 1, {11379732081414505584ULL, 17081893551471562615ULL, 120734312084713249ULL}},
      {12345, 7, {7447554452703405717ULL, 15101009612415727340ULL, 4947626373139218685ULL}},
  };
  for (const auto& c : cases) {
    Random_stream rng(c.seed, c.index);
    for (std::uint64_t want : c.first) EXPECT_EQ(rng.next(), want) << "seed " << c.seed << " index " << c.index;
  }
}

TEST(RandomStream, StreamsOfNeighbouringIndicesAndSeedsShareNoOutputs) {
  // A stream started one step further along another (seed + index fed straight to SplitMix64)
  // would repeat that stream's outputs shifted by one.
  std::set<std::uint64_t> seen;
  std::size_t drawn = 0;
  for (std::uint64_t seed : {0u, 1u, 2u}) {
    for (std::uint64_t index = 0; index < 500; ++index) {
      Random_stream rng(seed, index);
      for (int i = 0; i < 4; ++i, ++drawn) seen.insert(rng.next());
    }
  }
  EXPECT_EQ(seen.size(), drawn);
}

TEST(RandomStream, SameSeedAndIndexGiveTheSameSequence) {
  Random_stream a(7, 3), b(7, 3);
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(a.next(), b.next());
    ASSERT_EQ(a.below(1000), b.below(1000));
    ASSERT_EQ(a.uniform(), b.uniform());
  }
}

TEST(RandomStream, BelowStaysInRange) {
  Random_stream rng(1, 0);
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  for (std::uint64_t bound : {std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{3}, std::uint64_t{1000},
                              (std::uint64_t{1} << 32) + 1, (std::uint64_t{1} << 63) + 1, max}) {
    for (int i = 0; i < 2000; ++i) ASSERT_LT(rng.below(bound), bound) << bound;
  }
  EXPECT_EQ(Random_stream(1, 0).below(1), 0u);
  EXPECT_THROW(rng.below(0), std::invalid_argument);
}

TEST(RandomStream, BelowIsUniform) {
  // Fixed seed, so the statistics are the same on every run. Chi-square with 9 degrees of
  // freedom is above 46 with probability 1e-6 for a fair draw.
  Random_stream rng(2024, 0);
  constexpr int draws = 100000;
  std::array<int, 10> count{};
  for (int i = 0; i < draws; ++i) ++count[rng.below(10)];
  double chi_square = 0;
  for (int c : count) chi_square += (c - draws / 10.0) * (c - draws / 10.0) / (draws / 10.0);
  EXPECT_LT(chi_square, 46.0);

  // A bound of 3 * 2^62: the remainder of next() would put 3/4 of the draws below 2^63 instead
  // of 2/3, and the multiply without rejection would make multiples of 3 half the draws
  // instead of a third. Six standard deviations of margin.
  constexpr int large_draws = 60000;
  const std::uint64_t bound = std::uint64_t{3} << 62;
  int low_half = 0, multiples_of_three = 0;
  for (int i = 0; i < large_draws; ++i) {
    const std::uint64_t r = rng.below(bound);
    low_half += r < (std::uint64_t{1} << 63);
    multiples_of_three += r % 3 == 0;
  }
  const double sd = std::sqrt(large_draws * (2.0 / 9.0));
  EXPECT_NEAR(low_half, large_draws * 2.0 / 3.0, 6 * sd);
  EXPECT_NEAR(multiples_of_three, large_draws / 3.0, 6 * sd);
}

TEST(RandomStream, UniformIsInTheUnitIntervalWithMeanOneHalf) {
  Random_stream rng(5, 5);
  double sum = 0;
  constexpr int draws = 100000;
  for (int i = 0; i < draws; ++i) {
    const double u = rng.uniform();
    ASSERT_GE(u, 0.0);
    ASSERT_LT(u, 1.0);
    sum += u;
  }
  EXPECT_NEAR(sum / draws, 0.5, 0.005);  // standard error 0.0009
}

// ---- Degree bins ----

struct Bin_case {
  const char* what;
  std::vector<std::uint32_t> degree;
  std::size_t min_bin_size;
  std::vector<std::uint32_t> bin;
};

TEST(DegreeBins, WorkedCases) {
  const std::vector<Bin_case> cases = {
      {"no genes", {}, 3, {}},
      // Sorted 1 1 | 2 3 3 | 5: the lone degree-5 gene joins the bin before it.
      {"small last bin merges", {3, 1, 2, 1, 3, 5}, 2, {1, 0, 1, 0, 1, 1}},
      {"one degree, one bin", {4, 4, 4, 4}, 2, {0, 0, 0, 0}},
      {"size 0 counts as 1", {2, 1, 2, 3}, 0, {1, 0, 1, 2}},
      {"fewer genes than a bin", {1, 2, 3}, 10, {0, 0, 0}},
      // Sorted 1 1 1 | 2 2 2 | 5 9 9 9: the degree-5 gene cannot close a bin alone.
      {"equal degrees never split", {5, 1, 1, 1, 2, 2, 2, 9, 9, 9}, 3, {2, 0, 0, 0, 1, 1, 1, 2, 2, 2}},
      // 1 | 2 2 2 2 and the last degree too few: everything in one bin.
      {"a large degree group fills the bin", {1, 2, 2, 2, 2, 3}, 2, {0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(degree_bins(c.degree, c.min_bin_size), c.bin) << c.what;
}

TEST(DegreeBins, HoldOnSeededRandomDegrees) {
  Random_stream rng(99, 0);
  for (std::size_t min_bin_size : {1u, 5u, 37u}) {
    std::vector<std::uint32_t> degree(500);
    // Skewed like a real network: many low degrees, a few hubs.
    for (auto& d : degree) d = static_cast<std::uint32_t>(1 + rng.below(4) * rng.below(4) * rng.below(30));
    const std::vector<std::uint32_t> bin = degree_bins(degree, min_bin_size);
    std::map<std::uint32_t, std::size_t> size;
    for (auto b : bin) ++size[b];
    ASSERT_EQ(size.rbegin()->first + 1, size.size()) << "bins numbered 0 .. B-1";
    for (const auto& [b, n] : size) EXPECT_GE(n, min_bin_size) << "bin " << b;
    for (std::size_t i = 0; i < degree.size(); ++i) {
      for (std::size_t j = 0; j < degree.size(); ++j) {
        if (degree[i] == degree[j]) {
          ASSERT_EQ(bin[i], bin[j]) << "genes " << i << " " << j;
        } else if (degree[i] < degree[j]) {
          ASSERT_LE(bin[i], bin[j]) << "genes " << i << " " << j;
        }
      }
    }
  }
}

// ---- Shuffle within bins ----

TEST(ShuffleWithinBins, KeepsEachBinsWeightsInsideIt) {
  // Gene g of bin b carries 1000 b + g, so a weight that crossed bins shows its origin.
  const std::vector<std::uint32_t> bin = {2, 0, 1, 0, 2, 1, 0, 2, 2, 0, 3, 1, 0, 2};
  std::vector<double> weights(bin.size());
  for (std::size_t g = 0; g < bin.size(); ++g) weights[g] = 1000.0 * bin[g] + g;
  const std::vector<double> before = weights;
  Random_stream rng(3, 0);
  shuffle_within_bins(weights, bin, rng);

  std::map<std::uint32_t, std::multiset<double>> had, has;
  for (std::size_t g = 0; g < bin.size(); ++g) {
    EXPECT_EQ(static_cast<std::uint32_t>(weights[g] / 1000), bin[g]) << "gene " << g;
    had[bin[g]].insert(before[g]);
    has[bin[g]].insert(weights[g]);
  }
  EXPECT_EQ(has, had);
  EXPECT_NE(weights, before);          // it did shuffle
  EXPECT_EQ(weights[10], before[10]);  // a bin of one gene has nowhere to go
}

TEST(ShuffleWithinBins, SameStreamSameShuffleAndOtherStreamAnother) {
  const std::vector<std::uint32_t> bin(20, 0);
  std::vector<double> start(20);
  for (std::size_t g = 0; g < start.size(); ++g) start[g] = static_cast<double>(g);
  auto shuffled = [&](std::uint64_t index) {
    std::vector<double> w = start;
    Random_stream rng(11, index);
    shuffle_within_bins(w, bin, rng);
    return w;
  };
  EXPECT_EQ(shuffled(4), shuffled(4));
  EXPECT_NE(shuffled(4), shuffled(5));
}

TEST(ShuffleWithinBins, EveryOrderOfThreeIsEquallyLikely) {
  // An off-by-one in Fisher-Yates either misses orders or favours some.
  const std::vector<std::uint32_t> bin = {0, 0, 0};
  Random_stream rng(8, 0);
  std::map<std::vector<double>, int> seen;
  constexpr int shuffles = 6000;
  for (int i = 0; i < shuffles; ++i) {
    std::vector<double> w = {0, 1, 2};
    shuffle_within_bins(w, bin, rng);
    ++seen[w];
  }
  ASSERT_EQ(seen.size(), 6u);
  for (const auto& [order, n] : seen) EXPECT_NEAR(n, shuffles / 6, 200) << order[0] << order[1] << order[2];
}

TEST(ShuffleWithinBins, NeedsOneBinPerWeight) {
  std::vector<double> weights = {1, 2, 3};
  Random_stream rng(1, 1);
  EXPECT_THROW(shuffle_within_bins(weights, {0, 0}, rng), std::invalid_argument);
  std::vector<double> none;
  shuffle_within_bins(none, {}, rng);
  EXPECT_TRUE(none.empty());
}

// ---- Empirical p-value ----

struct Empirical_case {
  double observed;
  std::vector<double> minima;
  double p;
};

TEST(EmpiricalP, CountsPermutationsAtLeastAsGood) {
  const std::vector<Empirical_case> cases = {
      {0.01, {}, 1.0},                          // no permutations: no evidence
      {0.01, {0.5, 0.001, 0.01, 0.2}, 3.0 / 5}, // 0.001 and the tie 0.01 count
      {1e-9, {0.5, 0.1, 0.01}, 1.0 / 4},        // none as good: the least it can be
      {0.9, {0.5, 0.1, 0.01}, 1.0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(empirical_p(c.observed, c.minima), c.p) << c.observed;
}

}  // namespace
