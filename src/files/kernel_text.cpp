#include "files/kernel_text.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "files/number.h"

namespace {

// Powers of ten that are exact doubles (10^22 is the last one).
constexpr double exact_powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// a * 10^k in at most two roundings (|k| <= 44), so within 2.3e-16 relative of the truth.
double scale_by_power(double a, int k) {
  if (k >= 0) return k <= 22 ? a * exact_powers[k] : a * 1e22 * exact_powers[k - 22];
  k = -k;
  return k <= 22 ? a / exact_powers[k] : a / 1e22 / exact_powers[k - 22];
}

// The 6 significant digits of a (positive) and the decimal exponent of the first, as %.6g
// rounds them. Scaling into [1e5, 1e6) is off by at most 3e-10 there, so the rounding is
// certain unless the fraction is that close to a half; false for such values and for zero,
// non-finite and extreme ones, which the general routines take.
bool six_digits(double a, std::uint32_t& digits, int& exponent) {
  // Within these bounds the scaling power stays within +-44.
  if (!(a >= 1e-38 && a < 1e48)) return false;
  // The binary exponent (a is normal here) times log10(2), rounded down: the decimal
  // exponent or one less.
  std::uint64_t bits;
  std::memcpy(&bits, &a, sizeof bits);
  const int binary = static_cast<int>(bits >> 52) - 1023;
  exponent = binary >= 0 ? binary * 1233 >> 12 : -((-binary * 1233 + 4095) >> 12);
  double scaled = scale_by_power(a, 5 - exponent);
  if (scaled >= 1e6) {
    ++exponent;
    scaled = scale_by_power(a, 5 - exponent);
  } else if (scaled < 1e5) {
    --exponent;
    scaled = scale_by_power(a, 5 - exponent);
  }
  if (!(scaled >= 1e5 && scaled < 1e6)) return false;
  const double whole = static_cast<double>(static_cast<std::uint32_t>(scaled));  // scaled > 0
  const double fraction = scaled - whole;
  if (std::fabs(fraction - 0.5) < 1e-9) return false;
  digits = static_cast<std::uint32_t>(whole) + (fraction > 0.5 ? 1 : 0);
  if (digits == 1000000) {
    digits = 100000;
    ++exponent;
  }
  return true;
}

}  // namespace

char* format_kernel_value(char* out, double value) {
  std::uint32_t digits = 0;
  int exponent = 0;
  if (!six_digits(std::fabs(value), digits, exponent)) return format_double(out, value);
  char text[6];
  for (int i = 5; i >= 0; --i) {
    text[i] = static_cast<char>('0' + digits % 10);
    digits /= 10;
  }
  int significant = 6;
  while (significant > 1 && text[significant - 1] == '0') --significant;

  if (value < 0) *out++ = '-';
  if (exponent < -4 || exponent >= 6) {
    *out++ = text[0];
    if (significant > 1) {
      *out++ = '.';
      for (int i = 1; i < significant; ++i) *out++ = text[i];
    }
    *out++ = 'e';
    *out++ = exponent < 0 ? '-' : '+';
    int e = exponent < 0 ? -exponent : exponent;
    if (e >= 100) {
      *out++ = static_cast<char>('0' + e / 100);
      e %= 100;
    }
    *out++ = static_cast<char>('0' + e / 10);
    *out++ = static_cast<char>('0' + e % 10);
  } else if (exponent >= 0) {
    for (int i = 0; i <= exponent; ++i) *out++ = text[i];
    if (significant > exponent + 1) {
      *out++ = '.';
      for (int i = exponent + 1; i < significant; ++i) *out++ = text[i];
    }
  } else {
    *out++ = '0';
    *out++ = '.';
    for (int i = 0; i < -exponent - 1; ++i) *out++ = '0';
    for (int i = 0; i < significant; ++i) *out++ = text[i];
  }
  return out;
}

Parsed_double parse_kernel_value(std::string_view text) {
  // [-]digits[.digits][e[+-]digits] with at most 15 significant digits and a decimal
  // exponent within +-22: mantissa and power of ten are exact doubles, so one multiplication
  // or division rounds correctly, as the stream does. Anything else goes to parse_double.
  const char* p = text.data();
  const char* const end = p + text.size();
  bool negative = false;
  if (p != end && *p == '-') {
    negative = true;
    ++p;
  }
  std::uint64_t mantissa = 0;
  int significant = 0, exponent = 0;
  bool any_digit = false;
  while (p != end && *p >= '0' && *p <= '9') {
    mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
    significant += mantissa != 0;
    any_digit = true;
    ++p;
  }
  if (p != end && *p == '.') {
    ++p;
    while (p != end && *p >= '0' && *p <= '9') {
      mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
      significant += mantissa != 0;
      --exponent;
      any_digit = true;
      ++p;
    }
  }
  if (!any_digit || significant > 15) return parse_double(text);
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool negative_exponent = false;
    if (p != end && (*p == '+' || *p == '-')) negative_exponent = *p++ == '-';
    int written = 0, digits = 0;
    while (p != end && *p >= '0' && *p <= '9' && digits < 4) {
      written = written * 10 + (*p - '0');
      ++digits;
      ++p;
    }
    if (digits == 0 || digits == 4) return parse_double(text);
    exponent += negative_exponent ? -written : written;
  }
  if (p != end) return parse_double(text);  // text after the number: let the stream decide
  Parsed_double result;
  result.ok = true;
  if (mantissa == 0) {
    result.value = negative ? -0.0 : 0.0;
    return result;
  }
  if (exponent < -22 || exponent > 22) return parse_double(text);
  const double m = static_cast<double>(mantissa);
  const double magnitude = exponent >= 0 ? m * exact_powers[exponent] : m / exact_powers[-exponent];
  result.value = negative ? -magnitude : magnitude;
  return result;
}

double kernel_value_through_text(double value) {
  // The text holds digits x 10^(exponent - 5); with both factors exact doubles one division
  // or multiplication rounds that correctly, as the reader does.
  std::uint32_t digits = 0;
  int exponent = 0;
  if (!six_digits(std::fabs(value), digits, exponent) || exponent < -17 || exponent > 27) {
    char text[max_double_text + 1];
    char* end = format_kernel_value(text, value);
    return parse_kernel_value(std::string_view(text, static_cast<std::size_t>(end - text))).value;
  }
  const int k = 5 - exponent;
  const double rounded = k >= 0 ? digits / exact_powers[k] : digits * exact_powers[-k];
  return value < 0 ? -rounded : rounded;
}
