/*
 * Checks the text form of a kernel matrix: one line per row, each number in its short %g form and
 * followed by a tab. Files are written and read back in a scratch directory, and neither direction
 * may depend on the block size. Since the text rounds, a matrix read back is compared with the
 * rounded values, not with the original ones. The writer reports failure by a status, while the
 * reader returns false for a file it cannot open and throws Run_exit for a malformed one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "matrix_support.h"
#include "network_builder.h"
#include "propagation/diffusion_kernel.h"
#include "propagation/kernel_file.h"
#include "core/parameter.h"
#include "core/run_error.h"
#include "test_support.h"
#include "files/number.h"

namespace {

using test_support::read_file;
using test_support::Scratch_dir;

const char* const wrong_file = "Wrong with the diffusion kernel matrix file!\n";

// The exact kernel is known: with beta 0.01 the diagonal is (1 + exp(-0.02)) / 2 = 0.990099 and
// the other entries are (1 - exp(-0.02)) / 2 = 0.00990066, the numbers that the tests below expect
// in the file. EXPECT is used because ASSERT cannot return from a function that has a result.
Kernel_matrix two_gene_kernel() {
  Kernel_matrix kernel;
  EXPECT_TRUE(compute_diffusion_kernel(test_support::make_network({{"A", "B", 1}}), 0.01, kernel));
  return kernel;
}

// Values spread over many magnitudes and signs, so every %g form appears.
Kernel_matrix random_matrix(Eigen::Index rows, Eigen::Index columns, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> mantissa(-1, 1);
  std::uniform_int_distribution<int> exponent(-12, 8);
  Kernel_matrix m(rows, columns);
  for (Eigen::Index j = 0; j < columns; ++j)
    for (Eigen::Index i = 0; i < rows; ++i) m(i, j) = mantissa(random) * std::pow(10.0, exponent(random));
  m(0, 0) = 0;
  return m;
}

// What the file must hold: each entry through the %g text and back.
Kernel_matrix rounded(const Kernel_matrix& m) {
  // The %g form keeps six significant digits, so 0.12345678 becomes 0.123457. Parsing that text
  // gives the double that a reader must reproduce exactly.
  Kernel_matrix r(m.rows(), m.cols());
  for (Eigen::Index j = 0; j < m.cols(); ++j)
    for (Eigen::Index i = 0; i < m.rows(); ++i) r(i, j) = parse_double_stream(number_text(m(i, j))).value;
  return r;
}

std::string expected_text(const Kernel_matrix& m) {
  std::string text;
  for (Eigen::Index i = 0; i < m.rows(); ++i) {
    for (Eigen::Index j = 0; j < m.cols(); ++j) text += number_text(m(i, j)) + "\t";
    text += "\n";
  }
  return text;
}

TEST(KernelFile, WritesTheTwoGeneKernel) {
  Scratch_dir dir;
  PPI network = test_support::make_network({{"A", "B", 1}});
  Kernel_matrix kernel = two_gene_kernel();
  network.print_diff_kern(kernel, (dir / "run1_diffusion_kernel_0.01.txt").string());
  EXPECT_EQ(read_file(dir / "run1_diffusion_kernel_0.01.txt"), "0.990099\t0.00990066\t\n0.00990066\t0.990099\t\n");
}

TEST(KernelFile, WriterReportsAnUncreatableFileAndGoesOn) {
  Scratch_dir dir;
  PPI network = test_support::make_network({{"A", "B", 1}});
  // The directory "missing" is not created, so opening the file fails.
  const std::string path = (dir / "missing" / "run1_diffusion_kernel_0.01.txt").string();
  Kernel_matrix kernel = two_gene_kernel();
  testing::internal::CaptureStderr();
  network.print_diff_kern(kernel, path);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cannot open the file to output the diffusion kernel!\n");
  EXPECT_EQ(write_kernel_file(path, kernel), Write_status::cannot_open);
}

TEST(KernelFile, WriterReportsAFullDisk) {
  // On Linux this device opens normally but fails each write as if the disk were full, which tells
  // write_failed apart from cannot_open. Output this small may sit in a buffer until it is
  // flushed, so the status must cover that step too.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  EXPECT_EQ(write_kernel_file("/dev/full", two_gene_kernel()), Write_status::write_failed);
}

TEST(KernelFile, TextIsTheSameWhateverTheBlockSize) {
  Scratch_dir dir;
  // Random entries are not symmetric, unlike a diffusion kernel, so a swap of rows and columns
  // would show in the text.
  const Kernel_matrix m = random_matrix(37, 37, 5);
  const std::string expected = expected_text(m);
  for (std::size_t block : {std::size_t{1}, std::size_t{2000}, kernel_file_block_bytes}) {
    const std::string path = (dir / "k.txt").string();
    ASSERT_EQ(write_kernel_file(path, m, block), Write_status::written);
    EXPECT_EQ(read_file(path), expected) << "block " << block;
    // The same kernel held row after row, as a C-ordered array of a caller.
    const std::vector<double> rows = test_support::row_major(m);
    ASSERT_EQ(write_kernel_file(path, Kernel_view(rows.data(), 37, 37, true), block), Write_status::written);
    EXPECT_EQ(read_file(path), expected) << "rows, block " << block;
  }
}

TEST(KernelFile, RoundTripGivesTheWrittenValuesWhateverTheBlockSize) {
  Scratch_dir dir;
  const Kernel_matrix m = random_matrix(53, 53, 9);
  const std::string path = (dir / "k.txt").string();
  ASSERT_EQ(write_kernel_file(path, m), Write_status::written);
  const Kernel_matrix expected = rounded(m);
  // A block of one byte is shorter than any line, so the reader must still put whole lines and
  // numbers together from it.
  for (std::size_t block : {std::size_t{1}, std::size_t{700}, std::size_t{5000}, kernel_file_block_bytes}) {
    Kernel_matrix back(53, 53);
    Kernel_read_rules rules;
    rules.block_bytes = block;
    ASSERT_TRUE(read_kernel_file(path, back, rules));
    EXPECT_TRUE(back == expected) << "block " << block;
  }
}

TEST(KernelFile, TwoGeneFileReadsBackExactly) {
  Scratch_dir dir;
  PPI network = test_support::make_network({{"A", "B", 1}});
  Parameter parameters;
  Kernel_matrix kernel = two_gene_kernel();
  network.print_diff_kern(kernel, (dir / "run1_diffusion_kernel_0.01.txt").string());
  // The same matrix three ways: as written, with a carriage return before each line end, and with
  // a doubled tab and no tab or newline at the end. Empty fields are skipped, so the doubled tab
  // adds no value.
  for (const std::string& text : {read_file(dir / "run1_diffusion_kernel_0.01.txt"),
                                  std::string("0.990099\t0.00990066\t\r\n0.00990066\t0.990099\t\r\n"),
                                  std::string("0.990099\t\t0.00990066\n0.00990066\t0.990099")}) {
    parameters.diffusion_kernel_file = dir.file("in.txt", text);
    Kernel_matrix back(2, 2);
    network.read_diff_kern(back, parameters);
    EXPECT_EQ(back(0, 0), 0.990099);
    EXPECT_EQ(back(0, 1), 0.00990066);
    EXPECT_EQ(back(1, 0), 0.00990066);
    EXPECT_EQ(back(1, 1), 0.990099);
  }
}

TEST(KernelFile, FieldsReadAsAStreamReadsThem) {
  Scratch_dir dir;
  const std::string path = dir.file("k.txt", "+3\t 2\t1.5abc\n-0\t.5\t1E-3\n");
  Kernel_matrix m(2, 3);
  ASSERT_TRUE(read_kernel_file(path, m));
  EXPECT_EQ(m(0, 0), 3);
  EXPECT_EQ(m(0, 1), 2);
  EXPECT_EQ(m(0, 2), 1.5);
  EXPECT_EQ(m(1, 0), 0);
  // The comparison above also holds for -0, so the sign needs its own check.
  EXPECT_TRUE(std::signbit(m(1, 0)));
  EXPECT_EQ(m(1, 1), 0.5);
  EXPECT_EQ(m(1, 2), 0.001);
}

TEST(KernelFile, MalformedFilesAreRefused) {
  struct Case {
    const char* name;
    const char* text;
  };
  // Each text is read into a 2 x 2 matrix and breaks one rule. A blank line counts as a row
  // without values, even after the last row. 1e999 exceeds the range of a double. One carriage
  // return at a line end is accepted, but of two, one is left over as a field that is not a
  // number.
  const Case cases[] = {
      {"one value too many", "1\t2\t3\t\n4\t5\t\n"},
      {"one value too few", "1\t\n4\t5\t\n"},
      {"blank line between rows", "1\t2\t\n\n4\t5\t\n"},
      {"blank line after the rows", "1\t2\t\n4\t5\t\n\n"},
      {"not a number", "1\tx\t\n4\t5\t\n"},
      {"inf is not a number", "1\tinf\t\n4\t5\t\n"},
      {"out of range", "1\t1e999\t\n4\t5\t\n"},
      {"fewer lines", "1\t2\t\n"},
      {"more lines", "1\t2\t\n4\t5\t\n6\t7\t\n"},
      {"empty file", ""},
      {"two carriage returns", "1\t2\t\r\r\n4\t5\t\n"},
  };
  Scratch_dir dir;
  for (const auto& c : cases) {
    const std::string path = dir.file("k.txt", c.text);
    Kernel_matrix m(2, 2);
    try {
      read_kernel_file(path, m);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const Run_exit& stop) {
      EXPECT_EQ(stop.message, wrong_file) << c.name;
      EXPECT_EQ(stop.stream, Out_stream::standard_error) << c.name;
      EXPECT_FALSE(stop.help_after) << c.name;
      EXPECT_EQ(stop.status, 255) << c.name;
    }
  }
}

TEST(KernelFile, ReloadRulesStopAfterNLinesAndKeepACarriageReturn) {
  Scratch_dir dir;
  Kernel_read_rules reload;
  reload.strip_carriage_return = false;
  reload.require_all_lines = false;

  // The 9 marks entries that the reader did not write, so a short file can be seen to leave the
  // second row alone.
  Kernel_matrix m = Kernel_matrix::Constant(2, 2, 9);
  ASSERT_TRUE(read_kernel_file(dir.file("short.txt", "1\t2\t\n"), m, reload));
  EXPECT_EQ(m(0, 1), 2);
  EXPECT_EQ(m(1, 0), 9);  // untouched

  // The third line would be refused if it were parsed; under these rules reading ends once the
  // matrix has its two rows.
  ASSERT_TRUE(read_kernel_file(dir.file("long.txt", "1\t2\t\n3\t4\t\nnot\ta\trow\n"), m, reload));
  EXPECT_EQ(m(1, 1), 4);

  // "\r" right after a number ends it as white space; after a tab it is a field of its own.
  ASSERT_TRUE(read_kernel_file(dir.file("cr.txt", "1\t2\r\n3\t4\r\n"), m, reload));
  EXPECT_EQ(m(1, 1), 4);
  // The default rules accept these line ends, since they strip the carriage return first.
  EXPECT_THROW(read_kernel_file(dir.file("crtab.txt", "1\t2\t\r\n3\t4\t\r\n"), m, reload), Run_exit);

  EXPECT_FALSE(read_kernel_file((dir / "absent.txt").string(), m, reload));
}

TEST(KernelFile, MissingInputEndsTheRunWithHelp) {
  Scratch_dir dir;
  PPI network = test_support::make_network({{"A", "B", 1}});
  Parameter parameters;
  parameters.diffusion_kernel_file = (dir / "absent.txt").string();
  Kernel_matrix m(2, 2);
  try {
    network.read_diff_kern(m, parameters);
    ADD_FAILURE() << "accepted";
  } catch (const Run_exit& stop) {
    // A file that cannot be opened asks for the help text after the message; a malformed one does
    // not.
    EXPECT_EQ(stop.message, "Unable to open the diffusion kernel file!\n");
    EXPECT_EQ(stop.stream, Out_stream::standard_error);
    EXPECT_TRUE(stop.help_after);
    EXPECT_EQ(stop.status, 255);
  }
}

TEST(KernelFile, LineLongerThanTheBlockIsRead) {
  Scratch_dir dir;
  const Kernel_matrix m = random_matrix(3, 400, 2);
  const std::string path = (dir / "k.txt").string();
  ASSERT_EQ(write_kernel_file(path, m), Write_status::written);
  Kernel_matrix back(3, 400);
  Kernel_read_rules rules;
  // A row of 400 entries takes at least 800 bytes, a digit and a tab each, so every line spans
  // more than twelve blocks of 64. The matrix is not square, so mixed-up dimensions would show
  // too.
  rules.block_bytes = 64;
  ASSERT_TRUE(read_kernel_file(path, back, rules));
  EXPECT_TRUE(back == rounded(m));
}

}  // namespace
