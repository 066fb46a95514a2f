#pragma once
// Kernel matrices as the tests compare them.
#include <cstddef>
#include <vector>

#include "core/kernel_matrix.h"

namespace test_support {

// The kernel's rows in gene order, row-major, as a streamed kernel hands them out: row r holds
// element (r, c).
inline std::vector<double> row_major(const Kernel_matrix& kernel) {
  const auto n = static_cast<std::size_t>(kernel.rows());
  std::vector<double> rows(n * n);
  for (std::size_t r = 0; r < n; ++r)
    for (std::size_t c = 0; c < n; ++c)
      rows[r * n + c] = kernel(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(c));
  return rows;
}

}  // namespace test_support
