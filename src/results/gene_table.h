#pragma once
// The gene table (--gene_table): one row per clustered gene, joining what a user would
// otherwise join by hand from four files: the gene membership file (module, seed), the gene
// list (the weight as listed, its sign kept: the run itself clusters on absolute values), the
// importance scores, the significance file (the module's p values) and the gene-set file (the
// sets whose overlap holds the gene). Modules come by their evidence: the p that is valid for
// how the run chose -n (scan_adjusted_p with -n auto, permutation_p at a fixed -n), then the
// most seeds, the most genes, the lowest number; genes within a module by importance, then
// name. The program writes it after the other files, from those files; the packages make the
// same text from the same files here.
#include <map>
#include <string>

class Gene_list;

// The weights as listed, sign included; a network gene the list does not name has 0.
struct Listed_weights {
  bool weighted = false;  // the list has a weight column
  std::map<std::string, double> weight;
};

// From a gene list read (Gene_list keeps the sign of each weight it made absolute).
Listed_weights listed_weights(const Gene_list& list);

// From a gene list file, read as the program reads it. Throws Run_exit as the reader does.
Listed_weights read_listed_weights(const std::string& gene_list_path);

// The files it joins; empty paths for those the run did not write.
struct Gene_table_sources {
  std::string membership;    // JOB_genes_S_N.txt
  std::string importance;    // JOB_gene_importance_R.txt or the --gene_importance file
  std::string significance;  // JOB_significance_S_N.txt
  std::string gene_sets;     // JOB_gene_sets_S_N.txt
};

// The table's text (layout in results/output_files.h). scores, when given, stand in for an
// importance file (a -G run that wrote none). Throws Run_exit when a file does not read as
// its kind, naming the file and the line.
std::string gene_table_text(const Gene_table_sources& sources, const Listed_weights& weights,
                            const std::map<std::string, double>* scores = nullptr);

// Writes JOB_gene_table_S_N.tsv for path; throws Run_exit when it cannot be written whole.
void write_gene_table(const std::string& path, const std::string& text);
