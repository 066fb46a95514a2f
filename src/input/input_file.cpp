#include "input/input_file.h"

#include <fstream>

#include "input/gzip_buffer.h"

namespace {

constexpr int gzip_magic_first = 0x1f;
constexpr int gzip_magic_second = 0x8b;

// Whether file starts with the gzip magic bytes. Looks through the file buffer so that a pipe
// works too: the first byte is taken and put back (it is still in the buffer just filled),
// the second only peeked. When it returns true the first byte has been consumed.
bool starts_with_gzip_magic(std::ifstream& file, Input_file which) {
  std::streambuf& buffer = *file.rdbuf();
  try {
    const int first = buffer.sbumpc();
    if (first == std::char_traits<char>::eof()) return false;
    if (first != gzip_magic_first) {
      buffer.sungetc();
      return false;
    }
    if (buffer.sgetc() == gzip_magic_second) return true;
    // Text starting with 1f: the byte goes back by a seek; only a pipe that delivered it
    // alone in its first read cannot take it back, and no input file of ours starts so.
    if (buffer.sungetc() == std::char_traits<char>::eof()) throw cannot_read(which);
    return false;
  } catch (const std::ios_base::failure&) {
    // Opened but unreadable (a directory): the reader meets the same error and reports it
    // as it reports any unreadable file.
    return false;
  }
}

}  // namespace

Run_exit cannot_read(Input_file which) {
  switch (which) {
    case Input_file::network:
      return fail_stderr("Did not open up the file containing PPI network, please check again!\n");
    case Input_file::gene_list:
      return fail_stderr("Did not open up the gene list file!\n");
    case Input_file::diffusion_kernel:
      return fail_stderr("Unable to open the diffusion kernel file!\n", true);
    case Input_file::gene_importance:
      break;
    case Input_file::gene_sets:
      return fail_stderr("Cannot open the gene set file given with --gene_sets!\n");
    case Input_file::id_map:
      return fail_stderr("Cannot open the identifier map given with --id_map!\n");
  }
  return fail_stderr("Cannot open the gene importance file!\n");
}

std::unique_ptr<std::istream> open_input(const std::string& path, Input_file which) {
  auto file = std::make_unique<std::ifstream>(path, std::ios::binary);
  if (!*file) throw cannot_read(which);
  if (!starts_with_gzip_magic(*file, which)) return file;
  return std::make_unique<Gzip_stream>(std::move(file), path, std::string(1, static_cast<char>(gzip_magic_first)));
}
