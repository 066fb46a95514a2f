#include "input/input_file.h"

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
  }
  return fail_stderr("Cannot open the gene importance file!\n");
}

std::ifstream open_input(const std::string& path, Input_file which) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw cannot_read(which);
  return in;
}
