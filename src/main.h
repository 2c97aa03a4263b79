// The entry of champbinds: the command line, and the mode it asks for.
#pragma once

#include <string>
#include <vector>

#include "modes/modes.h"

namespace entry {

using BuildSettings = modes::BuildSettings;

// Runs the program as the command line `args` (the arguments after the program's name, in
// UTF-8) asks: by default discovery, then the later stages. Returns the exit status (0, or
// 2 for a command line that cannot be used); fatal failures end the process with status 1
// after their log line.
int Main(const BuildSettings& build, const std::vector<std::string>& args = {});

// The program's version, "0.1.0".
const char* Version();

}  // namespace entry
