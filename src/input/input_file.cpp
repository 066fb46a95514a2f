#include "input/input_file.h"

#include <csignal>
#include <fstream>

#include "core/stop.h"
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

namespace {

// While it lives, the stop signals' handlers interrupt a system call instead of restarting it:
// an open of a FIFO that no one writes to waits for good, and with the restart a first Ctrl-C
// or SIGTERM would only be noted and never acted on. Only around an open: the streams' reads
// and writes keep their restart.
class Signals_interrupt_open {
 public:
  Signals_interrupt_open() {
    for (std::size_t k = 0; k < std::size(signals_); ++k) {
      struct sigaction action {};
      if (::sigaction(signals_[k], nullptr, &action) != 0) continue;
      if (action.sa_handler == SIG_DFL || action.sa_handler == SIG_IGN || !(action.sa_flags & SA_RESTART)) continue;
      saved_[k] = action;
      changed_[k] = true;
      action.sa_flags &= ~SA_RESTART;
      ::sigaction(signals_[k], &action, nullptr);
    }
  }
  ~Signals_interrupt_open() {
    for (std::size_t k = 0; k < std::size(signals_); ++k)
      if (changed_[k]) ::sigaction(signals_[k], &saved_[k], nullptr);
  }
  Signals_interrupt_open(const Signals_interrupt_open&) = delete;
  Signals_interrupt_open& operator=(const Signals_interrupt_open&) = delete;

 private:
  static constexpr int signals_[] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction saved_[3] {};
  bool changed_[3] = {false, false, false};
};

}  // namespace

std::unique_ptr<std::istream> open_input(const std::string& path, Input_file which) {
  auto file = std::make_unique<std::ifstream>();
  throw_if_stop_requested();
  {
    const Signals_interrupt_open interruptible;
    file->open(path, std::ios::binary);
  }
  // A stop that interrupted the open ends the run as stopped, not as a file not found.
  throw_if_stop_requested();
  if (!*file) throw cannot_read(which);
  if (!starts_with_gzip_magic(*file, which)) return file;
  return std::make_unique<Gzip_stream>(std::move(file), path, std::string(1, static_cast<char>(gzip_magic_first)));
}
