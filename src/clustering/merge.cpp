#include "clustering/diff_modules.h"
// Placeholder; replaced by the merge procedure.
void Diff_modules::hma_merge_fix_neighborhood(Kernel_matrix&, Gene_list&, Parameter&, PPI&) {}
void Diff_modules::hma_merge_stop(Kernel_matrix&, Gene_list&, Parameter&, PPI&) {}
double cmp(const std::pair<std::string, double>& a, const std::pair<std::string, double>& b) {
  return a.second > b.second ? 1.0 : 0.0;
}
