#pragma once
// The candidate gene list: a weight per gene (later its importance score) and the seeds.
#include <istream>
#include <map>
#include <set>
#include <string>

class PPI;
class Parameter;

// Gene_list: the candidate genes of a run, each with its weight, and the seeds among them.
class Gene_list {
 public:
  // fold_change: each gene's initial weight, replaced by its importance score after -G (or
  // by the scores read with --gene_importance). After gene_overlap: exactly the network genes.
  std::map<std::string, double> fold_change;
  // seeds: the seed genes: every listed gene, or with -w only those whose weight reaches it.
  std::set<std::string> seeds;

  Gene_list() = default;

  // Reads the gene list file from a stream (see open_input; one- or two-column layout) and
  // chooses the seeds. Throws Run_exit on a failed stream, a bad header or no seed.
  Gene_list(std::istream& in, Parameter& parameters);

  std::set<std::string> get_seeds() const { return seeds; }
  std::map<std::string, double> get_fold_change() const { return fold_change; }

  // gene_overlap: restricts the list to the network: writes job + "_seed_genes_not_in_network.txt",
  // drops genes outside the network, gives unlisted network genes weight 0.
  void gene_overlap(PPI& network, Parameter& parameters);

  // random_walk: the gene importance (-G step); replaces every weight by the gene's
  // random-walk-with-restart score.
  void random_walk(PPI& network, const Parameter& parameters);

  // print_density: writes job + "_gene_importance_" + restart_prob + ".txt"; silent when it cannot.
  void print_density(const Parameter& parameters);

  // read_density: reads scores from gene_importance_file into fold_change (known genes only).
  void read_density(const Parameter& parameters);
};
