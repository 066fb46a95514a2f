// Reading, filtering and reporting the gene network. The kernel operations of PPI live in
// src/propagation/.
#include "input/network.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>
#include <string_view>

#include "files/line_reader.h"
#include "files/fields.h"
#include "core/run_error.h"
#include "core/stop.h"
#include "input/input_file.h"
#include "files/number.h"
#include "input/id_map.h"
#include "input/identifiers.h"
#include "input/notes.h"
#include "input/table_fields.h"

namespace {

constexpr std::size_t npos = std::string_view::npos;

const char* const format_message = "Wrong format of network file!\n";

// Hash of a gene name, eight bytes at a time; names are short, so this beats std::hash.
std::uint64_t hash_name(std::string_view name) {
  std::uint64_t h = 0x9e3779b97f4a7c15ULL ^ name.size();
  const char* p = name.data();
  std::size_t left = name.size();
  auto mix = [&h](std::uint64_t word) {
    h = (h ^ word) * 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 31;
  };
  for (; left >= 8; p += 8, left -= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    mix(word);
  }
  if (left > 0) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, left);
    mix(word);
  }
  h *= 0x94d049bb133111ebULL;
  return h ^ (h >> 32);
}

// Gene names seen so far, numbered in order of first appearance. Nearly every lookup is of
// a name already seen, so the table is laid out for that: an open-addressing array of small
// slots kept at most half full, and the names back to back in one arena, each behind its
// length. A hit touches one slot and one arena entry. Names come in as views into the read
// buffer and are copied once, when first seen.
class Name_table {
 public:
  Name_table() : slots_(1024) {}

  std::uint32_t id(std::string_view name) { return id(name, hash_name(name)); }

  // The same with the name's hash_name already computed.
  std::uint32_t id(std::string_view name, std::uint64_t hash) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot slot = slots_[i];
      if (slot.id == empty) return add(name, i);
      if (stored(slot.at) == name) return slot.id;
    }
  }

  // The name's id, or empty when the table does not hold it.
  std::uint32_t find(std::string_view name) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash_name(name) & mask;; i = (i + 1) & mask) {
      const Slot slot = slots_[i];
      if (slot.id == empty || stored(slot.at) == name) return slot.id;
    }
  }
  static constexpr std::uint32_t absent() { return empty; }

  // Brings the slot a lookup of hash starts at, then the name it holds, towards the cache: a
  // batch of lookups prefetched first waits for memory once instead of once per lookup.
  void prefetch_slot(std::uint64_t hash) const { __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]); }
  void prefetch_name(std::uint64_t hash) const {
    const Slot slot = slots_[hash & (slots_.size() - 1)];
    if (slot.id != empty) __builtin_prefetch(arena_.data() + slot.at);
  }

  std::size_t size() const { return count_; }

  // The names in id order.
  std::vector<std::string> names() const {
    std::vector<std::string> result;
    result.reserve(count_);
    for (std::size_t at = 0; at < arena_.size(); at += sizeof(std::uint32_t) + result.back().size())
      result.emplace_back(stored(at));
    return result;
  }

 private:
  static constexpr std::uint32_t empty = std::numeric_limits<std::uint32_t>::max();
  struct Slot {
    std::uint32_t id = empty;
    std::uint32_t at = 0;  // arena offset of the name's length
  };

  std::string_view stored(std::size_t at) const {
    std::uint32_t length;
    std::memcpy(&length, arena_.data() + at, sizeof length);
    return {arena_.data() + at + sizeof length, length};
  }

  std::uint32_t add(std::string_view name, std::size_t i) {
    const std::size_t at = arena_.size();
    if (count_ >= empty - 1 || name.size() >= empty || at + sizeof(std::uint32_t) + name.size() >= empty)
      throw fail_stderr("The network names more genes than Tavenor can hold.\n");
    const auto length = static_cast<std::uint32_t>(name.size());
    arena_.append(reinterpret_cast<const char*>(&length), sizeof length);
    arena_.append(name);
    const auto id = static_cast<std::uint32_t>(count_++);
    slots_[i] = {id, static_cast<std::uint32_t>(at)};
    if (2 * count_ > slots_.size()) grow();
    return id;
  }

  void grow() {
    std::vector<Slot> old(2 * slots_.size());
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.id == empty) continue;
      std::size_t i = hash_name(stored(slot.at)) & mask;
      while (slots_[i].id != empty) i = (i + 1) & mask;
      slots_[i] = slot;
    }
  }

  std::vector<Slot> slots_;  // size a power of two
  std::string arena_;
  std::size_t count_ = 0;
};

struct Edge {
  std::uint32_t a, b;  // a < b once put in gene order
  double weight;
};

// What the file says, before any ordering: gene names numbered by first appearance, and the
// edges between those numbers in file order.
struct Read_network {
  std::vector<std::string> names;
  std::vector<Edge> edges;
};

// Where a layout finds its fields, and what it does with them.
struct Layout {
  enum class Split { tavenor, table, blanks };
  Split split = Split::tavenor;
  char separator = '\t';
  bool header = true;
  std::size_t a = 0, b = 1;
  std::size_t w = npos;  // the weight's field, or none (weight 1)
  double scale = 1;      // STRING scores are confidences times 1000
  std::size_t organism_a = npos, organism_b = npos;
  std::string organism;  // keep lines whose both organisms are this; empty: all
  bool min_weight_given = false;
  double min_weight = 0;
  std::size_t needed() const {
    std::size_t n = std::max(a, b) + 1;
    if (w != npos) n = std::max(n, w + 1);
    if (organism_a != npos) n = std::max({n, organism_a + 1, organism_b + 1});
    return n;
  }
};

// What the lines showed that the notes may mention.
struct Seen {
  std::size_t lines = 0;           // lines naming a pair
  std::size_t not_numbers = 0;     // weight fields that hold no number
  std::size_t first_not_number_line = 0;
  std::string first_not_number;
  double max_weight = 0;
  bool integer_weights = true;
  std::size_t below_min_weight = 0;
  std::size_t missing_ids = 0;     // BioGRID's "-"
  std::vector<std::pair<std::string, std::size_t>> organisms;  // lines per organism pair, in order seen
  std::size_t other_organisms = 0;
  // The first line long enough to name a pair: its line number and fields, for the notes on a
  // header read as data and a weight where a gene goes.
  std::size_t first_line = 0;
  std::string first_a, first_b;
  bool first_a_number = false, first_weight_number = true;
};

// Reads one line of the layout into read.
template <class Split_line>
void read_one(const Layout& layout, std::size_t needed, Split_line& split, std::string_view line, std::size_t number,
              Name_table& table, Read_network& read, Seen& seen, std::vector<std::string_view>& fields) {
  if (number % stop_poll_lines == 0) poll_stop("reading the network");
  split(line, fields, needed);
  // A line too short for the layout (a blank line most often) names no pair: skip it.
  if (fields.size() < needed) return;
  if (seen.first_line == 0) {
    seen.first_line = number;
    seen.first_a = fields[layout.a];
    seen.first_b = fields[layout.b];
    seen.first_a_number = parse_double(fields[layout.a]).ok;
    if (layout.w != npos) seen.first_weight_number = parse_double(fields[layout.w]).ok;
  }
  if (layout.organism_a != npos) {
    const std::string_view oa = fields[layout.organism_a], ob = fields[layout.organism_b];
    if (!layout.organism.empty()) {
      if (oa != layout.organism || ob != layout.organism) {
        ++seen.other_organisms;
        return;
      }
    } else {
      const std::string key = oa == ob ? std::string(oa) : std::string(oa) + "/" + std::string(ob);
      auto it = std::find_if(seen.organisms.begin(), seen.organisms.end(), [&](const auto& e) { return e.first == key; });
      if (it == seen.organisms.end() && seen.organisms.size() < 64) seen.organisms.emplace_back(key, 1);
      else if (it != seen.organisms.end()) ++it->second;
    }
  }
  const std::string_view fa = fields[layout.a], fb = fields[layout.b];
  if (layout.split != Layout::Split::tavenor && (missing_value(fa) || missing_value(fb))) {
    ++seen.missing_ids;
    return;
  }
  if (fa == fb) return;  // a self-loop adds neither gene
  double weight = 1.0;
  if (layout.w != npos) {
    const Parsed_double parsed = parse_double(fields[layout.w]);
    if (!parsed.ok && parsed.value == 0) {  // an overflow ("1e999") is a number, if a large one
      if (seen.not_numbers++ == 0) {
        seen.first_not_number_line = number;
        seen.first_not_number = fields[layout.w];
      }
    }
    weight = std::fabs(parsed.value);
    if (layout.scale != 1) weight /= layout.scale;
    if (weight > seen.max_weight) seen.max_weight = weight;
    if (seen.integer_weights && weight != std::floor(weight)) seen.integer_weights = false;
    if (layout.min_weight_given && !(weight >= layout.min_weight)) {
      ++seen.below_min_weight;
      return;
    }
  }
  ++seen.lines;
  const std::uint32_t a = table.id(fa);
  const std::uint32_t b = table.id(fb);
  read.edges.push_back({a, b, weight});
}

// Reads the lines after the header (or all, for a headerless layout, starting with first).
template <class Split_line>
void read_pairs(Line_reader& reader, const Layout& layout, Split_line split, const std::string_view* first,
                Name_table& table, Read_network& read, Seen& seen) {
  std::vector<std::string_view> fields;
  const std::size_t needed = layout.needed();
  if (first) read_one(layout, needed, split, *first, 1, table, read, seen, fields);
  std::string_view line;
  while (reader.next(line)) read_one(layout, needed, split, line, reader.line_number(), table, read, seen, fields);
}

// STRING's links files, the largest networks users bring (13.7 million lines for human),
// have one layout: "protein1 protein2 score", sorted by the first protein. This loop reads
// exactly that without splitting into fields, and reuses the first protein's number while it
// repeats; any other line goes through take_other, the general reader of the layout.
template <class Other>
void read_string_links(Line_reader& reader, const Layout& layout, Name_table& table, Read_network& read, Seen& seen,
                       Other take_other) {
  std::string last_a;
  std::uint32_t last_id = 0;
  bool have_last = false;
  // A line of the batch the fast loop takes: its two names, its score, the second name's hash.
  struct Parsed {
    std::string_view a, b;
    std::uint32_t score;
    std::uint64_t hash;
    bool plain;
  };
  std::vector<std::string_view> lines;
  std::vector<Parsed> parsed;
  std::size_t number = reader.line_number();  // of the line before the batch
  while (reader.next_batch(lines, 512)) {
    if ((number + lines.size()) / stop_poll_lines != number / stop_poll_lines) poll_stop("reading the network");
    parsed.resize(lines.size());
    for (std::size_t k = 0; k < lines.size(); ++k) {
      const std::string_view line = lines[k];
      Parsed& out = parsed[k];
      out.plain = false;
      const char* p = line.data();
      const std::size_t n = line.size();
      const char* first_space = static_cast<const char*>(std::memchr(p, ' ', n));
      if (!first_space || first_space == p) continue;
      const char* second_space =
          static_cast<const char*>(std::memchr(first_space + 1, ' ', n - static_cast<std::size_t>(first_space + 1 - p)));
      if (!second_space || second_space == first_space + 1) continue;
      const char* end = p + n;
      const char* q = second_space + 1;
      // The score: 1 to 7 digits, nothing after them; no tab anywhere.
      if (q == end || end - q > 7) continue;
      std::uint32_t score = 0;
      bool digits = true;
      for (const char* d = q; d != end; ++d) {
        const unsigned v = static_cast<unsigned char>(*d) - '0';
        if (v > 9) {
          digits = false;
          break;
        }
        score = score * 10 + v;
      }
      if (!digits || std::memchr(p, '\t', static_cast<std::size_t>(second_space - p)) != nullptr) continue;
      out = {std::string_view(p, static_cast<std::size_t>(first_space - p)),
             std::string_view(first_space + 1, static_cast<std::size_t>(second_space - first_space - 1)), score, 0,
             true};
      out.hash = hash_name(out.b);
      table.prefetch_slot(out.hash);
    }
    for (const Parsed& line : parsed)
      if (line.plain) table.prefetch_name(line.hash);
    for (std::size_t k = 0; k < lines.size(); ++k) {
      const Parsed& line = parsed[k];
      if (!line.plain) {
        take_other(lines[k], number + k + 1);
        continue;
      }
      if (line.a == line.b) continue;  // a self-loop adds neither gene
      const double weight = static_cast<double>(line.score) / layout.scale;
      if (weight > seen.max_weight) seen.max_weight = weight;
      if (layout.min_weight_given && !(weight >= layout.min_weight)) {
        ++seen.below_min_weight;
        continue;
      }
      ++seen.lines;
      if (!have_last || line.a != last_a) {
        last_a.assign(line.a);
        last_id = table.id(line.a);
        have_last = true;
      }
      const std::uint32_t b = table.id(line.b, line.hash);
      read.edges.push_back({last_id, b, weight});
    }
    number += lines.size();
  }
}

void split_tavenor(std::string_view line, std::vector<std::string_view>& fields, std::size_t limit) {
  split_fields(line, '\t', fields, limit);
}

Read_network read_edges(std::istream& in) {
  if (!in) throw cannot_read(Input_file::network);

  Line_reader reader(in);
  std::string_view line;
  // A file that opened but cannot be read (a directory) gives an empty header, as getline
  // would: the format message names the problem well enough.
  if (!reader.next(line)) line = {};
  const std::size_t columns = count_fields(line, '\t');
  if (columns != 2 && columns != 3) throw fail_stderr(format_message);

  Name_table table;
  Read_network read;
  Layout layout;
  if (columns == 3) layout.w = 2;
  Seen seen;
  read_pairs(reader, layout, split_tavenor, nullptr, table, read, seen);
  // A read error after the header would silently cut the network short: stop instead.
  if (in.bad()) throw cannot_read(Input_file::network);
  read.names = table.names();
  return read;
}

std::size_t column_of(const std::vector<std::string_view>& header, std::string_view name) {
  for (std::size_t i = 0; i < header.size(); ++i)
    if (header[i] == name) return i;
  return npos;
}

std::string names_text(const std::vector<std::string_view>& header) {
  std::string text;
  for (std::size_t i = 0; i < header.size() && i < 40; ++i) {
    if (i > 0) text += ", ";
    text += shown_bytes(header[i], 40);
  }
  if (header.size() > 40) text += ", ...";
  return text;
}

void split_blanks(std::string_view line, std::vector<std::string_view>& fields, std::size_t limit) {
  fields.clear();
  const char* p = line.data();
  const char* const end = p + line.size();
  while (fields.size() < limit) {
    while (p != end && (*p == ' ' || *p == '\t')) ++p;
    if (p == end) break;
    const char* q = p;
    while (q != end && *q != ' ' && *q != '\t') ++q;
    fields.emplace_back(p, static_cast<std::size_t>(q - p));
    p = q;
  }
}

// What a formatted read found beside the pairs: the notes it owes.
struct Formatted_read {
  Read_network read;
  std::string notes;
};

Run_exit refused(std::istream& in, std::string_view file, std::string_view header, std::string_view needs,
                 std::string_view hint) {
  Run_exit stop = fail_stderr(format_message);
  if (in.bad()) return stop;  // not a file of text (a directory): its bytes tell nothing
  stop.notes = header_notes(file, header, needs, hint);
  return stop;
}

Formatted_read read_formatted(std::istream& in, const Input_options& options, const std::string& file,
                              std::string& cr_note) {
  if (!in) throw cannot_read(Input_file::network);
  Line_reader reader(in);
  std::string_view line;
  if (!reader.next(line)) line = {};
  const std::string header(line);  // the view ends with the next line
  // A UTF-16 file splits on its tabs into names full of NUL bytes: refuse it, saying why.
  if (looks_utf16(header)) {
    Run_exit stop = fail_stderr(format_message);
    stop.notes = utf16_note(file, header) + cr_only_note(file, header);
    throw stop;
  }
  cr_note = cr_only_note(file, header);
  Layout layout;
  layout.min_weight_given = options.min_weight_given;
  layout.min_weight = options.min_weight;
  Name_table table;
  Formatted_read result;
  Read_network& read = result.read;
  Seen seen;
  std::vector<std::string_view> names;
  auto by_names = [&](const std::vector<std::string>& wanted, std::string_view format) {
    for (std::size_t k = 0; k < wanted.size(); ++k) {
      const std::size_t at = column_of(names, wanted[k]);
      if (at == npos) {
        Run_exit stop = fail_stderr(format_message);
        stop.notes = note(file + ", line 1 (the header): no column named " + shown_bytes(wanted[k]) +
                          " (--network_columns, " + std::string(format) + "); its columns are " + names_text(names));
        throw stop;
      }
      (k == 0 ? layout.a : k == 1 ? layout.b : layout.w) = at;
    }
  };
  Table_fields table_split('\t');
  auto split_table = [&](std::string_view text, std::vector<std::string_view>& fields, std::size_t) {
    table_split.split(text, fields);
  };
  switch (options.network_format) {
    case Network_format::tavenor: {
      const std::size_t columns = count_fields(line, '\t');
      if (columns != 2 && columns != 3)
        throw refused(in, file, header,
                      "the network file needs a header line of 2 or 3 tab-separated fields (GeneA, GeneB and "
                      "an optional weight), then one pair a line",
                      network_hint(header));
      if (columns == 3) layout.w = 2;
      read_pairs(reader, layout, split_tavenor, nullptr, table, read, seen);
      // A header whose names are network genes was probably the first pair.
      std::vector<std::string_view> first;
      split_fields(header, '\t', first, 2);
      if (table.find(first[0]) != Name_table::absent() && table.find(first[1]) != Name_table::absent())
        result.notes += note(file + ", line 1, read as the header, names two network genes: " + shown_bytes(header) +
                             "; if the file has no header line, give --network_format headerless");
      break;
    }
    case Network_format::headerless: {
      const char separator = Table_fields::separator_of(line);
      std::size_t columns = 0;
      if (separator == '\t') {
        columns = count_fields(line, '\t');
      } else {
        table_split = Table_fields(separator);
        std::vector<std::string_view> fields;
        table_split.split(line, fields);
        columns = fields.size();
      }
      if (columns != 2 && columns != 3)
        throw refused(in, file, header,
                      "--network_format headerless needs 2 or 3 fields a line (two genes and an optional weight), "
                      "separated by tabs, commas, semicolons or blanks",
                      {});
      if (columns == 3) layout.w = 2;
      layout.header = false;
      const std::string_view first = header;
      if (separator == '\t') {
        read_pairs(reader, layout, split_tavenor, &first, table, read, seen);
      } else {
        layout.split = Layout::Split::table;
        read_pairs(reader, layout, split_table, &first, table, read, seen);
      }
      break;
    }
    case Network_format::string: {
      split_blanks(header, names, no_field_limit);
      layout.a = column_of(names, "protein1");
      layout.b = column_of(names, "protein2");
      layout.w = column_of(names, "combined_score");
      if (layout.a == npos || layout.b == npos || layout.w == npos)
        throw refused(in, file, header,
                      "--network_format string needs STRING's header protein1 protein2 combined_score "
                      "(blank-separated; a detailed or full links file adds channels before combined_score)",
                      network_hint(header).find("STRING") != std::string::npos ? std::string() : network_hint(header));
      layout.split = Layout::Split::blanks;
      layout.scale = 1000;
      if (layout.a == 0 && layout.b == 1 && layout.w == 2 && names.size() == 3) {
        // Lines the fast loop does not take are read one by one as the general reader reads them.
        std::vector<std::string_view> fields;
        auto other = [&](std::string_view text, std::size_t number) {
          read_one(layout, layout.needed(), split_blanks, text, number, table, read, seen, fields);
        };
        read_string_links(reader, layout, table, read, seen, other);
      } else {
        read_pairs(reader, layout, split_blanks, nullptr, table, read, seen);
      }
      break;
    }
    case Network_format::biogrid: {
      table_split.split(header, names);
      if (names.empty() || names[0].substr(0, 23) != "#BioGRID Interaction ID")
        throw refused(in, file, header,
                      "--network_format biogrid needs a BioGRID TAB3 file: tab-separated, its header starting "
                      "#BioGRID Interaction ID",
                      {});
      if (!options.network_columns.empty()) {
        by_names(options.network_columns, "biogrid");
      } else {
        const char* a = options.biogrid_entrez ? "Entrez Gene Interactor A" : "Official Symbol Interactor A";
        const char* b = options.biogrid_entrez ? "Entrez Gene Interactor B" : "Official Symbol Interactor B";
        by_names({a, b}, "biogrid");
      }
      layout.organism_a = column_of(names, "Organism ID Interactor A");
      layout.organism_b = column_of(names, "Organism ID Interactor B");
      if (layout.organism_a == npos || layout.organism_b == npos) {
        layout.organism_a = column_of(names, "Organism Interactor A");
        layout.organism_b = column_of(names, "Organism Interactor B");
      }
      if (layout.organism_a == npos || layout.organism_b == npos) {
        layout.organism_a = layout.organism_b = npos;
        if (!options.organism.empty()) {
          Run_exit stop = fail_stderr(format_message);
          stop.notes = note(file + ", line 1 (the header): no column Organism ID Interactor A and B, so --organism " +
                            options.organism + " cannot choose lines; its columns are " + names_text(names));
          throw stop;
        }
      }
      layout.organism = options.organism;
      layout.split = Layout::Split::table;
      read_pairs(reader, layout, split_table, nullptr, table, read, seen);
      break;
    }
    case Network_format::table: {
      table_split = Table_fields(Table_fields::separator_of(line));
      table_split.split(header, names);
      std::vector<std::string> keep(names.begin(), names.end());
      std::vector<std::string_view> kept(keep.begin(), keep.end());
      names.swap(kept);
      if (!options.network_columns.empty()) {
        by_names(options.network_columns, "table");
      } else if (names.size() < 2) {
        throw refused(in, file, header,
                      "--network_format table needs a header of at least two columns (its separator a tab, a "
                      "comma, a semicolon or blanks); --network_columns A,B[,W] chooses them by name",
                      {});
      } else if (names.size() == 3) {
        layout.w = 2;
      }
      layout.split = Layout::Split::table;
      read_pairs(reader, layout, split_table, nullptr, table, read, seen);
      break;
    }
  }
  // A read error after the header would silently cut the network short: stop instead.
  if (in.bad()) throw cannot_read(Input_file::network);
  read.names = table.names();

  if (options.network_format == Network_format::headerless && seen.first_line == 1) {
    // A header read as a pair: a weight field that is not a number, or two names no other line names.
    bool named_again = false;
    const std::uint32_t a = table.find(seen.first_a), b = table.find(seen.first_b);
    for (std::size_t k = 1; k < read.edges.size() && !named_again; ++k)
      named_again = read.edges[k].a == a || read.edges[k].b == a || read.edges[k].a == b || read.edges[k].b == b;
    const bool first_kept = !read.edges.empty() && read.edges[0].a == a && read.edges[0].b == b;
    if (!seen.first_weight_number || (first_kept && read.edges.size() > 1 && !named_again))
      result.notes += note(file + ", line 1, read as a pair, looks like a header: " + shown_bytes(header) +
                           "; if it is the header, leave out --network_format headerless");
  }
  if (options.network_format == Network_format::tavenor && layout.w != npos && seen.first_line > 0 &&
      seen.first_a_number && !seen.first_weight_number)
    result.notes += note(file + ", line " + std::to_string(seen.first_line) + ": a number where the first gene goes (" +
                         shown_bytes(seen.first_a) + ") and a third field that is not: the columns are GeneA, GeneB, "
                         "then the weight; put the weight last");
  if (seen.not_numbers > 0)
    result.notes += note(file + ": " + std::to_string(seen.not_numbers) + " of the weights are not numbers (line " +
                         std::to_string(seen.first_not_number_line) + ": " + shown_bytes(seen.first_not_number) +
                         "), read as 0; give the weight column as numbers, or a file of two columns");
  if (options.network_format != Network_format::string && seen.max_weight > 1 && seen.integer_weights &&
      seen.max_weight < 1001 && (header.find("combined_score") != std::string::npos ||
                                 (!read.names.empty() && identifier_kind(read.names[0]) == Id_kind::string_protein)))
    result.notes += note(file + ": the weights are whole numbers up to " + number_text(seen.max_weight) +
                         ", as STRING's scores (confidence x 1000) are; the kernel saturates with weights above 1: "
                         "give --network_format string, which divides them by 1000");
  if (seen.organisms.size() > 1) {
    std::sort(seen.organisms.begin(), seen.organisms.end(),
              [](const auto& x, const auto& y) { return x.second > y.second; });
    std::string list;
    for (std::size_t i = 0; i < seen.organisms.size() && i < 3; ++i)
      list += (i ? ", " : "") + seen.organisms[i].first + ": " + std::to_string(seen.organisms[i].second) + " lines";
    result.notes += note(file + " holds interactions of " + std::to_string(seen.organisms.size()) +
                         " organisms or organism pairs (" + list + "); give --organism " + seen.organisms[0].first +
                         " to keep one");
  }
  if (read.edges.empty() && (seen.other_organisms > 0 || seen.below_min_weight > 0))
    result.notes += note(file + ": no line was kept: " + std::to_string(seen.other_organisms) +
                         " of another organism than --organism " + options.organism + ", " +
                         std::to_string(seen.below_min_weight) + " below --min_weight " +
                         number_text(options.min_weight) + " (the largest weight read is " +
                         number_text(seen.max_weight) + ")");
  return result;
}

// Renames the genes by map: the edges of names that become one name join, and self-loops
// so made are dropped. The order of the edges stays file order, so the first line naming a
// mapped pair fixes its weight, as for a pair repeated in the file.
Id_map_counts apply_id_map(Read_network& read, const Id_map& map) {
  Id_map_counts counts;
  Name_table mapped;
  std::vector<std::uint32_t> renamed(read.names.size());
  for (std::size_t i = 0; i < read.names.size(); ++i) {
    const std::string* name = map.find(read.names[i]);
    if (name) {
      ++counts.mapped;
    } else {
      ++counts.left;
    }
    const std::string_view target = name ? std::string_view(*name) : std::string_view(read.names[i]);
    const std::size_t before = mapped.size();
    renamed[i] = mapped.id(target);
    if (mapped.size() == before) ++counts.merged;
  }
  std::size_t kept = 0;
  for (const Edge& e : read.edges) {
    const Edge moved{renamed[e.a], renamed[e.b], e.weight};
    if (moved.a != moved.b) read.edges[kept++] = moved;
  }
  read.edges.resize(kept);
  // A name left only in self-loops has no neighbour and must go: renumber the names used.
  std::vector<std::uint32_t> used(mapped.size(), Name_table::absent());
  std::vector<std::string> all = mapped.names();
  std::vector<std::string> names;
  for (Edge& e : read.edges)
    for (std::uint32_t* end : {&e.a, &e.b}) {
      if (used[*end] == Name_table::absent()) {
        used[*end] = static_cast<std::uint32_t>(names.size());
        names.push_back(std::move(all[*end]));
      }
      *end = used[*end];
    }
  read.names = std::move(names);
  return counts;
}

// Moves the names into genes in gene order (ascending bytewise: std::string compares as
// unsigned char) and returns each first-appearance number's place in that order.
std::vector<std::uint32_t> number_in_gene_order(std::vector<std::string>& names, std::vector<std::string>& genes) {
  const std::size_t n = names.size();
  std::vector<std::uint32_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(i);
  std::sort(order.begin(), order.end(),
            [&](std::uint32_t x, std::uint32_t y) { return names[x] < names[y]; });
  std::vector<std::uint32_t> rank(n);
  genes.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    rank[order[i]] = static_cast<std::uint32_t>(i);
    genes[i] = std::move(names[order[i]]);
  }
  return rank;
}

// Renumbers both ends of every edge by rank, the smaller end first.
void put_in_gene_order(std::vector<Edge>& edges, const std::vector<std::uint32_t>& rank) {
  for (Edge& e : edges) {
    const std::uint32_t a = rank[e.a], b = rank[e.b];
    e.a = std::min(a, b);
    e.b = std::max(a, b);
  }
}

// Stable counting sort of edges by key(edge) in [0, buckets).
template <class Key>
void counting_sort(std::vector<Edge>& edges, std::vector<Edge>& scratch, std::size_t buckets, Key key) {
  std::vector<std::size_t> start(buckets + 1, 0);
  for (const Edge& e : edges) ++start[key(e) + 1];
  for (std::size_t i = 1; i <= buckets; ++i) start[i] += start[i - 1];
  scratch.resize(edges.size());
  for (const Edge& e : edges) scratch[start[key(e)]++] = e;
  edges.swap(scratch);
}

// Sorts the edges (ends in gene order, n genes) by (a, b) and keeps one edge a pair. The sort
// keeps file order within a pair, so the first line naming a pair, in either order, is the
// one that fixes its weight.
void drop_repeated_pairs(std::vector<Edge>& edges, std::size_t n) {
  {
    std::vector<Edge> scratch;
    counting_sort(edges, scratch, n, [](const Edge& e) { return e.b; });
    counting_sort(edges, scratch, n, [](const Edge& e) { return e.a; });
  }
  edges.erase(std::unique(edges.begin(), edges.end(),
                          [](const Edge& x, const Edge& y) { return x.a == y.a && x.b == y.b; }),
              edges.end());
}

// Both directions of every edge into the compressed rows. Pairs come in (a, b) order, so row
// r receives its smaller neighbours (pairs (x, r), x ascending) before its larger ones (pairs
// (r, y), y ascending): every row ends up ascending without a further sort.
void build_rows(const std::vector<Edge>& edges, std::size_t n, PPI::Adjacency& adjacency,
                std::vector<double>& co_express) {
  adjacency.offsets.assign(n + 1, 0);
  for (const Edge& e : edges) {
    ++adjacency.offsets[e.a + 1];
    ++adjacency.offsets[e.b + 1];
  }
  for (std::size_t i = 1; i <= n; ++i) adjacency.offsets[i] += adjacency.offsets[i - 1];
  adjacency.neighbours.resize(2 * edges.size());
  co_express.resize(2 * edges.size());
  std::vector<std::size_t> next(adjacency.offsets.begin(), adjacency.offsets.end() - 1);
  for (const Edge& e : edges) {
    std::size_t at = next[e.a]++;
    adjacency.neighbours[at] = e.b;
    co_express[at] = e.weight;
    at = next[e.b]++;
    adjacency.neighbours[at] = e.a;
    co_express[at] = e.weight;
  }
}

}  // namespace

namespace {

void assemble(Read_network& read, PPI& network) {
  throw_if_stop_requested();
  const std::vector<std::uint32_t> rank = number_in_gene_order(read.names, network.genes);
  put_in_gene_order(read.edges, rank);
  throw_if_stop_requested();
  drop_repeated_pairs(read.edges, network.genes.size());
  throw_if_stop_requested();
  build_rows(read.edges, network.genes.size(), network.adjacency, network.co_express);
}

}  // namespace

PPI::PPI(std::istream& in) {
  Read_network read = read_edges(in);
  assemble(read, *this);
}

PPI::PPI(std::istream& in, const Input_options& options, const std::string& file, Input_report& report,
         const Id_map* map) {
  // A CR-only file owes its note after whatever the read says, refusal or warning.
  std::string cr_note;
  Formatted_read formatted;
  try {
    formatted = read_formatted(in, options, file, cr_note);
  } catch (Run_exit& stop) {
    stop.notes += cr_note;
    throw;
  }
  report.notes += formatted.notes + cr_note;
  if (map) report.console += id_map_line(file, apply_id_map(formatted.read, *map));
  assemble(formatted.read, *this);
}

// The reader never yields a gene without neighbours (a self-loop line adds neither gene).
void PPI::ppi_filter() {}

std::ptrdiff_t PPI::index_of(std::string_view name) const {
  const auto it = std::lower_bound(genes.begin(), genes.end(), name,
                                   [](const std::string& gene, std::string_view key) { return gene < key; });
  if (it == genes.end() || *it != name) return -1;
  return it - genes.begin();
}

void PPI::info() const {
  // The edge count is accumulated in 64 bits: a 32-bit sum of neighbour-set sizes would wrap
  // for networks past about a billion adjacency entries and print a wrong count.
  const std::size_t edges = adjacency.neighbours.size() / 2;
  std::cout << "There are " << genes.size() << " genes in the network.\n";
  std::cout << "There are " << edges << " edges in the network!\n";
}
