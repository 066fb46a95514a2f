#pragma once
// --id_map FILE: names to use instead of the identifiers a network or a gene list holds (STRING's
// protein.info file, an Ensembl-to-symbol table). The first column holds an identifier, the
// second its name; lines starting with '#' (a header) and lines of fewer than two fields are
// skipped; the first line naming an identifier fixes its name.
#include <istream>
#include <string>
#include <string_view>
#include <unordered_map>

class Id_map {
 public:
  Id_map() = default;
  // Throws Run_exit naming the file when it cannot be read or maps nothing.
  Id_map(std::istream& in, const std::string& path);

  // The name for id, or nullptr when the map does not hold it.
  const std::string* find(std::string_view id) const;
  bool empty() const { return names_.empty(); }

 private:
  std::unordered_map<std::string, std::string> names_;
};

// What mapping the names of one file did, for the console line.
struct Id_map_counts {
  std::size_t mapped = 0;  // names the map holds
  std::size_t left = 0;    // names kept as they were
  std::size_t merged = 0;  // names that became a name another one also became
};

// "--id_map: in FILE, M names mapped, L left as they were, K merged into a name another also has\n"
std::string id_map_line(std::string_view file, const Id_map_counts& counts);
