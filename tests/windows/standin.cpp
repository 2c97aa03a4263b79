// A stand-in for a listing tool (wmic, powershell.exe), copied under the tool's name into a
// folder on PATH. Everything it does is read from files beside it, named after its own name:
//   <name>.out.<n>  what the n-th call (from 0) writes to standard output, byte for byte;
//   <name>.out      what the other calls write;
//   <name>.err      what every call writes to standard error;
//   <name>.status   the exit status (0 without it);
//   <name>.sleep    milliseconds to wait before it exits (a tool that hangs).
// It records its arguments, one per line in UTF-8, in <name>.args, the folder it runs in in
// <name>.cwd, and counts its calls in <name>.calls.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
  return out;
}

bool readFile(const std::wstring& path, std::string& content) {
  std::ifstream in(path.c_str(), std::ios::binary);
  if (!in) return false;
  std::stringstream s;
  s << in.rdbuf();
  content = s.str();
  return true;
}

void writeFile(const std::wstring& path, const std::string& content) {
  std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
  out << content;
}

void writeAll(std::FILE* stream, const std::string& bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
  std::fflush(stream);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);

  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring base(self, n);
  const auto dot = base.find_last_of(L'.');
  if (dot != std::wstring::npos) base.erase(dot);  // "...\wmic.exe" -> "...\wmic"

  std::string text;
  int calls = 0;
  if (readFile(base + L".calls", text)) calls = std::atoi(text.c_str());
  writeFile(base + L".calls", std::to_string(calls + 1) + "\n");

  std::string args;
  for (int i = 1; i < argc; ++i) args += utf8(argv[i]) + "\n";
  writeFile(base + L".args", args);
  wchar_t cwd[MAX_PATH];
  const DWORD cwdLength = GetCurrentDirectoryW(MAX_PATH, cwd);
  writeFile(base + L".cwd", utf8(std::wstring(cwd, cwdLength < MAX_PATH ? cwdLength : 0)));

  std::string err;
  if (readFile(base + L".err", err)) writeAll(stderr, err);
  std::string out;
  if (readFile(base + L".out." + std::to_wstring(calls), out) || readFile(base + L".out", out)) {
    writeAll(stdout, out);
  }
  std::string sleep;
  if (readFile(base + L".sleep", sleep)) Sleep(static_cast<DWORD>(std::atoi(sleep.c_str())));
  std::string status;
  return readFile(base + L".status", status) ? std::atoi(status.c_str()) : 0;
}
