#pragma once
// The kernel's rows, looked at again and again: where the scan, the clustering and the
// permutations of a run that never holds the kernel whole take their entries from. One small
// interface with one implementation per source; the looks themselves (clustering/list_plan.h)
// are written once against it.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "clustering/candidates.h"
#include "core/kernel_matrix.h"
#include "core/ranks.h"
#include "propagation/kernel_file.h"
#include "kernel_paths/shared_kernel.h"

class Kernel_row_computer;
class Kept_rows;

class Kernel_rows {
 public:
  virtual ~Kernel_rows() = default;

  // Genes: the rows, and the values in each.
  virtual std::size_t size() const = 0;

  // Hands every row to visit in gene order, a block at a time (row-major, valid during the
  // call). Sources shared between ranks may hand NaN for the other ranks' entries below the
  // floor they were made with, which no list compares with anything.
  virtual void visit(const Kernel_rows_visitor& visit) = 0;

  // Fills builder and genes (either may be null) with every row, calling kept() after each
  // block; kept() may throw to end the look. Here from visit; sources shared between ranks
  // have each rank build the lists of its own blocks.
  virtual void build_lists(Candidate_builder* builder, Gene_lists_builder* genes, const std::function<void()>& kept);
};

// A kernel held whole (its row r is element (r, c) of the matrix, see visit_kernel_rows). The
// matrix must outlive the source.
std::unique_ptr<Kernel_rows> held_kernel_rows(const Kernel_view& kernel);

// The file of --diffusion_kernel read again, n columns, with the reader's checks and messages.
std::unique_ptr<Kernel_rows> kernel_file_rows(const std::string& path, std::size_t n);

// The file -D has just written, read again as the scan reloads it (carriage returns kept, a
// shorter file leaving its missing rows to the expansion). With several ranks that wrote it
// in blocks, each block is read by its rank (clustering/shared_rows.h); floor as above.
std::unique_ptr<Kernel_rows> written_kernel_rows(Ranks& ranks, const std::string& path, std::size_t n,
                                                 std::vector<Kernel_block> blocks, Kernel_row_computer& expansion,
                                                 double floor);

// The expansion's rows computed again. shared: the ranks computed the -D step together, and
// each computes its own blocks again; floor as above. through_text: each value as the kernel
// file would read it back, for a scan after -D with no file to reload (--no_kernel_file).
// kept: the rows kept from -D (through the text as through_text says), taken where held, on
// each rank its own; they must cover floor and outlive the result.
std::unique_ptr<Kernel_rows> computed_kernel_rows(Ranks& ranks, Kernel_row_computer& expansion, bool shared, double floor,
                                                  bool through_text = false, const Kept_rows* kept = nullptr);
