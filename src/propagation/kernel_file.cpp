#include "input/network.h"
// Placeholder; replaced by the kernel file writer and reader.
void PPI::print_diff_kern(Kernel_matrix&, Parameter&) {}
void PPI::read_diff_kern(Kernel_matrix&, Parameter&) {}
