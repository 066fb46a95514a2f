/*
 * Turns a refused or suspicious first line into the text a user sees. The two hint functions and
 * separator_seen look only at the bytes of the line and return bare phrases, while note adds the
 * prefix and newline. header_notes joins these pieces into up to three notes, and the UTF-16 and
 * CR checks return an empty string when they do not apply, so a caller can append their result
 * untested. No state is kept between calls.
 */
#include "input/notes.h"

#include <algorithm>
#include <cstdio>

#include "files/fields.h"

std::string note(std::string_view text) { return "note: " + std::string(text) + "\n"; }

// The limit counts bytes of input, not characters of output: one byte can grow to four characters,
// as byte 0x01 becomes \x01, so the result may be much longer than limit.
std::string shown_bytes(std::string_view line, std::size_t limit) {
  std::string shown = "\"";
  for (std::size_t i = 0; i < line.size() && i < limit; ++i) {
    // Without the unsigned cast, a byte above 0x7f could be negative where char is signed, and
    // %02x would print it as ffffffc3 instead of c3. The cast also bounds the escape to four
    // characters and a NUL, which fits in code.
    const auto c = static_cast<unsigned char>(line[i]);
    if (c == '\t') {
      shown += "\\t";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c == '"' || c == '\\') {
      // Quotes and backslashes are escaped too, so a literal backslash followed by t in the file
      // is not mistaken for a tab.
      shown += '\\';
      shown += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      shown += static_cast<char>(c);
    } else {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02x", c);
      shown += code;
    }
  }
  shown += '"';
  if (line.size() > limit) shown += "...";
  return shown;
}

// The first separator present wins, not the most frequent: "a,b,c" plus one tab is reported as
// "tabs". Spaces come last because names in a delimited table may contain them.
std::string separator_seen(std::string_view line) {
  const auto count = [&](char c) { return std::count(line.begin(), line.end(), c); };
  if (count('\t') > 0) return "tabs";
  if (count(',') > 0) return "commas";
  if (count(';') > 0) return "semicolons";
  if (count(' ') > 0) return "spaces";
  return "no separator";
}

namespace {

bool has(std::string_view line, std::string_view word) { return line.find(word) != std::string_view::npos; }

}  // namespace

std::string network_hint(std::string_view header) {
  // The byte-order mark must go first, or the prefix tests below would miss a marked header. Only
  // the local view moves, and substr(0, n) is clamped, so a header shorter than the prefix just
  // compares unequal.
  if (header.substr(0, 3) == "\xef\xbb\xbf") header.remove_prefix(3);
  if (header.substr(0, 17) == "protein1 protein2")
    return "this looks like a STRING links file: give --network_format string";
  if (header.substr(0, 23) == "#BioGRID Interaction ID")
    return "this looks like a BioGRID TAB3 file: give --network_format biogrid";
  const std::string separator = separator_seen(header);
  if (separator == "commas" || separator == "semicolons" || separator == "spaces")
    return "this looks like a table separated by " + separator +
           ": give --network_format table (with --network_columns A,B[,W] to choose the columns by name)";
  // A tab says nothing about which columns hold the genes, so this hint names the option without
  // claiming a format. A header without any separator gets no hint.
  if (separator == "tabs") return "give --network_format table --network_columns A,B[,W] to choose the columns by name";
  return {};
}

// These are substring tests, tried in order, so a header with logFC, FDR and adj.P.Val gets the
// edgeR hint. The generic table hint must stay last, since it accepts any header that has a
// separator.
std::string gene_list_hint(std::string_view header) {
  if (has(header, "log2FoldChange") && has(header, "padj"))
    return "this looks like a DESeq2 table: give --gene_list_format table --gene_list_columns ,log2FoldChange "
           "--seeds_where 'padj<0.05' (an empty name is the unnamed first column)";
  if (has(header, "logFC") && has(header, "FDR"))
    return "this looks like an edgeR table: give --gene_list_format table --gene_list_columns ,logFC "
           "--seeds_where 'FDR<0.05'";
  if (has(header, "logFC") && has(header, "adj.P.Val"))
    return "this looks like a limma table: give --gene_list_format table --gene_list_columns ID,logFC "
           "--seeds_where 'adj.P.Val<0.05' (or an empty name for row names)";
  const std::string separator = separator_seen(header);
  if (separator != "no separator")
    return "give --gene_list_format table --gene_list_columns GENE[,WEIGHT] to choose the columns by name";
  return {};
}

std::string header_notes(std::string_view file, std::string_view header, std::string_view needs,
                         std::string_view hint) {
  const std::string separator = separator_seen(header);
  // Fields are counted by tab whatever separator was seen, so the note can show both facts side by
  // side: one tab-separated field, separator seen: commas.
  std::size_t fields = count_fields(header, '\t');
  std::string text = note(std::string(file) + ", line 1 (the header): " + std::to_string(fields) +
                          (fields == 1 ? " tab-separated field" : " tab-separated fields") + ", separator seen: " +
                          separator + ", starts " + shown_bytes(header));
  text += note(needs);
  if (!hint.empty()) text += note(hint);
  return text;
}

bool looks_utf16(std::string_view first_line) {
  if (first_line.starts_with("\xFF\xFE") || first_line.starts_with("\xFE\xFF")) return true;
  // Without a mark, ASCII text as UTF-16 has a NUL in every other byte; binary bytes with a
  // NUL here and there are not this, and keep the message they get today.
  if (first_line.size() < 4) return false;
  // Parity 0 tests bytes 0, 2, 4 (big-endian ASCII) and parity 1 tests bytes 1, 3, 5
  // (little-endian): "g", NUL, "e", NUL passes at parity 1. The length check above ensures that at
  // least two bytes are tested, so an empty or tiny line cannot pass by default.
  for (std::size_t parity = 0; parity < 2; ++parity) {
    bool all_nul = true;
    for (std::size_t i = parity; i < first_line.size() && all_nul; i += 2) all_nul = first_line[i] == '\0';
    if (all_nul) return true;
  }
  return false;
}

std::string utf16_note(std::string_view file, std::string_view first_line) {
  if (!looks_utf16(first_line)) return {};
  return note(std::string(file) + " is UTF-16 text (a byte-order mark or NUL bytes in line 1), read only as UTF-8 " +
              "or ASCII: convert it with iconv -f UTF-16 -t UTF-8 " + std::string(file) + " > converted.txt");
}

std::string cr_only_note(std::string_view file, std::string_view first_line) {
  // CRs at the end are stripped before the search, so a line from a CRLF file is not reported.
  // "a", CR, "b", CR still has one inside after the strip and is.
  std::string_view line = first_line;
  while (line.ends_with('\r')) line.remove_suffix(1);
  if (line.find('\r') == std::string_view::npos) return {};
  return note(std::string(file) + ": its lines end in CR alone (old Mac), so the whole file reads as one line: " +
              "convert it with tr '\\r' '\\n' < " + std::string(file) + " > converted.txt");
}
