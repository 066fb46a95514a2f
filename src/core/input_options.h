#pragma once
// How the network and the gene list files are read: their formats and the choices that go
// with them. Without any of these options both files are read as they always were.
#include <string>
#include <string_view>
#include <vector>

// --network_format: tavenor (a header, then 2 or 3 tab-separated fields), headerless (the
// same without the header), string (STRING's protein links files), biogrid (BioGRID TAB3),
// table (any delimited table with a header, columns chosen by name).
enum class Network_format { tavenor, headerless, string, biogrid, table };
// --gene_list_format: tavenor, headerless, table.
enum class Gene_list_format { tavenor, headerless, table };

// --seeds_where 'COLUMN<VALUE': the rows whose COLUMN compares so are the seeds.
struct Seed_rule {
  enum class Compare { less, less_equal, greater, greater_equal };
  std::string column;  // empty: no rule
  Compare compare = Compare::less;
  double value = 0;
  bool holds(double x) const;
};

struct Input_options {
  Network_format network_format = Network_format::tavenor;
  std::vector<std::string> network_columns;  // --network_columns A,B[,W]; empty: the format's own
  Gene_list_format gene_list_format = Gene_list_format::tavenor;
  std::vector<std::string> gene_list_columns;  // --gene_list_columns GENE[,WEIGHT]
  Seed_rule seeds_where;
  double min_weight = 0;  // --min_weight: edges below it are dropped
  bool min_weight_given = false;
  std::string id_map;     // --id_map FILE; empty: names kept as they are
  bool biogrid_entrez = false;  // --biogrid_ids entrez (symbol by default)
  std::string organism;         // --organism TAXON (biogrid); empty: every organism
};

// Each name's value, or false with the value left as it was.
bool network_format_named(std::string_view name, Network_format& format);
bool gene_list_format_named(std::string_view name, Gene_list_format& format);
// The option's message for a value it does not accept, naming the accepted ones.
std::string invalid_choice_message(std::string_view option, std::string_view value, std::string_view accepted);
inline constexpr const char* network_formats = "tavenor, headerless, string, biogrid or table";
inline constexpr const char* gene_list_formats = "tavenor, headerless or table";

// Splits A,B,C at commas (empty parts kept: an empty name is the unnamed first column).
std::vector<std::string> column_names(std::string_view value);
