#pragma once
// The kernel's rows kept from the -D step, only their entries at or above a floor, for the
// looks after it, which would otherwise reload the file just written or compute every row
// again. The looks compare entries with thresholds at or above the floor only, so the few
// entries above it are all they need; the rest come back as NaN, which reaches no threshold.
// Ranks sharing -D each keep their own blocks.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class Kernel_row_computer;

class Kept_rows {
 public:
  // Rows of n values, each entry kept when its value (through_kernel_text first, with
  // through_text) is at or above floor, a positive number. Past cap bytes everything kept is
  // let go and the rows are no longer whole.
  Kept_rows(std::size_t n, double floor, bool through_text, std::uint64_t cap);

  // Rows first .. first + count - 1 (row-major, n values each), blocks taken in ascending
  // order; a block before the end of the last lets everything go. In parallel (OpenMP).
  void take(std::size_t first, std::size_t count, const double* rows);

  // Whether nothing was let go and the floor is no higher than floor: the rows held then have
  // every entry a look at thresholds from floor up compares.
  bool covers(double floor) const;

  // Whether rows first .. first + count - 1 were all taken and are held.
  bool holds(std::size_t first, std::size_t count) const;

  // Rows first .. first + count - 1 into out as they were taken, NaN below the floor. The rows
  // must be held.
  void fill(std::size_t first, std::size_t count, double* out) const;

  std::size_t size() const { return n_; }
  double floor() const { return floor_; }
  bool through_text() const { return through_text_; }
  std::uint64_t cap() const { return cap_; }
  std::uint64_t bytes() const { return bytes_; }

 private:
  struct Block {
    std::size_t first = 0, count = 0;
    std::vector<std::uint64_t> ends;  // end of each row's entries
    std::vector<std::uint32_t> columns;
    std::vector<double> values;
  };
  void let_go();
  // The block holding row, or blocks_.size().
  std::size_t block_of(std::size_t row) const;

  std::size_t n_;
  double floor_;
  bool through_text_;
  std::uint64_t cap_;
  std::uint64_t bytes_ = 0;
  std::size_t next_ = 0;  // the end of the last block taken
  bool whole_ = true;
  std::vector<Block> blocks_;
};

// The rows of kept where it holds them, of rest elsewhere (rest gives the values kept would
// have held: through the text when kept's are). Both must outlive the result.
std::unique_ptr<Kernel_row_computer> kept_kernel_rows(const Kept_rows& kept, Kernel_row_computer& rest);
