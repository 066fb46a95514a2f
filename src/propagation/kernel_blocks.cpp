#include "propagation/kernel_blocks.h"

#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "propagation/chebyshev_kernel.h"
#include "propagation/diffusion_kernel.h"

namespace {

// A block of rows is about this big: large enough to keep both threads busy with blocks of 16
// rows and to write long runs of text, small beside any kernel worth streaming.
constexpr std::uint64_t block_target_bytes = std::uint64_t{64} << 20;

}  // namespace

std::size_t streamed_block_rows(std::size_t n) {
  const std::size_t width = 16;
  const auto threads = static_cast<std::size_t>(std::max(1, omp_get_max_threads()));
  const std::size_t least = 2 * width * threads;
  std::size_t rows = static_cast<std::size_t>(block_target_bytes / (sizeof(double) * std::max<std::size_t>(n, 1)));
  rows = std::max(least, (rows / width) * width);
  return std::max<std::size_t>(1, std::min(rows, n));
}

std::unique_ptr<Kernel_row_computer> diffusion_kernel_rows(const PPI& network, double beta) {
  return std::make_unique<Chebyshev_rows>(graph_of(network), beta);
}

void compute_kernel_rows(Kernel_row_computer& rows, std::size_t first, const Kernel_rows_visitor& visit) {
  const std::size_t n = rows.size();
  const std::size_t block = streamed_block_rows(n);
  std::vector<double> buffer(block * n);
  for (std::size_t at = first; at < n; at += block) {
    const std::size_t count = std::min(block, n - at);
    if (!rows.rows(at, count, buffer.data())) throw kernel_not_computed();
    visit(at, count, buffer.data());
  }
}
