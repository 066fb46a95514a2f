// A kernel description reaches the kind's own functions unchanged: the held kernel, its plan,
// its rows and what they cost are those of the diffusion kernel at the description's beta.
#include "propagation/kernel_kinds.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/parameter.h"
#include "propagation/chebyshev_kernel.h"
#include "network_builder.h"

namespace {

using test_support::make_network;

// Two separate parts, a ring of A to D with unequal weights and the pair E and F, so the kernel
// also has entries between genes that no path joins.
PPI small_network() {
  return make_network({{"A", "B", 1}, {"B", "C", 2}, {"C", "D", 0.5}, {"A", "D", 1}, {"E", "F", 3}});
}

TEST(KernelKinds, TheDescriptionIsTheDiffusionKernelAtItsBeta) {
  const PPI network = small_network();
  for (double beta : {0.01, 0.3, 2.0})
    for (Kernel_method method : {Kernel_method::automatic, Kernel_method::expansion, Kernel_method::dense}) {
      const Kernel_description described{Kernel_kind::diffusion, beta};
      Kernel_matrix by_description, by_beta;
      ASSERT_TRUE(compute_kernel(network, described, by_description, method));
      ASSERT_TRUE(compute_diffusion_kernel(network, beta, by_beta, method));
      // Compared without a tolerance: the description must lead to the same computation by the
      // same method, not just to a close result.
      EXPECT_EQ(by_description, by_beta) << beta;

      // Equal matrices would not reveal a plan that chose another method or stated another memory
      // need, so the plan's fields are compared separately.
      const Kernel_plan plan = plan_kernel(network, described, method, false);
      const Kernel_plan direct = plan_diffusion_kernel(network, beta, method, false);
      EXPECT_EQ(plan.method, direct.method) << beta;
      EXPECT_EQ(plan.terms, direct.terms) << beta;
      EXPECT_EQ(plan.peak_matrices, direct.peak_matrices) << beta;
    }
}

TEST(KernelKinds, RowsAreTheDiffusionKernelsRows) {
  const PPI network = small_network();
  const std::size_t n = network.size();
  for (double beta : {0.01, 0.7}) {
    const Kernel_description described{Kernel_kind::diffusion, beta};
    ASSERT_TRUE(kernel_rows_usable(network, described));
    const auto rows = kernel_rows(network, described);
    const auto direct = diffusion_kernel_rows(network, beta);
    ASSERT_EQ(rows->size(), n);
    // Each buffer takes the whole kernel row after row, n values for each of the n rows asked for.
    std::vector<double> a(n * n), b(n * n);
    ASSERT_TRUE(rows->rows(0, n, a.data()));
    ASSERT_TRUE(direct->rows(0, n, b.data()));
    EXPECT_EQ(a, b) << beta;
    EXPECT_EQ(kernel_rows_scratch_bytes(described, n), Chebyshev_rows::scratch_bytes(n));
  }
  // A weight the expansion cannot take: only the held kernel can be computed.
  const PPI huge = make_network({{"A", "B", 1e300}, {"B", "C", 1}});
  EXPECT_FALSE(kernel_rows_usable(huge, {Kernel_kind::diffusion, 1}));
}

TEST(KernelKinds, TheCommandLineDescribesTheDiffusionKernel) {
  Parameter parameters;
  EXPECT_EQ(parameters.kernel().kind, Kernel_kind::diffusion);
  EXPECT_EQ(parameters.kernel().parameter, defaults::diffusion_beta);
  parameters.diffusion_beta = 0.25;
  // The first calls saw the default beta and this one sees the new value, so kernel() must follow
  // the field as it stands at the call. A description taken earlier would not serve after an
  // option changes it.
  EXPECT_EQ(parameters.kernel().parameter, 0.25);
}

}  // namespace
