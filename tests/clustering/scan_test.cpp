// The neighborhood scan: thresholds, the statistics of one run, the block format and the
// parallel loop writing the neighborhood file.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <iostream>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "clustering/diff_modules.h"
#include "clustering/merge_order.h"
#include "clustering/scan_run.h"
#include "clustering/scan.h"
#include "input/gene_list.h"
#include "input/network.h"
#include "network_builder.h"
#include "core/parameter.h"
#include "core/run_error.h"
#include "test_support.h"

namespace {

using test_support::Scratch_dir;

// Zero padding to three digits makes byte order follow number order up to 999: g002 sorts before
// g010, where g2 would sort after g10. The tests lean on this, because kernel rows follow the
// genes' name order. Sixteen bytes hold the letter, the longest int and the terminator.
std::string gene_name(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "g%03d", i);
  return text;
}

// n genes whose names ascend with their index and whose scores descend with it, so the
// merge order is the index order; entry (i, j) of the kernel is 1 for the listed similar
// pairs and 0 otherwise.
struct Toy_pass {
  Kernel_matrix kernel;
  std::map<std::string, double> fold_change;
  std::set<std::string> seeds;
};

// The scores run from n down to 1 without ties, so position i in the merge order, row i of the
// kernel and gene i are the same thing, and a test can write its pairs and seeds as plain indices.
Toy_pass toy_pass(int n, const std::vector<std::pair<int, int>>& similar, const std::vector<int>& seeds) {
  Toy_pass toy;
  toy.kernel = Kernel_matrix::Zero(n, n);
  // Both directions are set, so the result does not depend on whether a pair is read as (later,
  // earlier) or the reverse.
  for (auto [a, b] : similar) toy.kernel(a, b) = toy.kernel(b, a) = 1;
  for (int i = 0; i < n; ++i) toy.fold_change[gene_name(i)] = n - i;
  for (int s : seeds) toy.seeds.insert(gene_name(s));
  return toy;
}

// Runs the pass twice, once reading the kernel and once over candidate lists built for this one
// threshold, and expects equal rows. A test that goes through here therefore checks both routes,
// while its own expectations are held against the rows from the kernel.
std::vector<Scan_row> run_toy(const Toy_pass& toy, double threshold) {
  const Merge_layout layout = make_merge_layout(toy.fold_change);
  const auto seeds = seed_flags(layout, toy.seeds);
  const auto from_kernel = scan_run(toy.kernel, layout, seeds, threshold);
  const auto candidates = make_candidates(toy.kernel, layout, {threshold}, 1 << 20);
  EXPECT_TRUE(candidates.has_value());
  EXPECT_EQ(scan_run(*candidates, layout, seeds, threshold), from_kernel) << threshold;
  return from_kernel;
}

// The worked example: A, B, C in merge order, A and C seeds, K(B,A) = 0.9, K(C,A) = 0.1,
// K(C,B) = 0.8.
Toy_pass worked_example() {
  Toy_pass toy;
  toy.kernel = Kernel_matrix::Zero(3, 3);
  toy.kernel(1, 0) = toy.kernel(0, 1) = 0.9;
  toy.kernel(2, 0) = toy.kernel(0, 2) = 0.1;
  toy.kernel(2, 1) = toy.kernel(1, 2) = 0.8;
  toy.fold_change = {{"A", 3}, {"B", 2}, {"C", 1}};
  toy.seeds = {"A", "C"};
  return toy;
}

// The fields of a line are threshold, key, seeds placed, largest size and its seeds, second size
// and its seeds. At 0.85, B joins A (0.9), but C reaches neither A (0.1) nor B (0.8) and founds a
// second module of one seed: 3, 2, 2, 1, 1, 1. At 0.8 the exact tie counts, so C joins too and the
// largest holds 3 genes with 2 seeds.
TEST(ScanRun, WorkedExampleBlocks) {
  const Toy_pass toy = worked_example();
  const struct {
    double threshold;
    std::string block;
  } cases[] = {
      {0.85, "0.85\t2\t1\t2\t1\t0\t0\t\n0.85\t3\t2\t2\t1\t1\t1\t\n"},
      {0.8, "0.8\t2\t1\t2\t1\t0\t0\t\n0.8\t3\t2\t3\t2\t0\t0\t\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(scan_block(c.threshold, run_toy(toy, c.threshold)), c.block) << c.threshold;
}

TEST(ScanRun, PublicRunAppendsItsBlock) {
  const Toy_pass toy = worked_example();
  const Merge_layout layout = make_merge_layout(toy.fold_change);
  Scratch_dir dir;
  const auto path = dir / "block.txt";
  {
    // The stream is opened for appending, so the line already written must survive in front of the
    // block. The inner scope closes it, which flushes the text before the file is read back.
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << "before\n";
    scan_process(toy.kernel, layout, seed_flags(layout, toy.seeds), 0.85, stream_writer(out));
  }
  EXPECT_EQ(test_support::read_file(path), "before\n0.85\t2\t1\t2\t1\t0\t0\t\n0.85\t3\t2\t2\t1\t1\t1\t\n");
}

// Hand-followed passes through the update rules; similarity is 1 against threshold 0.5.
TEST(ScanRun, LargestAndSecondLargestUpdates) {
  // Last case traced: modules 1, 2 and 3 start at genes 0, 3 and 4. Gene 5 lifts module 3 to two
  // genes, making it second with no seeds. Gene 6 lifts module 2 to two as well, but a tie does
  // not displace the second. Gene 7 then grows the largest to 4, which triggers a fresh search;
  // that meets module 2 first, so the second's seed count turns from 0 to 1.
  const struct {
    const char* what;
    int n;
    std::vector<std::pair<int, int>> similar;
    std::vector<int> seeds;
    // The values of a row are seeds placed, largest size, seeds in the largest, second size, seeds
    // in the second. A size of 0 means there is no second module yet.
    std::vector<Scan_row> rows;  // keys 2, 3, ...
  } cases[] = {
      {"a founded second module is second largest; a join reaching the largest size becomes second",
       5,
       {{2, 0}, {3, 1}, {4, 3}},
       {1, 4},
       {{1, 1, 0, 1, 1}, {1, 2, 0, 1, 1}, {1, 2, 0, 2, 1}, {2, 3, 2, 2, 0}}},
      {"a merge absorbs the second largest, then one absorbs the largest",
       7,
       {{1, 0}, {3, 2}, {5, 2}, {5, 4}, {6, 0}, {6, 5}},
       {0, 3, 5},
       {{1, 2, 1, 0, 0}, {1, 2, 1, 1, 0}, {2, 2, 1, 2, 1}, {2, 2, 1, 2, 1}, {3, 4, 2, 2, 1}, {3, 7, 3, 0, 0}}},
      {"a join into the second largest adds one; a merge tying the largest becomes second",
       8,
       {{1, 0}, {2, 0}, {4, 3}, {7, 5}, {7, 6}},
       {4, 7},
       {{0, 2, 0, 0, 0},
        {0, 3, 0, 0, 0},
        {0, 3, 0, 1, 0},
        {1, 3, 0, 2, 1},
        {1, 3, 0, 2, 1},
        {1, 3, 0, 2, 1},
        {2, 3, 0, 3, 1}}},
      {"the search takes the lowest module number among equal sizes",
       8,
       {{1, 0}, {2, 0}, {5, 4}, {6, 3}, {7, 0}},
       {3},
       {{0, 2, 0, 0, 0},
        {0, 3, 0, 0, 0},
        {1, 3, 0, 1, 1},
        {1, 3, 0, 1, 1},
        {1, 3, 0, 2, 0},
        {1, 3, 0, 2, 0},
        {1, 4, 0, 2, 1}}},
  };
  for (const auto& c : cases) {
    const auto rows = run_toy(toy_pass(c.n, c.similar, c.seeds), 0.5);
    // The lengths must agree before the loop below indexes both vectors, hence an assertion that
    // ends the test rather than an expectation.
    ASSERT_EQ(rows.size(), c.rows.size()) << c.what;
    for (std::size_t k = 0; k < rows.size(); ++k) {
      const Scan_row& got = rows[k];
      const Scan_row& want = c.rows[k];
      EXPECT_EQ(got, want) << c.what << ", key " << k + 2 << ": got " << got.seeds_placed << " " << got.largest_size
                           << " " << got.largest_seeds << " " << got.second_size << " " << got.second_seeds;
    }
  }
}

// The first gene gives no row of its own, so one gene yields an empty block and six genes yield
// keys 2 to 6.
TEST(ScanRun, RowsAreKeyedTwoToN) {
  const Toy_pass one = toy_pass(1, {}, {0});
  EXPECT_TRUE(run_toy(one, 0.5).empty());
  EXPECT_EQ(scan_block(0.5, run_toy(one, 0.5)), "");

  const Toy_pass six = toy_pass(6, {{1, 0}}, {});
  // The block is labelled 0.25 although the pass ran at 0.5, which shows that the first column
  // comes from the argument and not from the rows.
  const std::string block = scan_block(0.25, run_toy(six, 0.5));
  std::istringstream lines(block);
  std::string line;
  int key = 2;
  while (std::getline(lines, line)) {
    // Searching backwards from position 0 can match just at the start of the line, so this is a
    // prefix test.
    EXPECT_EQ(line.rfind("0.25\t" + std::to_string(key) + "\t", 0), 0u) << line;
    EXPECT_EQ(line.back(), '\t');
    ++key;
  }
  // The counter has moved one past the last key, 6; a lost or extra line would show here.
  EXPECT_EQ(key, 7);
}

// The rules followed literally with maps and sets, as a check on the slot and bucket
// bookkeeping of the real run.
std::vector<Scan_row> reference_run(const Kernel_matrix& kernel, const std::map<std::string, double>& fold_change,
                                    const std::set<std::string>& seeds, double x) {
  std::map<std::string, int> index;
  // The size is read before the insertion, so genes get 0, 1, 2 and so on in name order, which is
  // the row order of the kernel.
  for (const auto& [gene, score] : fold_change) index.emplace(gene, static_cast<int>(index.size()));
  std::vector<std::pair<std::string, double>> order(fold_change.begin(), fold_change.end());
  // The pairs arrive in name order and the sort is stable, so genes with equal scores stay in name
  // order.
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.second > b.second; });

  std::map<int, std::set<std::string>> module_genes;
  std::map<std::string, int> gene_module;
  std::vector<std::string> placed;
  std::vector<Scan_row> rows;
  // The lookup throws for a number that has been merged away, so stale bookkeeping would fail
  // loudly instead of counting zero seeds.
  auto seeds_in = [&](int module) {
    int count = 0;
    for (const auto& gene : module_genes.at(module)) count += seeds.count(gene) ? 1 : 0;
    return count;
  };

  const std::string& first = order[0].first;
  module_genes[1] = {first};
  gene_module[first] = 1;
  placed.push_back(first);
  int next = 2;
  int seeds_placed = seeds.count(first) ? 1 : 0;
  // The first three hold number, size and seed count of the largest module, the last three the
  // same for the second largest. Zeros in the second group mean there is none.
  int lm = 1, ln = 1, ls = seeds_placed, sm = 0, sn = 0, ss = 0;
  // Looks for the biggest module strictly smaller than the largest. Modules are visited by
  // ascending number and a later one must be strictly bigger to win, so the lowest number is kept
  // among equals. A module as big as the largest is passed over, which is why the callers treat
  // ties themselves.
  auto search = [&] {
    sm = sn = ss = 0;
    for (const auto& [number, genes] : module_genes) {
      const int size = static_cast<int>(genes.size());
      if (size < ln && size > sn) {
        sm = number;
        sn = size;
        ss = seeds_in(number);
      }
    }
  };

  for (std::size_t k = 1; k < order.size(); ++k) {
    const std::string& g = order[k].first;
    std::vector<std::string> hits;
    std::set<int> hit_modules;
    // The new gene gives the row and the earlier gene the column. Reaching the threshold exactly
    // is a hit, while a NaN compares false and is none.
    for (const auto& p : placed)
      if (kernel(index.at(g), index.at(p)) >= x) {
        hits.push_back(p);
        hit_modules.insert(gene_module.at(p));
      }
    // Added after the comparisons, so a gene is not tested against itself.
    placed.push_back(g);
    const bool seed = seeds.count(g) > 0;
    if (seed) ++seeds_placed;
    if (hits.empty()) {
      const int created = next++;
      module_genes[created] = {g};
      gene_module[g] = created;
      // A new single gene becomes second just when there is no second yet; later singles leave it
      // in place. With no second the seed count is already 0, so it needs setting for a seed
      // alone.
      if (sn < 1) {
        sm = created;
        sn = 1;
        if (seed) ss = 1;
      }
    } else if (hit_modules.size() == 1) {
      // The hits share one module here, so the first of them is enough to name it.
      const int j = gene_module.at(hits[0]);
      module_genes[j].insert(g);
      gene_module[g] = j;
      const int s = static_cast<int>(module_genes[j].size());
      // This happens when the largest itself grows or when a module tied with it pulls ahead. In
      // the second event the former largest is now strictly smaller, so the search can find it as
      // the new second.
      if (s > ln) {
        lm = j;
        ln = s;
        ls = seeds_in(j);
        search();
      } else if (s < ln && s > sn) {
        // The second module grew by exactly this gene, so its size and seed count can be stepped
        // by one. Another module overtaking it needs a full seed count.
        if (j == sm) {
          sn += 1;
          if (seed) ss += 1;
        } else {
          sm = j;
          sn = s;
          ss = seeds_in(j);
        }
      } else if (s == ln) {
        // The module has just drawn level with the largest. It cannot be the largest, whose own
        // growth would have exceeded the old size. It is recorded directly because the search
        // skips modules of equal size.
        sm = j;
        sn = s;
        ss = seeds_in(j);
      }
    } else {
      // Merging takes a fresh number and old numbers are not reused, so modules 1 and 2 merging
      // while the next number is 3 leave just module 3.
      const int created = next++;
      for (int module : hit_modules) {
        // Filling the new entry leaves references to other entries of a std::map valid, so the old
        // set can be read meanwhile. It is erased after its genes are copied.
        for (const auto& gene : module_genes[module]) {
          module_genes[created].insert(gene);
          gene_module[gene] = created;
        }
        module_genes.erase(module);
      }
      module_genes[created].insert(g);
      gene_module[g] = created;
      const int s = static_cast<int>(module_genes[created].size());
      // Tells whether the former largest survived the merge. If it was absorbed, the new module
      // contains it plus at least two more genes and must be the largest, so no size comparison is
      // needed in the other branch.
      if (module_genes.count(lm)) {
        if (s > ln) {
          lm = created;
          ln = s;
          ls = seeds_in(created);
        } else if (s == ln) {
          sm = created;
          sn = s;
          ss = seeds_in(created);
        }
      } else {
        lm = created;
        ln = s;
        ls = seeds_in(created);
      }
      // A merge may have swallowed the second module or produced a better one, so it is looked up
      // again. When the second equals the largest the search is left out, since it would drop the
      // tie: with sizes 3, 3 and 2 it would report 2.
      if (ln != sn) search();
    }
    rows.push_back({seeds_placed, ln, ls, sn, ss});
  }
  return rows;
}

TEST(ScanRun, MatchesLiteralRulesOnRandomCases) {
  std::mt19937_64 random(20240611);
  for (int round = 0; round < 300; ++round) {
    const int n = std::uniform_int_distribution<int>(1, 70)(random);
    // Few distinct values, so that hits, ties and merges are common; a sprinkle of NaN.
    const int levels = std::uniform_int_distribution<int>(2, 12)(random);
    // Kernel values and thresholds are both drawn as level / levels, so equal levels give
    // bit-equal doubles and exact threshold hits really occur.
    std::uniform_int_distribution<int> level(0, levels - 1);
    Kernel_matrix kernel(n, n);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j <= i; ++j) {
        double v = static_cast<double>(level(random)) / levels;
        if (random() % 97 == 0) v = std::numeric_limits<double>::quiet_NaN();
        kernel(i, j) = kernel(j, i) = v;
      }
    std::map<std::string, double> fold_change;
    std::set<std::string> seeds;
    std::vector<int> score(n);
    // The scores are a permutation of 0 to n - 1: the merge order is unrelated to the name order
    // and has no ties.
    for (int i = 0; i < n; ++i) score[i] = i;
    std::shuffle(score.begin(), score.end(), random);
    // The share of seeds is drawn once per round, so rounds range from almost no seeds to almost
    // all genes being seeds.
    const double seed_share = std::uniform_real_distribution<double>(0, 1)(random);
    for (int i = 0; i < n; ++i) {
      fold_change[gene_name(i)] = score[i];
      if (std::uniform_real_distribution<double>(0, 1)(random) < seed_share) seeds.insert(gene_name(i));
    }
    const double x = static_cast<double>(level(random)) / levels;

    const Merge_layout layout = make_merge_layout(fold_change);
    const auto fast = scan_run(kernel, layout, seed_flags(layout, seeds), x);
    const auto slow = n < 2 ? std::vector<Scan_row>{} : reference_run(kernel, fold_change, seeds, x);
    ASSERT_EQ(fast.size(), slow.size());
    for (std::size_t k = 0; k < fast.size(); ++k)
      ASSERT_EQ(fast[k], slow[k]) << "round " << round << ", n " << n << ", threshold " << x << ", key " << k + 2;

    // The same pass over candidate lists built for thresholds around this one, cut at a
    // floor at or below it.
    const double floor = std::min(x, static_cast<double>(level(random)) / levels);
    // The thresholds are unsorted and may repeat, and some can lie below x. The lists may then
    // hold pairs that are no hits at x, and the pass must leave them out to match the reference.
    const std::vector<double> around = {static_cast<double>(level(random)) / levels, x, floor,
                                        static_cast<double>(level(random)) / levels};
    const auto candidates = make_candidates(kernel, layout, around, std::uint64_t{1} << 30);
    ASSERT_TRUE(candidates.has_value());
    EXPECT_EQ(scan_run(*candidates, layout, seed_flags(layout, seeds), x), slow)
        << "round " << round << ", floor " << floor;
  }
}

TEST(ScanRun, CandidateListsRespectTheirBudget) {
  const Toy_pass toy = toy_pass(6, {{1, 0}, {2, 1}, {5, 3}}, {});
  const Merge_layout layout = make_merge_layout(toy.fold_change);
  // 7 offsets of 8 bytes, then 4 bytes an entry at one threshold, 5 at several.
  const auto kept = make_candidates(toy.kernel, layout, {0.5}, 56 + 3 * 4);
  ASSERT_TRUE(kept.has_value());
  // The entries of gene i run from offsets[i] to offsets[i + 1] and give the earlier genes it
  // reaches: gene 1 has 0, gene 2 has 1, gene 5 has 3. Genes 0, 3 and 4 have empty ranges.
  EXPECT_EQ(kept->position, (std::vector<std::uint32_t>{0, 1, 3}));
  EXPECT_EQ(kept->offsets, (std::vector<std::size_t>{0, 0, 1, 2, 2, 2, 3}));
  EXPECT_TRUE(kept->level.empty());
  EXPECT_FALSE(make_candidates(toy.kernel, layout, {0.5}, 56 + 3 * 4 - 1).has_value());
  // At threshold 0 the zero entries count too, so the 6 * 5 / 2 = 15 pairs are kept. The budget is
  // inclusive: 56 + 60 = 116 bytes suffice and 115 do not.
  EXPECT_FALSE(make_candidates(toy.kernel, layout, {0}, 56 + 15 * 4 - 1).has_value());
  EXPECT_TRUE(make_candidates(toy.kernel, layout, {0}, 56 + 15 * 4).has_value());
  const auto two = make_candidates(toy.kernel, layout, {1, 0}, 56 + 15 * 5);
  ASSERT_TRUE(two.has_value());
  // A level counts how many of the two thresholds a value reaches: 2 for similarity 1, 1 for
  // similarity 0. Row by row the pairs are 2 | 1 2 | 1 1 1 | 1 1 1 1 | 1 1 1 2 1, with the 2s at
  // (1,0), (2,1) and (5,3).
  EXPECT_EQ(two->level, (std::vector<std::uint8_t>{2, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 1}));
  EXPECT_FALSE(make_candidates(toy.kernel, layout, {1, 0}, 56 + 15 * 5 - 1).has_value());
}

// The whole scan through candidate lists and, with no room for them, through the kernel:
// the same blocks, for kernels with ties, NaN and signed zeros.
TEST(ScanRun, KernelFallbackGivesTheSameBlocks) {
  std::mt19937_64 random(99);
  for (int round = 0; round < 40; ++round) {
    const int n = std::uniform_int_distribution<int>(2, 90)(random);
    const int levels = std::uniform_int_distribution<int>(2, 8)(random);
    Kernel_matrix kernel(n, n);
    for (int c = 0; c < n; ++c)
      for (int r = 0; r < n; ++r) {
        double v = static_cast<double>(random() % levels) / levels;
        if (random() % 53 == 0) v = std::numeric_limits<double>::quiet_NaN();
        // Negative zero compares equal to zero, so the sign must not change which pairs reach a
        // threshold. The threshold list below contains a negative zero for the same reason.
        if (v == 0 && random() % 2) v = -0.0;
        kernel(r, c) = v;
      }
    std::map<std::string, double> fold_change;
    std::set<std::string> seeds;
    for (int i = 0; i < n; ++i) {
      fold_change[gene_name(i)] = static_cast<double>(random() % 5);
      if (random() % 4 == 0) seeds.insert(gene_name(i));
    }
    const Merge_layout layout = make_merge_layout(fold_change);
    const auto is_seed = seed_flags(layout, seeds);
    std::vector<double> thresholds;
    for (int t = 0; t < 7; ++t) thresholds.push_back(static_cast<double>(random() % levels) / levels);
    thresholds.push_back(-0.0);
    // No value reaches a NaN threshold, so in this run each gene must found its own module on both
    // routes.
    thresholds.push_back(std::numeric_limits<double>::quiet_NaN());
    // Runs the scan within a byte budget and collects its blocks. A string_view owns no text, so
    // each block is copied into a string. Sorting leaves the order of arrival out of the
    // comparison.
    auto blocks = [&](std::uint64_t budget) {
      std::vector<std::string> out;
      scan_kernel(kernel, layout, is_seed, thresholds, [&](std::string_view block) { out.emplace_back(block); },
                  budget);
      std::sort(out.begin(), out.end());
      return out;
    };
    // These two checks make sure that the budgets compared below really take different routes;
    // otherwise the comparison could pass by running the same one twice.
    ASSERT_TRUE(make_candidates(kernel, layout, thresholds, std::uint64_t{1} << 30).has_value());
    ASSERT_FALSE(make_candidates(kernel, layout, thresholds, 0).has_value());
    EXPECT_EQ(blocks(0), blocks(std::uint64_t{1} << 30)) << "round " << round;
  }
}

// Each value equals its own index, so a threshold picked from the values can be read back as the
// index that was chosen.
std::vector<std::size_t> level_indices(std::size_t m, int level) {
  std::vector<double> values(m);
  for (std::size_t i = 0; i < m; ++i) values[i] = static_cast<double>(i);
  std::vector<std::size_t> indices;
  for (double t : scan_thresholds(values, scan_level(level))) indices.push_back(static_cast<std::size_t>(t));
  return indices;
}

TEST(ScanThresholds, QuantileWalk) {
  using Indices = std::vector<std::size_t>;
  // The second step lands on 89 for 101 values but on 9 for 11, so these lists pin the exact
  // floating-point arithmetic. Computing the fractions in another way could shift an index by one.
  EXPECT_EQ(level_indices(101, 1), (Indices{95, 89, 84, 79, 74, 69}));
  EXPECT_EQ(level_indices(11, 1), (Indices{9, 9, 8, 7, 7, 6}));
  const struct {
    int level;
    std::size_t count;
  } levels[] = {{1, 6}, {2, 15}, {3, 30}, {4, 99}};
  for (const auto& c : levels) {
    EXPECT_EQ(level_indices(1000, c.level).size(), c.count) << c.level;
    // With one or two values the index rounds down to 0 for each threshold, yet the number of
    // thresholds stays that of the level; repeats are kept, not removed.
    for (std::size_t m : {1, 2}) EXPECT_EQ(level_indices(m, c.level), Indices(c.count, 0)) << c.level << " " << m;
  }
  EXPECT_TRUE(scan_thresholds({}, scan_level(1)).empty());
  EXPECT_THROW(scan_level(5), std::out_of_range);
}

// A scan over a small network: a path of 12 genes whose 11 edges carry distinct kernel
// values, so level 1 repeats its first threshold.
struct Scan_case {
  PPI network;
  Gene_list genes;
  Kernel_matrix kernel;
};

// The fixed generator seed makes repeated calls return the same case, which the reload tests use
// to restore or compare the kernel.
Scan_case path_case() {
  Scan_case c;
  const int n = 12;
  std::vector<test_support::Edge> edges;
  for (int i = 0; i + 1 < n; ++i) edges.push_back({gene_name(i), gene_name(i + 1), 1});
  c.network = test_support::make_network(edges);
  std::mt19937_64 random(7);
  c.kernel.resize(n, n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j) c.kernel(i, j) = c.kernel(j, i) = std::uniform_real_distribution<double>(0, 0.05)(random);
  // Written after the random background so that it overrides the path's edges. Because 5 and 11
  // share no factor, i = 0 to 10 gives each of 0.10 to 0.20 once, well above the background's
  // 0.05.
  for (int i = 0; i + 1 < n; ++i) c.kernel(i, i + 1) = c.kernel(i + 1, i) = 0.1 + 0.01 * ((i * 5) % 11);
  for (int i = 0; i < n; ++i) {
    // 7 and 12 share no factor, so the scores are 0 to 11 without ties and the merge order differs
    // from the order along the path.
    c.genes.fold_change[gene_name(i)] = (i * 7) % n;
    if (i % 3 == 0) c.genes.seeds.insert(gene_name(i));
  }
  return c;
}

// Where a -D run with beta 0.01 writes the kernel, as the scan reloads it.
std::string kernel_path(const std::string& job) { return job + "_diffusion_kernel_0.01.txt"; }

// Runs the scan with the given thread count, capturing standard output.
std::string run_scan(Scan_case& c, const std::string& job, int level, int threads, std::string* printed = nullptr) {
  Parameter parameters;
  parameters.job = job;
  parameters.search_level = level;
  std::ostringstream captured;
  auto* old = std::cout.rdbuf(captured.rdbuf());
  const int before = omp_get_max_threads();
  omp_set_num_threads(threads);
  Diff_modules scan;
  try {
    scan.simi_thresh_calc(c.kernel, c.network, c.genes, parameters, job + "_neighborhood.txt", kernel_path(job));
  } catch (...) {
    omp_set_num_threads(before);
    std::cout.rdbuf(old);
    throw;
  }
  omp_set_num_threads(before);
  std::cout.rdbuf(old);
  if (printed) *printed = captured.str();
  return test_support::read_file(job + "_neighborhood.txt");
}

// The newline that getline strips is put back, so lines can be joined and compared with the file's
// own text.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
  return lines;
}

// The blocks after the header, each N - 1 lines long.
std::vector<std::string> blocks_of(const std::string& file, std::size_t rows) {
  const auto lines = split_lines(file);
  std::vector<std::string> blocks;
  for (std::size_t at = 1; at < lines.size(); at += rows) {
    std::string block;
    for (std::size_t k = at; k < at + rows && k < lines.size(); ++k) block += lines[k];
    blocks.push_back(block);
  }
  return blocks;
}

TEST(NeighborhoodScan, FileLayout) {
  Scan_case c = path_case();
  Scratch_dir dir;
  const std::string job = (dir / "job").string();
  test_support::write_file(job + "_neighborhood.txt", "stale content that must go\n");
  std::string printed;
  const std::string file = run_scan(c, job, 1, 1, &printed);
  EXPECT_EQ(printed, "Start to cluster genes with different neighborhoods (-P step)....done!\n");

  const auto lines = split_lines(file);
  // One header line, then six thresholds of level 1 with 11 rows each, for keys 2 to 12.
  ASSERT_EQ(lines.size(), 1u + 6 * 11);
  EXPECT_EQ(lines[0],
            "similarity threshold\tclustered genes\tclustered seed gene numbers\tlargest module size\t"
            "seed genes in largest\tsecond largest module size\tseed gene in 2nd largest\t\n");

  // One thread: blocks in threshold order, strictest first; m = 11 repeats the first one.
  const auto blocks = blocks_of(file, 11);
  ASSERT_EQ(blocks.size(), 6u);
  EXPECT_EQ(blocks[0], blocks[1]);
  // The sorted edge values are 0.10 + 0.01 * index, so the level 1 indices 9, 9, 8, 7, 7, 6 for 11
  // values give these thresholds.
  const double expected_first[] = {0.19, 0.19, 0.18, 0.17, 0.17, 0.16};
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    // The conversion stops at the first tab, so it reads the threshold column of the block's first
    // line.
    EXPECT_EQ(std::stod(blocks[b]), expected_first[b]) << b;
    const auto block_lines = split_lines(blocks[b]);
    for (std::size_t k = 0; k < block_lines.size(); ++k)
      EXPECT_EQ(block_lines[k].substr(block_lines[k].find('\t') + 1).rfind(std::to_string(k + 2) + "\t", 0), 0u)
          << block_lines[k];
  }

  // Level 2 replaces the file: 1 + 15 x (N - 1) lines.
  EXPECT_EQ(split_lines(run_scan(c, job, 2, 1)).size(), 1u + 15 * 11);
}

TEST(NeighborhoodScan, ThreadsWriteWholeBlocks) {
  Scan_case c = path_case();
  Scratch_dir dir;
  const std::string job = (dir / "job").string();
  auto one = blocks_of(run_scan(c, job, 4, 1), 11);
  ASSERT_EQ(one.size(), 99u);
  for (int threads : {2, 3, 8}) {
    auto many = blocks_of(run_scan(c, job, 4, threads), 11);
    // Sorting both sides ignores the order of blocks and checks their content: a block torn by
    // another thread's lines, lost or written twice would still differ.
    std::sort(many.begin(), many.end());
    auto expected = one;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(many, expected) << threads << " threads";
  }
}

// Whichever run finishes first, the blocks go out in threshold order: the file is the same
// bytes on any thread count and on every repeat.
TEST(NeighborhoodScan, FileIsTheSameOnAnyThreadCount) {
  Scan_case c = path_case();
  Scratch_dir dir;
  const std::string job = (dir / "job").string();
  const std::string one = run_scan(c, job, 4, 1);
  ASSERT_EQ(blocks_of(one, 11).size(), 99u);
  // Which run finishes first can vary between repeats, so one matching file would prove little
  // about the order of the blocks.
  for (int threads : {2, 3, 8})
    for (int repeat = 0; repeat < 5; ++repeat)
      ASSERT_EQ(run_scan(c, job, 4, threads), one) << threads << " threads, repeat " << repeat;
}

// The kernel file of a -D run, as the scan reloads it: path of job, beta 0.01.
std::string kernel_text(const Kernel_matrix& kernel, std::size_t extra_lines = 0) {
  std::string text;
  for (Eigen::Index i = 0; i < kernel.rows(); ++i) {
    for (Eigen::Index j = 0; j < kernel.cols(); ++j) text += std::to_string(kernel(i, j)) + "\t";
    text += "\n";
  }
  for (std::size_t k = 0; k < extra_lines; ++k) text += "1\t2\n";
  return text;
}

TEST(NeighborhoodScan, ReloadsTheComputedKernelFromItsFile) {
  Scratch_dir dir;
  const std::string job = (dir / "job").string();
  Scan_case c = path_case();
  // Edge (0,1) held 0.10 and edge (2,3) held 0.20. With 0.5 and 0.45 in their place the sorted
  // values are 0.11 to 0.19, then 0.45 at index 9 and 0.5 at index 10.
  Kernel_matrix on_file = c.kernel;
  // Changed edge values move the strictest threshold, v[9] of 11, from 0.19 to 0.45.
  on_file(0, 1) = on_file(1, 0) = 0.5;
  on_file(2, 3) = on_file(3, 2) = 0.45;
  for (std::size_t extra : {0, 3}) {   // lines beyond n are not read
    // The previous round replaced the kernel with the one on file, so the case is rebuilt to show
    // that this round reloads it again.
    c = path_case();
    test_support::write_file(kernel_path(job), kernel_text(on_file, extra));
    Parameter parameters;
    parameters.job = job;
    parameters.diffusion_kernel_calc = true;
    std::ostringstream captured;
    auto* old = std::cout.rdbuf(captured.rdbuf());
    const int threads = omp_get_max_threads();
    omp_set_num_threads(1);  // the strictest threshold's block first
    Diff_modules scan;
    EXPECT_NO_THROW(
        scan.simi_thresh_calc(c.kernel, c.network, c.genes, parameters, job + "_neighborhood.txt", kernel_path(job)));
    omp_set_num_threads(threads);
    std::cout.rdbuf(old);
    EXPECT_EQ(c.kernel(0, 1), 0.5) << extra;
    // An entry off the path, compared after the same six-decimal rounding, shows that the whole
    // matrix was replaced and not just the edges.
    EXPECT_EQ(c.kernel(5, 7), std::stod(std::to_string(on_file(5, 7)))) << extra;
    EXPECT_EQ(test_support::read_file(job + "_neighborhood.txt").substr(std::strlen(neighborhood_header), 5), "0.45\t");
  }

  // Without -D in the run, the same file is not read.
  c = path_case();
  // The flag for a computed kernel stays unset here while the file from the loop above is still in
  // place, so an unchanged kernel shows that the flag decides, not the file's presence.
  Parameter parameters;
  parameters.job = job;
  std::ostringstream captured;
  auto* old = std::cout.rdbuf(captured.rdbuf());
  Diff_modules scan;
  scan.simi_thresh_calc(c.kernel, c.network, c.genes, parameters, job + "_neighborhood.txt", kernel_path(job));
  std::cout.rdbuf(old);
  EXPECT_EQ(c.kernel, path_case().kernel);
}

TEST(NeighborhoodScan, ReloadFailures) {
  Scratch_dir dir;
  const std::string job = (dir / "job").string();
  Parameter parameters;
  parameters.job = job;
  parameters.diffusion_kernel_calc = true;

  // No file: the computed kernel stays and the scan runs.
  Scan_case c = path_case();
  std::string printed;
  std::ostringstream captured;
  auto* old = std::cout.rdbuf(captured.rdbuf());
  Diff_modules scan;
  EXPECT_NO_THROW(
      scan.simi_thresh_calc(c.kernel, c.network, c.genes, parameters, job + "_neighborhood.txt", kernel_path(job)));
  EXPECT_EQ(c.kernel, path_case().kernel);

  // A short line ends the run with the file message, after the start message.
  std::string text = kernel_text(c.kernel);
  // Replaces the first row by a single field and keeps the others, so the number of lines is still
  // right and just the row length is wrong.
  text = "0.1\t\n" + text.substr(text.find('\n') + 1);
  test_support::write_file(kernel_path(job), text);
  // Drops the first run's output so that the final check sees the second run alone.
  captured.str("");
  try {
    scan.simi_thresh_calc(c.kernel, c.network, c.genes, parameters, job + "_neighborhood.txt", kernel_path(job));
    // Reached just when no exception was thrown; without it an accepted file would let the checks
    // in the handler be skipped unnoticed.
    ADD_FAILURE() << "a line of one field was accepted";
  } catch (const Run_exit& stop) {
    EXPECT_EQ(stop.message, "Wrong with the diffusion kernel matrix file!\n");
    EXPECT_EQ(stop.stream, Out_stream::standard_error);
    EXPECT_FALSE(stop.help_after);
  }
  std::cout.rdbuf(old);
  // The start message stands without its closing word, since the run ended during the reload.
  EXPECT_EQ(captured.str(), "Start to cluster genes with different neighborhoods (-P step)....");
}

TEST(NeighborhoodScan, UnwritableFileIsSilent) {
  Scan_case c = path_case();
  Scratch_dir dir;
  std::string printed;
  // The directory is not created, so the output file cannot be opened. The scan is still expected
  // to finish and print its usual messages.
  const std::string job = (dir / "missing_dir" / "job").string();
  EXPECT_NO_THROW(run_scan(c, job, 1, 2, &printed));
  EXPECT_EQ(printed, "Start to cluster genes with different neighborhoods (-P step)....done!\n");
}

}  // namespace
