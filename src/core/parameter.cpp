#include "core/parameter.h"

#include <ctime>

Parameter::Parameter() : job(default_job_name()) {}

std::string job_name_from_time(const std::tm& local) {
  // asctime's fixed layout: "Sat Dec  6 02:32:05 2025\n". Not thread-safe, but the record
  // is created once, before any thread starts.
  const char* text = std::asctime(&local);
  if (text == nullptr) return {};
  std::string job = text;
  replace_all(job, "\n", "_");
  replace_all(job, " ", "_");
  return job;
}

std::string default_job_name() {
  const std::time_t now = std::time(nullptr);
  const std::tm* local = std::localtime(&now);
  if (local == nullptr) return {};
  return job_name_from_time(*local);
}

void replace_all(std::string& text, const std::string& pattern, const std::string& replacement) {
  if (pattern.empty()) return;
  const std::size_t m = pattern.size();
  if (replacement.find(pattern) != std::string::npos) {
    for (std::size_t at = text.find(pattern); at != std::string::npos;
         at = text.find(pattern, at + replacement.size()))
      text.replace(at, m, replacement);
    return;
  }
  // Every search conceptually restarts from the beginning, so an occurrence formed by a
  // replacement and the text before it is replaced too. Nothing before the last replacement
  // point matched, so an occurrence can start no earlier than m - 1 characters before it;
  // resuming there gives the same result without rescanning the whole prefix.
  std::size_t from = 0;
  for (std::size_t at = text.find(pattern, from); at != std::string::npos;
       at = text.find(pattern, from)) {
    text.replace(at, m, replacement);
    from = at >= m - 1 ? at - (m - 1) : 0;
  }
}

bool kernel_file_format_named(std::string_view name, Kernel_file_format& format) {
  if (name != "text" && name != "npy") return false;
  format = name == "npy" ? Kernel_file_format::npy : Kernel_file_format::text;
  return true;
}

std::string invalid_kernel_file_format_message(std::string_view name) {
  return "Invalid kernel file format " + std::string(name) + " (text or npy)\n";
}
