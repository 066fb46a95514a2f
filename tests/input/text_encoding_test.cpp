// Files saved as UTF-16 or with CR-only line ends (old Mac) read as names full of NUL bytes or
// as one line. Each reader says so in a note naming the file and the fix: after its format
// message where it refuses, as a warning where the file still reads.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/parameter.h"
#include "core/run_error.h"
#include "input/gene_list.h"
#include "input/gene_sets.h"
#include "input/network.h"
#include "input/notes.h"

namespace {

enum class Reader { network, gene_list, gene_sets };

// What a reader ended with: refused (and its message) or read, and the notes either way.
struct Outcome {
  bool refused = false;
  std::string message;
  std::string notes;
};

Outcome read_with(Reader reader, const std::string& text) {
  std::istringstream in(text);
  Outcome outcome;
  try {
    Input_report report;
    switch (reader) {
      case Reader::network: PPI(in, Input_options{}, "net.txt", report); break;
      case Reader::gene_list: Gene_list(in, Parameter{}, "list.txt", report, nullptr); break;
      case Reader::gene_sets: report.notes = read_gene_sets(in, "sets.gmt").notes; break;
    }
    outcome.notes = report.notes;
  } catch (const Run_exit& stop) {
    outcome.refused = true;
    outcome.message = stop.message;
    outcome.notes = stop.notes;
  }
  return outcome;
}

// ASCII text as UTF-16, little- or big-endian, with or without a byte-order mark.
std::string utf16(const std::string& text, bool big_endian, bool mark) {
  std::string out;
  if (mark) out += big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char c : text) {
    if (big_endian) out += '\0';
    out += c;
    if (!big_endian) out += '\0';
  }
  return out;
}

const std::string network = "GeneA\tGeneB\tWeight\nA\tB\t0.5\nB\tC\t0.25\n";
const std::string gene_list = "Gene\tWeight\nA\t1\nB\t2\n";
const std::string gene_sets = "S1\tfirst\tA\tB\nS2\tsecond\tB\tC\n";

const std::string network_message = "Wrong format of network file!\n";
const std::string list_message_end = " , the input format of the gene list file is incorrect!\n";

struct Encoding_case {
  std::string name;
  Reader reader;
  std::string text;
  bool refused;            // with the reader's format message
  std::string file;        // named by the note
  std::string note_words;  // in the note, with the fix
};

TEST(Text_encoding, UTF16AndCROnlyFilesAreNamedWithTheirFix) {
  const std::string iconv = "iconv -f UTF-16 -t UTF-8";
  const std::string tr = "tr '\\r' '\\n'";
  const std::vector<Encoding_case> cases = {
      {"network UTF-16LE", Reader::network, utf16(network, false, true), true, "net.txt", iconv},
      {"network UTF-16BE", Reader::network, utf16(network, true, true), true, "net.txt", iconv},
      {"network UTF-16 no mark", Reader::network, utf16(network, false, false), true, "net.txt", iconv},
      {"gene list UTF-16LE", Reader::gene_list, utf16(gene_list, false, true), true, "list.txt", iconv},
      {"gene list UTF-16BE", Reader::gene_list, utf16(gene_list, true, true), true, "list.txt", iconv},
      {"gene list UTF-16BE no mark", Reader::gene_list, utf16(gene_list, true, false), true, "list.txt", iconv},
      {"gene sets UTF-16LE", Reader::gene_sets, utf16(gene_sets, false, true), false, "sets.gmt", iconv},
      {"network CR only", Reader::network, "GeneA\tGeneB\rA\tB\rB\tC\r", true, "net.txt", tr},
      {"gene list CR only", Reader::gene_list, "Gene\rA\rB\r", false, "list.txt", tr},
      {"gene sets CR only", Reader::gene_sets, "S1\tfirst\tA\tB\rS2\tsecond\tB\tC\r", false, "sets.gmt", tr},
  };
  for (const Encoding_case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = read_with(c.reader, c.text);
    if (c.refused) {
      EXPECT_TRUE(outcome.refused);
      if (c.reader == Reader::network) {
        EXPECT_EQ(outcome.message, network_message);
      }
      if (c.reader == Reader::gene_list) {
        EXPECT_TRUE(outcome.message.starts_with("The header line is ")) << outcome.message;
        EXPECT_TRUE(outcome.message.ends_with(list_message_end)) << outcome.message;
      }
    }
    // The note is the last one, after any the format owed, and names the file and the fix.
    const std::size_t last = outcome.notes.rfind("note: ");
    EXPECT_NE(last, std::string::npos) << outcome.notes;
    if (last == std::string::npos) continue;
    const std::string note = outcome.notes.substr(last);
    EXPECT_NE(note.find(c.file), std::string::npos) << note;
    EXPECT_NE(note.find(c.note_words), std::string::npos) << note;
    EXPECT_TRUE(note.ends_with("\n")) << note;
  }
}

TEST(Text_encoding, PlainFilesReadWithoutANote) {
  for (const auto& [reader, text] :
       std::vector<std::pair<Reader, std::string>>{{Reader::network, network},
                                                   {Reader::network, "GeneA\tGeneB\r\nA\tB\r\n"},
                                                   {Reader::gene_list, gene_list},
                                                   {Reader::gene_sets, gene_sets},
                                                   {Reader::gene_sets, "\xEF\xBB\xBFS1\tfirst\tA\tB\r\n"}}) {
    SCOPED_TRACE(text);
    const Outcome outcome = read_with(reader, text);
    EXPECT_FALSE(outcome.refused) << outcome.message;
    EXPECT_EQ(outcome.notes, "");
  }
}

}  // namespace
