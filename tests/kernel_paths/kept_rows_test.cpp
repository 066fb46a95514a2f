// The -D step's rows kept from a floor: every entry a later look compares, as that look would
// see it (through the file's text or not), whatever the blocks they came in (a rank's, with
// gaps between them); let go whole when they come out of order or outgrow their room; and
// served as rows, NaN below the floor.
#include "kernel_paths/kept_rows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "propagation/kernel_blocks.h"

namespace {

constexpr std::size_t n = 23;
constexpr double floor_value = 0.001;

// Rows of n values around the floor: random ones from far below to far above it, and in
// every row a few that only the six digits of the text carry across it, either way.
std::vector<double> rows_near_the_floor() {
  std::mt19937 random(5);
  std::uniform_real_distribution<double> exponent(-5.0, 0.0);
  std::vector<double> rows(n * n);
  for (double& value : rows) value = std::pow(10.0, exponent(random));
  for (std::size_t r = 0; r < n; ++r) {
    double* row = rows.data() + r * n;
    row[(r + 1) % n] = 0.00099999951;  // reads back as 0.001
    row[(r + 2) % n] = 0.0009999994;   // reads back as 0.000999999
    row[(r + 3) % n] = floor_value;
    row[(r + 4) % n] = -0.5;
    row[(r + 5) % n] = 0.0010000004;  // reads back as 0.001
  }
  return rows;
}

// What the looks see of rows[r * n + c]: the value (through the text) when it reaches the
// floor, NaN otherwise.
double as_seen(double value, bool through_text) {
  const double seen = through_text ? through_kernel_text(value) : value;
  return seen >= floor_value ? seen : std::numeric_limits<double>::quiet_NaN();
}

void expect_rows(const std::vector<double>& got, const std::vector<double>& rows, std::size_t first, bool through_text,
                 const std::string& where) {
  for (std::size_t k = 0; k < got.size(); ++k) {
    const double want = as_seen(rows[first * n + k], through_text);
    if (std::isnan(want))
      ASSERT_TRUE(std::isnan(got[k])) << where << ": entry " << first * n + k << " is " << got[k];
    else
      ASSERT_EQ(got[k], want) << where << ": entry " << first * n + k;
  }
}

TEST(KeptRows, HoldEveryEntryFromTheFloorAsTheLooksSeeIt) {
  const std::vector<double> rows = rows_near_the_floor();
  for (const bool through_text : {false, true}) {
    for (const std::size_t block : {std::size_t{1}, std::size_t{4}, std::size_t{16}, n}) {
      const std::string where = std::string(through_text ? "through the text" : "as computed") + ", blocks of " +
                                std::to_string(block);
      Kept_rows kept(n, floor_value, through_text, ~std::uint64_t{0});
      for (std::size_t first = 0; first < n; first += block) {
        EXPECT_FALSE(kept.holds(first, 1)) << where;
        kept.take(first, std::min(block, n - first), rows.data() + first * n);
      }
      ASSERT_TRUE(kept.holds(0, n)) << where;
      ASSERT_TRUE(kept.covers(floor_value)) << where;
      EXPECT_TRUE(kept.covers(0.002)) << where;
      EXPECT_FALSE(kept.covers(0.0009)) << where;
      EXPECT_GT(kept.bytes(), 0u) << where;
      // Any range of rows, across the blocks they came in.
      for (const auto& [first, count] : {std::pair<std::size_t, std::size_t>{0, n}, {3, 7}, {n - 1, 1}}) {
        std::vector<double> got(count * n, 7.0);
        kept.fill(first, count, got.data());
        expect_rows(got, rows, first, through_text, where + ", rows from " + std::to_string(first));
      }
    }
  }
}

// A rank keeps its own blocks, with the other ranks' between them.
TEST(KeptRows, HoldOnlyTheBlocksTaken) {
  const std::vector<double> rows = rows_near_the_floor();
  Kept_rows kept(n, floor_value, false, ~std::uint64_t{0});
  for (const auto& [first, count] : {std::pair<std::size_t, std::size_t>{0, 5}, {5, 3}, {12, 4}, {20, 3}})
    kept.take(first, count, rows.data() + first * n);
  EXPECT_TRUE(kept.covers(floor_value));
  const struct {
    std::size_t first, count;
    bool held;
  } ranges[] = {{0, 8, true},   {2, 5, true},  {12, 4, true},  {20, 3, true},  {22, 1, true},  {7, 2, false},
                {8, 1, false},  {10, 4, false}, {14, 3, false}, {0, n, false},  {16, 4, false}};
  for (const auto& range : ranges)
    EXPECT_EQ(kept.holds(range.first, range.count), range.held) << range.first << " + " << range.count;
  std::vector<double> got(8 * n);
  kept.fill(0, 8, got.data());
  expect_rows(got, rows, 0, false, "across two blocks");
}

TEST(KeptRows, LetEverythingGoWhenRowsComeOutOfOrderOrOutgrowTheirRoom) {
  const std::vector<double> rows = rows_near_the_floor();
  const struct {
    const char* name;
    std::uint64_t cap;
    std::vector<std::pair<std::size_t, std::size_t>> blocks;  // first row and count, as taken
  } cases[] = {
      {"a block taken twice", ~std::uint64_t{0}, {{0, 5}, {0, 5}, {5, n - 5}}},
      {"a block past the end", ~std::uint64_t{0}, {{0, 20}, {20, 4}}},
      {"no room for the second block", 2500, {{0, 8}, {8, n - 8}}},
      {"no room at all", 0, {{0, n}}},
  };
  for (const auto& c : cases) {
    Kept_rows kept(n, floor_value, true, c.cap);
    for (const auto& [first, count] : c.blocks) kept.take(first, count, rows.data() + first * n);
    EXPECT_FALSE(kept.covers(floor_value)) << c.name;
    EXPECT_FALSE(kept.holds(0, 1)) << c.name;
    EXPECT_EQ(kept.bytes(), 0u) << c.name;
  }
}

// The room is for every block kept at once: two blocks that each fit alone but not together
// let everything go at the second.
TEST(KeptRows, RoomCountsEveryBlockKept) {
  const std::vector<double> rows = rows_near_the_floor();
  const std::size_t split = 11;
  const auto bytes_of = [&](std::size_t first, std::size_t count) {
    Kept_rows alone(n, floor_value, false, ~std::uint64_t{0});
    alone.take(first, count, rows.data() + first * n);
    return alone.bytes();
  };
  const std::uint64_t one = bytes_of(0, split), two = bytes_of(split, n - split);
  ASSERT_GT(one, 0u);
  ASSERT_GT(two, 0u);
  const struct {
    std::uint64_t cap;
    bool whole;
  } cases[] = {{std::max(one, two), false}, {one + two - 1, false}, {one + two, true}};
  for (const auto& c : cases) {
    Kept_rows kept(n, floor_value, false, c.cap);
    kept.take(0, split, rows.data());
    kept.take(split, n - split, rows.data() + split * n);
    EXPECT_EQ(kept.covers(floor_value), c.whole) << "cap " << c.cap << " for blocks of " << one << " and " << two;
    EXPECT_EQ(kept.holds(0, n), c.whole) << "cap " << c.cap;
    EXPECT_EQ(kept.bytes(), c.whole ? one + two : 0u) << "cap " << c.cap;
  }
}

// Rows whose every entry is its row number plus one: whose rows a caller got shows.
class Numbered_rows final : public Kernel_row_computer {
 public:
  std::size_t size() const override { return n; }
  bool usable() const override { return true; }
  bool rows(std::size_t first, std::size_t count, double* out) override {
    for (std::size_t k = 0; k < count * n; ++k) out[k] = static_cast<double>(first + k / n + 1);
    return true;
  }
};

TEST(KeptRows, ServedWhereHeldAndComputedElsewhere) {
  const std::vector<double> rows = rows_near_the_floor();
  Kept_rows kept(n, floor_value, false, ~std::uint64_t{0});
  kept.take(0, 10, rows.data());
  Numbered_rows rest;
  const auto served = kept_kernel_rows(kept, rest);
  EXPECT_EQ(served->size(), n);
  EXPECT_TRUE(served->usable());
  std::vector<double> got(3 * n);
  ASSERT_TRUE(served->rows(7, 3, got.data()));
  expect_rows(got, rows, 7, false, "held");
  // A range reaching past what was kept is the rest's, whole.
  ASSERT_TRUE(served->rows(8, 3, got.data()));
  for (std::size_t k = 0; k < got.size(); ++k) ASSERT_EQ(got[k], static_cast<double>(8 + k / n + 1)) << k;
}

}  // namespace
