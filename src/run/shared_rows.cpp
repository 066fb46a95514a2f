#include "run/shared_rows.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <stdexcept>

#include "input/input_file.h"

namespace {

Ranks* sharing_ranks = nullptr;
char rows_tag = 0;

// The text of bytes [offset, offset + length) of the file.
std::string read_range(int fd, std::uint64_t offset, std::uint64_t length) {
  std::string text(static_cast<std::size_t>(length), '\0');
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t got = ::pread(fd, text.data() + done, text.size() - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) throw cannot_read(Input_file::diffusion_kernel);
    done += static_cast<std::size_t>(got);
  }
  return text;
}

// This rank's blocks read and handed on in file order: every rank parses the block it wrote in
// a round, then the rows go to rank 0 one block at a time, so rank 0 holds two blocks at most.
void run_rows_share(Ranks& ranks, const std::string& path, std::size_t n, const std::vector<Kernel_block>& blocks,
                    const Kernel_rows_visitor* visit) {
  const auto me = static_cast<std::size_t>(ranks.rank()), parts = static_cast<std::size_t>(ranks.size());
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw cannot_read(Input_file::diffusion_kernel);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // As the scan reloads its own file (see the one-process second look).
  Kernel_read_rules reload;
  reload.strip_carriage_return = false;
  reload.require_all_lines = false;
  std::vector<double> mine;
  for (std::size_t round = 0; round * parts < blocks.size(); ++round) {
    const std::size_t b = round * parts + me;
    mine.clear();
    if (b < blocks.size()) {
      const Kernel_block& block = blocks[b];
      std::istringstream in(read_range(fd, block.offset, block.length));
      mine.reserve(static_cast<std::size_t>(block.count) * n);
      const auto read = read_kernel_rows(
          in, n,
          [&](std::size_t, std::size_t count, const double* rows) { mine.insert(mine.end(), rows, rows + count * n); },
          reload);
      if (read.rows != block.count) throw std::runtime_error("the kernel file changed while the ranks read it");
    }
    for (std::size_t r = 0; r < parts && round * parts + r < blocks.size(); ++r) {
      const Kernel_block& block = blocks[round * parts + r];
      if (r == 0) {
        if (me == 0) (*visit)(static_cast<std::size_t>(block.first), static_cast<std::size_t>(block.count), mine.data());
        continue;
      }
      std::string bytes;
      if (me == r) append_bytes(bytes, mine.data(), mine.size());
      const std::vector<std::string> got = ranks.gather(bytes, 0);
      if (me != 0) continue;
      std::vector<double> rows(static_cast<std::size_t>(block.count) * n);
      std::size_t at = 0;
      if (!take_bytes(got[r], at, rows.data(), rows.size()) || at != got[r].size())
        throw std::runtime_error("a rank sent rows that do not fit its block");
      (*visit)(static_cast<std::size_t>(block.first), static_cast<std::size_t>(block.count), rows.data());
    }
  }
}

}  // namespace

void share_rows(Ranks& ranks, char tag) {
  if (ranks.size() == 1) return;
  sharing_ranks = &ranks;
  rows_tag = tag;
}

bool visit_shared_rows(const std::string& path, std::size_t n, const std::vector<Kernel_block>& blocks,
                       const Kernel_rows_visitor& visit) {
  if (!sharing_ranks || blocks.empty()) return false;
  struct stat info {};
  const Kernel_block& last = blocks.back();
  if (::stat(path.c_str(), &info) != 0 || static_cast<std::uint64_t>(info.st_size) != last.offset + last.length ||
      last.first + last.count != n)
    return false;
  std::string task(1, rows_tag);
  const std::uint64_t columns = n;
  append_bytes(task, &columns, 1);
  pack_vector(blocks, task);
  task += path;
  sharing_ranks->broadcast(task);
  run_rows_share(*sharing_ranks, path, n, blocks, &visit);
  return true;
}

void serve_rows(Ranks& ranks, std::string_view task) {
  std::size_t at = 0;
  std::uint64_t n = 0;
  std::vector<Kernel_block> blocks;
  if (!take_bytes(task, at, &n, 1) || !unpack_vector(task, at, blocks))
    throw std::runtime_error("a rank received a rows task it cannot read");
  run_rows_share(ranks, std::string(task.substr(at)), static_cast<std::size_t>(n), blocks, nullptr);
}
