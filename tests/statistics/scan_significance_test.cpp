// The permutation test over the scanned neighborhoods: the neighborhoods a level covers, the
// best module of a clustering, the passes at several thresholds at once, the table against
// the single-neighborhood test, its calibration under a null and its power on a planted
// module, and the check of importance scores read from a file.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "clustering/candidates.h"
#include "clustering/clustering_threshold.h"
#include "statistics/enrichment.h"
#include "clustering/merge_order.h"
#include "clustering/merge_pass.h"
#include "clustering/scan_run.h"
#include "statistics/significance.h"
#include "statistics/auto_neighborhood.h"
#include "statistics/significance_run.h"
#include "core/stop.h"
#include "propagation/importance.h"
#include "propagation/propagation_graphs.h"
#include "results/significance_file.h"
#include "files/number.h"

namespace {

// The permutations of these tests run on this process alone.
One_process_ranks& this_process() {
  static One_process_ranks ranks;
  return ranks;
}

TEST(ScanNeighborhoods, OnePerScanRunAsTyped) {
  struct Case {
    int level;
    std::size_t count;
    const char* first;
    const char* last;
  };
  const Case cases[] = {{1, 6, "0.05", "0.3"}, {2, 15, "0.02", "0.3"}, {3, 30, "0.01", "0.3"}, {4, 99, "0.01", "0.99"}};
  for (const auto& c : cases) {
    const auto neighborhoods = scan_neighborhoods(scan_level(c.level));
    // As many as the scan has runs (one similarity value per threshold here).
    ASSERT_EQ(neighborhoods.size(), scan_thresholds({0.5}, scan_level(c.level)).size()) << c.level;
    ASSERT_EQ(neighborhoods.size(), c.count) << c.level;
    EXPECT_EQ(number_text(neighborhoods.front()), c.first) << c.level;
    EXPECT_EQ(number_text(neighborhoods.back()), c.last) << c.level;
    // Each is the double -n reads from its text, so -C -n reproduces the row's clustering.
    for (double r : neighborhoods) EXPECT_EQ(r, parse_double(number_text(r)).value) << c.level;
  }
  const std::vector<double> level1 = {0.05, 0.1, 0.15, 0.2, 0.25, 0.3};
  EXPECT_EQ(scan_neighborhoods(scan_level(1)), level1);
}

TEST(BestModule, SmallestPAmongSeededModules) {
  struct Case {
    const char* name;
    std::vector<int> module_of;
    std::vector<std::uint8_t> seed;
    std::uint64_t modules;
    int best;
    std::uint64_t genes, seed_genes;
  };
  const Case cases[] = {
      {"nothing clustered", {0, 0, 0, 0}, {1, 0, 0, 0}, 0, 0, 0, 0},
      {"single-gene modules do not count", {1, 2, 3, 0}, {1, 1, 0, 0}, 0, 0, 0, 0},
      {"modules without seeds are counted, not chosen", {1, 1, 2, 2}, {0, 0, 0, 0}, 2, 0, 0, 0},
      // N 6, K 3: {0,1} with two seeds beats {2,3,4} with one.
      {"the best of two", {9, 9, 5, 5, 5, 0}, {1, 1, 1, 0, 0, 0}, 2, 9, 2, 2},
      {"equal p: the lower number", {7, 7, 4, 4, 0, 0}, {1, 0, 1, 0, 0, 0}, 2, 4, 2, 1},
  };
  for (const auto& c : cases) {
    Neighborhood_significance row;
    row.neighborhood = 0.2;
    best_module(c.module_of, c.seed, row);
    EXPECT_EQ(row.neighborhood, 0.2) << c.name;
    EXPECT_EQ(row.modules, c.modules) << c.name;
    EXPECT_EQ(row.best_module, c.best) << c.name;
    EXPECT_EQ(row.genes, c.genes) << c.name;
    EXPECT_EQ(row.seed_genes, c.seed_genes) << c.name;
    const auto seeds = static_cast<std::uint64_t>(std::count(c.seed.begin(), c.seed.end(), 1));
    const double log_p = c.best ? log_hypergeometric_upper_tail(6, seeds, c.genes, c.seed_genes) : 0.0;
    if (c.module_of.size() == 6) {
      EXPECT_DOUBLE_EQ(row.log_p, log_p) << c.name;
    }
    EXPECT_NEAR(row.p, std::exp(row.log_p), 1e-15) << c.name;
    EXPECT_EQ(c.best == 0, row.p == 1) << c.name;
  }
}

TEST(NeighborhoodSignificance, TextByHand) {
  Neighborhood_significance a;
  a.neighborhood = 0.05;
  a.threshold = 0.0123456789;
  a.modules = 3;
  a.best_module = 12;
  a.genes = 4;
  a.seed_genes = 3;
  a.p = 1.23456789e-7;
  a.scan_p = 1.0 / 3;
  Neighborhood_significance none;
  none.neighborhood = 0.1;
  none.threshold = 0.01;
  EXPECT_EQ(neighborhood_significance_text({a, none}, 2000000),
            "neighborhood\tthreshold\tmodules\tbest_module\tgenes\tseed_genes\thypergeometric_p\tscan_adjusted_p\t"
            "permutations\n"
            "0.05\t0.0123457\t3\t12\t4\t3\t1.23457e-07\t0.333333\t2000000\n"
            "0.1\t0.01\t0\t0\t0\t0\t1\t1\t2000000\n");
}

// The tie rule on constructed rows: the smallest scan-adjusted p, then the smallest
// hypergeometric p of the best module (compared in logs), then the first in scan order (the
// tightest neighborhood).
struct Tie_row {
  double scan_p;
  double log_p;  // of the best module; 0 without one
};

std::vector<Neighborhood_significance> tie_rows(const std::vector<Tie_row>& given) {
  std::vector<Neighborhood_significance> rows;
  for (const auto& [scan_p, log_p] : given) {
    rows.emplace_back();
    rows.back().neighborhood = 0.05 * static_cast<double>(rows.size());
    rows.back().scan_p = scan_p;
    rows.back().log_p = log_p;
    rows.back().p = std::exp(log_p);
    rows.back().best_module = log_p < 0 ? 7 : 0;
  }
  return rows;
}

TEST(ChooseNeighborhood, TieRule) {
  struct Case {
    std::vector<Tie_row> rows;
    std::size_t row;
    std::vector<std::size_t> tied;
    Choice_reason reason;
  };
  const Case cases[] = {
      {{{0.5, -3}, {0.02, -4}, {0.3, -9}}, 1, {1}, Choice_reason::smallest_p},
      // A smaller module p does not beat a smaller scan-adjusted p.
      {{{0.01, -2}, {0.02, -14}}, 0, {0}, Choice_reason::smallest_p},
      {{{0.5, -30}, {0.01, -4}, {0.01, -9}, {0.01, -6}}, 2, {1, 2, 3}, Choice_reason::smallest_module_p},
      // Beyond the double range of p: the logs still tell them apart.
      {{{0.01, -800}, {0.01, -900}}, 1, {0, 1}, Choice_reason::smallest_module_p},
      {{{0.01, -9}, {0.2, -9}, {0.01, -9}, {0.01, -5}}, 0, {0, 2, 3}, Choice_reason::tightest},
      {{{0.3, -2}, {0.01, -7}, {0.01, -7}}, 1, {1, 2}, Choice_reason::tightest},
      // No module anywhere: every row at 1, the tightest.
      {{{1, 0}, {1, 0}, {1, 0}}, 0, {0, 1, 2}, Choice_reason::tightest},
      {{{0.04, -3}}, 0, {0}, Choice_reason::smallest_p},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& [p, log_p] : c.rows) shown += " (" + number_text(p) + ", " + number_text(log_p) + ")";
    const Neighborhood_choice choice = choose_neighborhood(tie_rows(c.rows));
    EXPECT_EQ(choice.row, c.row) << shown;
    EXPECT_EQ(choice.tied, c.tied) << shown;
    EXPECT_EQ(choice.reason, c.reason) << shown;
  }
  EXPECT_THROW(choose_neighborhood({}), std::invalid_argument);
}

// The console line names the choice, its p and why it won.
TEST(ChooseNeighborhood, LineByHand) {
  struct Case {
    std::vector<Tie_row> rows;
    bool with_size;
    std::string line;
  };
  const std::string head = "Neighborhood chosen by the scan: ";
  const double p3 = std::log(1e-3), p5 = std::log(2.5e-5);
  const Case cases[] = {
      {{{0.5, p3}, {0.02, p3}, {0.3, p5}}, false,
       head + "0.1, scan-adjusted p 0.02 (the smallest of 3 neighborhoods)\n"},
      {{{0.5, p3}, {0.02, p3}}, true, head + "0.1 at size 0, scan-adjusted p 0.02 (the smallest of 2 pairs of "
                                              "neighborhood and size)\n"},
      {{{0.01, p3}, {0.01, p5}}, false,
       head + "0.1, scan-adjusted p 0.01 (tied with 0.05; its best module has the smallest hypergeometric p, "
              "2.5e-05)\n"},
      {{{0.01, p5}, {0.01, p5}, {0.01, p3}}, false,
       head + "0.05, scan-adjusted p 0.01 (tied with 0.1 and 0.15; the tightest of those whose best module has the "
              "smallest hypergeometric p, 2.5e-05)\n"},
      {{{1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}}, false,
       head + "0.05, scan-adjusted p 1 (tied with 5 other neighborhoods; no best module holds a seed gene, so the "
              "tightest)\n"},
      {{{0.2, p3}, {0.1, p3}, {0.1, p3}, {0.1, p3}, {0.1, p3}}, true,
       head + "0.1 at size 0, scan-adjusted p 0.1 (tied with 0.15 at size 0, 0.2 at size 0 and 0.25 at size 0; the "
              "tightest of those whose best module has the smallest hypergeometric p, 0.001)\n"},
  };
  for (const auto& c : cases) {
    const auto rows = tie_rows(c.rows);
    EXPECT_EQ(neighborhood_choice_text(rows, choose_neighborhood(rows), c.with_size), c.line);
  }
}

// A random network with a kernel-like matrix whose entries fall with the path distance,
// seeds where the caller puts them (weight 1, as a one-column list gives).
struct Case_network {
  PPI network;
  Kernel_matrix kernel;
  Permutation_setup setup;

  Case_network(int genes, int extra, unsigned seed, const std::vector<std::uint8_t>& seeds, double size) {
    network = test_support::make_network(test_support::random_edges(genes, extra, seed));
    set_up(seeds, size);
  }
  Case_network(PPI net, Kernel_matrix k, const std::vector<std::uint8_t>& seeds, double size)
      : network(std::move(net)), kernel(std::move(k)) {
    set_up(seeds, size);
  }

  void set_up(const std::vector<std::uint8_t>& seeds, double size) {
    const auto n = static_cast<Eigen::Index>(network.size());
    if (kernel.size() == 0) {
      Eigen::MatrixXd a = Eigen::MatrixXd::Zero(n, n);
      for (Eigen::Index j = 0; j < n; ++j)
        for (auto e = network.adjacency.offsets[j]; e < network.adjacency.offsets[j + 1]; ++e)
          a(network.adjacency.neighbours[e], j) = network.co_express[e];
      kernel = Eigen::MatrixXd::Identity(n, n) + 0.1 * a + 0.005 * a * a;
    }
    setup.seed = seeds;
    setup.weights.assign(seeds.begin(), seeds.end());
    setup.bin = degree_bins(gene_degrees(network), significance_bin_size(network.size()));
    setup.threshold = clustering_threshold(similarity_values(kernel, network), 0.1);
    setup.size = size;
  }

  std::vector<double> observed_scores() const {
    const Walk_result walk = solve_random_walk(network, setup.weights, setup.restart_prob);
    EXPECT_EQ(walk.status, Walk_result::solved);
    return walk.scores;
  }
};

std::vector<std::uint8_t> random_seeds(std::size_t genes, std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> flags(genes, 0);
  for (std::size_t placed = 0; placed < count;) {
    const std::size_t g = random() % genes;
    if (!flags[g]) {
      flags[g] = 1;
      ++placed;
    }
  }
  return flags;
}

// The test of a run whose kernel is held whole, as the program runs it: the permutations'
// lists by gene gathered from the kernel within budget (the default budget when none).
Significance_run held_run(const Case_network& c, const Permutation_setup& setup, const std::vector<double>& scores,
                          const std::vector<double>& neighborhoods, std::uint64_t permutations,
                          std::optional<std::uint64_t> budget = {}) {
  return significance_run(this_process(), held_kernel_groups(c.kernel, c.network.size(), budget),
                          similarity_values(c.kernel, c.network), c.network, setup, scores, neighborhoods,
                          permutations);
}

// The modules of two or more genes of a clustering, as print_clusters keeps them.
std::map<int, std::vector<std::uint32_t>> kept_modules(const std::vector<int>& module_of) {
  std::map<int, std::vector<std::uint32_t>> modules;
  for (std::size_t g = 0; g < module_of.size(); ++g)
    if (module_of[g] > 0) modules[module_of[g]].push_back(static_cast<std::uint32_t>(g));
  std::erase_if(modules, [](const auto& module) { return module.second.size() < 2; });
  return modules;
}

// -n auto on a run: the neighborhood choose_neighborhood takes, clustered as -C clusters it,
// and its modules' rows with the scan-adjusted p.
struct Auto_run {
  Neighborhood_choice choice;
  std::vector<Module_significance> rows;
};

Auto_run auto_run(const Case_network& c, const Significance_run& run, const std::vector<double>& scores) {
  Auto_run chosen;
  chosen.choice = choose_neighborhood(run.scan);
  const auto& row = run.scan[chosen.choice.row];
  const auto module_of = cluster_by_scores(c.kernel, scores, row.threshold, c.setup.size);
  chosen.rows = module_significance(kept_modules(module_of), c.setup.seed, run.scan_log_p[chosen.choice.row],
                                    &run.scan_minima);
  return chosen;
}

// The passes of one call are the passes of one call per threshold, whether the lists fit
// their budget or the kernel is read, and whatever the size stops: more genes than the first
// rows of candidate lists, so that a long pass needs more of them.
TEST(ClusterByScoresAt, SameAsOnePassPerThreshold) {
  const int genes = 1100;
  const PPI network = test_support::make_network(test_support::random_edges(genes, 3000, 41));
  std::mt19937 random(42);
  std::uniform_real_distribution<double> unit(0, 1);
  Kernel_matrix kernel(genes, genes);
  for (int i = 0; i < genes; ++i)
    for (int j = 0; j <= i; ++j) kernel(i, j) = kernel(j, i) = i == j ? 1 : unit(random);
  std::vector<double> scores(genes);
  for (auto& score : scores) score = unit(random);
  std::vector<double> thresholds;
  for (double r : {0.05, 0.3, 0.9, 0.3}) thresholds.push_back(clustering_threshold(similarity_values(kernel, network), r));
  thresholds.push_back(std::nan(""));  // similar to nothing
  for (double size : {0.0, 5.0, 1000.0})
    for (std::uint64_t budget : {std::uint64_t{1} << 30, std::uint64_t{0}}) {
      const auto together = cluster_by_scores_at(kernel, scores, thresholds, size, budget);
      ASSERT_EQ(together.size(), thresholds.size());
      for (std::size_t t = 0; t < thresholds.size(); ++t)
        EXPECT_EQ(together[t], cluster_by_scores(kernel, scores, thresholds[t], size, budget))
            << "size " << size << " budget " << budget << " threshold " << t;
    }
}

// The run's -C minima are those of the single-neighborhood test; each row clusters as -C
// does at its neighborhood; the scan-adjusted p is never below the permutation p the row's
// best module gets when that neighborhood alone is tested (looking at more can only cost);
// and the numbers do not depend on the thread count.
TEST(SignificanceRun, AgreesWithTheTestAtEachNeighborhood) {
  for (unsigned seed : {51u, 52u, 53u}) {
    const Case_network c(60, 100, seed, random_seeds(60, 10, seed), 10);
    const std::vector<double> scores = c.observed_scores();
    const std::vector<double> neighborhoods = scan_neighborhoods(scan_level(1));
    const int threads = omp_get_max_threads();
    omp_set_num_threads(1);
    const Significance_run one = held_run(c, c.setup, scores, neighborhoods, 60);
    omp_set_num_threads(2);
    const Significance_run run = held_run(c, c.setup, scores, neighborhoods, 60);
    omp_set_num_threads(threads);
    EXPECT_EQ(neighborhood_significance_text(one.scan, 60), neighborhood_significance_text(run.scan, 60)) << seed;
    EXPECT_EQ(one.module_log_p, run.module_log_p) << seed;
    EXPECT_EQ(run.module_log_p, permutation_log_p_all(c.kernel, c.network, c.setup, 60)) << seed;

    ASSERT_EQ(run.scan.size(), neighborhoods.size());
    // Each permutation's best over all neighborhoods, from the single-neighborhood test.
    std::vector<std::vector<double>> alone_minima;
    std::vector<double> scan_minima(60, 0.0);
    for (double r : neighborhoods) {
      Permutation_setup alone = c.setup;
      alone.threshold = clustering_threshold(similarity_values(c.kernel, c.network), r);
      alone_minima.push_back(permutation_log_p_all(c.kernel, c.network, alone, 60));
      for (std::size_t k = 0; k < 60; ++k) scan_minima[k] = std::min(scan_minima[k], alone_minima.back()[k]);
    }
    bool some_module = false;
    for (std::size_t t = 0; t < neighborhoods.size(); ++t) {
      const auto& row = run.scan[t];
      EXPECT_EQ(row.neighborhood, neighborhoods[t]);
      Permutation_setup alone = c.setup;
      alone.threshold = clustering_threshold(similarity_values(c.kernel, c.network), row.neighborhood);
      EXPECT_EQ(row.threshold, alone.threshold) << seed << " " << row.neighborhood;
      EXPECT_EQ(row.scan_p, empirical_p(row.log_p, scan_minima)) << seed << " " << row.neighborhood;
      const auto module_of = cluster_by_scores(c.kernel, scores, alone.threshold, alone.size);
      EXPECT_EQ(row.log_p, smallest_module_log_p(module_of, c.setup.seed)) << seed << " " << row.neighborhood;
      if (row.best_module == 0) {
        EXPECT_EQ(row.scan_p, 1) << seed << " " << row.neighborhood;
        continue;
      }
      some_module = true;
      std::map<int, std::vector<std::uint32_t>> modules;
      for (std::size_t g = 0; g < module_of.size(); ++g)
        if (module_of[g] == row.best_module) modules[row.best_module].push_back(static_cast<std::uint32_t>(g));
      ASSERT_EQ(modules[row.best_module].size(), row.genes);
      const auto alone_rows = module_significance(modules, c.setup.seed, alone_minima[t]);
      EXPECT_EQ(alone_rows[0].seed_genes, row.seed_genes);
      EXPECT_EQ(alone_rows[0].p, row.p);
      EXPECT_GE(row.scan_p, alone_rows[0].permutation_p) << seed << " " << row.neighborhood;
    }
    EXPECT_TRUE(some_module) << seed;  // the case tests something
  }
}

// -n auto's modules: their per-module p is the single-neighborhood test's at the chosen
// neighborhood, and their scan-adjusted p is their own statistic against the permutations'
// best over every scanned neighborhood: never below the per-module p, and for the chosen
// neighborhood's best module exactly the scan-adjusted p of its row.
TEST(SignificanceRun, ChosenModulesAgainstTheScanMinima) {
  bool some_larger = false;
  for (unsigned seed : {51u, 52u, 53u, 54u}) {
    const Case_network c(60, 100, seed, random_seeds(60, 10, seed), 10);
    const std::vector<double> scores = c.observed_scores();
    const Significance_run run = held_run(c, c.setup, scores, scan_neighborhoods(scan_level(1)), 60);
    const Auto_run chosen = auto_run(c, run, scores);
    const auto& row = run.scan[chosen.choice.row];
    Permutation_setup alone = c.setup;
    alone.threshold = row.threshold;
    const std::vector<double> alone_log_p = permutation_log_p_all(c.kernel, c.network, alone, 60);
    EXPECT_EQ(run.scan_log_p[chosen.choice.row], alone_log_p) << seed;
    const auto plain = module_significance(
        kept_modules(cluster_by_scores(c.kernel, scores, row.threshold, c.setup.size)), c.setup.seed, alone_log_p);
    ASSERT_EQ(chosen.rows.size(), plain.size()) << seed;
    ASSERT_FALSE(chosen.rows.empty()) << seed;
    double smallest = 1;
    for (std::size_t m = 0; m < plain.size(); ++m) {
      const auto& adjusted = chosen.rows[m];
      EXPECT_EQ(adjusted.permutation_p, plain[m].permutation_p) << seed << " module " << adjusted.module;
      const std::uint64_t N = c.setup.seed.size(), K = static_cast<std::uint64_t>(
                                                         std::count(c.setup.seed.begin(), c.setup.seed.end(), 1));
      EXPECT_EQ(adjusted.scan_adjusted_p,
                empirical_p(log_hypergeometric_upper_tail(N, K, adjusted.genes, adjusted.seed_genes), run.scan_minima))
          << seed << " module " << adjusted.module;
      EXPECT_GE(adjusted.scan_adjusted_p, adjusted.permutation_p) << seed << " module " << adjusted.module;
      some_larger = some_larger || adjusted.scan_adjusted_p > adjusted.permutation_p;
      smallest = std::min(smallest, adjusted.scan_adjusted_p);
    }
    EXPECT_EQ(smallest, row.scan_p) << seed;
    // The column is written where -n auto writes it, and only there.
    const std::string text = significance_text(chosen.rows, 60, true);
    EXPECT_EQ(text.substr(0, text.find('\n')),
              "Module\tgenes\tseed_genes\texpected_seed_genes\thypergeometric_p\tq_value\tpermutation_p\t"
              "scan_adjusted_p\tpermutations");
    EXPECT_EQ(significance_text(chosen.rows, 60), significance_text(plain, 60)) << seed;
  }
  EXPECT_TRUE(some_larger);  // the cases tell the two p values apart
}

// --sizes: each size's run sees the same permutations, so adjusting over the sizes takes each
// permutation's best over every pair; a row's p can only grow, its own columns stay.
TEST(SignificanceRun, AdjustedOverSizes) {
  const Case_network c(60, 100, 52, random_seeds(60, 10, 52), 10);
  const std::vector<double> scores = c.observed_scores();
  std::vector<Significance_run> alone, runs;
  for (double size : {4.0, 10.0, 30.0}) {
    Permutation_setup at = c.setup;
    at.size = size;
    alone.push_back(held_run(c, at, scores, scan_neighborhoods(scan_level(1)), 40));
  }
  runs = alone;
  adjust_over_sizes(runs);
  bool some_larger = false;
  for (std::size_t z = 0; z < runs.size(); ++z) {
    for (std::size_t k = 0; k < 40; ++k)
      EXPECT_EQ(runs[z].scan_minima[k], std::min({alone[0].scan_minima[k], alone[1].scan_minima[k],
                                                  alone[2].scan_minima[k]}));
    EXPECT_EQ(runs[z].scan_log_p, alone[z].scan_log_p);
    for (std::size_t t = 0; t < runs[z].scan.size(); ++t) {
      const auto& row = runs[z].scan[t];
      EXPECT_EQ(row.scan_p, empirical_p(row.log_p, runs[z].scan_minima));
      EXPECT_GE(row.scan_p, alone[z].scan[t].scan_p);
      some_larger = some_larger || row.scan_p > alone[z].scan[t].scan_p;
    }
  }
  EXPECT_TRUE(some_larger);
  std::vector<Significance_run> uneven = {alone[0], held_run(c, c.setup, scores, scan_neighborhoods(scan_level(1)), 20)};
  EXPECT_THROW(adjust_over_sizes(uneven), std::invalid_argument);
}

// On a held kernel the run gathers lists by gene once and the permutations (and the observed
// rows) read them instead of the kernel. They must hold exactly what the kernel reader reads,
// K(later gene, earlier gene), cut at each threshold: the same numbers as the permutations
// reading the kernel, whatever the budget does with the thresholds (all together, in groups,
// some or all read from the kernel) and on one thread or two. The kernel is symmetric only to
// rounding (a unit in the last place either way on one side of the diagonal) and the
// thresholds are its values on the edges, so an entry taken from the wrong side of the
// diagonal, or kept on the wrong side of a threshold, changes which genes are similar.
TEST(SignificanceRun, ListsFromAHeldKernelGiveTheNumbersOfTheKernel) {
  const std::uint64_t permutations = 40;
  for (unsigned seed : {71u, 72u, 73u}) {
    Case_network c(80, 200, seed, random_seeds(80, 12, seed), 12);
    std::mt19937 random(seed);
    const double inf = std::numeric_limits<double>::infinity();
    for (Eigen::Index i = 0; i < c.kernel.rows(); ++i)
      for (Eigen::Index j = 0; j < i; ++j) c.kernel(i, j) = std::nextafter(c.kernel(j, i), random() % 2 ? inf : -inf);
    c.setup.threshold = clustering_threshold(similarity_values(c.kernel, c.network), 0.1);
    const std::vector<double> scores = c.observed_scores();
    const std::vector<double> neighborhoods = scan_neighborhoods(scan_level(2));
    std::vector<double> thresholds = {c.setup.threshold};
    for (double r : neighborhoods) thresholds.push_back(clustering_threshold(similarity_values(c.kernel, c.network), r));
    // What the lists of every threshold take together, and those of the strictest alone.
    Gene_lists_builder all(c.network.size(), thresholds), strictest(c.network.size(), thresholds.front());
    visit_kernel_rows(c.kernel, [&](std::size_t first, std::size_t count, const double* rows) {
      all.add_rows(first, count, rows);
      strictest.add_rows(first, count, rows);
    });

    const std::vector<double> kernel_log_p = permutation_log_p_all(c.kernel, c.network, c.setup, permutations);
    const Significance_run kernel_run =
        held_run(c, c.setup, scores, neighborhoods, permutations, 0);
    EXPECT_EQ(kernel_run.module_log_p, kernel_log_p) << seed;
    const std::string kernel_text = neighborhood_significance_text(kernel_run.scan, permutations);
    const int threads = omp_get_max_threads();
    for (std::uint64_t budget : {std::uint64_t{1} << 30, all.bytes(), all.bytes() - 1, all.bytes() / 2,
                                 strictest.bytes(), std::uint64_t{0}})
      for (int t : {1, 2}) {
        omp_set_num_threads(t);
        const Significance_run run =
            held_run(c, c.setup, scores, neighborhoods, permutations, budget);
        EXPECT_EQ(run.module_log_p, kernel_log_p) << seed << " budget " << budget << " threads " << t;
        EXPECT_EQ(neighborhood_significance_text(run.scan, permutations), kernel_text)
            << seed << " budget " << budget << " threads " << t;
      }
    omp_set_num_threads(threads);
  }
}

// Seeds placed uniformly at random, so the observed placement is one more draw of the
// within-bin shuffle and the scan-adjusted p is uniform (conservative with ties), and so is
// the smallest scan-adjusted module p of -n auto's clustering, and with --sizes the smallest
// scan-adjusted p over every pair of neighborhood and size. With 59
// permutations P(p <= 0.05) = 3/60 = 0.05, so over 30 replicates the count of best
// neighborhoods at or below 0.05 is at most Binomial(30, 0.05): P(X >= 6) = 0.0033. The
// replicates are fixed, so the outcome is too; 6 or more would mean the p ignores the choice
// of the neighborhood (picking the best of six uncorrected p values gives about 15%).
TEST(SignificanceRun, NullReplicatesAreCalibrated) {
  int at_most_005 = 0, auto_at_most_005 = 0, sizes_at_most_005 = 0;
  int below_half = 0, auto_below_half = 0, sizes_below_half = 0;
  std::string table;
  for (unsigned replicate = 1; replicate <= 30; ++replicate) {
    const Case_network c(60, 90, 7000 + replicate, random_seeds(60, 8, 9000 + replicate), 10);
    Permutation_setup setup = c.setup;
    setup.random_seed = replicate;
    const Significance_run run = held_run(c, setup, c.observed_scores(),
                                                  scan_neighborhoods(scan_level(1)), 59);
    double best = 1;
    for (const auto& row : run.scan) best = std::min(best, row.scan_p);
    at_most_005 += best <= 0.05;
    below_half += best < 0.5;
    // -n auto: the smallest scan-adjusted module p of the chosen clustering, the same bound.
    double module_best = 1;
    for (const auto& row : auto_run(c, run, c.observed_scores()).rows)
      module_best = std::min(module_best, row.scan_adjusted_p);
    auto_at_most_005 += module_best <= 0.05;
    auto_below_half += module_best < 0.5;
    // --sizes 5,10,20: the best pair of neighborhood and size, adjusted over both.
    std::vector<Significance_run> runs;
    for (double size : {5.0, 10.0, 20.0}) {
      Permutation_setup at = setup;
      at.size = size;
      runs.push_back(size == setup.size ? run
                                        : held_run(c, at, c.observed_scores(), scan_neighborhoods(scan_level(1)), 59));
    }
    adjust_over_sizes(runs);
    double pair_best = 1;
    for (const auto& sized : runs)
      for (const auto& row : sized.scan) pair_best = std::min(pair_best, row.scan_p);
    sizes_at_most_005 += pair_best <= 0.05;
    sizes_below_half += pair_best < 0.5;
    table += std::to_string(replicate) + ": " + number_text(best) + ", -n auto " + number_text(module_best) +
             ", --sizes " + number_text(pair_best) + "\n";
  }
  EXPECT_LE(at_most_005, 5) << table;
  EXPECT_LE(auto_at_most_005, 5) << table;
  EXPECT_LE(sizes_at_most_005, 5) << table;
  EXPECT_GE(sizes_below_half, 4) << table;
  // Not stuck at 1 either: about half fall below 0.5 when the p is uniform.
  EXPECT_GE(below_half, 4) << table;
  EXPECT_GE(auto_below_half, 4) << table;
}

// Eight seed genes whose kernel entries with one another are the 87th of 101 distinct edge
// values, and a blob of twenty genes at the 82nd value with them and among themselves. At
// neighborhood 0.15 (threshold: the 86th value) the seeds form a module of their own; at 0.2
// and looser they grow into the blob, which any placement of the seeds among these genes
// (one degree bin) would fill the same way; at 0.05 and 0.1 nothing holds two seeds. Filler
// pairs of degree one carry the other 99 values.
TEST(SignificanceRun, PlantedModuleAtItsNeighborhood) {
  auto value = [](int index) { return 0.001 * (index + 1); };
  std::vector<test_support::Edge> edges;
  auto p = [](int i) { return "P" + std::to_string(i); };
  auto b = [](int i) { return "B" + std::string(i < 10 ? "0" : "") + std::to_string(i); };
  std::map<std::pair<std::string, std::string>, double> entry;
  auto link = [&](const std::string& x, const std::string& y, double k, bool edge) {
    entry[{x, y}] = entry[{y, x}] = k;
    if (edge) edges.push_back({x, y, 1});
  };
  for (int i = 0; i < 8; ++i)
    for (int j = i + 1; j < 8; ++j) link(p(i), p(j), value(86), true);
  for (int i = 0; i < 20; ++i) {
    for (int j = i + 1; j < 20; ++j) link(b(i), b(j), value(81), true);
    for (int j = 0; j < 8; ++j) link(b(i), p(j), value(81), i == j);
  }
  for (int index = 0, f = 0; index <= 100; ++index) {
    if (index == 81 || index == 86) continue;
    const std::string x = "F" + std::to_string(1000 + f++), y = "F" + std::to_string(1000 + f++);
    link(x, y, value(index), true);
  }
  PPI network = test_support::make_network(edges);
  const auto n = static_cast<Eigen::Index>(network.size());
  Kernel_matrix kernel = Kernel_matrix::Identity(n, n);
  for (Eigen::Index i = 0; i < n; ++i)
    for (Eigen::Index j = 0; j < n; ++j)
      if (auto at = entry.find({network.genes[i], network.genes[j]}); at != entry.end()) kernel(i, j) = at->second;
  std::vector<std::uint8_t> seeds(network.size(), 0);
  for (std::size_t g = 0; g < network.size(); ++g) seeds[g] = network.genes[g][0] == 'P';
  const Case_network c(std::move(network), std::move(kernel), seeds, 20);
  ASSERT_EQ(similarity_values(c.kernel, c.network).size(), 101u);

  const Significance_run run =
      held_run(c, c.setup, c.observed_scores(), scan_neighborhoods(scan_level(1)), 99);
  const std::string table = neighborhood_significance_text(run.scan, 99);
  ASSERT_EQ(run.scan.size(), 6u);
  const auto& planted = run.scan[2];
  EXPECT_EQ(planted.neighborhood, 0.15) << table;
  EXPECT_EQ(planted.genes, 8u) << table;
  EXPECT_EQ(planted.seed_genes, 8u) << table;
  EXPECT_LE(planted.scan_p, 0.05) << table;
  EXPECT_EQ(planted.scan_p, 0.01) << table;  // no permutation did as well anywhere
  for (std::size_t t = 0; t < run.scan.size(); ++t) {
    if (t == 2) continue;
    EXPECT_GT(run.scan[t].scan_p, 0.05) << t << "\n" << table;
    if (t < 2) {
      EXPECT_EQ(run.scan[t].best_module, 0) << t << "\n" << table;
    } else {
      EXPECT_EQ(run.scan[t].genes, 20u) << t << "\n" << table;
    }
  }
}

TEST(RoundedScoreMismatch, CountsDifferencesBeyondSixDigits) {
  auto rounded = [](double x) { return parse_double(number_text(x)).value; };
  struct Case {
    const char* name;
    std::vector<double> file, computed;
    std::size_t genes, gene;
  };
  const Case cases[] = {
      {"the same", {0.5, 0.25, 0}, {0.5, 0.25, 0}, 0, 0},
      {"the file's rounding", {rounded(2.0 / 3), rounded(1e-5 / 3), rounded(0.123456549)},
       {2.0 / 3, 1e-5 / 3, 0.123456549}, 0, 0},
      {"one digit further", {0.666668, 0.333333}, {2.0 / 3, 1.0 / 3}, 1, 0},
      // 2e-9 is within the rounding of 0.5 but far beyond that of 3e-7.
      {"a small score counts at its own scale", {0.500000002, 3e-7}, {0.5, 3.01e-7}, 1, 1},
      {"the largest of several", {0.1, 0.3, 0.2}, {0.11, 0.2, 0.25}, 3, 1},
      {"a gene the file left at its weight", {1, 0.2}, {0.1, 0.2}, 1, 0},
  };
  for (const auto& c : cases) {
    const Score_mismatch m = rounded_score_mismatch(c.file, c.computed);
    EXPECT_EQ(m.genes, c.genes) << c.name;
    if (c.genes == 0) continue;
    EXPECT_EQ(m.gene, c.gene) << c.name;
    EXPECT_EQ(m.file, c.file[c.gene]) << c.name;
    EXPECT_EQ(m.computed, c.computed[c.gene]) << c.name;
  }
  EXPECT_THROW(rounded_score_mismatch({1, 2}, {1}), std::invalid_argument);
}

}  // namespace

namespace {

// A stop request ends the loop with Stop_requested instead of a table built from skipped
// permutations.
TEST(SignificanceRun, StopRequestEndsThePermutations) {
  const Case_network c(40, 60, 61, random_seeds(40, 6, 61), 8);
  request_stop(15);
  EXPECT_THROW(permutation_log_p_all_at(c.kernel, c.network, c.setup, {c.setup.threshold}, 20), Stop_requested);
  clear_stop_request();
  EXPECT_EQ(permutation_log_p_all_at(c.kernel, c.network, c.setup, {c.setup.threshold}, 20),
            permutation_log_p_all(c.kernel, c.network, c.setup, 20));
}

}  // namespace
