#pragma once
// The candidate gene list: a weight per gene (later its importance score) and the seeds.
#include <cstddef>
#include <istream>
#include <map>
#include <set>
#include <string>

class Id_map;
class PPI;
class Parameter;
struct Input_report;

// What gene_overlap says on standard output before and after it drops the seeds outside the
// network, each line with its line end.
std::string seeds_listed_line(std::size_t seeds);
std::string seeds_kept_line(std::size_t seeds);

// What the reader stops with when the list holds no seed (help text after it).
inline constexpr const char* no_listed_seed_message =
    "The seed gene threshold may be too large that no genes are considered to be seed genes!\n";

// What gene_overlap stops with when no seed is in the network (help text after it).
inline constexpr const char* no_seed_message =
    "There are no seed genes and Tavenor 2.0 stops, please check if your gene name are "
    "consensus in both candidate genes list and gene network!\n";

// Gene_list: the candidate genes of a run, each with its weight, and the seeds among them.
class Gene_list {
 public:
  // fold_change: each gene's initial weight, replaced by its importance score after -G (or
  // by the scores read with --gene_importance). After gene_overlap: exactly the network genes.
  std::map<std::string, double> fold_change;
  // seeds: the seed genes: every listed gene, or with -w only those whose weight reaches it.
  std::set<std::string> seeds;
  // The listed genes whose weight was negative: the weights above are absolute, as the run
  // uses them, and this keeps the direction of change for the results a user reads.
  std::set<std::string> negative;
  bool weighted = false;  // the file has a weight column

  Gene_list() = default;

  // Reads the gene list file from a stream (see open_input; one- or two-column layout) and
  // chooses the seeds. Throws Run_exit on a failed stream, a bad header or no seed, its notes
  // naming file; the notes of a list read are dropped.
  Gene_list(std::istream& in, const Parameter& parameters, const std::string& file = "the gene list file");

  // Reads the list in the format parameters.input names (--gene_list_format and its
  // companions, -w and --seeds_where choosing the seeds); file is the name the notes give.
  // With map, the genes are renamed by it (--id_map). Notes and the --id_map console line go
  // to report. Throws as above, the specified messages followed by notes.
  Gene_list(std::istream& in, const Parameter& parameters, const std::string& file, Input_report& report,
            const Id_map* map = nullptr);

  std::set<std::string> get_seeds() const { return seeds; }
  std::map<std::string, double> get_fold_change() const { return fold_change; }

  // gene_overlap: restricts the list to the network: writes the seeds outside it to
  // missing_path, drops genes outside the network, gives unlisted network genes weight 0.
  void gene_overlap(PPI& network, const std::string& missing_path);

  // random_walk: the gene importance (-G step); replaces every weight by the gene's
  // random-walk-with-restart score.
  void random_walk(PPI& network, const Parameter& parameters);

  // print_density: writes the importance file to path; silent when it cannot create it.
  void print_density(const std::string& path);

  // read_density: reads scores from gene_importance_file into fold_change (known genes only).
  void read_density(const Parameter& parameters);

 private:
  // The reading constructor's work; cr_note gets the note of a CR-only file once the header
  // is read, for the constructor to put after whatever the read says.
  void read_list(std::istream& in, const Parameter& parameters, const std::string& file, Input_report& report,
                 const Id_map* map, std::string& cr_note);
};
