// The streamed run's estimate of its candidate lists, from a few blocks of kernel rows, against
// the lists' real size built from every row at the run's thresholds; and what it prints.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "clustering/candidates.h"
#include "clustering/clustering_threshold.h"
#include "clustering/merge_order.h"
#include "clustering/scan_run.h"
#include "core/parameter.h"
#include "input/network.h"
#include "propagation/chebyshev_kernel.h"
#include "kernel_paths/list_estimate.h"
#include "kernel_paths/kept_rows.h"

namespace {

// A PPI-like network: a chain through every gene plus edges drawn towards low-numbered genes
// (hubs), weights 0.1 to 3, as the end-to-end tests generate them.
PPI generated_network(int n, int extra_edges, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> weight(0.1, 3.0), unit(0.0, 1.0);
  std::uniform_int_distribution<int> any(0, n - 1);
  std::ostringstream text;
  text << "GeneA\tGeneB\tScore\n";
  auto edge = [&](int a, int b) { text << "g" << a << "\tg" << b << "\t" << weight(random) << "\n"; };
  for (int i = 1; i < n; ++i) edge(i - 1, i);
  for (int k = 0; k < extra_edges; ++k) edge(static_cast<int>(n * unit(random) * unit(random)), any(random));
  std::istringstream in(text.str());
  PPI network(in);
  network.ppi_filter();
  return network;
}

struct Options {
  const char* name;
  int level;  // 0: no -P
  bool cluster;
  double neighborhood;  // < 0: no -n
  std::uint64_t permutations;
};

Parameter parameters_of(const Options& o, double beta) {
  Parameter p;
  p.diffusion_beta = beta;
  p.parameter_greedy_search = o.level > 0;
  if (o.level > 0) p.search_level = o.level;
  p.clustering_calc = o.cluster;
  p.neighborhood_given = o.neighborhood >= 0;
  if (o.neighborhood >= 0) p.neighborhood = o.neighborhood;
  p.permutations = o.permutations;
  return p;
}

// The distinct kernel values on the edges of n x n row-major rows, as the run takes them.
std::vector<double> edge_values(const PPI& network, const std::vector<double>& rows) {
  const auto n = static_cast<Eigen::Index>(network.size());
  using Row_major = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
  return similarity_values(Kernel_matrix(Eigen::Map<const Row_major>(rows.data(), n, n)), network);
}

// The lists the run gathers in one look, built from every row at the thresholds of the whole
// kernel's edge values: what the estimate stands for. fixed: their bytes before any entry.
List_estimate real_lists(const Parameter& p, const PPI& network, const std::vector<double>& rows, List_estimate& fixed) {
  const std::size_t n = network.size();
  const std::vector<double> values = edge_values(network, rows);
  std::vector<double> thresholds, by_gene;
  if (p.parameter_greedy_search) thresholds = scan_thresholds(values, scan_level(p.search_level));
  if (p.clustering_calc) thresholds.push_back(clustering_threshold(values, p.neighborhood_given ? p.neighborhood : 0.1));
  if (p.clustering_calc && p.permutations > 0) {
    by_gene.push_back(clustering_threshold(values, p.neighborhood));
    if (p.parameter_greedy_search)
      for (double r : scan_neighborhoods(scan_level(p.search_level))) by_gene.push_back(clustering_threshold(values, r));
  }
  std::vector<double> scores(n);
  for (std::size_t i = 0; i < n; ++i) scores[i] = static_cast<double>((i * 7919) % 101);
  const Merge_layout layout = make_merge_layout(scores);
  Candidate_builder in_order(layout, thresholds);
  fixed = {};
  fixed.one_pass = in_order.bytes();
  in_order.add_rows(0, n, rows.data());
  List_estimate real;
  real.one_pass = in_order.bytes();
  if (!by_gene.empty()) {
    Gene_lists_builder genes(n, by_gene);
    fixed.one_pass += genes.bytes();
    genes.add_rows(0, n, rows.data());
    real.one_pass += genes.bytes();
    Gene_lists_builder single(n, *std::min_element(by_gene.begin(), by_gene.end()));
    fixed.least_by_gene = single.bytes();
    single.add_rows(0, n, rows.data());
    real.least_by_gene = single.bytes();
  }
  return real;
}

// Within this factor of the real size on every shape below; the README and the header say so.
constexpr double stated_factor = 2.0;

TEST(ListEstimate, WithinTheStatedFactorOfTheRealListsOnGeneratedNetworks) {
  const struct Shape {
    int genes, extra_edges;
    unsigned seed;
    double beta;
  } shapes[] = {{1000, 3000, 1, 0.01}, {2000, 10000, 2, 0.01}, {3000, 12000, 11, 0.1}, {1500, 4500, 5, 1.0}};
  const Options options[] = {
      {"-P 1 -C", 1, true, -1, 0},
      {"-P 4 -C --permutations", 4, true, -1, 10},
      {"-C -n 0.2 --permutations", 0, true, 0.2, 10},
      {"-P 2", 2, false, -1, 0},
  };
  for (const Shape& shape : shapes) {
    const PPI network = generated_network(shape.genes, shape.extra_edges, shape.seed);
    const std::size_t n = network.size();
    Sparse_graph_view graph{n, network.adjacency.offsets.data(), network.adjacency.neighbours.data(),
                            network.co_express.data()};
    Chebyshev_rows kernel(graph, shape.beta);
    std::vector<double> rows(n * n);
    ASSERT_TRUE(kernel.rows(0, n, rows.data()));
    // As before -D: the sample's rows computed alone, the thresholds from their edges.
    Kernel_sample sample(n);
    for (const auto& [first, count] : sample.blocks()) {
      std::vector<double> block(count * n);
      ASSERT_TRUE(kernel.rows(first, count, block.data()));
      sample.take(first, count, block.data());
    }
    ASSERT_TRUE(sample.complete());
    ASSERT_EQ(sample.rows(), 64u);
    // As after reading a kernel file: the sample taken from blocks of any size on the way,
    // the thresholds from every edge.
    Kernel_sample read(n);
    for (std::size_t first = 0; first < n; first += 100)
      read.take(first, std::min<std::size_t>(100, n - first), rows.data() + first * n);
    ASSERT_TRUE(read.complete());
    const std::vector<double> all_values = edge_values(network, rows);

    for (const Options& o : options) {
      const Parameter p = parameters_of(o, shape.beta);
      List_estimate fixed;
      const List_estimate real = real_lists(p, network, rows, fixed);
      // The entries, without the fixed bytes per gene that would hide a wrong count.
      ASSERT_GT(real.one_pass, fixed.one_pass) << shape.genes << " " << o.name;
      const List_estimate before = estimate_lists(p, sample_edge_values(network, sample), sample);
      const List_estimate after = estimate_lists(p, all_values, read);
      for (const auto& [when, estimate] : {std::pair{"before -D", before}, std::pair{"after a read", after}}) {
        const double ratio = static_cast<double>(estimate.one_pass - fixed.one_pass) /
                             static_cast<double>(real.one_pass - fixed.one_pass);
        EXPECT_LE(ratio, stated_factor) << shape.genes << " genes, beta " << shape.beta << ", " << o.name << ", " << when;
        EXPECT_GE(ratio, 1 / stated_factor) << shape.genes << " genes, beta " << shape.beta << ", " << o.name << ", "
                                            << when;
        if (real.least_by_gene > 0) {
          const double least = static_cast<double>(estimate.least_by_gene - fixed.least_by_gene) /
                               static_cast<double>(real.least_by_gene - fixed.least_by_gene);
          EXPECT_LE(least, stated_factor) << shape.genes << " " << o.name << " " << when;
          EXPECT_GE(least, 1 / stated_factor) << shape.genes << " " << o.name << " " << when;
        } else {
          EXPECT_EQ(estimate.least_by_gene, 0u) << o.name;
        }
      }
    }
  }
}

TEST(ListEstimate, ASmallNetworkIsSampledWhole) {
  const PPI network = generated_network(40, 60, 7);
  Kernel_sample sample(network.size());
  ASSERT_EQ(sample.blocks().size(), 1u);
  EXPECT_EQ(sample.blocks()[0], (std::pair<std::size_t, std::size_t>{0, network.size()}));
  EXPECT_FALSE(sample.complete());
  // Blocks of 1,000 rows far apart are spread evenly and do not overlap.
  const Kernel_sample big(1000);
  ASSERT_EQ(big.blocks().size(), 4u);
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(big.blocks()[k].second, 16u);
    EXPECT_NEAR(static_cast<double>(big.blocks()[k].first), (2.0 * k + 1) * 125 - 8, 1.0) << k;
  }
}

// The rows kept from -D (propagation/kept_rows.h) are counted on the sample as the lists are:
// exactly their size when the sample is the whole network.
TEST(ListEstimate, KeptRowsAreCountedAtTheirSizeOnAWholeSample) {
  const PPI network = generated_network(40, 60, 7);
  const std::size_t n = network.size();
  Sparse_graph_view graph{n, network.adjacency.offsets.data(), network.adjacency.neighbours.data(),
                          network.co_express.data()};
  Chebyshev_rows kernel(graph, 0.1);
  std::vector<double> rows(n * n);
  ASSERT_TRUE(kernel.rows(0, n, rows.data()));
  Kernel_sample sample(n);
  sample.take(0, n, rows.data());
  for (const double floor : {1e-9, 1e-4, 0.01, 0.5, 10.0}) {
    Kept_rows kept(n, floor, false, ~std::uint64_t{0});
    kept.take(0, n, rows.data());
    EXPECT_EQ(kept_rows_estimate(sample, floor), kept.bytes()) << floor;
  }
}

TEST(ListEstimate, TheWarningSaysWhatTheRunWillDo) {
  const std::uint64_t mib = std::uint64_t{1} << 20;
  List_estimate lists;
  lists.one_pass = 300 * mib;
  lists.least_in_order = 2 * mib;
  const struct {
    const char* name;
    std::uint64_t least_by_gene, least_in_order;
    std::optional<std::uint64_t> available;
    std::uint64_t room;
    std::string text;
  } cases[] = {
      {"fits", 0, 2 * mib, 1024 * mib, 900 * mib, ""},
      {"fits, memory unknown", 0, 2 * mib, std::nullopt, ~std::uint64_t{0}, ""},
      {"several passes", 0, 2 * mib, 1024 * mib, 200 * mib,
       "Warning: the candidate lists of this run need about 300.0 MiB in one pass, but only 200.0 MiB is available "
       "for them; they will be gathered in several passes over the kernel's rows, which takes longer.\n"},
      {"permutations cannot fit", 250 * mib, 2 * mib, 1024 * mib, 200 * mib,
       "Warning: the candidate lists of this run need about 300.0 MiB in one pass, and those of the permutation test "
       "about 250.0 MiB even at a single threshold, which cannot be split, but only 200.0 MiB is available for them: "
       "the run will end when it reaches the permutation test.\n"},
      {"not even a row", 0, 2 * mib, 1024 * mib, 1024,
       "Warning: the candidate lists of this run need about 300.0 MiB in one pass, and about 2.0 MiB even a row at a "
       "time, but only 1.0 KiB is available for them: the run will end when it reaches them.\n"},
      {"the rest does not fit", 0, 2 * mib, 400 * mib, 380 * mib,
       "Warning: a network of 5000 genes needs about 500.0 MiB of memory in this run, but only 400.0 MiB is "
       "available; the run may fail.\n"},
  };
  for (const auto& c : cases) {
    List_estimate e = lists;
    e.least_by_gene = c.least_by_gene;
    e.least_in_order = c.least_in_order;
    EXPECT_EQ(streamed_memory_warning(5000, 200 * mib, e, c.available, c.room), c.text) << c.name;
  }
}

}  // namespace
