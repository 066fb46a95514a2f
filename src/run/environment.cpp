/*
 * Gathers the three environment settings into one value for the run context. An unrecognised value
 * counts as an unset one, so nothing here reports an error.
 */
#include "run/environment.h"

#include <cstdlib>
#include <string_view>

Kernel_method kernel_method_from_environment() {
  const char* value = std::getenv("TAVENOR_KERNEL_METHOD");
  if (value == nullptr) return Kernel_method::automatic;
  // The view makes == compare characters, where two char pointers would compare addresses. The
  // match is exact and case-sensitive: "Dense" gives automatic.
  const std::string_view name(value);
  if (name == "expansion") return Kernel_method::expansion;
  if (name == "dense") return Kernel_method::dense;
  return Kernel_method::automatic;
}

Kernel_memory kernel_memory_from_environment() {
  const char* value = std::getenv("TAVENOR_KERNEL_MEMORY");
  if (value == nullptr) return Kernel_memory::automatic;
  const std::string_view name(value);
  if (name == "stream") return Kernel_memory::stream;
  if (name == "matrix") return Kernel_memory::matrix;
  return Kernel_memory::automatic;
}

std::optional<std::uint64_t> list_memory_from_environment() {
  const char* value = std::getenv("TAVENOR_LIST_MEMORY");
  if (value == nullptr) return std::nullopt;
  char* end = nullptr;
  const unsigned long long bytes = std::strtoull(value, &end, 10);
  // end == value means that no number was read, and a character left at end means trailing text,
  // so "12k" gives no cap rather than 12.
  if (end == value || *end != '\0') return std::nullopt;
  return static_cast<std::uint64_t>(bytes);
}

Run_settings settings_from_environment() {
  Run_settings settings;
  settings.kernel_method = kernel_method_from_environment();
  settings.kernel_memory = kernel_memory_from_environment();
  settings.list_memory = list_memory_from_environment();
  return settings;
}
