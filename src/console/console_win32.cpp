#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "console/console.h"
#include "util/wide.h"

namespace console {
namespace {

// Text mode would turn every "\n" into "\r\n" in a pipe or a file.
void useBinaryModeOnce() {
  static const bool done = [] {
    // A program without a console (the tray's) has no descriptor behind them.
    if (_fileno(stdout) >= 0) _setmode(_fileno(stdout), _O_BINARY);
    if (_fileno(stderr) >= 0) _setmode(_fileno(stderr), _O_BINARY);
    return true;
  }();
  static_cast<void>(done);
}

bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

void Write(Stream stream, std::string_view text) {
  useBinaryModeOnce();
  std::FILE* out = stream == Stream::kOut ? stdout : stderr;
  const HANDLE handle = ::GetStdHandle(stream == Stream::kOut ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  std::fflush(out);
  if (isConsole(handle)) {
    // A console shows UTF-16 whatever its code page; its own line ends are "\n".
    const std::wstring wide = util::ToWide(text);
    DWORD written = 0;
    ::WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  if (_fileno(out) < 0) return;
  std::fwrite(text.data(), 1, text.size(), out);
  std::fflush(out);
}

void HoldWindowBeforeExit() {
  // Only a window made for this program alone closes with it: a console shared with a shell
  // lists the shell too, and a redirected stream means the text went somewhere else.
  DWORD processes[2];
  if (::GetConsoleProcessList(processes, 2) != 1) return;
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  if (!isConsole(input) || !isConsole(::GetStdHandle(STD_OUTPUT_HANDLE)) ||
      !isConsole(::GetStdHandle(STD_ERROR_HANDLE))) {
    return;
  }
  // Keys pressed earlier, into a window that showed nothing, must not answer the question.
  ::FlushConsoleInputBuffer(input);
  Write(Stream::kErr, "Press Enter to close\n");
  wchar_t typed[64];
  for (;;) {
    DWORD read = 0;
    if (::ReadConsoleW(input, typed, 64, &read, nullptr) == 0 || read == 0) return;
    for (DWORD i = 0; i < read; ++i) {
      if (typed[i] == L'\r' || typed[i] == L'\n') return;
    }
  }
}

}  // namespace console
