// The greedy merge: threshold index, similarity values, merge order and the placement cases,
// plus a comparison with a straightforward map-based pass on seeded random inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "clustering/diff_modules.h"
#include "clustering/merge_order.h"
#include "clustering/merge_pass.h"
#include "input/gene_list.h"
#include "matrix_support.h"
#include "network_builder.h"
#include "core/parameter.h"
#include "core/run_error.h"

namespace {

using test_support::Edge;
using test_support::make_network;
using Modules = std::map<int, std::set<std::string>>;

struct Quantile_case {
  std::size_t m;
  double neighborhood;
  std::size_t index;
};

TEST(QuantileIndex, WorkedExamples) {
  const std::vector<Quantile_case> cases = {
      {1, 0.1, 0},   {2, 0.1, 0},   {3, 0.1, 1},    {11, 0.1, 9},   {12, 0.1, 9},
      {21, 0.1, 18}, {22, 0.1, 18}, {11, 0.5, 5},   {21, 0.05, 19},
      // 1 - 0.9 is just below 0.1, so 10 * (1 - 0.9) rounds down to 0.
      {11, 0.9, 0},  {100, 0.99, 0}, {101, 0.99, 1}, {102, 0.99, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(quantile_index(c.m, 1.0 - c.neighborhood), c.index) << "m " << c.m << " r " << c.neighborhood;
}

TEST(QuantileIndex, StaysInsideTheValues) {
  EXPECT_EQ(quantile_index(5, 1.5), 4u);
  EXPECT_EQ(quantile_index(5, -0.5), 0u);
  EXPECT_EQ(quantile_index(5, std::numeric_limits<double>::quiet_NaN()), 0u);
}

TEST(SimilarityValues, DistinctValuesOnStoredEdgesRowThenColumn) {
  // A-B and B-C; genes A=0, B=1, C=2.
  PPI network = make_network({{"A", "B"}, {"B", "C"}});
  Kernel_matrix kernel = Kernel_matrix::Constant(3, 3, 9.0);
  kernel(0, 1) = kernel(1, 0) = 0.5;
  kernel(1, 2) = kernel(2, 1) = 0.3;
  EXPECT_EQ(similarity_values(kernel, network), (std::vector<double>{0.3, 0.5}));
  // Both directions of an edge count, each read as (row a, column b).
  kernel(2, 1) = 0.7;
  kernel(0, 2) = 0.1;  // not an edge
  EXPECT_EQ(similarity_values(kernel, network), (std::vector<double>{0.3, 0.5, 0.7}));
}

// Values equal but for the last bits a method's rounding gives them are one value, so the
// quantile, and the threshold, is the same from every method, build and thread count.
TEST(SimilarityValues, ValuesApartOnlyByRoundingAreOne) {
  const double ulp_above = std::nextafter(0.5, 1.0), ulps_below = 0.5 - 4 * std::numeric_limits<double>::epsilon();
  const struct {
    const char* what;
    double ab, ba, bc, cb;
    std::vector<double> expected;
  } cases[] = {
      {"K(a, b) and K(b, a) a bit apart", 0.5, ulp_above, 0.3, 0.3, {0.3, 0.5}},
      {"two edges a few bits apart, the lowest kept", ulp_above, 0.5, ulps_below, 0.5, {ulps_below}},
      {"apart by 1e-9 of their value", 0.5, 0.5 * (1 + 1e-9), 0.3, 0.3, {0.3, 0.5, 0.5 * (1 + 1e-9)}},
      {"six digits apart", 0.5, 0.500001, 0.3, 0.3, {0.3, 0.5, 0.500001}},
      {"tiny values a bit apart", 1e-300, std::nextafter(1e-300, 1.0), 0.0, -0.0, {0.0, 1e-300}},
  };
  // A-B and B-C; genes A=0, B=1, C=2.
  PPI network = make_network({{"A", "B"}, {"B", "C"}});
  for (const auto& c : cases) {
    Kernel_matrix kernel = Kernel_matrix::Constant(3, 3, 9.0);
    kernel(0, 1) = c.ab;
    kernel(1, 0) = c.ba;
    kernel(1, 2) = c.bc;
    kernel(2, 1) = c.cb;
    EXPECT_EQ(similarity_values(kernel, network), c.expected) << c.what;
  }
}

TEST(MergeOrder, DescendingScoresTiesInByteOrder) {
  std::map<std::string, double> scores = {{"b", 1}, {"B", 1}, {"A", 1}, {"AB", 1}, {"C", 2}, {"a", 0.5}, {"Z", 3}};
  const Merge_layout layout = make_merge_layout(scores);
  EXPECT_EQ(layout.names, (std::vector<std::string>{"Z", "C", "A", "AB", "B", "b", "a"}));
  // gene[i] is the key's position in name order: A AB B C Z a b.
  EXPECT_EQ(layout.gene, (std::vector<std::uint32_t>{4, 3, 0, 1, 2, 6, 5}));
}

// A pass on genes named in merge order (scores descending), similar where listed. Entries
// are set one way only: row = later gene, column = earlier gene.
struct Pass_case {
  std::string name;
  std::vector<std::string> genes;                                // merge order
  std::vector<std::pair<std::string, std::string>> similar;      // (later, earlier)
  double size;
  Modules expected;
};

Modules run_pass(const Pass_case& c) {
  std::map<std::string, double> scores;
  for (std::size_t i = 0; i < c.genes.size(); ++i) scores[c.genes[i]] = double(c.genes.size() - i);
  std::map<std::string, Eigen::Index> index;
  for (const auto& [name, _] : scores) index.emplace(name, static_cast<Eigen::Index>(index.size()));
  const auto n = static_cast<Eigen::Index>(scores.size());
  Kernel_matrix kernel = Kernel_matrix::Zero(n, n);
  for (const auto& [later, earlier] : c.similar) kernel(index.at(later), index.at(earlier)) = 1.0;
  const Merge_layout layout = make_merge_layout(scores);
  const auto candidates = make_candidates(kernel, layout, {0.5}, 1 << 20);
  EXPECT_TRUE(candidates.has_value());
  const Merge_outcome outcome = merge_pass(*candidates, layout, 0.5, c.size);
  EXPECT_TRUE(outcome.complete);
  // The kernel read directly, as when the lists do not fit, gives the same pass.
  EXPECT_EQ(merge_pass(kernel, layout, 0.5, c.size).module, outcome.module) << c.name;
  Modules modules;
  for (std::size_t i = 0; i < layout.size(); ++i)
    if (outcome.module[i] != 0) modules[outcome.module[i]].insert(layout.names[i]);
  return modules;
}

std::vector<std::string> block(const std::string& prefix, int count) {
  std::vector<std::string> genes;
  for (int i = 1; i <= count; ++i) genes.push_back(prefix + std::to_string(i));
  return genes;
}

// Modules A, B, C, D of the given sizes (each gene similar to the first of its block), then
// X similar to the first gene of each of the first `hit` modules, then Y similar to nothing.
Pass_case blocks(std::vector<int> sizes, int hit, double size, Modules expected) {
  Pass_case c{"blocks", {}, {}, size, std::move(expected)};
  const char* prefixes[] = {"A", "B", "C", "D"};
  for (std::size_t b = 0; b < sizes.size(); ++b) {
    auto genes = block(prefixes[b], sizes[b]);
    for (std::size_t i = 1; i < genes.size(); ++i) c.similar.push_back({genes[i], genes[0]});
    c.genes.insert(c.genes.end(), genes.begin(), genes.end());
  }
  c.genes.push_back("X");
  c.genes.push_back("Y");
  for (int m = 0; m < hit; ++m) c.similar.push_back({"X", std::string(prefixes[m]) + "1"});
  return c;
}

std::set<std::string> set_of(std::initializer_list<std::vector<std::string>> parts) {
  std::set<std::string> genes;
  for (const auto& part : parts) genes.insert(part.begin(), part.end());
  return genes;
}

TEST(MergePass, PlacementCases) {
  const double big = 1000;
  std::vector<Pass_case> cases = {
      {"single gene", {"A"}, {}, 0, {{1, {"A"}}}},
      {"size 0 places the second gene, similar", {"A", "B", "C"}, {{"B", "A"}}, 0, {{1, {"A", "B"}}}},
      {"size 0 places the second gene, apart", {"A", "B", "C"}, {}, 0, {{1, {"A"}}, {2, {"B"}}}},
      {"size 1 stops after the second gene", {"A", "B", "C"}, {}, 1, {{1, {"A"}}, {2, {"B"}}}},
      {"size 0.5 too", {"A", "B", "C"}, {{"C", "A"}}, 0.5, {{1, {"A"}}, {2, {"B"}}}},
      {"size 1.5 goes on until a module holds 2",
       {"A", "B", "C", "D", "E"},
       {{"D", "B"}},
       1.5,
       {{1, {"A"}}, {2, {"B", "D"}}, {3, {"C"}}}},
      {"several hits in one module join it and use no number",
       {"A", "B", "C", "D", "E"},
       {{"B", "A"}, {"D", "A"}, {"D", "B"}},
       big,
       {{1, {"A", "B", "D"}}, {2, {"C"}}, {3, {"E"}}}},
      {"hits in two modules merge into the next number",
       {"A", "B", "C", "D"},
       {{"C", "A"}, {"C", "B"}},
       big,
       {{3, {"A", "B", "C"}}, {4, {"D"}}}},
      {"merge takes every gene of each hit module",
       {"A", "B", "C", "D", "E", "F"},
       {{"B", "A"}, {"D", "C"}, {"E", "A"}, {"E", "D"}},
       big,
       {{3, {"A", "B", "C", "D", "E"}}, {4, {"F"}}}},
      {"size 3 stops once a merge passes it",
       {"A", "B", "C", "D", "E", "F"},
       {{"B", "A"}, {"D", "C"}, {"E", "B"}, {"E", "D"}},
       3,
       {{3, {"A", "B", "C", "D", "E"}}}},
      {"an entry in the earlier gene's row does not count",
       {"A", "B", "C"},
       {{"A", "B"}},
       big,
       {{1, {"A"}}, {2, {"B"}}, {3, {"C"}}}},
      {"a join that reaches size stops the pass",
       {"A", "B", "C", "D"},
       {{"B", "A"}, {"C", "A"}},
       3,
       {{1, {"A", "B", "C"}}}},
  };
  const Modules four_apart = {{1, set_of({block("A", 4)})},
                              {2, set_of({block("B", 4)})},
                              {3, set_of({block("C", 4)})},
                              {4, set_of({block("D", 4)})}};
  cases.push_back(blocks({4, 4, 4, 4}, 4, 5, four_apart));
  cases.back().name = "a merge of 16 genes at size 5 is refused and ends the pass";
  cases.push_back(blocks({4, 4, 4, 4}, 3, 5,
                         {{4, set_of({block("D", 4)})},
                          {5, set_of({block("A", 4), block("B", 4), block("C", 4), {"X"}})}}));
  cases.back().name = "a merge of 12 genes at size 5 goes ahead and then stops on size";
  cases.push_back(blocks({4, 4, 4, 3}, 4, 5,
                         {{1, set_of({block("A", 4)})},
                          {2, set_of({block("B", 4)})},
                          {3, set_of({block("C", 4)})},
                          {4, set_of({block("D", 3)})}}));
  cases.back().name = "a total of exactly size + 10 is refused";
  cases.push_back(blocks({4, 4, 4, 2}, 4, 5, {{5, set_of({block("A", 4), block("B", 4), block("C", 4), block("D", 2), {"X"}})}}));
  cases.back().name = "a total of size + 9 merges";
  for (const auto& c : cases) EXPECT_EQ(run_pass(c), c.expected) << c.name;
}

TEST(MergePass, ThresholdReachedExactlyCountsAndNanNeverDoes) {
  std::map<std::string, double> scores = {{"A", 3}, {"B", 2}, {"C", 1}};
  Kernel_matrix kernel = Kernel_matrix::Zero(3, 3);
  kernel(1, 0) = 0.3;                                        // K(B, A) == threshold
  kernel(2, 0) = std::numeric_limits<double>::quiet_NaN();  // K(C, A)
  kernel(2, 1) = 0.2999999999;                               // K(C, B) just below
  const Merge_layout layout = make_merge_layout(scores);
  const auto candidates = make_candidates(kernel, layout, {0.3}, 1 << 20);
  ASSERT_TRUE(candidates.has_value());
  EXPECT_EQ(merge_pass(*candidates, layout, 0.3, 100).module, (std::vector<int>{1, 1, 2}));
  EXPECT_EQ(merge_pass(kernel, layout, 0.3, 100).module, (std::vector<int>{1, 1, 2}));
}

TEST(MergePass, PrefixOfRowsAsksForMore) {
  std::map<std::string, double> scores = {{"A", 4}, {"B", 3}, {"C", 2}, {"D", 1}};
  const Kernel_matrix kernel = Kernel_matrix::Zero(4, 4);
  const Merge_layout layout = make_merge_layout(scores);
  const auto two_rows = make_candidates(kernel, layout, {0.5}, 1 << 20, 2);
  ASSERT_TRUE(two_rows.has_value());
  const Merge_outcome partial = merge_pass(*two_rows, layout, 0.5, 100);
  EXPECT_FALSE(partial.complete);
  // Enough rows when the pass stops on size before it needs them.
  const Merge_outcome early = merge_pass(*two_rows, layout, 0.5, 0);
  EXPECT_TRUE(early.complete);
  EXPECT_EQ(early.module, (std::vector<int>{1, 2, 0, 0}));
}

// The whole stage on a network: the threshold comes from the edges, the gene index from
// fold_change, and -n moves the threshold.
struct Stage_fixture {
  PPI network;
  Gene_list genes;
  Kernel_matrix kernel;
  Parameter parameters;
};

// A-B and B-C with K(A,B) = 0.5 and K(B,C) = 0.3: the similarity values are {0.3, 0.5}.
// D-E carries 0.4 to make three values {0.3, 0.4, 0.5}. Merge order A, B, C, D, E.
Stage_fixture three_values() {
  Stage_fixture f;
  f.network = make_network({{"A", "B"}, {"B", "C"}, {"D", "E"}});
  f.genes.fold_change = {{"A", 5}, {"B", 4}, {"C", 3}, {"D", 2}, {"E", 1}};
  f.genes.seeds = {"A"};
  f.kernel = Kernel_matrix::Zero(5, 5);
  auto set = [&](int a, int b, double v) { f.kernel(a, b) = f.kernel(b, a) = v; };
  set(0, 1, 0.5);
  set(1, 2, 0.3);
  set(3, 4, 0.4);
  set(2, 0, 0.45);
  f.parameters.size = 100;
  return f;
}

Modules modules_of(const Diff_modules& modules) {
  for (const auto& [number, genes] : modules.module_genes)
    for (const auto& gene : genes) EXPECT_EQ(modules.gene_module.at(gene), number);
  std::size_t count = 0;
  for (const auto& [number, genes] : modules.module_genes) count += genes.size();
  EXPECT_EQ(count, modules.gene_module.size());
  return modules.module_genes;
}

TEST(MergeStage, ThresholdFromTheNetworkEdges) {
  // m = 3: r = 0.1 gives index 1 (0.4); r = 0.5 gives index 1; r = 0.9 gives index 0 (0.3).
  auto f = three_values();
  Diff_modules modules;
  modules.gene_module["stale"] = 7;  // emptied by the run
  modules.cluster(f.kernel, f.genes.fold_change, f.network, defaults::neighborhood, f.parameters.size);
  EXPECT_EQ(modules_of(modules), (Modules{{1, {"A", "B", "C"}}, {2, {"D", "E"}}}));

  f.parameters.neighborhood = 0.01;  // index floor(2 * 0.99) = 1: still 0.4
  modules.cluster(f.kernel, f.genes.fold_change, f.network, f.parameters.neighborhood, f.parameters.size);
  EXPECT_EQ(modules_of(modules), (Modules{{1, {"A", "B", "C"}}, {2, {"D", "E"}}}));

  f.parameters.neighborhood = 0.9;  // index 0: 0.3, so C is similar to A and B
  f.kernel(2, 1) = f.kernel(1, 2) = 0.3;
  f.kernel(2, 0) = f.kernel(0, 2) = 0.35;
  modules.cluster(f.kernel, f.genes.fold_change, f.network, f.parameters.neighborhood, f.parameters.size);
  EXPECT_EQ(modules_of(modules), (Modules{{1, {"A", "B", "C"}}, {2, {"D", "E"}}}));
  // The default neighborhood, without -n: 0.35 < 0.4, so C founds module 2.
  modules.cluster(f.kernel, f.genes.fold_change, f.network, defaults::neighborhood, f.parameters.size);
  EXPECT_EQ(modules_of(modules), (Modules{{1, {"A", "B"}}, {2, {"C"}}, {3, {"D", "E"}}}));
}

TEST(MergeStage, MismatchedGeneListIsRefused) {
  auto f = three_values();
  f.genes.fold_change["Q"] = 1;
  Diff_modules modules;
  EXPECT_THROW(modules.cluster(f.kernel, f.genes.fold_change, f.network, defaults::neighborhood, f.parameters.size),
               Run_exit);
}

// The pass written the plain way, with name-keyed maps and sets, for comparison.
Diff_modules reference_merge(const Kernel_matrix& kernel, const Gene_list& genes, double size, const PPI& network,
                             double neighborhood) {
  Diff_modules result;
  std::map<std::string, int> index;
  for (const auto& [name, _] : genes.fold_change) index.emplace(name, static_cast<int>(index.size()));
  std::set<double> values;
  for (const auto& [a, neighbours] : test_support::neighbours_by_name(network))
    for (const auto& b : neighbours) values.insert(kernel(index.at(a), index.at(b)));
  const std::vector<double> sorted(values.begin(), values.end());
  const double threshold =
      sorted[static_cast<std::size_t>(std::floor(double(sorted.size() - 1) * (1.0 - neighborhood)))];
  std::vector<std::pair<std::string, double>> order(genes.fold_change.begin(), genes.fold_change.end());
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.second > b.second; });

  auto& module_genes = result.module_genes;
  auto& gene_module = result.gene_module;
  std::vector<std::string> placed{order[0].first};
  module_genes[1] = {order[0].first};
  gene_module[order[0].first] = 1;
  int next = 2;
  double largest = 1;
  for (std::size_t i = 1; i < order.size(); ++i) {
    const std::string& g = order[i].first;
    std::vector<std::string> hits;
    std::set<int> hit_modules;
    for (const auto& p : placed)
      if (kernel(index.at(g), index.at(p)) >= threshold) {
        hits.push_back(p);
        hit_modules.insert(gene_module.at(p));
      }
    placed.push_back(g);
    if (hits.empty()) {
      module_genes[next] = {g};
      gene_module[g] = next++;
    } else if (hit_modules.size() == 1) {
      const int m = gene_module.at(hits.front());
      module_genes[m].insert(g);
      gene_module[g] = m;
      largest = std::max(largest, double(module_genes[m].size()));
    } else {
      const int m = next++;
      double total = 0;
      for (int h : hit_modules) total += double(module_genes[h].size());
      if (total >= size + 10) break;
      for (int h : hit_modules) {
        for (const auto& gene : module_genes[h]) {
          module_genes[m].insert(gene);
          gene_module[gene] = m;
        }
        module_genes.erase(h);
      }
      module_genes[m].insert(g);
      gene_module[g] = m;
      largest = std::max(largest, double(module_genes[m].size()));
    }
    if (!(largest < size)) break;
  }
  return result;
}

// Random networks and kernels with few distinct values (so ties and exact threshold hits
// are common), tied scores, asymmetric entries; sizes from 0 to beyond the gene count. The
// large case runs past the first block of layout rows.
TEST(MergeStage, MatchesPlainMapPassOnRandomCases) {
  std::mt19937_64 random(20240611);
  const double sizes[] = {0, 0.5, 1, 2, 3, 4.5, 7, 12, 30, 1e9};
  const double neighborhoods[] = {0.1, 0.05, 0.3, 0.5, 0.9, 0.99};
  for (int trial = 0; trial < 200; ++trial) {
    const std::size_t genes_wanted = trial == 0 ? 1100 : 2 + random() % 60;
    std::vector<Edge> edges;
    for (std::size_t g = 1; g < genes_wanted; ++g) {
      edges.push_back({"g" + std::to_string(g), "g" + std::to_string(random() % g)});
      if (random() % 3 == 0)
        edges.push_back({"g" + std::to_string(random() % genes_wanted), "g" + std::to_string(random() % genes_wanted)});
    }
    PPI network = make_network(edges);
    const auto n = static_cast<Eigen::Index>(network.size());
    Gene_list genes;
    for (const auto& name : network.genes) genes.fold_change[name] = double(random() % 8);
    Kernel_matrix kernel(n, n);
    const int levels = 2 + int(random() % 12);
    for (Eigen::Index c = 0; c < n; ++c)
      for (Eigen::Index r = 0; r < n; ++r) kernel(r, c) = double(random() % levels) / levels;
    Parameter parameters;
    parameters.size = trial == 0 ? 1e9 : sizes[random() % std::size(sizes)];
    parameters.neighborhood = trial == 0 ? 0.99 : neighborhoods[random() % std::size(neighborhoods)];

    Diff_modules fast;
    fast.cluster(kernel, genes.fold_change, network, parameters.neighborhood, parameters.size);
    const Diff_modules plain = reference_merge(kernel, genes, parameters.size, network, parameters.neighborhood);
    ASSERT_EQ(fast.module_genes, plain.module_genes) << "trial " << trial;
    ASSERT_EQ(fast.gene_module, plain.gene_module) << "trial " << trial;

    fast.cluster(kernel, genes.fold_change, network, defaults::neighborhood, parameters.size);
    const Diff_modules fixed = reference_merge(kernel, genes, parameters.size, network, 0.1);
    ASSERT_EQ(fast.module_genes, fixed.module_genes) << "trial " << trial;
    ASSERT_EQ(fast.gene_module, fixed.gene_module) << "trial " << trial;

    // With no room for candidate lists the pass reads the kernel: the same modules.
    const std::vector<double> values = similarity_values(kernel, network);
    const double threshold = values[quantile_index(values.size(), 1.0 - parameters.neighborhood)];
    std::vector<double> scores;
    for (const auto& entry : genes.fold_change) scores.push_back(entry.second);
    const std::vector<int> modules = cluster_by_scores(kernel, scores, threshold, parameters.size);
    ASSERT_EQ(cluster_by_scores(kernel, scores, threshold, parameters.size, 0), modules) << "trial " << trial;

    // The same kernel held row after row (as a C-ordered array a caller hands over): the same
    // values in every pass, not those of its transpose, from the lists and from the kernel.
    const std::vector<double> rows = test_support::row_major(kernel);
    const Kernel_view by_rows(rows.data(), n, n, true);
    ASSERT_EQ(similarity_values(by_rows, network), values) << "trial " << trial;
    ASSERT_EQ(cluster_by_scores(by_rows, scores, threshold, parameters.size), modules) << "trial " << trial;
    ASSERT_EQ(cluster_by_scores(by_rows, scores, threshold, parameters.size, 0), modules) << "trial " << trial;
  }
}

}  // namespace
