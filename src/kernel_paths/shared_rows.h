#pragma once
// The second look at the kernel's rows shared between the ranks: the kernel file the ranks
// have just written is read again by blocks, each block by the rank that wrote it (so it
// parses only its own text, at the offsets the write gave it). Each rank builds the lists of
// its blocks, which rank 0 joins in file order; for the looks that only count entries the rows
// go to rank 0, where they are visited as in one process: of the other ranks' rows only the
// entries at or above a floor travel (a small part of the kernel), and rank 0 sees NaN, which
// reaches no threshold, in place of the rest.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "clustering/candidates.h"
#include "core/ranks.h"
#include "propagation/kernel_file.h"
#include "kernel_paths/shared_kernel.h"

class Kept_rows;
class Kernel_row_computer;

// Rank 0: visits the rows of the file at path (n columns, written in blocks) in file order,
// each block read and parsed by the rank b % R that wrote it. False, having visited nothing,
// when the rows are not shared (one rank, or a file whose size is not that of the blocks): the
// caller reads the file itself. floor: the loosest threshold visit compares entries with; the
// rows of other ranks reach visit with NaN wherever they were below it.
bool visit_shared_rows(Ranks& ranks, const std::string& path, std::size_t n, const std::vector<Kernel_block>& blocks,
                       const Kernel_rows_visitor& visit, double floor);

// Rank 0: visits rows [0, n) computed again by the expansion, in file order, each block of
// shared_block_rows(n, R) rows computed by rank b % R (whose own expansion, made for the shared
// -D step, computes the same rows to the bit). False, having visited nothing, when the rows
// are not shared. Throws the -D step's message when a row is not finite.
// through_text: the rows as the kernel file reads them back (rows must then compute them so on
// rank 0, see rows_through_kernel_text; the followers round their own). kept: each rank takes
// its rows from those it kept from -D where it holds them (rows must then do so on rank 0, see
// kept_kernel_rows; the followers use their own).
bool visit_computed_rows(Ranks& ranks, Kernel_row_computer& rows, std::size_t n, const Kernel_rows_visitor& visit,
                         double floor, bool through_text = false, bool kept = false);

// Rank 0: as visit_shared_rows and visit_computed_rows, but each rank builds the lists of its
// own blocks with builders made alike builder and genes (either may be null: no such lists), and
// rank 0 keeps them in file order, calling kept() after each block. Should kept() throw (the
// lists outgrew their memory), the other ranks' blocks still go by, dropped, and the look ends
// by throwing it. False, having built nothing, when the rows are not shared.
bool build_lists_from_shared_rows(Ranks& ranks, const std::string& path, std::size_t n,
                                  const std::vector<Kernel_block>& blocks, Candidate_builder* builder,
                                  Gene_lists_builder* genes, const std::function<void()>& kept);
bool build_lists_from_computed_rows(Ranks& ranks, Kernel_row_computer& rows, bool through_text, std::size_t n,
                                    Candidate_builder* builder, Gene_lists_builder* genes,
                                    const std::function<void()>& kept, bool from_kept = false);

// A follower, given the task's bytes after the tag: reads or computes its blocks (with
// rows, its expansion from the shared -D step, and kept, the rows it kept from it, if any)
// and sends their rows or their lists.
void serve_rows(Ranks& ranks, std::string_view task, Kernel_row_computer* rows, const Kept_rows* kept = nullptr);
