#include "propagation/kernel_blocks.h"

#include <omp.h>

#include <algorithm>
#include <cstdint>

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
