#pragma once
// The kernel matrix: n x n doubles, column-major (leading dimension n, as LAPACK expects),
// row and column i belonging to the i-th network gene in gene order (ascending bytewise
// order of the names). Filled by the -D step or from a kernel file, read by the clustering.
#include <Eigen/Dense>

using Kernel_matrix = Eigen::MatrixXd;

// A read-only look at a kernel laid out as Kernel_matrix is (column-major, contiguous,
// leading dimension n), wherever its values live: the core's own matrix, or a caller's buffer
// (a memory-mapped array, say), which the steps that only read the kernel then never copy.
// Made from a Kernel_matrix or a contiguous column-major Eigen::Map without a copy.
using Kernel_view = Eigen::Ref<const Eigen::MatrixXd>;
