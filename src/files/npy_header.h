#pragma once
// The header of a NumPy .npy file (the format of numpy.save; see numpy.lib.format): the magic
// "\x93NUMPY", a major and a minor version byte, the header's length (2 bytes little-endian
// in version 1, 4 bytes in versions 2 and 3), then a Python dict literal with the keys
// 'descr', 'fortran_order' and 'shape', padded with spaces and ended by "\n". The values
// follow it. Pure functions over bytes, so the fuzz target can call them directly.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The magic that starts every .npy file: a reader tells the format by it, never by the name.
inline constexpr std::string_view npy_magic{"\x93NUMPY", 6};

// A header longer than this is refused before it is read: numpy writes a few dozen bytes, and
// a cut or forged length field must not make the reader allocate gigabytes.
inline constexpr std::size_t npy_header_limit = std::size_t{1} << 16;

struct Npy_header {
  unsigned major = 0, minor = 0;
  std::size_t data_offset = 0;  // bytes before the first value: the preamble and the dict
  std::string descr;            // the dtype as numpy spells it: "<f8"
  bool fortran_order = false;
  std::vector<std::uint64_t> shape;
};

enum class Npy_parse_status {
  ok,
  need_more,  // bytes is a proper prefix of a header: `needed` bytes are wanted in all
  not_npy,    // bytes does not start with the magic
  bad,        // a .npy header that is wrong; `problem` says what, for a message
};

struct Npy_parse {
  Npy_parse_status status = Npy_parse_status::need_more;
  std::size_t needed = 0;
  std::string problem;  // "its header does not end where its length says", say
  Npy_header header;
};

// Parses the header at the start of bytes. A caller reading a stream starts with no bytes
// and reads up to `needed` while the status is need_more: needed only grows, and never
// reaches past the header's end. Never throws but std::bad_alloc.
Npy_parse parse_npy_header(std::string_view bytes);

// The version 1 header of a C-order array of little-endian float64 of the given shape, as
// numpy.save writes it (padded so that the values start at a multiple of 64 bytes).
std::string npy_header_text(std::uint64_t rows, std::uint64_t columns);
