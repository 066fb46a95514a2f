#pragma once
// The diffusion kernel file: n lines of n values, each value followed by a tab; or, with
// --kernel_file_format npy, a NumPy .npy of the n x n values that text reads back as
// (little-endian float64, C order), with the genes' names beside it in NAME.genes.txt.
// Readers tell the two by the first bytes, never by the name.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <string>
#include <vector>

#include "core/kernel_matrix.h"
#include "core/parameter.h"
#include "files/output_file.h"

class PPI;

// The progress display of a whole read of the kernel file.
inline constexpr const char* kernel_file_progress = "reading the diffusion kernel file";

// Text is written and read in blocks of about this many bytes.
// (a few MiB: large enough for long sequential writes, small enough to stay near the cache).
inline constexpr std::size_t kernel_file_block_bytes = std::size_t{4} << 20;

// How the -D step's writing of the kernel file ended, said the same way on every path: nothing
// when written; a file that cannot be created is reported on standard error and the run goes
// on with the kernel it holds; one that cannot be written whole (already removed) ends the run,
// since the scan would reload it and a workflow would keep a cut-short kernel as a result.
void report_kernel_file(Write_status status, const std::string& path);

// The words of a kernel file at path that could not be opened or written whole (the status
// tells which), ending in a newline; the Python binding raises them.
std::string kernel_file_message(Write_status status, const std::string& path);

// Writes every row of kernel to path, values as %g with 6 significant digits, each followed
// by a tab, lines ending in "\n". Rows are formatted in parallel (OpenMP) and written in
// order. block_bytes only changes how much is formatted at once, never the bytes written.
// A file that cannot be written whole is removed (see Output_file).
// With format npy the same values go to a .npy file, each value as the text would read back
// (through_kernel_text), so that every later step sees the same numbers either way.
Write_status write_kernel_file(const std::string& path, const Kernel_view& kernel,
                               std::size_t block_bytes = kernel_file_block_bytes,
                               Kernel_file_format format = Kernel_file_format::text);

// The genes file beside a .npy kernel file: path without its ".npy", then ".genes.txt".
std::string kernel_genes_path(const std::string& kernel_path);

// Writes the network's genes, one per line in gene order (the kernel's rows), to path.
Write_status write_kernel_genes(const std::string& path, const PPI& network);

// The words of a genes file at path that could not be written whole, with its line end.
std::string kernel_genes_file_message(const std::string& path);

// When the file at kernel_path is a .npy and its genes file (kernel_genes_path) exists, checks
// that the genes file lists the network's genes in gene order; throws Run_exit naming both
// files and the first line that differs otherwise. Does nothing for a text kernel file.
void check_kernel_genes(const std::string& kernel_path, const PPI& network);
// The same for the kernel file already open as kernel (its first byte looked at, nothing
// taken), so that a pipe or a FIFO is opened and read once.
void check_kernel_genes(const std::string& kernel_path, const PPI& network, std::istream& kernel);

// The bytes of the kernel file -D writes for network in format: a .npy's exactly (its header,
// 8 bytes a value, and its genes file); the text's estimated at 12 bytes a value (a six-digit
// value and its tab: the 59,548-gene benchmark's file held 11.9).
double kernel_file_bytes(Kernel_file_format format, const PPI& network);

// Before the long step of a -D run that writes path: throws Run_exit (standard error, status
// 255) naming both sizes, and suggesting the .npy format or --no_kernel_file, when the file
// cannot fit in the free space of its folder (core/disk.h). Nothing when the space is unknown.
void check_kernel_file_room(const std::string& path, Kernel_file_format format, const PPI& network);

// Writes kernel rows to a file as they come, in order, formatting each batch in parallel
// (OpenMP). The text is the same whatever the sizes of the batches handed in.
class Kernel_file_writer {
 public:
  // Opens path for writing (see Output_file); columns values per row (and as many rows, for
  // the .npy header).
  Kernel_file_writer(const std::string& path, std::size_t columns, std::size_t block_bytes = kernel_file_block_bytes,
                     Kernel_file_format format = Kernel_file_format::text);
  ~Kernel_file_writer();
  Kernel_file_writer(const Kernel_file_writer&) = delete;
  Kernel_file_writer& operator=(const Kernel_file_writer&) = delete;

  bool is_open() const { return file_.is_open(); }
  // Rows formatted at once (a block of text of about block_bytes).
  std::size_t block_rows() const { return block_rows_; }
  // Appends count rows (count x columns, row-major). False once any write has failed; later
  // rows are then skipped.
  bool write_rows(const double* rows, std::size_t count);
  // Bytes handed to the file so far.
  std::uint64_t bytes_written() const { return bytes_; }
  // Closes; a file that did not get all its text is removed (see Output_file).
  Write_status close();

 private:
  Output_file file_;
  std::size_t columns_;
  std::size_t block_rows_;
  std::vector<char> text_;
  std::vector<std::size_t> lengths_;
  std::vector<double> rounded_;  // npy: a batch of values as the text reads them back
  Kernel_file_format format_;
  std::uint64_t bytes_ = 0;
  bool ok_ = true;
};

// How a kernel file is read back.
struct Kernel_read_rules {
  bool strip_carriage_return = true;  // the scan's reload of its own file keeps a "\r"
  bool require_all_lines = true;      // the reload stops after n lines and keeps the
                                      // computed rows a shorter file leaves untouched
  std::size_t block_bytes = kernel_file_block_bytes;  // read size; never changes the result
  // The file's name, for the messages about a .npy file.
  std::string file_name;
  // The stream holds only .npy values, no header (a rank's blocks of a file it wrote).
  bool npy_values_only = false;
};

enum class Kernel_read_status {
  read,
  unreadable,  // nothing could be read at all (a directory opened as a file)
};

// Rows first .. first + count - 1 of a kernel, row-major, count x n values; valid during the
// call only.
using Kernel_rows_visitor = std::function<void(std::size_t first, std::size_t count, const double* rows)>;

struct Kernel_rows_read {
  Kernel_read_status status = Kernel_read_status::read;
  std::size_t rows = 0;  // rows handed to the visitor
};

// The value a kernel entry has after its trip through the kernel file: written with 6
// significant digits and read back.
double through_kernel_text(double value);

// Every entry of a held kernel through_kernel_text, in place (in parallel, OpenMP).
void round_through_kernel_text(Kernel_matrix& kernel);

// Reads a kernel file of n columns a block of rows at a time, handing each block to visit in
// file order, and never holds more than one block: the same checks, messages and values as
// read_kernel_text below, which is this reader storing the blocks into a matrix.
Kernel_rows_read read_kernel_rows(std::istream& in, std::size_t n, const Kernel_rows_visitor& visit,
                                  Kernel_read_rules rules = {});

// A stream that starts with the .npy magic is read as a .npy file: a header of version 1, 2
// or 3 with dtype '<f8', C order and shape (n, n), then exactly n x n finite values. Anything
// else throws Run_exit with "Wrong with the diffusion kernel matrix file NAME: what is wrong!"
// (rules.file_name as NAME).
//
// Fills kernel (already n x n) from the text of a kernel file.
// Throws Run_exit("Wrong with the diffusion kernel matrix file!\n") on a line whose field
// count is not n, on a field that is not a number, and (require_all_lines) on a file with
// other than n lines. Fields are split at tabs with empty fields dropped and read as `>>`
// reads a double. Lines are parsed in parallel (OpenMP); call from one thread.
Kernel_read_status read_kernel_text(std::istream& in, Kernel_matrix& kernel, Kernel_read_rules rules = {});

// The same from the file at path (its name in the messages); false when it cannot be opened
// or read at all.
bool read_kernel_file(const std::string& path, Kernel_matrix& kernel, Kernel_read_rules rules = {});
