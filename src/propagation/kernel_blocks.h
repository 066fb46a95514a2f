#pragma once
// How the streamed kernel is cut into blocks of rows: computed, written or read a block at a
// time, never held whole.
#include <cstddef>

// Rows computed, written or read at once on the streamed path for a network of n genes: about
// 64 MiB of doubles, at least two 16-row batches per thread, a multiple of 16 (the expansion's
// width), never more than n.
std::size_t streamed_block_rows(std::size_t n);
