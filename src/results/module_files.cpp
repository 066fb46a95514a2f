#include "clustering/diff_modules.h"
// Placeholder; replaced by the module result files.
void Diff_modules::print_clusters(Gene_list&, PPI&, Parameter&) {}
