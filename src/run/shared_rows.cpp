#include "run/shared_rows.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <istream>
#include <limits>
#include <stdexcept>
#include <streambuf>

#include "core/run_error.h"
#include "core/stop.h"
#include "input/input_file.h"
#include "propagation/chebyshev_kernel.h"

namespace {

Ranks* sharing_ranks = nullptr;
char rows_tag = 0;

// The byte ranges of a file one after the other, as one stream, read a few MiB at a time into
// one buffer.
class Ranges_buffer : public std::streambuf {
 public:
  Ranges_buffer(int fd, std::vector<Kernel_block> ranges) : fd_(fd), ranges_(std::move(ranges)), buffer_(4 << 20) {}

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    while (range_ < ranges_.size() && done_ == ranges_[range_].length) {
      ++range_;
      done_ = 0;
    }
    if (range_ == ranges_.size()) return traits_type::eof();
    const Kernel_block& range = ranges_[range_];
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), range.length - done_));
    ssize_t got;
    do {
      got = ::pread(fd_, buffer_.data(), want, static_cast<off_t>(range.offset + done_));
    } while (got < 0 && errno == EINTR);
    if (got <= 0) throw cannot_read(Input_file::diffusion_kernel);
    done_ += static_cast<std::uint64_t>(got);
    setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
    return traits_type::to_int_type(*gptr());
  }

 private:
  int fd_;
  std::vector<Kernel_block> ranges_;
  std::vector<char> buffer_;
  std::size_t range_ = 0;
  std::uint64_t done_ = 0;
};

// A block's entries at or above floor, row by row: the end of each row's entries, then
// their columns, then their values. What the lists need of a block, a small part of its rows.
void pack_entries(const double* rows, std::size_t count, std::size_t n, double floor, std::string& out) {
  std::vector<std::uint64_t> ends(count);
  std::vector<std::uint32_t> columns;
  std::vector<double> values;
  for (std::size_t k = 0; k < count; ++k) {
    const double* row = rows + k * n;
    for (std::size_t c = 0; c < n; ++c)
      if (row[c] >= floor) {
        columns.push_back(static_cast<std::uint32_t>(c));
        values.push_back(row[c]);
      }
    ends[k] = columns.size();
  }
  out.clear();
  pack_vector(ends, out);
  pack_vector(columns, out);
  pack_vector(values, out);
}

// The rows of a block from pack_entries' bytes: its entries in place, NaN (which reaches no
// threshold) everywhere else. False when the bytes are not such a block of count rows.
bool unpack_entries(std::string_view bytes, std::size_t count, std::size_t n, std::vector<double>& rows,
                    std::vector<std::uint64_t>& ends, std::vector<std::uint32_t>& columns,
                    std::vector<double>& values) {
  std::size_t at = 0;
  if (!unpack_vector(bytes, at, ends) || !unpack_vector(bytes, at, columns) || !unpack_vector(bytes, at, values) ||
      at != bytes.size() || ends.size() != count || columns.size() != values.size())
    return false;
  rows.assign(count * n, std::numeric_limits<double>::quiet_NaN());
  std::uint64_t e = 0;
  for (std::size_t k = 0; k < count; ++k) {
    if (ends[k] < e || ends[k] > columns.size()) return false;
    for (; e < ends[k]; ++e) {
      if (columns[e] >= n) return false;
      rows[k * n + columns[e]] = values[e];
    }
  }
  return e == columns.size();
}

// Hands blocks on to rank 0, which visits every block in file order: its own whole, then
// those of ranks 1 to R - 1 of the same round, of which only the entries at or above floor
// travel (the loosest threshold any list of the run is built for; nothing below it can count).
// Rank 0 holds its block and one received block at a time.
class Block_passer {
 public:
  Block_passer(Ranks& ranks, std::size_t n, const std::vector<Kernel_block>& blocks, const Kernel_rows_visitor* visit,
               double floor)
      : ranks_(ranks), n_(n), blocks_(blocks), visit_(visit), floor_(floor) {}

  // This rank's block b, whole in rows (count x n doubles).
  void block_done(std::size_t b, std::string& rows) {
    const auto me = static_cast<std::size_t>(ranks_.rank()), parts = static_cast<std::size_t>(ranks_.size());
    const std::size_t round = b / parts;
    if (me != 0) {
      pack_entries(reinterpret_cast<const double*>(rows.data()), rows.size() / (n_ * sizeof(double)), n_, floor_,
                   packed_);
      ranks_.pass(static_cast<int>(me), 0, packed_);
      return;
    }
    const Kernel_block& own = blocks_[b];
    visit(own, reinterpret_cast<const double*>(rows.data()));
    for (std::size_t r = 1; r < parts && round * parts + r < blocks_.size(); ++r) {
      const Kernel_block& block = blocks_[round * parts + r];
      ranks_.pass(static_cast<int>(r), 0, received_);
      if (failure_) continue;
      if (!unpack_entries(received_, static_cast<std::size_t>(block.count), n_, rows_, ends_, columns_, values_))
        throw std::runtime_error("a rank sent rows that do not fit its block");
      visit(block, rows_.data());
    }
  }

  // Rank 0, once every block went by: what the visitor threw, if anything.
  void finish() {
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  // A visitor may give up on the rows (the lists outgrew their memory) and the run go on
  // without them, but the other ranks still hand on the rest of their blocks: taken and
  // dropped, so that the ranks meet at the next task in step. A stop request ends the job
  // at once.
  void visit(const Kernel_block& block, const double* rows) {
    if (failure_) return;
    try {
      (*visit_)(static_cast<std::size_t>(block.first), static_cast<std::size_t>(block.count), rows);
    } catch (...) {
      if (stop_requested()) throw;
      failure_ = std::current_exception();
    }
  }

  Ranks& ranks_;
  std::size_t n_;
  const std::vector<Kernel_block>& blocks_;
  const Kernel_rows_visitor* visit_;
  double floor_;
  std::string received_, packed_;
  std::vector<double> rows_;
  std::vector<std::uint64_t> ends_;
  std::vector<std::uint32_t> columns_;
  std::vector<double> values_;
  std::exception_ptr failure_;
};

// This rank's blocks (b % R == rank) parsed in one go, as one stream, and handed on.
void run_rows_share(Ranks& ranks, const std::string& path, std::size_t n, const std::vector<Kernel_block>& blocks,
                    const Kernel_rows_visitor* visit, double floor) {
  const auto me = static_cast<std::size_t>(ranks.rank()), parts = static_cast<std::size_t>(ranks.size());
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw cannot_read(Input_file::diffusion_kernel);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  std::vector<std::size_t> mine;  // indices into blocks
  std::vector<Kernel_block> ranges;
  for (std::size_t b = me; b < blocks.size(); b += parts) {
    mine.push_back(b);
    ranges.push_back(blocks[b]);
  }
  Block_passer passer(ranks, n, blocks, visit, floor);
  std::string rows;
  std::size_t current = 0;   // into mine
  std::uint64_t filled = 0;  // rows of the current block so far
  Ranges_buffer buffer(fd, ranges);
  std::istream in(&buffer);
  // As the scan reloads its own file (see the one-process second look).
  Kernel_read_rules reload;
  reload.strip_carriage_return = false;
  reload.require_all_lines = false;
  std::uint64_t expected = 0;
  for (const auto& range : ranges) expected += range.count;
  const auto read = read_kernel_rows(
      in, n,
      [&](std::size_t, std::size_t count, const double* values) {
        for (std::size_t k = 0; k < count; ++k) {
          if (current == mine.size()) throw std::runtime_error("the kernel file changed while the ranks read it");
          const Kernel_block& block = blocks[mine[current]];
          if (filled == 0) rows.resize(static_cast<std::size_t>(block.count) * n * sizeof(double));
          std::memcpy(rows.data() + filled * n * sizeof(double), values + k * n, n * sizeof(double));
          if (++filled == block.count) {
            passer.block_done(mine[current], rows);
            ++current;
            filled = 0;
          }
        }
      },
      reload);
  if (read.rows != expected || current != mine.size())
    throw std::runtime_error("the kernel file changed while the ranks read it");
  passer.finish();
}

// The blocks of the shared -D step, without their places in a file.
std::vector<Kernel_block> row_blocks(std::size_t n, std::size_t parts) {
  const std::size_t block_rows = shared_block_rows(n, parts);
  std::vector<Kernel_block> blocks;
  for (std::size_t first = 0; first < n; first += block_rows) blocks.push_back({first, std::min(block_rows, n - first), 0, 0});
  return blocks;
}

// This rank's blocks computed by the expansion and handed on.
void run_computed_share(Ranks& ranks, Chebyshev_rows& expansion, std::size_t n, const Kernel_rows_visitor* visit,
                        double floor) {
  const auto me = static_cast<std::size_t>(ranks.rank()), parts = static_cast<std::size_t>(ranks.size());
  const std::vector<Kernel_block> blocks = row_blocks(n, parts);
  Block_passer passer(ranks, n, blocks, visit, floor);
  std::string rows;
  for (std::size_t b = me; b < blocks.size(); b += parts) {
    const Kernel_block& block = blocks[b];
    rows.resize(static_cast<std::size_t>(block.count) * n * sizeof(double));
    if (!expansion.rows(static_cast<std::size_t>(block.first), static_cast<std::size_t>(block.count),
                        reinterpret_cast<double*>(rows.data())))
      throw fail_stdout("Tavenor 2.0 is unable to calculate your network's diffusion kernel!\n");
    passer.block_done(b, rows);
  }
  passer.finish();
}

enum class Rows_from : std::uint8_t { file, expansion };

}  // namespace

void share_rows(Ranks& ranks, char tag) {
  if (ranks.size() == 1) return;
  sharing_ranks = &ranks;
  rows_tag = tag;
}

bool visit_shared_rows(const std::string& path, std::size_t n, const std::vector<Kernel_block>& blocks,
                       const Kernel_rows_visitor& visit, double floor) {
  if (!sharing_ranks || blocks.empty()) return false;
  struct stat info {};
  const Kernel_block& last = blocks.back();
  if (::stat(path.c_str(), &info) != 0 || static_cast<std::uint64_t>(info.st_size) != last.offset + last.length ||
      last.first + last.count != n)
    return false;
  std::string task(1, rows_tag);
  const Rows_from from = Rows_from::file;
  append_bytes(task, &from, 1);
  const std::uint64_t columns = n;
  append_bytes(task, &columns, 1);
  append_bytes(task, &floor, 1);
  pack_vector(blocks, task);
  task += path;
  sharing_ranks->broadcast(task);
  run_rows_share(*sharing_ranks, path, n, blocks, &visit, floor);
  return true;
}

bool visit_computed_rows(Chebyshev_rows& rows, std::size_t n, const Kernel_rows_visitor& visit, double floor) {
  if (!sharing_ranks) return false;
  std::string task(1, rows_tag);
  const Rows_from from = Rows_from::expansion;
  append_bytes(task, &from, 1);
  const std::uint64_t columns = n;
  append_bytes(task, &columns, 1);
  append_bytes(task, &floor, 1);
  sharing_ranks->broadcast(task);
  run_computed_share(*sharing_ranks, rows, n, &visit, floor);
  return true;
}

void serve_rows(Ranks& ranks, std::string_view task, Chebyshev_rows* rows) {
  std::size_t at = 0;
  Rows_from from = Rows_from::file;
  std::uint64_t n = 0;
  double floor = 0;
  if (!take_bytes(task, at, &from, 1) || !take_bytes(task, at, &n, 1) || !take_bytes(task, at, &floor, 1))
    throw std::runtime_error("a rank received a rows task it cannot read");
  if (from == Rows_from::expansion) {
    if (!rows || rows->size() != n) throw std::runtime_error("a rank was asked for rows it cannot compute");
    run_computed_share(ranks, *rows, static_cast<std::size_t>(n), nullptr, floor);
    return;
  }
  std::vector<Kernel_block> blocks;
  if (!unpack_vector(task, at, blocks)) throw std::runtime_error("a rank received a rows task it cannot read");
  run_rows_share(ranks, std::string(task.substr(at)), static_cast<std::size_t>(n), blocks, nullptr, floor);
}
