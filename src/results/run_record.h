#pragma once
// The run record (--run_record): one JSON file, JOB_run.json, that tells a workflow what a run
// did without reading its console: the version and command line, every parameter as used
// (with -n auto, the neighborhood and size chosen and why), the inputs and every file written
// with their sizes and SHA-256, the counts, the step times, the peak memory and how the kernel
// was computed. Written last, after every result file, under a temporary name and renamed
// like every file (files/output_file.h), and only by a run that succeeded: a record on disk
// means the files it lists are whole. Its step times and peak memory are the only fields that
// differ between two runs of the same inputs.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class Parameter;

struct Run_record {
  std::string version;                    // "Tavenor 2.0.0"
  std::vector<std::string> command_line;  // argv, the program's name first
  struct Step {
    std::string name;
    double seconds = 0;
  };
  std::vector<Step> steps;  // in the order they ran
  struct Counts {
    std::uint64_t network_genes = 0, network_edges = 0, listed_seeds = 0, seeds = 0;
    std::optional<std::uint64_t> modules, clustered_genes;  // with -C
  } counts;
  // How the kernel was had: "computed" (-D), "read" (--diffusion_kernel); held whole as a
  // "matrix" or "streamed" a block of rows at a time; the expansion's plan when computed.
  struct Kernel {
    std::string source;
    std::string held;
    std::string method;  // "expansion" or "dense" when computed whole; empty otherwise
    std::uint64_t expansion_terms = 0;
    double lambda_bound = 0;
    double estimated_peak_bytes = 0;
  } kernel;
  // -n auto: what the scan chose, its scan-adjusted p and the console line that says why.
  struct Choice {
    double neighborhood = 0, size = 0, scan_adjusted_p = 1;
    std::string reason;
  };
  std::optional<Choice> choice;
};

// The record's text for parameters as used (after -n auto put its choice in); the files are
// those of the table of output files this run may write that are on disk now, each read for
// its size and digest, as are the inputs.
std::string run_record_text(const Run_record& record, const Parameter& parameters);

// Writes JOB_run.json; throws Run_exit when it cannot be written whole.
void write_run_record(const Run_record& record, const Parameter& parameters);

// The text as a JSON string literal: quotes, backslashes and control characters escaped, and
// each byte that is not part of valid UTF-8 written as the code point of the same number (as
// Latin-1 reads it), so that the file is valid JSON whatever a name holds.
std::string json_string(const std::string& text);

// The process's peak resident memory so far, in bytes (0 when the system does not say).
std::uint64_t peak_resident_bytes();
