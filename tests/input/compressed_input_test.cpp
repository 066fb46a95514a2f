// Gzip-compressed inputs: read as exactly the text they hold by every reader, through files
// and pipes; a damaged or cut-short file ends the run naming it, whichever reader meets it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/parameter.h"
#include "core/run_error.h"
#include "input/gene_list.h"
#include "input/gzip_buffer.h"
#include "input/input_file.h"
#include "input/network.h"
#include "propagation/importance_file.h"
#include "propagation/kernel_file.h"
#include "files/line_reader.h"
#include "gzip_writer.h"
#include "network_builder.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::bgzip_text;
using test_support::gzip_member;
using test_support::gzip_text;
using test_support::read_file;
using test_support::run_tavenor;
using test_support::Scratch_dir;

// Every byte the stream hands out, asked for in large reads as the line reader asks.
std::string read_all(std::istream& in) {
  std::string text;
  std::string chunk(1 << 20, '\0');
  for (;;) {
    const auto got = in.rdbuf()->sgetn(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    if (got <= 0) return text;
    text.append(chunk.data(), static_cast<std::size_t>(got));
  }
}

// A weighted network of about lines lines, the same every time.
std::string network_text(std::size_t lines) {
  std::mt19937 random(7);
  std::string text = "GeneA\tGeneB\tScore\n";
  for (std::size_t i = 0; i < lines; ++i) {
    text += "G" + std::to_string(random() % 5000) + "\tG" + std::to_string(random() % 5000) + "\t" +
            std::to_string(random() % 100000 / 1000.0) + "\n";
  }
  return text;
}

TEST(CompressedInput, HandsOutExactlyTheUncompressedText) {
  const Scratch_dir dir;
  const std::string small = "GeneA\tGeneB\tScore\nTP53\tMDM2\t3.1\r\nMDM2\tCDKN1A\t2.4";
  // More than all the inflating buffers hold at once, so the thread waits for the reader.
  const std::string large = network_text(1'000'000);
  ASSERT_GT(large.size(), (Gzip_buffer::block_count + 1) * Gzip_buffer::block_bytes);
  struct Case {
    const char* name;
    std::string text;
    std::string compressed;
  };
  const Case cases[] = {
      {"one empty member", "", gzip_text("")},
      {"bgzip of nothing: its end member only", "", bgzip_text("")},
      {"small, no final line end", small, gzip_text(small)},
      {"small, bgzip members of 7 bytes", small, bgzip_text(small, 7)},
      {"two files concatenated", small + small, gzip_text(small) + gzip_text(small, 1)},
      {"members with empty ones between", small + small, gzip_text(small) + gzip_text("") + gzip_text(small)},
      {"stored, not compressed", small, gzip_text(small, 0)},
      {"large, one member", large, gzip_text(large, 1)},
      {"large, bgzip members of 64 KiB", large, bgzip_text(large, 65536)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto in = open_input(dir.file("input.gz", c.compressed), Input_file::network);
    EXPECT_TRUE(read_all(*in) == c.text);
  }
}

// What each reader makes of a file, as text that differs whenever the results differ.
using Reader = std::function<std::string(const std::string& path)>;

std::string network_summary(const std::string& path) {
  PPI network(*open_input(path, Input_file::network));
  network.ppi_filter();
  std::string text;
  for (const auto& [a, row] : test_support::weights_by_name(network))
    for (const auto& [b, weight] : row) text += a + " " + b + " " + std::to_string(weight) + "\n";
  return text;
}

std::string gene_list_summary(const std::string& path) {
  Parameter parameters;
  Gene_list list(*open_input(path, Input_file::gene_list), parameters);
  std::string text;
  for (const auto& [gene, weight] : list.fold_change) text += gene + " " + std::to_string(weight) + "\n";
  for (const auto& gene : list.seeds) text += "seed " + gene + "\n";
  return text;
}

std::string kernel_summary(const std::string& path) {
  Kernel_matrix kernel(3, 3);
  read_kernel_text(*open_input(path, Input_file::diffusion_kernel), kernel);
  std::string text;
  for (Eigen::Index i = 0; i < 3; ++i)
    for (Eigen::Index j = 0; j < 3; ++j) text += std::to_string(kernel(i, j)) + " ";
  return text;
}

std::string importance_summary(const std::string& path) {
  std::map<std::string, double> scores{{"A", 0}, {"B", 0}, {"C", 0}};
  EXPECT_TRUE(read_importance(*open_input(path, Input_file::gene_importance), scores));
  std::string text;
  for (const auto& [gene, score] : scores) text += gene + " " + std::to_string(score) + "\n";
  return text;
}

struct Reader_case {
  const char* name;
  Reader read;
  std::string text;
};

std::vector<Reader_case> reader_cases() {
  return {
      {"network", network_summary, network_text(250'000)},  // crosses inflated blocks
      {"gene list", gene_list_summary, "Gene\tFC\nA\t2.5\nB\t-1.5\r\nC\t0.5\nA\t9\n"},
      {"kernel file", kernel_summary, "1\t0.5\t0.25\t\n0.5\t1\t0.125\t\n0.25\t0.125\t1\t\n"},
      {"importance file", importance_summary, "Gene\tdensity_score\nA\t0.4\nB\t0.2\nC\t0.3\nD\t9\n"},
  };
}

TEST(CompressedInput, EveryReaderReadsItAsThePlainFile) {
  const Scratch_dir dir;
  for (const Reader_case& c : reader_cases()) {
    SCOPED_TRACE(c.name);
    const std::string plain = c.read(dir.file("plain.txt", c.text));
    ASSERT_FALSE(plain.empty());
    EXPECT_EQ(c.read(dir.file("gzip.txt.gz", gzip_text(c.text))), plain);
    EXPECT_EQ(c.read(dir.file("bgzip.txt", bgzip_text(c.text, 4096))), plain);
  }
}

std::string damaged(const std::string& path, const std::string& reason) {
  return "The compressed file " + path + " is damaged or cut short (" + reason + ")!\n";
}

// Runs read and returns the message it ended with ("" when it ended normally).
std::string stop_message(const std::function<void()>& read) {
  try {
    read();
  } catch (const Run_exit& stop) {
    EXPECT_EQ(stop.status, 255);
    EXPECT_EQ(stop.stream, Out_stream::standard_error);
    EXPECT_FALSE(stop.help_after);
    return stop.message;
  }
  return "";
}

TEST(CompressedInput, DamagedOrCutShortFilesAreErrorsNamingTheFile) {
  const Scratch_dir dir;
  const std::string first = "GeneA\tGeneB\tScore\nA\tB\t1\nB\tC\t2\n";
  const std::string second = "C\tD\t3\nD\tE\t4\n";
  std::vector<std::size_t> flush;
  const std::string whole = gzip_member({first, second}, 6, &flush);
  ASSERT_EQ(flush.size(), 1u);
  const std::size_t size = whole.size();
  const auto flipped = [&](std::size_t at, char mask) {
    std::string bytes = whole;
    bytes[at] = static_cast<char>(bytes[at] ^ mask);
    return bytes;
  };
  const std::string cut_short = "unexpected end of file";
  const std::string checksum = "checksum or length mismatch";
  const std::string trailing = "bytes after the last member are not gzip data";
  struct Case {
    const char* name;
    std::string bytes;
    std::string reason;  // "" for any
  };
  const Case cases[] = {
      {"cut inside the header", whole.substr(0, 5), cut_short},
      {"cut right after the header", whole.substr(0, 10 + sizeof "network.tsv"), cut_short},
      {"cut where the text so far ends a line", whole.substr(0, flush[0]), cut_short},
      {"cut in the middle of the data", whole.substr(0, (flush[0] + size) / 2), cut_short},
      {"trailer missing", whole.substr(0, size - 8), cut_short},
      {"last byte missing", whole.substr(0, size - 1), cut_short},
      {"bgzip cut inside a member", bgzip_text(first + second, 16).substr(0, 60), cut_short},
      {"CRC-32 flipped", flipped(size - 8, 0x10), checksum},
      {"length flipped", flipped(size - 4, 0x01), checksum},
      {"data byte flipped", flipped(flush[0] - 3, 0x55), ""},
      {"trailing text", whole + "not gzip", trailing},
      {"trailing zeros", whole + std::string(512, '\0'), trailing},
      {"trailing first magic byte only", whole + "\x1f", cut_short},
      {"trailing magic bytes and no more", whole + "\x1f\x8b", cut_short},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("network.tsv.gz", c.bytes);
    const std::string message = stop_message([&] { PPI network(*open_input(path, Input_file::network)); });
    if (!c.reason.empty()) {
      EXPECT_EQ(message, damaged(path, c.reason));
    } else {
      EXPECT_EQ(message.rfind("The compressed file " + path + " is damaged or cut short (", 0), 0u) << message;
    }
  }
}

// What a reader gets from gzip bytes: the text handed out, and the message it ended with ("" for
// a normal end).
struct Inflated {
  std::string text;
  std::string message;
};

Inflated inflate_bytes(const std::string& bytes) {
  Gzip_stream in(std::make_unique<std::istringstream>(bytes), "test.gz", "");
  Inflated got;
  got.message = stop_message([&] {
    std::string chunk(1 << 20, '\0');
    for (;;) {
      const auto size = in.rdbuf()->sgetn(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      if (size <= 0) return;
      got.text.append(chunk.data(), static_cast<std::size_t>(size));
    }
  });
  return got;
}

// Every byte of text inflated where the inflater's output runs past the end of one of the
// reader's blocks, or a member ends there: in the middle of long runs (one deflate symbol
// stands for hundreds of bytes), in stored blocks, and at member ends just before, at and just
// after a block end. Cut at the end of any member, a file is the members before the cut; cut
// one byte either side of it (the trailer's last byte missing, or the next member's first byte
// alone), the same text and then an error: all the text before a fault reaches the reader.
TEST(CompressedInput, InflatedBytesAreTheTextAcrossBlockAndMemberEnds) {
  constexpr std::size_t block = Gzip_buffer::block_bytes;
  const auto run = [](std::size_t bytes, char c) { return std::string(bytes, c); };
  const auto noise = [](std::size_t bytes, unsigned seed) {
    std::mt19937 random(seed);
    std::string text(bytes, '\0');
    for (char& c : text) c = static_cast<char>(random());
    return text;
  };
  struct Member {
    std::string text;
    int level = 6;  // 0: stored blocks
    bool bgzip = false;
  };
  struct Case {
    std::string name;
    std::vector<Member> members;
  };
  std::vector<Case> cases = {
      {"one run over two block ends", {{run(2 * block + block / 2, 'a')}}},
      {"stored blocks over a block end", {{noise(block + 70000, 1), 0}}},
      {"incompressible stretch across a block end between runs",
       {{run(block - 3000, 'b') + noise(6000, 2) + run(300000, 'c') + "\n"}}},
      {"members and empty members around a block end",
       {{run(block - 200, 'd')}, {""}, {run(100, 'e'), 0}, {""}, {run(100, 'f'), 1}, {noise(1000, 3) + run(9000, 'g')}}},
  };
  // Members ending a little before, at and a little after a block end: the inflater's output
  // is full while the member's last symbols or its trailer are still to come.
  for (const std::ptrdiff_t offset : {-1000, -259, -258, -257, -2, -1, 0, 1, 2, 257, 258, 1000}) {
    const std::size_t end = block + static_cast<std::size_t>(offset);
    cases.push_back({"one member ending at a block end " + std::to_string(offset), {{noise(5000, 4) + run(end - 5000, 'h')}}});
    cases.push_back({"bgzip members, one ending at a block end " + std::to_string(offset),
                     {{run(end / 2, 'i'), 6, true}, {run(end - end / 2, 'j'), 6, true}, {run(5000, 'k'), 6, true},
                      {"", 6, true}}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes, text;
    std::vector<std::size_t> byte_end, text_end;  // of each member
    for (const Member& m : c.members) {
      bytes += gzip_member({m.text}, m.level, nullptr, m.bgzip);
      text += m.text;
      byte_end.push_back(bytes.size());
      text_end.push_back(text.size());
    }
    const Inflated whole = inflate_bytes(bytes);
    EXPECT_EQ(whole.message, "");
    EXPECT_TRUE(whole.text == text) << whole.text.size() << " bytes of " << text.size();
    for (std::size_t i = 0; i < byte_end.size(); ++i) {
      SCOPED_TRACE("cut after member " + std::to_string(i + 1));
      const bool last = i + 1 == byte_end.size();
      if (!last) {
        const Inflated at = inflate_bytes(bytes.substr(0, byte_end[i]));
        EXPECT_EQ(at.message, "");
        EXPECT_TRUE(at.text == text.substr(0, text_end[i])) << at.text.size() << " bytes of " << text_end[i];
      }
      for (const std::size_t cut : {byte_end[i] - 1, byte_end[i] + 1}) {
        if (cut > byte_end[i] && last) continue;
        const Inflated short_by_one = inflate_bytes(bytes.substr(0, cut));
        EXPECT_EQ(short_by_one.message, damaged("test.gz", "unexpected end of file")) << cut;
        EXPECT_TRUE(short_by_one.text == text.substr(0, text_end[i]))
            << cut << ": " << short_by_one.text.size() << " bytes of " << text_end[i];
      }
    }
  }
}

TEST(CompressedInput, NoReaderTakesACutShortFileAsComplete) {
  const Scratch_dir dir;
  for (const Reader_case& c : reader_cases()) {
    SCOPED_TRACE(c.name);
    // Cut after whole lines: only the missing end of the member shows the loss.
    const std::size_t line_end = c.text.rfind('\n', c.text.size() - 2) + 1;
    std::vector<std::size_t> flush;
    const std::string whole = gzip_member({c.text.substr(0, line_end), c.text.substr(line_end)}, 6, &flush);
    const std::string path = dir.file("cut.gz", whole.substr(0, flush[0]));
    EXPECT_EQ(stop_message([&] { c.read(path); }), damaged(path, "unexpected end of file"));
  }
}

TEST(CompressedInput, AReaderStoppingEarlyEndsTheInflatingThread) {
  const Scratch_dir dir;
  // Far more text than the inflating buffers hold: the thread is waiting for room.
  const std::string path = dir.file("large.gz", gzip_text(network_text(1'000'000), 1));
  {
    const auto in = open_input(path, Input_file::network);
    Line_reader reader(*in);
    std::string_view line;
    ASSERT_TRUE(reader.next(line));
    EXPECT_EQ(line, "GeneA\tGeneB\tScore");
  }
  const std::string bad_header = dir.file("bad.gz", gzip_text("a\tb\tc\td\n" + network_text(1'000'000), 1));
  EXPECT_EQ(stop_message([&] { PPI network(*open_input(bad_header, Input_file::network)); }),
            "Wrong format of network file!\n");
}

TEST(CompressedInput, PipesAndTextStartingLikeGzip) {
  const Scratch_dir dir;
  const std::string text = network_text(1000);
  const std::string starts_with_1f = "\x1f" + text;
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
    // A pipe cannot take back the first byte once a peek has emptied its buffer.
    bool through_pipe = true;
  };
  const Case cases[] = {
      {"plain text", text, text},
      {"gzip", gzip_text(text), text},
      {"bgzip", bgzip_text(text), text},
      {"text starting with 1f", starts_with_1f, starts_with_1f},
      {"text that is 1f alone", "\x1f", "\x1f", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // As a file...
    EXPECT_TRUE(read_all(*open_input(dir.file("input", c.bytes), Input_file::network)) == c.text);
    if (!c.through_pipe) continue;
    // ...and as a pipe, which cannot seek back.
    const std::string fifo = (dir / "fifo").string();
    fs::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] { test_support::write_file(fifo, c.bytes); });
    std::string got;
    try {
      got = read_all(*open_input(fifo, Input_file::network));
    } catch (...) {
      writer.join();
      throw;
    }
    writer.join();
    EXPECT_TRUE(got == c.text);
  }
}

TEST(CompressedInput, ARunOnCompressedInputsWritesWhatAPlainRunWrites) {
  const Scratch_dir dir;
  const std::string network = "GeneA\tGeneB\tScore\nA\tB\t2.5\nB\tC\t1.7\nA\tC\t0.9\nC\tD\t0.3\nD\tE\t2.2\n"
                              "E\tF\t1.1\nD\tF\t3.4\nF\tG\t0.6\n";
  const std::string genes = "Gene\tFC\nA\t2.1\nE\t-1.4\nG\t0.7\nX\t3\n";
  fs::create_directories(dir / "plain");
  fs::create_directories(dir / "gz");
  dir.file("plain/net.tsv", network);
  dir.file("plain/genes.tsv", genes);
  dir.file("gz/net.tsv.gz", gzip_text(network));
  dir.file("gz/genes.tsv", bgzip_text(genes, 10));  // detected by content, not by name
  const std::vector<std::string> steps{"-D", "-G", "-P", "1", "-C", "-s", "3", "-j", "run"};
  auto plain_args = steps, gz_args = steps;
  plain_args.insert(plain_args.end(), {"--network", "net.tsv", "--gene_list", "genes.tsv"});
  gz_args.insert(gz_args.end(), {"--network", "net.tsv.gz", "--gene_list", "genes.tsv"});
  const auto plain = run_tavenor(dir / "plain", plain_args, "OMP_NUM_THREADS=1");
  const auto gz = run_tavenor(dir / "gz", gz_args, "OMP_NUM_THREADS=1");
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(gz.status, 0);
  EXPECT_EQ(gz.out, plain.out);
  EXPECT_EQ(gz.err, plain.err);
  std::size_t outputs = 0;
  for (const auto& entry : fs::directory_iterator(dir / "plain")) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("run_", 0) != 0) continue;
    ++outputs;
    SCOPED_TRACE(name);
    ASSERT_TRUE(fs::exists(dir / "gz" / name));
    EXPECT_TRUE(read_file(entry.path()) == read_file(dir / "gz" / name));
  }
  EXPECT_GE(outputs, 5u);
  // The same run on a damaged file stops at the network, naming it.
  dir.file("gz/net.tsv.gz", gzip_text(network).substr(0, 40));
  const auto cut = run_tavenor(dir / "gz", gz_args);
  EXPECT_EQ(cut.status, 255);
  EXPECT_EQ(cut.err, damaged("net.tsv.gz", "unexpected end of file"));
}

}  // namespace
