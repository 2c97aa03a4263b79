// What Windows and a player see of champbinds.exe and champbinds-tray.exe before they run: a
// manifest that asks for no more rights than the player's and names Windows 10 and 11 (the
// tray's also drawn for each monitor's scale), the programs' icon, and a version resource
// that names the program and its version.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/wide.h"

namespace {

// `path` comes from a build-time definition; `fileName` is the name the version resource must
// give.
struct Exe {
  const char* path;
  const char* fileName;
};
const Exe kExes[] = {{CHAMPBINDS_EXE, "champbinds.exe"}, {CHAMPBINDS_TRAY_EXE, "champbinds-tray.exe"}};

// Loading as a data file maps the image without running its code. Failures return "(no module)" or
// "(none)", so a failed lookup shows up in the expectation's message.
std::string resource(const Exe& exe, LPCWSTR type) {
  const HMODULE module = ::LoadLibraryExW(util::ToWide(exe.path).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) return "(no module)";
  const HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(1), type);
  std::string data = "(none)";
  if (found != nullptr) {
    const auto* bytes = static_cast<const char*>(::LockResource(::LoadResource(module, found)));
    // The bytes are copied before FreeLibrary unmaps the image they live in.
    data.assign(bytes, ::SizeofResource(module, found));
  }
  ::FreeLibrary(module);
  return data;
}

TEST(ExeResources, TheManifestsRunAsTheInvokerOnWindows10And11) {
  for (const Exe& exe : kExes) {
    const std::string manifest = resource(exe, MAKEINTRESOURCEW(24));  // RT_MANIFEST
    // The checks look for exact text, so a manifest that differs only in spacing or attribute
    // order fails.
    EXPECT_NE(manifest.find(R"(<requestedExecutionLevel level="asInvoker" uiAccess="false"/>)"), std::string::npos)
        << exe.fileName << "\n" << manifest;
    EXPECT_NE(manifest.find(R"(<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>)"), std::string::npos)
        << exe.fileName << "\n" << manifest;
    // The tray program draws its icon and menu for each monitor's scale; the console one
    // leaves its window to the console.
    const bool perMonitor = manifest.find(">PerMonitorV2, PerMonitor</dpiAwareness>") != std::string::npos &&
                            manifest.find(">true/pm</dpiAware>") != std::string::npos;
    // Per-monitor awareness is required for the tray program and forbidden for the console one.
    EXPECT_EQ(perMonitor, std::string(exe.fileName) == "champbinds-tray.exe") << exe.fileName << "\n" << manifest;
  }
}

TEST(ExeResources, BothCarryTheProgramsIconInEverySizeTheShellAsksFor) {
  for (const Exe& exe : kExes) {
    const std::string group = resource(exe, MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
    ASSERT_GE(group.size(), 6u) << exe.fileName;
    // The group header stores a little-endian entry count in bytes 4 and 5. Bytes 0x08, 0x00 give
    // eight 14-byte entries.
    const auto count = static_cast<std::size_t>(static_cast<unsigned char>(group[4]) | (static_cast<unsigned char>(group[5]) << 8));
    std::vector<int> sizes;
    // The loop stops early when the data is shorter than the count claims, so a short group gives
    // fewer sizes.
    for (std::size_t i = 0; i < count && 6 + i * 14 + 14 <= group.size(); ++i) {
      const int width = static_cast<unsigned char>(group[6 + i * 14]);
      // A width byte of 0 stands for 256, since 256 does not fit in one byte.
      sizes.push_back(width == 0 ? 256 : width);
    }
    EXPECT_EQ(sizes, (std::vector<int>{16, 20, 24, 32, 40, 48, 64, 256})) << exe.fileName;
  }
}

TEST(ExeResources, TheVersionResourcesNameTheProgramAndItsVersion) {
  for (const Exe& exe : kExes) {
    const std::wstring path = util::ToWide(exe.path);
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u) << exe.fileName;
    std::vector<unsigned char> info(size);
    ASSERT_NE(::GetFileVersionInfoW(path.c_str(), 0, size, info.data()), 0);

    const auto text = [&](const std::wstring& name) {
      void* value = nullptr;
      UINT length = 0;
      const std::wstring key = L"\\StringFileInfo\\040904B0\\" + name;
      if (::VerQueryValueW(info.data(), key.c_str(), &value, &length) == 0) return std::string("(none)");
      std::wstring_view wide(static_cast<const wchar_t*>(value), length);
      while (!wide.empty() && wide.back() == L'\0') wide.remove_suffix(1);
      return util::ToUtf8(wide);
    };
    const std::pair<const wchar_t*, std::string> fields[] = {
        {L"FileVersion", CHAMPBINDS_VERSION},
        {L"ProductVersion", CHAMPBINDS_VERSION},
        {L"ProductName", "champbinds"},
        {L"OriginalFilename", exe.fileName},
        {L"FileDescription", "champbinds: League of Legends key bindings by champion"},
    };
    for (const auto& [name, want] : fields) EXPECT_EQ(text(name), want) << exe.fileName << " " << util::ToUtf8(name);

    void* fixed = nullptr;
    UINT length = 0;
    ASSERT_NE(::VerQueryValueW(info.data(), L"\\", &fixed, &length), 0);
    const auto* version = static_cast<const VS_FIXEDFILEINFO*>(fixed);
    // MAKELONG puts its second argument in the high word. For version 1.2.3 the expected values
    // are 0x00010002 and 0x00030000.
    EXPECT_EQ(version->dwFileVersionMS, MAKELONG(CHAMPBINDS_VERSION_MINOR, CHAMPBINDS_VERSION_MAJOR));
    EXPECT_EQ(version->dwFileVersionLS, MAKELONG(0, CHAMPBINDS_VERSION_PATCH));
    EXPECT_EQ(version->dwFileType, static_cast<DWORD>(VFT_APP));
  }
}

}  // namespace
