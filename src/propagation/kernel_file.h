#pragma once
// The diffusion kernel file: n lines of n values, each value followed by a tab.
#include <string>

#include "input/network.h"

// Writes every row of kernel to path, values as %g with 6 significant digits, each followed
// by a tab. Returns false when the file cannot be created (nothing is written then).
bool write_kernel_file(const std::string& path, const Kernel_matrix& kernel);

// How a kernel file is read back.
struct Kernel_read_rules {
  bool strip_carriage_return = true;  // the scan's reload of its own file keeps a "\r"
  bool require_all_lines = true;      // the reload stops after n lines and keeps the
                                      // computed rows a shorter file leaves untouched
};

// Fills kernel (already n x n) from path. Returns false when the file cannot be opened.
// Throws Run_exit("Wrong with the diffusion kernel matrix file!\n") on a line whose field
// count is not n, on a field that is not a number, and (require_all_lines) on a file with
// other than n lines.
bool read_kernel_file(const std::string& path, Kernel_matrix& kernel, Kernel_read_rules rules = {});
