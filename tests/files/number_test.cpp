/*
 * Holds parse_double and format_double to what the standard streams do with the same input. Tables
 * give fixed expectations, and each row is also checked against the stream, so a wrong row shows
 * up as well as a wrong routine. Random texts and random doubles then widen the search, with the
 * stream as the only judge. Values are compared by their bits through same_double, and the seeds
 * are fixed so that a failing input can be met again.
 */
#include "files/number.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Same value bit for bit (so -0 differs from 0), or both NaN.
bool same_double(double x, double y) {
  // NaN has many bit patterns, so two of them may differ in bits and still count as the same here.
  return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y) ||
         (std::isnan(x) && std::isnan(y));
}

// A fresh stream writes six significant digits in the style of %g, which is the format expected of
// format_double.
std::string stream_text(double value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

// The value a stream leaves when a number is too large for a double: "1e999" gives this and ok
// false.
constexpr double largest = std::numeric_limits<double>::max();

// The value counts even where ok is false: it is 0 for text that is no number and plus or minus
// largest on overflow. Underflow is no failure: "1e-400" gives 0 and ok true.
struct Parse_case {
  std::string text;
  double value;
  bool ok;
};

// What `>>` gives with libstdc++; each row is also checked against the stream itself.
const std::vector<Parse_case> parse_cases = {
    {"0.5", 0.5, true},
    {"-0.8", -0.8, true},
    {"-0", -0.0, true},
    {"+2.5", 2.5, true},
    {"  \t\n\v\f\r3", 3, true},
    {" -4e2", -400, true},
    {"2.5abc", 2.5, true},
    {"1.2.3", 1.2, true},
    {"1e5e3", 1e5, true},
    {"1e5.3", 1e5, true},
    {"1.e2", 100, true},
    {".5", 0.5, true},
    {"-.5E-1", -0.05, true},
    {"007", 7, true},
    {"0x1p3", 0, true},  // the stream stops at the 'x'
    {"1 2", 1, true},
    {"3\r", 3, true},
    {"1e", 0, false},
    {"2.5e+", 0, false},
    {"1e+x", 0, false},
    {"1e+-5", 0, false},
    {"1e999", largest, false},
    {"-1e999", -largest, false},
    {"1e-400", 0, true},
    {"4.9406564584124654e-324", 4.9406564584124654e-324, true},
    {"2.2250738585072009e-308", 2.2250738585072009e-308, true},
    {"1.7976931348623157e308", largest, true},
    {"inf", 0, false},
    {"-inf", 0, false},
    {"nan", 0, false},
    {"NaN", 0, false},
    {"abc", 0, false},
    {"", 0, false},
    {"   ", 0, false},
    {".", 0, false},
    {"-", 0, false},
    {"+", 0, false},
    {"+-5", 0, false},
    {"-+5", 0, false},
    {"--5", 0, false},
    {"e5", 0, false},
    {".e5", 0, false},
    {"- 5", 0, false},
    {"0.1000000000000000055511151231257827021181583404541015625", 0.1, true},
    {"123456789012345678901234567890", 123456789012345678901234567890.0, true},
    {"1e0000000000000000000000000002", 100, true},
    {"1e-99999999999999999999", 0, true},
};

TEST(ParseDouble, MatchesTableAndStream) {
  for (const auto& c : parse_cases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    // Both parsers are compared with the row, not with each other, so a failure shows which of the
    // two left the table.
    const Parsed_double fast = parse_double(c.text);
    const Parsed_double slow = parse_double_stream(c.text);
    EXPECT_TRUE(same_double(fast.value, c.value)) << fast.value << " vs " << c.value;
    EXPECT_EQ(fast.ok, c.ok);
    EXPECT_TRUE(same_double(slow.value, c.value)) << slow.value << " vs " << c.value;
    EXPECT_EQ(slow.ok, c.ok);
  }
}

TEST(ParseDouble, ReadsOnlyTheViewNotWhatFollowsIt) {
  const std::string text = "12345";
  // The digits 345 still lie in memory right behind the view, so a parser that ran on to the
  // terminating zero would give 12345 instead of 12.
  const Parsed_double read = parse_double(std::string_view(text).substr(0, 2));
  EXPECT_EQ(read.value, 12);
  EXPECT_TRUE(read.ok);
}

// Random strings built from the pieces a number is made of, plus junk, compared with `>>`.
TEST(ParseDouble, AgreesWithStreamOnRandomText) {
  std::mt19937_64 random(20240611);
  // A piece listed twice is drawn twice as often, which makes points, exponents and minus signs
  // common. Joined pieces give valid texts such as "-1.5e308" as well as broken ones such as
  // "1e+-".
  const std::vector<std::string> pieces = {
      "0", "1", "2", "5", "9", "00", "123", "999999999", "4940656458412465", "17976931348623157",
      ".", ".", "e", "E", "e", "+", "-", "-", " ", "\t", "x", "a", "inf", "nan", "0x", "e308",
      "e-308", "e-324", "e309", "e-400", "e+", "1e", "#", "\r", ","};
  std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
  std::uniform_int_distribution<int> length(1, 7);
  int checked = 0;
  for (int round = 0; round < 200000; ++round) {
    std::string text;
    for (int k = length(random); k > 0; --k) text += pieces[piece(random)];
    const Parsed_double fast = parse_double(text);
    const Parsed_double slow = parse_double_stream(text);
    if (!same_double(fast.value, slow.value) || fast.ok != slow.ok) {
      ADD_FAILURE() << "text \"" << text << "\": " << fast.value << "/" << fast.ok << " vs "
                    << slow.value << "/" << slow.ok;
      // Counts mismatches, not rounds: the loop goes on after a failure to show several bad texts
      // and gives up at the 21st.
      if (++checked > 20) break;
    }
  }
}

// Texts of real doubles, written at many precisions, must read back as the stream reads them.
TEST(ParseDouble, AgreesWithStreamOnWrittenDoubles) {
  std::mt19937_64 random(7);
  std::uniform_int_distribution<int> precision(1, 20);
  for (int round = 0; round < 50000; ++round) {
    double value = std::bit_cast<double>(random());
    // Random bits can also form NaN or an infinity, whose texts are not numbers to the parser.
    if (!std::isfinite(value)) continue;
    std::ostringstream out;
    // Seventeen significant digits are enough to tell any double apart, so the draw from 1 to 20
    // covers shortened texts as well as ones with more digits than needed. The rounds take turns
    // between scientific, fixed and default notation.
    out.precision(precision(random));
    if (round % 3 == 0) out << std::scientific;
    if (round % 3 == 1) out << std::fixed;
    out << value;
    const std::string text = out.str().substr(0, 400);  // fixed output of 1e300 is long
    const Parsed_double fast = parse_double(text);
    const Parsed_double slow = parse_double_stream(text);
    ASSERT_TRUE(same_double(fast.value, slow.value) && fast.ok == slow.ok) << "text " << text;
  }
}

TEST(FormatDouble, MatchesStreamOutput) {
  const std::vector<std::pair<double, std::string>> cases = {
      {0.1, "0.1"},
      {0.666666666, "0.666667"},
      {1e-05, "1e-05"},
      {0.0001, "0.0001"},
      {1e+06, "1e+06"},
      {123456, "123456"},
      {1234567, "1.23457e+06"},
      {0, "0"},
      {-0.0, "-0"},
      {-2.5, "-2.5"},
      {0.01, "0.01"},
      {0.5, "0.5"},
      {1, "1"},
      {100, "100"},
      {999999.5, "1e+06"},
      {largest, "1.79769e+308"},
      {-largest, "-1.79769e+308"},
      {4.9406564584124654e-324, "4.94066e-324"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(number_text(value), text);
    // Ties the table to the stream of the platform the test runs on.
    EXPECT_EQ(number_text(value), stream_text(value));
  }
  // NaN is compared with the stream alone, so no spelling of it is fixed here.
  EXPECT_EQ(number_text(std::nan("")), stream_text(std::nan("")));
}

TEST(FormatDouble, AgreesWithStreamOnRandomDoubles) {
  std::mt19937_64 random(99);
  std::uniform_real_distribution<double> mantissa(-10, 10);
  std::uniform_int_distribution<int> exponent(-320, 308);
  for (int round = 0; round < 100000; ++round) {
    double value;
    switch (round % 4) {
      case 0: value = std::bit_cast<double>(random()); break;                // any bit pattern
      // Exponents this wide also reach subnormals at the low end and infinity at the high end,
      // where 5 times 1e308 overflows.
      case 1: value = mantissa(random) * std::pow(10.0, exponent(random)); break;  // any scale
      // Leaves at most six decimals: 1.23456789 becomes 1234568 / 1e6 = 1.234568.
      case 2: value = std::round(mantissa(random) * 1e6) / 1e6; break;       // short decimals
      // The remainder keeps the sign, so the scale runs from 1e-7 to 1e7 (-13 % 8 is -5). That
      // spans both places where %g changes notation, below 1e-4 and from 1e6 up.
      default: value = mantissa(random) * std::pow(10.0, exponent(random) % 8); break;  // %g cut-overs
    }
    char buffer[max_double_text];
    const std::string text(buffer, format_double(buffer, value));
    // The bits are printed because the six digits of the text do not identify the double.
    ASSERT_EQ(text, stream_text(value)) << "bits " << std::bit_cast<std::uint64_t>(value);
  }
}

}  // namespace
