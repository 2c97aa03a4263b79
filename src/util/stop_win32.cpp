// Windows stop requests, through the console's control handler: Ctrl+C, Ctrl+Break, the
// window closed, logoff and shutdown.
#include <windows.h>

#include <atomic>

#include "util/stop.h"

namespace util {
namespace {

std::atomic<int> requests{0};
HANDLE handled = nullptr;  // set by StopHandled; lives until the process ends

// The handler runs on a thread of its own. For a closed window, a logoff or a shutdown the
// process ends as soon as it returns, so it waits (within the 5 s the system allows) for
// the main thread to have put the player's keys back.
BOOL WINAPI onControl(DWORD type) {
  if (requests.fetch_add(1) >= 1) ::ExitProcess(0);
  if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) {
    if (handled != nullptr) ::WaitForSingleObject(handled, 4500);
  }
  return TRUE;
}

}  // namespace

void CatchStopRequests() {
  if (handled == nullptr) handled = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ::SetConsoleCtrlHandler(onControl, TRUE);
}

bool StopRequested() { return requests.load() > 0; }

void RequestStop() {
  int none = 0;
  requests.compare_exchange_strong(none, 1);
}

void StopHandled() {
  if (handled != nullptr) ::SetEvent(handled);
}

}  // namespace util
