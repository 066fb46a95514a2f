// Fuzzes the diffusion kernel file reader. The matrix size is the field count of the first
// line (at most 8), so a well-formed file of any size up to that is read in full; every other
// file must be refused with Run_exit, and whatever is read must hold only finite values.
#include <cstdio>
#include <string_view>

#include "fuzz_support.h"
#include "files/fields.h"
#include "propagation/kernel_file.h"
#include "core/run_error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::size_t n = count_fields(text.substr(0, text.find('\n')), '\t');
  if (n < 1) n = 1;
  if (n > 8) n = 8;
  const std::string& path = fuzz_support::write_input("kernel", data, size);
  // The reader's own rules, and the scan's reload; the reload also reads in tiny blocks so
  // that lines straddle block ends and the buffer has to grow.
  for (bool reload : {false, true}) {
    Kernel_read_rules rules;
    rules.strip_carriage_return = !reload;
    rules.require_all_lines = !reload;
    if (reload) rules.block_bytes = 7;
    const auto dim = static_cast<Eigen::Index>(n);
    Kernel_matrix kernel = Kernel_matrix::Constant(dim, dim, 0.25);
    try {
      if (!read_kernel_file(path, kernel, rules)) fuzz_support::broken("an existing file did not open");
      for (Eigen::Index c = 0; c < dim; ++c)
        for (Eigen::Index r = 0; r < dim; ++r)
          fuzz_support::require_finite(kernel(r, c), "a kernel entry is not finite");
    } catch (const Run_exit&) {
    }
  }
  return 0;
}
