// Every long step looks at the stop request: asked to stop, it ends with Stop_requested
// instead of finishing its work (how soon is a matter of how often it looks, which a test
// cannot time). The request is made before the call, so any look at all ends it.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "statistics/enrichment.h"
#include "clustering/merge_order.h"
#include "clustering/merge_pass.h"
#include "clustering/scan.h"
#include "statistics/significance.h"
#include "statistics/significance_run.h"
#include "core/stop.h"
#include "network_builder.h"
#include "propagation/chebyshev_kernel.h"
#include "propagation/diffusion_kernel.h"
#include "propagation/kernel_file.h"
#include "test_support.h"

namespace {

// A chain long enough that the clustering passes look at the request on their way.
constexpr int genes = 1100;

// Starting at 10000 gives every name here five digits (G10000 to G11099), so the order of the
// names as text, which a std::map follows, is also the order of i.
std::string name(int i) { return "G" + std::to_string(10000 + i); }

// Joins each gene to the one before it, giving 1099 edges over 1100 genes. Each gene is in at
// least one edge, so the network can match the genes-by-genes matrices below. Weights cycle
// through 2, 3 and 1.
PPI chain() {
  std::vector<test_support::Edge> edges;
  for (int i = 1; i < genes; ++i) edges.push_back({name(i - 1), name(i), 1.0 + i % 3});
  return test_support::make_network(edges);
}

TEST(StopPoints, EveryLongStepEndsOnAStopRequest) {
  const PPI network = chain();
  Kernel_matrix kernel(genes, genes);
  // Has to run before the loop makes its first request: the kernel is input to several cases, and
  // a stop here would leave them nothing to work on.
  ASSERT_TRUE(compute_diffusion_kernel(network, 0.01, kernel, Kernel_method::expansion));
  std::vector<double> scores(genes);
  std::map<std::string, double> fold_change;
  for (int i = 0; i < genes; ++i) {
    // 37 and 1100 share no factor, so the scores are the numbers 0 to 1099 in mixed order with no
    // ties; i = 30, for example, gives 1110 % 1100 = 10.
    scores[static_cast<std::size_t>(i)] = (i * 37) % genes;
    fold_change[name(i)] = scores[static_cast<std::size_t>(i)];
  }
  const Merge_layout layout = make_merge_layout(fold_change);
  const std::vector<char> is_seed(genes, 0);
  const test_support::Scratch_dir dir;

  struct Case {
    const char* step;
    std::function<void()> run;
  };
  // The lambdas capture by reference and run only in the loop below, so the inputs above must
  // outlive it.
  const std::vector<Case> cases = {
      {"the expansion of the kernel",
       [&] {
         Kernel_matrix out(genes, genes);
         chebyshev_kernel({network.size(), network.adjacency.offsets.data(), network.adjacency.neighbours.data(),
                           network.co_express.data()},
                          0.01, out.data());
       }},
      {"the kernel by the eigensolver",
       [&] {
         Kernel_matrix out(genes, genes);
         compute_diffusion_kernel(network, 0.01, out, Kernel_method::dense);
       }},
      {"the kernel file's writing", [&] { write_kernel_file((dir / "kernel.txt").string(), kernel); }},
      {"the kernel file's reading",
       [&] {
         // One empty line for each matrix row and no numbers at all: the case passes only if the
         // stop is noticed before the reader rejects the text with another exception.
         std::istringstream in(std::string(genes, '\n'));
         Kernel_matrix out(genes, genes);
         read_kernel_text(in, out);
       }},
      {"the scan",
       [&] { scan_kernel(kernel, layout, is_seed, {0.001, 0.01, 0.1}, [](std::string_view) {}, 0); }},
      {"the clustering through the kernel", [&] { cluster_by_scores(kernel, scores, 0.0001, 1e9, 0); }},
      {"the clustering through candidate lists",
       [&] { cluster_by_scores(kernel, scores, 0.0001, 1e9, std::uint64_t{1} << 30); }},
      {"the permutations",
       [&] {
         Permutation_setup setup;
         setup.weights = scores;
         setup.seed.assign(genes, 0);
         // Marks genes 0, 10, ... 1090, which makes 110 seeds.
         for (int i = 0; i < genes; i += 10) setup.seed[static_cast<std::size_t>(i)] = 1;
         setup.bin = degree_bins(gene_degrees(network), significance_bin_size(genes));
         setup.threshold = 0.001;
         setup.size = 30;
         permutation_log_p_all(kernel, network, setup, 50, {});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    request_stop(2);
    try {
      c.run();
      // Reached only when the step returns normally. The failure is recorded without leaving the
      // loop, so the remaining steps are still tried.
      ADD_FAILURE() << "finished although a stop was requested";
    } catch (const Stop_requested& stop) {
      EXPECT_EQ(stop.signal_number, 2);
    }
    // The request outlasts the call that it ended; left set, it could stop later work in the same
    // process.
    clear_stop_request();
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "kernel.txt"));
}

}  // namespace
