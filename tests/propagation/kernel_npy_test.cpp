// The .npy kernel file: written with the values the text file reads back as, read back the
// same on every path, and every kind of wrong file refused with a message that names it and
// says what is wrong.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/parameter.h"
#include "core/run_error.h"
#include "network_builder.h"
#include "propagation/kernel_blocks.h"
#include "propagation/kernel_file.h"
#include "test_support.h"
#include "files/npy_header.h"

namespace {

using test_support::read_file;
using test_support::Scratch_dir;

// Signed values whose size varies by about twenty powers of ten, from below 1e-12 up to just under
// 1e8, so that rounding to text is put to work at many scales. The matrix is not symmetric, so a
// reader or writer that swapped rows and columns would be caught by the comparisons.
Kernel_matrix random_matrix(Eigen::Index n, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> mantissa(-1, 1);
  std::uniform_int_distribution<int> exponent(-12, 8);
  Kernel_matrix m(n, n);
  for (Eigen::Index j = 0; j < n; ++j)
    for (Eigen::Index i = 0; i < n; ++i) m(i, j) = mantissa(random) * std::pow(10.0, exponent(random));
  return m;
}

// A .npy file of the given header dict and values, as numpy.save lays one out (version 1 by
// default; versions 2 and 3 have a four-byte header length).
std::string npy_file(const std::string& dict, const std::vector<double>& values, int claimed_length = -1,
                     int version = 1) {
  // The padding loop below counts 8 bytes of magic and version, this length field and the final
  // newline. For the 59-character dict of a 2 x 2 array in version 1 that is 8 + 2 + 59 + 1 = 70,
  // so 58 spaces bring the values to offset 128.
  const std::size_t length_bytes = version == 1 ? 2 : 4;
  std::string header = dict;
  while ((8 + length_bytes + header.size() + 1) % 64 != 0) header += ' ';
  header += '\n';
  // A claimed length changes just the number stored in the file; the header bytes themselves stay
  // as they are. That is how the tests get a header whose length disagrees with its text.
  const std::size_t length = claimed_length < 0 ? header.size() : static_cast<std::size_t>(claimed_length);
  std::string text("\x93NUMPY", 6);
  text += static_cast<char>(version);
  text += '\0';
  // Low byte first, as the format wants: a header of 118 bytes is stored as 0x76 0x00 in version
  // 1.
  for (std::size_t k = 0; k < length_bytes; ++k) text += static_cast<char>((length >> (8 * k)) & 0xff);
  text += header;
  // The doubles go out in the machine's own byte order, which matches the '<f8' of the dict on a
  // little-endian machine. An empty vector gives a file that ends with its header.
  text.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(double));
  return text;
}

// The dict is 59 characters long. Claimed lengths of 40 and 50 therefore end inside it, while 128
// runs 10 bytes past the real 118-byte header and into the values.
const std::string c_order = "{'descr': '<f8', 'fortran_order': False, 'shape': (2, 2), }";
// In row order, so index 1 is row 1, column 2 and index 2 is row 2, column 1, counted from 1 as
// the messages do.
const std::vector<double> good_values = {0.990099, 0.00990066, 0.00990066, 0.990099};

TEST(NpyHeader, TheWritersHeaderIsNumpysAndReadsBack) {
  // The expected text below needs its explicit length of 10, because the version and length bytes
  // contain zeros that would otherwise end the string early.
  const std::string header = npy_header_text(2, 2);
  // What numpy 1.24's numpy.save writes for a 2 x 2 float64 array, byte for byte.
  const std::string numpy_writes = std::string("\x93NUMPY\x01\x00\x76\x00", 10) +
                                   "{'descr': '<f8', 'fortran_order': False, 'shape': (2, 2), }" +
                                   std::string(58, ' ') + "\n";
  EXPECT_EQ(header.size() % 64, 0u);
  EXPECT_EQ(header, numpy_writes);
  const Npy_parse parse = parse_npy_header(header);
  ASSERT_EQ(parse.status, Npy_parse_status::ok) << parse.problem;
  EXPECT_EQ(parse.header.descr, "<f8");
  EXPECT_FALSE(parse.header.fortran_order);
  EXPECT_EQ(parse.header.shape, (std::vector<std::uint64_t>{2, 2}));
  // The values begin directly after the header, here at byte 128; a reader that trusts this offset
  // would misplace every value if it were wrong.
  EXPECT_EQ(parse.header.data_offset, header.size());
}

TEST(NpyHeader, CasesOfHeaders) {
  // The statuses separate input that may still become a header from input that cannot. A prefix
  // such as the bare magic asks for more, text without the magic is not_npy, and a file that has
  // the magic but breaks the format is bad. The claimed length of 128 is bad and not need_more,
  // since the values supply enough bytes to reach it.
  const struct {
    const char* what;
    std::string bytes;
    Npy_parse_status status;
  } cases[] = {
      {"empty: the magic is wanted", "", Npy_parse_status::need_more},
      {"text", "0.5\t0.5\t\n", Npy_parse_status::not_npy},
      {"the magic alone", std::string("\x93NUMPY", 6), Npy_parse_status::need_more},
      {"version 4", std::string("\x93NUMPY\x04\x00\x00\x00", 10), Npy_parse_status::bad},
      // The versions the message says are read: 2 and 3 have a four-byte length.
      {"version 2", npy_file(c_order, good_values, -1, 2), Npy_parse_status::ok},
      {"version 3", npy_file(c_order, good_values, -1, 3), Npy_parse_status::ok},
      {"keys in another order, no trailing comma",
       npy_file("{'shape': (2, 2), 'fortran_order': False, 'descr': '<f8'}", {}), Npy_parse_status::ok},
      {"an unknown key", npy_file("{'descr': '<f8', 'fortran_order': False, 'shape': (2, 2), 'x': 1, }", {}),
       Npy_parse_status::bad},
      {"a key twice", npy_file("{'descr': '<f8', 'descr': '<f8', 'fortran_order': False, 'shape': (2, 2), }", {}),
       Npy_parse_status::bad},
      {"(2) is no tuple", npy_file("{'descr': '<f8', 'fortran_order': False, 'shape': (2), }", {}),
       Npy_parse_status::bad},
      {"a length past the dict", npy_file(c_order, good_values, 128), Npy_parse_status::bad},
      {"text after the dict, then a line end", npy_file(c_order + " 0.5\n", {}), Npy_parse_status::bad},
      {"a length inside the dict", npy_file(c_order, good_values, 40), Npy_parse_status::bad},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_npy_header(c.bytes).status, c.status) << c.what;
}

// Both files are written from the same matrix, then compared by way of what their readers return.
// They can agree exactly because the .npy writer stores each value as it would come back from the
// text form, not the full-precision original; the check on the raw bytes further down pins that.
TEST(KernelNpy, WrittenValuesAreThoseTheTextReadsBack) {
  const Scratch_dir dir;
  const Kernel_matrix m = random_matrix(37, 4);
  const std::string text = (dir / "k.txt").string(), npy = (dir / "k.npy").string();
  // Small blocks: rows go in several writes.
  ASSERT_EQ(write_kernel_file(text, m, 2000), Write_status::written);
  ASSERT_EQ(write_kernel_file(npy, m, 2000, Kernel_file_format::npy), Write_status::written);
  const std::string bytes = read_file(npy);
  // Nothing may follow the values: the file is the header plus 8 bytes for each of the 37 x 37
  // entries.
  ASSERT_EQ(bytes.size(), npy_header_text(37, 37).size() + 8u * 37 * 37);
  EXPECT_EQ(bytes.substr(0, 128), npy_header_text(37, 37));
  Kernel_matrix from_text(37, 37), from_npy(37, 37);
  ASSERT_TRUE(read_kernel_file(text, from_text));
  // A row takes 37 * 8 = 296 bytes. The sizes are thus smaller than one double, just above one
  // row, and the default, so that values and rows split across blocks have to be put together
  // again.
  for (std::size_t block : {std::size_t{7}, std::size_t{300}, kernel_file_block_bytes}) {
    Kernel_read_rules rules;
    rules.block_bytes = block;
    // Overwrites the previous pass's result; otherwise entries that this pass failed to fill would
    // still hold the right values and go unnoticed.
    from_npy.setConstant(-7);
    ASSERT_TRUE(read_kernel_file(npy, from_npy, rules));
    EXPECT_TRUE(from_npy == from_text) << block;
  }
  for (Eigen::Index i = 0; i < 37; ++i)
    for (Eigen::Index j = 0; j < 37; ++j) {
      double stored;
      // Row-major offset past the 128-byte header: row 1, column 2 (from 0) is at 128 + 8 * (37 +
      // 2) = 440. The copy avoids reading a double through a pointer that may not be aligned for
      // one.
      std::memcpy(&stored, bytes.data() + 128 + 8 * (i * 37 + j), 8);
      ASSERT_EQ(stored, through_kernel_text(m(i, j)));
    }
  // Streamed as rows: the same bytes.
  {
    Kernel_file_writer writer((dir / "rows.npy").string(), 37, 3000, Kernel_file_format::npy);
    // The writer takes rows laid end to end, so the matrix is copied out in row order instead of
    // handing over its own storage.
    std::vector<double> rows(37 * 37);
    for (Eigen::Index i = 0; i < 37; ++i)
      for (Eigen::Index j = 0; j < 37; ++j) rows[static_cast<std::size_t>(i * 37 + j)] = m(i, j);
    // Uneven batches of 5 and 32 rows add up to the 37 the writer was opened for. The file is
    // compared after close, when its contents are complete.
    ASSERT_TRUE(writer.write_rows(rows.data(), 5));
    ASSERT_TRUE(writer.write_rows(rows.data() + 5 * 37, 32));
    ASSERT_EQ(writer.close(), Write_status::written);
  }
  EXPECT_TRUE(read_file(dir / "rows.npy") == bytes);
}

TEST(KernelNpy, TheGenesFileIsTheNetworksGenesInOrder) {
  const Scratch_dir dir;
  const PPI network = test_support::make_network({{"B", "A", 1}, {"C", "A", 2}});
  // A .npy ending is replaced by .genes.txt, while a path with another ending keeps it and has
  // .genes.txt added.
  EXPECT_EQ(kernel_genes_path("x/run_diffusion_kernel_0.01.npy"), "x/run_diffusion_kernel_0.01.genes.txt");
  EXPECT_EQ(kernel_genes_path("kernel.bin"), "kernel.bin.genes.txt");
  ASSERT_EQ(write_kernel_genes((dir / "k.genes.txt").string(), network), Write_status::written);
  // The edges name B first, yet the file lists A, B, C: the order is that of the network's genes
  // by name, which is also the order of the kernel's rows.
  EXPECT_EQ(read_file(dir / "k.genes.txt"), "A\nB\nC\n");
}

// Every kind of wrong .npy file: refused with the file's name and what is wrong, on the reader
// that stores a matrix and the one that hands rows on, read whole and in small blocks.
TEST(KernelNpy, WrongFilesAreRefusedSayingWhatIsWrong) {
  const Scratch_dir dir;
  const PPI network = test_support::make_network({{"A", "B", 1}});
  std::vector<double> with_nan = good_values;
  with_nan[2] = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> with_inf = good_values;
  with_inf[1] = std::numeric_limits<double>::infinity();
  const std::string good = npy_file(c_order, good_values);
  std::string float32 = npy_file("{'descr': '<f4', 'fortran_order': False, 'shape': (2, 2), }", {});
  // npy_file appends doubles, so the float32 values are added by hand: 2 x 2 x 4 = 16 zero bytes.
  // The file then has the size its header calls for, and the type is what is left to refuse.
  float32.append(16, '\0');
  const struct {
    const char* name;
    std::string bytes;
    std::string said;  // in the message, after "Wrong with the diffusion kernel matrix file DIR/NAME: it "
  } cases[] = {
      {"float32", float32, "holds values of type '<f4'; Tavenor reads little-endian float64 ('<f8') only"},
      {"big_endian", npy_file("{'descr': '>f8', 'fortran_order': False, 'shape': (2, 2), }", good_values),
       "holds big-endian float64 values ('>f8')"},
      {"fortran", npy_file("{'descr': '<f8', 'fortran_order': True, 'shape': (2, 2), }", good_values),
       "is in Fortran (column-major) order"},
      {"wrong_shape", npy_file("{'descr': '<f8', 'fortran_order': False, 'shape': (2, 3), }", good_values),
       "has shape (2, 3), where the network's 2 genes need (2, 2)"},
      {"one_dimension", npy_file("{'descr': '<f8', 'fortran_order': False, 'shape': (4,), }", good_values),
       "has shape (4,), where"},
      {"cut_in_values", good.substr(0, good.size() - 3),
       "is cut short: its header gives 2 x 2 values, and it ends in row 2"},
      {"cut_in_header", good.substr(0, 40), "is cut short in its header"},
      {"header_length_too_long", npy_file(c_order, good_values, 128),
       "has a header that does not end where its length (128 bytes) says"},
      {"header_length_too_short", npy_file(c_order, good_values, 50),
       "has a header that does not end where its length (50 bytes) says"},
      {"nan", npy_file(c_order, with_nan),
       "holds a value that is not a finite number (NaN or infinity) in row 2, column 1"},
      {"infinity", npy_file(c_order, with_inf), "in row 1, column 2"},
      {"extra_bytes", good + "x", "has bytes past the 2 x 2 values its header gives"},
      {"negative_shape", npy_file("{'descr': '<f8', 'fortran_order': False, 'shape': (-1, -1), }", good_values),
       "has the shape (-1, -1), which is not a tuple of whole numbers of 0 or more"},
      {"version_9", std::string("\x93NUMPY\x09\x00", 8) + good.substr(8), "is a .npy file of version 9.0"},
  };
  for (const auto& c : cases) {
    const std::string path = dir.file(std::string(c.name) + ".npy", c.bytes);
    const std::string head = "Wrong with the diffusion kernel matrix file " + path + ": it ";
    // A block of 7 bytes cuts through the header and through single values, so a message that
    // depended on a whole header or row arriving at once would differ from the one for the default
    // size.
    for (std::size_t block : {std::size_t{7}, kernel_file_block_bytes}) {
      Kernel_read_rules rules;
      rules.block_bytes = block;
      Kernel_matrix kernel(2, 2);
      try {
        read_kernel_file(path, kernel, rules);
        // Reached when the read returns at all, even with false: a wrong file has to end in
        // Run_exit. The failure is not fatal, so the remaining cases still run.
        ADD_FAILURE() << c.name << " was read";
      } catch (const Run_exit& exit) {
        EXPECT_EQ(exit.status, 255);
        EXPECT_EQ(exit.stream, Out_stream::standard_error);
        // rfind from position 0 tests for a prefix. The next search starts after that prefix, so
        // words in the file's own path cannot pass for the explanation.
        EXPECT_EQ(exit.message.rfind(head, 0), 0u) << c.name << ": " << exit.message;
        EXPECT_NE(exit.message.find(c.said, head.size()), std::string::npos) << c.name << ": " << exit.message;
        EXPECT_EQ(exit.message.substr(exit.message.size() - 2), "!\n") << c.name;
      }
    }
  }
  // The good file reads.
  Kernel_matrix kernel(2, 2);
  // The counterpart to the refusals: the same bytes without a defect are accepted, which shows
  // that the cases fail for their changes and not for the way npy_file builds them.
  ASSERT_TRUE(read_kernel_file(dir.file("good.npy", good), kernel));
  EXPECT_EQ(kernel(1, 0), 0.00990066);
}

TEST(KernelNpy, AGenesFileThatDisagreesWithTheNetworkIsRefused) {
  const Scratch_dir dir;
  const PPI network = test_support::make_network({{"A", "B", 1}});
  const std::string kernel = dir.file("k.npy", npy_file(c_order, good_values));
  // Has to come before the loop, which puts k.genes.txt beside the kernel. An exception here would
  // fail the test.
  check_kernel_genes(kernel, network);  // no genes file: nothing to check
  const struct {
    const char* what;
    std::string genes;
    std::string said;  // after "...: its genes file DIR/k.genes.txt "
  } cases[] = {
      {"swapped", "B\nA\n", "has B on line 1, where the network's gene 1 in name order is A"},
      {"one short", "A\n", "lists 1 genes, where the network has 2"},
      {"one more", "A\nB\nC\n", "lists more genes than the network's 2"},
  };
  for (const auto& c : cases) {
    // The cases share one path, the one derived from k.npy, so each replaces the genes file of the
    // case before.
    const std::string genes = dir.file("k.genes.txt", c.genes);
    try {
      check_kernel_genes(kernel, network);
      ADD_FAILURE() << c.what << " was accepted";
    } catch (const Run_exit& exit) {
      EXPECT_EQ(exit.status, 255);
      // The whole message is compared, including both paths, so a change of wording in the check
      // has to be made here too.
      EXPECT_EQ(exit.message, "Wrong with the diffusion kernel matrix file " + kernel + ": its genes file " + genes +
                                  " " + c.said + "!\n")
          << c.what;
    }
  }
  // Windows line ends are accepted: the carriage return does not count as part of the gene's name.
  dir.file("k.genes.txt", "A\r\nB\r\n");
  check_kernel_genes(kernel, network);
  // A text kernel file's neighbour named like a genes file plays no part.
  const std::string text = dir.file("t.txt", "1\t0\t\n0\t1\t\n");
  dir.file("t.txt.genes.txt", "B\nA\n");
  check_kernel_genes(text, network);
}

}  // namespace
