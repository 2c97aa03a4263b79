// Running another program and collecting what it prints.
#pragma once

#include <string>
#include <vector>

#include "util/result.h"

namespace process {

// Runs `program`, found through the executable search path, with `args` as separate
// arguments (no shell). Its standard input is the null device and its standard error is
// discarded. Waits for it to end and returns everything it wrote to standard output.
// Fails when it cannot be started or ends with a status other than 0.
util::Result<std::string> Output(const std::string& program, const std::vector<std::string>& args);

}  // namespace process
