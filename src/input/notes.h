#pragma once
// The "note: " lines that follow a refusal or warn of input that runs but is probably not
// meant: what was found in which file at which line, and what to type instead. They go to
// standard error only, so a script can drop them with grep -v '^note: '.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// "note: " + text + "\n".
std::string note(std::string_view text);

// At most limit bytes of line in double quotes, printable ASCII as it is and every other byte
// escaped (\t, \r, \xNN), "..." after a cut: safe on any terminal.
std::string shown_bytes(std::string_view line, std::size_t limit = 60);

// The separator a line seems to use: "tabs", "commas", "semicolons", "spaces" or "no separator".
std::string separator_seen(std::string_view line);

// What a refused network or gene list header looks like it is, as a note's fix; empty when
// nothing is recognised.
std::string network_hint(std::string_view header);
std::string gene_list_hint(std::string_view header);

// The notes after a refused header: the file, line 1, its fields and separator, its first
// bytes, what the format needs and the hint.
std::string header_notes(std::string_view file, std::string_view header, std::string_view needs,
                         std::string_view hint);

// What a reader says beside its result: notes for standard error, and the line --id_map owes
// the console. The caller prints them (a follower rank of an MPI run reads the same file and
// says nothing).
struct Input_report {
  std::string notes;
  std::string console;
};
