#include "clustering/diff_modules.h"
// Placeholder; replaced by the neighborhood scan.
void Diff_modules::simi_thresh_calc(Kernel_matrix&, PPI&, Gene_list&, Parameter&) {}
void Diff_modules::hma_process(Kernel_matrix&, Gene_list&, double, std::ofstream&) {}
