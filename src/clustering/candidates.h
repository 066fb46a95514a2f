#pragma once
// The kernel entries a clustering pass can hit, gathered straight from the kernel. A gene is
// similar to an earlier one when K(later, earlier) >= threshold, so entries below the loosest
// threshold of a pass (or of a whole scan) can never matter; at the thresholds users pick they
// are nearly all entries, and skipping them keeps the passes' scratch far below the kernel's
// own n^2 doubles.
//
// Built once, then only read: safe to share between threads.
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include "clustering/merge_order.h"
#include "clustering/module_slots.h"
#include "core/kernel_matrix.h"
#include "propagation/kernel_file.h"

inline constexpr std::size_t all_rows = std::numeric_limits<std::size_t>::max();

// The lists of the first `rows` genes in merge order: row i holds the positions p < i
// (ascending) whose entry K(gene[i], gene[p]) reaches the loosest threshold.
struct Candidate_lists {
  // The thresholds the lists were built for, ascending, distinct, NaN left out.
  std::vector<double> thresholds;
  std::size_t rows = 0;
  std::vector<std::size_t> offsets;     // row i's entries are [offsets[i], offsets[i+1])
  std::vector<std::uint32_t> position;  // merge position p
  // How many thresholds each entry reaches (1 .. thresholds.size()): the entry is a hit at
  // thresholds[k] exactly when level > k. Empty when there is one threshold, which every
  // entry reaches. A byte instead of the value itself: the thresholds are known in advance.
  std::vector<std::uint8_t> level;

  // Set instead of offsets, position and level by Candidate_builder, which gathers the lists
  // from kernel rows in gene order: row i's entries start at row_position[i] (and
  // row_level[i] when there are levels), row_length[i] of them, in the blocks owned below.
  std::vector<const std::uint32_t*> row_position;
  std::vector<const std::uint8_t*> row_level;
  std::vector<std::uint32_t> row_length;
  std::vector<std::vector<std::uint32_t>> position_blocks;
  std::vector<std::vector<std::uint8_t>> level_blocks;

  // Index of threshold among the thresholds (-0 and 0 are one); thresholds.size() for NaN,
  // which no entry reaches. Throws std::invalid_argument for a threshold not built for.
  std::size_t rank(double threshold) const;

  // Row i's entries, whichever way the lists were built; level is null without levels.
  struct Row {
    const std::uint32_t* position;
    const std::uint8_t* level;
    std::size_t count;
  };
  Row row(std::size_t i) const;
};

// Merge positions [first, end).
struct Position_range {
  std::size_t first = 0, end = 0;
  bool operator==(const Position_range&) const = default;
};

// The lists of one block of rows, built apart from the builder that keeps them (by the rank
// that holds the rows): row k's entries are [start[k], start[k + 1]) of entry, and of level
// when the lists have levels. Empty when the lists take nothing from any row.
struct List_block {
  std::vector<std::size_t> start;
  std::vector<std::uint32_t> entry;
  std::vector<std::uint8_t> level;
};

// The lists of make_candidates gathered from the kernel's rows as they come, in gene order a
// block at a time, for a kernel that is never held whole. The same entries, levels and order.
class Candidate_builder {
 public:
  // thresholds as for make_candidates; all rows of layout.
  Candidate_builder(const Merge_layout& layout, const std::vector<double>& thresholds);
  // Only the rows of merge positions [first, end): the others stay empty, and the lists'
  // rows is end. For a pass fed one range of rows at a time (Merge_run, Scan_run).
  Candidate_builder(const Merge_layout& layout, const std::vector<double>& thresholds, std::size_t first,
                    std::size_t end);

  // Kernel rows first .. first + count - 1 (gene order), row-major, layout.size() values each.
  // Every row is handed in exactly once, in any order of blocks. Uses the OpenMP threads over
  // the rows when called outside a parallel region.
  void add_rows(std::size_t first, std::size_t count, const double* rows);
  // add_rows in two halves: the block's lists, left out of the builder, then kept by this
  // builder or by one made alike on another rank. keep_block throws std::invalid_argument for
  // a block that does not fit count rows or holds entries of rows outside the range.
  List_block build_block(std::size_t first, std::size_t count, const double* rows) const;
  void keep_block(std::size_t first, std::size_t count, List_block block);

  // Bytes the lists hold so far.
  std::uint64_t bytes() const { return bytes_; }

  // What the builder was made with (the thresholds distinct and ascending).
  const Merge_layout& layout() const { return layout_; }
  const std::vector<double>& thresholds() const { return lists_.thresholds; }
  Position_range range() const { return {first_, end_}; }

  // The lists; the builder is spent.
  Candidate_lists finish();

 private:
  const Merge_layout& layout_;
  std::vector<std::uint32_t> position_of_;  // gene -> merge position
  Candidate_lists lists_;
  std::uint64_t bytes_ = 0;
  std::size_t first_ = 0, end_ = 0;  // the merge positions whose rows are kept
};

// The lists of the rows of one range (built by whoever owns the kernel's rows).
using Range_lists = std::function<Candidate_lists(const Position_range&)>;

// How many entries Candidate_builder keeps for each merge position at one threshold, counted
// from the kernel's rows as they come (any order of blocks), so that the lists can be cut into
// ranges of rows before any is built.
class Candidate_counter {
 public:
  Candidate_counter(const Merge_layout& layout, double threshold);
  // As Candidate_builder::add_rows.
  void add_rows(std::size_t first, std::size_t count, const double* rows);
  // Entries by merge position.
  const std::vector<std::uint64_t>& counts() const { return counts_; }

 private:
  const Merge_layout& layout_;
  std::vector<std::uint32_t> position_of_;
  double threshold_;
  std::vector<std::uint64_t> counts_;
};

// The merge positions 0 .. counts.size() - 1 cut into ascending ranges, each as long as its
// lists (entries by position in counts, built for this many distinct thresholds) fit in room
// bytes as Candidate_builder counts them. Empty when the builder's fixed bytes and a single row
// do not fit; one range when everything fits.
std::vector<Position_range> position_ranges(const std::vector<std::uint64_t>& counts, std::size_t thresholds,
                                            std::uint64_t room);

// Candidate_builder's bytes before any entry, for n genes and this many distinct thresholds.
std::uint64_t candidate_fixed_bytes(std::size_t n, std::size_t thresholds);

// Every kernel entry of each gene's row that reaches one threshold, both sides of the
// diagonal, columns ascending: for passes whose merge order is not known when the kernel
// goes by (the permutations of the significance test).
// Built for several thresholds (the permutations covering a scan), the lists hold the
// entries reaching the loosest, each with the count of thresholds it reaches, as
// Candidate_lists do.
struct Gene_lists {
  double threshold = 0;  // the loosest of thresholds; NaN when there is none
  // The thresholds the lists were built for, ascending, distinct, NaN left out.
  std::vector<double> thresholds;
  std::vector<const std::uint32_t*> row_column;  // by gene
  std::vector<std::uint32_t> row_length;
  std::vector<std::vector<std::uint32_t>> blocks;
  // Per entry, how many thresholds it reaches; empty with one threshold or none.
  std::vector<const std::uint8_t*> row_level;
  std::vector<std::vector<std::uint8_t>> level_blocks;

  // As Candidate_lists::rank.
  std::size_t rank(double threshold) const;
};

class Gene_lists_builder {
 public:
  Gene_lists_builder(std::size_t n, double threshold);
  // Any order; NaN ones ignored; at most 255 distinct.
  Gene_lists_builder(std::size_t n, const std::vector<double>& thresholds);
  // As Candidate_builder::add_rows, build_block and keep_block.
  void add_rows(std::size_t first, std::size_t count, const double* rows);
  List_block build_block(std::size_t first, std::size_t count, const double* rows) const;
  void keep_block(std::size_t first, std::size_t count, List_block block);
  std::uint64_t bytes() const { return bytes_; }
  // The thresholds, distinct and ascending.
  const std::vector<double>& thresholds() const { return lists_.thresholds; }
  Gene_lists finish() { return std::move(lists_); }

 private:
  std::size_t n_;
  Gene_lists lists_;
  std::uint64_t bytes_ = 0;
};

// Hands a kernel's rows to visit(first, count, rows) a block at a time, in gene order.
using Kernel_row_source = std::function<void(const Kernel_rows_visitor& visit)>;

// The rows of a held kernel as a streamed kernel hands them out: row r holds K(r, c), which a
// pass reads when gene r comes after gene c (element (r, c) of the column-major matrix, not
// (c, r): the kernel may be symmetric only to rounding). Blocks of a few MiB, copied out of
// the matrix on the OpenMP threads when called outside a parallel region.
void visit_kernel_rows(const Kernel_view& kernel, const Kernel_rows_visitor& visit);

// Lists by gene for thresholds (as Gene_lists_builder takes them) from one look at the rows of
// rows_of, kept while they take at most room bytes. None when they outgrow it; held then
// receives their bytes at that point.
std::optional<Gene_lists> gather_gene_lists(std::size_t n, const std::vector<double>& thresholds,
                                            std::uint64_t room, const Kernel_row_source& rows_of,
                                            std::uint64_t* held = nullptr);

// Fills genes with every row once, calling kept() after each block, which may throw to stop.
using Gene_lists_feed = std::function<void(Gene_lists_builder& genes, const std::function<void()>& kept)>;

// The same, the lists filled by feed (by other ranks, say) instead of from rows.
std::optional<Gene_lists> gather_gene_lists(std::size_t n, const std::vector<double>& thresholds,
                                            std::uint64_t room, const Gene_lists_feed& feed,
                                            std::uint64_t* held = nullptr);

// Lists by gene for thresholds[group] (indices into thresholds) in as few groups as fit:
// build(wanted) gives the lists of the wanted thresholds, or none when they do not fit; the
// group is tried whole, and each half in turn when it does not fit. use(indices, lists) is
// called for each group built (each index in exactly one group, in order); an index whose
// lists do not fit even alone goes to alone(index) instead.
void gene_lists_in_groups(
    const std::vector<double>& thresholds, const std::vector<std::size_t>& group,
    const std::function<std::optional<Gene_lists>(const std::vector<double>& wanted)>& build,
    const std::function<void(const std::vector<std::size_t>& indices, const Gene_lists& lists)>& use,
    const std::function<void(std::size_t index)>& alone);

// Bytes the lists may take for n genes: a fifth of one n x n matrix of doubles, so that a
// whole run stays within 1.2 x 8 n^2 bytes plus a fixed allowance, of which 64 MiB go here
// so that small networks (where a fifth is a few megabytes) keep the fast path; less when
// less memory is available or cap is smaller (list_room_bytes(cap)). The permutations on a held kernel keep their
// lists by gene within it too. Thread-safe.
std::uint64_t candidate_budget_bytes(std::size_t n, std::optional<std::uint64_t> cap);

// The lists for the first `rows` genes of layout (all by default) at the given thresholds
// (any order; NaN ones ignored; at most 255 distinct). Nothing when they would take more than
// budget_bytes: the pass then reads the kernel itself (see Hit_reader). The output does not
// depend on the thread count. Uses the OpenMP threads when called outside a parallel region.
std::optional<Candidate_lists> make_candidates(const Kernel_view& kernel, const Merge_layout& layout,
                                               const std::vector<double>& thresholds, std::uint64_t budget_bytes,
                                               std::size_t rows = all_rows);

// Where a pass reads the entries it compares with its threshold: the kernel held whole,
// candidate lists (of one merge order, built for the threshold among others), or lists by
// gene (built for it among others). One value for all three, so that each pass, the scan and
// the permutations are written once; each source converts to it.
struct Kernel_entries {
  Kernel_entries(const Kernel_matrix& kernel) : kernel(Kernel_view(kernel)) {}
  Kernel_entries(const Kernel_view& kernel) : kernel(kernel) {}
  Kernel_entries(const Candidate_lists& lists) : candidates(&lists) {}
  Kernel_entries(const Gene_lists& lists) : genes(&lists) {}
  std::optional<Kernel_view> kernel;
  const Candidate_lists* candidates = nullptr;
  const Gene_lists* genes = nullptr;
};

// Collects the hits of one pass at one threshold, gene after gene, from any of the entries'
// sources. The kernel is the fallback for loose thresholds (huge beta) where most entries
// pass: it needs no memory beyond one row of scratch and is exact, at the cost of one strided
// read per entry; lists built in chunks would be faster there but would keep every run's
// state alive across chunks. One reader per pass (thread).
class Hit_reader {
 public:
  // Throws std::invalid_argument for lists that were not built for threshold, or lists by
  // gene of another number of genes than layout's.
  Hit_reader(const Merge_layout& layout, Kernel_entries entries, double threshold);

  // The genes whose hits can be read: the rows of candidate lists, or all of them.
  std::size_t rows() const { return rows_; }

  // hits = the distinct slots of the placed genes p < i similar to gene i (i < rows()).
  void collect(Module_slots& modules, std::uint32_t i, std::vector<std::uint32_t>& hits);

 private:
  std::optional<Kernel_view> kernel_;
  const Merge_layout& layout_;
  const Candidate_lists* candidates_ = nullptr;
  const Gene_lists* gene_lists_ = nullptr;
  std::vector<std::uint32_t> position_of_;  // gene -> merge position, for gene_lists_
  std::vector<std::uint32_t> earlier_;      // gene i's earlier hits, for gene_lists_
  double threshold_ = 0;
  std::size_t rank_ = 0;
  std::size_t rows_;
  std::vector<double> row_;  // gene i's entries gathered from the kernel
};
