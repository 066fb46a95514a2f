// The candidate lists built from the column-major kernel, against a plain walk of each later
// gene's row in merge order.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <stdexcept>
#include <vector>

#include "clustering/candidates.h"
#include "clustering/merge_order.h"
#include "matrix_support.h"
#include "test_support.h"
#include "clustering/merge_pass.h"
#include "clustering/scan_run.h"

namespace {

using test_support::row_major;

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
    EXPECT_LE(candidate_budget_bytes(n, std::nullopt),
              0.2 * 8.0 * double(n) * double(n) + double(std::uint64_t{64} << 20))
        << n;
}

// Less free memory gives a smaller budget, and none at all once less than the margin kept for
// the rest of the process (5% and 64 MiB) is free; a cap (TAVENOR_LIST_MEMORY) only lowers it.
TEST(CandidateLists, BudgetShrinksWithTheFreeMemory) {
  constexpr std::uint64_t mib64 = std::uint64_t{64} << 20;
  const std::size_t n = 1000;
  const auto whole = static_cast<std::uint64_t>(0.2 * 8.0 * double(n) * double(n)) + mib64;
  struct Case {
    const char* name;
    std::uint64_t available;
    std::optional<std::uint64_t> cap;
    std::uint64_t budget;
  };
  const Case cases[] = {
      {"nothing free", 0, {}, 0},
      {"less than the fixed 64 MiB free", mib64 - 1, {}, 0},
      {"64 MiB free: the 5% is missing", mib64, {}, 0},
      {"twice 64 MiB free", 2 * mib64, {}, 2 * mib64 - 2 * mib64 / 20 - mib64},
      {"plenty free", std::uint64_t{1} << 40, {}, whole},
      {"plenty free, capped", std::uint64_t{1} << 40, 12345, 12345},
      {"capped above the free room", 2 * mib64, std::uint64_t{1} << 40, 2 * mib64 - 2 * mib64 / 20 - mib64},
      {"capped at nothing", std::uint64_t{1} << 40, 0, 0},
  };
  for (const auto& c : cases) {
    const test_support::Available_memory_stand_in free_memory(std::to_string(c.available));
    EXPECT_EQ(candidate_budget_bytes(n, c.cap), c.budget) << c.name;
  }
}

TEST(CandidateBuilder, RowBlocksInAnyOrderGiveTheListsOfTheWholeKernel) {
  std::mt19937_64 random(2718);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<std::vector<double>> threshold_sets = {{0.25}, {0.0, 0.5}, {1.25, -0.75, 0.25, 0.5}, {nan}, {}};
  const int threads_before = omp_get_max_threads();
  for (std::size_t n : {std::size_t(1), std::size_t(2), std::size_t(41), std::size_t(300)}) {
    const Kernel_matrix kernel = random_kernel(n, random);
    const std::vector<double> rows = row_major(kernel);
    const Merge_layout layout = make_merge_layout(random_scores(n, random));
    for (const auto& thresholds : threshold_sets) {
      const Plain_lists plain = plain_lists(kernel, layout, thresholds, n);
      for (std::size_t block : {std::size_t(1), std::size_t(7), n}) {
        for (int threads : {1, 2}) {
          omp_set_num_threads(threads);
          Candidate_builder builder(layout, thresholds);
          // Blocks from the last to the first: the lists must not depend on the order.
          for (std::size_t end = n; end > 0;) {
            const std::size_t first = end > block ? end - block : 0;
            builder.add_rows(first, end - first, rows.data() + first * n);
            end = first;
          }
          const Candidate_lists lists = builder.finish();
          ASSERT_EQ(lists.rows, n);
          std::vector<std::uint32_t> position;
          std::vector<std::uint8_t> level;
          std::vector<std::size_t> offsets{0};
          for (std::size_t i = 0; i < n; ++i) {
            const Candidate_lists::Row row = lists.row(i);
            position.insert(position.end(), row.position, row.position + row.count);
            if (row.level) level.insert(level.end(), row.level, row.level + row.count);
            offsets.push_back(position.size());
          }
          EXPECT_EQ(offsets, plain.offsets) << n << " " << block << " " << threads;
          EXPECT_EQ(position, plain.position) << n << " " << block << " " << threads;
          if (lists.thresholds.size() > 1) {
            EXPECT_EQ(level, plain.level) << n << " " << block << " " << threads;
          }
        }
      }
    }
  }
  omp_set_num_threads(threads_before);
}

// Every row's entries and levels of candidate lists, or of lists by gene, laid end to end.
struct Flat_lists {
  std::vector<std::size_t> length;
  std::vector<std::uint32_t> entry;
  std::vector<std::uint8_t> level;
  bool operator==(const Flat_lists&) const = default;
};

Flat_lists flat(const Candidate_lists& lists, std::size_t n) {
  Flat_lists out;
  for (std::size_t i = 0; i < n; ++i) {
    const Candidate_lists::Row row = lists.row(i);
    out.length.push_back(row.count);
    out.entry.insert(out.entry.end(), row.position, row.position + row.count);
    if (row.level) out.level.insert(out.level.end(), row.level, row.level + row.count);
  }
  return out;
}

Flat_lists flat(const Gene_lists& lists, std::size_t n) {
  Flat_lists out;
  for (std::size_t r = 0; r < n && !lists.row_length.empty(); ++r) {
    out.length.push_back(lists.row_length[r]);
    out.entry.insert(out.entry.end(), lists.row_column[r], lists.row_column[r] + lists.row_length[r]);
    if (!lists.row_level.empty())
      out.level.insert(out.level.end(), lists.row_level[r], lists.row_level[r] + lists.row_length[r]);
  }
  return out;
}

// Lists built a block at a time by builders made alike (as other ranks make them) and kept, in
// any order of blocks, by one builder are those add_rows gathers: the same rows, levels and
// bytes, for a range of rows too. The builder that built them keeps nothing.
TEST(ListBlocks, BuiltApartAndKeptEqualTheListsAddRowsGathers) {
  std::mt19937_64 random(1414);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<std::vector<double>> threshold_sets = {{0.25}, {1.25, -0.75, 0.25, 0.5}, {nan}, {}};
  for (std::size_t n : {std::size_t(1), std::size_t(41), std::size_t(300)}) {
    const Kernel_matrix kernel = random_kernel(n, random);
    const std::vector<double> rows = row_major(kernel);
    const Merge_layout layout = make_merge_layout(random_scores(n, random));
    for (const auto& thresholds : threshold_sets) {
      for (const Position_range range : {Position_range{0, n}, Position_range{n / 3, n / 2 + 1}}) {
        Candidate_builder gathered(layout, thresholds, range.first, range.end);
        Gene_lists_builder genes_gathered(n, thresholds);
        gathered.add_rows(0, n, rows.data());
        genes_gathered.add_rows(0, n, rows.data());
        Candidate_builder kept(layout, thresholds, range.first, range.end);
        Gene_lists_builder genes_kept(n, thresholds);
        const Candidate_builder apart(layout, kept.thresholds(), kept.range().first, kept.range().end);
        const Gene_lists_builder genes_apart(n, genes_kept.thresholds());
        const std::uint64_t bytes_before = apart.bytes();
        for (std::size_t end = n; end > 0;) {
          const std::size_t first = end > 7 ? end - 7 : 0;
          kept.keep_block(first, end - first, apart.build_block(first, end - first, rows.data() + first * n));
          genes_kept.keep_block(first, end - first, genes_apart.build_block(first, end - first, rows.data() + first * n));
          end = first;
        }
        EXPECT_EQ(apart.bytes(), bytes_before);
        EXPECT_EQ(kept.bytes(), gathered.bytes()) << n << " " << thresholds.size();
        EXPECT_EQ(genes_kept.bytes(), genes_gathered.bytes()) << n << " " << thresholds.size();
        EXPECT_TRUE(flat(kept.finish(), n) == flat(gathered.finish(), n)) << n << " " << thresholds.size();
        EXPECT_TRUE(flat(genes_kept.finish(), n) == flat(genes_gathered.finish(), n)) << n << " " << thresholds.size();
      }
    }
  }
}

// A block that does not fit the rows it is kept for is refused before anything is kept.
TEST(ListBlocks, ABlockThatDoesNotFitItsRowsIsRefused) {
  std::mt19937_64 random(1732);
  const std::size_t n = 40;
  const Kernel_matrix kernel = random_kernel(n, random);
  const std::vector<double> rows = row_major(kernel);
  const Merge_layout layout = make_merge_layout(random_scores(n, random));
  const std::vector<double> levels = {0.25, -0.75};
  struct Case {
    const char* name;
    std::vector<double> thresholds;
    std::size_t first, count;  // the rows the block is kept for; built for 10 .. 19
    void (*spoil)(List_block&);
  };
  const std::vector<Case> cases = {
      {"one row short", levels, 10, 10, [](List_block& b) { b.start.pop_back(); }},
      {"kept for more rows", levels, 10, 11, [](List_block&) {}},
      {"past the last row", levels, 35, 10, [](List_block&) {}},
      {"entries beyond the last row's end", levels, 10, 10, [](List_block& b) { b.entry.push_back(0); }},
      {"levels missing", levels, 10, 10, [](List_block& b) { b.level.clear(); }},
      {"levels without thresholds to count", {0.25}, 10, 10, [](List_block& b) { b.level.assign(b.entry.size(), 1); }},
      {"a row ending before it starts", levels, 10, 10,
       [](List_block& b) { std::swap(b.start[3], b.start[7]); }},
  };
  // Built by a builder of all rows, kept by one of a range: the rows outside it have entries.
  {
    const Candidate_builder all(layout, levels);
    Candidate_builder ranged(layout, levels, 0, 5);
    EXPECT_THROW(ranged.keep_block(10, 10, all.build_block(10, 10, rows.data() + 10 * n)), std::invalid_argument);
    EXPECT_EQ(ranged.bytes(), Candidate_builder(layout, levels, 0, 5).bytes());
  }
  for (const auto& c : cases) {
    Candidate_builder builder(layout, c.thresholds);
    Gene_lists_builder genes(n, c.thresholds);
    List_block block = builder.build_block(10, 10, rows.data() + 10 * n);
    List_block by_gene = genes.build_block(10, 10, rows.data() + 10 * n);
    ASSERT_GT(block.entry.size(), 2u) << c.name;
    ASSERT_NE(block.start[3], block.start[7]) << c.name;
    c.spoil(block);
    c.spoil(by_gene);
    const std::uint64_t bytes = builder.bytes(), gene_bytes = genes.bytes();
    EXPECT_THROW(builder.keep_block(c.first, c.count, block), std::invalid_argument) << c.name;
    EXPECT_THROW(genes.keep_block(c.first, c.count, by_gene), std::invalid_argument) << c.name;
    EXPECT_EQ(builder.bytes(), bytes) << c.name;
    EXPECT_EQ(genes.bytes(), gene_bytes) << c.name;
  }
}

TEST(GeneLists, PassesOfAnyMergeOrderMatchThePassesOnTheKernel) {
  std::mt19937_64 random(1618);
  for (std::size_t n : {std::size_t(1), std::size_t(3), std::size_t(60), std::size_t(250)}) {
    const Kernel_matrix kernel = random_kernel(n, random);
    const std::vector<double> rows = row_major(kernel);
    for (double threshold : {0.25, 0.0, -0.75, 1.25}) {
      Gene_lists_builder builder(n, threshold);
      for (std::size_t first = 0; first < n; first += 16) builder.add_rows(first, std::min<std::size_t>(16, n - first), rows.data() + first * n);
      const Gene_lists lists = builder.finish();
      // Several merge orders over the same lists, as the permutations use them.
      for (int order = 0; order < 3; ++order) {
        const std::vector<double> scores = random_scores(n, random);
        for (double size : {2.0, 6.0, 1e9})
          EXPECT_EQ(cluster_by_scores(lists, scores, threshold, size), cluster_by_scores(kernel, scores, threshold, size))
              << n << " " << threshold << " " << size;
      }
    }
  }
}

// Lists built for several thresholds at once (the permutations covering a scan) give at each
// of them the passes of the kernel, whatever the order the thresholds are asked in.
TEST(GeneLists, ListsForSeveralThresholdsMatchThePassesOnTheKernelAtEach) {
  std::mt19937_64 random(4142);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<std::vector<double>> threshold_sets = {{0.25, 0.0}, {1.25, -0.75, 0.25, 0.5}, {0.5, nan, 0.5}};
  for (std::size_t n : {std::size_t(1), std::size_t(60), std::size_t(250)}) {
    const Kernel_matrix kernel = random_kernel(n, random);
    const std::vector<double> rows = row_major(kernel);
    for (const auto& thresholds : threshold_sets) {
      Gene_lists_builder builder(n, thresholds);
      for (std::size_t first = 0; first < n; first += 16)
        builder.add_rows(first, std::min<std::size_t>(16, n - first), rows.data() + first * n);
      const Gene_lists lists = builder.finish();
      const std::vector<double> scores = random_scores(n, random);
      for (double size : {2.0, 6.0, 1e9})
        EXPECT_EQ(cluster_by_scores_at(lists, scores, thresholds, size),
                  cluster_by_scores_at(kernel, scores, thresholds, size))
            << n << " " << thresholds.size() << " " << size;
    }
  }
}


// A held kernel's rows handed out as the streamed kernel hands them: row r holds K(r, c), not
// K(c, r) (the kernel is not symmetric), every row once and in order, bit for bit (NaN, -0),
// whatever the thread count; 1,100 genes take more than one block. Lists by gene gathered from
// them are those of the row-major copy, and none when they outgrow their room.
TEST(GeneLists, GatheredFromAHeldKernelAreThoseOfItsRows) {
  std::mt19937_64 random(3141);
  const int threads_before = omp_get_max_threads();
  for (std::size_t n : {std::size_t(1), std::size_t(40), std::size_t(1100)}) {
    const Kernel_matrix kernel = random_kernel(n, random);
    const std::vector<double> rows = row_major(kernel);
    const std::vector<double> thresholds = {0.25, -0.75, 0.5};
    Gene_lists_builder builder(n, thresholds);
    builder.add_rows(0, n, rows.data());
    const std::uint64_t bytes = builder.bytes();
    const Gene_lists expected = builder.finish();
    for (int threads : {1, 2}) {
      omp_set_num_threads(threads);
      std::size_t blocks = 0;
      // The kernel held column after column, and the same kernel held row after row.
      for (const Kernel_view view : {Kernel_view(kernel), Kernel_view(rows.data(), kernel.rows(), kernel.cols(), true)}) {
        std::size_t next = 0;
        blocks = 0;
        visit_kernel_rows(view, [&](std::size_t first, std::size_t count, const double* block) {
          EXPECT_EQ(first, next) << n;
          next = first + count;
          ++blocks;
          EXPECT_EQ(std::memcmp(block, rows.data() + first * n, count * n * sizeof(double)), 0) << n << " " << first;
        });
        EXPECT_EQ(next, n);
      }
      if (n == 1100) {
        EXPECT_GT(blocks, 1u);
      }

      const auto rows_of = [&](const Kernel_rows_visitor& visit) { visit_kernel_rows(kernel, visit); };
      const std::optional<Gene_lists> lists = gather_gene_lists(n, thresholds, bytes, rows_of);
      ASSERT_TRUE(lists) << n;
      EXPECT_EQ(lists->thresholds, expected.thresholds);
      EXPECT_EQ(lists->row_length, expected.row_length) << n;
      for (std::size_t r = 0; r < n; ++r) {
        const std::uint32_t length = expected.row_length[r];
        if (length == 0 || lists->row_length[r] != length) continue;
        EXPECT_EQ(std::memcmp(lists->row_column[r], expected.row_column[r], length * sizeof(std::uint32_t)), 0) << r;
        EXPECT_EQ(std::memcmp(lists->row_level[r], expected.row_level[r], length), 0) << r;
      }
      std::uint64_t held = 0;
      EXPECT_FALSE(gather_gene_lists(n, thresholds, bytes - 1, rows_of, &held)) << n;
      EXPECT_GT(held, bytes - 1) << n;
    }
  }
  omp_set_num_threads(threads_before);
}

// Thresholds that do not fit together go in halves, one that does not fit alone to its own
// handler, every index once, in order.
TEST(GeneLists, GroupsHalveUntilTheyFit) {
  const struct Case {
    const char* name;
    std::size_t most;     // thresholds whose lists fit together
    double never;         // a threshold whose lists never fit
    std::vector<std::vector<std::size_t>> groups;
    std::vector<std::size_t> alone;
  } cases[] = {
      {"all fit", 5, -1, {{0, 1, 2, 3, 4}}, {}},
      {"halves", 3, -1, {{0, 1}, {2, 3, 4}}, {}},
      {"pairs", 2, -1, {{0, 1}, {2}, {3, 4}}, {}},
      {"one alone", 2, 2, {{0, 1}, {3, 4}}, {2}},
      {"none fit", 0, -1, {}, {0, 1, 2, 3, 4}},
  };
  const std::vector<double> thresholds = {0, 1, 2, 3, 4};
  for (const Case& c : cases) {
    std::vector<std::vector<std::size_t>> groups;
    std::vector<std::size_t> alone;
    gene_lists_in_groups(
        thresholds, {0, 1, 2, 3, 4},
        [&](const std::vector<double>& wanted) -> std::optional<Gene_lists> {
          if (wanted.size() > c.most || std::count(wanted.begin(), wanted.end(), c.never) > 0) return std::nullopt;
          return Gene_lists_builder(3, wanted).finish();
        },
        [&](const std::vector<std::size_t>& group, const Gene_lists& lists) {
          std::vector<double> wanted;
          for (auto t : group) wanted.push_back(thresholds[t]);
          EXPECT_EQ(lists.thresholds, wanted) << c.name;
          groups.push_back(group);
        },
        [&](std::size_t index) { alone.push_back(index); });
    EXPECT_EQ(groups, c.groups) << c.name;
    EXPECT_EQ(alone, c.alone) << c.name;
  }
}

// The lists cut into ranges of rows, a pass fed one range after another: the same modules and
// scan rows as from the lists of all rows, for any cut; the counts by position are the rows'
// lengths.
TEST(CandidateRanges, PassesFedInRangesOfRowsMatchTheWholeLists) {
  std::mt19937_64 random(5772);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (std::size_t n : {std::size_t(1), std::size_t(2), std::size_t(60), std::size_t(250)}) {
    const Kernel_matrix kernel = random_kernel(n, random);
    const std::vector<double> rows = row_major(kernel);
    const Merge_layout layout = make_merge_layout(random_scores(n, random));
    std::vector<char> is_seed(n);
    for (auto& seed : is_seed) seed = random() % 5 == 0;
    for (double threshold : {0.25, 0.0, -0.75, 1.25, nan}) {
      Candidate_counter counter(layout, threshold);
      for (std::size_t first = 0; first < n; first += 16)
        counter.add_rows(first, std::min<std::size_t>(16, n - first), rows.data() + first * n);
      Candidate_builder whole(layout, {threshold});
      whole.add_rows(0, n, rows.data());
      const Candidate_lists all = whole.finish();
      std::uint64_t entries = 0;
      for (std::size_t i = 0; i < n; ++i) {
        EXPECT_EQ(counter.counts()[i], all.row(i).count) << n << " " << threshold << " " << i;
        entries += counter.counts()[i];
      }
      std::vector<std::vector<Position_range>> cuts;
      for (std::size_t width : {std::size_t(1), std::size_t(7), n}) {
        std::vector<Position_range> cut;
        for (std::size_t first = 0; first < n; first += width) cut.push_back({first, std::min(n, first + width)});
        cuts.push_back(cut);
      }
      // Cuts as the streamed run makes them, from room for about a third of the entries.
      const std::uint64_t fixed = candidate_fixed_bytes(n, 1);
      const std::uint64_t widest = n == 0 ? 0 : *std::max_element(counter.counts().begin(), counter.counts().end());
      const auto planned = position_ranges(counter.counts(), 1, fixed + 4 * std::max(widest, entries / 3));
      ASSERT_FALSE(planned.empty());
      cuts.push_back(planned);
      int looks = 0;
      const Range_lists lists_for = [&](const Position_range& range) {
        ++looks;
        Candidate_builder builder(layout, {threshold}, range.first, range.end);
        for (std::size_t first = n; first > 0;) {  // blocks in any order
          const std::size_t from = first > 9 ? first - 9 : 0;
          builder.add_rows(from, first - from, rows.data() + from * n);
          first = from;
        }
        Candidate_lists lists = builder.finish();
        EXPECT_EQ(lists.rows, range.end);
        return lists;
      };
      const auto scan_whole = scan_run(all, layout, is_seed, threshold);
      for (const auto& cut : cuts) {
        EXPECT_EQ(scan_run_in_ranges(layout, is_seed, threshold, cut, lists_for), scan_whole)
            << n << " " << threshold << " " << cut.size();
        for (double size : {2.0, 6.0, 1e9}) {
          Merge_run pass(n, size);
          looks = 0;
          for (const auto& range : cut) {
            if (pass.done()) break;
            const Candidate_lists lists = lists_for(range);
            Hit_reader reader(layout, lists, threshold);
            pass.advance(reader, range.end);
          }
          const Merge_outcome outcome = pass.outcome();
          EXPECT_TRUE(outcome.complete);
          EXPECT_EQ(outcome.module, merge_pass(kernel, layout, threshold, size).module)
              << n << " " << threshold << " " << size << " " << cut.size();
          // A pass that stops early wants no later range.
          if (size == 2.0 && n == 250 && cut.size() == n && threshold <= 0.25) {
            EXPECT_LT(looks, static_cast<int>(n)) << threshold;
          }
        }
      }
    }
  }
}

TEST(CandidateRanges, RangesHoldWhatFitsAndNoMore) {
  const std::uint64_t fixed3 = candidate_fixed_bytes(3, 1);  // 3 positions
  const std::uint64_t fixed3_levels = candidate_fixed_bytes(3, 2);
  EXPECT_GT(fixed3_levels, fixed3);
  const struct {
    const char* name;
    std::vector<std::uint64_t> counts;
    std::size_t thresholds;
    std::uint64_t room;
    std::vector<Position_range> ranges;
  } cases[] = {
      {"all fit", {0, 2, 3}, 1, fixed3 + 20, {{0, 3}}},
      {"exactly", {0, 2, 3}, 1, fixed3 + 20 - 1, {{0, 2}, {2, 3}}},
      {"one row each", {0, 2, 3}, 1, fixed3 + 12, {{0, 2}, {2, 3}}},
      {"widest row too big", {0, 2, 3}, 1, fixed3 + 11, {}},
      {"fixed part too big", {0, 0, 0}, 1, fixed3 - 1, {}},
      {"empty rows", {0, 0, 0}, 1, fixed3, {{0, 3}}},
      {"levels take a byte more", {0, 2, 2}, 2, fixed3_levels + 19, {{0, 2}, {2, 3}}},
  };
  for (const auto& c : cases) EXPECT_EQ(position_ranges(c.counts, c.thresholds, c.room), c.ranges) << c.name;
}

}  // namespace
