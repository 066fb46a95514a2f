#include "input/gene_sets.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/run_error.h"
#include "core/stop.h"
#include "input/input_file.h"
#include "input/notes.h"
#include "files/fields.h"
#include "files/line_reader.h"

namespace {

// UTF-8's byte-order mark.
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

std::string at_line(std::size_t line, const std::string& path) {
  return "Line " + std::to_string(line) + " of the gene set file " + path;
}

}  // namespace

Gene_set_file read_gene_sets(std::istream& in, const std::string& path) {
  if (!in) throw cannot_read(Input_file::gene_sets);
  Gene_set_file file;
  std::unordered_map<std::string, std::size_t> line_of_name;
  std::unordered_set<std::string_view> seen;  // the genes of the current line

  Line_reader reader(in);
  std::string_view line;
  // A UTF-16 or CR-only file reads as sets of NUL-filled names or as one set: it runs, but with
  // a warning, and its note follows any refusal it meets.
  std::string encoding;
  try {
    while (reader.next(line)) {
      if (reader.line_number() == 1) encoding = utf16_note(path, line) + cr_only_note(path, line);
      // Sets lines are long: a poll every few thousand of them.
      if (reader.line_number() % (stop_poll_lines / 16) == 0) poll_stop("reading the gene sets");
      const std::size_t number = reader.line_number();
      // A byte-order mark that an editor put before the first set is not part of its name.
      if (number == 1 && line.starts_with(byte_order_mark)) line.remove_prefix(byte_order_mark.size());
      if (count_fields(line, '\t') == 0) continue;  // blank, or tabs only
      // Name and description are taken as columns, empty or not: splitting them like the genes
      // would turn the first gene of a set with an empty description into its description.
      const std::size_t name_end = line.find('\t');
      const std::size_t description_end =
          name_end == std::string_view::npos ? std::string_view::npos : line.find('\t', name_end + 1);
      if (description_end == std::string_view::npos)
        throw fail_stderr(at_line(number, path) +
                          " has fewer than three tab-separated fields: a set needs a name, a description and its "
                          "genes!\n");
      const std::string_view name = line.substr(0, name_end);
      if (name.empty()) throw fail_stderr(at_line(number, path) + " has no set name before its first tab!\n");

      Gene_set set;
      seen.clear();
      for_each_field(line.substr(description_end + 1), '\t', [&](std::string_view gene) {
        if (gene.find(',') != std::string_view::npos)
          throw fail_stderr(at_line(number, path) + " names the gene " + std::string(gene) +
                            ", with a comma in its name: the enrichment file separates a module's genes with commas, "
                            "so gene names in a gene set file cannot hold one!\n");
        if (seen.insert(gene).second)
          set.genes.emplace_back(gene);
        else
          ++file.repeated_genes;
        return true;
      });
      if (set.genes.empty())
        throw fail_stderr(at_line(number, path) +
                          " has fewer than three tab-separated fields: a set needs a name, a description and its "
                          "genes!\n");

      const auto [earlier, fresh] = line_of_name.emplace(std::string(name), number);
      if (!fresh)
        throw fail_stderr(at_line(number, path) + " names the set " + std::string(name) +
                          " again; it was given on line " + std::to_string(earlier->second) + "!\n");
      set.name = name;
      set.description = line.substr(name_end + 1, description_end - name_end - 1);
      file.sets.push_back(std::move(set));
    }
  } catch (Run_exit& stop) {
    stop.notes += encoding;
    throw;
  }
  file.notes = encoding;
  // A read error would silently drop the sets after it.
  if (in.bad()) throw cannot_read(Input_file::gene_sets);
  return file;
}

Gene_set_file read_gene_set_file(const std::string& path) {
  return read_gene_sets(*open_input(path, Input_file::gene_sets), path);
}
