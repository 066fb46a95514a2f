// The core library's entry points for R, and nothing more: the R side (R/) turns igraph
// graphs, data frames, sparse matrices and named vectors into what these take, and their
// results into data frames and named vectors. No format is parsed and no step is computed here.
#include <Rcpp.h>
#include <R_ext/Altrep.h>
#include <omp.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <new>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "clustering/diff_modules.h"
#include "clustering/scan.h"
#include "core/interruptible.h"
#include "core/kernel_matrix.h"
#include "core/memory.h"
#include "core/run_error.h"
#include "core/stop.h"
#include "input/gene_list.h"
#include "input/gene_sets.h"
#include "input/id_map.h"
#include "input/notes.h"
#include "input/table_fields.h"
#include "input/input_file.h"
#include "input/network.h"
#include "propagation/diffusion_kernel.h"
#include "propagation/kernel_kinds.h"
#include "propagation/importance.h"
#include "propagation/importance_file.h"
#include "propagation/kernel_file.h"
#include "results/cytoscape_files.h"
#include "results/module_files.h"
#include "results/gene_table.h"
#include "results/output_files.h"
#include "results/result_file.h"
#include "run/package_steps.h"
#include "files/job_lock.h"
#include "files/kernel_text.h"

// What the R side turns into a condition of class tavenor_error: Rcpp names an R condition
// after the C++ exception's type, so the type's name is the class R sees (R/errors.R).
struct tavenor_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

namespace {

using Network_handle = Rcpp::XPtr<PPI>;
using Modules_handle = Rcpp::XPtr<Diff_modules>;
using Gene_sets_handle = Rcpp::XPtr<Gene_set_file>;

// The length of the UTF-8 sequence at text[i], or 0 where the bytes there are not one.
std::size_t utf8_length(const std::string& text, std::size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  const std::size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (length == 0 || i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k)
    if ((static_cast<unsigned char>(text[i + k]) >> 6) != 2) return 0;
  return length;
}

// The program's message as a condition message: without the line end and trailing blank the
// program prints after it, and a byte that is not UTF-8 (a file's, quoted) shown as \xNN, as
// Python shows it, since R cannot handle such a message.
std::string trimmed(std::string message) {
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  std::string shown;
  for (std::size_t i = 0; i < message.size();) {
    if (const std::size_t length = message[i] == '\0' ? 0 : utf8_length(message, i)) {
      shown.append(message, i, length);
      i += length;
      continue;
    }
    static const char digits[] = "0123456789abcdef";
    const auto c = static_cast<unsigned char>(message[i++]);
    shown += {'\\', 'x', digits[c >> 4], digits[c & 15]};
  }
  return shown;
}

// Runs work on its own thread (core/interruptible.h) while the R thread looks every tenth of a
// second for an interrupt (Ctrl-C, or Esc in a GUI). On one, the core's stop request ends the
// work at its next poll and the call ends with R's interrupt; the work never touches R. threads
// sets the OpenMP threads of the work (its results do not depend on them). The core's
// exceptions come back as tavenor_error (Run_exit: the program's message) or std::bad_alloc.
template <class Work>
auto run_interruptible(int threads, Work work) -> decltype(work()) {
  if (threads < 1) throw tavenor_error("threads must be 1 or more");
  try {
    return ::run_interruptible(
        [&work, threads] {
          omp_set_num_threads(threads);
          return work();
        },
        [](auto&& wait) { wait(); },
        [] {
          try {
            Rcpp::checkUserInterrupt();
          } catch (const Rcpp::internal::InterruptedException&) {
            return true;
          }
          return false;
        },
        [] { throw Rcpp::internal::InterruptedException(); });
  } catch (const Run_exit& exit) {
    throw tavenor_error(trimmed(exit.message + exit.notes));
  } catch (const std::bad_alloc&) {
    throw tavenor_error("not enough memory for the step");
  }
}

// Calls outside run_interruptible that may throw the core's error.
template <class Work>
auto core_call(Work work) -> decltype(work()) {
  try {
    return work();
  } catch (const Run_exit& exit) {
    throw tavenor_error(trimmed(exit.message + exit.notes));
  }
}

// A gene name as R text: UTF-8 when it is, otherwise marked as bytes, so no name is lost.
SEXP name_text(const std::string& name) {
  if (name.find('\0') != std::string::npos) throw tavenor_error("a gene name holds a NUL byte, which R text cannot hold");
  cetype_t encoding = CE_UTF8;
  // A quick UTF-8 check; anything else is kept as its bytes.
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t length = utf8_length(name, i);
    if (length == 0) {
      encoding = CE_BYTES;
      break;
    }
    i += length;
  }
  return Rf_mkCharLenCE(name.data(), static_cast<int>(name.size()), encoding);
}

Rcpp::CharacterVector name_vector(const std::vector<std::string>& names) {
  Rcpp::CharacterVector vector(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) SET_STRING_ELT(vector, static_cast<R_xlen_t>(i), name_text(names[i]));
  return vector;
}

// R text as the bytes the core compares: UTF-8, or the bytes of text marked as bytes.
std::string name_of(SEXP text) {
  if (Rf_getCharCE(text) == CE_BYTES) return std::string(CHAR(text), static_cast<std::size_t>(LENGTH(text)));
  return Rf_translateCharUTF8(text);
}

std::vector<std::string> names_of(const Rcpp::CharacterVector& texts) {
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(texts.size()));
  for (R_xlen_t i = 0; i < texts.size(); ++i) names.push_back(name_of(STRING_ELT(texts, i)));
  return names;
}

std::vector<double> per_gene(const Rcpp::NumericVector& values, std::size_t n, const char* what) {
  if (static_cast<std::size_t>(values.size()) != n)
    throw tavenor_error(std::string(what) + ": one value per network gene expected (" + std::to_string(n) + ")");
  return {values.begin(), values.end()};
}

// The kernel matrix handed to R: an ALTREP vector whose data is the buffer the core filled, so
// the matrix R sees is that buffer, with no second copy. The external pointer owns it.
struct Kernel_owner {
  Kernel_matrix matrix;
};
R_altrep_class_t kernel_class;

Kernel_owner* kernel_owner(SEXP x) { return static_cast<Kernel_owner*>(R_ExternalPtrAddr(R_altrep_data1(x))); }

void free_kernel(SEXP pointer) {
  delete static_cast<Kernel_owner*>(R_ExternalPtrAddr(pointer));
  R_ClearExternalPtr(pointer);
}

R_xlen_t kernel_length(SEXP x) { return static_cast<R_xlen_t>(kernel_owner(x)->matrix.size()); }
void* kernel_dataptr(SEXP x, Rboolean) { return kernel_owner(x)->matrix.data(); }
const void* kernel_dataptr_or_null(SEXP x) { return kernel_owner(x)->matrix.data(); }
double kernel_elt(SEXP x, R_xlen_t i) { return kernel_owner(x)->matrix.data()[i]; }
R_xlen_t kernel_region(SEXP x, R_xlen_t start, R_xlen_t size, double* out) {
  const R_xlen_t length = kernel_length(x);
  const R_xlen_t count = std::min(size, length - start);
  std::memcpy(out, kernel_owner(x)->matrix.data() + start, static_cast<std::size_t>(count) * sizeof(double));
  return count;
}
Rboolean kernel_inspect(SEXP x, int, int, int, void (*)(SEXP, int, int, int)) {
  Rprintf("tavenor kernel %d x %d (the core's buffer)\n", static_cast<int>(kernel_owner(x)->matrix.rows()),
          static_cast<int>(kernel_owner(x)->matrix.cols()));
  return TRUE;
}

// The kernel as an R matrix with the genes as dimnames, its coefficient (NA when not known)
// and whether it holds the kernel file's values as the attributes beta and rounded, all set here: an attribute set from R could copy the matrix.
SEXP kernel_vector(std::unique_ptr<Kernel_owner> owner, const PPI& network, double beta, bool rounded) {
  const int n = static_cast<int>(owner->matrix.rows());
  Rcpp::Shield<SEXP> pointer(R_MakeExternalPtr(owner.get(), R_NilValue, R_NilValue));
  owner.release();
  R_RegisterCFinalizerEx(pointer, free_kernel, TRUE);
  Rcpp::Shield<SEXP> kernel(R_new_altrep(kernel_class, pointer, R_NilValue));
  Rcpp::Shield<SEXP> dim(Rf_allocVector(INTSXP, 2));
  INTEGER(dim)[0] = n;
  INTEGER(dim)[1] = n;
  Rf_setAttrib(kernel, R_DimSymbol, dim);
  Rcpp::CharacterVector genes = name_vector(network.genes);
  Rf_setAttrib(kernel, R_DimNamesSymbol, Rcpp::List::create(genes, genes));
  Rf_setAttrib(kernel, Rf_install("beta"), Rf_ScalarReal(beta));
  Rf_setAttrib(kernel, Rf_install("rounded"), Rf_ScalarLogical(rounded));
  return kernel;
}

// A kernel argument, read where it lies: the core's own matrix when x is one we made, else
// the numeric matrix's own column-major values (no copy), refused when a value is not a
// finite number, as the program refuses such a kernel file. x must outlive it.
class Kernel_argument {
 public:
  Kernel_argument(SEXP x, std::size_t n) {
    if (ALTREP(x) && R_altrep_inherits(x, kernel_class)) {
      const Kernel_matrix& own = kernel_owner(x)->matrix;
      if (static_cast<std::size_t>(own.rows()) != n) mismatch(n);
      view_.emplace(own);
      return;
    }
    if (TYPEOF(x) != REALSXP || static_cast<std::size_t>(XLENGTH(x)) != n * n) mismatch(n);
    const double* data = REAL_RO(x);
    for (std::size_t k = 0; k < n * n; ++k)
      if (!std::isfinite(data[k])) {
        const std::size_t row = k % n, column = k / n;
        throw tavenor_error("the kernel holds " + std::string(std::isnan(data[k]) ? "NA or NaN" : "an infinite value") +
                            " at row " + std::to_string(row + 1) + ", column " + std::to_string(column + 1) +
                            ": every value of a kernel is a finite number");
      }
    const auto size = static_cast<Eigen::Index>(n);
    view_.emplace(data, size, size, false);
  }
  const Kernel_view& operator*() const { return *view_; }

 private:
  [[noreturn]] static void mismatch(std::size_t n) {
    throw tavenor_error("the kernel must be a " + std::to_string(n) + " x " + std::to_string(n) +
                        " matrix of numbers, one row and column per network gene");
  }
  std::optional<Kernel_view> view_;
};

Kernel_method kernel_method(const std::string& name) {
  if (name == "auto") return Kernel_method::automatic;
  if (name == "expansion") return Kernel_method::expansion;
  if (name == "dense") return Kernel_method::dense;
  throw tavenor_error("method must be \"auto\", \"expansion\" or \"dense\", not \"" + name + "\"");
}

Rcpp::List network_list(std::unique_ptr<PPI> made) {
  PPI* network = made.get();
  Network_handle handle(made.release(), true);
  return Rcpp::List::create(Rcpp::Named("handle") = handle, Rcpp::Named("genes") = name_vector(network->genes));
}

}  // namespace

// [[Rcpp::init]]
void tavenor_init(DllInfo* dll) {
  kernel_class = R_make_altreal_class("tavenor_kernel", "tavenor", dll);
  R_set_altrep_Length_method(kernel_class, kernel_length);
  R_set_altrep_Inspect_method(kernel_class, kernel_inspect);
  R_set_altvec_Dataptr_method(kernel_class, kernel_dataptr);
  R_set_altvec_Dataptr_or_null_method(kernel_class, kernel_dataptr_or_null);
  R_set_altreal_Elt_method(kernel_class, kernel_elt);
  R_set_altreal_Get_region_method(kernel_class, kernel_region);
}

// [[Rcpp::export]]
Rcpp::List core_read_network(std::string path, int threads) {
  return network_list(
      run_interruptible(threads, [&] { return std::make_unique<PPI>(*open_input(path, Input_file::network)); }));
}

// The network in a format the program reads by --network_format and its companions; the notes
// (and the --id_map line) come back as text in "notes".
// [[Rcpp::export]]
Rcpp::List core_read_network_as(std::string path, std::string format, std::vector<std::string> columns,
                                double min_weight, std::string id_map, std::string organism, bool entrez,
                                int threads) {
  Input_options options;
  if (!network_format_named(format, options.network_format))
    throw tavenor_error(trimmed(invalid_choice_message("format", format, network_formats)));
  options.network_columns = columns;
  options.min_weight_given = min_weight >= 0;
  options.min_weight = min_weight >= 0 ? min_weight : 0;
  options.organism = organism;
  options.biogrid_entrez = entrez;
  Input_report report;
  Rcpp::List made = network_list(run_interruptible(threads, [&] {
    Id_map map;
    if (!id_map.empty()) map = Id_map(*open_input(id_map, Input_file::id_map), id_map);
    return std::make_unique<PPI>(*open_input(path, Input_file::network), options, path, report,
                                 id_map.empty() ? nullptr : &map);
  }));
  made["notes"] = report.console + report.notes;
  return made;
}

// A network from gene pairs, read by the network file's reader from the lines of a file that
// holds them (weights, when given, written so that they read back exactly).
// [[Rcpp::export]]
Rcpp::List core_network_from_pairs(Rcpp::CharacterVector first, Rcpp::CharacterVector second,
                                   Rcpp::Nullable<Rcpp::NumericVector> weights, int threads) {
  const std::vector<std::string> a = names_of(first), b = names_of(second);
  std::vector<double> w;
  if (weights.isNotNull()) w = Rcpp::as<std::vector<double>>(weights.get());
  return network_list(run_interruptible(threads, [&] {
    std::string text = w.empty() ? "GeneA\tGeneB\n" : "GeneA\tGeneB\tWeight\n";
    char number[32];
    for (std::size_t i = 0; i < a.size(); ++i) {
      text += a[i];
      text += '\t';
      text += b[i];
      if (!w.empty()) {
        const auto end = std::to_chars(number, number + sizeof number, w[i]).ptr;
        text += '\t';
        text.append(number, end);
      }
      text += '\n';
    }
    std::istringstream in(std::move(text));
    return std::make_unique<PPI>(in);
  }));
}

// The network's edges once each (i < j, 1-based), with their weights.
// [[Rcpp::export]]
Rcpp::List core_network_edges(SEXP handle) {
  const PPI& network = *Network_handle(handle);
  std::vector<int> from, to;
  std::vector<double> weight;
  for (std::size_t i = 0; i < network.size(); ++i)
    for (std::size_t k = network.adjacency.offsets[i]; k < network.adjacency.offsets[i + 1]; ++k)
      if (network.adjacency.neighbours[k] > i) {
        from.push_back(static_cast<int>(i) + 1);
        to.push_back(static_cast<int>(network.adjacency.neighbours[k]) + 1);
        weight.push_back(network.co_express[k]);
      }
  return Rcpp::List::create(Rcpp::Named("from") = from, Rcpp::Named("to") = to, Rcpp::Named("weight") = weight);
}

// A list read, in gene order, as R gets it: genes, weights, seeds, the weights with their
// sign as listed, and whether the list had weights.
static Rcpp::List gene_list_value(const Gene_list& list) {
  std::vector<std::string> genes;
  std::vector<double> weights, signed_weights;
  for (const auto& [gene, weight] : list.fold_change) {
    genes.push_back(gene);
    weights.push_back(weight);
    signed_weights.push_back(list.negative.count(gene) ? -weight : weight);
  }
  return Rcpp::List::create(Rcpp::Named("genes") = name_vector(genes), Rcpp::Named("weights") = weights,
                            Rcpp::Named("seeds") = name_vector({list.seeds.begin(), list.seeds.end()}),
                            Rcpp::Named("signed_weights") = signed_weights, Rcpp::Named("weighted") = list.weighted);
}

// The list in gene order: (genes, weights, seeds).
// [[Rcpp::export]]
Rcpp::List core_read_gene_list(std::string path, double weight_threshold) {
  const Gene_list list = run_interruptible(1, [&] {
    Parameter parameters;
    parameters.weight_threshold = weight_threshold;
    return Gene_list(*open_input(path, Input_file::gene_list), parameters, path);
  });
  return gene_list_value(list);
}

// The list in a format the program reads by --gene_list_format and its companions: as
// core_read_gene_list, with the notes (and the --id_map line) as text in "notes".
// [[Rcpp::export]]
Rcpp::List core_read_gene_list_as(std::string path, double weight_threshold, std::string format,
                                  std::vector<std::string> columns, std::string seeds_where, std::string id_map) {
  Parameter parameters;
  parameters.weight_threshold = weight_threshold;
  if (!gene_list_format_named(format, parameters.input.gene_list_format))
    throw tavenor_error(trimmed(invalid_choice_message("format", format, gene_list_formats)));
  if (!seeds_where.empty() && !seed_rule_named(seeds_where, parameters.input.seeds_where))
    throw tavenor_error(trimmed(invalid_choice_message(
        "seeds_where", seeds_where, "COLUMN<VALUE, COLUMN<=VALUE, COLUMN>VALUE or COLUMN>=VALUE")));
  parameters.input.gene_list_columns = columns;
  Input_report report;
  const Gene_list list = run_interruptible(1, [&] {
    Id_map map;
    if (!id_map.empty()) map = Id_map(*open_input(id_map, Input_file::id_map), id_map);
    return Gene_list(*open_input(path, Input_file::gene_list), parameters, path, report,
                     id_map.empty() ? nullptr : &map);
  });
  Rcpp::List value = gene_list_value(list);
  value.push_back(report.console + report.notes, "notes");
  return value;
}

// [[Rcpp::export]]
SEXP core_diffusion_kernel(SEXP handle, double beta, std::string method, int threads, bool rounded) {
  const PPI& network = *Network_handle(handle);
  const Kernel_method chosen = kernel_method(method);
  const Kernel_description described{Kernel_kind::diffusion, beta};
  const std::size_t n = network.size();
  std::unique_ptr<Kernel_owner> owner = run_interruptible(threads, [&] {
    auto made = std::make_unique<Kernel_owner>();
    try {
      made->matrix.resize(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(n));
      if (!compute_kernel(network, described, made->matrix, chosen)) throw kernel_not_computed();
    } catch (const std::bad_alloc&) {
      const double matrices = plan_kernel(network, described, chosen, false).peak_matrices;
      throw fail_stderr(matrix_memory_text(n, matrices * 8.0 * static_cast<double>(n) * static_cast<double>(n), "step"));
    }
    throw_if_stop_requested();
    if (rounded) round_as_kernel_file(made->matrix);
    return made;
  });
  return kernel_vector(std::move(owner), network, beta, rounded);
}

// [[Rcpp::export]]
SEXP core_read_kernel_file(std::string path, SEXP handle, double beta, int threads) {
  const PPI& network = *Network_handle(handle);
  const std::size_t n = network.size();
  std::unique_ptr<Kernel_owner> owner = run_interruptible(threads, [&] {
    auto made = std::make_unique<Kernel_owner>();
    made->matrix.resize(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(n));
    // As --diffusion_kernel reads it: text or .npy, a .npy's genes file checked when it is there.
    check_kernel_genes(path, network);
    const auto in = open_input(path, Input_file::diffusion_kernel);
    Kernel_read_rules rules;
    rules.file_name = path;
    if (read_kernel_text(*in, made->matrix, rules) == Kernel_read_status::unreadable)
      throw cannot_read(Input_file::diffusion_kernel);
    return made;
  });
  return kernel_vector(std::move(owner), network, beta, true);
}

// Whether x is a kernel the core computed or read (its buffer, not a copy).
// [[Rcpp::export]]
bool core_is_own_kernel(SEXP x) { return ALTREP(x) && R_altrep_inherits(x, kernel_class); }

// Scores per network gene in gene order; NA for a gene the file does not name (the R side
// says how many: a file of another network names none).
// [[Rcpp::export]]
Rcpp::NumericVector core_read_importance_file(std::string path, SEXP handle) {
  const PPI& network = *Network_handle(handle);
  std::map<std::string, double> scores = values_by_gene(network, std::vector<double>(network.size(), NA_REAL));
  run_interruptible(1, [&] {
    const auto in = open_input(path, Input_file::gene_importance);
    if (!read_importance(*in, scores)) throw cannot_read(Input_file::gene_importance);
    return 0;
  });
  Rcpp::NumericVector values(scores.size());
  R_xlen_t i = 0;
  for (const auto& entry : scores) values[i++] = entry.second;
  return values;
}

// [[Rcpp::export]]
Rcpp::NumericVector core_importance(SEXP handle, Rcpp::NumericVector weights, double restart, int threads) {
  const PPI& network = *Network_handle(handle);
  const std::vector<double> initial = per_gene(weights, network.size(), "weights");
  const std::vector<double> scores =
      run_interruptible(threads, [&] { return importance_scores(network, initial, restart); });
  return Rcpp::NumericVector(scores.begin(), scores.end());
}

// The clustering: (handle, membership genes, their modules).
// [[Rcpp::export]]
Rcpp::List core_cluster(SEXP handle, SEXP kernel, Rcpp::NumericVector scores, double neighborhood, double size,
                        int threads) {
  const PPI& network = *Network_handle(handle);
  const Kernel_argument matrix(kernel, network.size());
  const std::vector<double> values = per_gene(scores, network.size(), "importance");
  std::shared_ptr<Diff_modules> modules =
      run_interruptible(threads, [&] { return cluster_modules(network, *matrix, values, neighborhood, size); });
  std::vector<std::string> genes;
  std::vector<int> numbers;
  for (const auto& [gene, module] : modules->gene_module) {
    genes.push_back(gene);
    numbers.push_back(module);
  }
  Modules_handle kept(new Diff_modules(std::move(*modules)), true);
  return Rcpp::List::create(Rcpp::Named("handle") = kept, Rcpp::Named("genes") = name_vector(genes),
                            Rcpp::Named("modules") = numbers);
}

// The network edges within modules, in the module edge file's order: (from, to, module), 1-based.
// [[Rcpp::export]]
Rcpp::List core_module_edges(SEXP handle, SEXP modules_handle) {
  const PPI& network = *Network_handle(handle);
  const Diff_modules& modules = *Modules_handle(modules_handle);
  std::vector<int> from, to, module;
  for (const auto& [number, genes] : modules.module_genes)
    for (const std::string& gene : genes) {
      const auto i = static_cast<std::size_t>(network.index_of(gene));
      for (std::size_t k = network.adjacency.offsets[i]; k < network.adjacency.offsets[i + 1]; ++k) {
        const std::size_t j = network.adjacency.neighbours[k];
        if (j > i && genes.count(network.genes[j])) {
          from.push_back(static_cast<int>(i) + 1);
          to.push_back(static_cast<int>(j) + 1);
          module.push_back(number);
        }
      }
    }
  return Rcpp::List::create(Rcpp::Named("from") = from, Rcpp::Named("to") = to, Rcpp::Named("module") = module);
}

// Writes the three -C files under the program's lock of the job; returns their paths.
// [[Rcpp::export]]
Rcpp::CharacterVector core_write_module_files(std::string prefix, SEXP handle, SEXP modules_handle,
                                              Rcpp::CharacterVector seeds, double size, double neighborhood,
                                              double restart, double beta) {
  const PPI& network = *Network_handle(handle);
  const Diff_modules& modules = *Modules_handle(modules_handle);
  const std::vector<std::string> names = names_of(seeds);
  const std::set<std::string> seed(names.begin(), names.end());
  const Parameter parameters = step_parameters(size, neighborhood, restart, beta);
  core_call([&] {
    const Job_lock lock = lock_job(prefix);
    write_module_files(prefix, modules, seed, network, parameters, parameters.clustering());
    return 0;
  });
  std::vector<std::string> paths;
  for (Output_key key : {Output_key::modules, Output_key::clusters, Output_key::genes})
    paths.push_back(output_file_name(key, prefix, parameters));
  return name_vector(paths);
}

// The -D step's kernel file (text, or npy and its genes file) of a kernel in gene order; the
// paths written.
// [[Rcpp::export]]
Rcpp::CharacterVector core_write_kernel_files(std::string prefix, SEXP kernel, SEXP handle, double beta,
                                              std::string format, int threads) {
  const PPI& network = *Network_handle(handle);
  const Kernel_argument matrix(kernel, network.size());
  return name_vector(
      run_interruptible(threads, [&] { return write_kernel_files(prefix, *matrix, network, beta, format); }));
}

// The -G step's importance file of scores in gene order; its path.
// [[Rcpp::export]]
Rcpp::CharacterVector core_write_importance_file(std::string prefix, SEXP handle, Rcpp::NumericVector scores,
                                                 double restart) {
  const PPI& network = *Network_handle(handle);
  const std::vector<double> values = per_gene(scores, network.size(), "importance");
  const std::string path = core_call([&] {
    return write_result_text("gene_importance", prefix, importance_text(values_by_gene(network, values)),
                             step_parameters(0, 0.1, restart, 0.01));
  });
  return name_vector({path});
}

// The seed genes file: the seeds outside the network; its path.
// [[Rcpp::export]]
Rcpp::CharacterVector core_write_seed_genes(std::string prefix, SEXP handle, Rcpp::CharacterVector seeds) {
  const PPI& network = *Network_handle(handle);
  const std::vector<std::string> names = names_of(seeds);
  const std::set<std::string> seed(names.begin(), names.end());
  const std::string path = core_call([&] {
    return write_result_text("seed_genes", prefix, seeds_not_in_network_text(network, seed),
                             step_parameters(0, 0.1, 0.5, 0.01));
  });
  return name_vector({path});
}

// The Cytoscape export of a clustering: the scores as the importance file holds them, the
// listed genes' weights (signed, with their directions, when the list is weighted), and (when given) the gene-set file's (module, set) rows in its order.
// [[Rcpp::export]]
Rcpp::CharacterVector core_write_cytoscape(std::string prefix, SEXP handle, SEXP modules_handle,
                                           Rcpp::CharacterVector seeds, Rcpp::CharacterVector listed,
                                           Rcpp::NumericVector weights, bool weighted, Rcpp::NumericVector scores,
                                           Rcpp::Nullable<Rcpp::IntegerVector> set_modules,
                                           Rcpp::Nullable<Rcpp::CharacterVector> set_names) {
  const PPI& network = *Network_handle(handle);
  const Diff_modules& modules = *Modules_handle(modules_handle);
  Cytoscape_input input;
  input.gene_module = modules.gene_module;
  const std::vector<std::string> seed_names = names_of(seeds);
  input.seeds = {seed_names.begin(), seed_names.end()};
  const std::vector<std::string> listed_names = names_of(listed);
  for (std::size_t i = 0; i < listed_names.size(); ++i)
    input.listed_weights.emplace(listed_names[i], weights[static_cast<R_xlen_t>(i)]);
  input.directions = weighted;
  std::vector<double> rounded = per_gene(scores, network.size(), "importance");
  for (double& score : rounded) score = kernel_value_through_text(score);
  input.scores = values_by_gene(network, rounded);
  if (set_modules.isNotNull() && set_names.isNotNull()) {
    const Rcpp::IntegerVector numbers(set_modules.get());
    const std::vector<std::string> names = names_of(Rcpp::CharacterVector(set_names.get()));
    std::map<int, std::vector<std::string>> sets;
    for (std::size_t i = 0; i < names.size(); ++i) sets[numbers[static_cast<R_xlen_t>(i)]].push_back(names[i]);
    input.module_sets = std::move(sets);
  }
  return name_vector(core_call([&] { return write_cytoscape_files(prefix, network, input); }));
}

// The program's words the R side says too.
// [[Rcpp::export]]
Rcpp::List core_messages() {
  return Rcpp::List::create(Rcpp::Named("no_seed") = trimmed(no_seed_message),
                            Rcpp::Named("no_listed_seed") = trimmed(no_listed_seed_message),
                            Rcpp::Named("improper_walk") = trimmed(improper_walk_message));
}

// [[Rcpp::export]]
std::string core_seed_count_text(double listed, double in_network) {
  return trimmed(seed_count_text(static_cast<std::size_t>(listed), static_cast<std::size_t>(in_network)));
}

// The threads a step takes by default: OMP_NUM_THREADS, or every core.
// [[Rcpp::export]]
int core_default_threads() { return omp_get_max_threads(); }

static std::set<std::string> seed_set(const Rcpp::CharacterVector& seeds) {
  const std::vector<std::string> names = names_of(seeds);
  return {names.begin(), names.end()};
}

// The neighborhood file's text of the -P step at level 1 to 4.
// [[Rcpp::export]]
std::string core_neighborhood_text(SEXP handle, SEXP kernel, Rcpp::NumericVector scores, Rcpp::CharacterVector seeds,
                                   int level, int threads) {
  const PPI& network = *Network_handle(handle);
  const Kernel_argument matrix(kernel, network.size());
  const std::vector<double> values = per_gene(scores, network.size(), "importance");
  const std::set<std::string> seed = seed_set(seeds);
  return run_interruptible(threads, [&] {
    return neighborhood_text(*matrix, network, values_by_gene(network, values), seed, level);
  });
}

// The significance file's text and (level 1 to 4) the neighborhood significance file's.
// [[Rcpp::export]]
Rcpp::List core_significance_texts(SEXP handle, SEXP kernel, Rcpp::NumericVector weights, Rcpp::CharacterVector seeds,
                                   double neighborhood, double size, double permutations, double random_seed,
                                   double restart, int level, int threads) {
  const PPI& network = *Network_handle(handle);
  const Kernel_argument matrix(kernel, network.size());
  const std::vector<double> initial = per_gene(weights, network.size(), "weights");
  const std::set<std::string> seed = seed_set(seeds);
  const Significance_texts texts = run_interruptible(threads, [&] {
    return significance_texts(network, *matrix, initial, seed, neighborhood, size,
                              static_cast<std::uint64_t>(permutations), static_cast<std::uint64_t>(random_seed),
                              restart, level);
  });
  return Rcpp::List::create(Rcpp::Named("modules") = texts.modules, Rcpp::Named("scan") = texts.scan);
}

// -n auto: the neighborhood (and with sizes the size) the scan's permutations choose, the
// significance texts of the clustering there, and the choice's console line.
// [[Rcpp::export]]
Rcpp::List core_automatic_significance_texts(SEXP handle, SEXP kernel, Rcpp::NumericVector weights,
                                             Rcpp::CharacterVector seeds, double size, Rcpp::NumericVector sizes,
                                             double permutations, double random_seed, double restart, int level,
                                             int threads) {
  const PPI& network = *Network_handle(handle);
  const Kernel_argument matrix(kernel, network.size());
  const std::vector<double> initial = per_gene(weights, network.size(), "weights");
  const std::set<std::string> seed = seed_set(seeds);
  const std::vector<double> chosen_from(sizes.begin(), sizes.end());
  const Automatic_significance made = run_interruptible(threads, [&] {
    return automatic_significance_texts(network, *matrix, initial, seed, size, chosen_from,
                                        static_cast<std::uint64_t>(permutations),
                                        static_cast<std::uint64_t>(random_seed), restart, level);
  });
  std::string line = made.choice.line;
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return Rcpp::List::create(Rcpp::Named("modules") = made.texts.modules, Rcpp::Named("scan") = made.texts.scan,
                            Rcpp::Named("neighborhood") = made.choice.neighborhood,
                            Rcpp::Named("size") = made.choice.size, Rcpp::Named("choice") = line);
}

// Gene sets read by the GMT reader, from a file or from text made of sets in memory (name
// stands for the file in messages).
// [[Rcpp::export]]
Rcpp::List core_read_gene_sets(std::string path, Rcpp::Nullable<Rcpp::CharacterVector> text) {
  std::string given;
  const bool from_text = text.isNotNull();
  if (from_text) given = name_of(STRING_ELT(text.get(), 0));
  auto sets = run_interruptible(1, [&] {
    if (!from_text) return std::make_unique<Gene_set_file>(read_gene_set_file(path));
    std::istringstream in(std::move(given));
    return std::make_unique<Gene_set_file>(read_gene_sets(in, path));
  });
  Rcpp::CharacterVector names(sets->sets.size()), descriptions(sets->sets.size());
  Rcpp::List genes(sets->sets.size());
  for (std::size_t i = 0; i < sets->sets.size(); ++i) {
    SET_STRING_ELT(names, static_cast<R_xlen_t>(i), name_text(sets->sets[i].name));
    SET_STRING_ELT(descriptions, static_cast<R_xlen_t>(i), name_text(sets->sets[i].description));
    genes[static_cast<R_xlen_t>(i)] = name_vector(sets->sets[i].genes);
  }
  Gene_sets_handle kept(sets.release(), true);
  return Rcpp::List::create(Rcpp::Named("handle") = kept, Rcpp::Named("names") = names,
                            Rcpp::Named("descriptions") = descriptions, Rcpp::Named("genes") = genes);
}

// The enrichment of a clustering's modules: the gene-set file's text and the tests with q at
// most max_q as columns (set as its 1-based index).
// [[Rcpp::export]]
Rcpp::List core_gene_set_enrichment(SEXP handle, SEXP modules_handle, SEXP sets_handle, double min_size,
                                    double max_size, double max_q, int threads) {
  const PPI& network = *Network_handle(handle);
  const Diff_modules& modules = *Modules_handle(modules_handle);
  const Gene_set_file& sets = *Gene_sets_handle(sets_handle);
  const Module_enrichment made = run_interruptible(threads, [&] {
    return module_gene_set_enrichment(network, modules.module_genes, sets, static_cast<std::uint64_t>(min_size),
                                      static_cast<std::uint64_t>(max_size), max_q);
  });
  const auto rows = static_cast<R_xlen_t>(made.result.hits.size());
  Rcpp::IntegerVector module(rows), set(rows);
  Rcpp::NumericVector module_genes(rows), set_genes(rows), overlap(rows), expected(rows), fold(rows), p(rows), q(rows);
  Rcpp::List overlap_genes(rows);
  for (R_xlen_t r = 0; r < rows; ++r) {
    const Gene_set_hit& hit = made.result.hits[static_cast<std::size_t>(r)];
    module[r] = hit.module;
    set[r] = static_cast<int>(hit.set) + 1;
    module_genes[r] = static_cast<double>(hit.module_genes);
    set_genes[r] = static_cast<double>(hit.set_genes);
    overlap[r] = static_cast<double>(hit.overlap);
    expected[r] = hit.expected_overlap;
    fold[r] = hit.fold_enrichment;
    p[r] = hit.p;
    q[r] = hit.q;
    overlap_genes[r] = name_vector(hit.overlap_genes);
  }
  return Rcpp::List::create(
      Rcpp::Named("text") = made.file_text,
      Rcpp::Named("columns") = Rcpp::List::create(
          Rcpp::Named("module") = module, Rcpp::Named("set") = set,
          Rcpp::Named("module_genes_in_universe") = module_genes, Rcpp::Named("set_genes_in_network") = set_genes,
          Rcpp::Named("overlap") = overlap, Rcpp::Named("expected_overlap") = expected,
          Rcpp::Named("fold_enrichment") = fold, Rcpp::Named("hypergeometric_p") = p, Rcpp::Named("q_value") = q,
          Rcpp::Named("overlap_genes") = overlap_genes));
}

// A result file of the run from its text (see write_result_text); returns its path.
// [[Rcpp::export]]
Rcpp::CharacterVector core_write_result_text(std::string key, std::string prefix, std::string text, double size,
                                             double neighborhood, double restart, double beta) {
  const std::string path =
      core_call([&] { return write_result_text(key, prefix, text, step_parameters(size, neighborhood, restart, beta)); });
  return name_vector({path});
}

// The program's table of output files: key, name pattern, the step that writes it, and what
// it is (for messages).
// [[Rcpp::export]]
Rcpp::List core_output_files() {
  Rcpp::CharacterVector keys, patterns, steps, whats;
  for (const Output_file_entry& entry : output_files()) {
    keys.push_back(entry.name);
    patterns.push_back(entry.pattern);
    steps.push_back(entry.step);
    whats.push_back(entry.layout.what);
  }
  return Rcpp::List::create(Rcpp::Named("key") = keys, Rcpp::Named("pattern") = patterns,
                            Rcpp::Named("step") = steps, Rcpp::Named("what") = whats);
}

// The gene table (--gene_table) of a run's files, as the program writes it: paths, "" for a
// file the run did not write; the gene list gives the weights as listed.
// [[Rcpp::export]]
std::string core_gene_table_text(std::string membership, std::string gene_list, std::string importance,
                                 std::string significance, std::string gene_sets) {
  return run_interruptible(1, [&] {
    return gene_table_text(Gene_table_sources{membership, importance, significance, gene_sets},
                           read_listed_weights(gene_list));
  });
}

// The gene list's weights as listed, sign kept (the steps take them absolute): weighted, and
// genes and weights in gene order, for the pictures that show the direction of change.
// [[Rcpp::export]]
Rcpp::List core_listed_weights(std::string gene_list) {
  const Listed_weights weights = run_interruptible(1, [&] { return read_listed_weights(gene_list); });
  std::vector<std::string> genes;
  Rcpp::NumericVector values;
  for (const auto& [gene, weight] : weights.weight) {
    genes.push_back(gene);
    values.push_back(weight);
  }
  return Rcpp::List::create(Rcpp::Named("weighted") = weights.weighted, Rcpp::Named("genes") = name_vector(genes),
                            Rcpp::Named("weights") = values);
}

// Reads a result file of kind key (a key of core_output_files), from path or, when from_text,
// from text; values is "typed", "texts" or "parameters". Whole columns come as integer vectors
// (double past R's integers), real ones as double with NA for a value the run did not
// compute, a module's genes as a list of character vectors.
// [[Rcpp::export]]
Rcpp::List core_read_result(std::string key, std::string path, std::string text, bool from_text,
                            std::string values_name) {
  const Output_file_entry* found = nullptr;
  for (const Output_file_entry& entry : output_files())
    if (key == entry.name) found = &entry;
  if (!found || found->layout.columns.empty()) throw tavenor_error("no reader for the files of kind " + key);
  const Result_layout layout = Result_layout::from_entry(found->layout);
  const Result_values values = values_name == "texts"        ? Result_values::texts
                               : values_name == "parameters" ? Result_values::parameters
                                                             : Result_values::typed;
  const Result_table table = run_interruptible(1, [&] {
    return from_text ? parse_result_text(text, path, layout, table_layouts(), values)
                     : read_result_file(path, layout, table_layouts(), values);
  });
  Rcpp::List columns(table.columns.size());
  Rcpp::CharacterVector names(table.columns.size());
  for (std::size_t c = 0; c < table.columns.size(); ++c) {
    const Result_column& column = table.columns[c];
    names[static_cast<R_xlen_t>(c)] = column.name;
    switch (column.kind) {
      case Column_kind::text:
        columns[static_cast<R_xlen_t>(c)] = name_vector(column.texts);
        break;
      case Column_kind::whole: {
        const bool fits = std::all_of(column.wholes.begin(), column.wholes.end(),
                                      [](std::int64_t v) { return v <= INT_MAX; });
        if (fits)
          columns[static_cast<R_xlen_t>(c)] = Rcpp::IntegerVector(column.wholes.begin(), column.wholes.end());
        else
          columns[static_cast<R_xlen_t>(c)] = Rcpp::NumericVector(column.wholes.begin(), column.wholes.end());
        break;
      }
      case Column_kind::real: {
        Rcpp::NumericVector reals(column.reals.begin(), column.reals.end());
        for (double& value : reals)
          if (std::isnan(value)) value = NA_REAL;
        columns[static_cast<R_xlen_t>(c)] = reals;
        break;
      }
      case Column_kind::module_genes: {
        Rcpp::List lists(column.lists.size());
        for (std::size_t i = 0; i < column.lists.size(); ++i) lists[static_cast<R_xlen_t>(i)] = name_vector(column.lists[i]);
        columns[static_cast<R_xlen_t>(c)] = lists;
        break;
      }
    }
  }
  columns.attr("names") = names;
  std::vector<std::string> parameter_names, parameter_values;
  for (const auto& [name, value] : table.parameters) {
    parameter_names.push_back(name);
    parameter_values.push_back(value);
  }
  Rcpp::CharacterVector parameters = name_vector(parameter_values);
  parameters.attr("names") = name_vector(parameter_names);
  return Rcpp::List::create(Rcpp::Named("columns") = columns,
                            Rcpp::Named("line_numbers") = Rcpp::NumericVector(table.line_numbers.begin(),
                                                                              table.line_numbers.end()),
                            Rcpp::Named("parameters") = parameters);
}

// The names of the three module files of a clustering of job at size and neighborhood.
// [[Rcpp::export]]
Rcpp::List core_module_file_names(std::string job, double size, double neighborhood) {
  const Parameter parameters = step_parameters(size, neighborhood, 0.5, 0.01);
  return Rcpp::List::create(
      Rcpp::Named("modules") = name_vector({output_file_name(Output_key::modules, job, parameters)}),
      Rcpp::Named("clusters") = name_vector({output_file_name(Output_key::clusters, job, parameters)}),
      Rcpp::Named("genes") = name_vector({output_file_name(Output_key::genes, job, parameters)}));
}
