#pragma once
// Gzip files made by the tests with zlib: one member as gzip writes it, or many small members
// ending in an empty one as bgzip writes them.
#include <zlib.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace test_support {

// One gzip member holding the pieces of text; a full flush after each piece but the last
// lets a test cut the file where the text inflated so far ends exactly with a piece. The
// offsets of those flush points go to flush_points when given.
inline std::string gzip_member(const std::vector<std::string>& pieces, int level = 6,
                               std::vector<std::size_t>* flush_points = nullptr, bool bgzip_extra = false) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  gz_header header{};
  // gzip records the file name; bgzip an extra field "BC" with the member size.
  unsigned char name[] = "network.tsv";
  unsigned char extra[] = {'B', 'C', 2, 0, 0, 0};
  if (bgzip_extra) {
    header.extra = extra;
    header.extra_len = sizeof extra;
  } else {
    header.name = name;
  }
  deflateSetHeader(&z, &header);
  std::string out;
  unsigned char chunk[1 << 16];
  for (std::size_t i = 0; i < pieces.size() || (pieces.empty() && i == 0); ++i) {
    const bool last = i + 1 >= pieces.size();
    const std::string& piece = pieces.empty() ? std::string() : pieces[i];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
    z.avail_in = static_cast<uInt>(piece.size());
    int status;
    do {
      z.next_out = chunk;
      z.avail_out = sizeof chunk;
      status = deflate(&z, last ? Z_FINISH : Z_FULL_FLUSH);
      out.append(reinterpret_cast<char*>(chunk), sizeof chunk - z.avail_out);
    } while (last ? status != Z_STREAM_END : z.avail_out == 0);
    if (!last && flush_points) flush_points->push_back(out.size());
  }
  deflateEnd(&z);
  return out;
}

inline std::string gzip_text(const std::string& text, int level = 6) { return gzip_member({text}, level); }

// bgzip's layout: members of at most member_bytes of text each, then an empty member.
inline std::string bgzip_text(const std::string& text, std::size_t member_bytes = 1000) {
  std::string out;
  for (std::size_t at = 0; at < text.size(); at += member_bytes)
    out += gzip_member({text.substr(at, member_bytes)}, 6, nullptr, true);
  return out + gzip_member({}, 6, nullptr, true);
}

}  // namespace test_support
