// Where the profiles file lives on Windows: the roaming application-data folder.
#include <windows.h>

#include "profiles/profiles.h"

namespace profiles {

std::optional<std::filesystem::path> DefaultPath() {
  // The variable, not SHGetKnownFolderPath: that would make the exe import shell32, which is
  // not one of the system's known DLLs.
  wchar_t buffer[32768];
  const DWORD n = ::GetEnvironmentVariableW(L"APPDATA", buffer, 32768);
  if (n == 0 || n >= 32768) return std::nullopt;
  std::filesystem::path folder(std::wstring(buffer, n));
  if (!folder.is_absolute()) return std::nullopt;
  return folder / L"champbinds" / L"profiles.json";
}

}  // namespace profiles
