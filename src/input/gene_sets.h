#pragma once
// Gene sets for the enrichment of the modules: pathway collections, GO slims or the user's own
// lists, in the GMT layout the enrichment tools share. One set per line:
//   name <TAB> description <TAB> gene <TAB> gene ...
// The name and the description are the first two tab-separated columns exactly as written
// (the description may be empty); the genes are the non-empty fields after them, as the
// other readers split fields. There is no header line: every line that holds anything is a set.
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

struct Gene_set {
  std::string name;
  std::string description;
  std::vector<std::string> genes;  // each once, in the order of their first mention
};

struct Gene_set_file {
  std::vector<Gene_set> sets;             // in file order
  std::uint64_t repeated_genes = 0;       // mentions of a gene already in its set, dropped
  std::string notes;                      // "note: " lines for standard error (UTF-16, CR-only)
};

// Reads GMT text from in; path names the file in messages. A UTF-8 byte-order mark at the start
// and a carriage return before a line end are removed; a line with no non-empty field is
// skipped. Throws Run_exit (status 255, on standard error, naming path and the line) for a
// line with fewer than three fields (name, description, at least one gene), a line with an
// empty name, a name given on an earlier line, and a gene whose name holds a comma (the
// enrichment file joins a module's shared genes with commas); a stream that fails or breaks
// off throws cannot_read(Input_file::gene_sets), and a damaged compressed file the reader's
// own message. A stop request (core/stop.h) ends the read with Stop_requested.
Gene_set_file read_gene_sets(std::istream& in, const std::string& path);

// Opens path with open_input (plain or gzip) and reads it as above.
Gene_set_file read_gene_set_file(const std::string& path);
