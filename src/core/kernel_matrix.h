#pragma once
// The kernel matrix: n x n doubles, column-major (leading dimension n, as LAPACK expects),
// row and column i belonging to the i-th network gene in gene order (ascending bytewise
// order of the names). Filled by the -D step or from a kernel file, read by the clustering.
#include <Eigen/Dense>

using Kernel_matrix = Eigen::MatrixXd;

// A read-only look at a kernel, wherever its values live: the core's own matrix, or a
// caller's contiguous buffer in either order (a memory-mapped array, say), which the steps
// that only read the kernel then never copy. A row-major buffer is the kernel itself, not
// its transpose: the kernel may be symmetric only to rounding. Cheap to copy; it owns nothing,
// so the values must outlive it.
class Kernel_view {
 public:
  using Index = Eigen::Index;

  Kernel_view(const Kernel_matrix& kernel) : Kernel_view(kernel.data(), kernel.rows(), kernel.cols(), false) {}

  // rows x columns values; element (i, j) at data[i * columns + j] when row_major, at
  // data[i + j * rows] otherwise.
  Kernel_view(const double* data, Index rows, Index columns, bool row_major)
      : data_(data), rows_(rows), columns_(columns), row_major_(row_major) {}

  Index rows() const { return rows_; }
  Index cols() const { return columns_; }
  bool row_major() const { return row_major_; }
  const double* data() const { return data_; }
  // How far apart (i, j) and (i + 1, j) lie, and (i, j) and (i, j + 1).
  Index row_step() const { return row_major_ ? columns_ : 1; }
  Index column_step() const { return row_major_ ? 1 : rows_; }
  double operator()(Index i, Index j) const { return data_[i * row_step() + j * column_step()]; }

 private:
  const double* data_;
  Index rows_, columns_;
  bool row_major_;
};
