// The kernel for a tiny beta: every entry to its own last digits (the first-order term beta w
// of two neighbours, the second-order one of genes two apart), none negative, the same held
// whole and in rows, whether the expansion was asked for or the choice left to the run; and
// no negative entry from the other methods' rounding either.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "network_builder.h"
#include "propagation/diffusion_kernel.h"
#include "propagation/kernel_blocks.h"

namespace {

using test_support::make_network;

// A-B-C-D, a chain (genes A=0 .. D=3), with the weights w_ab, w_bc, w_cd.
struct Chain_case {
  const char* what;
  double beta, w_ab, w_bc, w_cd;
};

// Within tolerance of want, relatively; 0 where the value is below the smallest double.
void expect_near_relative(double got, double want, double tolerance, const std::string& where) {
  if (want < 1e-290) {
    EXPECT_LE(std::fabs(got - want), 1e-300) << where << ": " << got << " for " << want;
    return;
  }
  EXPECT_LE(std::fabs(got - want), tolerance * want) << where << ": " << got << " for " << want;
}

TEST(SeriesKernel, EveryEntryToItsOwnDigitsForATinyBeta) {
  const Chain_case cases[] = {
      {"-d 1e-20", 1e-20, 1, 0.5, 2},
      {"-d 1e-100", 1e-100, 1, 0.5, 2},
      {"-d 1e-300, down to the smallest doubles", 1e-300, 3, 1, 0.25},
      {"weights near the smallest doubles, the default beta", 0.01, 1e-300, 3e-300, 2e-300},
      {"weights near the largest doubles, a beta as tiny", 1e-310, 1e300, 4e299, 2e300},
  };
  for (const auto& c : cases) {
    const PPI network = make_network({{"A", "B", c.w_ab}, {"B", "C", c.w_bc}, {"C", "D", c.w_cd}});
    const double b = c.beta;
    // Leading terms of exp(beta H) for neighbours, genes two and three apart; the next term
    // is beta * (sum of degrees) of these, far below the tolerance.
    const double degree_sum = 2 * (c.w_ab + c.w_bc + c.w_cd);
    const double tolerance = 1e-13 + 4 * b * degree_sum;
    for (const Kernel_method method : {Kernel_method::automatic, Kernel_method::expansion}) {
      const std::string where = std::string(c.what) + ", method " + std::to_string(static_cast<int>(method));
      Kernel_matrix kernel;
      ASSERT_TRUE(compute_diffusion_kernel(network, b, kernel, method)) << where;
      expect_near_relative(kernel(0, 1), b * c.w_ab, tolerance, where + ", A-B");
      expect_near_relative(kernel(2, 3), b * c.w_cd, tolerance, where + ", C-D");
      expect_near_relative(kernel(0, 2), (b * c.w_ab) * (b * c.w_bc) / 2, tolerance, where + ", A-C");
      expect_near_relative(kernel(0, 3), (b * c.w_ab) * (b * c.w_bc) * (b * c.w_cd) / 6, tolerance, where + ", A-D");
      expect_near_relative(kernel(0, 0), std::exp(-b * c.w_ab), tolerance, where + ", A-A");
      for (Eigen::Index i = 0; i < 4; ++i)
        for (Eigen::Index j = 0; j < 4; ++j) {
          EXPECT_GE(kernel(i, j), 0) << where << " at " << i << ", " << j;
          expect_near_relative(kernel(i, j), kernel(j, i), 1e-14, where + ", symmetric");
        }
      // The rows of the streamed path are the held kernel's, to the bit.
      const auto rows = diffusion_kernel_rows(network, b);
      std::vector<double> row(4 * 4);
      ASSERT_TRUE(rows->rows(0, 4, row.data())) << where;
      for (Eigen::Index i = 0; i < 4; ++i)
        for (Eigen::Index j = 0; j < 4; ++j) EXPECT_EQ(row[static_cast<std::size_t>(i * 4 + j)], kernel(j, i)) << where;
    }
  }
}

// Far along a chain the kernel is below the methods' rounding: it may come out 0, never
// negative.
TEST(SeriesKernel, NoNegativeEntryFromAnyMethod) {
  std::vector<test_support::Edge> chain;
  for (int i = 0; i < 60; ++i) chain.push_back({"g" + std::to_string(100 + i), "g" + std::to_string(101 + i), 1});
  const PPI network = make_network(chain);
  for (const double beta : {0.01, 1e-4, 1e-7, 1e-12})
    for (const Kernel_method method : {Kernel_method::dense, Kernel_method::expansion}) {
      Kernel_matrix kernel;
      ASSERT_TRUE(compute_diffusion_kernel(network, beta, kernel, method));
      EXPECT_GE(kernel.minCoeff(), 0) << "beta " << beta << ", method " << static_cast<int>(method);
    }
}

}  // namespace
