/*
 * Holds the fast number routines for kernel values against the slower ones they must equal.
 * Formatting is compared with number_text, parsing with parse_double_stream, and the value passed
 * through its text with those two run one after the other. The same awkward values feed all three
 * tests, followed by random ones from fixed seeds, so that a failure comes back on the next run.
 * ASSERT stops a test at its first mismatch, and hexfloat prints the exact double that caused it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "files/kernel_text.h"
#include "files/number.h"

namespace {

// The string is built from the returned length, so the buffer needs no terminating zero.
std::string fast_text(double value) {
  char buffer[max_double_text];
  return std::string(buffer, format_kernel_value(buffer, value));
}

// Values where a short cut is most likely to slip: halves at the sixth digit and their
// neighbours, the switch between fixed and exponent notation, rounding up to a new power of
// ten, and the edges of the range the short cut takes.
std::vector<double> awkward_values() {
  std::vector<double> values = {0.0,    -0.0,      1.0,      -1.0,     0.0001,   9.999995e-05, 9.99999e-05,
                                999999.5, 999999.4, 1e6,     999999.0, 123456.5, 0.1234565,    1e-38,
                                9.9e-39, 1e48,      9.99e47,  0.5,      2.0 / 3,  1.0 / 3,      0.990099336,
                                std::numeric_limits<double>::max(),      std::numeric_limits<double>::min(),
                                std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(), std::nan("")};
  std::mt19937_64 random(3);
  std::uniform_int_distribution<int> digits(100000, 999999), exponent(-45, 50);
  for (int i = 0; i < 50000; ++i) {
    // Six random digits and a half at the seventh: 123456 with exponent 0 gives 123456.5e-5 =
    // 1.234565, midway between 1.23456 and 1.23457. The product is itself rounded, so the doubles
    // on both sides are added too, one for each direction of rounding.
    const double half = (digits(random) + 0.5) * std::pow(10.0, exponent(random) - 5);
    values.push_back(half);
    values.push_back(std::nextafter(half, 0.0));
    values.push_back(std::nextafter(half, INFINITY));
    values.push_back(-half);
    const double power = std::pow(10.0, exponent(random));
    // For power 1 this is 0.9999995, midway between 0.999999 and 1, where rounding up carries
    // through all the digits and changes the exponent.
    values.push_back(power * 0.9999995);
    values.push_back(std::nextafter(power, 0.0));
  }
  return values;
}

TEST(KernelText, FormatsExactlyAsFormatDouble) {
  for (double value : awkward_values()) ASSERT_EQ(fast_text(value), number_text(value)) << std::hexfloat << value;
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> unit(-1, 1);
  std::uniform_int_distribution<int> exponent(-60, 60);
  std::uniform_int_distribution<std::uint64_t> bits;
  for (int i = 0; i < 500000; ++i) {
    const double value = unit(random) * std::pow(10.0, exponent(random));
    ASSERT_EQ(fast_text(value), number_text(value)) << std::hexfloat << value;
    double any;
    const std::uint64_t pattern = bits(random);
    // Any 64 bits make a double, so this also reaches NaN, infinities, subnormals and exponents
    // far outside the range drawn above.
    std::memcpy(&any, &pattern, sizeof any);
    ASSERT_EQ(fast_text(any), number_text(any)) << std::hexfloat << any;
  }
}

TEST(KernelText, ParsesExactlyAsTheStream) {
  // Among these, 1e22 is the largest power of ten a double holds exactly and 1e23 the first it
  // does not, and 9007199254740993 is 2^53 + 1, which needs rounding.
  std::vector<std::string> texts = {"0", "-0", "1", "-1.5", ".5", "5.", "1e5", "1E-3", "1e+22", "1e-22", "1e23",
                                    "1e-23", "123456789012345", "1234567890123456", "0.000000000000000000001",
                                    "9007199254740993", "1e", "1e+", "-", ".", "+3", " 2", "1.5abc", "1e999", "inf",
                                    "nan", "0x10", "1e0001", "00012", "-0.0e5", "4.9e-324", "1.7976931348623157e308"};
  for (double value : awkward_values()) texts.push_back(number_text(value));
  std::mt19937_64 random(11);
  std::uniform_int_distribution<std::uint64_t> mantissa(0, 999999999999999ULL);
  std::uniform_int_distribution<int> exponent(-30, 30), point(0, 15);
  for (int i = 0; i < 100000; ++i) {
    std::string digits = std::to_string(mantissa(random));
    // Capped at the length, since insert throws for a position past the end. With digits 1234, a
    // point at 0 gives .1234 and one at 9 gives "1234." with the point last.
    const auto at = std::min<std::size_t>(point(random), digits.size());
    digits.insert(at, ".");
    texts.push_back((i % 3 ? "" : "-") + digits + "e" + std::to_string(exponent(random)));
  }
  for (const auto& text : texts) {
    const Parsed_double fast = parse_kernel_value(text), stream = parse_double_stream(text);
    ASSERT_EQ(fast.ok, stream.ok) << text;
    // The sign is compared separately because -0 == 0 holds. Value and sign must agree for refused
    // texts too, not just the ok flag.
    ASSERT_EQ(std::signbit(fast.value), std::signbit(stream.value)) << text;
    if (std::isnan(stream.value))
      ASSERT_TRUE(std::isnan(fast.value)) << text;
    else
      ASSERT_EQ(fast.value, stream.value) << text;
  }
}

}  // namespace

// The value through the text, without the text: what the stream reads back from what
// format_double writes, to the bit and the sign.
TEST(KernelText, ThroughTheTextWithoutItIsWhatTheStreamReadsBack) {
  std::vector<double> values = awkward_values();
  std::mt19937_64 random(13);
  std::uniform_real_distribution<double> unit(-1, 1);
  std::uniform_int_distribution<int> exponent(-25, 30);
  std::uniform_int_distribution<std::uint64_t> bits;
  for (int i = 0; i < 300000; ++i) {
    values.push_back(unit(random) * std::pow(10.0, exponent(random)));
    double any;
    const std::uint64_t pattern = bits(random);
    std::memcpy(&any, &pattern, sizeof any);
    values.push_back(any);
  }
  for (double value : values) {
    // The text keeps six digits, so 2.0 / 3 must come back as 0.666667 and not as itself. The ok
    // flag is left out: the stream refuses "inf", and the value it leaves, 0, is what is expected.
    const double fast = kernel_value_through_text(value), stream = parse_double_stream(number_text(value)).value;
    if (std::isnan(stream)) {
      ASSERT_TRUE(std::isnan(fast)) << std::hexfloat << value;
      continue;
    }
    ASSERT_EQ(std::signbit(fast), std::signbit(stream)) << std::hexfloat << value;
    ASSERT_EQ(fast, stream) << std::hexfloat << value;
  }
}
