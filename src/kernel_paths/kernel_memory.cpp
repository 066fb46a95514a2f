#include "kernel_paths/kernel_memory.h"

#include <omp.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "core/memory.h"
#include "core/parameter.h"
#include "core/run_error.h"
#include "input/network.h"
#include "propagation/kernel_blocks.h"
#include "propagation/kernel_file.h"
#include "propagation/kernel_kinds.h"
#include "files/line_reader.h"
#include "files/number.h"

namespace {

// n x n matrices the scan (-P) or the clustering (-C) holds at its peak: the kernel, plus its
// candidate lists (or the permutations' lists by gene) in at most 0.2 x 8 n^2 bytes
// (candidate_budget_bytes).
constexpr double scan_or_clustering_matrices = 1.2;

std::size_t thread_count() { return static_cast<std::size_t>(std::max(1, omp_get_max_threads())); }

// Whether the streamed path, when both can be taken, finishes sooner (bench/kernel_memory.py).
// Streamed, -D's expansion writes each block of rows as it comes, and a --diffusion_kernel
// file is read a block at a time, with no n x n matrix to fill; the looks after either take
// the rows' entries they need, kept as they came. A -D planned on the eigensolver, which the
// stream cannot take, would be computed by the expansion instead: more slowly (that is why the
// plan chose the eigensolver), and not to the same last digit.
bool stream_is_faster(const Kernel_memory_inputs& in) {
  if (in.steps.read_file) return !in.steps.compute;
  return in.steps.compute && !in.eigensolver;
}

}  // namespace

std::string streamed_path_obstacle(const PPI& network, const Parameter& parameters) {
  if (parameters.diffusion_kernel_calc && !kernel_rows_usable(network, parameters.kernel()))
    return "its weights are too large for the expansion, and the eigensolver needs the whole matrix";
  struct stat info {};
  if (parameters.diffusion_kernel_input && !parameters.diffusion_kernel_calc &&
      !(::stat(parameters.diffusion_kernel_file.c_str(), &info) == 0 && S_ISREG(info.st_mode)))
    return "the kernel file given is not a regular file, which the streamed path reads twice";
  return {};
}

std::uint64_t streamed_working_bytes(std::size_t n, const Kernel_description& kernel) {
  const std::uint64_t block = std::uint64_t{streamed_block_rows(n)} * n * sizeof(double);
  const std::uint64_t text = kernel_file_block_bytes + n * (max_double_text + 1);
  const std::uint64_t scratch = thread_count() * kernel_rows_scratch_bytes(kernel, n);
  const std::uint64_t reader = Line_reader::block_size + kernel_file_block_bytes;
  // The block, the candidate builders' copies of one block's entries at worst, the scratch,
  // the writer's or the reader's text, and the lists' own per-gene pointers.
  return 2 * block + scratch + text + reader + std::uint64_t{n} * 40;
}

Kernel_steps kernel_steps_of(const Parameter& parameters) {
  Kernel_steps steps;
  steps.compute = parameters.diffusion_kernel_calc;
  steps.read_file = parameters.diffusion_kernel_input;
  steps.scan = parameters.parameter_greedy_search;
  steps.cluster = parameters.clustering_calc;
  steps.permutations = parameters.clustering_calc ? parameters.permutations : 0;
  return steps;
}

double matrix_path_peak_matrices(const Kernel_memory_inputs& inputs) {
  double peak = 1;
  if (inputs.steps.compute) peak = inputs.kernel_step_matrices;
  if (inputs.steps.scan || inputs.steps.cluster) peak = std::max(peak, scan_or_clustering_matrices);
  return peak;
}

Kernel_memory choose_kernel_memory(const Kernel_memory_inputs& inputs) {
  if (!inputs.steps.compute && !inputs.steps.read_file) return Kernel_memory::matrix;
  if (inputs.requested == Kernel_memory::matrix) return Kernel_memory::matrix;
  if (inputs.requested == Kernel_memory::stream) {
    if (!inputs.obstacle.empty())
      throw fail_stderr("The kernel cannot be streamed for this run: " + inputs.obstacle + ".\n");
    return Kernel_memory::stream;
  }
  if (!inputs.obstacle.empty()) return Kernel_memory::matrix;
  if (stream_is_faster(inputs)) return Kernel_memory::stream;
  const double n = static_cast<double>(inputs.genes);
  const double peak = matrix_path_peak_matrices(inputs) * 8.0 * n * n;
  // A quarter more than the estimate, for what it leaves out (the network, the scan's runs).
  return memory_fits(static_cast<std::uint64_t>(peak * 1.25), inputs.available) ? Kernel_memory::matrix
                                                                                 : Kernel_memory::stream;
}

Kernel_memory_inputs kernel_memory_inputs(const Parameter& parameters, const PPI& network,
                                          const Run_settings& settings) {
  Kernel_memory_inputs inputs;
  inputs.steps = kernel_steps_of(parameters);
  inputs.genes = network.size();
  if (inputs.steps.compute) {
    const Kernel_plan plan =
        plan_kernel(network, parameters.kernel(), settings.kernel_method, false);
    inputs.eigensolver = plan.method == Kernel_method::dense;
    inputs.kernel_step_matrices = plan.peak_matrices;
  }
  inputs.available = available_memory_bytes();
  inputs.requested = settings.kernel_memory;
  inputs.obstacle = streamed_path_obstacle(network, parameters);
  return inputs;
}

Kernel_memory choose_kernel_memory(const Parameter& parameters, const PPI& network, const Run_settings& settings) {
  return choose_kernel_memory(kernel_memory_inputs(parameters, network, settings));
}
