#include "text/number.h"

#include <cctype>
#include <charconv>
#include <sstream>

Parsed_double parse_double_stream(std::string_view text) {
  std::istringstream in{std::string(text)};
  Parsed_double result;
  in >> result.value;
  result.ok = !in.fail();
  return result;
}

namespace {
bool is_digit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

Parsed_double parse_double(std::string_view text) {
  // Fast path for the plain decimal text every writer produces: [-]digits[.digits][e[+-]digits]
  // ending at the end of the text or at white space. Anything else, and anything out of range,
  // goes to the stream, so the two can never disagree.
  const char* p = text.data();
  const char* end = p + text.size();
  const char* start = p;
  if (p != end && *p == '-') ++p;
  const char* mantissa = p;
  while (p != end && is_digit(*p)) ++p;
  bool digits = p != mantissa;
  if (p != end && *p == '.') {
    ++p;
    const char* fraction = p;
    while (p != end && is_digit(*p)) ++p;
    digits = digits || p != fraction;
  }
  if (!digits) return parse_double_stream(text);
  if (p != end && (*p == 'e' || *p == 'E')) {
    const char* q = p + 1;
    if (q != end && (*q == '+' || *q == '-')) ++q;
    if (q == end || !is_digit(*q)) return parse_double_stream(text);
    while (q != end && is_digit(*q)) ++q;
    p = q;
  }
  if (p != end && !std::isspace(static_cast<unsigned char>(*p))) return parse_double_stream(text);
  Parsed_double result;
  auto [last, error] = std::from_chars(start, p, result.value);
  if (error != std::errc() || last != p) return parse_double_stream(text);
  result.ok = true;
  return result;
}

char* format_double(char* out, double value) {
  return std::to_chars(out, out + max_double_text, value, std::chars_format::general, 6).ptr;
}

std::string number_text(double value) {
  char buffer[max_double_text];
  return std::string(buffer, format_double(buffer, value));
}
