// Numbers that are not numbers. Every reader reads a number the way `>>` of a double does:
// "nan" and "inf" fail and leave 0, "1e999" fails and leaves the largest double. What each
// reader then keeps is pinned below, and no NaN or infinity may reach the kernel, the random
// walk or the clustering without the run saying so.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "input/gene_list.h"
#include "input/network.h"
#include "propagation/kernel_file.h"
#include "core/parameter.h"
#include "core/run_error.h"
#include "test_support.h"
#include "files/number.h"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::run_tavenor;
using test_support::Scratch_dir;

constexpr double largest = std::numeric_limits<double>::max();

// Number texts that are not plain decimals, with what `>>` leaves for each.
const std::vector<std::string> odd_numbers = {"nan",   "NaN",    "inf",  "-inf", "infinity", "1e999",
                                              "-1e999", "1e308", "1e-999", "0x1p3", "  2.5e1x", "+.5"};

TEST(Non_finite, StreamOracleNeverGivesNanOrInfinity) {
  for (const auto& text : odd_numbers) {
    EXPECT_TRUE(std::isfinite(parse_double(text).value)) << text;
    EXPECT_EQ(parse_double(text).value, parse_double_stream(text).value) << text;
  }
  EXPECT_EQ(parse_double("1e999").value, largest);
  EXPECT_EQ(parse_double("-1e999").value, -largest);
  EXPECT_EQ(parse_double("nan").value, 0);
  EXPECT_EQ(parse_double("inf").value, 0);
}

// Network and gene list weights: the absolute value of what `>>` leaves, so 1e999 and -1e999
// both become the largest double and nan/inf become 0.
TEST(Non_finite, NetworkAndGeneListWeights) {
  const Scratch_dir dir;
  for (const auto& text : odd_numbers) {
    SCOPED_TRACE(text);
    const double expected = std::fabs(parse_double_stream(text).value);
    std::ifstream network_in(dir.file("net.tsv", "a\tb\tw\nA\tB\t" + text + "\n"), std::ios::binary);
    const PPI network(network_in);
    ASSERT_EQ(network.co_express.size(), 2u);
    EXPECT_EQ(network.co_express[0], expected);
    EXPECT_EQ(network.co_express[1], expected);

    Parameter parameters;
    std::ifstream list_in(dir.file("genes.tsv", "Gene\tFC\nA\t" + text + "\n"), std::ios::binary);
    const Gene_list list(list_in, parameters);
    EXPECT_EQ(list.fold_change.at("A"), expected);
  }
}

// Importance scores keep their sign (the file holds scores, not weights): -1e999 gives minus
// the largest double, which is finite and sorts last.
TEST(Non_finite, ImportanceScores) {
  const Scratch_dir dir;
  for (const auto& text : odd_numbers) {
    SCOPED_TRACE(text);
    Gene_list list;
    list.fold_change = {{"A", 7.0}, {"B", 3.0}};
    Parameter parameters;
    parameters.gene_importance_file = dir.file("scores.txt", "Gene\tdensity_score\nA\t" + text + "\n");
    list.read_density(parameters);
    EXPECT_EQ(list.fold_change.at("A"), parse_double_stream(text).value);
    EXPECT_EQ(list.fold_change.at("B"), 3.0);
  }
}

// A kernel file holds only what the writer writes: any field `>>` fails on (nan, inf and
// overflowing 1e999 among them) refuses the file instead of entering the matrix as 0 or as
// the largest double.
TEST(Non_finite, KernelFileRefusesWhatTheStreamFailsOn) {
  const Scratch_dir dir;
  for (const auto& text : odd_numbers) {
    SCOPED_TRACE(text);
    Kernel_matrix kernel(1, 1);
    const std::string path = dir.file("k.txt", text + "\t\n");
    if (parse_double_stream(text).ok) {
      ASSERT_TRUE(read_kernel_file(path, kernel));
      EXPECT_EQ(kernel(0, 0), parse_double_stream(text).value);
    } else {
      try {
        read_kernel_file(path, kernel);
        ADD_FAILURE() << "accepted";
      } catch (const Run_exit& stop) {
        EXPECT_EQ(stop.message, "Wrong with the diffusion kernel matrix file!\n");
      }
    }
  }
}

// --- End to end -----------------------------------------------------------------------------

const std::string kernel_failed = "Tavenor 2.0 is unable to calculate your network's diffusion kernel!\n";
const std::string walk_failed =
    "Cannot calculate the gene importance because improper gene-gene correlation matrix!\n";

// No output file (the job's files) may hold a NaN or an infinity, whatever the run's outcome.
void expect_only_finite_numbers(const Scratch_dir& dir) {
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    if (!entry.is_regular_file() || entry.path().filename().string().rfind("job", 0) != 0) continue;
    const std::string text = read_file(entry.path());
    EXPECT_EQ(text.find("nan"), std::string::npos) << entry.path();
    EXPECT_EQ(text.find("inf"), std::string::npos) << entry.path();
  }
}

std::vector<std::string> args(std::vector<std::string> steps) {
  std::vector<std::string> all{"-j", "job", "--network", "net.tsv", "--gene_list", "genes.tsv"};
  all.insert(all.end(), steps.begin(), steps.end());
  return all;
}

// Two weights of 1e999 on gene B: each is the largest double, and B's weighted degree
// overflows to infinity. The kernel step must stop with its message, not write a kernel.
TEST(Non_finite, OverflowingDegreeStopsTheKernel) {
  const Scratch_dir dir;
  dir.file("net.tsv", "a\tb\tw\nA\tB\t1e999\nB\tC\t1e999\nC\tD\t1\n");
  dir.file("genes.tsv", "Gene\nA\n");
  dir.file("scores.txt", "Gene\tdensity_score\nA\t0.4\nB\t0.3\nC\t0.2\nD\t0.1\n");
  const auto result = run_tavenor(dir.path(), args({"-D", "-C", "--gene_importance", "scores.txt"}));
  EXPECT_EQ(result.status, 255);
  EXPECT_NE(result.out.find(kernel_failed), std::string::npos) << result.out;
  EXPECT_FALSE(fs::exists(dir / "job_diffusion_kernel_0.01.txt"));
  expect_only_finite_numbers(dir);
}

// The random walk divides by the same overflowing degree. Dividing the largest double by
// infinity gives 0, so without a check the walk quietly drops B's edges and returns scores
// that do not add up to 1. It must stop with its message instead.
TEST(Non_finite, OverflowingDegreeStopsTheWalk) {
  const Scratch_dir dir;
  dir.file("net.tsv", "a\tb\tw\nA\tB\t1e999\nB\tC\t1e999\nC\tD\t1\n");
  dir.file("genes.tsv", "Gene\nA\n");
  dir.file("k.txt", "1\t0\t0\t0\t\n0\t1\t0\t0\t\n0\t0\t1\t0\t\n0\t0\t0\t1\t\n");
  const auto result = run_tavenor(dir.path(), args({"-G", "-C", "--diffusion_kernel", "k.txt"}));
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(result.err, walk_failed);
  EXPECT_FALSE(fs::exists(dir / "job_gene_importance_0.5.txt"));
  expect_only_finite_numbers(dir);
}

// Two initial weights of 1e999: their sum, the restart vector's divisor, overflows, and every
// restart weight would become 0 (so every score 0). The walk must stop with its message.
TEST(Non_finite, OverflowingWeightSumStopsTheWalk) {
  const Scratch_dir dir;
  dir.file("net.tsv", "a\tb\nA\tB\nB\tC\nC\tD\n");
  dir.file("genes.tsv", "Gene\tFC\nA\t1e999\nD\t1e999\n");
  dir.file("k.txt", "1\t0\t0\t0\t\n0\t1\t0\t0\t\n0\t0\t1\t0\t\n0\t0\t0\t1\t\n");
  const auto result = run_tavenor(dir.path(), args({"-G", "-C", "--diffusion_kernel", "k.txt"}));
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(result.err, walk_failed);
  expect_only_finite_numbers(dir);
}

// Largest doubles that do not overflow anything are ordinary numbers: one weight of 1e999 in
// the gene list, scores of +-1e999 in a score file, a stop size of 1e300.
TEST(Non_finite, LargestDoublesThatStayFinite) {
  const Scratch_dir dir;
  dir.file("net.tsv", "a\tb\nA\tB\nB\tC\nC\tD\nA\tC\n");
  dir.file("genes.tsv", "Gene\tFC\nA\t1e999\nD\t2\n");
  const auto walked = run_tavenor(dir.path(), args({"-G", "-D", "-C"}));
  EXPECT_EQ(walked.status, 0) << walked.err;
  expect_only_finite_numbers(dir);

  dir.file("scores.txt", "Gene\tdensity_score\nA\t1e999\nB\t-1e999\nC\tnan\nD\tinf\n");
  const auto read = run_tavenor(dir.path(), args({"-D", "-C", "-s", "1e300", "--gene_importance", "scores.txt"}));
  EXPECT_EQ(read.status, 0) << read.err;
  EXPECT_TRUE(fs::exists(dir / "job_genes_1e+300_0.1.txt"));
  expect_only_finite_numbers(dir);
}

// Parameters at the edge of their range: a huge beta or a subnormal restart probability may
// make the computation impossible, but then the step says so; it never writes NaN or
// infinity into a file.
TEST(Non_finite, ExtremeParametersFailLoudlyOrStayFinite) {
  struct Case {
    std::vector<std::string> steps;
    std::string message;  // the step's failure message, when it fails
  };
  const Case cases[] = {
      {{"-G", "-D", "-d", "1e300"}, kernel_failed},
      {{"-G", "-D", "-d", "1e-320"}, kernel_failed},
      {{"-G", "-D", "-r", "1e-320"}, walk_failed},
      {{"-G", "-D", "-r", "1e-300"}, walk_failed},
  };
  for (const auto& c : cases) {
    const Scratch_dir dir;
    dir.file("net.tsv", "a\tb\tw\nA\tB\t1\nB\tC\t2\nC\tD\t0.5\nA\tC\t1\n");
    dir.file("genes.tsv", "Gene\tFC\nA\t2\nD\t1\n");
    const auto result = run_tavenor(dir.path(), args(c.steps));
    SCOPED_TRACE(c.steps.back());
    if (result.status != 0) {
      EXPECT_EQ(result.status, 255);
      EXPECT_NE((result.out + result.err).find(c.message), std::string::npos) << result.out << result.err;
    }
    expect_only_finite_numbers(dir);
  }
}

// Values the command line refuses outright: `>>` fails on them, so they are invalid values.
TEST(Non_finite, CommandLineRefusesOverflowAndNan) {
  const Scratch_dir dir;
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"-d", "1e999"}, "Invalid diffusion kernel coefficient 1e999\n"},
      {{"-d", "inf"}, "Invalid diffusion kernel coefficient inf\n"},
      {{"-s", "1e999"}, "Invalid stop time 1e999"},
      {{"-w", "nan"}, "Invalid seed gene threshold value nan \n"},
      {{"-r", "-1e999"}, "Invalid restart probability value -1e999 \n"},
      {{"-n", "1e999"}, "Invalid neighborhood 1e999"},
      {{"-P", "99999999999"}, "Invalid value of -P"},
  };
  for (const auto& [values, message] : cases) {
    const auto result = run_tavenor(dir.path(), values);
    EXPECT_EQ(result.status, 255) << values[1];
    EXPECT_EQ(result.out.rfind(message, 0), 0u) << result.out;
  }
}

}  // namespace
