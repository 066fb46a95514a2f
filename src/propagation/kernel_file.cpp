#include "propagation/kernel_file.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <sys/stat.h>
#include <string_view>
#include <vector>

#include "text/kernel_text.h"
#include "core/parameter.h"
#include "core/progress.h"
#include "core/run_error.h"
#include "text/number.h"

namespace {

using Index = Eigen::Index;

// Below this many values a block is handled on one thread: starting threads costs more.
constexpr Index parallel_values = 20000;

const char* const wrong_file_message = "Wrong with the diffusion kernel matrix file!\n";

// Closes the file when the writer or reader leaves, whichever way.
struct File_closer {
  void operator()(std::FILE* file) const {
    if (file) std::fclose(file);
  }
};
using File = std::unique_ptr<std::FILE, File_closer>;

// A buffer that is not zeroed on allocation: every byte used is written first, and zeroing
// tens of megabytes per call showed up as a sizeable share of the time.
template <typename T>
class Raw_buffer {
 public:
  explicit Raw_buffer(std::size_t size) : data_(new T[size]), size_(size) {}
  T* data() { return data_.get(); }
  const T* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  // Grows to size, keeping the first `keep` elements.
  void grow(std::size_t size, std::size_t keep) {
    std::unique_ptr<T[]> larger(new T[size]);
    std::copy(data_.get(), data_.get() + keep, larger.get());
    data_ = std::move(larger);
    size_ = size;
  }

 private:
  std::unique_ptr<T[]> data_;
  std::size_t size_;
};

// Columns moved together by the transposes below: one cache line of a row-major row. The formatting and parsing loops hand out one row at a
// time, so that a thread the system has paused does not hold the others up at the end.
constexpr Index tile_columns = 8;

// Copies rows [first, first + count) of the column-major kernel into row-major rows, a few
// columns at a time so that both sides are read and written a cache line at once.
void copy_rows(const Kernel_matrix& kernel, Index first, Index count, Raw_buffer<double>& rows) {
  const Index columns = kernel.cols(), n = kernel.rows();
  const double* data = kernel.data();
  const Index tiles = (columns + tile_columns - 1) / tile_columns;
#pragma omp parallel for schedule(static) if (count * columns > parallel_values)
  for (Index tile = 0; tile < tiles; ++tile) {
    const Index c0 = tile * tile_columns, c1 = std::min(columns, c0 + tile_columns);
    for (Index k = 0; k < count; ++k) {
      double* row = rows.data() + k * columns;
      for (Index c = c0; c < c1; ++c) row[c] = data[c * n + first + k];
    }
  }
}

// The inverse for reading: row-major rows into rows [first, first + count) of the kernel.
void store_rows(const Raw_buffer<double>& rows, Index first, Index count, Kernel_matrix& kernel) {
  const Index columns = kernel.cols(), n = kernel.rows();
  double* data = kernel.data();
  // In parallel: the first write to a fresh matrix is where its pages are faulted in.
  const Index tiles = (columns + tile_columns - 1) / tile_columns;
#pragma omp parallel for schedule(static) if (count * columns > parallel_values)
  for (Index tile = 0; tile < tiles; ++tile) {
    const Index c0 = tile * tile_columns, c1 = std::min(columns, c0 + tile_columns);
    for (Index k = 0; k < count; ++k) {
      const double* row = rows.data() + k * columns;
      for (Index c = c0; c < c1; ++c) data[c * n + first + k] = row[c];
    }
  }
}

// Parses one line into exactly `columns` values: fields between tabs, empty ones dropped,
// each read as `>>` reads a double. False on any other field count or on a non-number.
bool parse_row(std::string_view line, Index columns, double* out) {
  const char* p = line.data();
  const char* const end = p + line.size();
  Index count = 0;
  for (;;) {
    while (p != end && *p == '\t') ++p;
    if (p == end) break;
    const void* tab = std::memchr(p, '\t', static_cast<std::size_t>(end - p));
    const char* stop = tab ? static_cast<const char*>(tab) : end;
    if (count == columns) return false;
    const Parsed_double value = parse_kernel_value(std::string_view(p, static_cast<std::size_t>(stop - p)));
    if (!value.ok) return false;
    out[count++] = value.value;
    p = stop;
  }
  return count == columns;
}

}  // namespace

Kernel_write_status write_kernel_file_status(const std::string& path, const Kernel_matrix& kernel,
                                             std::size_t block_bytes) {
  File file(std::fopen(path.c_str(), "wb"));
  if (!file) return Kernel_write_status::cannot_open;

  const Index rows = kernel.rows(), columns = kernel.cols();
  const std::size_t row_capacity = static_cast<std::size_t>(columns) * (max_double_text + 1) + 1;
  const Index block_rows =
      std::clamp<Index>(static_cast<Index>(block_bytes / row_capacity), 1, std::max<Index>(rows, 1));
  Raw_buffer<double> values(static_cast<std::size_t>(block_rows * columns));
  Raw_buffer<char> text(static_cast<std::size_t>(block_rows) * row_capacity);
  std::vector<std::size_t> lengths(static_cast<std::size_t>(block_rows));

  bool ok = true;
  for (Index first = 0; first < rows && ok; first += block_rows) {
    const Index count = std::min(block_rows, rows - first);
    copy_rows(kernel, first, count, values);
#pragma omp parallel for schedule(dynamic, 1) if (count * columns > parallel_values)
    for (Index k = 0; k < count; ++k) {
      char* const line = text.data() + static_cast<std::size_t>(k) * row_capacity;
      char* out = line;
      const double* row = values.data() + k * columns;
      for (Index c = 0; c < columns; ++c) {
        out = format_kernel_value(out, row[c]);
        *out++ = '\t';
      }
      *out++ = '\n';
      lengths[static_cast<std::size_t>(k)] = static_cast<std::size_t>(out - line);
    }
    for (Index k = 0; k < count && ok; ++k) {
      const auto length = lengths[static_cast<std::size_t>(k)];
      ok = std::fwrite(text.data() + static_cast<std::size_t>(k) * row_capacity, 1, length, file.get()) == length;
    }
  }
  ok = std::fclose(file.release()) == 0 && ok;
  return ok ? Kernel_write_status::written : Kernel_write_status::write_failed;
}

bool write_kernel_file(const std::string& path, const Kernel_matrix& kernel) {
  return write_kernel_file_status(path, kernel) != Kernel_write_status::cannot_open;
}

bool read_kernel_file(const std::string& path, Kernel_matrix& kernel, Kernel_read_rules rules) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) return false;

  const Index rows = kernel.rows(), columns = kernel.cols();
  const std::size_t block = std::max<std::size_t>(rules.block_bytes, 64);
  // Rows parsed at once: a block's worth of values, however short the lines are.
  const Index batch_rows = std::clamp<Index>(
      static_cast<Index>(block / (static_cast<std::size_t>(std::max<Index>(columns, 1)) * sizeof(double))), 1,
      std::max<Index>(rows, 1));
  Raw_buffer<double> values(static_cast<std::size_t>(batch_rows * columns));
  std::vector<std::string_view> lines;
  lines.reserve(static_cast<std::size_t>(batch_rows));

  // No bigger than the file needs; grows when a line does not fit.
  std::size_t initial = block;
  struct stat info {};
  if (::fstat(::fileno(file.get()), &info) == 0 && S_ISREG(info.st_mode))
    initial = std::clamp<std::size_t>(static_cast<std::size_t>(info.st_size) + 1, 64, block);
  Raw_buffer<char> buffer(initial);
  std::size_t begin = 0, end = 0;  // unread bytes of the buffer
  bool at_end = false;
  Index row = 0;

  // Parses the collected lines into rows [row, row + lines.size()) and stores them.
  auto flush_lines = [&] {
    if (lines.empty()) return;
    const Index count = static_cast<Index>(lines.size());
    std::atomic<bool> good{true};
#pragma omp parallel for schedule(dynamic, 1) if (count * columns > parallel_values)
    for (Index k = 0; k < count; ++k) {
      std::string_view line = lines[static_cast<std::size_t>(k)];
      if (rules.strip_carriage_return && !line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (!parse_row(line, columns, values.data() + k * columns)) good.store(false, std::memory_order_relaxed);
    }
    if (!good.load()) throw fail_stderr(wrong_file_message);
    store_rows(values, row, count, kernel);
    row += count;
    lines.clear();
  };

  for (;;) {
    // Collect complete lines from the buffer, up to a batch.
    bool stop = false;
    while (!stop) {
      const void* hit = std::memchr(buffer.data() + begin, '\n', end - begin);
      std::size_t line_end;
      if (hit) {
        line_end = static_cast<std::size_t>(static_cast<const char*>(hit) - buffer.data());
      } else if (at_end && begin < end) {
        line_end = end;  // the last line has no line end
      } else {
        break;
      }
      if (row + static_cast<Index>(lines.size()) == rows) {
        // A line beyond the n-th: an error, or for the reload the point to stop.
        if (rules.require_all_lines) throw fail_stderr(wrong_file_message);
        stop = true;
        break;
      }
      lines.emplace_back(buffer.data() + begin, line_end - begin);
      begin = std::min(line_end + 1, end);
      if (static_cast<Index>(lines.size()) == batch_rows) break;
    }
    flush_lines();
    if (stop || (at_end && begin == end)) break;
    if (at_end || std::memchr(buffer.data() + begin, '\n', end - begin)) continue;  // more lines ready

    // Keep the unfinished line, make room for a line longer than the buffer, read more.
    std::memmove(buffer.data(), buffer.data() + begin, end - begin);
    end -= begin;
    begin = 0;
    if (buffer.size() - end < buffer.size() / 2) buffer.grow(buffer.size() * 2, end);
    const std::size_t got = std::fread(buffer.data() + end, 1, buffer.size() - end, file.get());
    if (got == 0) {
      if (std::ferror(file.get())) {
        if (row == 0 && end == 0) return false;  // e.g. a directory: nothing could be read
        throw fail_stderr(wrong_file_message);
      }
      at_end = true;
    }
    end += got;
  }
  if (rules.require_all_lines && row != rows) throw fail_stderr(wrong_file_message);
  return true;
}

std::string kernel_file_name(const Parameter& parameters) {
  return parameters.job + "_diffusion_kernel_" + number_text(parameters.diffusion_beta) + ".txt";
}

void PPI::print_diff_kern(Kernel_matrix& kernel, Parameter& parameters) {
  const std::string path = kernel_file_name(parameters);
  Kernel_write_status status;
  {
    Progress progress("writing the diffusion kernel file");
    status = write_kernel_file_status(path, kernel);
  }
  if (status == Kernel_write_status::written) return;
  std::cout.flush();
  if (status == Kernel_write_status::cannot_open)
    std::cerr << "Cannot open the file to output the diffusion kernel!\n" << std::flush;
  else
    std::cerr << "Cannot write the whole diffusion kernel to " << path << "!\n" << std::flush;
}

void PPI::read_diff_kern(Kernel_matrix& kernel, Parameter& parameters) {
  const auto n = static_cast<Eigen::Index>(size());
  if (kernel.rows() != n || kernel.cols() != n) kernel.resize(n, n);
  bool opened = false;
  {
    Progress progress("reading the diffusion kernel file");
    opened = read_kernel_file(parameters.diffusion_kernel_file, kernel);
  }
  if (!opened)
    throw fail_stderr("Unable to open the diffusion kernel file!\n", true);
}
