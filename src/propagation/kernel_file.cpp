#include "propagation/kernel_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <string_view>
#include <vector>

#include "core/disk.h"
#include "core/parameter.h"
#include "core/progress.h"
#include "core/run_error.h"
#include "core/stop.h"
#include "input/input_file.h"
#include "input/network.h"
#include "files/fields.h"
#include "files/kernel_text.h"
#include "files/line_reader.h"
#include "files/npy_header.h"
#include "files/number.h"
#include "files/output_file.h"

double through_kernel_text(double value) { return kernel_value_through_text(value); }

void round_through_kernel_text(Kernel_matrix& kernel) {
  double* values = kernel.data();
  const auto size = static_cast<std::ptrdiff_t>(kernel.size());
#pragma omp parallel for schedule(static) if (size > 20000)
  for (std::ptrdiff_t k = 0; k < size; ++k) values[k] = through_kernel_text(values[k]);
}

namespace {

using Index = Eigen::Index;

// Below this many values a block is handled on one thread: starting threads costs more.
constexpr Index parallel_values = 20000;

const char* const wrong_file_message = "Wrong with the diffusion kernel matrix file!\n";

static_assert(std::endian::native == std::endian::little,
              "the .npy kernel file holds little-endian doubles, written and read as they lie in memory");

// What is wrong with a .npy kernel file, as the text file's message says it.
Run_exit wrong_npy(const std::string& name, const std::string& problem) {
  return fail_stderr("Wrong with the diffusion kernel matrix file " + name + ": it " + problem + "!\n");
}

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

// The .npy's values go to the file in pieces of this size: one write of a whole batch (tens
// of MiB) costs several times its copy in the kernel's page-cache allocation.
constexpr std::size_t npy_write_bytes = std::size_t{1} << 20;

Kernel_file_writer::Kernel_file_writer(const std::string& path, std::size_t columns, std::size_t block_bytes,
                                       Kernel_file_format format)
    : file_(path),
      columns_(columns),
      block_rows_(std::max<std::size_t>(1, block_bytes / row_capacity_of(columns))),
      format_(format) {
  if (format_ != Kernel_file_format::npy || !file_.is_open()) return;
  const std::string header = npy_header_text(columns, columns);
  ok_ = file_.write(header);
  bytes_ += header.size();
}

Kernel_file_writer::~Kernel_file_writer() = default;

bool Kernel_file_writer::write_rows(const double* rows, std::size_t count) {
  if (!file_.is_open()) return false;
  const std::size_t columns = columns_;
  if (format_ == Kernel_file_format::npy) {
    // Eight text blocks' rows at once: their values take a third of the text's room, and each
    // batch is one parallel loop, whose start costs more than its work on a busy machine.
    const std::size_t batch = std::min(block_rows_ * 8, std::max<std::size_t>(count, 1));
    if (rounded_.size() < batch * columns) rounded_.resize(batch * columns);
    for (std::size_t first = 0; first < count && ok_; first += batch) {
      throw_if_stop_requested();
      const auto values = static_cast<Index>(std::min(batch, count - first) * columns);
      const double* from = rows + first * columns;
#pragma omp parallel for schedule(static) if (values > parallel_values)
      for (Index k = 0; k < values; ++k) rounded_[static_cast<std::size_t>(k)] = through_kernel_text(from[k]);
      const std::size_t length = static_cast<std::size_t>(values) * sizeof(double);
      const char* bytes = reinterpret_cast<const char*>(rounded_.data());
      for (std::size_t at = 0; at < length && ok_; at += npy_write_bytes)
        ok_ = file_.write({bytes + at, std::min(npy_write_bytes, length - at)});
      bytes_ += length;
    }
    return ok_;
  }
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

Write_status write_kernel_file(const std::string& path, const Kernel_view& kernel, std::size_t block_bytes,
                               Kernel_file_format format) {
  const Index rows = kernel.rows(), columns = kernel.cols();
  Kernel_file_writer writer(path, static_cast<std::size_t>(columns), block_bytes, format);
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

// Reads up to size bytes; the number read.
std::size_t read_bytes(std::istream& in, char* to, std::size_t size) {
  in.read(to, static_cast<std::streamsize>(size));
  return static_cast<std::size_t>(in.gcount());
}

// The .npy header at the start of in, checked against a kernel of n x n.
void read_npy_header(std::istream& in, Index n, const std::string& name) {
  std::string bytes;
  Npy_parse parse = parse_npy_header(bytes);
  while (parse.status == Npy_parse_status::need_more) {
    const std::size_t have = bytes.size();
    bytes.resize(parse.needed);
    if (read_bytes(in, bytes.data() + have, parse.needed - have) != parse.needed - have) {
      if (in.bad()) throw wrong_npy(name, "cannot be read");
      throw wrong_npy(name, "is cut short in its header");
    }
    parse = parse_npy_header(bytes);
  }
  if (parse.status != Npy_parse_status::ok) throw wrong_npy(name, parse.problem);
  const Npy_header& header = parse.header;
  if (header.descr != "<f8") {
    const std::string got = "'" + header.descr + "'";
    if (header.descr == ">f8")
      throw wrong_npy(name, "holds big-endian float64 values ('>f8'); Tavenor reads little-endian float64 ('<f8') only");
    throw wrong_npy(name, "holds values of type " + got + "; Tavenor reads little-endian float64 ('<f8') only");
  }
  if (header.fortran_order)
    throw wrong_npy(name, "is in Fortran (column-major) order; Tavenor reads C (row-major) order only");
  const auto size = static_cast<std::uint64_t>(n);
  if (header.shape.size() != 2 || header.shape[0] != size || header.shape[1] != size) {
    std::string shape = "(";
    for (std::size_t k = 0; k < header.shape.size(); ++k)
      shape += (k ? ", " : "") + std::to_string(header.shape[k]);
    shape += header.shape.size() == 1 ? ",)" : ")";
    throw wrong_npy(name, "has shape " + shape + ", where the network's " + std::to_string(size) + " genes need (" +
                              std::to_string(size) + ", " + std::to_string(size) + ")");
  }
}

// The .npy values of a kernel of rows x columns, a block at a time, checked finite. With
// values_only the stream is values alone and may end early (a rank's blocks), as may a
// reload (require_all_lines off), which stops at its last whole row.
Kernel_rows_read read_npy_rows(std::istream& in, Index rows, Index columns, const Kernel_rows_visitor& visit,
                               const Kernel_read_rules& rules) {
  const std::string& name = rules.file_name;
  if (!rules.npy_values_only) read_npy_header(in, columns, name);
  const std::size_t row_bytes = static_cast<std::size_t>(std::max<Index>(columns, 1)) * sizeof(double);
  // Values take less room than their text and need no parsing: eight blocks' worth at once, so
  // that the steps handed each block (a parallel loop each) start less often.
  const Index batch_rows = std::clamp<Index>(
      static_cast<Index>(std::max<std::size_t>(rules.block_bytes, 64) * 8 / row_bytes), 1, std::max<Index>(rows, 1));
  Raw_buffer<double> values(static_cast<std::size_t>(batch_rows * columns));
  Index row = 0;
  while (row < rows) {
    throw_if_stop_requested();
    const Index wanted = std::min(batch_rows, rows - row);
    const std::size_t got = read_bytes(in, reinterpret_cast<char*>(values.data()),
                                       static_cast<std::size_t>(wanted) * row_bytes);
    const auto count = static_cast<Index>(got / row_bytes);
    const bool short_read = count < wanted;
    if (short_read && rules.require_all_lines && !rules.npy_values_only) {
      if (in.bad()) throw wrong_npy(name, "cannot be read");
      throw wrong_npy(name, "is cut short: its header gives " + std::to_string(rows) + " x " + std::to_string(columns) +
                                " values, and it ends in row " + std::to_string(row + count + 1));
    }
    // The first value that is not finite. One thread: this runs at memory speed, well below
    // the cost of starting threads for every block.
    Index at = 0;
    while (at < count * columns && std::isfinite(values[static_cast<std::size_t>(at)])) ++at;
    if (at < count * columns)
      throw wrong_npy(name, "holds a value that is not a finite number (NaN or infinity) in row " +
                                std::to_string(row + at / columns + 1) + ", column " + std::to_string(at % columns + 1));
    if (count > 0) visit(static_cast<std::size_t>(row), static_cast<std::size_t>(count), values.data());
    row += count;
    if (short_read) break;
  }
  if (rules.require_all_lines && !rules.npy_values_only && in.peek() != std::char_traits<char>::eof())
    throw wrong_npy(name, "has bytes past the " + std::to_string(rows) + " x " + std::to_string(columns) +
                              " values its header gives");
  return {Kernel_read_status::read, static_cast<std::size_t>(row)};
}

Kernel_rows_read read_rows(std::istream& in, Index rows, Index columns, const Kernel_rows_visitor& visit,
                           const Kernel_read_rules& rules) {
  if (rules.npy_values_only) return read_npy_rows(in, rows, columns, visit, rules);
  // The format is told by the first byte: no kernel text starts with the .npy magic's 0x93.
  if (in.peek() == static_cast<unsigned char>(npy_magic[0])) return read_npy_rows(in, rows, columns, visit, rules);
  if (!in.bad()) in.clear();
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
  if (rules.file_name.empty()) rules.file_name = path;
  return read_kernel_text(in, kernel, rules) == Kernel_read_status::read;
}

std::string kernel_genes_path(const std::string& kernel_path) {
  const std::string_view suffix = ".npy";
  std::string base = kernel_path;
  if (base.size() >= suffix.size() && base.compare(base.size() - suffix.size(), suffix.size(), suffix) == 0)
    base.resize(base.size() - suffix.size());
  return base + ".genes.txt";
}

Write_status write_kernel_genes(const std::string& path, const PPI& network) {
  std::string text;
  for (const std::string& gene : network.genes) {
    text += gene;
    text += '\n';
  }
  return write_whole_file(path, text);
}

void check_kernel_genes(const std::string& kernel_path, const PPI& network) {
  std::ifstream kernel(kernel_path, std::ios::binary);
  if (kernel) check_kernel_genes(kernel_path, network, kernel);
}

void check_kernel_genes(const std::string& kernel_path, const PPI& network, std::istream& kernel) {
  if (kernel.peek() != static_cast<unsigned char>(npy_magic[0])) return;
  const std::string path = kernel_genes_path(kernel_path);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  std::ifstream in(path, std::ios::binary);
  const auto wrong = [&](const std::string& problem) {
    return fail_stderr("Wrong with the diffusion kernel matrix file " + kernel_path + ": its genes file " + path +
                       " " + problem + "!\n");
  };
  if (!in) throw wrong("cannot be read");
  Line_reader reader(in, true, kernel_file_block_bytes);
  std::vector<std::string_view> lines;
  std::size_t line = 0;
  while (reader.next_batch(lines, 4096)) {
    for (const std::string_view gene : lines) {
      if (line >= network.size())
        throw wrong("lists more genes than the network's " + std::to_string(network.size()));
      if (gene != network.genes[line])
        throw wrong("has " + std::string(gene) + " on line " + std::to_string(line + 1) + ", where the network's gene " +
                    std::to_string(line + 1) + " in name order is " + network.genes[line]);
      ++line;
    }
  }
  if (in.bad()) throw wrong("cannot be read");
  if (line != network.size())
    throw wrong("lists " + std::to_string(line) + " genes, where the network has " + std::to_string(network.size()));
}

double kernel_file_bytes(Kernel_file_format format, const PPI& network) {
  const auto n = static_cast<double>(network.size());
  if (format == Kernel_file_format::text) return 12.0 * n * n;
  double genes = 0;
  for (const std::string& gene : network.genes) genes += static_cast<double>(gene.size() + 1);
  return static_cast<double>(npy_header_text(network.size(), network.size()).size()) + 8.0 * n * n + genes;
}

void check_kernel_file_room(const std::string& path, Kernel_file_format format, const PPI& network) {
  const std::string folder = folder_of(path);
  const auto available = available_disk_bytes(folder);
  const double need = kernel_file_bytes(format, network);
  if (!available || need <= static_cast<double>(*available)) return;
  const std::string n = std::to_string(network.size());
  std::string message = "The diffusion kernel file " + path + " needs about " + disk_size_text(need) + " for " + n +
                        " x " + n + " values, but its folder " + folder + " has only " +
                        disk_size_text(static_cast<double>(*available)) + " free! ";
  if (format == Kernel_file_format::text)
    message += "Write it as .npy with --kernel_file_format npy (" +
               disk_size_text(kernel_file_bytes(Kernel_file_format::npy, network)) +
               "), or write no kernel file with --no_kernel_file.\n";
  else
    message += "Write no kernel file with --no_kernel_file.\n";
  throw fail_stderr(message);
}

void PPI::print_diff_kern(Kernel_matrix& kernel, const std::string& path, Kernel_file_format format) {
  Write_status status;
  {
    Progress progress("writing the diffusion kernel file");
    status = write_kernel_file(path, kernel, kernel_file_block_bytes, format);
  }
  report_kernel_file(status, path);
}

std::string kernel_genes_file_message(const std::string& path) {
  return "Cannot write the whole list of the diffusion kernel's genes to " + path + "!\n";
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
  // Opened once: a pipe or a FIFO gives its bytes to one reader only.
  const auto in = open_input(parameters.diffusion_kernel_file, Input_file::diffusion_kernel);
  check_kernel_genes(parameters.diffusion_kernel_file, *this, *in);
  Kernel_read_status status;
  {
    Progress progress(kernel_file_progress);
    Kernel_read_rules rules;
    rules.file_name = parameters.diffusion_kernel_file;
    status = read_kernel_text(*in, kernel, rules);
  }
  if (status == Kernel_read_status::unreadable) throw cannot_read(Input_file::diffusion_kernel);
}
