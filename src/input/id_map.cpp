/*
 * Loads a two-column table into a hash map in one pass and answers exact lookups from it. Lines
 * that give no usable pair are passed over without a message. Only a failing stream, or a table
 * that yields no pair, makes the constructor throw.
 */
#include "input/id_map.h"

#include <vector>

#include "core/run_error.h"
#include "files/line_reader.h"
#include "input/notes.h"
#include "input/table_fields.h"

Id_map::Id_map(std::istream& in, const std::string& path) {
  if (!in) throw fail_stderr("Cannot open the identifier map given with --id_map!\n");
  Line_reader reader(in);
  std::string_view line;
  std::vector<std::string_view> fields;
  std::string first_line;
  char separator = 0;
  while (reader.next(line)) {
    // Taken before any line is skipped, so a file of nothing but comments can still show its start
    // in the error's note.
    if (reader.line_number() == 1) first_line = line;
    if (line.empty() || line.front() == '#') continue;
    // The first line that is neither empty nor a comment fixes the separator for all later lines.
    if (separator == 0) separator = Table_fields::separator_of(line);
    Table_fields split(separator);
    split.split(line, fields);
    if (fields.size() < 2 || fields[0].empty() || fields[1].empty()) continue;
    names_.emplace(std::string(fields[0]), std::string(fields[1]));
  }
  if (in.bad()) throw fail_stderr("Cannot read the identifier map given with --id_map!\n");
  if (names_.empty()) {
    Run_exit stop = fail_stderr("The identifier map given with --id_map maps no identifier!\n");
    stop.notes = note(path + ", line 1: starts " + shown_bytes(first_line)) +
                 note("each line needs an identifier and the name to use, separated by a tab, a comma or blanks");
    throw stop;
  }
}

// The pointer refers to the string inside the map, so it must not outlive this Id_map.
const std::string* Id_map::find(std::string_view id) const {
  const auto it = names_.find(std::string(id));
  return it == names_.end() ? nullptr : &it->second;
}

std::string id_map_line(std::string_view file, const Id_map_counts& counts) {
  return "--id_map: in " + std::string(file) + ", " + std::to_string(counts.mapped) + " names mapped, " +
         std::to_string(counts.left) + " left as they were, " + std::to_string(counts.merged) +
         " merged into a name another also has\n";
}
