// tavenor._core: the core library's entry points for Python, and nothing more. The Python
// side (python/tavenor/) turns arguments into what these take and results into numpy and
// pandas objects; no format is parsed and no step is computed here.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <exception>
#include <future>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "clustering/clustering_threshold.h"
#include "clustering/diff_modules.h"
#include "statistics/gene_set_enrichment.h"
#include "clustering/scan.h"
#include "clustering/scan_run.h"
#include "core/interruptible.h"
#include "core/kernel_matrix.h"
#include "core/memory.h"
#include "core/parameter.h"
#include "core/run_error.h"
#include "core/stop.h"
#include "files/kernel_text.h"
#include "input/gene_list.h"
#include "input/gene_sets.h"
#include "input/id_map.h"
#include "input/identifiers.h"
#include "input/notes.h"
#include "input/table_fields.h"
#include "input/input_file.h"
#include "input/network.h"
#include "propagation/diffusion_kernel.h"
#include "propagation/kernel_kinds.h"
#include "propagation/importance.h"
#include "propagation/importance_file.h"
#include "propagation/kernel_file.h"
#include "results/gene_set_file.h"
#include "results/module_files.h"
#include "results/gene_table.h"
#include "results/output_files.h"
#include "results/result_file.h"
#include "results/significance_file.h"
#include "files/output_file.h"
#include "run/package_steps.h"
#include "files/job_lock.h"

namespace py = pybind11;

namespace {

// What a step that could not get its memory raises in Python (MemoryError), with the sizes.
struct Memory_shortage {
  std::string message;
};

Memory_shortage memory_shortage(std::size_t n, double matrices) {
  const double matrix = 8.0 * static_cast<double>(n) * static_cast<double>(n);
  return {matrix_memory_text(n, matrices * matrix, "step")};
}

// Runs work on its own thread (core/interruptible.h) while the calling thread, without the GIL,
// looks every tenth of a second for a signal Python has to handle (Ctrl-C). When Python's
// handler raises, the stop request ends the work at its next poll, and the handler's exception
// (KeyboardInterrupt) is what the call raises. Other Python threads run meanwhile. work must not
// touch Python objects.
template <class Work>
auto run_interruptible(Work work) -> decltype(work()) {
  return ::run_interruptible(
      std::move(work),
      [](auto&& wait) {
        py::gil_scoped_release release;
        wait();
      },
      [] { return PyErr_CheckSignals() != 0; }, [] { throw py::error_already_set(); });
}

// The kernel matrix handed to numpy: the array's base is a capsule owning this, so the buffer
// the core filled is the array's buffer.
struct Kernel_owner {
  // Must not be resized once an array has been made from it: numpy keeps the raw data pointer.
  Kernel_matrix matrix;
};
constexpr const char* kernel_capsule_name = "tavenor.kernel";

// Creates Python objects, so it must run on the calling thread with the GIL held, never inside the
// work given to run_interruptible.
py::array kernel_array(std::unique_ptr<Kernel_owner> owner) {
  const auto n = static_cast<py::ssize_t>(owner->matrix.rows());
  double* data = owner->matrix.data();
  // The destructor runs when the last array that refers to the capsule is gone, and frees the
  // matrix. The capsule name doubles as the mark by which own_kernel recognises these arrays
  // later.
  py::capsule base(owner.get(), kernel_capsule_name, [](PyObject* capsule) {
    delete static_cast<Kernel_owner*>(PyCapsule_GetPointer(capsule, kernel_capsule_name));
  });
  // Ownership is given up only once the capsule exists. If creating the capsule throws, the
  // unique_ptr still frees the matrix; releasing earlier would leak it.
  owner.release();
  // Column-major, as the core stores it: element (i, j) at data[i + j n].
  const auto item = static_cast<py::ssize_t>(sizeof(double));
  // Passing a base makes pybind11 refer to data instead of copying it. With n = 3 the strides are
  // 8 and 24 bytes, so element (1, 2) lies at 8 + 48 = 56 bytes, which is data[7] = data[1 + 2 *
  // 3].
  return py::array_t<double>({n, n}, {item, item * n}, data, base);
}

// The core's matrix behind array when array is one of ours (or a view of all of it), else
// nullptr.
const Kernel_matrix* own_kernel(const py::array& array) {
  // A view has the array it was taken from as its base, so the chain is followed until it reaches
  // the capsule or something that is not an array.
  py::object base = array.base();
  while (base && !base.is_none()) {
    // PyCapsule_IsValid is false, without raising, for objects that are not capsules and for
    // capsules of another name, so the cast below is made only on a pointer stored by
    // kernel_array.
    if (PyCapsule_IsValid(base.ptr(), kernel_capsule_name)) {
      const auto* owner = static_cast<Kernel_owner*>(PyCapsule_GetPointer(base.ptr(), kernel_capsule_name));
      const auto n = static_cast<py::ssize_t>(owner->matrix.rows());
      const auto item = static_cast<py::ssize_t>(sizeof(double));
      // A view can share the buffer and still mean another matrix. A transposed view of a 3 x 3
      // kernel has strides 24 and 8 instead of 8 and 24, a slice differs in shape or start, and a
      // reinterpreted view differs in dtype. These return nullptr, and Kernel_argument then copies
      // them with their elements in the right places.
      const bool whole = array.ndim() == 2 && array.shape(0) == n && array.shape(1) == n &&
                         array.strides(0) == item && array.strides(1) == item * n &&
                         array.data() == static_cast<const void*>(owner->matrix.data()) &&
                         array.dtype().is(py::dtype::of<double>());
      return whole ? &owner->matrix : nullptr;
    }
    if (!py::isinstance<py::array>(base)) break;
    base = base.cast<py::array>().base();
  }
  return nullptr;
}

// A kernel argument, read where its values lie whenever they are contiguous: the core's own
// matrix, or a C- or Fortran-ordered array, such as numpy.load or numpy.memmap gives (a
// memory-mapped kernel is so never copied). Anything else (a strided view, say) is copied once,
// a second n x n matrix while the step runs. A value that is not a finite number is refused,
// naming the first one: the program refuses such a kernel file too.
class Kernel_argument {
 public:
  Kernel_argument(const py::array& array, std::size_t n) {
    if (const Kernel_matrix* own = own_kernel(array)) {
      if (static_cast<std::size_t>(own->rows()) != n) mismatch(n);
      view_.emplace(*own);
      return;
    }
    if (array.ndim() != 2 || static_cast<std::size_t>(array.shape(0)) != n ||
        static_cast<std::size_t>(array.shape(1)) != n)
      mismatch(n);
    if (!array.dtype().is(py::dtype::of<double>())) throw py::type_error("the kernel must hold float64 values");
    const auto* data = static_cast<const char*>(array.data());
    const py::ssize_t row_stride = array.strides(0), column_stride = array.strides(1);
    const auto item = static_cast<py::ssize_t>(sizeof(double));
    const auto size = static_cast<Eigen::Index>(n);
    const bool aligned = reinterpret_cast<std::uintptr_t>(data) % alignof(double) == 0;
    // A 1 x 1 array has any strides, and is either.
    const bool column_major = n < 2 || (row_stride == item && column_stride == item * size);
    const bool row_major = !column_major && column_stride == item && row_stride == item * size;
    if (aligned && (column_major || row_major)) {
      view_.emplace(reinterpret_cast<const double*>(data), size, size, row_major);
    } else {
      try {
        copy_ = std::make_unique<Kernel_matrix>(size, size);
      } catch (const std::bad_alloc&) {
        throw memory_shortage(n, 2);
      }
      py::gil_scoped_release release;
      double* out = copy_->data();
      constexpr std::size_t block = 64;
      for (std::size_t j0 = 0; j0 < n; j0 += block)
        for (std::size_t i0 = 0; i0 < n; i0 += block)
          for (std::size_t i = i0; i < std::min(n, i0 + block); ++i)
            for (std::size_t j = j0; j < std::min(n, j0 + block); ++j)
              std::memcpy(out + i + j * n,
                          data + static_cast<py::ssize_t>(i) * row_stride +
                              static_cast<py::ssize_t>(j) * column_stride,
                          sizeof(double));
      view_.emplace(*copy_);
    }
    std::size_t bad_row = n, bad_column = n;
    {
      py::gil_scoped_release release;
      first_not_finite(*view_, bad_row, bad_column);
    }
    if (bad_row < n) {
      const double value = (*view_)(static_cast<Eigen::Index>(bad_row), static_cast<Eigen::Index>(bad_column));
      throw py::value_error("the kernel holds " + std::string(std::isnan(value) ? "NaN" : "an infinite value") +
                            " at row " + std::to_string(bad_row) + ", column " + std::to_string(bad_column) +
                            ": every value of a kernel is a finite number");
    }
  }
  const Kernel_view& operator*() const { return *view_; }
  // Whether the kernel is read where it lies, without a copy.
  bool in_place() const { return !copy_; }

 private:
  [[noreturn]] static void mismatch(std::size_t n) {
    throw py::value_error("the kernel must be a " + std::to_string(n) + " x " + std::to_string(n) +
                          " matrix of numbers, one row and column per network gene");
  }
  // The first value that is not finite, in the order of the values in memory.
  static void first_not_finite(const Kernel_view& kernel, std::size_t& row, std::size_t& column) {
    const auto n = static_cast<std::size_t>(kernel.rows());
    const double* values = kernel.data();
    for (std::size_t at = 0; at < n * n; ++at)
      if (!std::isfinite(values[at])) {
        row = kernel.row_major() ? at / n : at % n;
        column = kernel.row_major() ? at % n : at / n;
        return;
      }
  }
  std::optional<Kernel_view> view_;
  std::unique_ptr<Kernel_matrix> copy_;
};

// Returns a copy in a plain vector, so that the worker thread can read the values without touching
// a Python object. The array type has already converted the input to contiguous doubles, which
// makes the pointer range below valid.
std::vector<double> per_gene(const py::array_t<double, py::array::c_style | py::array::forcecast>& values,
                             std::size_t n, const char* what) {
  if (values.ndim() != 1 || static_cast<std::size_t>(values.shape(0)) != n)
    throw py::value_error(std::string(what) + ": one value per network gene expected (" + std::to_string(n) + ")");
  return {values.data(), values.data() + n};
}

// Gene names as Python text: UTF-8, with any other byte kept through surrogateescape so that
// no name is lost or refused (the core compares names byte for byte).
py::list name_list(const std::vector<std::string>& names) {
  py::list list(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Returns a new reference, or null with a Python error set. On the throw the list is destroyed
    // with its remaining slots still empty, which Python permits.
    PyObject* text = PyUnicode_DecodeUTF8(names[i].data(), static_cast<py::ssize_t>(names[i].size()), "surrogateescape");
    if (!text) throw py::error_already_set();
    // The list takes over the reference to text, so it must not be released here.
    PyList_SET_ITEM(list.ptr(), static_cast<py::ssize_t>(i), text);
  }
  return list;
}

std::set<std::string> seed_set(const std::vector<std::string>& seeds) { return {seeds.begin(), seeds.end()}; }

// The names are matched exactly, so "Dense" is refused.
Kernel_method kernel_method(const std::string& name) {
  if (name == "auto") return Kernel_method::automatic;
  if (name == "expansion") return Kernel_method::expansion;
  if (name == "dense") return Kernel_method::dense;
  throw py::value_error("method must be 'auto', 'expansion' or 'dense', not '" + name + "'");
}

// (the gene-set file's text, {counts of the run's summary line}, {column: values} of every test
// with q at most max_q at full precision). The file keeps its own cut, whatever max_q is.
py::tuple enrichment_text(const PPI& network, const std::map<int, std::set<std::string>>& members,
                          const Gene_set_file& sets, std::uint64_t min_size, std::uint64_t max_size, double max_q) {
  if (min_size < 1 || min_size > max_size)
    throw py::value_error("min_size must be 1 or more and at most max_size");
  Module_enrichment made;
  {
    py::gil_scoped_release release;
    made = module_gene_set_enrichment(network, members, sets, min_size, max_size, max_q);
  }
  const Gene_set_enrichment& result = made.result;
  const std::string& text = made.file_text;
  py::dict counts;
  counts["universe"] = result.universe;
  counts["sets"] = result.sets;
  counts["sets_without_network_genes"] = result.sets_without_network_genes;
  counts["set_genes"] = result.set_genes;
  counts["set_genes_outside_network"] = result.set_genes_outside_network;
  counts["sets_kept"] = result.sets_kept;
  counts["modules_tested"] = result.modules_tested;
  counts["tests"] = result.tests;
  const auto rows = static_cast<py::ssize_t>(result.hits.size());
  py::array_t<std::int64_t> module(rows), module_genes(rows), set_genes(rows), overlap(rows);
  py::array_t<double> expected(rows), fold(rows), p(rows), q(rows);
  py::list set_names, descriptions, overlap_genes;
  for (py::ssize_t r = 0; r < rows; ++r) {
    const Gene_set_hit& hit = result.hits[static_cast<std::size_t>(r)];
    module.mutable_at(r) = hit.module;
    module_genes.mutable_at(r) = static_cast<std::int64_t>(hit.module_genes);
    set_genes.mutable_at(r) = static_cast<std::int64_t>(hit.set_genes);
    overlap.mutable_at(r) = static_cast<std::int64_t>(hit.overlap);
    expected.mutable_at(r) = hit.expected_overlap;
    fold.mutable_at(r) = hit.fold_enrichment;
    p.mutable_at(r) = hit.p;
    q.mutable_at(r) = hit.q;
    set_names.append(name_list({sets.sets[hit.set].name})[0]);
    descriptions.append(name_list({sets.sets[hit.set].description})[0]);
    overlap_genes.append(name_list(hit.overlap_genes));
  }
  py::dict columns;
  columns["module"] = module;
  columns["gene_set"] = set_names;
  columns["description"] = descriptions;
  columns["module_genes_in_universe"] = module_genes;
  columns["set_genes_in_network"] = set_genes;
  columns["overlap"] = overlap;
  columns["expected_overlap"] = expected;
  columns["fold_enrichment"] = fold;
  columns["hypergeometric_p"] = p;
  columns["q_value"] = q;
  columns["overlap_genes"] = overlap_genes;
  return py::make_tuple(py::bytes(text), counts, columns);
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "The compiled core of the tavenor package; use the functions of tavenor itself.";

  static py::handle error = PyErr_NewException("tavenor._core.Error", PyExc_ValueError, nullptr);
  m.attr("Error") = error;
  py::register_exception_translator([](std::exception_ptr failure) {
    try {
      if (failure) std::rethrow_exception(failure);
    } catch (const Run_exit& exit) {
      std::string message = exit.message + exit.notes;
      while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
      // A message may quote bytes of a file that are not UTF-8 (a binary file given as text):
      // they are shown escaped, not lost with the rest of the message.
      PyObject* text = PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "backslashreplace");
      PyErr_SetObject(error.ptr(), text);
      Py_XDECREF(text);
    } catch (const Memory_shortage& shortage) {
      PyErr_SetString(PyExc_MemoryError, shortage.message.c_str());
    } catch (const Stop_requested&) {
      PyErr_SetNone(PyExc_KeyboardInterrupt);
    }
  });

  py::class_<PPI, std::shared_ptr<PPI>>(m, "Network")
      .def_property_readonly("genes", [](const PPI& network) { return name_list(network.genes); })
      .def_property_readonly("size", &PPI::size)
      .def("csr", [](const PPI& network) {
        // offsets, neighbours and weights are exactly a CSR matrix's indptr, indices and data.
        const auto& adjacency = network.adjacency;
        py::array_t<std::int64_t> indptr(static_cast<py::ssize_t>(adjacency.offsets.size()));
        for (std::size_t i = 0; i < adjacency.offsets.size(); ++i)
          indptr.mutable_data()[i] = static_cast<std::int64_t>(adjacency.offsets[i]);
        py::array_t<std::uint32_t> indices(static_cast<py::ssize_t>(adjacency.neighbours.size()),
                                           adjacency.neighbours.data());
        py::array_t<double> data(static_cast<py::ssize_t>(network.co_express.size()), network.co_express.data());
        return py::make_tuple(indptr, indices, data);
      });

  m.def("read_network", [](const std::string& path) {
    py::gil_scoped_release release;
    return std::make_shared<PPI>(*open_input(path, Input_file::network));
  });
  // The network in a format the program reads by --network_format and its companions; the notes
  // and the --id_map line come back as text beside it.
  m.def("read_network_as", [](const std::string& path, const std::string& format, const std::vector<std::string>& columns,
                              double min_weight, const std::string& id_map, const std::string& organism,
                              bool biogrid_entrez) {
    Input_options options;
    if (!network_format_named(format, options.network_format))
      throw Run_exit{invalid_choice_message("format", format, network_formats), Out_stream::standard_error, false, 255, {}};
    options.network_columns = columns;
    options.min_weight_given = min_weight >= 0;
    options.min_weight = min_weight >= 0 ? min_weight : 0;
    options.organism = organism;
    options.biogrid_entrez = biogrid_entrez;
    py::gil_scoped_release release;
    Input_report report;
    Id_map map;
    if (!id_map.empty()) map = Id_map(*open_input(id_map, Input_file::id_map), id_map);
    auto network = std::make_shared<PPI>(*open_input(path, Input_file::network), options, path, report,
                                         id_map.empty() ? nullptr : &map);
    return std::make_pair(network, report.console + report.notes);
  });
  // The list in a format the program reads by --gene_list_format and its companions:
  // (genes, weights, seeds, notes).
  m.def("read_gene_list_as", [](const std::string& path, double weight_threshold, const std::string& format,
                                const std::vector<std::string>& columns, const std::string& seeds_where,
                                const std::string& id_map) {
    Parameter parameters;
    parameters.weight_threshold = weight_threshold;
    if (!gene_list_format_named(format, parameters.input.gene_list_format))
      throw Run_exit{invalid_choice_message("format", format, gene_list_formats), Out_stream::standard_error, false, 255, {}};
    if (!seeds_where.empty() && !seed_rule_named(seeds_where, parameters.input.seeds_where))
      throw Run_exit{invalid_choice_message("seeds_where", seeds_where, "COLUMN<VALUE, COLUMN<=VALUE, COLUMN>VALUE or COLUMN>=VALUE"),
                     Out_stream::standard_error, false, 255, {}};
    parameters.input.gene_list_columns = columns;
    std::unique_ptr<Gene_list> list;
    Input_report report;
    {
      py::gil_scoped_release release;
      Id_map map;
      if (!id_map.empty()) map = Id_map(*open_input(id_map, Input_file::id_map), id_map);
      list = std::make_unique<Gene_list>(*open_input(path, Input_file::gene_list), parameters, path, report,
                                         id_map.empty() ? nullptr : &map);
    }
    std::vector<std::string> genes;
    std::vector<double> weights;
    for (const auto& [gene, weight] : list->fold_change) {
      genes.push_back(gene);
      weights.push_back(weight);
    }
    return py::make_tuple(name_list(genes), weights,
                          name_list(std::vector<std::string>(list->seeds.begin(), list->seeds.end())),
                          report.console + report.notes);
  });
  // The identifier kind of each name ("symbol", "entrez", "ensembl_gene", ...), and whether it
  // carries a version suffix: the one classification the program's notes and the report use.
  m.def("identifier_kinds", [](const std::vector<std::string>& names) {
    std::vector<std::string> kinds;
    std::vector<bool> versioned;
    for (const std::string& name : names) {
      kinds.emplace_back(id_kind_key(identifier_kind(name)));
      versioned.push_back(has_version_suffix(name));
    }
    return py::make_tuple(kinds, versioned);
  });
  m.def("network_from_text", [](std::string text) {
    py::gil_scoped_release release;
    std::istringstream in(std::move(text));
    return std::make_shared<PPI>(in);
  });

  // The list in gene order: (genes, weights, seeds).
  m.def("read_gene_list", [](const std::string& path, double weight_threshold) {
    std::unique_ptr<Gene_list> list;
    {
      py::gil_scoped_release release;
      Parameter parameters;
      parameters.weight_threshold = weight_threshold;
      list = std::make_unique<Gene_list>(*open_input(path, Input_file::gene_list), parameters, path);
    }
    std::vector<std::string> genes;
    std::vector<double> weights;
    for (const auto& [gene, weight] : list->fold_change) {
      genes.push_back(gene);
      weights.push_back(weight);
    }
    return py::make_tuple(name_list(genes), weights,
                          name_list(std::vector<std::string>(list->seeds.begin(), list->seeds.end())));
  });

  m.def("diffusion_kernel", [](std::shared_ptr<PPI> network, double beta, const std::string& method) {
    const Kernel_method chosen = kernel_method(method);
    const Kernel_description described{Kernel_kind::diffusion, beta};
    const std::size_t n = network->size();
    std::unique_ptr<Kernel_owner> owner = run_interruptible([&] {
      auto made = std::make_unique<Kernel_owner>();
      try {
        made->matrix.resize(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(n));
        if (!compute_kernel(*network, described, made->matrix, chosen))
          throw kernel_not_computed();
      } catch (const std::bad_alloc&) {
        throw memory_shortage(n, plan_kernel(*network, described, chosen, false).peak_matrices);
      }
      throw_if_stop_requested();
      return made;
    });
    return kernel_array(std::move(owner));
  });

  m.def("read_kernel_file", [](const std::string& path, std::shared_ptr<PPI> network) {
    const std::size_t n = network->size();
    std::unique_ptr<Kernel_owner> owner = run_interruptible([&] {
      auto made = std::make_unique<Kernel_owner>();
      try {
        made->matrix.resize(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(n));
      } catch (const std::bad_alloc&) {
        throw memory_shortage(n, 1);
      }
      const auto in = open_input(path, Input_file::diffusion_kernel);
      if (read_kernel_text(*in, made->matrix) == Kernel_read_status::unreadable)
        throw cannot_read(Input_file::diffusion_kernel);
      return made;
    });
    return kernel_array(std::move(owner));
  });

  // Checks a kernel file (text or .npy, and a .npy's genes file) as --diffusion_kernel does,
  // a block at a time, holding none of it: Python then memory-maps a .npy that passed.
  m.def("check_kernel_file", [](const std::string& path, std::shared_ptr<PPI> network) {
    run_interruptible([&] {
      check_kernel_genes(path, *network);
      const auto in = open_input(path, Input_file::diffusion_kernel);
      Kernel_read_rules rules;
      rules.file_name = path;
      if (read_kernel_rows(*in, network->size(), [](std::size_t, std::size_t, const double*) {}, rules).status ==
          Kernel_read_status::unreadable)
        throw cannot_read(Input_file::diffusion_kernel);
      return 0;
    });
  });

  // Scores per network gene in gene order; NaN for a gene the file does not name.
  m.def("read_importance_file", [](const std::string& path, std::shared_ptr<PPI> network) {
    std::vector<double> nan(network->size(), std::numeric_limits<double>::quiet_NaN());
    std::map<std::string, double> scores = values_by_gene(*network, nan);
    {
      py::gil_scoped_release release;
      const auto in = open_input(path, Input_file::gene_importance);
      if (!read_importance(*in, scores)) throw cannot_read(Input_file::gene_importance);
    }
    std::vector<double> values;
    values.reserve(scores.size());
    for (const auto& entry : scores) values.push_back(entry.second);
    return py::array_t<double>(static_cast<py::ssize_t>(values.size()), values.data());
  });

  m.def("importance", [](std::shared_ptr<PPI> network, py::array_t<double, py::array::c_style | py::array::forcecast> weights,
                         double restart) {
    const std::vector<double> initial = per_gene(weights, network->size(), "weights");
    const std::vector<double> scores = run_interruptible([&] { return importance_scores(*network, initial, restart); });
    return py::array_t<double>(static_cast<py::ssize_t>(scores.size()), scores.data());
  });

  py::class_<Diff_modules, std::shared_ptr<Diff_modules>>(m, "Modules")
      .def_property_readonly("count", [](const Diff_modules& modules) { return modules.module_genes.size(); });

  // The kernel a -P run clusters, in place: each value as the kernel file's six-digit text
  // reads it back, so an analysis in memory matches the run without writing the file.
  m.def("round_through_kernel_text", [](py::array kernel) {
    if (!kernel.dtype().is(py::dtype::of<double>()) || !kernel.writeable() ||
        !(kernel.flags() & (py::array::c_style | py::array::f_style)))
      throw py::type_error("the kernel to round must be a writable contiguous float64 array");
    double* values = static_cast<double*>(kernel.mutable_data());
    const auto count = static_cast<std::size_t>(kernel.size());
    py::gil_scoped_release release;
    for (std::size_t i = 0; i < count; ++i) values[i] = kernel_value_through_text(values[i]);
  });

  // Whether the steps read this kernel where it lies (no copy): for the tests and for users who
  // want to know what a kernel argument will cost.
  m.def("kernel_in_place", [](std::shared_ptr<PPI> network, const py::array& kernel) {
    return Kernel_argument(kernel, network->size()).in_place();
  });

  m.def("cluster", [](std::shared_ptr<PPI> network, const py::array& kernel,
                      py::array_t<double, py::array::c_style | py::array::forcecast> scores, double neighborhood,
                      double size) {
    const Kernel_argument matrix(kernel, network->size());
    const std::vector<double> values = per_gene(scores, network->size(), "importance");
    return run_interruptible([&] { return cluster_modules(*network, *matrix, values, neighborhood, size); });
  });

  // The three files' texts: (module edge file, module list file, gene membership file).
  m.def("module_texts", [](std::shared_ptr<PPI> network, std::shared_ptr<Diff_modules> modules,
                           const std::vector<std::string>& seeds, double size, double neighborhood, double restart,
                           double beta) {
    const std::set<std::string> seed = seed_set(seeds);
    // Bytes: the names in them are the core's, whatever their encoding.
    const Parameter parameters = step_parameters(size, neighborhood, restart, beta);
    return py::make_tuple(py::bytes(module_edge_text(modules->module_genes, *network)),
                          py::bytes(module_list_text(modules->module_genes, seed, parameters, parameters.clustering())),
                          py::bytes(gene_membership_text(modules->gene_module, seed)));
  });

  // One result file of the run from its text, named by the table for the key, written as the
  // program writes its files (whole or not at all) and refused in the program's words.
  m.def("write_output", [](const std::string& key, const std::string& prefix, const std::string& text, double size,
                           double neighborhood, double restart, double beta) {
    std::string path;
    {
      py::gil_scoped_release release;
      path = write_result_text(key, prefix, text, step_parameters(size, neighborhood, restart, beta));
    }
    return py::bytes(path);
  });

  // The kernel file (text, or npy with its genes file beside it); the paths written.
  m.def("write_kernel_file", [](const std::string& prefix, const py::array& kernel, std::shared_ptr<PPI> network,
                                double beta, const std::string& format) {
    const Kernel_argument matrix(kernel, network->size());
    Parameter parameters = step_parameters(0, 0.1, 0.5, beta);
    if (!kernel_file_format_named(format, parameters.kernel_file_format))
      throw fail_stderr(invalid_kernel_file_format_message(format));
    const std::string path = output_file_name(kernel_file_key(parameters), prefix, parameters);
    const std::string genes = output_file_name(Output_key::diffusion_kernel_genes, prefix, parameters);
    Write_status status, genes_status = Write_status::written;
    {
      py::gil_scoped_release release;
      const Job_lock lock = lock_job(prefix);
      status = write_kernel_file(path, *matrix, kernel_file_block_bytes, parameters.kernel_file_format);
      if (status == Write_status::written && parameters.kernel_file_format == Kernel_file_format::npy)
        genes_status = write_kernel_genes(genes, *network);
    }
    if (status != Write_status::written) throw fail_stderr(kernel_file_message(status, path));
    if (genes_status != Write_status::written) throw fail_stderr(kernel_genes_file_message(genes));
    py::list paths;
    paths.append(py::bytes(path));
    if (parameters.kernel_file_format == Kernel_file_format::npy) paths.append(py::bytes(genes));
    return paths;
  }, py::arg("prefix"), py::arg("kernel"), py::arg("network"), py::arg("beta"), py::arg("format") = std::string("text"));

  // The importance file's text of scores in gene order.
  m.def("importance_text", [](std::shared_ptr<PPI> network,
                              py::array_t<double, py::array::c_style | py::array::forcecast> scores) {
    return py::bytes(importance_text(values_by_gene(*network, per_gene(scores, network->size(), "importance"))));
  });

  m.def("write_module_files", [](const std::string& prefix, std::shared_ptr<PPI> network,
                                 std::shared_ptr<Diff_modules> modules, const std::vector<std::string>& seeds,
                                 double size, double neighborhood, double restart, double beta) {
    const std::set<std::string> seed = seed_set(seeds);
    const Parameter parameters = step_parameters(size, neighborhood, restart, beta);
    {
      py::gil_scoped_release release;
      // The program's lock on the job's files: a run of the job writing in that folder now
      // ends this call with its message instead of losing files to it.
      const Job_lock lock = lock_job(prefix);
      write_module_files(prefix, *modules, seed, *network, parameters, parameters.clustering());
    }
    // Bytes: the prefix may hold any bytes the caller's file system takes.
    py::list paths;
    for (Output_key key : {Output_key::modules, Output_key::clusters, Output_key::genes})
      paths.append(py::bytes(output_file_name(key, prefix, parameters)));
    return paths;
  });

  py::class_<Gene_set_file, std::shared_ptr<Gene_set_file>>(m, "GeneSets")
      .def("__len__", [](const Gene_set_file& file) { return file.sets.size(); })
      .def_property_readonly("names",
                             [](const Gene_set_file& file) {
                               py::list names;
                               for (const auto& set : file.sets) names.append(py::str(set.name));
                               return names;
                             })
      .def_property_readonly("descriptions",
                             [](const Gene_set_file& file) {
                               py::list descriptions;
                               for (const auto& set : file.sets) descriptions.append(py::str(set.description));
                               return descriptions;
                             })
      .def_property_readonly("genes",
                             [](const Gene_set_file& file) {
                               py::list genes;
                               for (const auto& set : file.sets) genes.append(name_list(set.genes));
                               return genes;
                             })
      .def_readonly("repeated_genes", &Gene_set_file::repeated_genes);

  m.def("read_gene_set_file", [](const std::string& path) {
    py::gil_scoped_release release;
    return std::make_shared<Gene_set_file>(read_gene_set_file(path));
  });
  // GMT text made from sets in memory, read by the same reader; name stands for the file.
  m.def("gene_sets_from_text", [](std::string text, const std::string& name) {
    py::gil_scoped_release release;
    std::istringstream in(std::move(text));
    return std::make_shared<Gene_set_file>(read_gene_sets(in, name));
  });

  // enrichment_text of the modules of a clustering, or of modules given as {module: genes} (as
  // read from their files).
  m.def("gene_set_enrichment_text", [](std::shared_ptr<PPI> network, std::shared_ptr<Diff_modules> modules,
                                       std::shared_ptr<Gene_set_file> sets, std::uint64_t min_size,
                                       std::uint64_t max_size, double max_q) {
    return enrichment_text(*network, modules->module_genes, *sets, min_size, max_size, max_q);
  });
  m.def("gene_set_enrichment_text", [](std::shared_ptr<PPI> network, const std::map<int, std::set<std::string>>& members,
                                       std::shared_ptr<Gene_set_file> sets, std::uint64_t min_size,
                                       std::uint64_t max_size, double max_q) {
    return enrichment_text(*network, members, *sets, min_size, max_size, max_q);
  });

  m.def("scan_level", [](int level) {
    const Scan_level walk = scan_level(level);
    return py::make_tuple(walk.start, walk.step, walk.limit);
  });
  m.attr("neighborhood_header") = py::str(neighborhood_header);
  // The program's words for situations the Python side finds before calling the core.
  m.attr("no_seed_genes_message") = py::str(no_seed_message);
  m.attr("improper_walk_message") = py::str(improper_walk_message);

  // The program's table of output files, as (key, pattern, step): formats.py describes the
  // same files, and the tests hold the two against each other.
  m.def("output_files", [] {
    py::list files;
    for (const auto& entry : output_files()) files.append(py::make_tuple(entry.name, entry.pattern, entry.step));
    return files;
  });

  // The gene table (--gene_table) of a run's files: paths as bytes, empty for a file the run
  // did not write; the gene list gives the weights as listed. The program's own text.
  m.def("gene_table_text", [](const py::bytes& membership, const py::bytes& gene_list, const py::bytes& importance,
                              const py::bytes& significance, const py::bytes& gene_sets) {
    Gene_table_sources sources{membership, importance, significance, gene_sets};
    const std::string list = gene_list;
    return py::bytes(run_interruptible([&] { return gene_table_text(sources, read_listed_weights(list)); }));
  });

  // The gene list's weights as listed, sign kept (the steps take them absolute): (weighted,
  // {gene: weight}), for the results that show the direction of change.
  m.def("listed_weights", [](const py::bytes& gene_list) {
    const std::string path = gene_list;
    const Listed_weights weights = run_interruptible([&] { return read_listed_weights(path); });
    std::vector<std::string> genes;
    std::vector<double> values;
    for (const auto& [gene, weight] : weights.weight) {
      genes.push_back(gene);
      values.push_back(weight);
    }
    return py::make_tuple(weights.weighted, name_list(genes), py::array_t<double>(values.size(), values.data()));
  });

  // How each file's lines read back: (key, pattern, what, ((column, kind), ...), header,
  // trailing_tab, empty_fields, optional column or "", module_list). formats.py describes the
  // files from it.
  m.def("output_layouts", [] {
    static const char* const kinds[] = {"text", "whole", "real", "module_genes"};
    py::list layouts;
    for (const auto& entry : output_files()) {
      const Output_layout& layout = entry.layout;
      py::list columns;
      for (const Output_column& column : layout.columns)
        columns.append(py::make_tuple(column.name, kinds[static_cast<int>(column.kind)]));
      layouts.append(py::make_tuple(entry.name, entry.pattern, layout.what, py::tuple(columns), layout.header,
                                    layout.trailing_tab, layout.empty_fields, layout.optional ? layout.optional : "",
                                    layout.module_list));
    }
    return layouts;
  });

  // Reads a result file (path, or text when given) laid out as layout = (what, ((column, kind),
  // ...), header, empty_fields, optional, module_list); values "typed", "texts" or "parameters".
  // Returns (((column, values), ...), line numbers, ((name, value), ...)): whole and real columns
  // as numpy arrays, text as str, a module's genes as a list of str.
  m.def("read_result", [](const py::bytes& path, const std::string& shown_path, const std::optional<py::bytes>& text,
                          const py::tuple& layout_tuple, const std::string& values_name) {
    Result_layout layout;
    layout.what = layout_tuple[0].cast<std::string>();
    static const std::map<std::string, Column_kind> kinds = {{"text", Column_kind::text},
                                                             {"whole", Column_kind::whole},
                                                             {"real", Column_kind::real},
                                                             {"module_genes", Column_kind::module_genes}};
    for (const auto& column : layout_tuple[1].cast<py::tuple>()) {
      const auto pair = column.cast<py::tuple>();
      const auto kind = kinds.find(pair[1].cast<std::string>());
      if (kind == kinds.end()) throw py::value_error("unknown column kind " + pair[1].cast<std::string>());
      layout.columns.emplace_back(pair[0].cast<std::string>(), kind->second);
    }
    layout.header = layout_tuple[2].cast<bool>();
    layout.empty_fields = layout_tuple[3].cast<bool>();
    layout.optional = layout_tuple[4].cast<std::string>();
    layout.module_list = layout_tuple[5].cast<bool>();
    const Result_values values = values_name == "texts"        ? Result_values::texts
                                 : values_name == "parameters" ? Result_values::parameters
                                                               : Result_values::typed;
    const std::string file = path;
    const std::optional<std::string> held = text ? std::optional<std::string>(std::string(*text)) : std::nullopt;
    Result_table table = run_interruptible([&] {
      // Messages name the file as Python shows it; the bytes open it.
      if (held) return parse_result_text(*held, shown_path, layout, table_layouts(), values);
      try {
        return read_result_file(file, layout, table_layouts(), values);
      } catch (Run_exit& exit) {
        if (exit.message.starts_with(file)) exit.message = shown_path + exit.message.substr(file.size());
        throw;
      }
    });
    py::list columns;
    for (Result_column& column : table.columns) {
      py::object values_object;
      switch (column.kind) {
        case Column_kind::text:
          values_object = name_list(column.texts);
          break;
        case Column_kind::whole:
          values_object = py::array_t<std::int64_t>(static_cast<py::ssize_t>(column.wholes.size()), column.wholes.data());
          break;
        case Column_kind::real:
          values_object = py::array_t<double>(static_cast<py::ssize_t>(column.reals.size()), column.reals.data());
          break;
        case Column_kind::module_genes: {
          py::list lists;
          for (const auto& genes : column.lists) lists.append(name_list(genes));
          values_object = lists;
          break;
        }
      }
      columns.append(py::make_tuple(column.name, values_object));
    }
    py::list parameters;
    for (const auto& [name, value] : table.parameters)
      parameters.append(py::make_tuple(name_list({name})[0], name_list({value})[0]));
    const std::vector<std::int64_t> numbers(table.line_numbers.begin(), table.line_numbers.end());
    return py::make_tuple(columns, py::array_t<std::int64_t>(static_cast<py::ssize_t>(numbers.size()), numbers.data()),
                          parameters);
  });

  m.def("neighborhood_text", [](std::shared_ptr<PPI> network, const py::array& kernel,
                                py::array_t<double, py::array::c_style | py::array::forcecast> scores,
                                const std::vector<std::string>& seeds, int level) {
    if (level < 1 || level > 4) throw py::value_error("level must be 1, 2, 3 or 4, not " + std::to_string(level));
    const Kernel_argument matrix(kernel, network->size());
    const std::vector<double> values = per_gene(scores, network->size(), "importance");
    const std::set<std::string> seed = seed_set(seeds);
    return run_interruptible(
        [&] { return neighborhood_text(*matrix, *network, values_by_gene(*network, values), seed, level); });
  });

  m.def("significance_text", [](std::shared_ptr<PPI> network, const py::array& kernel,
                                py::array_t<double, py::array::c_style | py::array::forcecast> weights,
                                const std::vector<std::string>& seeds, double neighborhood, double size,
                                std::uint64_t permutations, std::uint64_t random_seed, double restart, int level) {
    if (level < 0 || level > 4)
      throw py::value_error("scan level must be 1, 2, 3 or 4, not " + std::to_string(level));
    const Kernel_argument matrix(kernel, network->size());
    const std::vector<double> initial = per_gene(weights, network->size(), "weights");
    const std::set<std::string> seed = seed_set(seeds);
    const Significance_texts texts = run_interruptible([&] {
      return significance_texts(*network, *matrix, initial, seed, neighborhood, size, permutations, random_seed,
                                restart, level);
    });
    return py::make_tuple(texts.modules, texts.scan);
  });
  // -n auto: the neighborhood (and with sizes the size) chosen by the scan's permutations, the
  // significance texts of the clustering there, and the choice's console line.
  m.def("auto_significance_text", [](std::shared_ptr<PPI> network, const py::array& kernel,
                                     py::array_t<double, py::array::c_style | py::array::forcecast> weights,
                                     const std::vector<std::string>& seeds, double size,
                                     const std::vector<double>& sizes, std::uint64_t permutations,
                                     std::uint64_t random_seed, double restart, int level) {
    if (level < 1 || level > 4)
      throw py::value_error("scan level must be 1, 2, 3 or 4, not " + std::to_string(level));
    const Kernel_argument matrix(kernel, network->size());
    const std::vector<double> initial = per_gene(weights, network->size(), "weights");
    const std::set<std::string> seed = seed_set(seeds);
    const Automatic_significance made = run_interruptible([&] {
      return automatic_significance_texts(*network, *matrix, initial, seed, size, sizes, permutations, random_seed,
                                          restart, level);
    });
    const Scan_choice& chosen = made.choice;
    const Significance_texts& texts = made.texts;
    return py::make_tuple(texts.modules, texts.scan, chosen.neighborhood, chosen.size, chosen.line);
  });
}
