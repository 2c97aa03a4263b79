// champbinds-tray: a keeping run (--keep-running) with an icon in the notification area
// instead of a console window, a menu for the page, the start with Windows and a pause, and
// its log in a file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "modes/modes.h"
#include "util/result.h"

namespace tray {

// Runs the tray program as `args` (after the program's name, UTF-8) ask: none, or
// "--profiles FILE". A second start while one runs opens that one's page and returns 0.
int Main(const modes::BuildSettings& build, const std::vector<std::string>& args);

// The value under HKCU\Software\Microsoft\Windows\CurrentVersion\Run that starts the tray
// program with Windows: its name, and its data for the exe at `exe` (the full path, quoted).
inline constexpr const wchar_t* kRunValueName = L"champbinds";
std::wstring RunValueData(const std::filesystem::path& exe);

// Whether the Run value names `exe`; sets it to, or removes it.
bool StartsWithWindows(const std::filesystem::path& exe);
util::Status SetStartWithWindows(const std::filesystem::path& exe, bool on);

// The log file, kept under `limit` bytes: past it, the older half of its lines is dropped.
inline constexpr std::size_t kLogLimit = std::size_t{1} << 20;
class LogFile {
 public:
  explicit LogFile(std::filesystem::path path, std::size_t limit = kLogLimit);
  void Append(std::string_view line);
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::size_t limit_;
  std::optional<std::size_t> size_;
};

}  // namespace tray
