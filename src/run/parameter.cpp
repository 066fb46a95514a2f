#include "run/parameter.h"
// Placeholder; replaced by the run parameters.
Parameter::Parameter() = default;
std::string default_job_name() { return "job"; }
void replace_all(std::string&, const std::string&, const std::string&) {}
