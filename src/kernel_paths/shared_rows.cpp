#include "kernel_paths/shared_rows.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <istream>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <streambuf>

#include "core/run_error.h"
#include "core/stop.h"
#include "input/input_file.h"
#include "propagation/kernel_blocks.h"
#include "kernel_paths/kept_rows.h"
#include "propagation/diffusion_kernel.h"
#include "files/npy_header.h"

namespace {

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

// What a look at the rows does with each block. The rank holding a block other than rank 0
// packs what rank 0 needs of it; rank 0 takes its own blocks whole and the others' packed, in
// file order.
class Block_work {
 public:
  virtual ~Block_work() = default;
  virtual void pack(const Kernel_block& block, const double* rows, std::string& out) = 0;
  virtual void own(const Kernel_block& block, const double* rows) = 0;
  virtual void take(const Kernel_block& block, std::string_view bytes) = 0;
};

// The rows themselves for rank 0's visitor: of the other ranks' blocks only the entries at or
// above floor travel (the loosest threshold any list of the run is built for; nothing below it
// can count). Rank 0 holds its block and one received block at a time.
class Rows_work final : public Block_work {
 public:
  Rows_work(std::size_t n, const Kernel_rows_visitor* visit, double floor) : n_(n), visit_(visit), floor_(floor) {}

  void pack(const Kernel_block& block, const double* rows, std::string& out) override {
    pack_entries(rows, static_cast<std::size_t>(block.count), n_, floor_, out);
  }
  void own(const Kernel_block& block, const double* rows) override {
    (*visit_)(static_cast<std::size_t>(block.first), static_cast<std::size_t>(block.count), rows);
  }
  void take(const Kernel_block& block, std::string_view bytes) override {
    if (!unpack_entries(bytes, static_cast<std::size_t>(block.count), n_, rows_, ends_, columns_, values_))
      throw std::runtime_error("a rank sent rows that do not fit its block");
    own(block, rows_.data());
  }

 private:
  std::size_t n_;
  const Kernel_rows_visitor* visit_;
  double floor_;
  std::vector<double> rows_;
  std::vector<std::uint64_t> ends_;
  std::vector<std::uint32_t> columns_;
  std::vector<double> values_;
};

void pack_list_block(const List_block& block, std::string& out) {
  pack_vector(block.start, out);
  pack_vector(block.entry, out);
  pack_vector(block.level, out);
}

bool unpack_list_block(std::string_view bytes, std::size_t& at, List_block& block) {
  return unpack_vector(bytes, at, block.start) && unpack_vector(bytes, at, block.entry) &&
         unpack_vector(bytes, at, block.level);
}

// The candidate lists and the lists by gene (either may be left out: null) of each block built
// by the rank that holds it; rank 0 keeps them in file order, and kept() after each block sees
// what they hold.
class Lists_work final : public Block_work {
 public:
  Lists_work(Candidate_builder* builder, Gene_lists_builder* genes, const std::function<void()>* kept)
      : builder_(builder), genes_(genes), kept_(kept) {}

  void pack(const Kernel_block& block, const double* rows, std::string& out) override {
    const auto [first, count] = span(block);
    out.clear();
    if (builder_) pack_list_block(builder_->build_block(first, count, rows), out);
    if (genes_) pack_list_block(genes_->build_block(first, count, rows), out);
  }
  void own(const Kernel_block& block, const double* rows) override {
    const auto [first, count] = span(block);
    if (builder_) builder_->keep_block(first, count, builder_->build_block(first, count, rows));
    if (genes_) genes_->keep_block(first, count, genes_->build_block(first, count, rows));
    if (kept_) (*kept_)();
  }
  void take(const Kernel_block& block, std::string_view bytes) override {
    const auto [first, count] = span(block);
    std::size_t at = 0;
    List_block lists, by_gene;
    if ((builder_ && !unpack_list_block(bytes, at, lists)) || (genes_ && !unpack_list_block(bytes, at, by_gene)) ||
        at != bytes.size())
      throw std::runtime_error("a rank sent lists that do not fit its block");
    if (builder_) builder_->keep_block(first, count, std::move(lists));
    if (genes_) genes_->keep_block(first, count, std::move(by_gene));
    if (kept_) (*kept_)();
  }

 private:
  static std::pair<std::size_t, std::size_t> span(const Kernel_block& block) {
    return {static_cast<std::size_t>(block.first), static_cast<std::size_t>(block.count)};
  }

  Candidate_builder* builder_;
  Gene_lists_builder* genes_;
  const std::function<void()>* kept_;
};

// Hands blocks on to rank 0, which takes every block in file order: its own, then those of
// ranks 1 to R - 1 of the same round.
class Block_passer {
 public:
  Block_passer(Ranks& ranks, const std::vector<Kernel_block>& blocks, Block_work& work)
      : ranks_(ranks), blocks_(blocks), work_(work) {}

  // This rank's block b, whole in rows (count x n doubles).
  void block_done(std::size_t b, const double* rows) {
    const auto me = static_cast<std::size_t>(ranks_.rank()), parts = static_cast<std::size_t>(ranks_.size());
    const std::size_t round = b / parts;
    if (me != 0) {
      work_.pack(blocks_[b], rows, packed_);
      ranks_.pass(static_cast<int>(me), 0, packed_);
      return;
    }
    run([&] { work_.own(blocks_[b], rows); });
    for (std::size_t r = 1; r < parts && round * parts + r < blocks_.size(); ++r) {
      ranks_.pass(static_cast<int>(r), 0, received_);
      run([&] { work_.take(blocks_[round * parts + r], received_); });
    }
  }

  // Rank 0, once every block went by: what the work threw, if anything.
  void finish() {
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  // The work may give up on the rows (the lists outgrew their memory) and the run go on
  // without them, but the other ranks still hand on the rest of their blocks: taken and
  // dropped, so that the ranks meet at the next task in step. A stop request ends the job
  // at once.
  template <class Step>
  void run(Step step) {
    if (failure_) return;
    try {
      step();
    } catch (...) {
      if (stop_requested()) throw;
      failure_ = std::current_exception();
    }
  }

  Ranks& ranks_;
  const std::vector<Kernel_block>& blocks_;
  Block_work& work_;
  std::string received_, packed_;
  std::exception_ptr failure_;
};

// This rank's blocks (b % R == rank) parsed in one go, as one stream, and handed on.
void run_rows_share(Ranks& ranks, const std::string& path, std::size_t n, const std::vector<Kernel_block>& blocks,
                    Block_work& work) {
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
  Block_passer passer(ranks, blocks, work);
  std::string rows;
  std::size_t current = 0;   // into mine
  std::uint64_t filled = 0;  // rows of the current block so far
  Ranges_buffer buffer(fd, ranges);
  std::istream in(&buffer);
  // As the scan reloads its own file (see the one-process second look).
  Kernel_read_rules reload;
  reload.strip_carriage_return = false;
  reload.require_all_lines = false;
  reload.file_name = path;
  // A .npy file's blocks are its values alone, the header before the first.
  unsigned char first_byte = 0;
  reload.npy_values_only =
      ::pread(fd, &first_byte, 1, 0) == 1 && first_byte == static_cast<unsigned char>(npy_magic[0]);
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
            passer.block_done(mine[current], reinterpret_cast<const double*>(rows.data()));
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
void run_computed_share(Ranks& ranks, Kernel_row_computer& expansion, std::size_t n, Block_work& work) {
  const auto me = static_cast<std::size_t>(ranks.rank()), parts = static_cast<std::size_t>(ranks.size());
  const std::vector<Kernel_block> blocks = row_blocks(n, parts);
  Block_passer passer(ranks, blocks, work);
  std::string rows;
  for (std::size_t b = me; b < blocks.size(); b += parts) {
    const Kernel_block& block = blocks[b];
    rows.resize(static_cast<std::size_t>(block.count) * n * sizeof(double));
    if (!expansion.rows(static_cast<std::size_t>(block.first), static_cast<std::size_t>(block.count),
                        reinterpret_cast<double*>(rows.data())))
      throw kernel_not_computed();
    passer.block_done(b, reinterpret_cast<const double*>(rows.data()));
  }
  passer.finish();
}

// expansion_through_text: the expansion's rows as the kernel file reads them back. kept: the
// rows each rank kept from -D, the rest by the expansion (through the text with
// kept_through_text, as the kept ones are).
enum class Rows_from : std::uint8_t { file, expansion, expansion_through_text, kept, kept_through_text };

Rows_from computed_from(bool through_text, bool kept) {
  if (kept) return through_text ? Rows_from::kept_through_text : Rows_from::kept;
  return through_text ? Rows_from::expansion_through_text : Rows_from::expansion;
}
enum class Rows_for : std::uint8_t { rows, lists };

// The task's head: where the rows come from, what rank 0 wants of them, and n.
std::string task_head(Rows_from from, Rows_for what, std::size_t n) {
  std::string task(1, static_cast<char>(Rank_task::rows));
  append_bytes(task, &from, 1);
  append_bytes(task, &what, 1);
  const std::uint64_t columns = n;
  append_bytes(task, &columns, 1);
  return task;
}

// The builders a follower makes alike rank 0's (their thresholds, range and layout).
void pack_builders(const Candidate_builder* builder, const Gene_lists_builder* genes, std::string& task) {
  const std::uint8_t made[2] = {builder ? std::uint8_t{1} : std::uint8_t{0}, genes ? std::uint8_t{1} : std::uint8_t{0}};
  append_bytes(task, made, 2);
  if (builder) {
    pack_vector(builder->layout().gene, task);
    pack_vector(builder->thresholds(), task);
    const std::uint64_t range[2] = {builder->range().first, builder->range().end};
    append_bytes(task, range, 2);
  }
  if (genes) pack_vector(genes->thresholds(), task);
}

// Runs the look with work (rank 0's, or a follower's made from the task).
void share_look(Ranks& ranks, Rows_from from, std::size_t n, const std::vector<Kernel_block>& blocks,
                const std::string& path, Kernel_row_computer* rows, const Kept_rows* kept, Block_work& work) {
  if (from == Rows_from::file) {
    run_rows_share(ranks, path, n, blocks, work);
    return;
  }
  if (!rows || rows->size() != n) throw std::runtime_error("a rank was asked for rows it cannot compute");
  std::unique_ptr<Kernel_row_computer> through_text, from_kept;
  Kernel_row_computer* source = rows;
  if (from == Rows_from::expansion_through_text || from == Rows_from::kept_through_text) {
    through_text = rows_through_kernel_text(*rows);
    source = through_text.get();
  }
  // A rank that kept nothing (its rows outgrew their room) computes them all.
  if ((from == Rows_from::kept || from == Rows_from::kept_through_text) && kept) {
    from_kept = kept_kernel_rows(*kept, *source);
    source = from_kept.get();
  }
  run_computed_share(ranks, *source, n, work);
}

// Whether the file at path is the one the blocks were written to.
bool written_whole(const std::string& path, std::size_t n, const std::vector<Kernel_block>& blocks) {
  if (blocks.empty()) return false;
  struct stat info {};
  const Kernel_block& last = blocks.back();
  return ::stat(path.c_str(), &info) == 0 && static_cast<std::uint64_t>(info.st_size) == last.offset + last.length &&
         last.first + last.count == n;
}

}  // namespace

bool visit_shared_rows(Ranks& ranks, const std::string& path, std::size_t n, const std::vector<Kernel_block>& blocks,
                       const Kernel_rows_visitor& visit, double floor) {
  if (ranks.size() == 1 || !written_whole(path, n, blocks)) return false;
  std::string task = task_head(Rows_from::file, Rows_for::rows, n);
  append_bytes(task, &floor, 1);
  pack_vector(blocks, task);
  task += path;
  ranks.broadcast(task);
  Rows_work work(n, &visit, floor);
  run_rows_share(ranks, path, n, blocks, work);
  return true;
}

bool visit_computed_rows(Ranks& ranks, Kernel_row_computer& rows, std::size_t n, const Kernel_rows_visitor& visit,
                         double floor, bool through_text, bool kept) {
  if (ranks.size() == 1) return false;
  std::string task = task_head(computed_from(through_text, kept), Rows_for::rows, n);
  append_bytes(task, &floor, 1);
  ranks.broadcast(task);
  Rows_work work(n, &visit, floor);
  run_computed_share(ranks, rows, n, work);
  return true;
}

bool build_lists_from_shared_rows(Ranks& ranks, const std::string& path, std::size_t n,
                                  const std::vector<Kernel_block>& blocks, Candidate_builder* builder,
                                  Gene_lists_builder* genes, const std::function<void()>& kept) {
  if (ranks.size() == 1 || !written_whole(path, n, blocks)) return false;
  std::string task = task_head(Rows_from::file, Rows_for::lists, n);
  pack_builders(builder, genes, task);
  pack_vector(blocks, task);
  task += path;
  ranks.broadcast(task);
  Lists_work work(builder, genes, &kept);
  run_rows_share(ranks, path, n, blocks, work);
  return true;
}

bool build_lists_from_computed_rows(Ranks& ranks, Kernel_row_computer& rows, bool through_text, std::size_t n,
                                    Candidate_builder* builder, Gene_lists_builder* genes,
                                    const std::function<void()>& kept, bool from_kept) {
  if (ranks.size() == 1) return false;
  std::string task = task_head(computed_from(through_text, from_kept), Rows_for::lists, n);
  pack_builders(builder, genes, task);
  ranks.broadcast(task);
  Lists_work work(builder, genes, &kept);
  run_computed_share(ranks, rows, n, work);
  return true;
}

void serve_rows(Ranks& ranks, std::string_view task, Kernel_row_computer* rows, const Kept_rows* kept) {
  std::size_t at = 0;
  Rows_from from = Rows_from::file;
  Rows_for what = Rows_for::rows;
  std::uint64_t columns = 0;
  const auto unreadable = [] { return std::runtime_error("a rank received a rows task it cannot read"); };
  if (!take_bytes(task, at, &from, 1) || !take_bytes(task, at, &what, 1) || !take_bytes(task, at, &columns, 1) ||
      (what != Rows_for::rows && what != Rows_for::lists) || from > Rows_from::kept_through_text)
    throw unreadable();
  const auto n = static_cast<std::size_t>(columns);
  double floor = 0;
  Merge_layout layout;
  std::vector<double> thresholds, gene_thresholds;
  std::uint64_t range[2] = {0, 0};
  std::uint8_t made[2] = {0, 0};  // candidate lists, lists by gene
  if (what == Rows_for::rows) {
    if (!take_bytes(task, at, &floor, 1)) throw unreadable();
  } else if (!take_bytes(task, at, made, 2) ||
             (made[0] && (!unpack_vector(task, at, layout.gene) || layout.size() != n ||
                          !unpack_vector(task, at, thresholds) || !take_bytes(task, at, range, 2))) ||
             (made[1] && !unpack_vector(task, at, gene_thresholds))) {
    throw unreadable();
  }
  std::vector<Kernel_block> blocks;
  std::string path;
  if (from == Rows_from::file) {
    if (!unpack_vector(task, at, blocks)) throw unreadable();
    path = std::string(task.substr(at));
  }
  if (what == Rows_for::rows) {
    Rows_work work(n, nullptr, floor);
    share_look(ranks, from, n, blocks, path, rows, kept, work);
    return;
  }
  for (const std::uint32_t gene : layout.gene)
    if (gene >= n) throw unreadable();
  std::optional<Candidate_builder> builder;
  if (made[0])
    builder.emplace(layout, thresholds, static_cast<std::size_t>(range[0]), static_cast<std::size_t>(range[1]));
  std::optional<Gene_lists_builder> genes;
  if (made[1]) genes.emplace(n, gene_thresholds);
  Lists_work work(builder ? &*builder : nullptr, genes ? &*genes : nullptr, nullptr);
  share_look(ranks, from, n, blocks, path, rows, kept, work);
}
