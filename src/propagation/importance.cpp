#include "input/gene_list.h"
// Placeholder; replaced by the random walk.
void Gene_list::random_walk(PPI&, Parameter&) {}
