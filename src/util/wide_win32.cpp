/*
 * Converts between UTF-8 and UTF-16 with the Windows code-page calls, each in two passes that
 * first measure and then fill. It also turns Windows error codes into trimmed UTF-8 text.
 */
#include <windows.h>

#include "util/wide.h"

namespace util {

std::wstring ToWide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  // With a null output buffer the call returns only the length needed, which sizes the string that
  // the second call fills.
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), n);
  return wide;
}

std::string ToUtf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), n, nullptr, nullptr);
  return utf8;
}

std::string SystemErrorText(unsigned long code, const wchar_t* module) {
  wchar_t* buffer = nullptr;
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  // A module that is not loaded in this process gives null, and the lookup then uses the system's
  // messages alone.
  HMODULE source = module != nullptr ? ::GetModuleHandleW(module) : nullptr;
  if (source != nullptr) flags |= FORMAT_MESSAGE_FROM_HMODULE;
  const DWORD n = ::FormatMessageW(flags, source, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (n > 0 && buffer != nullptr) text = ToUtf8(std::wstring_view(buffer, n));
  if (buffer != nullptr) ::LocalFree(buffer);
  // Strips trailing line breaks, spaces and full stops, so "File not found.\r\n" becomes "File not
  // found".
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  // Empty when FormatMessageW found no text; code 12345 then gives "error 12345".
  if (text.empty()) text = "error " + std::to_string(code);
  return text;
}

}  // namespace util
