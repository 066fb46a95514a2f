#pragma once
// The diffusion kernel file: n lines of n values, each value followed by a tab.
#include <cstddef>
#include <istream>
#include <string>

#include "core/kernel_matrix.h"
#include "text/output_file.h"

// Text is written and read in blocks of about this many bytes.
// (a few MiB: large enough for long sequential writes, small enough to stay near the cache).
inline constexpr std::size_t kernel_file_block_bytes = std::size_t{4} << 20;

class Parameter;

// job + "_diffusion_kernel_" + beta + ".txt": where -D writes the kernel and where the scan
// reloads it from.
std::string kernel_file_name(const Parameter& parameters);

// Writes every row of kernel to path, values as %g with 6 significant digits, each followed
// by a tab, lines ending in "\n". Rows are formatted in parallel (OpenMP) and written in
// order. block_bytes only changes how much is formatted at once, never the bytes written.
// A file that cannot be written whole is removed (see Output_file).
Write_status write_kernel_file(const std::string& path, const Kernel_matrix& kernel,
                               std::size_t block_bytes = kernel_file_block_bytes);

// How a kernel file is read back.
struct Kernel_read_rules {
  bool strip_carriage_return = true;  // the scan's reload of its own file keeps a "\r"
  bool require_all_lines = true;      // the reload stops after n lines and keeps the
                                      // computed rows a shorter file leaves untouched
  std::size_t block_bytes = kernel_file_block_bytes;  // read size; never changes the result
};

enum class Kernel_read_status {
  read,
  unreadable,  // nothing could be read at all (a directory opened as a file)
};

// Fills kernel (already n x n) from the text of a kernel file.
// Throws Run_exit("Wrong with the diffusion kernel matrix file!\n") on a line whose field
// count is not n, on a field that is not a number, and (require_all_lines) on a file with
// other than n lines. Fields are split at tabs with empty fields dropped and read as `>>`
// reads a double. Lines are parsed in parallel (OpenMP); call from one thread.
Kernel_read_status read_kernel_text(std::istream& in, Kernel_matrix& kernel, Kernel_read_rules rules = {});

// The same from the file at path; false when it cannot be opened or read at all.
bool read_kernel_file(const std::string& path, Kernel_matrix& kernel, Kernel_read_rules rules = {});
