#pragma once
// The export of a clustering for Cytoscape or Gephi: PREFIX.graphml, PREFIX_nodes.tsv and
// PREFIX_edges.tsv. Nodes are the clustered genes; edges are the network's edges between
// them, inside a module or between two, so a viewer shows how modules touch. The bytes are
// those of `tavenor-plot cytoscape` on the run's files: numbers as Python's repr writes them,
// names as given in the tables and made XML-safe in the GraphML file.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

class PPI;

struct Cytoscape_input {
  std::map<std::string, int> gene_module;       // the clustered genes and their modules
  std::set<std::string> seeds;                  // seed genes (only clustered ones are shown)
  std::map<std::string, double> listed_weights; // the gene list's weights (0 for a gene not listed)
  // The list has weights: listed_weights keep their signs, and a direction column ("up",
  // "down", empty for 0) says which, as the gene table does.
  bool directions = false;
  // Scores as the importance file holds them (six digits), by gene; none: no importance column.
  std::optional<std::map<std::string, double>> scores;
  // Each module's gene sets in the gene-set file's order (ascending p); none: no gene_sets column.
  std::optional<std::map<int, std::vector<std::string>>> module_sets;
};

// The three files' texts, in the order graphml, nodes, edges.
std::vector<std::string> cytoscape_texts(const PPI& network, const Cytoscape_input& input);

// Python's repr of a float: the shortest digits that read back as value, in fixed notation
// for exponents -4 to 15 ("0.0001", "1.0"), else as "1e-05", "1.5e+16".
std::string python_float_text(double value);

// Writes the three files of prefix, each whole or not at all. Returns their paths. Throws
// Run_exit naming a file that cannot be written, or a folder that does not exist.
std::vector<std::string> write_cytoscape_files(const std::string& prefix, const PPI& network,
                                               const Cytoscape_input& input);
