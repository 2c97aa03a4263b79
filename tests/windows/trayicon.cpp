// Does to the tray program's icon what the player does, as the shell passes it on to the
// program's window (the window of its class, "champbinds-tray"):
//   trayicon double-click   the icon double-clicked;
//   trayicon menu LETTER    a right click on it, then, once its menu is open, the item whose
//                           access key is LETTER picked as a key pressed in the menu.
// Prints what happened; fails (1) when there is no such window, or the menu did not open and
// close again within 30 s.
#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

// The icon's messages to its window, as the tray program asks for them (NOTIFYICON_VERSION_4:
// the event and the icon's id in lParam, where it happened in wParam).
constexpr UINT kIconMessage = WM_APP + 1;
constexpr WORD kIconId = 1;

struct Search {
  DWORD thread;
  HWND menu = nullptr;
};

// The open popup menu of the window's thread (class "#32768"), if any.
BOOL CALLBACK findMenu(HWND window, LPARAM lParam) {
  auto* search = reinterpret_cast<Search*>(lParam);
  wchar_t name[16];
  if (::GetWindowThreadProcessId(window, nullptr) == search->thread && ::IsWindowVisible(window) &&
      ::GetClassNameW(window, name, 16) > 0 && std::wcscmp(name, L"#32768") == 0) {
    search->menu = window;
    return FALSE;
  }
  return TRUE;
}

HWND openMenu(DWORD thread) {
  Search search{thread};
  ::EnumWindows(findMenu, reinterpret_cast<LPARAM>(&search));
  return search.menu;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const bool menu = argc == 3 && std::wcscmp(argv[1], L"menu") == 0 && std::wcslen(argv[2]) == 1;
  if (!menu && !(argc == 2 && std::wcscmp(argv[1], L"double-click") == 0)) return 2;
  const HWND window = ::FindWindowW(L"champbinds-tray", nullptr);
  if (window == nullptr) {
    std::wprintf(L"no window of the tray program\n");
    return 1;
  }
  const WPARAM where = MAKEWPARAM(100, 100);
  if (!menu) {
    DWORD_PTR answer = 0;
    const LRESULT sent = ::SendMessageTimeoutW(window, kIconMessage, where, MAKELPARAM(WM_LBUTTONDBLCLK, kIconId),
                                               SMTO_NORMAL, 30000, &answer);
    std::wprintf(sent != 0 ? L"double-clicked\n" : L"the double-click timed out\n");
    return sent != 0 ? 0 : 1;
  }
  // The menu's own loop runs within the window's handling of the click: posted, not sent.
  const DWORD thread = ::GetWindowThreadProcessId(window, nullptr);
  ::PostMessageW(window, kIconMessage, where, MAKELPARAM(WM_CONTEXTMENU, kIconId));
  HWND open = nullptr;
  for (int i = 0; i < 300 && (open = openMenu(thread)) == nullptr; ++i) ::Sleep(100);
  if (open == nullptr) {
    std::wprintf(L"the menu did not open\n");
    return 1;
  }
  ::PostMessageW(open, WM_CHAR, static_cast<WPARAM>(argv[2][0]), 1);
  bool closed = false;
  for (int i = 0; i < 300 && !(closed = openMenu(thread) == nullptr); ++i) ::Sleep(100);
  std::wprintf(closed ? L"picked %ls from the menu\n" : L"the menu stayed open after %ls\n", argv[2]);
  std::fflush(stdout);
  return closed ? 0 : 1;
}
