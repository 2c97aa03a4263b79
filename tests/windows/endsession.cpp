// Ends the session for each running process whose executable is named like the argument
// (letter case ignored), as Windows does at logoff: WM_QUERYENDSESSION, then WM_ENDSESSION
// with a true wParam, sent to each of its top-level windows; once they have returned, the
// process is ended outright. Prints what each window answered; fails (1) when no window got
// both messages.
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>
#include <vector>

namespace {

struct Found {
  std::vector<DWORD> processes;
  std::vector<HWND> windows;
};

BOOL CALLBACK collect(HWND window, LPARAM lParam) {
  auto* found = reinterpret_cast<Found*>(lParam);
  DWORD process = 0;
  ::GetWindowThreadProcessId(window, &process);
  for (const DWORD id : found->processes) {
    if (id == process) found->windows.push_back(window);
  }
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  Found found;
  HANDLE processes = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (processes == INVALID_HANDLE_VALUE) return 1;
  PROCESSENTRY32W process{};
  process.dwSize = sizeof process;
  for (BOOL more = ::Process32FirstW(processes, &process); more; more = ::Process32NextW(processes, &process)) {
    if (::_wcsicmp(process.szExeFile, argv[1]) == 0) found.processes.push_back(process.th32ProcessID);
  }
  ::CloseHandle(processes);
  ::EnumWindows(collect, reinterpret_cast<LPARAM>(&found));
  int ended = 0;
  for (const HWND window : found.windows) {
    DWORD_PTR query = 0;
    const LRESULT asked = ::SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 5000, &query);
    DWORD_PTR answer = 0;
    const LRESULT told = ::SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, 10000, &answer);
    std::wprintf(L"window %p: WM_QUERYENDSESSION %ls %lld, WM_ENDSESSION %ls\n", static_cast<void*>(window),
                 asked != 0 ? L"answered" : L"timed out", static_cast<long long>(query),
                 told != 0 ? L"returned" : L"timed out");
    if (asked != 0 && told != 0) ++ended;
  }
  for (const DWORD id : found.processes) {
    const HANDLE handle = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
    if (handle == nullptr) continue;
    ::TerminateProcess(handle, 0);
    ::WaitForSingleObject(handle, 10000);
    ::CloseHandle(handle);
  }
  std::fflush(stdout);
  return ended > 0 ? 0 : 1;
}
