/*
 * Classifies gene names by spelling alone and uses the result to explain why a gene list matches a
 * network poorly. identifier_kind tries the patterns from the most specific to the loosest, and
 * describe_names tallies its answers into a phrase. identifier_notes first counts exact matches;
 * when fewer than half of the listed names match, it tries simple repairs on the missing ones, and
 * it compares the kinds of both sides only if no repair helps. Its lookups are binary searches, so
 * the network's genes must arrive sorted bytewise.
 */
#include "input/identifiers.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <unordered_map>
#include <unordered_set>

#include "input/notes.h"

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }
bool upper(char c) { return c >= 'A' && c <= 'Z'; }
bool all_digits(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), digit); }

// ENS, up to three more capitals (the species: MUS, RNO...), the kind letter, 11 digits.
Id_kind ensembl_kind(std::string_view name) {
  name = without_version(name);
  // 15 is the shortest possible form: ENS, one kind letter and 11 digits. The check also keeps the
  // subtraction below from wrapping around.
  if (name.size() < 15 || name.substr(0, 3) != "ENS") return Id_kind::other;
  std::size_t at = name.size() - 11;
  if (!all_digits(name.substr(at))) return Id_kind::other;
  // What lies between ENS and the digits: ENSMUSG00000000001 has 18 characters, so at is 7 and
  // letters is "MUSG"; the last letter, G, makes it a gene.
  const std::string_view letters = name.substr(3, at - 3);
  if (letters.empty() || letters.size() > 4 || !std::all_of(letters.begin(), letters.end(), upper))
    return Id_kind::other;
  switch (letters.back()) {
    case 'G':
      return Id_kind::ensembl_gene;
    case 'T':
      return Id_kind::ensembl_transcript;
    case 'P':
      return Id_kind::ensembl_protein;
    default:
      return Id_kind::other;
  }
}

// UniProt's accession pattern, with an optional isoform suffix (-2).
bool uniprot(std::string_view s) {
  const std::size_t dash = s.find('-');
  if (dash != std::string_view::npos) {
    // A dash with nothing after it fails too, since all_digits rejects an empty string.
    if (!all_digits(s.substr(dash + 1))) return false;
    s = s.substr(0, dash);
  }
  auto alnum = [](char c) { return upper(c) || digit(c); };
  if (s.size() == 6 && (s[0] == 'O' || s[0] == 'P' || s[0] == 'Q'))
    return digit(s[1]) && alnum(s[2]) && alnum(s[3]) && alnum(s[4]) && digit(s[5]);
  if (s.size() != 6 && s.size() != 10) return false;
  if (!upper(s[0]) || s[0] == 'O' || s[0] == 'P' || s[0] == 'Q' || !digit(s[1])) return false;
  // After the letter and digit come groups of four: one for 6 characters, two for 10. The size
  // check above keeps s[at + 3] in range. A0A024R1R8 passes as A0, A024, R1R8.
  for (std::size_t at = 2; at < s.size(); at += 4)
    if (!upper(s[at]) || !alnum(s[at + 1]) || !alnum(s[at + 2]) || !digit(s[at + 3])) return false;
  return true;
}

}  // namespace

// Cuts a final dot and digits: ENSG00000141510.12 becomes ENSG00000141510, while
// 9606.ENSP00000269305 stays whole because its last dot is not followed by digits alone. The
// result is a view into the caller's characters, so it lives no longer than they do.
std::string_view without_version(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || !all_digits(name.substr(dot + 1))) return name;
  // Only an Ensembl-like stem has a version: "9606.123" is not one, nor "1.5".
  if (name.find("ENS") == std::string_view::npos) return name;
  return name.substr(0, dot);
}

bool has_version_suffix(std::string_view name) { return without_version(name).size() != name.size(); }

Id_kind identifier_kind(std::string_view name) {
  if (name.empty()) return Id_kind::other;
  if (all_digits(name)) return Id_kind::entrez;
  const std::size_t dot = name.find('.');
  if (dot != std::string_view::npos && dot > 0 && all_digits(name.substr(0, dot)) && dot + 1 < name.size() &&
      !digit(name[dot + 1]))
    return Id_kind::string_protein;
  const Id_kind ensembl = ensembl_kind(name);
  if (ensembl != Id_kind::other) return ensembl;
  if (uniprot(name)) return Id_kind::uniprot;
  const unsigned char first = static_cast<unsigned char>(name[0]);
  if (!std::isalpha(first) || name.size() > 30) return Id_kind::other;
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (!std::isalnum(u) && c != '-' && c != '.' && c != '_' && c != '@' && c != '/') return Id_kind::other;
  }
  return Id_kind::symbol;
}

const char* id_kind_key(Id_kind kind) {
  // Indexed by the enumerator's value, so the entries must stay in the order of Id_kind; the same
  // holds for the table in id_kind_words.
  static constexpr std::array<const char*, id_kind_count> keys = {
      "symbol", "entrez", "ensembl_gene", "ensembl_transcript", "ensembl_protein", "string_protein", "uniprot", "other"};
  return keys[static_cast<std::size_t>(kind)];
}

const char* id_kind_words(Id_kind kind) {
  static constexpr std::array<const char*, id_kind_count> words = {
      "gene symbols",        "Entrez IDs",     "Ensembl gene IDs",       "Ensembl transcript IDs",
      "Ensembl protein IDs", "STRING protein IDs (taxon-prefixed)", "UniProt accessions", "other names"};
  return words[static_cast<std::size_t>(kind)];
}

std::string describe_names(const std::vector<std::string>& names) {
  if (names.empty()) return "no names";
  std::array<std::size_t, id_kind_count> count{};
  std::array<std::size_t, id_kind_count> versioned{};
  std::array<const std::string*, id_kind_count> example{};
  for (const std::string& name : names) {
    const auto k = static_cast<std::size_t>(identifier_kind(name));
    ++count[k];
    if (has_version_suffix(name)) ++versioned[k];
    // Points into names and stays null for a kind that never occurs, so words below may be called
    // only for kinds with a count above zero.
    if (!example[k]) example[k] = &name;
  }
  std::array<std::size_t, id_kind_count> order{};
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  // Being stable, the sort leaves kinds with equal counts in enumerator order, so the text is the
  // same on each run.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return count[x] > count[y]; });
  auto words = [&](std::size_t k) {
    std::string text = id_kind_words(static_cast<Id_kind>(k));
    // At least half of the kind counts as versioned: 3 of 5 gives 6 >= 5 and the plain wording, 2
    // of 5 gives 4 < 5 and "some".
    if (versioned[k] * 2 >= count[k] && versioned[k] > 0)
      text += " with version suffixes";
    else if (versioned[k] > 0)
      text += " (some with version suffixes)";
    text += " (" + std::to_string(count[k]) + " of " + std::to_string(names.size()) + ", e.g. " +
            shown_bytes(*example[k], 40) + ")";
    return text;
  };
  std::string text = words(order[0]);
  // The runner-up is named only when the leading kind holds less than 80% of the names: with 100
  // names, 79 gives 395 < 400 and names it, 80 does not.
  if (count[order[1]] > 0 && count[order[0]] * 5 < names.size() * 4) text += " and " + words(order[1]);
  return text;
}

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast matters: std::tolower is undefined for negative values, which bytes above 0x7F can be
  // in a signed char.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Gives wrong answers on an unsorted vector. The comparison on views spares building a string for
// each lookup.
bool in(const std::vector<std::string>& sorted, std::string_view name) {
  return std::binary_search(sorted.begin(), sorted.end(), name,
                            [](std::string_view x, std::string_view y) { return x < y; });
}

}  // namespace

std::string identifier_notes(const std::vector<std::string>& listed, const std::vector<std::string>& network_genes,
                             std::string_view list_file, std::string_view network_file) {
  std::size_t found = 0;
  std::vector<std::string> missing;
  for (const std::string& name : listed) {
    if (in(network_genes, name))
      ++found;
    else
      missing.push_back(name);
  }
  // Half is enough to stay silent: 5 found of 10 returns no notes, 4 of 10 goes on.
  if (listed.empty() || (found > 0 && 2 * found >= listed.size())) return {};
  std::string text = note(std::to_string(found) + " of the " + std::to_string(listed.size()) + " genes listed in " +
                          std::string(list_file) + " are genes of the network " + std::string(network_file));
  text += note("the list holds " + describe_names(listed));
  text += note("the network holds " + describe_names(network_genes));

  // What would match after each fix, with one example of each.
  std::unordered_map<std::string, const std::string*> by_case, by_version;
  // Network genes that fold to the same key keep the first one as the example. The maps hold
  // pointers into network_genes, which outlives them.
  for (const std::string& gene : network_genes) {
    by_case.emplace(lower(gene), &gene);
    by_version.emplace(std::string(without_version(gene)), &gene);
  }
  std::size_t case_fixes = 0, blank_fixes = 0, version_fixes = 0;
  std::string case_example, blank_example, version_example;
  // Each missing name counts under one repair at most, tried in the order blanks, version, case.
  // Repairs are not combined: a name needing both trimming and another case counts under none.
  for (const std::string& name : missing) {
    const std::string_view bare = trimmed(name);
    if (bare.size() != name.size() && in(network_genes, bare)) {
      if (blank_fixes++ == 0) blank_example = shown_bytes(name, 40);
      continue;
    }
    // Both sides are compared by stem, so this also catches two different versions of one
    // identifier, or a suffix on the network's side only.
    if (const auto it = by_version.find(std::string(without_version(name))); it != by_version.end()) {
      if (version_fixes++ == 0) version_example = name + " / " + *it->second;
      continue;
    }
    if (const auto it = by_case.find(lower(name)); it != by_case.end()) {
      if (case_fixes++ == 0) case_example = name + " / " + *it->second;
    }
  }
  bool fixed = false;
  if (blank_fixes > 0) {
    text += note(std::to_string(blank_fixes) + " listed names match once the blanks around them are removed (e.g. " +
                 blank_example + "): remove them, or give --gene_list_format table, which drops them");
    fixed = true;
  }
  if (version_fixes > 0) {
    text += note(std::to_string(version_fixes) + " listed names match once the version suffix is dropped (e.g. " +
                 version_example + "): drop the suffixes on both sides, e.g. sed 's/\\.[0-9]*$//'");
    fixed = true;
  }
  if (case_fixes > 0) {
    text += note(std::to_string(case_fixes) + " listed names match in another case (e.g. " + case_example +
                 "): names are compared exactly, so write them as the network does");
    fixed = true;
  }
  auto dominant = [](const std::vector<std::string>& names) {
    std::array<std::size_t, id_kind_count> count{};
    for (const std::string& name : names) ++count[static_cast<std::size_t>(identifier_kind(name))];
    // max_element returns the first maximum, so a tie goes to the kind with the lower enumerator
    // value.
    return static_cast<std::size_t>(std::max_element(count.begin(), count.end()) - count.begin());
  };
  // Reached with fixed unset only when no missing name could be repaired; otherwise the notes
  // above already say what to do.
  if (!fixed && dominant(listed) == dominant(network_genes)) {
    text += note("the missing names are of the network's kind: probably genes the network lacks; check that both "
                 "files come from the same organism and identifier release");
  } else if (!fixed) {
    // Samples the middle name of the sorted network instead of using the dominant kind; the empty
    // check keeps the index in range.
    const bool string_network = !network_genes.empty() &&
                                identifier_kind(network_genes[network_genes.size() / 2]) == Id_kind::string_protein;
    if (string_network)
      text += note("give --id_map with STRING's protein.info file (string_protein_id, preferred_name) to name the "
                   "network's proteins by gene symbols");
    else
      text += note("give --id_map FILE, a table whose first column holds the identifiers of the network (or the "
                   "list) and whose second the name to use, so both name genes alike");
  }
  return text;
}
