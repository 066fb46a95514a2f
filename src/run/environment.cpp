#include "run/environment.h"

#include <cstdlib>
#include <string_view>

Kernel_method kernel_method_from_environment() {
  const char* value = std::getenv("TAVENOR_KERNEL_METHOD");
  if (value == nullptr) return Kernel_method::automatic;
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

Run_settings settings_from_environment() {
  Run_settings settings;
  settings.kernel_method = kernel_method_from_environment();
  settings.kernel_memory = kernel_memory_from_environment();
  return settings;
}
