#pragma once
// Reading back the tables a run writes (the scan, the module files, the significance and
// gene-set tables), the one reader the Python and R packages call. A layout
// (results/output_files.h) says what a file's lines hold; every fault is a Run_exit whose
// message names the file, the line and what is wrong.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "results/output_files.h"

// A layout as a caller may build it (the packages let a user describe a file of their own);
// from_entry copies the table's.
struct Result_layout {
  std::string what;
  std::vector<std::pair<std::string, Column_kind>> columns;
  bool header = true;
  bool empty_fields = false;
  std::string optional;  // empty: none
  bool module_list = false;

  static Result_layout from_entry(const Output_layout& layout);
};

// One column as read: the vector of its kind is filled, one value per row.
struct Result_column {
  std::string name;
  Column_kind kind = Column_kind::text;
  std::vector<std::string> texts;               // text; every column when read as texts
  std::vector<std::int64_t> wholes;             // whole
  std::vector<double> reals;                    // real; NaN for the words of a value not computed
  std::vector<std::vector<std::string>> lists;  // module_genes
};

struct Result_table {
  std::vector<Result_column> columns;           // those the file has, in layout order
  std::vector<std::size_t> line_numbers;        // 1-based, of each row
  std::vector<std::pair<std::string, std::string>> parameters;  // the module list's block, in file order
};

enum class Result_values {
  typed,        // each column converted to its kind
  texts,        // every field as written: callers that check lines on their own terms
  parameters,   // a module list's parameter block only
};

// Reads a result file laid out as layout. known are the layouts whose headers the message of a
// wrong header may name ("this is a module edge file ..."). Throws Run_exit.
Result_table read_result_file(const std::string& path, const Result_layout& layout,
                              const std::vector<Result_layout>& known, Result_values values = Result_values::typed);

// The same from text held in memory; path is what the messages call it.
Result_table parse_result_text(std::string_view text, const std::string& path, const Result_layout& layout,
                               const std::vector<Result_layout>& known, Result_values values = Result_values::typed);

// The layouts of the table of output files that have columns (not the kernel files).
std::vector<Result_layout> table_layouts();
