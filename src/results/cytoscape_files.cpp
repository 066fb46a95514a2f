/*
 * Turns a clustering into one GraphML document and two tab-separated tables, built in memory and
 * then written to disk. cytoscape_texts gathers the nodes and edges, sorts them, and turns each
 * into one list of optional texts; the GraphML and the matching table are both filled from that
 * list, so they cannot disagree on a value. The lists of keys and the lists of values are matched
 * by position alone, so a column has to be added to both at the same place. write_cytoscape_files
 * checks the folder, builds all the texts and then writes them in the order of its paths.
 */
#include "results/cytoscape_files.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <tuple>
#include <utility>

#include "core/run_error.h"
#include "files/output_file.h"
#include "input/network.h"

namespace {

// The gene sets a module's node names: its first three, as the report shows them.
constexpr std::size_t top_gene_sets = 3;

// A value of a node or an edge: none (no GraphML data, an empty cell) or its text.
using Value = std::optional<std::string>;

// Lowercase words, as GraphML spells its booleans; the tables carry the same text.
std::string flag(bool value) { return value ? "true" : "false"; }

// The length of the UTF-8 sequence at text[i] and its code point, or 0 where the bytes there
// are not one (Python reads such a byte as a lone surrogate).
std::size_t utf8_at(const std::string& text, std::size_t i, char32_t& point) {
  // Unsigned, because a plain char may be negative from 0x80 up and the shifts below would then
  // keep its sign.
  const auto c = static_cast<unsigned char>(text[i]);
  // The leading bits give the length: 0xC3 >> 5 is 6, so two bytes. A continuation byte such as
  // 0x82 matches no case and gives 0.
  std::size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (length == 0 || i + length > text.size()) return 0;
  point = length == 1 ? c : length == 2 ? (c & 0x1f) : length == 3 ? (c & 0x0f) : (c & 0x07);
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next >> 6) != 2) return 0;
    // Each continuation byte adds six bits: C3 A9 gives 3 << 6 | 0x29 = 0xE9.
    point = (point << 6) | (next & 0x3f);
  }
  // Indexed by length, the least code point that needs so many bytes. C0 AF decodes to 0x2F, below
  // 0x80, and is refused as overlong; surrogates and values past 0x10FFFF are refused too.
  static const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (point < smallest[length] || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff)) return 0;
  return length;
}

// Text as XML 1.0 can hold it, escaped as Python's html.escape does: characters XML cannot
// hold even escaped, and bytes that are not UTF-8, become U+FFFD.
std::string xml_escaped(const std::string& text, bool quote) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    char32_t point = 0;
    const std::size_t length = utf8_at(text, i, point);
    // The length is tested first, since point means nothing when utf8_at returns 0.
    const bool forbidden = length == 0 || (point < 0x20 && point != '\t' && point != '\n' && point != '\r') ||
                           point == 0xfffe || point == 0xffff;
    if (forbidden) {
      out += "\xef\xbf\xbd";
      // A bad byte is skipped alone so that decoding can resume at the next one: a cut-off E2 82
      // at the end gives two U+FFFD, while a forbidden but well-formed character gives one.
      i += length == 0 ? 1 : length;
      continue;
    }
    switch (point) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      // Quotes need escaping only inside an attribute value, so ids and edge ends pass quote =
      // true and element text passes false.
      case '"': out += quote ? "&quot;" : "\""; break;
      case '\'': out += quote ? "&#x27;" : "'"; break;
      default: out.append(text, i, length);
    }
    i += length;
  }
  return out;
}

std::string whole(long long value) { return std::to_string(value); }

// A column: its name serves as the GraphML attribute name and as the table heading, its type goes
// to GraphML alone.
struct Key {
  const char* name;
  const char* type;
};

}  // namespace

std::string python_float_text(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[64];
  // Without a precision to_chars gives the shortest digits that read back as the same double,
  // whatever the locale. The longest such text has 24 characters, so the buffer suffices.
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
  std::string text(buffer, end);
  std::string sign;
  // The sign is set aside so that the digits can be cut by position; negative zero keeps it and
  // comes out as "-0.0".
  if (text[0] == '-') {
    sign = "-";
    text.erase(0, 1);
  }
  // The text is now d.ddde+XX or de+XX. Taking out the point leaves bare digits, the first of
  // which has the weight 10^exponent.
  const std::size_t e = text.find('e');
  const int exponent = std::atoi(text.c_str() + e + 1);
  std::string digits = text.substr(0, e);
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  if (exponent < -4 || exponent >= 16) {
    std::string out = sign + digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    const int magnitude = std::abs(exponent);
    out += exponent < 0 ? "e-" : "e+";
    // Python writes at least two exponent digits: 1e-05, but 1e+100.
    if (magnitude < 10) out += '0';
    return out + std::to_string(magnitude);
  }
  // 0.00012 has digits "12" and exponent -4, so three zeros go between the point and the digits.
  if (exponent < 0) return sign + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  // point counts the digits before the decimal point. 1500 has digits "15" and point 4, so two
  // zeros and ".0" follow; 123.45 has point 3 and is split into "123" and "45".
  const auto point = static_cast<std::size_t>(exponent) + 1;
  if (digits.size() <= point) return sign + digits + std::string(point - digits.size(), '0') + ".0";
  return sign + digits.substr(0, point) + "." + digits.substr(point);
}

// Every gene in gene_module becomes a node, even one without edges. The sorting below makes the
// result independent of the order of genes in the network.
std::vector<std::string> cytoscape_texts(const PPI& network, const Cytoscape_input& input) {
  std::vector<std::pair<int, std::string>> nodes;
  // The module goes first in the pair, so nodes sort by module and then by gene name.
  for (const auto& [gene, module] : input.gene_module) nodes.emplace_back(module, gene);
  std::sort(nodes.begin(), nodes.end());
  // Network edges between clustered genes, by their names: (a, b, weight), a before b.
  std::vector<std::tuple<std::string, std::string, double>> edges;
  for (std::size_t i = 0; i < network.size(); ++i) {
    if (!input.gene_module.count(network.genes[i])) continue;
    for (std::size_t k = network.adjacency.offsets[i]; k < network.adjacency.offsets[i + 1]; ++k) {
      const std::size_t j = network.adjacency.neighbours[k];
      // Taking only j > i keeps one copy of an edge stored from both of its ends, and drops an
      // edge from a gene to itself.
      if (j <= i || !input.gene_module.count(network.genes[j])) continue;
      const std::string& a = network.genes[i];
      const std::string& b = network.genes[j];
      // Indices follow the network's gene order, so the ends are put in name order here, which
      // also settles which gene is the source.
      if (a < b)
        edges.emplace_back(a, b, network.co_express[k]);
      else
        edges.emplace_back(b, a, network.co_express[k]);
    }
  }
  std::sort(edges.begin(), edges.end());

  const bool scored = input.scores.has_value();
  const bool with_sets = input.module_sets.has_value();
  std::vector<Key> node_keys = {{"label", "string"}, {"module", "int"}, {"seed", "boolean"},
                                {"initial_weight", "double"}};
  // The optional columns must be added in the order in which node_values pushes them: direction,
  // importance, gene_sets.
  if (input.directions) node_keys.push_back({"direction", "string"});
  if (scored) node_keys.push_back({"importance", "double"});
  if (with_sets) node_keys.push_back({"gene_sets", "string"});
  const std::vector<Key> edge_keys = {{"weight", "double"}, {"inside_module", "boolean"}, {"module", "int"},
                                      {"source_module", "int"}, {"target_module", "int"}};

  // One value per entry of node_keys, in the same order. The label comes first and is the gene
  // itself.
  auto node_values = [&](const std::string& gene, int module) {
    std::vector<Value> values = {gene, whole(module), flag(input.seeds.count(gene) > 0)};
    const auto listed = input.listed_weights.find(gene);
    const double weight = listed == input.listed_weights.end() ? 0.0 : listed->second;
    values.push_back(python_float_text(weight));
    // A clustered gene that is not in the list has weight 0 and so no direction, like a listed
    // gene whose weight is 0.
    if (input.directions) values.push_back(weight == 0 ? Value() : Value(weight > 0 ? "up" : "down"));
    if (scored) {
      const auto score = input.scores->find(gene);
      values.push_back(score == input.scores->end() ? Value() : Value(python_float_text(score->second)));
    }
    if (with_sets) {
      const auto sets = input.module_sets->find(module);
      std::string joined;
      if (sets != input.module_sets->end())
        for (std::size_t s = 0; s < sets->second.size() && s < top_gene_sets; ++s)
          joined += (s ? "; " : "") + sets->second[s];
      values.push_back(joined.empty() ? Value() : Value(joined));
    }
    return values;
  };
  // at() cannot fail here, since edges were kept only when both genes have a module. The module
  // value is set only for an edge inside one; source_module and target_module follow a and b.
  auto edge_values = [&](const std::string& a, const std::string& b, double weight) {
    const int module_a = input.gene_module.at(a), module_b = input.gene_module.at(b);
    const bool inside = module_a == module_b;
    return std::vector<Value>{python_float_text(weight), flag(inside), inside ? Value(whole(module_a)) : Value(),
                              whole(module_a), whole(module_b)};
  };

  std::string graphml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xsi:schemaLocation=\"http://graphml.graphdrawing.org/xmlns "
      "http://graphml.graphdrawing.org/xmlns/1.0/graphml.xsd\">\n";
  // Key ids must be unique over the document, and nodes and edges both have a module.
  using Keys = const std::vector<Key>*;
  // The first letter of the kind is the id's prefix, giving n_module and e_module. The data calls
  // below pass 'n' and 'e' and must stay in step with it.
  for (const auto& [kind, keys] : {std::pair<const char*, Keys>{"node", &node_keys}, std::pair<const char*, Keys>{"edge", &edge_keys}})
    for (const Key& key : *keys)
      graphml += std::string("  <key id=\"") + kind[0] + "_" + key.name + "\" for=\"" + kind + "\" attr.name=\"" +
                 key.name + "\" attr.type=\"" + key.type + "\"/>\n";
  graphml += "  <graph id=\"modules\" edgedefault=\"undirected\">\n";
  auto data = [&graphml](char kind, const std::vector<Key>& keys, const std::vector<Value>& values) {
    for (std::size_t k = 0; k < keys.size(); ++k)
      if (values[k])
        graphml += std::string("      <data key=\"") + kind + "_" + keys[k].name + "\">" +
                   xml_escaped(*values[k], false) + "</data>\n";
  };
  std::string node_table = "Gene";
  // Starts at 1 because the label is the gene name, which the table already has as its Gene
  // column; the rows below skip it likewise.
  for (std::size_t k = 1; k < node_keys.size(); ++k) node_table += std::string("\t") + node_keys[k].name;
  node_table += "\n";
  for (const auto& [module, gene] : nodes) {
    const std::vector<Value> values = node_values(gene, module);
    graphml += "    <node id=\"" + xml_escaped(gene, true) + "\">\n";
    data('n', node_keys, values);
    graphml += "    </node>\n";
    node_table += gene;
    // A missing value still gets its tab, so later cells stay under their headings.
    for (std::size_t k = 1; k < values.size(); ++k) node_table += "\t" + values[k].value_or("");
    node_table += "\n";
  }
  std::string edge_table = "GeneA\tGeneB";
  for (const Key& key : edge_keys) edge_table += std::string("\t") + key.name;
  edge_table += "\n";
  for (const auto& [a, b, weight] : edges) {
    const std::vector<Value> values = edge_values(a, b, weight);
    graphml += "    <edge source=\"" + xml_escaped(a, true) + "\" target=\"" + xml_escaped(b, true) + "\">\n";
    data('e', edge_keys, values);
    graphml += "    </edge>\n";
    edge_table += a + "\t" + b;
    for (const Value& value : values) edge_table += "\t" + value.value_or("");
    edge_table += "\n";
  }
  graphml += "  </graph>\n</graphml>\n";
  // write_cytoscape_files pairs these with its paths by index.
  return {graphml, node_table, edge_table};
}

std::vector<std::string> write_cytoscape_files(const std::string& prefix, const PPI& network,
                                               const Cytoscape_input& input) {
  const std::vector<std::string> paths = {prefix + ".graphml", prefix + "_nodes.tsv", prefix + "_edges.tsv"};
  // Empty when the prefix names no folder; the files then go to the current directory and there is
  // nothing to check.
  const std::filesystem::path folder = std::filesystem::path(paths[0]).parent_path();
  std::error_code error;
  // With the error_code overload a failed lookup counts as no folder instead of throwing a
  // filesystem error.
  if (!folder.empty() && !std::filesystem::is_directory(folder, error))
    throw fail_stderr(paths[0] + ": the output folder '" + folder.string() + "' does not exist\n");
  // All the texts exist before the first file is opened, so an exception while building them
  // leaves no output behind.
  const std::vector<std::string> texts = cytoscape_texts(network, input);
  // The first failure ends the loop; files already closed stay on disk.
  for (std::size_t f = 0; f < paths.size(); ++f) {
    Output_file file(paths[f]);
    if (!file.is_open() || !file.write(texts[f]) || !file.close())
      throw fail_stderr(paths[f] + ": cannot be written\n");
  }
  return paths;
}
