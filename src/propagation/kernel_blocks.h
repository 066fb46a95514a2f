#pragma once
// How the streamed kernel is cut into blocks of rows: computed, written or read a block at a
// time, never held whole.
#include <cstddef>
#include <memory>
#include <vector>

#include "core/run_error.h"
#include "propagation/kernel_file.h"

class PPI;

// A kernel computed a block of rows at a time: what the streamed path, the ranks and the later
// looks at the rows compute. The one place a new kind of kernel plugs into them
// (diffusion_kernel_rows in diffusion_kernel.h makes the run's).
class Kernel_row_computer {
 public:
  virtual ~Kernel_row_computer() = default;
  // Genes: the rows, and the values in each.
  virtual std::size_t size() const = 0;
  // False when no row can be computed (an expansion that would need too many terms).
  virtual bool usable() const = 0;
  // Rows first .. first + count - 1 into out (count x size(), row-major), the same values
  // whatever the range, the order of the calls or the thread count. False when an entry is
  // not finite or the range is not inside the kernel. May run its own OpenMP loop; call from
  // one thread.
  virtual bool rows(std::size_t first, std::size_t count, double* out) = 0;
};

// rows' values as the kernel file reads them back (through_kernel_text): the rows a scan sees
// after -D when it has no file to reload (--no_kernel_file). rows must outlive the result.
std::unique_ptr<Kernel_row_computer> rows_through_kernel_text(Kernel_row_computer& rows);

// Rows computed, written or read at once on the streamed path for a network of n genes: about
// 64 MiB of doubles, at least two 16-row batches per thread, a multiple of 16 (the expansion's
// width), never more than n.
std::size_t streamed_block_rows(std::size_t n);

// Entry e of the network's adjacency (row a, neighbour b) takes K(a, b) from rows first ..
// first + count - 1 (row-major), and with rounded its value through_kernel_text too; both
// vectors hold one value per adjacency entry.
void take_edge_values(const PPI& network, std::size_t first, std::size_t count, const double* rows,
                      std::vector<double>& values, std::vector<double>* rounded);

// Kernel values closer than this, relatively, are one value: the methods' rounding moves a
// value by some 1e-16 of it, the six digits of the file by 5e-6.
inline constexpr double same_value_tolerance = 1e-12;

// The distinct values of the edges in the order similarity_values gives them: ascending, the
// first of equal values (0 before -0 when 0 came first on the edges) kept; values within
// same_value_tolerance of the one kept before them are the same value.
std::vector<double> distinct_values(std::vector<double> values);

// What the -D step says when the kernel cannot be computed (an entry not finite, or LAPACK
// failing), on every path.
Run_exit kernel_not_computed();

// Computes rows [first, n) a block of streamed_block_rows at a time and hands each block to
// visit. Throws kernel_not_computed() when a row is not finite.
void compute_kernel_rows(Kernel_row_computer& rows, std::size_t first, const Kernel_rows_visitor& visit);
