// Fuzzes the .npy header parser and the .npy kernel reader behind it. The parser must say
// need_more only with a larger `needed` than it was given, never read past what it asks for,
// and agree with itself on every prefix; a header it accepts must read back through the kernel
// reader as a file of that shape (refused with Run_exit when anything is wrong), holding only
// finite values.
#include <cstdio>
#include <string>
#include <string_view>

#include "core/run_error.h"
#include "fuzz_support.h"
#include "propagation/kernel_file.h"
#include "files/npy_header.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // As a stream reader asks for it: a prefix at a time, each as long as the last answer wanted.
  std::size_t have = 0;
  Npy_parse parse = parse_npy_header(bytes.substr(0, have));
  while (parse.status == Npy_parse_status::need_more) {
    if (parse.needed <= have) fuzz_support::broken("need_more without asking for more bytes");
    if (parse.needed > size) break;
    have = parse.needed;
    parse = parse_npy_header(bytes.substr(0, have));
  }
  // The whole input gives the same answer as the prefix that settled it.
  const Npy_parse whole = parse_npy_header(bytes);
  if (parse.status != Npy_parse_status::need_more && whole.status != parse.status)
    fuzz_support::broken("the whole input and the prefix that settled it disagree");
  if (whole.status == Npy_parse_status::ok) {
    if (whole.header.data_offset > size) fuzz_support::broken("values start past the input");
    // The header the writer makes for the same shape is accepted too, and says the same shape.
    if (whole.header.shape.size() == 2 && whole.header.shape[0] < 100000 && whole.header.shape[1] < 100000) {
      const std::string made = npy_header_text(whole.header.shape[0], whole.header.shape[1]);
      const Npy_parse again = parse_npy_header(made);
      if (again.status != Npy_parse_status::ok || again.header.shape != whole.header.shape ||
          again.header.data_offset != made.size() || made.size() % 64 != 0)
        fuzz_support::broken("the writer's header does not read back");
    }
  }
  // Through the kernel reader, as a square file of up to 8 x 8.
  std::size_t n = 2;
  if (whole.status == Npy_parse_status::ok && whole.header.shape.size() == 2 && whole.header.shape[0] >= 1 &&
      whole.header.shape[0] <= 8)
    n = static_cast<std::size_t>(whole.header.shape[0]);
  const std::string& path = fuzz_support::write_input("npy", data, size);
  const auto dim = static_cast<Eigen::Index>(n);
  Kernel_matrix kernel = Kernel_matrix::Constant(dim, dim, 0.25);
  try {
    Kernel_read_rules rules;
    rules.block_bytes = 7;  // blocks of one row: rows straddle reads
    if (!read_kernel_file(path, kernel, rules)) fuzz_support::broken("an existing file did not open");
    for (Eigen::Index c = 0; c < dim; ++c)
      for (Eigen::Index r = 0; r < dim; ++r) fuzz_support::require_finite(kernel(r, c), "a kernel entry is not finite");
  } catch (const Run_exit&) {
  }
  return 0;
}
