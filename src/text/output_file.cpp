/*
 * Wraps a C stream whose first failure sticks in failed_, so that close(), called directly or by
 * the destructor, can judge the whole file.
 */
#include "text/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

Output_file::Output_file(std::string path) : path_(std::move(path)) {
  file_ = std::fopen(path_.c_str(), "wb");
  if (!file_) return;
  struct stat info {};
  // If fstat fails, the file counts as not regular and close() never removes it.
  regular_ = ::fstat(::fileno(file_), &info) == 0 && S_ISREG(info.st_mode);
}

Output_file::~Output_file() {
  if (file_) close();
}

bool Output_file::write(std::string_view text) {
  if (!file_ || failed_) return false;
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) failed_ = true;
  return !failed_;
}

bool Output_file::flush() {
  if (!file_ || failed_) return false;
  if (std::fflush(file_) != 0) failed_ = true;
  return !failed_;
}

bool Output_file::close() {
  if (!file_) return false;
  // Buffered text may reach the disk only here, so a full disk can first show now.
  if (std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  // A device such as /dev/full is never removed: only what this run made can go.
  if (failed_ && regular_) ::unlink(path_.c_str());
  return !failed_;
}

Write_status write_whole_file(const std::string& path, std::string_view text) {
  Output_file file(path);
  if (!file.is_open()) return Write_status::cannot_open;
  // The result can be dropped because failed_ carries it to close().
  file.write(text);
  return file.close() ? Write_status::written : Write_status::write_failed;
}
