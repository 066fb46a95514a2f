// The ranks' share of the -D step with the one-process ranks: the packing of the edge values
// that the ranks exchange, and the kernel file written by blocks at offsets.
#include "kernel_paths/shared_kernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "network_builder.h"
#include "propagation/chebyshev_kernel.h"
#include "propagation/diffusion_kernel.h"
#include "propagation/kernel_blocks.h"
#include "propagation/kernel_file.h"
#include "core/ranks.h"
#include "test_support.h"

namespace {

using test_support::Edge;

// A ring of 37 genes with chords: blocks of a few rows cut it unevenly.
PPI ring_network() {
  std::vector<Edge> edges;
  const int n = 37;
  for (int i = 0; i < n; ++i) {
    const std::string a = "G" + std::to_string(100 + i);
    edges.push_back({a, "G" + std::to_string(100 + (i + 1) % n), 1.0 + 0.1 * (i % 5)});
    if (i % 3 == 0) edges.push_back({a, "G" + std::to_string(100 + (i + 7) % n), 0.5});
  }
  return test_support::make_network(edges);
}

// Each of `ranks` packs the blocks dealt to it (block b to rank b % ranks); the unpacked
// values are the whole vectors again.
TEST(SharedKernel, EdgeValuesPackedByRankUnpackWhole) {
  const PPI network = ring_network();
  const std::size_t n = network.size();
  std::vector<double> values(network.edge_entries()), rounded(values.size());
  for (std::size_t e = 0; e < values.size(); ++e) {
    values[e] = 0.001 * static_cast<double>(e) + 1e-9;
    rounded[e] = -static_cast<double>(e);
  }
  for (const std::size_t ranks : {1u, 2u, 3u, 4u}) {
    for (const std::size_t block_rows : {1u, 5u, 16u, 40u}) {
      SCOPED_TRACE("ranks " + std::to_string(ranks) + ", block rows " + std::to_string(block_rows));
      std::vector<std::string> packed(ranks);
      const std::size_t blocks = (n + block_rows - 1) / block_rows;
      for (std::size_t b = 0; b < blocks; ++b) {
        const std::size_t first = b * block_rows;
        pack_edge_values(network, first, std::min(block_rows, n - first), values, rounded, packed[b % ranks]);
      }
      std::vector<double> got_values, got_rounded;
      ASSERT_TRUE(unpack_edge_values(network, block_rows, packed, got_values, got_rounded));
      EXPECT_EQ(got_values, values);
      EXPECT_EQ(got_rounded, rounded);
      // Bytes that do not match the blocks are refused, not read past.
      if (ranks > 1) {
        std::vector<std::string> short_one = packed;
        short_one[1].pop_back();
        EXPECT_FALSE(unpack_edge_values(network, block_rows, short_one, got_values, got_rounded));
        std::vector<std::string> long_one = packed;
        long_one[0] += "x";
        EXPECT_FALSE(unpack_edge_values(network, block_rows, long_one, got_values, got_rounded));
      }
    }
  }
}

// The file written block by block at offsets is the one the one-process writer writes, and
// the edge values are the kernel's.
TEST(SharedKernel, OneRankWritesTheKernelFileOfTheWriter) {
  test_support::Scratch_dir dir;
  const PPI network = ring_network();
  const std::size_t n = network.size();
  Chebyshev_rows rows(graph_of(network), 0.3);
  ASSERT_TRUE(rows.usable());
  std::vector<double> whole(n * n);
  ASSERT_TRUE(rows.rows(0, n, whole.data()));
  const std::string expected_path = (dir.path() / "expected.txt").string();
  {
    Kernel_file_writer writer(expected_path, n);
    ASSERT_TRUE(writer.write_rows(whole.data(), n));
    ASSERT_EQ(writer.close(), Write_status::written);
  }
  for (const std::size_t block_rows : {1u, 16u, 64u}) {
    SCOPED_TRACE("block rows " + std::to_string(block_rows));
    One_process_ranks one;
    const std::string path = (dir.path() / ("shared" + std::to_string(block_rows) + ".txt")).string();
    double last = 0;
    const Shared_kernel kernel = compute_kernel_shared(one, rows, network, path, block_rows, [&](double f) { last = f; });
    EXPECT_TRUE(kernel.computed);
    EXPECT_EQ(kernel.status, Write_status::written);
    EXPECT_EQ(last, 1.0);
    EXPECT_EQ(test_support::read_file(path), test_support::read_file(expected_path));
    EXPECT_FALSE(std::filesystem::exists(temporary_name(path)));
    // The blocks' places, which the second look reads again: every row and byte once, in order.
    std::uint64_t rows_so_far = 0, bytes_so_far = 0;
    for (const Kernel_block& block : kernel.blocks) {
      EXPECT_EQ(block.first, rows_so_far);
      EXPECT_EQ(block.offset, bytes_so_far);
      rows_so_far += block.count;
      bytes_so_far += block.length;
    }
    EXPECT_EQ(rows_so_far, n);
    EXPECT_EQ(bytes_so_far, std::filesystem::file_size(path));
    ASSERT_EQ(kernel.values.size(), network.edge_entries());
    for (std::size_t a = 0; a < n; ++a)
      for (std::size_t e = network.adjacency.offsets[a]; e < network.adjacency.offsets[a + 1]; ++e)
        ASSERT_EQ(kernel.values[e], whole[a * n + network.adjacency.neighbours[e]]);
  }
}

// The expansion's rows, failing (an entry not finite) from row fails_at on.
class Failing_rows final : public Kernel_row_computer {
 public:
  Failing_rows(Kernel_row_computer& rows, std::size_t fails_at) : rows_(rows), fails_at_(fails_at) {}
  std::size_t size() const override { return rows_.size(); }
  bool usable() const override { return rows_.usable(); }
  bool rows(std::size_t first, std::size_t count, double* out) override {
    return first + count <= fails_at_ && rows_.rows(first, count, out);
  }

 private:
  Kernel_row_computer& rows_;
  std::size_t fails_at_;
};

// The streamed -D step on one process: the kernel file of the writer and the values on the
// edges, or, when a row cannot be computed, no file at all (not even the rows written before).
TEST(StreamedKernel, OneProcessWritesTheWholeFileOrNone) {
  test_support::Scratch_dir dir;
  const PPI network = ring_network();
  const std::size_t n = network.size();
  const auto expansion = diffusion_kernel_rows(network, 0.3);
  std::vector<double> whole(n * n);
  ASSERT_TRUE(expansion->rows(0, n, whole.data()));
  const std::string expected_path = (dir.path() / "expected.txt").string();
  {
    Kernel_file_writer writer(expected_path, n);
    ASSERT_TRUE(writer.write_rows(whole.data(), n));
    ASSERT_EQ(writer.close(), Write_status::written);
  }
  One_process_ranks one;
  for (const std::size_t fails_at : {n, n - 1, std::size_t{0}}) {
    SCOPED_TRACE("fails at row " + std::to_string(fails_at));
    Failing_rows rows(*expansion, fails_at);
    const std::string path = (dir.path() / ("kernel" + std::to_string(fails_at) + ".txt")).string();
    double last = 0;
    const Shared_kernel kernel = compute_kernel_streamed(one, rows, network, path, [&](double f) { last = f; });
    EXPECT_FALSE(std::filesystem::exists(temporary_name(path)));
    if (fails_at < n) {
      EXPECT_FALSE(kernel.computed);
      EXPECT_FALSE(std::filesystem::exists(path));
      continue;
    }
    EXPECT_TRUE(kernel.computed);
    EXPECT_EQ(kernel.status, Write_status::written);
    EXPECT_EQ(last, 1.0);
    EXPECT_EQ(test_support::read_file(path), test_support::read_file(expected_path));
    ASSERT_EQ(kernel.values.size(), network.edge_entries());
    for (std::size_t a = 0; a < n; ++a)
      for (std::size_t e = network.adjacency.offsets[a]; e < network.adjacency.offsets[a + 1]; ++e) {
        ASSERT_EQ(kernel.values[e], whole[a * n + network.adjacency.neighbours[e]]);
        ASSERT_EQ(kernel.rounded[e], through_kernel_text(kernel.values[e]));
      }
  }
}

}  // namespace
