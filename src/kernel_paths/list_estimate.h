#pragma once
// How much memory the streamed run's candidate lists will take, known before the long step:
// from a few blocks of kernel rows spread over the genes, computed before -D (or kept from the
// first read of a --diffusion_kernel file), the entries at or above the run's thresholds are
// counted and scaled up to all n rows. So a run whose lists will not fit says so before it
// spends an hour on the kernel, not after.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class Parameter;
class PPI;

// A few blocks of kernel rows spread evenly over the genes (all rows of a small network).
class Kernel_sample {
 public:
  explicit Kernel_sample(std::size_t n);

  // The blocks of rows sampled: first row and count, ascending.
  const std::vector<std::pair<std::size_t, std::size_t>>& blocks() const { return blocks_; }

  // Keeps the sampled ones among kernel rows first .. first + count - 1 (row-major, n values
  // each); rows may come in any blocks, as a streamed reader hands them out.
  void take(std::size_t first, std::size_t count, const double* rows);

  std::size_t n() const { return n_; }
  // Sampled rows: how many, the gene of each, its values (null until taken).
  std::size_t rows() const { return genes_.size(); }
  std::size_t gene(std::size_t k) const { return genes_[k]; }
  const double* row(std::size_t k) const { return taken_[k] ? values_.data() + k * n_ : nullptr; }
  // Whether every sampled row has been taken.
  bool complete() const;

 private:
  std::size_t n_;
  std::vector<std::pair<std::size_t, std::size_t>> blocks_;
  std::vector<std::size_t> genes_;
  std::vector<double> values_;
  std::vector<char> taken_;
};

// The values K(a, b) on the network's edges from the sampled rows a, distinct and ascending:
// the run's thresholds, approximately, before the whole kernel is known.
std::vector<double> sample_edge_values(const PPI& network, const Kernel_sample& sample);

// Bytes of the candidate lists, as the builders count them.
struct List_estimate {
  // Everything the run gathers in one look at the rows when it fits: the lists of the scan
  // and the clustering together, and the permutation test's lists by gene.
  std::uint64_t one_pass = 0;
  // What no split can bring down: the permutation test's lists by gene at its loosest single
  // threshold (0 without --permutations), and the lists of the scan and the clustering a row
  // at a time (their fixed part and the widest row), which go in groups of thresholds and
  // ranges of rows down to that.
  std::uint64_t least_by_gene = 0;
  std::uint64_t least_in_order = 0;
};

// The lists of the run that parameters describe over n genes, at the thresholds it takes from
// values (the distinct values on the edges, ascending), counted on the sample's rows and
// scaled by n / rows. The sample's thresholds and counts vary with the rows it hits (a hub
// among them counts for n / 64 genes): measured 0.8 to 1.3 x the lists' real size on the
// tests' generated networks and 0.7 to 1.8 x on power-law ones (bench_list_estimate), so it is
// said to be within a factor of 2. The run adapts to what it finds, so a wrong estimate costs a
// warning, never a result.
List_estimate estimate_lists(const Parameter& parameters, const std::vector<double>& values,
                             const Kernel_sample& sample);

// Bytes of the kernel's rows kept at or above floor (propagation/kept_rows.h), counted on the
// sample's rows and scaled as above.
std::uint64_t kept_rows_estimate(const Kernel_sample& sample, double floor);
// The same from count rows of n values (row-major), scaled by n / count.
std::uint64_t kept_rows_estimate(const double* rows, std::size_t count, std::size_t n, double floor);

// A size of memory for a message: in GiB, MiB or KiB with one decimal, or in bytes below
// 1 KiB, so that a small size never reads "0.0".
std::string memory_size_text(double bytes);

// What to print on standard error before the long step of a streamed run over n genes, or
// nothing when the run fits: working bytes besides the lists (streamed_working_bytes), the
// estimate, the memory available (empty: unknown) and the room the lists may take.
std::string streamed_memory_warning(std::size_t n, std::uint64_t working, const List_estimate& lists,
                                    std::optional<std::uint64_t> available, std::uint64_t room);
