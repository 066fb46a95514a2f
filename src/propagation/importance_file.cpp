#include "input/gene_list.h"
// Placeholder; replaced by the importance file writer and reader.
void Gene_list::print_density(Parameter&) {}
void Gene_list::read_density(Parameter&) {}
