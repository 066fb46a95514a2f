#pragma once
// Which kernel a run computes: its kind and its one parameter, one value from the command
// line (Parameter::kernel) to the rank plan, the paths, the memory plan, the file names and
// the packages. Today one kind, the diffusion kernel exp(-beta L) with its beta (-d). Each
// kind is dispatched in one place, propagation/kernel_kinds.cpp.
enum class Kernel_kind { diffusion };

struct Kernel_description {
  Kernel_kind kind = Kernel_kind::diffusion;
  double parameter = 0.01;  // the diffusion kernel's beta
};
