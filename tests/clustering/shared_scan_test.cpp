// What the ranks exchange for the neighborhood scan, with the one-process ranks: the packed
// candidate lists come back whole, and the blocks of any number of ranks, each running its
// thresholds from the unpacked lists, join into the one-process file in threshold order.
#include "clustering/shared_scan.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <string>
#include <vector>

#include "clustering/scan.h"
#include "network_builder.h"
#include "propagation/propagation_graphs.h"

namespace {

// Builds a small fixed input, a 50-node random network with a kernel, merge layout, seed flags and
// thresholds, and checks the split scan against a direct one. The direct scan's text is the
// reference. The same lists then go through packing and unpacking, and each simulated rank scans
// its share of thresholds from the unpacked copy into its own string.
struct Scan_case {
  PPI network;
  Kernel_matrix kernel;
  Merge_layout layout;
  std::vector<char> is_seed;
  std::vector<double> thresholds;

  Scan_case() {
    network = test_support::make_network(test_support::random_edges(50, 80, 3));
    const auto n = static_cast<Eigen::Index>(network.size());
    Eigen::MatrixXd a = Eigen::MatrixXd::Zero(n, n);
    for (Eigen::Index j = 0; j < n; ++j)
      for (auto e = network.adjacency.offsets[j]; e < network.adjacency.offsets[j + 1]; ++e)
        a(network.adjacency.neighbours[e], j) = network.co_express[e];
    kernel = Eigen::MatrixXd::Identity(n, n) + 0.1 * a + 0.005 * a * a;
    std::vector<double> scores;
    // Scores repeat every 11 genes, so the layout has ties to order: genes 0 and 11 both score 0.
    for (Eigen::Index i = 0; i < n; ++i) scores.push_back(static_cast<double>((i * 7) % 11));
    layout = make_merge_layout(scores);
    // Flags follow layout positions, not gene numbers, so they must be filled after the layout is
    // made.
    for (std::size_t i = 0; i < layout.size(); ++i) is_seed.push_back(layout.gene[i] % 3 == 0 ? 1 : 0);
    thresholds = scan_thresholds(similarity_values(kernel, network), scan_level(2));
  }
};

TEST(SharedScan, BlocksOfAnyRankCountJoinIntoTheOneProcessScan) {
  const Scan_case c;
  ASSERT_GT(c.thresholds.size(), 3u);
  const auto lists = make_candidates(c.kernel, c.layout, c.thresholds, ~std::uint64_t{0});
  ASSERT_TRUE(lists);
  std::string expected;
  scan_all(*lists, c.layout, c.is_seed, c.thresholds, [&](std::string_view block) { expected.append(block); });

  std::string bytes;
  pack_candidate_lists(*lists, bytes);
  std::size_t at = 0;
  Candidate_lists unpacked;
  ASSERT_TRUE(unpack_candidate_lists(bytes, at, unpacked));
  EXPECT_EQ(at, bytes.size());
  std::size_t cut_at = 0;
  Candidate_lists cut;
  // One byte short must be refused rather than give partial lists.
  EXPECT_FALSE(unpack_candidate_lists(std::string_view(bytes).substr(0, bytes.size() - 1), cut_at, cut));

  for (const std::size_t ranks : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(std::to_string(ranks) + " ranks");
    std::vector<std::string> shares(ranks);
    for (std::size_t r = 0; r < ranks; ++r) {
      std::vector<double> mine;
      // Thresholds are dealt in turn: of 3 ranks, rank 1 takes indices 1, 4, 7 and so on, so
      // joining must interleave the shares.
      for (std::size_t t = r; t < c.thresholds.size(); t += ranks) mine.push_back(c.thresholds[t]);
      scan_all(unpacked, c.layout, c.is_seed, mine, [&](std::string_view block) {
        // A 64-bit length goes before each block, because the shares hold blocks end to end with
        // no other separator.
        const std::uint64_t length = block.size();
        append_bytes(shares[r], &length, 1);
        shares[r].append(block);
      });
    }
    std::vector<std::string_view> blocks;
    ASSERT_TRUE(blocks_in_threshold_order(shares, c.thresholds.size(), blocks));
    std::string joined;
    for (auto block : blocks) joined.append(block);
    EXPECT_EQ(joined, expected);
    // Asking for one threshold more than the shares hold must fail.
    EXPECT_FALSE(blocks_in_threshold_order(shares, c.thresholds.size() + 1, blocks));
  }
}

}  // namespace
