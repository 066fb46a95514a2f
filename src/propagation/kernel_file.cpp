#include "propagation/kernel_file.h"
// Placeholder; replaced by the kernel file writer and reader.
void PPI::print_diff_kern(Kernel_matrix&, Parameter&) {}
void PPI::read_diff_kern(Kernel_matrix&, Parameter&) {}
bool write_kernel_file(const std::string&, const Kernel_matrix&) { return false; }
bool read_kernel_file(const std::string&, Kernel_matrix&, Kernel_read_rules) { return false; }
