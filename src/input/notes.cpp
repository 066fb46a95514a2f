#include "input/notes.h"

#include <algorithm>
#include <cstdio>

#include "files/fields.h"

std::string note(std::string_view text) { return "note: " + std::string(text) + "\n"; }

std::string shown_bytes(std::string_view line, std::size_t limit) {
  std::string shown = "\"";
  for (std::size_t i = 0; i < line.size() && i < limit; ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (c == '\t') {
      shown += "\\t";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c == '"' || c == '\\') {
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
  if (header.substr(0, 3) == "\xef\xbb\xbf") header.remove_prefix(3);
  if (header.substr(0, 17) == "protein1 protein2")
    return "this looks like a STRING links file: give --network_format string";
  if (header.substr(0, 23) == "#BioGRID Interaction ID")
    return "this looks like a BioGRID TAB3 file: give --network_format biogrid";
  const std::string separator = separator_seen(header);
  if (separator == "commas" || separator == "semicolons" || separator == "spaces")
    return "this looks like a table separated by " + separator +
           ": give --network_format table (with --network_columns A,B[,W] to choose the columns by name)";
  if (separator == "tabs") return "give --network_format table --network_columns A,B[,W] to choose the columns by name";
  return {};
}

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
  std::size_t fields = count_fields(header, '\t');
  std::string text = note(std::string(file) + ", line 1 (the header): " + std::to_string(fields) +
                          (fields == 1 ? " tab-separated field" : " tab-separated fields") + ", separator seen: " +
                          separator + ", starts " + shown_bytes(header));
  text += note(needs);
  if (!hint.empty()) text += note(hint);
  return text;
}
