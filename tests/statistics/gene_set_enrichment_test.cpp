// Gene-set enrichment of modules: the universe and size rules, p against exact sums, BH over
// every module x set test (the pairs that share no gene included), the order of the lines,
// and the file text.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <iterator>
#include <cmath>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "statistics/gene_set_enrichment.h"
#include "results/gene_set_file.h"

namespace {

std::vector<std::string> numbered(const char* prefix, int first, int last) {
  std::vector<std::string> names;
  char name[32];
  for (int i = first; i <= last; ++i) {
    std::snprintf(name, sizeof name, "%s%05d", prefix, i);
    names.push_back(name);
  }
  return names;
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// 30 network genes g00001..g00030. Universe: g1..g21 (S_small and S_big are skipped by the
// size filter but still define it); g22..g30 are in no set.
struct Worked {
  std::vector<std::string> network = numbered("g", 1, 30);
  std::vector<Gene_set> sets = {
      {"S_A", "four network genes", joined(numbered("g", 1, 4), {"X1", "X2"})},
      {"S_B", "six", {"g00001", "g00002", "g00005", "g00006", "g00007", "g00008"}},
      {"S_small", "one", {"g00020"}},
      {"S_big", "thirteen", numbered("g", 9, 21)},
      {"S_out", "none in the network", {"X3", "X4"}},
  };
  // In the module list file's order: 5, then 2, then 9 (not sorted by number on purpose).
  std::vector<Module_members> modules = {
      {5, {"g00003", "g00022", "g00001", "g00002", "g00025"}},  // 3 genes in the universe
      {2, {"g00005", "g00006", "g00030"}},                      // 2 in the universe
      {9, {"g00023", "g00024"}},                                // none: not tested
  };
};

TEST(GeneSetEnrichment, WorkedExampleFollowsTheUniverseRules) {
  const Worked w;
  const Gene_set_enrichment r = gene_set_enrichment(w.modules, w.sets, w.network, 2, 10);
  EXPECT_EQ(r.universe, 21u);
  EXPECT_EQ(r.sets, 5u);
  EXPECT_EQ(r.sets_without_network_genes, 1u);
  EXPECT_EQ(r.set_genes, 25u);
  EXPECT_EQ(r.set_genes_outside_network, 4u);
  EXPECT_EQ(r.sets_kept, 2u);
  EXPECT_EQ(r.modules_tested, 2u);
  EXPECT_EQ(r.tests, 4u);

  // N = 21 universe genes. (5, S_A): K 4, m 3, x 3: C(4,3) / C(21,3) = 4/1330. (5, S_B): K 6,
  // m 3, x 2: (C(6,2) C(15,1) + C(6,3)) / 1330 = 245/1330. (2, S_B): K 6, m 2, x 2: C(6,2) /
  // C(21,2) = 15/210. (2, S_A) shares no gene: p = 1, a test all the same. BH over 4 tests:
  // 4/1330 x 4, 15/210 x 4/2, 245/1330 x 4/3, all at most 0.25.
  struct Want {
    int module;
    std::size_t set;
    std::uint64_t module_genes, set_genes, overlap;
    double p, q;
    std::vector<std::string> genes;
  };
  const std::vector<Want> want = {
      {5, 0, 3, 4, 3, 4.0 / 1330, 4.0 / 1330 * 4, {"g00003", "g00001", "g00002"}},
      {5, 1, 3, 6, 2, 245.0 / 1330, 245.0 / 1330 * 4 / 3, {"g00001", "g00002"}},
      {2, 1, 2, 6, 2, 15.0 / 210, 15.0 / 210 * 2, {"g00005", "g00006"}},
  };
  ASSERT_EQ(r.hits.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    const auto& hit = r.hits[i];
    const auto& w_i = want[i];
    EXPECT_EQ(hit.module, w_i.module) << i;
    EXPECT_EQ(hit.set, w_i.set) << i;
    EXPECT_EQ(hit.module_genes, w_i.module_genes) << i;
    EXPECT_EQ(hit.set_genes, w_i.set_genes) << i;
    EXPECT_EQ(hit.overlap, w_i.overlap) << i;
    EXPECT_NEAR(hit.p, w_i.p, 1e-15) << i;
    EXPECT_NEAR(hit.q, w_i.q, 1e-15) << i;
    const double expected = static_cast<double>(w_i.module_genes * w_i.set_genes) / 21;
    EXPECT_DOUBLE_EQ(hit.expected_overlap, expected) << i;
    EXPECT_DOUBLE_EQ(hit.fold_enrichment, static_cast<double>(w_i.overlap) / expected) << i;
    EXPECT_EQ(hit.overlap_genes, w_i.genes) << i;
  }

  EXPECT_EQ(gene_set_enrichment_text(r, w.sets),
            "Module\tgene_set\tdescription\tmodule_genes_in_universe\tset_genes_in_network\toverlap\t"
            "expected_overlap\tfold_enrichment\thypergeometric_p\tq_value\toverlap_genes\n"
            "5\tS_A\tfour network genes\t3\t4\t3\t0.571429\t5.25\t0.00300752\t0.0120301\tg00003,g00001,g00002\n"
            "5\tS_B\tsix\t3\t6\t2\t0.857143\t2.33333\t0.184211\t0.245614\tg00001,g00002\n"
            "2\tS_B\tsix\t2\t6\t2\t0.571429\t3.5\t0.0714286\t0.142857\tg00005,g00006\n");
}

TEST(GeneSetEnrichment, SizeLimitsCountNetworkGenes) {
  const Worked w;
  struct Case {
    std::uint64_t min, max, kept;
  };
  // Network genes per set: 4, 6, 1, 13, 0. S_A names six genes but holds four of the network.
  for (const Case c : {Case{1, 100, 4}, Case{4, 6, 2}, Case{5, 6, 1}, Case{5, 5, 0}, Case{6, 13, 2}, Case{1, 1, 1}}) {
    const Gene_set_enrichment r = gene_set_enrichment(w.modules, w.sets, w.network, c.min, c.max);
    EXPECT_EQ(r.sets_kept, c.kept) << c.min << "," << c.max;
    EXPECT_EQ(r.universe, 21u) << "the universe does not move with the limits";
    EXPECT_EQ(r.tests, 2 * c.kept);
  }
  EXPECT_THROW(gene_set_enrichment(w.modules, w.sets, w.network, 0, 10), std::invalid_argument);
  EXPECT_THROW(gene_set_enrichment(w.modules, w.sets, w.network, 7, 6), std::invalid_argument);
}

TEST(GeneSetEnrichment, PAtGenomeScaleMatchesExactRationals) {
  // Each p is the exact rational tail sum rounded to the nearest double (Python fractions).
  // The universe is the first `universe` of 20,010 network genes (a set too large to be
  // kept defines it); the module holds `overlap` genes of the set, the rest of its
  // `module_genes` elsewhere in the universe, and 7 genes outside it; the set also names 3
  // genes outside the network.
  struct Case {
    std::uint64_t universe, set_genes, module_genes, overlap;
    double p;
  };
  const std::vector<Case> cases = {
      {20000, 500, 300, 15, 0.008844268502328891},   {20000, 50, 10, 2, 0.0002721319426160967},
      {20000, 5, 2000, 3, 0.008550280441499664},     {15000, 300, 40, 4, 0.008136449539021517},
      {20000, 2000, 1000, 150, 2.1303672942185415e-07}, {20000, 20, 20, 20, 2.3423502897544705e-68},
  };
  // Ten network genes beyond the largest universe: in no set.
  const std::vector<std::string> network = numbered("n", 0, 20009);
  for (const auto& c : cases) {
    const auto where = ::testing::Message() << "U " << c.universe << " K " << c.set_genes << " m " << c.module_genes
                                            << " x " << c.overlap;
    std::vector<Gene_set> sets = {{"universe", "", {network.begin(), network.begin() + c.universe}},
                                  {"set", "", {network.begin(), network.begin() + c.set_genes}}};
    sets[1].genes.insert(sets[1].genes.end(), {"absent1", "absent2", "absent3"});
    Module_members module{1, {}};
    for (std::uint64_t i = 0; i < c.overlap; ++i) module.genes.push_back(network[i]);
    for (std::uint64_t i = 0; i < c.module_genes - c.overlap; ++i) module.genes.push_back(network[c.set_genes + i]);
    for (std::uint64_t i = 0; i < 7; ++i) module.genes.push_back(network[20009 - i]);
    const Gene_set_enrichment r = gene_set_enrichment({module}, sets, network, 1, c.universe - 1);
    ASSERT_EQ(r.hits.size(), 1u) << where;
    EXPECT_EQ(r.hits[0].module_genes, c.module_genes) << where;
    EXPECT_EQ(r.hits[0].set_genes, c.set_genes) << where;
    EXPECT_EQ(r.hits[0].overlap, c.overlap) << where;
    EXPECT_LE(std::fabs(r.hits[0].p - c.p) / c.p, 1e-12) << where << " p " << r.hits[0].p;
    EXPECT_EQ(r.hits[0].q, r.hits[0].p) << where << ": one test";
  }
}

TEST(GeneSetEnrichment, LinesAreOrderedByPThenNameWhateverTheSetOrder) {
  // Two sets of 400 genes against a module of 400 in 20,000: all 400 shared and 399 shared
  // both give p below the double range (0), which their logs still rank; two identical sets
  // tie on p and are ordered by name.
  const std::vector<std::string> network = numbered("n", 0, 19999);
  Module_members module{1, {network.begin(), network.begin() + 400}};
  std::vector<std::string> most(network.begin() + 1, network.begin() + 401);
  std::vector<std::string> some(network.begin(), network.begin() + 10);
  some.insert(some.end(), network.begin() + 1000, network.begin() + 1040);
  std::vector<Gene_set> sets = {
      {"A_most", "", most},  {"Z_all", "", module.genes}, {"M_some", "", some}, {"B_some", "", some},
      {"universe", "", network},
  };
  std::vector<std::string> order;
  for (const auto& hit : gene_set_enrichment({module}, sets, network, 5, 500).hits) order.push_back(sets[hit.set].name);
  EXPECT_EQ(order, (std::vector<std::string>{"Z_all", "A_most", "B_some", "M_some"}));
}

TEST(GeneSetEnrichment, ResultDoesNotDependOnTheOrderOfTheSets) {
  // Seeded random sets and modules; reversing and shuffling the sets leaves the text alone.
  std::mt19937 random(20261214);
  const std::vector<std::string> network = numbered("n", 0, 1999);
  std::vector<Gene_set> sets;
  for (int s = 0; s < 300; ++s) {
    Gene_set set{"set" + std::to_string(s), "d", {}};
    const int size = 3 + static_cast<int>(random() % 60);
    // Half the sets lean on the first 200 genes, so that modules there find real overlaps.
    const unsigned range = s % 2 ? 2000 : 200;
    for (int i = 0; i < size; ++i) set.genes.push_back(network[random() % range]);
    std::sort(set.genes.begin(), set.genes.end());
    set.genes.erase(std::unique(set.genes.begin(), set.genes.end()), set.genes.end());
    sets.push_back(set);
  }
  std::vector<Module_members> modules;
  for (int m = 0; m < 40; ++m) {
    Module_members module{m + 1, {}};
    for (int i = 0; i < 15; ++i) module.genes.push_back(network[static_cast<std::size_t>(m * 50 + i)]);
    modules.push_back(module);
  }
  const auto text_of = [&](const std::vector<Gene_set>& given) {
    return gene_set_enrichment_text(gene_set_enrichment(modules, given, network, 5, 500), given);
  };
  const std::string text = text_of(sets);
  ASSERT_NE(text.find('\n'), text.size() - 1) << "the fixture should give some lines";
  std::vector<Gene_set> reversed(sets.rbegin(), sets.rend());
  EXPECT_EQ(text_of(reversed), text);
  std::shuffle(sets.begin(), sets.end(), random);
  EXPECT_EQ(text_of(sets), text);
}

// Null data: modules cut at random from 5,000 genes, sets of 5 to 500 genes (median about 50)
// drawn at random, so no set has anything to do with any module.
struct Null_data {
  std::vector<std::string> network = numbered("n", 0, 4999);
  std::vector<Module_members> modules;
  std::vector<Gene_set> sets;

  explicit Null_data(unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::string> shuffled = network;
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    std::geometric_distribution<int> extra(0.12);
    for (std::size_t at = 0; modules.size() < 400;) {
      const std::size_t size = 2 + static_cast<std::size_t>(std::min(extra(random), 38));
      Module_members module{static_cast<int>(modules.size()) + 1, {}};
      for (std::size_t i = 0; i < size; ++i) module.genes.push_back(shuffled[at++ % shuffled.size()]);
      modules.push_back(module);
    }
    std::lognormal_distribution<double> size_of(std::log(50.0), 0.8);
    for (int s = 0; s < 1000; ++s) {
      const auto size = static_cast<std::size_t>(std::clamp(size_of(random), 5.0, 500.0));
      std::vector<std::string> genes;
      std::sample(network.begin(), network.end(), std::back_inserter(genes), size, random);
      sets.push_back({"set" + std::to_string(s), "", genes});
    }
  }
};

TEST(GeneSetEnrichment, UnderTheNullPIsConservativeAndFewLinesPass) {
  // For every alpha, at most about alpha of all tests (the pairs that share no gene
  // included, at p = 1) may have p <= alpha: exactly alpha for a continuous p, less for this
  // discrete one. BH at 0.25 then passes a line in at most about a quarter of null runs.
  int runs_with_lines = 0;
  for (unsigned seed = 1; seed <= 4; ++seed) {
    const Null_data data(seed);
    const Gene_set_enrichment all = gene_set_enrichment(data.modules, data.sets, data.network, 5, 500, 1.0);
    ASSERT_EQ(all.tests, 400u * all.sets_kept);
    for (double alpha : {0.001, 0.01, 0.05, 0.2}) {
      const auto at_most = std::count_if(all.hits.begin(), all.hits.end(), [&](const auto& h) { return h.p <= alpha; });
      const double share = static_cast<double>(at_most) / static_cast<double>(all.tests);
      // 20% above alpha leaves room for chance at 400,000 tests (about 7 standard deviations
      // at alpha 0.001, far more at the others).
      EXPECT_LE(share, alpha * 1.2) << "seed " << seed << " alpha " << alpha;
    }
    runs_with_lines += !gene_set_enrichment(data.modules, data.sets, data.network).hits.empty();
  }
  EXPECT_LE(runs_with_lines, 2);
}

TEST(GeneSetEnrichment, SameLinesOnAnyNumberOfThreads) {
  // Planted overlaps on null data, so that there are lines to compare: set k holds 10 genes
  // of module k for the first 50 modules.
  Null_data data(7);
  for (std::size_t k = 0; k < 50; ++k) {
    const auto& genes = data.modules[k].genes;
    data.sets[k].genes.insert(data.sets[k].genes.end(), genes.begin(), genes.begin() + std::min<std::size_t>(10, genes.size()));
  }
  std::vector<std::string> texts;
  const int before = omp_get_max_threads();
  for (int threads : {1, 2, 3}) {
    omp_set_num_threads(threads);
    const auto result = gene_set_enrichment(data.modules, data.sets, data.network);
    texts.push_back(gene_set_enrichment_text(result, data.sets));
  }
  omp_set_num_threads(before);
  ASSERT_GT(std::count(texts[0].begin(), texts[0].end(), '\n'), 20);
  EXPECT_EQ(texts[1], texts[0]);
  EXPECT_EQ(texts[2], texts[0]);
}

TEST(GeneSetEnrichment, NoModulesOrNoSetsGiveTheHeaderOnly) {
  const Worked w;
  for (const auto& r : {gene_set_enrichment({}, w.sets, w.network), gene_set_enrichment(w.modules, {}, w.network)}) {
    EXPECT_TRUE(r.hits.empty());
    EXPECT_EQ(r.tests, 0u);
    const std::string text = gene_set_enrichment_text(r, w.sets);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
  }
}

}  // namespace
