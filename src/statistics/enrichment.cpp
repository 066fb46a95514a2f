#include "statistics/enrichment.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>

namespace {

// A positive value mantissa * 2^exponent: the tail of a far-off seed count is smaller than the
// least long double, so its exponent is kept apart until the very end.
struct Scaled {
  long double mantissa;
  long long exponent;
};

constexpr long double ln2 = 0.693147180559945309417232121458176568L;

// Hypergeometric terms t(x) = C(K, x) C(N - K, m - x) / C(N, m) are handled through the ratios
// of neighbours, which take one rounding each, instead of log-factorials, whose values near
// 4e5 for N = 40,000 leave only about 13 correct digits after the differences.
class Hypergeometric {
 public:
  Hypergeometric(std::uint64_t N, std::uint64_t K, std::uint64_t m) : N_(N), K_(K), m_(m) {
    if (K > N || m > N) throw std::invalid_argument("hypergeometric: more seeds or draws than genes");
    lo_ = m + K > N ? m + K - N : 0;
    hi_ = std::min(m, K);
    // floor((m + 1)(K + 1) / (N + 2)), the most likely count; 128 bits keep the product exact.
    const auto mode = static_cast<std::uint64_t>((static_cast<unsigned __int128>(m) + 1) *
                                                 (static_cast<unsigned __int128>(K) + 1) /
                                                 (static_cast<unsigned __int128>(N) + 2));
    mode_ = std::clamp(mode, lo_, hi_);
  }

  std::uint64_t lo() const { return lo_; }
  std::uint64_t hi() const { return hi_; }

  // t(x + 1) / t(x), for lo <= x < hi.
  long double up(std::uint64_t x) const {
    // N - K - m + x >= 0 because x >= lo.
    const long double others = static_cast<long double>((N_ - K_) - (m_ - x));
    return static_cast<long double>(K_ - x) * static_cast<long double>(m_ - x) /
           (static_cast<long double>(x + 1) * (others + 1));
  }

  // t(x - 1) / t(x), for lo < x <= hi.
  long double down(std::uint64_t x) const {
    const long double others = static_cast<long double>((N_ - K_) - (m_ - x));
    return static_cast<long double>(x) * others /
           (static_cast<long double>(K_ - x + 1) * static_cast<long double>(m_ - x + 1));
  }

  // P(X >= s) for lo < s <= hi. Terms fall away from the mode on both sides (the distribution
  // is log-concave), so each walk stops once its term underflows: all further ones are smaller.
  Scaled upper_tail(std::uint64_t s) const {
    // Sum of t(x) / t(mode) below the mode, from s on, and above it.
    long double below_from_s = 0, below_s = 0, above = 0;
    long double r = 1;
    for (std::uint64_t x = mode_; x > lo_;) {
      r *= down(x);
      --x;
      if (r == 0) break;
      (x >= s ? below_from_s : below_s) += r;
    }
    r = 1;
    for (std::uint64_t x = mode_; x < hi_ && r != 0; ++x) {
      r *= up(x);
      above += r;
    }
    const long double total = below_s + below_from_s + 1 + above;
    if (s <= mode_) return {(below_from_s + 1 + above) / total, 0};

    // Far above the mode t(s) / t(mode) may underflow: carry its binary exponent separately.
    long double m = 1;
    long long e = 0;
    for (std::uint64_t x = mode_; x < s; ++x) {
      int step = 0;
      m = std::frexp(m * up(x), &step);
      e += step;
    }
    // Sum of t(x) / t(s) for x >= s.
    long double from_s = 1;
    r = 1;
    for (std::uint64_t x = s; x < hi_ && r != 0; ++x) {
      r *= up(x);
      from_s += r;
    }
    return {m * from_s / total, e};
  }

 private:
  std::uint64_t N_, K_, m_, lo_ = 0, hi_ = 0, mode_ = 0;
};

}  // namespace

double expected_seeds(std::uint64_t N, std::uint64_t K, std::uint64_t m) {
  if (N == 0) return 0;
  return static_cast<double>(static_cast<long double>(m) * K / N);
}

double hypergeometric_upper_tail(std::uint64_t N, std::uint64_t K, std::uint64_t m, std::uint64_t s) {
  const Hypergeometric h(N, K, m);
  if (s <= h.lo()) return 1;
  if (s > h.hi()) return 0;
  const Scaled p = h.upper_tail(s);
  // Below the least long double exponent the value is 0 anyway; the clamp keeps the int cast safe.
  if (p.exponent < std::numeric_limits<long double>::min_exponent - 200) return 0;
  return static_cast<double>(std::min(1.0L, std::ldexp(p.mantissa, static_cast<int>(p.exponent))));
}

double log_hypergeometric_upper_tail(std::uint64_t N, std::uint64_t K, std::uint64_t m, std::uint64_t s) {
  const Hypergeometric h(N, K, m);
  if (s <= h.lo()) return 0;
  if (s > h.hi()) return -std::numeric_limits<double>::infinity();
  const Scaled p = h.upper_tail(s);
  return static_cast<double>(std::min(0.0L, std::log(p.mantissa) + static_cast<long double>(p.exponent) * ln2));
}

std::vector<double> benjamini_hochberg(const std::vector<double>& p) { return benjamini_hochberg(p, p.size()); }

std::vector<double> benjamini_hochberg(const std::vector<double>& p, std::uint64_t tests) {
  for (double v : p)
    if (!(v >= 0 && v <= 1)) throw std::invalid_argument("benjamini_hochberg: p-value outside [0, 1]");
  if (tests < p.size()) throw std::invalid_argument("benjamini_hochberg: fewer tests than p-values");
  const std::size_t n = p.size();
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return p[a] < p[b]; });
  std::vector<double> q(n);
  double running = 1;
  for (std::size_t rank = n; rank > 0; --rank) {
    const std::size_t i = order[rank - 1];
    // The tests not given rank after these with p = 1, so their q is 1 and leaves running at 1.
    running = std::min(running, p[i] * static_cast<double>(tests) / static_cast<double>(rank));
    q[i] = running;
  }
  return q;
}

namespace {

// SplitMix64's output function (Steele, Lea and Flood 2014; constants of Stafford's variant 13):
// a bijection on 64 bits that scatters nearby inputs.
std::uint64_t mix64(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

constexpr std::uint64_t golden_gamma = 0x9E3779B97F4A7C15ULL;  // SplitMix64's increment

std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

}  // namespace

Random_stream::Random_stream(std::uint64_t seed, std::uint64_t index) {
  // mix64(mix64(seed) ^ index) differs for every index of a seed, so no two permutations start
  // SplitMix64 at the same place; its four outputs fill xoshiro's state as its authors advise.
  std::uint64_t sm = mix64(mix64(seed) ^ index);
  for (auto& word : state_) {
    sm += golden_gamma;
    word = mix64(sm);
  }
}

// xoshiro256** 1.0 (Blackman and Vigna 2018).
std::uint64_t Random_stream::next() {
  const std::uint64_t result = rotl(state_[1] * 5, 7) * 9;
  const std::uint64_t t = state_[1] << 17;
  state_[2] ^= state_[0];
  state_[3] ^= state_[1];
  state_[1] ^= state_[2];
  state_[0] ^= state_[3];
  state_[2] ^= t;
  state_[3] = rotl(state_[3], 45);
  return result;
}

std::uint64_t Random_stream::below(std::uint64_t bound) {
  if (bound == 0) throw std::invalid_argument("Random_stream::below: bound 0");
  // Lemire (2019): the high word of next() * bound, rejecting the few low words that would
  // make some results more likely than others.
  auto product = static_cast<unsigned __int128>(next()) * bound;
  auto low = static_cast<std::uint64_t>(product);
  if (low < bound) {
    const std::uint64_t threshold = (0 - bound) % bound;  // 2^64 mod bound
    while (low < threshold) {
      product = static_cast<unsigned __int128>(next()) * bound;
      low = static_cast<std::uint64_t>(product);
    }
  }
  return static_cast<std::uint64_t>(product >> 64);
}

double Random_stream::uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

std::vector<std::uint32_t> degree_bins(const std::vector<std::uint32_t>& degree, std::size_t min_bin_size) {
  min_bin_size = std::max<std::size_t>(min_bin_size, 1);
  const std::size_t n = degree.size();
  std::vector<std::uint32_t> order(n);
  std::iota(order.begin(), order.end(), std::uint32_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return degree[a] < degree[b]; });

  std::vector<std::uint32_t> bin(n);
  std::uint32_t current = 0;
  std::size_t in_current = 0;     // genes in the open bin
  std::size_t current_start = 0;  // position in order where the open bin starts
  for (std::size_t i = 0; i < n;) {
    // A bin closes only between degrees, so equal degrees stay together.
    if (in_current >= min_bin_size) {
      ++current;
      in_current = 0;
      current_start = i;
    }
    std::size_t j = i;
    while (j < n && degree[order[j]] == degree[order[i]]) bin[order[j++]] = current;
    in_current += j - i;
    i = j;
  }
  if (current > 0 && in_current < min_bin_size)
    for (std::size_t i = current_start; i < n; ++i) bin[order[i]] = current - 1;
  return bin;
}

void shuffle_within_bins(std::vector<double>& weights, const std::vector<std::uint32_t>& bin, Random_stream& rng) {
  if (weights.size() != bin.size()) throw std::invalid_argument("shuffle_within_bins: one bin per weight");
  if (bin.empty()) return;
  // Genes grouped by bin, ascending gene order inside each (a counting sort).
  const std::size_t bins = static_cast<std::size_t>(*std::max_element(bin.begin(), bin.end())) + 1;
  std::vector<std::size_t> start(bins + 1, 0);
  for (auto b : bin) ++start[b + 1];
  std::partial_sum(start.begin(), start.end(), start.begin());
  std::vector<std::size_t> genes(bin.size());
  std::vector<std::size_t> fill(start.begin(), start.end() - 1);
  for (std::size_t g = 0; g < bin.size(); ++g) genes[fill[bin[g]]++] = g;

  for (std::size_t b = 0; b < bins; ++b) {
    const std::size_t* member = genes.data() + start[b];
    for (std::size_t i = start[b + 1] - start[b]; i > 1; --i) {
      const std::size_t j = rng.below(i);
      std::swap(weights[member[i - 1]], weights[member[j]]);
    }
  }
}

double empirical_p(double observed_p, const std::vector<double>& permutation_min_p) {
  const auto as_good = std::count_if(permutation_min_p.begin(), permutation_min_p.end(),
                                     [&](double v) { return v <= observed_p; });
  return (1.0 + static_cast<double>(as_good)) / (1.0 + static_cast<double>(permutation_min_p.size()));
}
