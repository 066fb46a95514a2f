/*
 * Computes the kernel in blocks of rows on one or more ranks, keeping the values on the network's
 * edges and, when asked, writing the kernel file and the kept rows. One rank goes through
 * compute_kernel_here. Several take blocks in turn, round by round, and exchange a Round_report
 * before writing, which tells each rank where its bytes go and whether to stop. The exchanges are
 * collective, so every rank must reach the same ones in the same order, even with no block or
 * after a failure. The file grows under a temporary name, and the edge values are gathered on all
 * ranks at the end.
 */
#include "kernel_paths/shared_kernel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "core/run_error.h"
#include "core/stop.h"
#include "input/network.h"
#include "propagation/kernel_file.h"
#include "propagation/kernel_blocks.h"
#include "files/kernel_text.h"
#include "files/npy_header.h"
#include "files/number.h"

namespace {

// Creates path's temporary file as the one-process writer would (an existing file's
// permissions kept, one that cannot be written refused); false when it cannot.
bool create_temporary(const std::string& path, const std::string& temporary) {
  struct stat info {};
  unsigned mode = 0666;
  bool set_mode = false;
  // lstat looks at a symbolic link itself, so a link at path is refused as not regular.
  if (::lstat(path.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) return false;
    // Opened only to learn whether the existing file may be written; without O_TRUNC its contents
    // stay as they are.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    mode = info.st_mode & 07777;
    // Only an existing file's permissions are forced later; a new file gets 0666 less the umask.
    set_mode = true;
  } else if (errno != ENOENT) {
    return false;
  }
  // O_TRUNC empties a leftover of the same name, and O_NOFOLLOW refuses a link in its place.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                        static_cast<mode_t>(mode));
  if (fd < 0) return false;
  struct stat opened {};
  const bool regular = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode);
  // The mode given to open is cut by the umask and ignored for a file that already exists, so the
  // old file's permissions are set here explicitly.
  if (regular && set_mode) ::fchmod(fd, static_cast<mode_t>(mode));
  ::close(fd);
  if (!regular) ::unlink(temporary.c_str());
  return regular;
}

// count rows of n values as the kernel file's text, formatted in parallel a few MiB at a time.
void format_rows(const double* rows, std::size_t count, std::size_t n, std::string& text, std::vector<char>& scratch) {
  // The longest text of each value with its tab, and the newline. Each row of a batch gets a slot
  // of this size, so threads write without overlapping.
  const std::size_t row_capacity = n * (max_double_text + 1) + 1;
  // At least one row, even when a single row is larger than the block size.
  const std::size_t batch = std::max<std::size_t>(1, kernel_file_block_bytes / row_capacity);
  std::vector<std::size_t> lengths(std::min(batch, count));
  if (scratch.size() < lengths.size() * row_capacity) scratch.resize(lengths.size() * row_capacity);
  text.clear();
  // Plain values take about 12 bytes: one allocation for most blocks.
  text.reserve(count * n * 12 + count);
  for (std::size_t first = 0; first < count; first += batch) {
    const auto now = static_cast<std::ptrdiff_t>(std::min(batch, count - first));
#pragma omp parallel for schedule(dynamic, 1) if (now * static_cast<std::ptrdiff_t>(n) > 20000)
    for (std::ptrdiff_t k = 0; k < now; ++k) {
      char* const line = scratch.data() + static_cast<std::size_t>(k) * row_capacity;
      char* out = line;
      const double* row = rows + (first + static_cast<std::size_t>(k)) * n;
      for (std::size_t c = 0; c < n; ++c) {
        out = format_kernel_value(out, row[c]);
        *out++ = '\t';
      }
      *out++ = '\n';
      lengths[static_cast<std::size_t>(k)] = static_cast<std::size_t>(out - line);
    }
    // Joined serially in row order, since the threads may finish in any order.
    for (std::ptrdiff_t k = 0; k < now; ++k)
      text.append(scratch.data() + static_cast<std::size_t>(k) * row_capacity, lengths[static_cast<std::size_t>(k)]);
  }
}

// count rows of n values as the .npy file's bytes: each value as the text reads it back.
void npy_rows(const double* rows, std::size_t count, std::size_t n, std::string& bytes) {
  const auto values = static_cast<std::ptrdiff_t>(count * n);
  bytes.resize(static_cast<std::size_t>(values) * sizeof(double));
  auto* out = reinterpret_cast<double*>(bytes.data());
#pragma omp parallel for schedule(static) if (values > 20000)
  for (std::ptrdiff_t k = 0; k < values; ++k) out[k] = through_kernel_text(rows[k]);
}

// What each rank says at the start of a round.
struct Round_report {
  std::uint64_t length = 0;  // bytes of its block's text
  // Bits, joined by OR over the ranks, so that all of them see the same trouble and take the same
  // branch.
  std::uint32_t trouble = 0;
};
// Separate bits, so one rank can report several at once: a failed write with a stop is 1 + 4 = 5.
constexpr std::uint32_t write_failed = 1, not_computed = 2, stop_asked = 4;

}  // namespace

// Aims at about four blocks per rank, rounded up to a multiple of 16 rows but never above
// streamed_block_rows. For 1000 genes on 4 ranks, 1000 / 16 rounds up to 63 and then to 64 rows:
// 16 blocks, four rounds. ranks must not be 0; the outer max keeps the result at 1 or more for an
// empty network.
std::size_t shared_block_rows(std::size_t n, std::size_t ranks) {
  const std::size_t streamed = streamed_block_rows(n);
  const std::size_t spread = (n + 4 * ranks - 1) / (4 * ranks);
  return std::max<std::size_t>(1, std::min(streamed, (spread + 15) / 16 * 16));
}

// Appends the block's exact values, then its rounded ones. Whole rows are contiguous in the
// adjacency, so two offsets bound them. unpack_edge_values relies on this order and on blocks
// being appended as they are computed.
void pack_edge_values(const PPI& network, std::size_t first, std::size_t count, const std::vector<double>& values,
                      const std::vector<double>& rounded, std::string& packed) {
  const std::size_t begin = network.adjacency.offsets[first], end = network.adjacency.offsets[first + count];
  append_bytes(packed, values.data() + begin, end - begin);
  append_bytes(packed, rounded.data() + begin, end - begin);
}

// Retraces how compute_kernel_shared dealt out the blocks, so block_rows must be the same there
// and the number of strings must be the number of ranks. The packed bytes carry no block numbers:
// position alone tells where a value belongs.
bool unpack_edge_values(const PPI& network, std::size_t block_rows, const std::vector<std::string>& packed,
                        std::vector<double>& values, std::vector<double>& rounded) {
  const std::size_t n = network.size(), ranks = packed.size();
  const std::size_t blocks = block_rows == 0 ? 0 : (n + block_rows - 1) / block_rows;
  values.assign(network.edge_entries(), 0.0);
  rounded.assign(values.size(), 0.0);
  for (std::size_t r = 0; r < ranks; ++r) {
    std::size_t at = 0;
    // Of 5 blocks on 2 ranks, rank 0 packed 0, 2 and 4, and rank 1 packed 1 and 3.
    for (std::size_t b = r; b < blocks; b += ranks) {
      const std::size_t first = b * block_rows, count = std::min(block_rows, n - first);
      const std::size_t begin = network.adjacency.offsets[first], end = network.adjacency.offsets[first + count];
      if (!take_bytes(packed[r], at, values.data() + begin, end - begin) ||
          !take_bytes(packed[r], at, rounded.data() + begin, end - begin))
        return false;
    }
    // Bytes left over mean that the rank packed something other than expected, which is refused
    // just like too few.
    if (at != packed[r].size()) return false;
  }
  return true;
}

namespace {

// Rank 0's plan for the rows kept, sent to the followers, which keep theirs alike; the rank's
// rows to keep, or null.
Kept_rows* share_kept_plan(Ranks& ranks, std::optional<Kept_rows>* kept, std::size_t n) {
  std::uint8_t keep = 0, through_text = 0;
  double floor = 0;
  std::uint64_t cap = 0;
  if (ranks.rank() == 0 && kept && *kept) {
    keep = 1;
    through_text = (*kept)->through_text() ? 1 : 0;
    floor = (*kept)->floor();
    cap = (*kept)->cap();
  }
  std::string bytes;
  append_bytes(bytes, &keep, 1);
  append_bytes(bytes, &through_text, 1);
  append_bytes(bytes, &floor, 1);
  append_bytes(bytes, &cap, 1);
  // Reached by every rank, also when nothing is kept, because the followers cannot know rank 0's
  // choice beforehand.
  ranks.broadcast(bytes);
  std::size_t at = 0;
  if (!take_bytes(bytes, at, &keep, 1) || !take_bytes(bytes, at, &through_text, 1) ||
      !take_bytes(bytes, at, &floor, 1) || !take_bytes(bytes, at, &cap, 1) || !keep || !kept)
    return nullptr;
  // Rank 0 already has its Kept_rows; a follower makes its own with the same floor, rounding and
  // cap.
  if (ranks.rank() != 0) kept->emplace(n, floor, through_text != 0, cap);
  return &**kept;
}

// A file that stops taking text stops the step.
struct Write_stopped {};

Shared_kernel compute_kernel_here(Kernel_row_computer& rows, const PPI& network, const std::string& path,
                                  const std::function<void(double)>& progress, Kernel_file_format format,
                                  Kept_rows* kept) {
  const std::size_t n = network.size();
  Shared_kernel result;
  result.values.assign(network.edge_entries(), 0.0);
  result.rounded.assign(result.values.size(), 0.0);
  std::optional<Kernel_file_writer> writer;
  if (!path.empty()) writer.emplace(path, n, kernel_file_block_bytes, format);
  // A file that cannot be opened does not stop the computation: the edge values are still
  // gathered, and the status tells of the file.
  const bool writing = writer && writer->is_open();
  result.computed = rows.usable();
  if (result.computed) {
    try {
      compute_kernel_rows(rows, 0, [&](std::size_t first, std::size_t count, const double* block) {
        take_edge_values(network, first, count, block, result.values, &result.rounded);
        if (kept) kept->take(first, count, block);
        // Throwing is how the callback leaves compute_kernel_rows early. computed stays true, and
        // the failure is left for close to report.
        if (writing && !writer->write_rows(block, count)) throw Write_stopped{};
        if (progress) progress(static_cast<double>(first + count) / static_cast<double>(std::max<std::size_t>(n, 1)));
      });
    } catch (const Write_stopped&) {
    } catch (const Run_exit&) {
      result.computed = false;
    }
  }
  result.status = writer ? writer->close() : Write_status::cannot_open;
  if (!result.computed) {
    // An unfinished kernel must not leave a file that looks whole. The check for a regular file
    // keeps a device given as path from being removed.
    struct stat info {};
    if (result.status != Write_status::cannot_open && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
      std::remove(path.c_str());
  }
  return result;
}

}  // namespace

Shared_kernel compute_kernel_streamed(Ranks& ranks, Kernel_row_computer& rows, const PPI& network,
                                      const std::string& path, const std::function<void(double)>& progress,
                                      Kernel_file_format format, std::optional<Kept_rows>* kept) {
  if (ranks.size() == 1)
    return compute_kernel_here(rows, network, path, progress, format, kept && *kept ? &**kept : nullptr);
  return compute_kernel_shared(ranks, rows, network, path,
                               shared_block_rows(network.size(), static_cast<std::size_t>(ranks.size())), progress,
                               format, kept);
}

Shared_kernel compute_kernel_shared(Ranks& ranks, Kernel_row_computer& rows, const PPI& network, const std::string& path,
                                    std::size_t block_rows, const std::function<void(double)>& progress,
                                    Kernel_file_format format, std::optional<Kept_rows>* kept) {
  const std::size_t n = network.size();
  const auto count_of_ranks = static_cast<std::size_t>(ranks.size()), me = static_cast<std::size_t>(ranks.rank());
  // Rounded up, so the last block may be shorter; block_rows must not be 0.
  const std::size_t blocks = (n + block_rows - 1) / block_rows;
  Shared_kernel result;
  Kept_rows* keeping = share_kept_plan(ranks, kept, n);

  // Rank 0 makes the temporary file, then all open it.
  const std::string temporary = temporary_name(path);
  // A character instead of a flag, since broadcast carries a string. The followers need rank 0's
  // answer before they try to open the file.
  std::string created(1, '0');
  if (me == 0 && !path.empty() && create_temporary(path, temporary)) created[0] = '1';
  ranks.broadcast(created);
  std::unique_ptr<Shared_output> file;
  if (created[0] == '1') {
    file = ranks.open_shared(temporary);
    if (file)
      ranks.remove_on_abort(temporary);
    else if (me == 0)
      std::remove(temporary.c_str());
  }

  std::vector<double> values(network.edge_entries(), 0.0), rounded(values.size(), 0.0);
  std::vector<double> buffer;
  std::string text, packed;
  std::vector<char> scratch;
  std::uint64_t offset = 0;
  bool written = true;  // this rank's text so far all reached the file
  std::uint32_t trouble = 0;
  const bool npy = format == Kernel_file_format::npy;
  if (file && npy) {
    // The header first, rank 0's; the blocks' values follow it.
    const std::string header = npy_header_text(n, n);
    // Every rank makes the call, but only rank 0 passes bytes. All of them then move offset past
    // the header, which keeps their later positions in agreement.
    written = file->write_at(0, me == 0 ? std::string_view(header) : std::string_view());
    offset = header.size();
  }
  // In each round a rank takes at most one block. With 5 blocks on 2 ranks, the third round gives
  // block 4 to rank 0 and none to rank 1, which still joins the exchange with a length of 0.
  for (std::size_t round = 0; round * count_of_ranks < blocks; ++round) {
    const std::size_t b = round * count_of_ranks + me;
    Round_report mine;
    // A write happens after its round's exchange, so its failure is reported one round later.
    if (!written) mine.trouble |= write_failed;
    text.clear();
    if (b < blocks && mine.trouble == 0) {
      const std::size_t first = b * block_rows, count = std::min(block_rows, n - first);
      buffer.resize(block_rows * n);
      bool computed = false;
      try {
        // A stop is caught and turned into a bit; if it escaped here, this rank would miss the
        // all_gather that the others enter.
        computed = rows.rows(first, count, buffer.data());
      } catch (const Stop_requested&) {
        mine.trouble |= stop_asked;
      }
      if (!computed) {
        // A stop also leaves computed false, but it must not be reported as a kernel that could
        // not be computed.
        if (!(mine.trouble & stop_asked)) mine.trouble |= not_computed;
      } else {
        // Has to come before pack_edge_values, which reads the block's entries back out of values
        // and rounded.
        take_edge_values(network, first, count, buffer.data(), values, &rounded);
        pack_edge_values(network, first, count, values, rounded, packed);
        if (keeping) keeping->take(first, count, buffer.data());
        if (file && npy) npy_rows(buffer.data(), count, n, text);
        else if (file) format_rows(buffer.data(), count, n, text, scratch);
      }
    }
    if (stop_requested()) mine.trouble |= stop_asked;
    mine.length = text.size();
    std::string bytes;
    append_bytes(bytes, &mine, 1);
    const std::vector<std::string> reports = ranks.all_gather(bytes);
    // Lengths of 100, 80 and 90 bytes put rank 2's text at offset + 180 and start the next round
    // at offset + 270. Text lengths vary with the values, so no rank could work this out alone.
    std::uint64_t before = 0, total = 0;
    for (std::size_t r = 0; r < reports.size(); ++r) {
      Round_report report;
      std::size_t at = 0;
      take_bytes(reports[r], at, &report, 1);
      trouble |= report.trouble;
      if (r < me) before += report.length;
      const std::size_t block = round * count_of_ranks + r;
      if (block < blocks) {
        const std::size_t first = block * block_rows;
        // total still excludes this rank's length here, so the entry records where the block's own
        // bytes start in the file.
        result.blocks.push_back({first, std::min(block_rows, n - first), offset + total, report.length});
      }
      total += report.length;
    }
    // trouble comes from the same reports on every rank, so all leave in the same round, before
    // any of its text is written.
    if (trouble) break;
    if (file) written = file->write_at(offset + before, text);
    offset += total;
    if (progress)
      progress(static_cast<double>(std::min(n, (round + 1) * count_of_ranks * block_rows)) /
               static_cast<double>(std::max<std::size_t>(n, 1)));
  }
  // The last round's writes, and every rank's close.
  {
    // One more exchange, because the last round's writes and the closes have not been reported
    // yet. Ranks that left the loop early pass through it too.
    Round_report mine;
    if (!written) mine.trouble |= write_failed;
    if (file && !file->close()) mine.trouble |= write_failed;
    std::string bytes;
    append_bytes(bytes, &mine, 1);
    for (const auto& report_bytes : ranks.all_gather(bytes)) {
      Round_report report;
      std::size_t at = 0;
      take_bytes(report_bytes, at, &report, 1);
      trouble |= report.trouble;
    }
  }
  // A stop alone leaves computed true; it shows in stopped.
  result.computed = !(trouble & not_computed);
  result.stopped = (trouble & stop_asked) != 0;
  if (file) {
    result.status = Write_status::written;
    // Trouble on any rank spoils the file for all, so rank 0 removes the temporary one and
    // whatever stood at path stays untouched.
    if (trouble) {
      result.status = Write_status::write_failed;
      if (me == 0) std::remove(temporary.c_str());
    } else if (me == 0 && std::rename(temporary.c_str(), path.c_str()) != 0) {
      result.status = Write_status::write_failed;
      std::remove(temporary.c_str());
    } else if (me == 0) {
      sync_folder_of(path);
    }
    ranks.remove_on_abort("");
  }
  // The block positions are of use only with a complete file to read them from.
  if (trouble || !file) result.blocks.clear();
  // trouble is the same everywhere, so either all ranks return here or all go on to the last
  // all_gather.
  if (trouble & (not_computed | stop_asked)) return result;
  if (trouble & write_failed) return result;
  // Each rank receives everyone's packed values and so ends with the edge values of the whole
  // network. Lengths that do not match count as a kernel not computed.
  if (!unpack_edge_values(network, block_rows, ranks.all_gather(packed), result.values, result.rounded))
    result.computed = false;
  return result;
}
