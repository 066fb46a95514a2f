#pragma once
// The -D step shared between ranks. Block b of the kernel's rows (blocks of block_rows rows in
// gene order) goes to rank b % R. The blocks are written in rounds of R: each rank formats
// its block's text, the lengths are exchanged, and each writes its text at the file's
// running offset plus the lengths of the lower ranks' blocks, so the file gets the bytes the
// one-process writer gives and no rank holds more than its block. The values on the edges
// are then exchanged so that every rank holds all of them.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/parameter.h"
#include "core/ranks.h"
#include "kernel_paths/kept_rows.h"
#include "files/output_file.h"

class Kernel_row_computer;
class PPI;

// Where a block of rows went in the kernel file.
struct Kernel_block {
  std::uint64_t first = 0, count = 0;    // rows
  std::uint64_t offset = 0, length = 0;  // bytes
};

struct Shared_kernel {
  bool computed = true;  // false: a block's rows could not be computed (not finite)
  bool stopped = false;  // rank 0 was asked to stop
  Write_status status = Write_status::cannot_open;
  // By adjacency entry, on every rank when the kernel was computed and nothing stopped: the
  // values and the values after their trip through the file's text.
  std::vector<double> values, rounded;
  // Every block of the file written whole, in file order (on every rank).
  std::vector<Kernel_block> blocks;
};

// Rows per block when ranks share a kernel of n genes: the streamed path's blocks, smaller
// when that leaves a rank fewer than four blocks, so that the work spreads evenly. A multiple
// of 16, the expansion's width.
std::size_t shared_block_rows(std::size_t n, std::size_t ranks);

// The -D step of a run that never holds its kernel: computes the rows, writes the kernel file
// (under its temporary name until whole) and gathers the values on the edges. With several
// ranks they share it (compute_kernel_shared below, blocks of shared_block_rows); on one the
// rows are computed and written here, a block of streamed_block_rows at a time, blocks left
// empty. A kernel that cannot be computed leaves no file, not even the part written (computed
// false); a stop request throws Stop_requested (on one rank) or sets stopped. progress, when
// set, is given the fraction of rows done.
// format: the kernel file's (a .npy's header goes first, written by rank 0; the blocks' offsets
// are those of their values). An empty path writes no file (--no_kernel_file).
// kept, when set, takes every block of rows the rank computes (see compute_kernel_shared).
Shared_kernel compute_kernel_streamed(Ranks& ranks, Kernel_row_computer& rows, const PPI& network,
                                      const std::string& path, const std::function<void(double)>& progress,
                                      Kernel_file_format format = Kernel_file_format::text,
                                      std::optional<Kept_rows>* kept = nullptr);

// Collective. Writes the kernel to path (under its temporary name until whole; rank 0
// creates, renames or removes it) and gathers the edge values. progress, when set, is given
// the fraction of rows done. kept: rank 0's rows to keep, as planned (empty: none), made
// alike on the followers into theirs; each rank keeps the blocks it computes.
Shared_kernel compute_kernel_shared(Ranks& ranks, Kernel_row_computer& rows, const PPI& network, const std::string& path,
                                    std::size_t block_rows, const std::function<void(double)>& progress,
                                    Kernel_file_format format = Kernel_file_format::text,
                                    std::optional<Kept_rows>* kept = nullptr);

// The packed edge values of the blocks a rank computed, block after block: for each block
// the values of its adjacency entries, then their rounded copies.
void pack_edge_values(const PPI& network, std::size_t first, std::size_t count, const std::vector<double>& values,
                      const std::vector<double>& rounded, std::string& packed);
// Unpacks every rank's packed blocks (blocks dealt b % ranks) into values and rounded; false
// when the bytes do not match the blocks.
bool unpack_edge_values(const PPI& network, std::size_t block_rows, const std::vector<std::string>& packed,
                        std::vector<double>& values, std::vector<double>& rounded);
