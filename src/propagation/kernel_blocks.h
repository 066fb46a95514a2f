#pragma once
// How the streamed kernel is cut into blocks of rows: computed, written or read a block at a
// time, never held whole.
#include <cstddef>

#include "propagation/kernel_file.h"

// Rows computed, written or read at once on the streamed path for a network of n genes: about
// 64 MiB of doubles, at least two 16-row batches per thread, a multiple of 16 (the expansion's
// width), never more than n.
std::size_t streamed_block_rows(std::size_t n);

class Chebyshev_rows;

// Computes the expansion's rows [first, n) a block of streamed_block_rows at a time and hands
// each block to visit. Throws kernel_not_computed() when a row is not finite.
void compute_kernel_rows(Chebyshev_rows& rows, std::size_t first, const Kernel_rows_visitor& visit);
