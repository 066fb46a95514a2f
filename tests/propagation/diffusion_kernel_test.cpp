/*
 * Tests the diffusion kernel of a PPI network on each computation path, then the program step that
 * wraps it. Networks come from make_network, which numbers genes in byte order of their names, and
 * that numbering fixes the kernel's rows. Results are checked against closed forms and a Taylor
 * exponential written here, which shares nothing with the eigensolvers or the expansion. The step
 * is checked for its printed text, the matrix it fills and the Run_exit it throws on failure.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "input/gene_list.h"
#include "propagation/diffusion_kernel.h"
#include "propagation_graphs.h"
#include "core/parameter.h"
#include "core/run_error.h"

namespace {

using test_support::Edge;
using test_support::make_network;

// A computation path with the eigensolver to request for it.
struct Method {
  Kernel_method path;
  Eigensolver solver;
};
// The eigensolver is varied only on the dense path; the other entries leave it automatic.
const Method every_method[] = {{Kernel_method::automatic, Eigensolver::automatic},
                               {Kernel_method::expansion, Eigensolver::automatic},
                               {Kernel_method::dense, Eigensolver::automatic},
                               {Kernel_method::dense, Eigensolver::divide_and_conquer},
                               {Kernel_method::dense, Eigensolver::relatively_robust}};
const Method automatic{Kernel_method::automatic, Eigensolver::automatic};

// A failure is recorded without stopping the test, so callers still receive the matrix and go on
// to their own checks.
Kernel_matrix kernel_of(const PPI& network, double beta, Method method) {
  Kernel_matrix kernel;
  EXPECT_TRUE(compute_diffusion_kernel(network, beta, kernel, method.path, method.solver));
  return kernel;
}

// exp(beta H) by scaling and squaring of a Taylor series: independent of any eigensolver.
Eigen::MatrixXd taylor_exponential(const Eigen::MatrixXd& h, double beta) {
  // The largest absolute column sum, a norm that bounds how fast the Taylor terms can grow.
  const double norm = (beta * h).cwiseAbs().colwise().sum().maxCoeff();
  // Halves the matrix until its norm is at most 0.1. One edge of weight 1 at beta 1 has norm 2,
  // and 2/16 = 0.125 is still too large, so it takes 5 halvings to reach 0.0625.
  int squarings = 0;
  while (norm / std::ldexp(1.0, squarings) > 0.1) ++squarings;
  const Eigen::MatrixXd a = beta * h / std::ldexp(1.0, squarings);
  Eigen::MatrixXd result = Eigen::MatrixXd::Identity(h.rows(), h.cols());
  Eigen::MatrixXd term = result;
  for (int k = 1; k < 30; ++k) {
    // Turns a^(k-1)/(k-1)! into a^k/k!. With a norm of at most 0.1, what is left out after 29
    // terms is far below double precision.
    term = term * a / k;
    result += term;
  }
  // Undoes the halvings, since exp(2a) is exp(a) squared. Eigen evaluates the product into a
  // temporary first, so assigning it to its own operand is correct.
  for (int s = 0; s < squarings; ++s) result = result * result;
  return result;
}

// Fills H = A - D column by column from the adjacency rows; both directions of an edge are stored,
// so the result is symmetric. make_network keeps one weight per pair, as the assignment to the
// off-diagonal needs.
Eigen::MatrixXd negated_laplacian(const PPI& network) {
  const auto n = static_cast<Eigen::Index>(network.size());
  Eigen::MatrixXd h = Eigen::MatrixXd::Zero(n, n);
  for (Eigen::Index j = 0; j < n; ++j)
    for (auto e = network.adjacency.offsets[j]; e < network.adjacency.offsets[j + 1]; ++e) {
      h(network.adjacency.neighbours[e], j) = std::fabs(network.co_express[e]);
      h(j, j) -= std::fabs(network.co_express[e]);
    }
  return h;
}

TEST(DiffusionKernel, TwoGenesMatchTheClosedForm) {
  const PPI network = make_network({{"A", "B", 1}});
  struct Case {
    double beta, diagonal, off;
  };
  const Case cases[] = {{0.01, (1 + std::exp(-0.02)) / 2, (1 - std::exp(-0.02)) / 2},
                        {1, (1 + std::exp(-2.0)) / 2, (1 - std::exp(-2.0)) / 2}};
  for (const auto& c : cases) {
    for (auto method : every_method) {
      const Kernel_matrix k = kernel_of(network, c.beta, method);
      ASSERT_EQ(k.rows(), 2);
      EXPECT_NEAR(k(0, 0), c.diagonal, 1e-15) << c.beta;
      EXPECT_NEAR(k(1, 1), c.diagonal, 1e-15) << c.beta;
      EXPECT_NEAR(k(0, 1), c.off, 1e-15) << c.beta;
      // With two genes exact symmetry is asked of every method, the expansion included.
      EXPECT_EQ(k(0, 1), k(1, 0));
    }
  }
  EXPECT_NEAR(kernel_of(network, 0.01, automatic)(0, 0), 0.990099336, 1e-9);
  EXPECT_NEAR(kernel_of(network, 1, automatic)(0, 1), 0.432332, 1e-6);
}

TEST(DiffusionKernel, UsesAbsoluteWeights) {
  PPI negative = make_network({{"A", "B", 2}, {"B", "C", 0.5}});
  // The signs are flipped here because make_network stores absolute weights; negative weights in
  // the edge list would never reach the kernel.
  for (double& w : negative.co_express) w = -w;
  const PPI positive = make_network({{"A", "B", 2}, {"B", "C", 0.5}});
  EXPECT_TRUE(kernel_of(negative, 0.3, automatic)
                  .isApprox(kernel_of(positive, 0.3, automatic), 1e-14));
}

TEST(DiffusionKernel, SymmetricWithUnitRowSumsAndMatchesTaylorSeries) {
  for (unsigned seed : {1u, 2u, 3u}) {
    const PPI network = make_network(test_support::random_edges(40, 80, seed));
    // Computed once per seed and shared by all methods, so each one is measured against the same
    // reference and thereby against the others.
    const Eigen::MatrixXd reference = taylor_exponential(negated_laplacian(network), 0.7);
    for (auto method : every_method) {
      const Kernel_matrix k = kernel_of(network, 0.7, method);
      // The eigensolver's product is mirrored, exactly symmetric; the expansion's row i is its
      // column i, symmetric to rounding (so that the kernel can be made a block of rows at a time).
      if (method.path == Kernel_method::dense)
        EXPECT_TRUE(k == k.transpose()) << "not exactly symmetric, seed " << seed;
      else
        EXPECT_LT((k - k.transpose()).cwiseAbs().maxCoeff(), 1e-13) << "not symmetric, seed " << seed;
      EXPECT_LT((k.rowwise().sum().array() - 1).abs().maxCoeff(), 1e-12);
      EXPECT_LT((k - reference).cwiseAbs().maxCoeff(), 1e-12) << "seed " << seed;
    }
  }
}

TEST(DiffusionKernel, SeparateComponentsGiveZeroBlocks) {
  const PPI network = make_network({{"a1", "a2", 1}, {"a2", "a3", 2}, {"b1", "b2", 1}, {"b2", "b3", 1}});
  const Kernel_matrix k = kernel_of(network, 1, automatic);
  // genes a1 a2 a3 are 0..2, b1 b2 b3 are 3..5
  EXPECT_LT(k.block(0, 3, 3, 3).cwiseAbs().maxCoeff(), 1e-14);
  EXPECT_LT(k.block(3, 0, 3, 3).cwiseAbs().maxCoeff(), 1e-14);
  // Within a component every pair exchanges a visible share, which shows that the zero blocks are
  // not just a kernel that barely spreads.
  EXPECT_GT(k.block(0, 0, 3, 3).minCoeff(), 0.01);
}

TEST(DiffusionKernel, RowsFollowGeneByteOrder) {
  // A star around "hub" given last; byte order puts "B" < "a" < "hub" < "z".
  const PPI network = make_network({{"z", "hub", 1}, {"a", "hub", 1}, {"B", "hub", 1}});
  ASSERT_EQ(network.genes, (std::vector<std::string>{"B", "a", "hub", "z"}));
  const Kernel_matrix k = kernel_of(network, 1, automatic);
  const Eigen::MatrixXd reference = taylor_exponential(negated_laplacian(network), 1);
  EXPECT_LT((k - reference).cwiseAbs().maxCoeff(), 1e-13);
  EXPECT_LT(k(2, 2), k(0, 0));  // the hub spreads more than a leaf keeps
  // Leaves are interchangeable in an equally weighted star, so B to a must equal a to z, wherever
  // the names put them.
  EXPECT_NEAR(k(0, 1), k(1, 3), 1e-14);
}

TEST(DiffusionKernel, StepPrintsItsMessagesAndFillsTheDriverMatrix) {
  PPI network = make_network({{"A", "B", 1}});
  Gene_list genes;
  genes.fold_change = {{"A", 1}, {"B", 0}};
  Parameter parameters;
  // Sized for the network's two genes before the step is called.
  Kernel_matrix kernel(2, 2);
  testing::internal::CaptureStdout();
  network.diff_kern_calc(kernel, genes, parameters);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Start to calculate the diffusion kernel of the gene network (-D step)....done!\n");
  // The expected value is the closed form at beta 0.01, which is what a default Parameter
  // supplies.
  EXPECT_NEAR(kernel(1, 0), (1 - std::exp(-0.02)) / 2, 1e-15);
}

TEST(DiffusionKernel, NonFiniteResultEndsTheRunOnStandardOutput) {
  // Weights near the largest double overflow the Laplacian's diagonal.
  PPI network = make_network({{"A", "B", 1e308}, {"A", "C", 1e308}, {"B", "C", 1e308}});
  Gene_list genes;
  Parameter parameters;
  Kernel_matrix kernel(3, 3);
  testing::internal::CaptureStdout();
  try {
    network.diff_kern_calc(kernel, genes, parameters);
    // Reached only if the step returns normally, so a missing exception also fails the test.
    ADD_FAILURE() << "no failure reported";
  } catch (const Run_exit& stop) {
    EXPECT_EQ(stop.message, "Tavenor 2.0 is unable to calculate your network's diffusion kernel!\n");
    EXPECT_EQ(stop.stream, Out_stream::standard_output);
    EXPECT_FALSE(stop.help_after);
    EXPECT_EQ(stop.status, 255);
  }
  // The text stops before "done!", and the error message is absent: it travels in the exception
  // and is not printed by the step.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Start to calculate the diffusion kernel of the gene network (-D step)....");
}

}  // namespace
