// The champbinds executable on Windows: everything happens in the library's entry.
#include <windows.h>

#include <string>
#include <vector>

#include "main.h"
#include "util/wide.h"

// wmain: the arguments as the UTF-16 the system holds them in, so that a name such as
// "Nunu & Willump" or a path under a user folder with any letters arrives intact.
int wmain(int argc, wchar_t** argv) {
  // Before anything else loads a DLL (discovery's listing starts processes; the console and
  // WinHTTP load system libraries): every DLL the process loads from now on comes from the
  // system folder, never from the exe's folder or the current one.
  ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(util::ToUtf8(argv[i]));
  return entry::Main(entry::BuildSettings{opsys::ForPlatform(CHAMPBINDS_PLATFORM),
                                          CHAMPBINDS_DATADRAGON_URL},
                     args);
}
