#include "propagation/kernel_file.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <string_view>
#include <vector>

#include "core/parameter.h"
#include "core/progress.h"
#include "core/run_error.h"
#include "core/stop.h"
#include "input/input_file.h"
#include "input/network.h"
#include "text/fields.h"
#include "text/kernel_text.h"
#include "text/line_reader.h"
#include "text/number.h"
#include "text/output_file.h"

namespace {

using Index = Eigen::Index;

// Below this many values a block is handled on one thread: starting threads costs more.
constexpr Index parallel_values = 20000;

const char* const wrong_file_message = "Wrong with the diffusion kernel matrix file!\n";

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

// Copies rows [first, first + count) of the kernel into row-major rows; from a column-major
// kernel a few columns at a time, so that both sides are read and written a cache line at once.
void copy_rows(const Kernel_view& kernel, Index first, Index count, Raw_buffer<double>& rows) {
  const Index columns = kernel.cols(), n = kernel.rows();
  const double* data = kernel.data();
  if (kernel.row_major()) {
    std::copy_n(data + first * columns, count * columns, rows.data());
    return;
  }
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
void store_rows(const double* rows, Index first, Index count, Kernel_matrix& kernel) {
  const Index columns = kernel.cols(), n = kernel.rows();
  double* data = kernel.data();
  // In parallel: the first write to a fresh matrix is where its pages are faulted in.
  const Index tiles = (columns + tile_columns - 1) / tile_columns;
#pragma omp parallel for schedule(static) if (count * columns > parallel_values)
  for (Index tile = 0; tile < tiles; ++tile) {
    const Index c0 = tile * tile_columns, c1 = std::min(columns, c0 + tile_columns);
    for (Index k = 0; k < count; ++k) {
      const double* row = rows + k * columns;
      for (Index c = c0; c < c1; ++c) data[c * n + first + k] = row[c];
    }
  }
}

// Parses one line into exactly `columns` values: fields between tabs, empty ones dropped,
// each read as `>>` reads a double. False on any other field count or on a non-number.
bool parse_row(std::string_view line, Index columns, double* out) {
  Index count = 0;
  bool good = true;
  // One field past the row is enough to tell that the line is too long.
  for_each_field(
      line, '\t',
      [&](std::string_view field) {
        const Parsed_double value = count < columns ? parse_kernel_value(field) : Parsed_double{};
        good = value.ok;
        if (good) out[count++] = value.value;
        return good;
      },
      static_cast<std::size_t>(columns) + 1);
  return good && count == columns;
}

}  // namespace

namespace {

std::size_t row_capacity_of(std::size_t columns) { return columns * (max_double_text + 1) + 1; }

}  // namespace

Kernel_file_writer::Kernel_file_writer(const std::string& path, std::size_t columns, std::size_t block_bytes)
    : file_(path),
      columns_(columns),
      block_rows_(std::max<std::size_t>(1, block_bytes / row_capacity_of(columns))) {}

Kernel_file_writer::~Kernel_file_writer() = default;

bool Kernel_file_writer::write_rows(const double* rows, std::size_t count) {
  if (!file_.is_open()) return false;
  const std::size_t columns = columns_;
  const std::size_t row_capacity = row_capacity_of(columns);
  const std::size_t batch = std::min(block_rows_, std::max<std::size_t>(count, 1));
  if (text_.size() < batch * row_capacity) text_.assign(batch * row_capacity, '\0');
  if (lengths_.size() < batch) lengths_.resize(batch);
  for (std::size_t first = 0; first < count && ok_; first += batch) {
    throw_if_stop_requested();
    const auto rows_now = static_cast<Index>(std::min(batch, count - first));
#pragma omp parallel for schedule(dynamic, 1) if (rows_now * static_cast<Index>(columns) > parallel_values)
    for (Index k = 0; k < rows_now; ++k) {
      char* const line = text_.data() + static_cast<std::size_t>(k) * row_capacity;
      char* out = line;
      const double* row = rows + (first + static_cast<std::size_t>(k)) * columns;
      for (std::size_t c = 0; c < columns; ++c) {
        out = format_kernel_value(out, row[c]);
        *out++ = '\t';
      }
      *out++ = '\n';
      lengths_[static_cast<std::size_t>(k)] = static_cast<std::size_t>(out - line);
    }
    for (Index k = 0; k < rows_now && ok_; ++k) {
      const std::size_t length = lengths_[static_cast<std::size_t>(k)];
      ok_ = file_.write({text_.data() + static_cast<std::size_t>(k) * row_capacity, length});
      bytes_ += length;
    }
  }
  return ok_;
}

Write_status Kernel_file_writer::close() {
  if (!file_.is_open()) return Write_status::cannot_open;
  return file_.close() && ok_ ? Write_status::written : Write_status::write_failed;
}

Write_status write_kernel_file(const std::string& path, const Kernel_view& kernel, std::size_t block_bytes) {
  const Index rows = kernel.rows(), columns = kernel.cols();
  Kernel_file_writer writer(path, static_cast<std::size_t>(columns), block_bytes);
  if (!writer.is_open()) return Write_status::cannot_open;
  const Index block_rows = std::clamp<Index>(static_cast<Index>(writer.block_rows()), 1, std::max<Index>(rows, 1));
  Raw_buffer<double> values(static_cast<std::size_t>(block_rows * columns));
  for (Index first = 0; first < rows; first += block_rows) {
    const Index count = std::min(block_rows, rows - first);
    copy_rows(kernel, first, count, values);
    if (!writer.write_rows(values.data(), static_cast<std::size_t>(count))) break;
  }
  return writer.close();
}

namespace {

Kernel_rows_read read_rows(std::istream& in, Index rows, Index columns, const Kernel_rows_visitor& visit,
                           const Kernel_read_rules& rules) {
  const std::size_t block = std::max<std::size_t>(rules.block_bytes, 64);
  Line_reader reader(in, rules.strip_carriage_return, block);
  // Rows parsed at once: a block's worth of values, however short the lines are.
  const Index batch_rows = std::clamp<Index>(
      static_cast<Index>(block / (static_cast<std::size_t>(std::max<Index>(columns, 1)) * sizeof(double))), 1,
      std::max<Index>(rows, 1));
  Raw_buffer<double> values(static_cast<std::size_t>(batch_rows * columns));
  std::vector<std::string_view> lines;
  Index row = 0;
  for (;;) {
    // One line past the n-th is asked for when it makes the file wrong; the reload simply
    // stops after n lines.
    const Index wanted = std::min(batch_rows, rows - row + (rules.require_all_lines ? 1 : 0));
    throw_if_stop_requested();
    if (wanted == 0 || !reader.next_batch(lines, static_cast<std::size_t>(wanted))) break;
    const Index count = static_cast<Index>(lines.size());
    if (row + count > rows) throw fail_stderr(wrong_file_message);
    std::atomic<bool> good{true};
#pragma omp parallel for schedule(dynamic, 1) if (count * columns > parallel_values)
    for (Index k = 0; k < count; ++k)
      if (!parse_row(lines[static_cast<std::size_t>(k)], columns, values.data() + k * columns))
        good.store(false, std::memory_order_relaxed);
    if (!good.load()) throw fail_stderr(wrong_file_message);
    visit(static_cast<std::size_t>(row), static_cast<std::size_t>(count), values.data());
    row += count;
  }
  if (in.bad()) {
    // Nothing at all could be read (a directory): as if there were no file.
    if (row == 0 && reader.line_number() == 0) return {Kernel_read_status::unreadable, 0};
    throw fail_stderr(wrong_file_message);
  }
  if (rules.require_all_lines && row != rows) throw fail_stderr(wrong_file_message);
  return {Kernel_read_status::read, static_cast<std::size_t>(row)};
}

}  // namespace

Kernel_rows_read read_kernel_rows(std::istream& in, std::size_t n, const Kernel_rows_visitor& visit,
                                  Kernel_read_rules rules) {
  return read_rows(in, static_cast<Index>(n), static_cast<Index>(n), visit, rules);
}

Kernel_read_status read_kernel_text(std::istream& in, Kernel_matrix& kernel, Kernel_read_rules rules) {
  return read_rows(
             in, kernel.rows(), kernel.cols(),
             [&](std::size_t first, std::size_t count, const double* values) {
               store_rows(values, static_cast<Index>(first), static_cast<Index>(count), kernel);
             },
             rules)
      .status;
}

bool read_kernel_file(const std::string& path, Kernel_matrix& kernel, Kernel_read_rules rules) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  return read_kernel_text(in, kernel, rules) == Kernel_read_status::read;
}

void PPI::print_diff_kern(Kernel_matrix& kernel, const std::string& path) {
  Write_status status;
  {
    Progress progress("writing the diffusion kernel file");
    status = write_kernel_file(path, kernel);
  }
  report_kernel_file(status, path);
}

std::string kernel_file_message(Write_status status, const std::string& path) {
  if (status == Write_status::write_failed) return "Cannot write the whole diffusion kernel to " + path + "!\n";
  return "Cannot open the file to output the diffusion kernel!\n";
}

void report_kernel_file(Write_status status, const std::string& path) {
  if (status == Write_status::written) return;
  if (status == Write_status::write_failed) throw fail_stderr(kernel_file_message(status, path));
  std::cout.flush();
  std::cerr << kernel_file_message(status, path) << std::flush;
}

void PPI::read_diff_kern(Kernel_matrix& kernel, const Parameter& parameters) {
  const auto n = static_cast<Eigen::Index>(size());
  if (kernel.rows() != n || kernel.cols() != n) kernel.resize(n, n);
  const auto in = open_input(parameters.diffusion_kernel_file, Input_file::diffusion_kernel);
  Kernel_read_status status;
  {
    Progress progress(kernel_file_progress);
    status = read_kernel_text(*in, kernel);
  }
  if (status == Kernel_read_status::unreadable) throw cannot_read(Input_file::diffusion_kernel);
}
