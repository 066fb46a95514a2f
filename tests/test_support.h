#pragma once
// Helpers shared by the tests: scratch directories, small files, and running the built
// program as a user would.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace test_support {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// The files a job wrote in dir, name (without the job) to contents.
inline std::map<std::string, std::string> job_files(const fs::path& dir, const std::string& job) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(job + "_", 0) == 0) files[name.substr(job.size())] = read_file(entry.path());
  }
  return files;
}

// A fresh directory under the system temp folder, removed when the test ends.
class Scratch_dir {
 public:
  Scratch_dir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "tavenor_";
    if (info) name += std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name)
      if (c == '/') c = '_';
    path_ = fs::temp_directory_path() / (name + "_" + std::to_string(::getpid()));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~Scratch_dir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }
  // Writes a file in the directory and returns its full path as a string.
  std::string file(const std::string& name, const std::string& text) const {
    write_file(path_ / name, text);
    return (path_ / name).string();
  }

 private:
  fs::path path_;
};

// While it lives, the program's memory query answers `value` (bytes, or "throw" to fail), through
// its test-only variable TAVENOR_TEST_AVAILABLE_MEMORY.
class Available_memory_stand_in {
 public:
  explicit Available_memory_stand_in(const std::string& value) {
    ::setenv("TAVENOR_TEST_AVAILABLE_MEMORY", value.c_str(), 1);
  }
  ~Available_memory_stand_in() { ::unsetenv("TAVENOR_TEST_AVAILABLE_MEMORY"); }
  Available_memory_stand_in(const Available_memory_stand_in&) = delete;
  Available_memory_stand_in& operator=(const Available_memory_stand_in&) = delete;
};

struct Run_result {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string shell_quote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

// Runs the built tavenor binary with args in directory dir and captures both streams.
// extra_env is prepended to the command (e.g. "OMP_NUM_THREADS=1"); standard error may be sent
// to a given device (a terminal) instead, and is then not captured. The streams are captured
// in files in capture_dir (dir by default).
inline Run_result run_tavenor(const fs::path& dir, const std::vector<std::string>& args,
                              const std::string& extra_env = "", const std::string& err_device = "",
                              const fs::path& capture_dir = {}) {
  const fs::path capture = capture_dir.empty() ? dir : capture_dir;
  fs::path out = capture / ".stdout", err = err_device.empty() ? capture / ".stderr" : fs::path(err_device);
  std::string command = "cd " + shell_quote(dir.string()) + " && " + extra_env + " " +
                        shell_quote(TAVENOR_BINARY);
  for (const auto& arg : args) {
    command += ' ';
    command += shell_quote(arg);
  }
  command += " >" + shell_quote(out.string()) + " 2>" + shell_quote(err.string()) + " </dev/null";
  int raw = std::system(command.c_str());
  Run_result result;
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  result.out = read_file(out);
  fs::remove(out);
  if (err_device.empty()) {
    result.err = read_file(err);
    fs::remove(err);
  }
  return result;
}

}  // namespace test_support
