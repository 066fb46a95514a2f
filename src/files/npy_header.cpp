/*
 * Parses a .npy header from however many leading bytes the caller has, and writes the header of a
 * two-dimensional array of doubles. Parsing checks magic, version and length in turn, asks for
 * more bytes whenever the next part is incomplete, then hands the dict text to a strict tokenizer
 * that fills the result. Nothing is kept between calls, so after need_more the caller parses again
 * from the first byte.
 */
#include "files/npy_header.h"

#include <limits>

namespace {

// numpy.lib.format.ARRAY_ALIGN: the values start at a multiple of this.
constexpr std::size_t array_align = 64;

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A reader of the dict literal, one token at a time; any surprise makes it fail.
class Literal {
 public:
  explicit Literal(std::string_view text) : text_(text) {}

  void skip_blanks() {
    while (at_ < text_.size() && blank(text_[at_])) ++at_;
  }
  // A failed take moves past blanks only, so a caller can go on to try another character at the
  // same place.
  bool take(char c) {
    skip_blanks();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool peek(char c) {
    skip_blanks();
    return at_ < text_.size() && text_[at_] == c;
  }
  bool string(std::string& out) {
    skip_blanks();
    if (at_ >= text_.size() || (text_[at_] != '\'' && text_[at_] != '"')) return false;
    const char quote = text_[at_++];
    out.clear();
    while (at_ < text_.size() && text_[at_] != quote) {
      if (text_[at_] == '\\') return false;  // numpy writes no escapes in these keys
      out += text_[at_++];
    }
    if (at_ >= text_.size()) return false;
    ++at_;
    return true;
  }
  bool word(std::string_view w) {
    skip_blanks();
    // substr does not throw here, since at_ never passes the end; near the end it gives a shorter
    // piece, which fails to match.
    if (text_.substr(at_, w.size()) != w) return false;
    at_ += w.size();
    return true;
  }
  bool whole(std::uint64_t& out) {
    skip_blanks();
    const std::size_t start = at_;
    out = 0;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
      const auto digit = static_cast<std::uint64_t>(text_[at_] - '0');
      // Tests before multiplying, since unsigned arithmetic would wrap unnoticed:
      // 18446744073709551615 still passes, and with a last digit of 6 it is refused.
      if (out > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
      out = out * 10 + digit;
      ++at_;
    }
    if (at_ == start) return false;
    if (at_ < text_.size() && text_[at_] == 'L') ++at_;  // Python 2's long integers
    return true;
  }
  bool at_end() {
    skip_blanks();
    return at_ == text_.size();
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

// Reads a tuple of any length: () gives no extents, (3,) one, and both (3, 4) and (3, 4,) two, the
// last comma being optional from two extents on.
bool shape_of(Literal& in, std::vector<std::uint64_t>& shape) {
  if (!in.take('(')) return false;
  shape.clear();
  while (!in.take(')')) {
    std::uint64_t extent = 0;
    if (!in.whole(extent)) return false;
    shape.push_back(extent);
    if (!in.take(',')) {
      if (!in.take(')')) return false;
      // (3) is not a tuple; (3,) is.
      return shape.size() != 1;
    }
  }
  return true;
}

// The shape's text, from its "(" to its ")", when the dict names a shape that does not read as
// one ((-1, -1) say): the refusal then names it instead of blaming the header's length. Empty
// when there is no such shape or it is not plain printable ASCII fit to quote.
std::string unreadable_shape(std::string_view text) {
  const std::size_t key = text.find("'shape'");
  if (key == std::string_view::npos) return {};
  const std::size_t open = text.find('(', key);
  const std::size_t close = open == std::string_view::npos ? open : text.find(')', open);
  if (close == std::string_view::npos || close - open > 80) return {};
  const std::string_view shape = text.substr(open, close - open + 1);
  for (const char c : shape)
    if (c < ' ' || c > '~') return {};
  Literal in(shape);
  std::vector<std::uint64_t> extents;
  if (shape_of(in, extents) && in.at_end()) return {};
  return std::string(shape);
}

// The dict of the header: exactly the three keys, each once, in any order.
bool dict_of(std::string_view text, Npy_header& header) {
  Literal in(text);
  if (!in.take('{')) return false;
  // The flags send a repeated key to the last branch, as if unknown, and show at the end that none
  // is missing.
  bool descr = false, order = false, shape = false;
  while (!in.take('}')) {
    std::string key;
    if (!in.string(key) || !in.take(':')) return false;
    if (key == "descr" && !descr) {
      if (!in.string(header.descr)) return false;
      descr = true;
    } else if (key == "fortran_order" && !order) {
      if (in.word("True"))
        header.fortran_order = true;
      else if (in.word("False"))
        header.fortran_order = false;
      else
        return false;
      order = true;
    } else if (key == "shape" && !shape) {
      if (!shape_of(in, header.shape)) return false;
      shape = true;
    } else {
      return false;
    }
    // After a comma the loop's own test takes the brace, so the ", }" that npy_header_text writes
    // reads as well as a plain "}".
    if (!in.take(',')) {
      if (!in.take('}')) return false;
      break;
    }
  }
  return descr && order && shape && in.at_end();
}

Npy_parse bad(std::string problem) {
  Npy_parse result;
  result.status = Npy_parse_status::bad;
  result.problem = std::move(problem);
  return result;
}

Npy_parse need(std::size_t bytes) {
  Npy_parse result;
  result.status = Npy_parse_status::need_more;
  result.needed = bytes;
  return result;
}

}  // namespace

Npy_parse parse_npy_header(std::string_view bytes) {
  const std::size_t magic_size = npy_magic.size();
  // Compares only as much of the magic as there are bytes: three matching bytes, or none at all,
  // lead to need_more rather than not_npy.
  if (bytes.substr(0, magic_size) != npy_magic.substr(0, std::min(bytes.size(), magic_size))) {
    Npy_parse result;
    result.status = Npy_parse_status::not_npy;
    return result;
  }
  if (bytes.size() < magic_size + 2) return need(magic_size + 2);
  Npy_parse result;
  result.header.major = static_cast<unsigned char>(bytes[6]);
  result.header.minor = static_cast<unsigned char>(bytes[7]);
  const unsigned major = result.header.major;
  if (major < 1 || major > 3)
    return bad("is a .npy file of version " + std::to_string(major) + "." + std::to_string(result.header.minor) +
               ", where Tavenor reads versions 1, 2 and 3");
  const std::size_t length_bytes = major == 1 ? 2 : 4;
  const std::size_t preamble = magic_size + 2 + length_bytes;
  if (bytes.size() < preamble) return need(preamble);
  std::uint64_t length = 0;
  // Lowest byte first: 0x76 0x00 gives 118. The cast to unsigned char keeps a byte above 0x7f from
  // spreading its sign over the higher bits.
  for (std::size_t k = 0; k < length_bytes; ++k)
    length |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[magic_size + 2 + k])) << (8 * k);
  // Comes before the request for more bytes, so a damaged four-byte length cannot make the caller
  // fetch up to 4 GiB.
  if (length > npy_header_limit)
    return bad("has a header length of " + std::to_string(length) + " bytes, more than a .npy header takes");
  const std::size_t end = preamble + static_cast<std::size_t>(length);
  if (bytes.size() < end) return need(end);
  std::string_view text = bytes.substr(preamble, static_cast<std::size_t>(length));
  if (text.empty() || text.back() != '\n' || !dict_of(text, result.header)) {
    const std::string shape = unreadable_shape(text);
    if (!shape.empty()) return bad("has the shape " + shape + ", which is not a tuple of whole numbers of 0 or more");
    return bad("has a header that does not end where its length (" + std::to_string(length) + " bytes) says");
    if (major == 1)
      for (char c : text)
        if (static_cast<unsigned char>(c) > 127) return bad("has a version 1 header that is not ASCII");
  }
  result.status = Npy_parse_status::ok;
  result.header.data_offset = end;
  return result;
}

// The dict promises little-endian doubles stored row by row, so the values written after this text
// must follow that layout.
std::string npy_header_text(std::uint64_t rows, std::uint64_t columns) {
  std::string dict = "{'descr': '<f8', 'fortran_order': False, 'shape': (" + std::to_string(rows) + ", " +
                     std::to_string(columns) + "), }";
  const std::size_t preamble = npy_magic.size() + 4;
  // Rounds preamble, dict and line end up to a multiple of 64: for 3 by 3, 10 + 59 + 1 = 70
  // becomes 128, so 58 spaces are added.
  const std::size_t total = (preamble + dict.size() + 1 + array_align - 1) / array_align * array_align;
  dict.append(total - preamble - dict.size() - 1, ' ');
  dict += '\n';
  const std::size_t length = dict.size();
  std::string text(npy_magic);
  text += static_cast<char>(1);
  text += static_cast<char>(0);
  // Two bytes are enough: even two 20-digit extents fit in 128 bytes in all, which makes the
  // length 118.
  text += static_cast<char>(length & 0xff);
  text += static_cast<char>((length >> 8) & 0xff);
  return text + dict;
}
