#pragma once
// Every file a run writes, named once. Each entry gives the key python/tavenor/results/formats.py
// describes the file under, its name pattern in the same syntax ({job}, then fields such as
// {size}), the step that writes it and whether a run with given parameters may write it.
// Writers in the layers below results/ take their path as an argument: run/ gets it here.
#include <cstdint>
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
  gene_table,
  run_record,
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

// Where a run's files go: the job name, in --outdir's folder when one is given (as typed, with
// a slash between).
std::string output_prefix(const Parameter& parameters);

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

// What stood under each name a run may write before it started, so that its end can tell
// the files it wrote from those it could not create (a read-only folder, a name that is a
// folder or a dangling link, no inodes left): their writers go on without them.
struct Output_file_states {
  struct State {
    std::string name;
    bool existed = false;
    std::uint64_t device = 0, inode = 0;
    std::int64_t modified_ns = 0, changed_ns = 0;
  };
  std::vector<State> states;
};
Output_file_states output_file_states(const Parameter& parameters);

// The files a run with these parameters, clustered at at (-n auto's choice made), writes but did
// not: each absent, not a regular file, or the very file that stood there before. A name that
// is a device or a pipe counts as written, since its writer reports a failed write.
std::vector<std::string> files_not_written(const Output_file_states& before, const Parameter& parameters,
                                           const Clustering_point& at);

// The last line of a run that could not write some of its files: they are named, each with
// what stands in its way when that can be seen.
std::string files_not_written_note(const std::vector<std::string>& names);

// Makes --outdir's folder (with the folders above it) when it is not there. Throws Run_exit
// (status 255, on standard error) naming the option and the reason when it is not a folder,
// cannot be made or cannot be written. Without --outdir, does nothing.
void make_output_folder(const Parameter& parameters);

// Makes --outdir's folder (make_output_folder), takes the job's lock in its folder
// (files/job_lock.h; throws Run_exit when another run holds it), then removes the temporary files that a killed run of the job, with the same steps, may
// have left: only while holding the lock, so never those of a run still writing them. Hold the
// result until the run has written its last file.
Job_lock claim_output_files(const Parameter& parameters);
