#include "input/network.h"

#include <stdexcept>

// Placeholder bodies; the reader replaces them.
PPI::PPI(std::ifstream&) { throw std::logic_error("network reader not built yet"); }
void PPI::ppi_filter() {}
void PPI::info() const {}
std::set<std::string> PPI::ppi_gene() const { return {genes.begin(), genes.end()}; }
std::map<std::string, std::set<std::string>> PPI::get_ppi() const { return {}; }
std::map<std::string, std::map<std::string, double>> PPI::get_co_express() const { return {}; }
