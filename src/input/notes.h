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

// Whether a first line shows a UTF-16 file: a byte-order mark (FF FE or FE FF), or a NUL in
// every other byte.
bool looks_utf16(std::string_view first_line);

// The note that file is UTF-16, with the conversion; empty when first_line does not show it.
std::string utf16_note(std::string_view file, std::string_view first_line);

// The note that file's lines end in CR alone (the whole file reads as one line), with the fix;
// empty when first_line holds no CR before its end.
std::string cr_only_note(std::string_view file, std::string_view first_line);
