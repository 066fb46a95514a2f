// What the ranks exchange for the permutation test, with the one-process ranks: the packed
// lists by gene, network and setup come back whole, and the shares of any number of ranks
// interleave into the one-process rows.
#include "statistics/shared_permutations.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <string>
#include <vector>

#include "clustering/clustering_threshold.h"
#include "clustering/merge_order.h"
#include "statistics/enrichment.h"
#include "network_builder.h"
#include "propagation/propagation_graphs.h"
#include "test_support.h"

namespace {

// Builds one small deterministic case and uses it to test how permutation work is split between
// ranks. The fixture turns a random network into a kernel-like matrix, a permutation setup and two
// thresholds, and lists() reduces the matrix to gene lists at given thresholds. One test packs
// lists, network and setup into a single byte string and unpacks them in the same order through a
// shared read position. The other computes each rank's share in one process and checks that
// interleaving the shares gives exactly the values of an undivided run.
struct Small_case {
  PPI network;
  std::vector<double> rows;  // row-major kernel-like matrix
  Permutation_setup setup;
  std::vector<double> thresholds;

  Small_case() {
    network = test_support::make_network(test_support::random_edges(60, 90, 7));
    const auto n = static_cast<Eigen::Index>(network.size());
    Eigen::MatrixXd a = Eigen::MatrixXd::Zero(n, n);
    for (Eigen::Index j = 0; j < n; ++j)
      for (auto e = network.adjacency.offsets[j]; e < network.adjacency.offsets[j + 1]; ++e)
        a(network.adjacency.neighbours[e], j) = network.co_express[e];
    // Similarity falls with path length: for edges of weight 1, a direct neighbour gets 0.1 and
    // each two-step path adds 0.005, while the identity keeps the diagonal at 1 or more.
    const Eigen::MatrixXd kernel = Eigen::MatrixXd::Identity(n, n) + 0.1 * a + 0.005 * a * a;
    // MatrixXd is column-major by default, so the entries are copied one by one to get the
    // row-major order that lists() slices.
    for (Eigen::Index i = 0; i < n; ++i)
      for (Eigen::Index j = 0; j < n; ++j) rows.push_back(kernel(i, j));
    for (Eigen::Index i = 0; i < n; ++i) {
      // The same i % 4 test sets weight and flag, so exactly the seeds carry weight: gene 8 gets
      // 1.08 and flag 1, gene 9 gets 0 and 0.
      setup.weights.push_back(i % 4 == 0 ? 1.0 + 0.01 * static_cast<double>(i) : 0.0);
      setup.seed.push_back(i % 4 == 0 ? 1 : 0);
    }
    setup.bin = degree_bins(gene_degrees(network), significance_bin_size(network.size()));
    setup.threshold = clustering_threshold(similarity_values(kernel, network), 0.3);
    setup.size = 12;
    setup.random_seed = 11;
    thresholds = {setup.threshold, clustering_threshold(similarity_values(kernel, network), 0.1)};
  }

  Gene_lists lists(const std::vector<double>& at) const {
    Gene_lists_builder builder(network.size(), at);
    // Blocks out of order, as ranks hand theirs in.
    const std::size_t n = network.size(), half = n / 2;
    // Row half starts at element half * n; with n = 60 that is row 30, element 1800.
    builder.add_rows(half, n - half, rows.data() + half * n);
    builder.add_rows(0, half, rows.data());
    return builder.finish();
  }
};

TEST(SharedPermutations, PackedTaskComesBackWhole) {
  const Small_case c;
  for (const auto& at : {std::vector<double>{c.setup.threshold}, c.thresholds}) {
    const Gene_lists lists = c.lists(at);
    std::string bytes;
    pack_gene_lists(lists, bytes);
    pack_network(c.network, bytes);
    pack_setup(c.setup, bytes);
    std::size_t read = 0;
    Gene_lists got;
    PPI network;
    Permutation_setup setup;
    ASSERT_TRUE(unpack_gene_lists(bytes, read, got));
    ASSERT_TRUE(unpack_network(bytes, read, network));
    ASSERT_TRUE(unpack_setup(bytes, read, setup));
    EXPECT_EQ(read, bytes.size());
    EXPECT_EQ(got.thresholds, lists.thresholds);
    // This must stop the test on a mismatch, because the loops below index got by the lengths in
    // lists.
    ASSERT_EQ(got.row_length, lists.row_length);
    EXPECT_EQ(got.row_level.empty(), lists.row_level.empty());
    for (std::size_t i = 0; i < lists.row_length.size(); ++i)
      for (std::uint32_t e = 0; e < lists.row_length[i]; ++e) {
        ASSERT_EQ(got.row_column[i][e], lists.row_column[i][e]);
        if (!lists.row_level.empty()) {
          ASSERT_EQ(got.row_level[i][e], lists.row_level[i][e]);
        }
      }
    EXPECT_EQ(network.genes, c.network.genes);
    EXPECT_EQ(network.adjacency.neighbours, c.network.adjacency.neighbours);
    EXPECT_EQ(network.co_express, c.network.co_express);
    EXPECT_EQ(setup.weights, c.setup.weights);
    EXPECT_EQ(setup.bin, c.setup.bin);
    EXPECT_EQ(setup.random_seed, c.setup.random_seed);
    // Cut short anywhere, the bytes are refused.
    for (std::size_t cut : {std::size_t{3}, bytes.size() / 2, bytes.size() - 1}) {
      std::size_t at_cut = 0;
      const std::string_view part(bytes.data(), cut);
      Gene_lists l;
      PPI p;
      Permutation_setup s;
      // The three calls share at_cut, and only one has to fail: a cut of the last byte may leave
      // the lists and network readable.
      EXPECT_FALSE(unpack_gene_lists(part, at_cut, l) && unpack_network(part, at_cut, p) &&
                   unpack_setup(part, at_cut, s));
    }
  }
}

// Permutation k on rank k % R from its own stream: the shares of 1 to 4 ranks, interleaved,
// are the one-process rows, whatever the count.
TEST(SharedPermutations, SharesInterleaveIntoTheOneProcessRows) {
  const Small_case c;
  const Gene_lists lists = c.lists(c.thresholds);
  // Count 1 leaves ranks without work; with 7 permutations on 3 ranks, rank 0 holds 0, 3, 6, rank
  // 1 holds 1, 4 and rank 2 holds 2, 5.
  for (const std::uint64_t count : {0u, 1u, 7u}) {
    const std::vector<double> whole = permutation_log_p_all_at(lists, c.network, c.setup, c.thresholds, count);
    for (const std::uint64_t ranks : {1u, 2u, 3u, 4u}) {
      SCOPED_TRACE(std::to_string(ranks) + " ranks, " + std::to_string(count) + " permutations");
      std::vector<std::string> shares(ranks);
      for (std::uint64_t r = 0; r < ranks; ++r) {
        const std::vector<double> mine =
            permutation_log_p_all_at(lists, c.network, c.setup, c.thresholds, count, {}, r, ranks);
        append_bytes(shares[r], mine.data(), mine.size());
      }
      EXPECT_EQ(interleave_shares(shares, c.thresholds.size(), count), whole);
      if (ranks > 1 && count > 0) {
        // Eight characters are the size of one double, so the share is still a whole number of
        // values and only its length against count can give it away.
        shares[1] += "12345678";
        EXPECT_TRUE(interleave_shares(shares, c.thresholds.size(), count).empty());
      }
    }
  }
  // A log p of 0 means p = 1; if every value were 0, the comparisons above would pass even with
  // permutations in the wrong order.
  const std::vector<double> some = permutation_log_p_all_at(lists, c.network, c.setup, c.thresholds, 7);
  EXPECT_LT(*std::min_element(some.begin(), some.end()), 0);  // worth testing: permutations find modules
}

}  // namespace
