// The champbinds executable on Windows: everything happens in the library's entry.
#include <windows.h>

#include "main.h"

int wmain() {
  // Before anything else loads a DLL (discovery's listing starts processes; the console and
  // WinHTTP load system libraries): every DLL the process loads from now on comes from the
  // system folder, never from the exe's folder or the current one.
  ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  return entry::Main(entry::BuildSettings{opsys::ForPlatform(CHAMPBINDS_PLATFORM),
                                          CHAMPBINDS_DATADRAGON_URL});
}
