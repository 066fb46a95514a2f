// The candidate lists built from the column-major kernel, against a plain walk of each later
// gene's row in merge order.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include "clustering/candidates.h"
#include "clustering/merge_order.h"
#include "test_support.h"

namespace {

constexpr std::uint64_t roomy = std::uint64_t{1} << 32;

// What the lists must hold, written out: for each row i < rows in merge order, every p < i
// with K(gene[i], gene[p]) >= the smallest threshold, and how many thresholds it reaches.
struct Plain_lists {
  std::vector<std::size_t> offsets{0};
  std::vector<std::uint32_t> position;
  std::vector<std::uint8_t> level;
};

Plain_lists plain_lists(const Kernel_matrix& kernel, const Merge_layout& layout, std::vector<double> thresholds,
                        std::size_t rows) {
  thresholds.erase(std::remove_if(thresholds.begin(), thresholds.end(), [](double t) { return std::isnan(t); }),
                   thresholds.end());
  Plain_lists lists;
  for (std::size_t i = 0; i < std::min(rows, layout.size()); ++i) {
    for (std::size_t p = 0; p < i; ++p) {
      const double v = kernel(layout.gene[i], layout.gene[p]);
      std::vector<double> reached;
      for (double t : thresholds)
        if (v >= t && std::find(reached.begin(), reached.end(), t) == reached.end()) reached.push_back(t);
      if (reached.empty()) continue;
      lists.position.push_back(static_cast<std::uint32_t>(p));
      lists.level.push_back(static_cast<std::uint8_t>(reached.size()));
    }
    lists.offsets.push_back(lists.position.size());
  }
  return lists;
}

// Few distinct values, so that entries equal to a threshold are common; NaN, -0 and 0; not
// symmetric, so that reading (column, row) for (row, column) would show.
Kernel_matrix random_kernel(std::size_t n, std::mt19937_64& random) {
  Kernel_matrix kernel(n, n);
  for (std::size_t c = 0; c < n; ++c)
    for (std::size_t r = 0; r < n; ++r) {
      double v = static_cast<double>(static_cast<int>(random() % 9) - 3) / 4;
      if (random() % 31 == 0) v = std::numeric_limits<double>::quiet_NaN();
      if (v == 0 && random() % 2) v = -0.0;
      kernel(r, c) = v;
    }
  return kernel;
}

std::vector<double> random_scores(std::size_t n, std::mt19937_64& random) {
  std::vector<double> scores(n);
  for (auto& s : scores) s = static_cast<double>(random() % 13);  // ties
  return scores;
}

TEST(CandidateLists, MatchPlainRowsAtEveryFloorAndThreadCount) {
  std::mt19937_64 random(314);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<std::vector<double>> threshold_sets = {
      {0.25}, {-0.0}, {0.0, 0.5}, {1.25, -0.75, 0.25, 0.5}, {0.5, nan}, {nan}, {}, {-0.0, 0.0, 0.75}, {2.0}};
  const int threads_before = omp_get_max_threads();
  for (std::size_t n : {std::size_t(1), std::size_t(2), std::size_t(37), std::size_t(450)}) {
    const Kernel_matrix kernel = random_kernel(n, random);
    const Merge_layout layout = make_merge_layout(random_scores(n, random));
    for (const auto& thresholds : threshold_sets)
      for (std::size_t rows : {n, n / 3, std::size_t(1), all_rows}) {
        const Plain_lists plain = plain_lists(kernel, layout, thresholds, rows);
        for (int threads : {1, 2, 3}) {
          omp_set_num_threads(threads);
          const auto lists = make_candidates(kernel, layout, thresholds, roomy, rows);
          ASSERT_TRUE(lists.has_value());
          EXPECT_EQ(lists->rows, std::min(rows, n));
          EXPECT_EQ(lists->offsets, plain.offsets) << n << " " << rows << " " << threads;
          EXPECT_EQ(lists->position, plain.position) << n << " " << rows << " " << threads;
          if (lists->thresholds.size() > 1)
            EXPECT_EQ(lists->level, plain.level) << n << " " << rows << " " << threads;
          else
            EXPECT_TRUE(lists->level.empty());
        }
      }
  }
  omp_set_num_threads(threads_before);
}

TEST(CandidateLists, RankFindsTheThresholdsBuiltFor) {
  const Kernel_matrix kernel = Kernel_matrix::Zero(3, 3);
  const Merge_layout layout = make_merge_layout(std::vector<double>{3, 2, 1});
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto lists = make_candidates(kernel, layout, {0.5, -0.0, nan, 0.5, 0.25}, roomy);
  ASSERT_TRUE(lists.has_value());
  EXPECT_EQ(lists->thresholds, (std::vector<double>{0, 0.25, 0.5}));
  EXPECT_EQ(lists->rank(0.0), 0u);
  EXPECT_EQ(lists->rank(-0.0), 0u);
  EXPECT_EQ(lists->rank(0.5), 2u);
  EXPECT_EQ(lists->rank(nan), 3u);
  EXPECT_THROW(lists->rank(0.3), std::invalid_argument);
}

TEST(CandidateLists, BudgetCoversAFifthOfTheKernel) {
  // Never more than a fifth of 8 n^2 bytes plus the fixed 64 MiB, whatever memory is free.
  for (std::size_t n : {std::size_t(0), std::size_t(1000), std::size_t(40000)})
    EXPECT_LE(candidate_budget_bytes(n), 0.2 * 8.0 * double(n) * double(n) + double(std::uint64_t{64} << 20)) << n;
}

// Less free memory gives a smaller budget, and none at all once less than the margin kept for
// the rest of the process (5% and 64 MiB) is free.
TEST(CandidateLists, BudgetShrinksWithTheFreeMemory) {
  constexpr std::uint64_t mib64 = std::uint64_t{64} << 20;
  const std::size_t n = 1000;
  const auto whole = static_cast<std::uint64_t>(0.2 * 8.0 * double(n) * double(n)) + mib64;
  struct Case {
    const char* name;
    std::uint64_t available;
    std::uint64_t budget;
  };
  const Case cases[] = {
      {"nothing free", 0, 0},
      {"less than the fixed 64 MiB free", mib64 - 1, 0},
      {"64 MiB free: the 5% is missing", mib64, 0},
      {"twice 64 MiB free", 2 * mib64, 2 * mib64 - 2 * mib64 / 20 - mib64},
      {"plenty free", std::uint64_t{1} << 40, whole},
  };
  for (const auto& c : cases) {
    const test_support::Available_memory_stand_in free_memory(std::to_string(c.available));
    EXPECT_EQ(candidate_budget_bytes(n), c.budget) << c.name;
  }
}

}  // namespace
