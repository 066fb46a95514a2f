#pragma once
// The gene interaction network of a run.
//
// Genes are numbered 0..n-1 in gene order: ascending bytewise order of their names, which
// is also the row and column order of the kernel matrix. The adjacency is stored compactly
// (sorted neighbour lists in one array) instead of maps of maps.
#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "core/input_options.h"
#include "core/kernel_matrix.h"
#include "core/parameter.h"
#include "core/settings.h"

class Gene_list;
class Id_map;
class Parameter;
struct Input_report;

// PPI: the gene interaction network (protein-protein interactions, or any gene pairs).
class PPI {
 public:
  // Neighbours of gene i are neighbours[offsets[i] .. offsets[i+1]), ascending, never i.
  struct Adjacency {
    std::vector<std::size_t> offsets{0};
    std::vector<std::uint32_t> neighbours;
  };

  std::vector<std::string> genes;  // names in gene order
  Adjacency adjacency;              // symmetric: j is a neighbour of i exactly when i is of j
  // co_express: the weight of each edge, parallel to adjacency.neighbours (the file's third
  // column as its size, or 1 without one; the same both ways).
  std::vector<double> co_express;

  PPI() = default;

  // Reads the whole network file from a stream (see open_input). Throws Run_exit for a
  // stream that fails or a header that has neither 2 nor 3 fields.
  explicit PPI(std::istream& in);

  // Reads the network in the format options name (--network_format and its companions);
  // file is the name the notes give. With map, the genes are renamed by it (--id_map). The
  // notes of what was read and the --id_map console line go to report. Throws Run_exit
  // (the format message, with notes naming the file, the line and the fix) for a refused file.
  PPI(std::istream& in, const Input_options& options, const std::string& file, Input_report& report,
      const Id_map* map = nullptr);

  // ppi_filter: the step that drops genes without neighbours. The reader never yields one,
  // so it changes nothing; the driver calls it where such a step belongs.
  void ppi_filter();

  // info: prints the gene and edge counts on standard output.
  void info() const;

  std::size_t size() const { return genes.size(); }
  // The gene's index in gene order, or -1 when the network does not hold it.
  std::ptrdiff_t index_of(std::string_view name) const;
  std::size_t edge_entries() const { return adjacency.neighbours.size(); }

  // diff_kern_calc: the kernel the parameters describe (-D step; propagation/kernel_kinds.h).
  // Fills kernel (already n x n), the diffusion kernel exp(-beta L) by method (the run's
  // settings). Prints its start and "done!".
  // Throws Run_exit when the eigendecomposition fails or the result is not finite.
  void diff_kern_calc(Kernel_matrix& kernel, Gene_list& gene_list, const Parameter& parameters,
                      Kernel_method method = Kernel_method::automatic);

  // print_diff_kern: writes kernel to path (the kernel file). Reports on standard error and
  // returns normally when the file cannot be created.
  // format: text, or .npy (--kernel_file_format).
  void print_diff_kern(Kernel_matrix& kernel, const std::string& path, Kernel_file_format format = {});

  // read_diff_kern: fills kernel from the file given with --diffusion_kernel. Throws
  // Run_exit on any mismatch.
  void read_diff_kern(Kernel_matrix& kernel, const Parameter& parameters);
};
