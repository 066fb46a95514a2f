#pragma once
// Every file a run writes, named once. Each entry gives the key python/tavenor/formats.py
// describes the file under, its name pattern in the same syntax ({job}, then fields such as
// {size}), the step that writes it and whether a run with given parameters may write it.
// Writers in the layers below results/ take their path as an argument: run/ gets it here.
#include <span>
#include <string>
#include <vector>

#include "files/job_lock.h"

class Parameter;
struct Clustering_point;

enum class Output_key {
  seed_genes,
  gene_importance,
  diffusion_kernel,
  diffusion_kernel_npy,
  diffusion_kernel_genes,
  neighborhood,
  modules,
  clusters,
  genes,
  significance,
  gene_sets,
  significance_scan,
};

// What a column of a result table holds; module_genes is the module list's genes, the rest
// of its line.
enum class Column_kind { text, whole, real, module_genes };

struct Output_column {
  const char* name;  // as the header line writes it
  Column_kind kind;
};

// How a result file's lines read back (results/result_file.h reads them).
struct Output_layout {
  const char* what;                      // for messages: "a neighborhood file (JOB_neighborhood.txt)"
  std::span<const Output_column> columns;  // empty for the kernel files, which have their own readers
  bool header = true;                    // the first line names the columns, tab-separated
  bool trailing_tab = false;             // every field, the last one too, is followed by a tab
  bool empty_fields = false;             // a field may be empty: the line splits at every tab
  const char* optional = nullptr;        // a column only some runs write (-n auto's scan_adjusted_p)
  bool module_list = false;              // a "name: value" block, then one labelled line per module
};

struct Output_file_entry {
  Output_key key;
  const char* name;     // the key as formats.py spells it: "modules"
  const char* pattern;  // "{job}_modules_{size}_{neighborhood}.txt"
  const char* step;     // as the README's table of output files says: "-C with --permutations"
  bool (*may_write)(const Parameter& parameters);  // whether a run with these parameters writes it
  Output_layout layout;
};

// The table, one entry per key, in the order of Output_key (formats.py's order).
std::span<const Output_file_entry> output_files();

// The name of a file for job (the job name, with a folder in front when the files go
// elsewhere) and the parameters: the key's pattern with {size}, {neighborhood}, {restart} and
// {beta} replaced by the clustering point's size and neighborhood, restart_prob and the
// kernel's parameter (Parameter::kernel), as number_text writes them (%g). job is taken as it
// is. Without a point, the command line's (Parameter::clustering); -n auto's files take the
// choice's.
std::string output_file_name(Output_key key, const std::string& job, const Parameter& parameters,
                             const Clustering_point& at);
std::string output_file_name(Output_key key, const std::string& job, const Parameter& parameters);

// The names of every file a run with these parameters may write, in table order: the files
// whose temporary names a killed run may have left behind. With -n auto, those of every
// scanned neighborhood.
std::vector<std::string> output_file_names(const Parameter& parameters);

// The key of the kernel file a run with these parameters writes with -D (text or .npy).
Output_key kernel_file_key(const Parameter& parameters);

// Takes the job's lock in its folder (text/job_lock.h; throws Run_exit when another run holds
// it), then removes the temporary files that a killed run of the job, with the same steps, may
// have left: only while holding the lock, so never those of a run still writing them. Hold the
// result until the run has written its last file.
Job_lock claim_output_files(const Parameter& parameters);
