#include "input/gene_list.h"

#include <stdexcept>

// Placeholder bodies; the reader replaces them.
Gene_list::Gene_list(std::ifstream&, Parameter&) { throw std::logic_error("gene list reader not built yet"); }
void Gene_list::gene_overlap(PPI&, Parameter&) {}
