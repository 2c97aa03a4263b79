// Windows edge helpers: UTF-8 inside the program, UTF-16 only where a Windows API wants it.
// Used by the *_win32.cpp and *_winhttp.cpp files only.
#pragma once

#include <string>
#include <string_view>

namespace util {

// UTF-8 to UTF-16; invalid bytes become U+FFFD.
std::wstring ToWide(std::string_view utf8);

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string ToUtf8(std::wstring_view wide);

// The system's own text for a Windows error code ("The system cannot find the file
// specified."), looked up in `module` first when one is named ("winhttp.dll"); without
// a trailing full stop or line break. Falls back to "error <code>".
std::string SystemErrorText(unsigned long code, const wchar_t* module = nullptr);

}  // namespace util
