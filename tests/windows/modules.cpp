// Prints the name of every module loaded in each running process whose executable is named
// like the argument (letter case ignored), one a line, as the system's module list has it.
// Fails (1) when no such process shows any.
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  HANDLE processes = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (processes == INVALID_HANDLE_VALUE) return 1;
  int shown = 0;
  PROCESSENTRY32W process{};
  process.dwSize = sizeof process;
  for (BOOL more = ::Process32FirstW(processes, &process); more; more = ::Process32NextW(processes, &process)) {
    if (::_wcsicmp(process.szExeFile, argv[1]) != 0) continue;
    HANDLE modules = ::CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, process.th32ProcessID);
    if (modules == INVALID_HANDLE_VALUE) continue;
    MODULEENTRY32W module{};
    module.dwSize = sizeof module;
    for (BOOL next = ::Module32FirstW(modules, &module); next; next = ::Module32NextW(modules, &module)) {
      std::wprintf(L"%ls\n", module.szModule);
      ++shown;
    }
    ::CloseHandle(modules);
  }
  ::CloseHandle(processes);
  return shown > 0 ? 0 : 1;
}
