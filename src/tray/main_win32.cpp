// The champbinds-tray executable: a Windows program without a console; everything happens
// in the tray's own code.
#include <windows.h>

#include <string>
#include <vector>

#include "tray/tray.h"
#include "util/wide.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // As in champbinds.exe: every DLL loaded from now on comes from the system folder.
  ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  // The C runtime's own split of the command line, as wmain would get it.
  std::vector<std::string> args;
  for (int i = 1; i < __argc; ++i) args.push_back(util::ToUtf8(__wargv[i]));
  return tray::Main(modes::BuildSettings{opsys::ForPlatform(CHAMPBINDS_PLATFORM), CHAMPBINDS_DATADRAGON_URL},
                    args);
}
