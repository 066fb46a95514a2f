// Where a run holds its kernel: the choice between the matrix and the streamed path and what
// stands in the stream's way (the variable asking for a path: tests/run/environment_test.cpp).
#include "kernel_paths/kernel_memory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "core/parameter.h"
#include "core/run_error.h"
#include "network_builder.h"
#include "test_support.h"

namespace {

using test_support::Edge;
using test_support::make_network;
using test_support::Scratch_dir;

constexpr std::uint64_t gib = std::uint64_t{1} << 30;

const std::string weights_obstacle =
    "its weights are too large for the expansion, and the eigensolver needs the whole matrix";
const std::string file_obstacle = "the kernel file given is not a regular file, which the streamed path reads twice";

// The step sets of the table. eigen: -D -P -C whose plan takes the eigensolver with its three
// matrices (weights in the hundreds on a small network).
enum class Steps { D_P_C, D_C, D_C_perm, D_P, D, file_P_C, file_C, file_C_perm, eigen, no_kernel };

Kernel_memory_inputs inputs_for(Steps steps, std::size_t genes, std::optional<std::uint64_t> available,
                                const std::string& obstacle, Kernel_memory requested) {
  Kernel_memory_inputs in;
  Kernel_steps& s = in.steps;
  switch (steps) {
    case Steps::D_P_C: s = {true, false, true, true, 0}; break;
    case Steps::D_C: s = {true, false, false, true, 0}; break;
    case Steps::D_C_perm: s = {true, false, false, true, 100}; break;
    case Steps::D_P: s = {true, false, true, false, 0}; break;
    case Steps::D: s = {true, false, false, false, 0}; break;
    case Steps::file_P_C: s = {false, true, true, true, 0}; break;
    case Steps::file_C: s = {false, true, false, true, 0}; break;
    case Steps::file_C_perm: s = {false, true, false, true, 100}; break;
    case Steps::eigen:
      s = {true, false, true, true, 0};
      in.eigensolver = true;
      in.kernel_step_matrices = 3;
      break;
    case Steps::no_kernel: s = {false, false, false, true, 0}; break;
  }
  in.genes = genes;
  in.available = available;
  in.obstacle = obstacle;
  in.requested = requested;
  return in;
}

const auto matrix = Kernel_memory::matrix;
const auto stream = Kernel_memory::stream;
const auto automatic = Kernel_memory::automatic;
const std::optional<std::uint64_t> unknown;

// At 2,000 genes the matrix path needs 48 MB with its quarter to spare, at 20,000 4.8 GB (12 GB
// with the eigensolver), at 60,000 43 GB (108 GB with the eigensolver).
TEST(KernelMemory, ChoosesThePathByStepsSizeMemoryObstacleAndRequest) {
  const struct {
    Steps steps;
    std::size_t genes;
    std::optional<std::uint64_t> available;
    std::string obstacle;
    Kernel_memory requested;
    Kernel_memory expected;
    const char* why;
  } cases[] = {
      // The stream is faster for -D by the expansion, whose later looks take the rows kept.
      {Steps::D_P_C, 2000, unknown, "", automatic, stream, "-D -P -C streams, small"},
      {Steps::D_P_C, 20000, 64 * gib, "", automatic, stream, "-D -P -C streams though the matrix fits"},
      {Steps::D_P_C, 20000, 1 * gib, "", automatic, stream, "-D -P -C streams, matrix too big"},
      {Steps::D_P, 20000, 64 * gib, "", automatic, stream, "-D -P streams"},
      {Steps::D, 2000, 1 * gib, "", automatic, stream, "-D alone streams"},
      {Steps::D_C, 2000, unknown, "", automatic, stream, "-D -C, memory unknown"},
      {Steps::D_C, 20000, 64 * gib, "", automatic, stream, "-D -C streams though the matrix fits"},
      {Steps::D_C, 20000, 1 * gib, "", automatic, stream, "-D -C, matrix too big"},
      {Steps::D_C_perm, 20000, 64 * gib, "", automatic, stream, "-D -C --permutations streams"},
      {Steps::D_C_perm, 60000, 1 * gib, "", automatic, stream, "-D -C --permutations, matrix too big"},
      // A kernel file is read once streamed too, its rows kept for the looks after the read.
      {Steps::file_P_C, 2000, 1 * gib, "", automatic, stream, "file -P -C streams though the matrix fits"},
      {Steps::file_P_C, 20000, 1 * gib, "", automatic, stream, "file -P -C, matrix too big"},
      {Steps::file_C, 20000, unknown, "", automatic, stream, "file -C, memory unknown"},
      {Steps::file_C_perm, 20000, 64 * gib, "", automatic, stream, "file -C --permutations streams"},
      {Steps::file_C_perm, 60000, 64 * gib, "", automatic, stream, "file -C --permutations, 43 GB fits"},
      {Steps::file_C_perm, 60000, 1 * gib, "", automatic, stream, "file -C --permutations, too big"},
      // The eigensolver's plan: the matrix while its matrices fit.
      {Steps::eigen, 20000, 64 * gib, "", automatic, matrix, "eigensolver plan, fits"},
      {Steps::eigen, 60000, 64 * gib, "", automatic, stream, "eigensolver plan, three matrices too big"},
      // What stands in the stream's way leaves the matrix, whether it fits or not.
      {Steps::D_P_C, 2000, unknown, weights_obstacle, automatic, matrix, "weights, -D -P -C, small"},
      {Steps::D_P_C, 20000, 1 * gib, weights_obstacle, automatic, matrix, "weights, -D -P -C, too big"},
      {Steps::D, 60000, 1 * gib, weights_obstacle, automatic, matrix, "weights, -D, too big"},
      {Steps::D_C, 20000, 1 * gib, weights_obstacle, automatic, matrix, "weights, -D -C, too big"},
      {Steps::file_P_C, 20000, 1 * gib, file_obstacle, automatic, matrix, "pipe, file -P -C, too big"},
      {Steps::file_C_perm, 2000, 64 * gib, file_obstacle, automatic, matrix, "pipe, file -C --permutations"},
      // A path asked for is taken.
      {Steps::D_P_C, 2000, unknown, "", matrix, matrix, "matrix asked, -D -P -C"},
      {Steps::D_P_C, 60000, 1 * gib, "", matrix, matrix, "matrix asked, too big"},
      {Steps::D_C, 60000, 1 * gib, weights_obstacle, matrix, matrix, "matrix asked, weights"},
      {Steps::file_C, 2000, 64 * gib, file_obstacle, matrix, matrix, "matrix asked, pipe"},
      {Steps::D_C, 2000, 64 * gib, "", stream, stream, "stream asked, -D -C"},
      {Steps::file_C_perm, 2000, unknown, "", stream, stream, "stream asked, file"},
      {Steps::eigen, 2000, 64 * gib, "", stream, stream, "stream asked, eigensolver plan"},
      // A run without a kernel holds none, whatever is asked.
      {Steps::no_kernel, 60000, 1 * gib, "", automatic, matrix, "no kernel, auto"},
      {Steps::no_kernel, 60000, 1 * gib, "", stream, matrix, "no kernel, stream asked"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choose_kernel_memory(inputs_for(c.steps, c.genes, c.available, c.obstacle, c.requested)), c.expected)
        << c.why;
  }
}

// A stream asked for that cannot be taken ends the run before its long steps, saying why.
TEST(KernelMemory, RefusesAStreamAskedForThatCannotBeTaken) {
  const struct {
    Steps steps;
    std::size_t genes;
    std::optional<std::uint64_t> available;
    std::string obstacle;
  } cases[] = {
      {Steps::D_P_C, 2000, unknown, weights_obstacle},
      {Steps::D_C, 60000, 1 * gib, weights_obstacle},
      {Steps::file_P_C, 2000, 64 * gib, file_obstacle},
      {Steps::file_C_perm, 60000, 1 * gib, file_obstacle},
  };
  for (const auto& c : cases) {
    try {
      choose_kernel_memory(inputs_for(c.steps, c.genes, c.available, c.obstacle, stream));
      ADD_FAILURE() << c.obstacle << ": no refusal";
    } catch (const Run_exit& exit) {
      EXPECT_EQ(exit.message, "The kernel cannot be streamed for this run: " + c.obstacle + ".\n");
      EXPECT_EQ(exit.stream, Out_stream::standard_error);
      EXPECT_EQ(exit.status, 255);
    }
  }
}

TEST(KernelMemory, CountsTheMatricesTheMatrixPathHolds) {
  const struct {
    Steps steps;
    double kernel_step_matrices;
    double expected;
  } cases[] = {
      {Steps::D, 1, 1},        {Steps::D, 2, 2},        {Steps::D_P, 1, 1.2},
      {Steps::D_C, 3, 3},      {Steps::file_C, 3, 1.2},  // the plan counts only with -D
      {Steps::no_kernel, 1, 1.2},
  };
  for (const auto& c : cases) {
    Kernel_memory_inputs in = inputs_for(c.steps, 100, unknown, "", automatic);
    in.kernel_step_matrices = c.kernel_step_matrices;
    EXPECT_DOUBLE_EQ(matrix_path_peak_matrices(in), c.expected) << static_cast<int>(c.steps);
  }
}

// What stands in the stream's way: a weight only the eigensolver can take, a kernel file that
// cannot be read twice.
TEST(KernelMemory, FindsWhatStandsInTheStreamsWay) {
  const Scratch_dir dir;
  dir.file("kernel.txt", "\tA\tB\nA\t1\t0.5\nB\t0.5\t1\n");
  const std::string pipe = (dir.path() / "pipe").string();
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const PPI ordinary = make_network({{"A", "B", 0.8}, {"B", "C", 2}});
  const PPI heavy = make_network({{"A", "B", 0.8}, {"B", "C", 1e12}});
  const struct {
    const char* name;
    const PPI& network;
    bool compute;
    std::string kernel_file;  // --diffusion_kernel, or empty
    std::string expected;
  } cases[] = {
      {"ordinary -D", ordinary, true, "", ""},
      {"heavy -D", heavy, true, "", weights_obstacle},
      {"heavy, kernel read", heavy, false, (dir.path() / "kernel.txt").string(), ""},
      {"pipe", ordinary, false, pipe, file_obstacle},
      {"folder", ordinary, false, dir.path().string(), file_obstacle},
      {"missing", ordinary, false, (dir.path() / "none.txt").string(), file_obstacle},
  };
  for (const auto& c : cases) {
    Parameter parameters;
    parameters.diffusion_kernel_calc = c.compute;
    parameters.diffusion_kernel_input = !c.kernel_file.empty();
    parameters.diffusion_kernel_file = c.kernel_file;
    EXPECT_EQ(streamed_path_obstacle(c.network, parameters), c.expected) << c.name;
  }
}

}  // namespace
