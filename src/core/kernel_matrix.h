#pragma once
// The kernel matrix: n x n doubles, column-major (leading dimension n, as LAPACK expects),
// row and column i belonging to the i-th network gene in gene order (ascending bytewise
// order of the names). Filled by the -D step or from a kernel file, read by the clustering.
#include <Eigen/Dense>

using Kernel_matrix = Eigen::MatrixXd;
