/*
 * Builds a run's record as one JSON text and writes it to a file. The content comes from the
 * Run_record, the parameters and the disk, where the input files and those output files that exist
 * are digested. Nested objects and arrays are first built as strings of their own by Json and
 * array_of, then placed in their parent as ready-made JSON, with the depth passed along to keep
 * the indentation right. Since sizes and digests are taken at the time of the call,
 * write_run_record has to come after the steps whose files it should list.
 */
#include "results/run_record.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <charconv>
#include <cmath>

#include "core/parameter.h"
#include "core/run_error.h"
#include "files/output_file.h"
#include "files/sha256.h"
#include "results/output_files.h"

namespace {

// The shortest text that reads back as the same double; null where JSON has no number.
std::string json_number(double value) {
  if (!std::isfinite(value)) return "null";
  // Enough for the longest output, such as -2.2250738585072014e-308 with its 24 characters, so the
  // error code of to_chars is not looked at.
  char text[32];
  const auto written = std::to_chars(text, text + sizeof text, value);
  return std::string(text, written.ptr);
}

std::string json_bool(bool value) { return value ? "true" : "false"; }

// The length of the UTF-8 sequence at text[at], 0 when it is not a valid one.
std::size_t utf8_length(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char first = byte(at);
  std::size_t length = 0;
  std::uint32_t code = 0;
  // 0xc0 and 0xc1 could start only overlong forms, and bytes above 0xf4 only code points past
  // U+10FFFF, so they are refused at once. The mask keeps the lead byte's share of the code point.
  if (first >= 0xc2 && first <= 0xdf) length = 2, code = first & 0x1f;
  else if (first >= 0xe0 && first <= 0xef) length = 3, code = first & 0x0f;
  else if (first >= 0xf0 && first <= 0xf4) length = 4, code = first & 0x07;
  else return 0;
  if (at + length > text.size()) return 0;
  // Each continuation byte adds six bits. For 0xc3 0xa9 the code starts as 3 and becomes 3 << 6 |
  // 0x29, which is 0xe9.
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xc0) != 0x80) return 0;
    code = code << 6 | (byte(at + i) & 0x3f);
  }
  // Overlong forms, surrogates and code points past U+10FFFF are not valid.
  if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10ffff)) ||
      (code >= 0xd800 && code <= 0xdfff))
    return 0;
  return length;
}

std::string unicode_escape(unsigned value) {
  constexpr char digits[] = "0123456789abcdef";
  std::string text = "\\u00";
  text += digits[(value >> 4) & 15];
  text += digits[value & 15];
  return text;
}

// A writer of one JSON object per call, keys in the order given, two spaces per level.
class Json {
 public:
  // depth is the level of the keys: they are indented by 2 * depth spaces and the closing brace by
  // two fewer, so it must be at least 1. The caller's string has to outlive the writer, and close
  // must be called by hand, as no destructor ends the object.
  explicit Json(std::string& out, int depth = 1) : out_(out), depth_(depth) { out_ += "{"; }
  // value goes in as it stands and must already be JSON; only the key is escaped. The comma is
  // written before a key rather than after a value, so none is left over at the end.
  void raw(const std::string& key, const std::string& value) {
    out_ += first_ ? "\n" : ",\n";
    first_ = false;
    out_.append(2 * static_cast<std::size_t>(depth_), ' ');
    out_ += json_string(key) + ": " + value;
  }
  void text(const std::string& key, const std::string& value) { raw(key, json_string(value)); }
  void number(const std::string& key, double value) { raw(key, json_number(value)); }
  void whole(const std::string& key, std::uint64_t value) { raw(key, std::to_string(value)); }
  void flag(const std::string& key, bool value) { raw(key, json_bool(value)); }
  void close() {
    out_ += "\n";
    out_.append(2 * static_cast<std::size_t>(depth_ - 1), ' ');
    out_ += "}";
  }

 private:
  std::string& out_;
  int depth_;
  bool first_ = true;
};

// A file as the record lists it: its path, and its size and digest when it can be read.
std::string file_object(const std::vector<std::pair<std::string, std::string>>& fields, const std::string& path,
                        int depth) {
  std::string text;
  Json file(text, depth);
  for (const auto& [key, value] : fields) file.text(key, value);
  file.text("path", path);
  if (const auto digest = file_digest(path)) {
    file.whole("bytes", digest->bytes);
    file.text("sha256", digest->sha256);
  } else {
    // Both keys stay, as null, so an entry has the same shape whether or not the file could be
    // read.
    file.raw("bytes", "null");
    file.raw("sha256", "null");
  }
  file.close();
  return text;
}

// items must already be JSON. depth is the level of the items, so objects among them are built
// with depth + 1: at depth 2 the items start at 4 spaces, their keys at 6, and the bracket closes
// at 2.
std::string array_of(const std::vector<std::string>& items, int depth) {
  if (items.empty()) return "[]";
  std::string text = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    text += i ? ",\n" : "\n";
    text.append(2 * static_cast<std::size_t>(depth), ' ');
    text += items[i];
  }
  text += "\n";
  text.append(2 * static_cast<std::size_t>(depth - 1), ' ');
  text += "]";
  return text;
}

std::string kernel_format_name(Kernel_file_format format) {
  return format == Kernel_file_format::npy ? "npy" : "text";
}

// Where the clustering ran: with -n auto, the scan's choice; otherwise the command line's.
Clustering_point clustering_of(const Run_record& record, const Parameter& p) {
  if (record.choice) return {record.choice->neighborhood, record.choice->size};
  return p.clustering();
}

std::string parameters_object(const Run_record& record, const Parameter& p, int depth) {
  std::string text;
  Json json(text, depth);
  json.text("job", p.job);
  json.text("network", p.network_file);
  json.text("gene_list", p.gene_list_file);
  json.flag("diffusion_kernel_calc", p.diffusion_kernel_calc);
  json.flag("gene_importance_calc", p.gene_importance_calc);
  json.flag("parameter_greedy_search", p.parameter_greedy_search);
  json.raw("search_level", p.parameter_greedy_search ? std::to_string(p.search_level) : "null");
  json.flag("clustering_calc", p.clustering_calc);
  json.number("restart_prob", p.restart_prob);
  json.number("diffusion_beta", p.kernel().parameter);
  json.number("weight_threshold", p.weight_threshold);
  // As the clustering used it: with -n auto, the scan's choice.
  json.number("neighborhood", clustering_of(record, p).neighborhood);
  json.flag("neighborhood_auto", p.neighborhood_auto);
  json.number("size", clustering_of(record, p).size);
  std::vector<std::string> sizes;
  for (double size : p.sizes) sizes.push_back(json_number(size));
  // Joined on one line, where array_of would give each item its own: 0.1 and 0.25 make "[0.1,
  // 0.25]", and no sizes make "[]".
  std::string sizes_text = "[";
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    if (i) sizes_text += ", ";
    sizes_text += sizes[i];
  }
  json.raw("sizes", sizes_text + "]");
  json.whole("permutations", p.permutations);
  json.whole("random_seed", p.random_seed);
  // raw takes finished JSON, so a path has to go through json_string. The quotes also tell a file
  // called null from the bare null of none given.
  json.raw("gene_sets", p.gene_sets_given ? json_string(p.gene_sets_file) : "null");
  std::string bounds = "[";
  bounds += std::to_string(p.gene_set_min_size);
  bounds += ", ";
  bounds += std::to_string(p.gene_set_max_size);
  bounds += "]";
  json.raw("gene_set_sizes", bounds);
  json.raw("diffusion_kernel", p.diffusion_kernel_input ? json_string(p.diffusion_kernel_file) : "null");
  json.raw("gene_importance", p.gene_importance_input ? json_string(p.gene_importance_file) : "null");
  json.flag("output_middle_results", p.output_middle_results);
  json.text("kernel_file_format", kernel_format_name(p.kernel_file_format));
  json.flag("no_kernel_file", p.no_kernel_file);
  json.flag("gene_table", p.gene_table);
  json.close();
  return text;
}

}  // namespace

// Works through the bytes: ASCII is copied or escaped, valid UTF-8 sequences are copied whole, and
// a byte that starts none is converted by itself, so the result is valid UTF-8 whatever text
// holds.
std::string json_string(const std::string& text) {
  std::string quoted = "\"";
  for (std::size_t at = 0; at < text.size();) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c >= 0x80) {
      const std::size_t length = utf8_length(text, at);
      // 0xe9 on its own becomes 0xc3 (0xc0 | 3) and 0xa9 (0x80 | 0x29). at moves on by one, so the
      // bytes after it are judged afresh.
      if (length == 0) {
        // As Latin-1 reads the byte: U+0080 to U+00FF, written in UTF-8.
        quoted += static_cast<char>(0xc0 | (c >> 6));
        quoted += static_cast<char>(0x80 | (c & 0x3f));
        ++at;
      } else {
        quoted.append(text, at, length);
        at += length;
      }
      continue;
    }
    switch (c) {
      case '"': quoted += "\\\""; break;
      case '\\': quoted += "\\\\"; break;
      case '\n': quoted += "\\n"; break;
      case '\t': quoted += "\\t"; break;
      case '\r': quoted += "\\r"; break;
      default:
        // JSON forbids raw control characters below 0x20; 0x7f is allowed but escaped as well.
        if (c < 0x20 || c == 0x7f)
          quoted += unicode_escape(c);
        else
          quoted += static_cast<char>(c);
    }
    ++at;
  }
  return quoted + "\"";
}

// The highest resident memory of the process so far, not its present use; 0 when it cannot be had.
std::uint64_t peak_resident_bytes() {
  rusage usage{};
  if (::getrusage(RUSAGE_SELF, &usage) != 0 || usage.ru_maxrss < 0) return 0;
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;  // Linux gives KiB
}

std::string run_record_text(const Run_record& record, const Parameter& parameters) {
  std::string text;
  Json top(text, 1);
  top.whole("tavenor_run_record", 1);  // the layout's version
  top.text("version", record.version);
  std::vector<std::string> words;
  for (const auto& word : record.command_line) words.push_back(json_string(word));
  top.raw("command_line", array_of(words, 2));
  top.raw("parameters", parameters_object(record, parameters, 2));

  if (record.choice) {
    std::string choice;
    Json json(choice, 2);
    json.number("neighborhood", record.choice->neighborhood);
    json.number("size", record.choice->size);
    json.number("scan_adjusted_p", record.choice->scan_adjusted_p);
    json.text("reason", record.choice->reason);
    json.close();
    top.raw("neighborhood_choice", choice);
  } else {
    top.raw("neighborhood_choice", "null");
  }

  std::vector<std::string> inputs;
  // An input that cannot be read is still listed, with null for size and digest, while an output
  // file that is missing is left out further down.
  const auto input = [&](const char* role, const std::string& path) {
    inputs.push_back(file_object({{"role", role}}, path, 3));
  };
  input("network", parameters.network_file);
  input("gene_list", parameters.gene_list_file);
  if (parameters.diffusion_kernel_input) input("diffusion_kernel", parameters.diffusion_kernel_file);
  if (parameters.gene_importance_input) input("gene_importance", parameters.gene_importance_file);
  if (parameters.gene_sets_given) input("gene_sets", parameters.gene_sets_file);
  top.raw("inputs", array_of(inputs, 2));

  // The files of this run's steps that are there now, in the table's order.
  std::vector<std::string> files;
  for (const auto& entry : output_files()) {
    // The record cannot list itself: its digest would have to be part of the very text being
    // digested.
    if (entry.key == Output_key::run_record || !entry.may_write(parameters)) continue;
    const std::string path =
        output_file_name(entry.key, output_prefix(parameters), parameters, clustering_of(record, parameters));
    struct stat info {};
    // stat follows links, so a link to a regular file counts. A missing file is passed over and is
    // not an error.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    files.push_back(file_object({{"kind", entry.name}}, path, 3));
  }
  top.raw("files", array_of(files, 2));

  {
    std::string counts;
    Json json(counts, 2);
    json.whole("network_genes", record.counts.network_genes);
    json.whole("network_edges", record.counts.network_edges);
    json.whole("listed_seeds", record.counts.listed_seeds);
    json.whole("seeds", record.counts.seeds);
    // null means the count was not set, which keeps it apart from a count of 0.
    json.raw("modules", record.counts.modules ? std::to_string(*record.counts.modules) : "null");
    json.raw("clustered_genes",
             record.counts.clustered_genes ? std::to_string(*record.counts.clustered_genes) : "null");
    json.close();
    top.raw("counts", counts);
  }
  {
    std::string kernel;
    Json json(kernel, 2);
    json.text("source", record.kernel.source);
    json.text("held", record.kernel.held);
    json.raw("method", record.kernel.method.empty() ? "null" : json_string(record.kernel.method));
    json.whole("expansion_terms", record.kernel.expansion_terms);
    json.number("lambda_bound", record.kernel.lambda_bound);
    json.number("estimated_peak_bytes", record.kernel.estimated_peak_bytes);
    json.close();
    top.raw("kernel", kernel);
  }
  std::vector<std::string> steps;
  for (const auto& step : record.steps) {
    std::string item;
    Json json(item, 3);
    json.text("step", step.name);
    json.number("seconds", step.seconds);
    json.close();
    steps.push_back(item);
  }
  top.raw("steps", array_of(steps, 2));
  // Measured last, so the memory used in digesting the files above is part of the peak.
  top.whole("peak_memory_bytes", peak_resident_bytes());
  top.close();
  return text + "\n";
}

void write_run_record(const Run_record& record, const Parameter& parameters) {
  const std::string path = output_file_name(Output_key::run_record, output_prefix(parameters), parameters);
  // The text is complete before the file is touched, so an exception while building it leaves no
  // partial record behind.
  const std::string text = run_record_text(record, parameters);
  if (write_whole_file(path, text) != Write_status::written)
    throw fail_stderr("Cannot write the whole run record to " + path + "!\n");
}
