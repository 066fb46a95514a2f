#pragma once
// The gene importance file: a header line "Gene<TAB>density_score", then every gene of the
// list in gene order with its score (%g, 6 significant digits). Gene_list::print_density and
// Gene_list::read_density are the run's entry points; these are what they are made of.
#include <istream>
#include <map>
#include <string>

// The whole file's text for the scores of fold_change.
std::string importance_text(const std::map<std::string, double>& fold_change);

// Reads a score file: the first line is skipped, each later line's first field names a gene
// and its second field (read as `>>` reads a double) becomes that gene's score. Lines naming
// a gene outside fold_change, and lines without two fields, are skipped: the map's keys are
// the kernel's rows and must not change. False when the stream failed (nothing is a score
// file then: a directory, a failing disk).
bool read_importance(std::istream& in, std::map<std::string, double>& fold_change);
