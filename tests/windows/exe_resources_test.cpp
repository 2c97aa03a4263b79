// What Windows and a player see of champbinds.exe before it runs: a manifest that asks for
// no more rights than the player's and names Windows 10 and 11, and a version resource that
// names the program and its version.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/wide.h"

namespace {

const std::wstring kExe = util::ToWide(CHAMPBINDS_EXE);

TEST(ExeResources, TheManifestRunsAsTheInvokerOnWindows10And11) {
  const HMODULE module = ::LoadLibraryExW(kExe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  const HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
  ASSERT_NE(found, nullptr);
  const auto* data = static_cast<const char*>(::LockResource(::LoadResource(module, found)));
  const std::string manifest(data, ::SizeofResource(module, found));
  ::FreeLibrary(module);
  EXPECT_NE(manifest.find(R"(<requestedExecutionLevel level="asInvoker" uiAccess="false"/>)"), std::string::npos)
      << manifest;
  EXPECT_NE(manifest.find(R"(<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>)"), std::string::npos)
      << manifest;
}

TEST(ExeResources, TheVersionResourceNamesTheProgramAndItsVersion) {
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(kExe.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<unsigned char> info(size);
  ASSERT_NE(::GetFileVersionInfoW(kExe.c_str(), 0, size, info.data()), 0);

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
      {L"OriginalFilename", "champbinds.exe"},
      {L"FileDescription", "champbinds: League of Legends key bindings by champion"},
  };
  for (const auto& [name, want] : fields) EXPECT_EQ(text(name), want) << util::ToUtf8(name);

  void* fixed = nullptr;
  UINT length = 0;
  ASSERT_NE(::VerQueryValueW(info.data(), L"\\", &fixed, &length), 0);
  const auto* version = static_cast<const VS_FIXEDFILEINFO*>(fixed);
  EXPECT_EQ(version->dwFileVersionMS, MAKELONG(CHAMPBINDS_VERSION_MINOR, CHAMPBINDS_VERSION_MAJOR));
  EXPECT_EQ(version->dwFileVersionLS, MAKELONG(0, CHAMPBINDS_VERSION_PATCH));
  EXPECT_EQ(version->dwFileType, static_cast<DWORD>(VFT_APP));
}

}  // namespace
