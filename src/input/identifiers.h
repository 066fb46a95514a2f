#pragma once
// Which identifier space a name belongs to, and the check that a gene list and a network
// name genes alike. The program's notes and the report's check share this one classifier.
#include <string>
#include <string_view>
#include <vector>

enum class Id_kind {
  symbol,              // TP53
  entrez,              // 7157
  ensembl_gene,        // ENSG00000141510, ENSMUSG...
  ensembl_transcript,  // ENST...
  ensembl_protein,     // ENSP...
  string_protein,      // 9606.ENSP00000269305: STRING's taxon-prefixed protein IDs
  uniprot,             // P04637, A0A024R161
  other,
};
inline constexpr int id_kind_count = 8;

Id_kind identifier_kind(std::string_view name);
// An Ensembl ID (or a STRING one) ending in a version suffix such as ".17".
bool has_version_suffix(std::string_view name);
// The name without its version suffix (as it is when it has none).
std::string_view without_version(std::string_view name);
// "symbol", "entrez", "ensembl_gene", ...: the key the Python report uses.
const char* id_kind_key(Id_kind kind);
// "gene symbols", "Entrez IDs", ...: words for a sentence.
const char* id_kind_words(Id_kind kind);

// How a set of names looks: "Ensembl gene IDs with version suffixes (221 of 221, e.g.
// ENSG00000118503.5)", or the two kinds it mixes most.
std::string describe_names(const std::vector<std::string>& names);

// The notes of the identifier check, empty when at least half of the listed genes are network
// genes and some are: how many are, which kinds the list and the network hold, and the likely
// fix (--id_map, case, blanks, version suffixes). network_genes ascending.
std::string identifier_notes(const std::vector<std::string>& listed, const std::vector<std::string>& network_genes,
                             std::string_view list_file, std::string_view network_file);
