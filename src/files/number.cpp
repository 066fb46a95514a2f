#include "files/number.h"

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

// The white space the classic locale skips before a number.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

Parsed_double parse_double(std::string_view text) {
  // The stream takes the longest prefix of the form [+-]digits[.digits][(e|E)[+-]digits]
  // after white space and converts it with strtod, which rounds correctly, as from_chars
  // does. So the fast path scans the same prefix and hands it to from_chars; every case
  // where the two could differ (no digits, a dangling exponent, overflow, underflow) goes
  // to the stream itself.
  const char* p = text.data();
  const char* end = p + text.size();
  while (p != end && is_space(*p)) ++p;
  // One sign at most; from_chars refuses a '+', so the number starts after it.
  const char* start = p;
  if (p != end && *p == '+')
    start = ++p;
  else if (p != end && *p == '-')
    ++p;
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
    if (q == end || !is_digit(*q)) return parse_double_stream(text);  // "1e", "1e+x": fails
    while (q != end && is_digit(*q)) ++q;
    p = q;
  }
  // Whatever follows cannot continue the number (a second '.', a second exponent, any other
  // character), so the stream would stop here too and ignore the rest.
  Parsed_double result;
  auto [last, error] = std::from_chars(start, p, result.value);
  if (error != std::errc() || last != p) return parse_double_stream(text);
  result.ok = true;
  return result;
}

std::size_t number_prefix_length(std::string_view text) {
  if (!parse_double(text).ok) return 0;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p != end && is_space(*p)) ++p;
  if (p != end && (*p == '+' || *p == '-')) ++p;
  while (p != end && is_digit(*p)) ++p;
  if (p != end && *p == '.') {
    ++p;
    while (p != end && is_digit(*p)) ++p;
  }
  if (p != end && (*p == 'e' || *p == 'E')) {
    const char* q = p + 1;
    if (q != end && (*q == '+' || *q == '-')) ++q;
    if (q != end && is_digit(*q)) {
      while (q != end && is_digit(*q)) ++q;
      p = q;
    }
  }
  return static_cast<std::size_t>(p - text.data());
}

char* format_double(char* out, double value) {
  return std::to_chars(out, out + max_double_text, value, std::chars_format::general, 6).ptr;
}

std::string number_text(double value) {
  char buffer[max_double_text];
  return std::string(buffer, format_double(buffer, value));
}

void append_number(std::string& out, double value) {
  char text[max_double_text];
  out.append(text, format_double(text, value));
}
