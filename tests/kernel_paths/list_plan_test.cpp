// The kernel's row sources of a run that never holds the kernel whole, and the list plan
// written once against them: every source hands out the rows it stands for, and every room
// the memory leaves gives the lists, scan blocks and cuts of the lists gathered at once.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "clustering/candidates.h"
#include "kernel_paths/kernel_rows.h"
#include "kernel_paths/list_plan.h"
#include "clustering/merge_order.h"
#include "clustering/scan_run.h"
#include "core/run_error.h"
#include "input/input_file.h"
#include "matrix_support.h"
#include "network_builder.h"
#include "propagation/chebyshev_kernel.h"
#include "propagation/diffusion_kernel.h"
#include "propagation/kernel_file.h"
#include "test_support.h"

namespace {

using test_support::row_major;
using test_support::Scratch_dir;

// A generated network of n genes and its kernel, as the expansion computes it.
struct Fixture {
  PPI network;
  Kernel_matrix kernel;
  explicit Fixture(std::size_t n, unsigned seed = 11) {
    std::mt19937 random(seed);
    std::vector<test_support::Edge> edges;
    for (std::size_t i = 1; i < n; ++i) {
      edges.push_back({"g" + std::to_string(1000 + i), "g" + std::to_string(1000 + random() % i), 1.0 + random() % 3});
      if (i > 3) edges.push_back({"g" + std::to_string(1000 + i), "g" + std::to_string(1000 + random() % i), 1.0});
    }
    network = test_support::make_network(edges);
    kernel.resize(static_cast<Eigen::Index>(network.size()), static_cast<Eigen::Index>(network.size()));
    EXPECT_TRUE(chebyshev_kernel(graph_of(network), 0.5, kernel.data()));
  }
};

// Every row a source hands out, as one row-major matrix (NaN where a row never came).
std::vector<double> rows_of(Kernel_rows& source) {
  const std::size_t n = source.size();
  std::vector<double> rows(n * n, std::nan(""));
  source.visit([&](std::size_t first, std::size_t count, const double* block) {
    std::copy(block, block + count * n, rows.begin() + static_cast<std::ptrdiff_t>(first * n));
  });
  return rows;
}

// The kernel as its file holds it: six significant digits.
Kernel_matrix through_file(const Kernel_matrix& kernel, const std::string& path) {
  EXPECT_EQ(write_kernel_file(path, kernel), Write_status::written);
  Kernel_matrix read(kernel.rows(), kernel.cols());
  EXPECT_TRUE(read_kernel_file(path, read));
  return read;
}

TEST(KernelRows, EachSourceHandsOutTheRowsItStandsFor) {
  const Fixture f(300);
  const std::size_t n = f.network.size();
  Scratch_dir dir;
  const std::string path = (dir / "kernel.txt").string();
  const Kernel_matrix from_file = through_file(f.kernel, path);
  // A file cut after its first 100 lines: the reload takes those and leaves the rest to the
  // expansion.
  {
    std::ifstream in(path, std::ios::binary);
    std::ofstream out((dir / "cut.txt").string(), std::ios::binary);
    std::string line;
    for (int i = 0; i < 100 && std::getline(in, line); ++i) out << line << '\n';
  }
  std::vector<double> cut = row_major(f.kernel);
  const std::vector<double> file_rows = row_major(from_file);
  std::copy(file_rows.begin(), file_rows.begin() + 100 * static_cast<std::ptrdiff_t>(n), cut.begin());

  One_process_ranks one;
  Chebyshev_rows expansion(graph_of(f.network), 0.5);
  struct Case {
    const char* name;
    std::unique_ptr<Kernel_rows> source;
    std::vector<double> expected;
  };
  Case cases[] = {
      {"held", held_kernel_rows(f.kernel), row_major(f.kernel)},
      {"file", kernel_file_rows(path, n), file_rows},
      {"written", written_kernel_rows(one, path, n, {}, expansion, -1e300), file_rows},
      {"written, cut", written_kernel_rows(one, (dir / "cut.txt").string(), n, {}, expansion, -1e300), cut},
      {"computed", computed_kernel_rows(one, expansion, false, -1e300), row_major(f.kernel)},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.source->size(), n);
    const std::vector<double> rows = rows_of(*c.source);
    EXPECT_EQ(rows, c.expected);
    // The lists a source builds are those of its rows.
    const double threshold = f.kernel(0, 0) / 4;
    Gene_lists_builder built(n, threshold), expected(n, threshold);
    int blocks = 0;
    c.source->build_lists(nullptr, &built, [&] { ++blocks; });
    expected.add_rows(0, n, c.expected.data());
    const Gene_lists a = built.finish(), b = expected.finish();
    EXPECT_GT(blocks, 0);
    ASSERT_EQ(a.row_length, b.row_length);
    for (std::size_t i = 0; i < n; ++i)
      EXPECT_TRUE(std::equal(a.row_column[i], a.row_column[i] + a.row_length[i], b.row_column[i])) << i;
  }
}

TEST(KernelRows, AKernelFileThatCannotBeReadIsNamed) {
  Scratch_dir dir;
  const auto source = kernel_file_rows(dir.path().string(), 3);
  try {
    rows_of(*source);
    FAIL() << "a folder read as a kernel file";
  } catch (const Run_exit& stop) {
    EXPECT_EQ(stop.message, cannot_read(Input_file::diffusion_kernel).message);
  }
}

// The merge order of random scores with ties, over the fixture's genes.
Merge_layout random_layout(const PPI& network, unsigned seed) {
  std::mt19937 random(seed);
  std::map<std::string, double> scores;
  for (const auto& gene : network.genes) scores[gene] = static_cast<double>(random() % 17);
  return make_merge_layout(scores);
}

std::vector<std::vector<std::uint32_t>> positions(const Candidate_lists& lists) {
  std::vector<std::vector<std::uint32_t>> rows(lists.rows);
  for (std::size_t i = 0; i < lists.rows; ++i) {
    const auto row = lists.row(i);
    rows[i].assign(row.position, row.position + row.count);
  }
  return rows;
}

TEST(ListPlan, EveryRoomGivesWhatTheListsOfAllRowsGive) {
  const Fixture f(400);
  const Merge_layout layout = random_layout(f.network, 5);
  std::vector<char> is_seed(layout.size());
  for (std::size_t i = 0; i < is_seed.size(); ++i) is_seed[i] = i % 7 == 0;
  const std::vector<double> values = similarity_values(f.kernel, f.network);
  const std::vector<double> thresholds = scan_thresholds(values, scan_level(1));
  const auto all = make_candidates(f.kernel, layout, thresholds, std::uint64_t{1} << 40);
  ASSERT_TRUE(all);
  // A room that always holds one whole row at one threshold, and little more.
  const std::uint64_t one_row = candidate_fixed_bytes(layout.size(), 1) + 4 * layout.size() + 64;

  // Rooms from everything at once down to a few rows at a time.
  for (const std::uint64_t room : {std::uint64_t{1} << 40, 4 * one_row, 2 * one_row, one_row}) {
    SCOPED_TRACE(room);
    const std::optional<std::uint64_t> cap = room;
    const auto rows = held_kernel_rows(f.kernel);

    std::optional<Candidate_lists> lists;
    std::optional<Gene_lists> by_gene;
    const bool fits = gather_lists(*rows, layout, thresholds, false, {}, lists, by_gene, false, cap);
    if (fits) {
      ASSERT_TRUE(lists);
      EXPECT_EQ(positions(*lists), positions(*all));
    } else {
      EXPECT_FALSE(lists);
      EXPECT_THROW(gather_lists(*rows, layout, thresholds, false, {}, lists, by_gene, true, cap), Run_exit);
    }

    // The least room takes every way there is: groups, and ranges of rows.
    if (room == one_row) {
      EXPECT_FALSE(fits);
    }
    if (room == std::uint64_t{1} << 40) {
      EXPECT_TRUE(fits);
    }

    // The groups cover every threshold once, in order; each that fits is gathered whole.
    std::size_t next = 0;
    bool some_alone = false;
    for (const auto& [first, end, group_fits] : threshold_groups(*rows, layout, thresholds, cap)) {
      EXPECT_EQ(first, next);
      EXPECT_LT(first, end);
      next = end;
      const std::vector<double> group(thresholds.begin() + static_cast<std::ptrdiff_t>(first),
                                      thresholds.begin() + static_cast<std::ptrdiff_t>(end));
      if (group_fits) {
        EXPECT_NO_THROW(gather_lists(*rows, layout, group, false, {}, lists, by_gene, true, cap));
      } else {
        EXPECT_EQ(end, first + 1);
        some_alone = true;
      }
    }
    EXPECT_EQ(next, thresholds.size());
    if (room == one_row) {
      EXPECT_TRUE(some_alone);
    }

    // A run in ranges of rows writes the block of the run over the whole kernel: at the
    // loosest value on the edges, where most entries count.
    const double threshold = values.front();
    const std::vector<Position_range> ranges = ranges_that_fit(*rows, layout, threshold, cap);
    ASSERT_FALSE(ranges.empty());
    if (room == one_row) {
      EXPECT_GT(ranges.size(), 1u);
    }
    EXPECT_EQ(ranges.front().first, 0u);
    EXPECT_EQ(ranges.back().end, layout.size());
    std::string block;
    scan_in_ranges(
        *rows, layout, is_seed, threshold, [&](std::string_view text) { block += text; }, cap);
    EXPECT_EQ(block, scan_block(threshold, scan_run(f.kernel, layout, is_seed, threshold)));
  }
}

TEST(ListPlan, ListsThatCannotFitEvenARowAtATimeEndTheRun) {
  const Fixture f(200);
  const Merge_layout layout = random_layout(f.network, 3);
  const double threshold = similarity_values(f.kernel, f.network).front();
  const std::optional<std::uint64_t> cap = 100;
  const auto rows = held_kernel_rows(f.kernel);
  try {
    ranges_that_fit(*rows, layout, threshold, cap);
    FAIL() << "no room, yet ranges";
  } catch (const Run_exit& stop) {
    EXPECT_EQ(stop.message.rfind("The candidate lists of the scan and the clustering need more than ", 0), 0u)
        << stop.message;
    EXPECT_NE(stop.message.find("need more than the 100 bytes available for them.\n"), std::string::npos) << stop.message;
  }
}

}  // namespace
