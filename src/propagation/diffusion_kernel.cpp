#include "input/network.h"
// Placeholder; replaced by the kernel computation.
void PPI::diff_kern_calc(Kernel_matrix&, Gene_list&, Parameter&) {}
