// Running another program and collecting what it prints.
#pragma once

#include <string>
#include <vector>

#include "util/result.h"

namespace process {

// Where `program` is found through the executable search path: the directories of PATH in
// order (on Windows, each trying the extensions of PATHEXT). Fails with "cannot start
// <program>: <why>" when it is in none of them.
util::Result<std::string> Find(const std::string& program);

// Runs `program`, found as Find finds it, with `args` as separate arguments (no shell;
// on Windows a .bat or .cmd runs through cmd.exe). Its standard input is the null device
// and its standard error is discarded. Waits for it to end and returns everything it wrote
// to standard output. Fails when it cannot be started or ends with a status other than 0.
util::Result<std::string> Output(const std::string& program, const std::vector<std::string>& args);

}  // namespace process
