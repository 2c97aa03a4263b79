/*
 * Runs the keeping run behind a notification-area icon instead of a console. The main thread owns
 * a hidden top-level window and its message loop, and a worker thread runs modes::KeepingRunning
 * with hooks that hand results back. Those hooks store shared state under mutex_ and post private
 * WM_APP messages, so all icon work happens on the window's thread. When the keeping run returns,
 * the worker signals finished_ and posts kDoneMessage, which removes the icon and destroys the
 * window to end the loop. The file also manages the HKCU Run value for starting with Windows, and
 * a log file trimmed by halves.
 */
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <cwchar>
#include <memory>
#include <mutex>
#include <thread>

#include "modes/keeping.h"
#include "modes/shared.h"
#include "page/server.h"
#include "plog/plog.h"
#include "process/process.h"
#include "profiles/profiles.h"
#include "tray/tray.h"
#include "util/files.h"
#include "util/stop.h"
#include "util/wide.h"

namespace tray {
namespace {

namespace fs = std::filesystem;

// Opened under HKEY_CURRENT_USER, so the setting belongs to this user only.
constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// The hidden window's class: a second start finds the first one by it.
constexpr const wchar_t* kWindowClass = L"champbinds-tray";
constexpr const wchar_t* kTitle = L"champbinds";
constexpr UINT kIconId = 1;
constexpr int kIconResource = 1;

// The icon's own messages, and the window's from the keeping run's thread.
constexpr UINT kIconMessage = WM_APP + 1;
// Posted by onSeen from the keeping run's thread. The handler reads seen_ under mutex_ and
// refreshes the tooltip.
constexpr UINT kSeenMessage = WM_APP + 2;
// lParam carries a heap std::wstring allocated in OnLine, which the window procedure takes
// ownership of and frees.
constexpr UINT kBalloonMessage = WM_APP + 3;
// Posted by the worker once KeepRunning has returned: it removes the icon and destroys the window.
constexpr UINT kDoneMessage = WM_APP + 4;
// From a second start: open the page; answers 1 when it did.
constexpr UINT kOpenPageMessage = WM_APP + 5;

// The ids start at 1 because TrackPopupMenuEx with TPM_RETURNCMD returns 0 when the menu is
// dismissed, and command() ignores 0.
enum Command : UINT { kEdit = 1, kStart, kPause, kLog, kQuit };

// Within the five seconds Windows gives a session's programs once WM_ENDSESSION has come.
constexpr DWORD kEndSessionWait = 4500;

// The failures the player must act on: a profiles file with a mistake, the player's keys
// that cannot be read or kept, so that nothing is sent.
bool mustAct(std::string_view code) {
  // Only these codes raise a balloon. Every other line just goes to the log file.
  return code == "profiles" || code == "backup-failed" || code == "own-keys-unreadable";
}

// A log line without its time stamp ("YYYY/MM/DD HH:MM:SS ") and line feed.
std::string_view message(std::string_view line) {
  // The stamp is 20 characters, with '/' at index 4 and a space at 19. So "2024/01/02 03:04:05
  // hello\n" becomes "hello".
  if (line.size() > 20 && line[4] == '/' && line[19] == ' ') line.remove_prefix(20);
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  return line;
}

template <std::size_t N>
void copyInto(wchar_t (&field)[N], const std::wstring& text) {
  // Copies at most N-1 characters so there is always room for the terminator. Longer text is cut.
  const std::size_t n = std::min(text.size(), N - 1);
  std::wmemcpy(field, text.data(), n);
  field[n] = L'\0';
}

fs::path ownExe() {
  std::wstring buffer(32768, L'\0');
  // When the path does not fit, the returned length equals the buffer size, and the path is then
  // left empty.
  const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  buffer.resize(n < buffer.size() ? n : 0);
  return fs::path(buffer);
}

std::optional<fs::path> logPath() {
  wchar_t buffer[32768];
  // The return is 0 when the variable is unset and the required size when it does not fit, so both
  // mean no log file.
  const DWORD n = ::GetEnvironmentVariableW(L"LOCALAPPDATA", buffer, 32768);
  if (n == 0 || n >= 32768) return std::nullopt;
  fs::path folder(std::wstring(buffer, n));
  if (!folder.is_absolute()) return std::nullopt;
  return folder / L"champbinds" / L"champbinds.log";
}

// Paused takes precedence over everything, then whether a client is found, then whether a profile
// is active.
std::wstring tooltipFor(const modes::Seen& seen, bool paused) {
  if (paused) return L"champbinds: paused";
  if (!seen.clientFound) return L"champbinds: waiting for the League client";
  const background::Observed& o = seen.observed;
  if (o.profile.empty()) return L"champbinds: watching the League client";
  if (o.ownKeysBack) return L"champbinds: your own keys are back";
  return L"champbinds: " + util::ToWide(o.champion) + L", profile " + util::ToWide(o.profile);
}

class Tray {
 public:
  // With no log path, log_ stays empty: OnLine writes nothing and the menu's log item is greyed.
  Tray(const modes::BuildSettings& build, modes::Places places, std::optional<fs::path> log)
      : build_(build), places_(std::move(places)), exe_(ownExe()) {
    if (log) log_.emplace(*log);
  }

  // The window is created before the worker starts, so window_ is set before the worker can post
  // to it. status_ is read only after join.
  int Run(modes::Profiles profiles) {
    if (!createWindow()) return 1;
    addIcon();
    std::thread worker([this, profiles = std::move(profiles)]() mutable {
      modes::KeepingHooks hooks;
      hooks.seen = [this](const modes::Seen& seen) { onSeen(seen); };
      hooks.serving = [this](page::Server* server) {
        std::lock_guard lock(mutex_);
        server_ = server;
      };
      // The keeping run reads this atomic flag, which the menu's Pause item toggles on the
      // window's thread.
      hooks.paused = &paused_;
      hooks.startSwitch.on = [this] { return StartsWithWindows(exe_); };
      hooks.startSwitch.set = [this](bool on) { return SetStartWithWindows(exe_, on); };
      status_ = modes::KeepRunning(build_, places_, std::move(profiles), hooks);
      ::SetEvent(finished_);
      ::PostMessageW(window_, kDoneMessage, 0, 0);
    });
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    worker.join();
    return status_;
  }

  // Each line of the log into the file; the balloon where the player must act; a fatal one
  // in a message box, since the tray program then ends.
  void OnLine(std::string_view line, std::string_view code, bool fatal) {
    // logMutex_ is needed because log lines can come from any thread, and openLog touches the same
    // file.
    if (log_) {
      std::lock_guard lock(logMutex_);
      log_->Append(line);
    }
    const std::wstring text = util::ToWide(message(line));
    // A fatal line deletes the icon, shows the text, and ends the process at once, without going
    // through the message loop.
    if (fatal) {
      if (window_ != nullptr) {
        NOTIFYICONDATAW data = iconData(0);
        ::Shell_NotifyIconW(NIM_DELETE, &data);  // no icon left behind by the end
      }
      ::MessageBoxW(nullptr, text.c_str(), kTitle, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
      ::ExitProcess(1);
    }
    if (!mustAct(code) || window_ == nullptr) return;
    // Ownership passes to the kBalloonMessage handler. If the post fails, the string is freed here
    // instead.
    auto* balloon = new std::wstring(text);
    if (::PostMessageW(window_, kBalloonMessage, 0, reinterpret_cast<LPARAM>(balloon)) == 0) delete balloon;
  }

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    // CreateWindowExW passed `this` as the creation parameter. It is stored in the window's user
    // data so later messages reach handle(). Messages that come before WM_NCCREATE go to
    // DefWindowProcW.
    if (msg == WM_NCCREATE) {
      auto* self = static_cast<Tray*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
      ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<Tray*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) return ::DefWindowProcW(window, msg, wParam, lParam);
    return self->handle(window, msg, wParam, lParam);
  }

  bool createWindow() {
    // Explorer broadcasts this registered message when it starts again. The default case of
    // handle() uses it to re-add the icon.
    taskbarCreated_ = ::RegisterWindowMessageW(L"TaskbarCreated");
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = procedure;
    type.hInstance = ::GetModuleHandleW(nullptr);
    type.lpszClassName = kWindowClass;
    if (::RegisterClassExW(&type) == 0) return false;
    // A top-level window, never shown: a message-only one would not get WM_QUERYENDSESSION
    // and WM_ENDSESSION when Windows ends the session.
    window_ = ::CreateWindowExW(0, kWindowClass, kTitle, WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                                type.hInstance, this);
    return window_ != nullptr;
  }

  NOTIFYICONDATAW iconData(UINT flags) const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window_;
    data.uID = kIconId;
    data.uFlags = flags;
    return data;
  }

  void addIcon() {
    if (icon_ == nullptr) {
      // Loaded once at the small-icon size and reused each time the icon is re-added.
      icon_ = static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kIconResource),
                                              IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON),
                                              ::GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    }
    NOTIFYICONDATAW data = iconData(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP);
    data.uCallbackMessage = kIconMessage;
    data.hIcon = icon_;
    copyInto(data.szTip, tooltip_);
    iconShown_ = ::Shell_NotifyIconW(NIM_ADD, &data) != 0;
    if (!iconShown_) {
      plog::Periodicf("unable to show the icon in the notification area (%s)",
                      {util::SystemErrorText(::GetLastError())});
      return;
    }
    plog::Periodicf("the icon is in the notification area");
    // With version 4, the callback's LOWORD(lParam) carries the event and wParam carries the
    // point, which is how handle() reads them.
    data.uVersion = NOTIFYICON_VERSION_4;
    ::Shell_NotifyIconW(NIM_SETVERSION, &data);
  }

  // The text is kept in tooltip_ so that an icon re-added after Explorer restarts shows the latest
  // state.
  void setTooltip(const std::wstring& text) {
    tooltip_ = text;
    NOTIFYICONDATAW data = iconData(NIF_TIP | NIF_SHOWTIP);
    copyInto(data.szTip, tooltip_);
    ::Shell_NotifyIconW(NIM_MODIFY, &data);
  }

  void balloon(const std::wstring& text) {
    NOTIFYICONDATAW data = iconData(NIF_INFO);
    copyInto(data.szInfoTitle, std::wstring(kTitle));
    copyInto(data.szInfo, text);
    data.dwInfoFlags = NIIF_WARNING;
    ::Shell_NotifyIconW(NIM_MODIFY, &data);
  }

  // Called on the keeping run's thread. It only stores the state and posts; the window's thread
  // builds the tooltip.
  void onSeen(const modes::Seen& seen) {
    {
      std::lock_guard lock(mutex_);
      seen_ = seen;
    }
    ::PostMessageW(window_, kSeenMessage, 0, 0);
  }

  std::wstring currentTooltip() {
    std::lock_guard lock(mutex_);
    return tooltipFor(seen_, paused_.load());
  }

  // The page in the browser, at a fresh address; false where no page is served.
  bool openPage() {
    // server_ is set by the serving hook from the keeping run's thread, so it is read under
    // mutex_.
    std::string address;
    {
      std::lock_guard lock(mutex_);
      if (server_ == nullptr) return false;
      address = server_->NewAddress();
    }
    if (auto opened = process::OpenInBrowser(address, modes::UserFolder(places_)); !opened) {
      plog::Periodicf("unable to open the browser (%s)", {opened.error().message});
      return false;
    }
    return true;
  }

  void openLog() {
    if (!log_) return;
    const fs::path& path = log_->path();
    {
      std::lock_guard lock(logMutex_);
      // Creates an empty file if none exists yet, so the shell has something to open.
      if (!util::Exists(path)) log_->Append("");
    }
    ::ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  }

  void showMenu(POINT at) {
    HMENU menu = ::CreatePopupMenu();
    bool serving;
    {
      std::lock_guard lock(mutex_);
      serving = server_ != nullptr;
    }
    ::AppendMenuW(menu, MF_STRING | (serving ? 0U : MF_GRAYED), kEdit, L"&Edit profiles\u2026");
    ::AppendMenuW(menu, MF_STRING | (StartsWithWindows(exe_) ? MF_CHECKED : 0U), kStart, L"&Start with Windows");
    ::AppendMenuW(menu, MF_STRING, kPause, paused_.load() ? L"&Resume" : L"&Pause");
    ::AppendMenuW(menu, MF_STRING | (log_ ? 0U : MF_GRAYED), kLog, L"Open the &log");
    ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(menu, MF_STRING, kQuit, L"&Quit");
    ::SetMenuDefaultItem(menu, kEdit, FALSE);
    // The menu closes when the player clicks elsewhere only if its window is in front.
    ::SetForegroundWindow(window_);
    // Follows the system's menu alignment setting.
    const UINT alignment = ::GetSystemMetrics(SM_MENUDROPALIGNMENT) != 0 ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
    // With TPM_RETURNCMD, the chosen id comes back here instead of as WM_COMMAND. It is 0 when
    // nothing was chosen.
    const UINT chosen = static_cast<UINT>(::TrackPopupMenuEx(
        menu, alignment | TPM_BOTTOMALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY, at.x, at.y, window_, nullptr));
    ::PostMessageW(window_, WM_NULL, 0, 0);
    ::DestroyMenu(menu);
    command(chosen);
  }

  void command(UINT chosen) {
    switch (chosen) {
      case kEdit:
        openPage();
        break;
      case kStart:
        // Flips whatever the registry says now, not the state shown when the menu was built.
        if (auto set = SetStartWithWindows(exe_, !StartsWithWindows(exe_)); !set) {
          plog::Periodicf("%s", {set.error().message});
          balloon(util::ToWide(set.error().message));
        }
        break;
      case kPause:
        // Pausing sends no new state from the keeping run, so the tooltip is refreshed here at
        // once.
        paused_.store(!paused_.load());
        plog::Periodicf(paused_.load() ? "paused: nothing is sent until Resume"
                                       : "resumed");
        setTooltip(currentTooltip());
        break;
      case kLog:
        openLog();
        break;
      case kQuit:
        quit();
        break;
      default:
        break;
    }
  }

  void quit() {
    // The window stays until the keeping run returns and kDoneMessage arrives, so the icon shows
    // this text meanwhile.
    setTooltip(L"champbinds: ending");
    util::RequestStop();
  }

  void removeIcon() {
    // Both kDoneMessage and WM_DESTROY call this, so the flag keeps the icon from being deleted
    // twice.
    if (!iconShown_) return;
    NOTIFYICONDATAW data = iconData(0);
    ::Shell_NotifyIconW(NIM_DELETE, &data);
    iconShown_ = false;
  }

  LRESULT handle(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
      case kIconMessage:
        switch (LOWORD(lParam)) {
          case WM_CONTEXTMENU:
            // The point is cast to signed shorts so that negative coordinates, on monitors left of
            // or above the main one, stay negative.
            showMenu(POINT{static_cast<short>(LOWORD(wParam)), static_cast<short>(HIWORD(wParam))});
            return 0;
          case WM_LBUTTONDBLCLK:
          case NIN_KEYSELECT:
            openPage();
            return 0;
          default:
            return 0;
        }
      case kSeenMessage:
        // Once a stop is requested, the "ending" tooltip is left in place.
        if (!util::StopRequested()) setTooltip(currentTooltip());
        return 0;
      case kBalloonMessage: {
        // Takes ownership of the string allocated in OnLine.
        std::unique_ptr<std::wstring> text(reinterpret_cast<std::wstring*>(lParam));
        balloon(*text);
        return 0;
      }
      case kOpenPageMessage:
        // The answer reaches the second start through SendMessageTimeoutW in Main.
        return openPage() ? 1 : 0;
      case kDoneMessage:
        removeIcon();
        ::DestroyWindow(window);
        return 0;
      // The session may end. The work is done in WM_ENDSESSION.
      case WM_QUERYENDSESSION:
        return TRUE;
      case WM_ENDSESSION:
        // The session ends once this returns: the player's keys go back first, as on Quit.
        if (wParam != FALSE) {
          ::ShutdownBlockReasonCreate(window, L"Putting your own key bindings back in the League client");
          util::RequestStop();
          ::WaitForSingleObject(finished_, kEndSessionWait);
          removeIcon();
          ::ShutdownBlockReasonDestroy(window);
        }
        return 0;
      case WM_DESTROY:
        removeIcon();
        ::PostQuitMessage(0);
        return 0;
      default:
        // Explorer started again: the icon is added again.
        if (msg == taskbarCreated_ && taskbarCreated_ != 0) {
          // The icon went away with Explorer, so NIM_ADD must be used rather than NIM_MODIFY.
          iconShown_ = false;
          addIcon();
          return 0;
        }
        return ::DefWindowProcW(window, msg, wParam, lParam);
    }
  }

  const modes::BuildSettings build_;
  const modes::Places places_;
  const fs::path exe_;
  std::optional<LogFile> log_;
  std::mutex logMutex_;
  HWND window_ = nullptr;
  HICON icon_ = nullptr;
  bool iconShown_ = false;
  UINT taskbarCreated_ = 0;
  std::wstring tooltip_ = L"champbinds: waiting for the League client";
  std::atomic<bool> paused_{false};
  // A manual-reset event, created unsignalled, that stays set once the keeping run has returned.
  HANDLE finished_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  int status_ = 0;

  // The log file has its own logMutex_, so log writes and this state do not wait on each other.
  std::mutex mutex_;  // of what follows, shared with the keeping run's threads
  page::Server* server_ = nullptr;
  modes::Seen seen_;
};

}  // namespace

// The path is quoted so that a path with spaces reads as a single program.
std::wstring RunValueData(const fs::path& exe) { return L"\"" + exe.wstring() + L"\""; }

bool StartsWithWindows(const fs::path& exe) {
  wchar_t data[2048];
  // The size is given in bytes, and the buffer holds 2048 wide characters.
  DWORD size = sizeof data;
  DWORD type = 0;
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  const LSTATUS read = ::RegQueryValueExW(key, kRunValueName, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  ::RegCloseKey(key);
  if (read != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  // The size comes back in bytes, so it is divided to get characters. Trailing terminators are
  // then stripped, since the stored data may or may not include one.
  std::wstring value(data, size / sizeof(wchar_t));
  while (!value.empty() && value.back() == L'\0') value.pop_back();
  // The comparison ignores case, so the same exe path written with different letter case still
  // counts as a match.
  return ::CompareStringOrdinal(value.c_str(), -1, RunValueData(exe).c_str(), -1, TRUE) == CSTR_EQUAL;
}

util::Status SetStartWithWindows(const fs::path& exe, bool on) {
  HKEY key = nullptr;
  // Creates the Run key if it does not exist, asking only to set values.
  LSTATUS done = ::RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
  if (done == ERROR_SUCCESS) {
    if (on) {
      const std::wstring data = RunValueData(exe);
      done = ::RegSetValueExW(key, kRunValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                              static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    } else {
      done = ::RegDeleteValueW(key, kRunValueName);
      // Removing a value that is already absent counts as success.
      if (done == ERROR_FILE_NOT_FOUND) done = ERROR_SUCCESS;
    }
    ::RegCloseKey(key);
  }
  if (done != ERROR_SUCCESS) {
    return util::Error{std::string(on ? "unable to start with Windows: " : "unable to stop starting with Windows: ") +
                       util::SystemErrorText(static_cast<unsigned long>(done))};
  }
  // Logged only when the registry change succeeded.
  plog::Periodicf(on ? "champbinds starts with Windows from now on" : "champbinds no longer starts with Windows");
  return {};
}

LogFile::LogFile(fs::path path, std::size_t limit) : path_(std::move(path)), limit_(limit) {}

void LogFile::Append(std::string_view line) {
  // The size is found on the first append. A missing file counts as 0, and its folder is created.
  if (!size_) {
    std::error_code error;
    fs::create_directories(path_.parent_path(), error);
    const auto size = fs::file_size(path_, error);
    size_ = error ? 0 : static_cast<std::size_t>(size);
  }
  // With a 1 MiB limit, a file of 1,048,000 bytes plus a 600-byte line trims first. The text after
  // the first line feed past the middle is kept. With no line feed there, the file is emptied. If
  // the write fails, size_ stays as it was, so trimming is tried again on the next line.
  if (*size_ + line.size() > limit_) {
    // The newer half stays, from a line's start, written beside and renamed over.
    auto text = util::ReadFileBounded(path_, limit_ * 2);
    std::string kept;
    if (text) {
      const std::string& all = text.value();
      const std::size_t from = all.find('\n', all.size() / 2);
      if (from != std::string::npos) kept = all.substr(from + 1);
    }
    if (util::WriteFileAtomically(path_, kept)) size_ = kept.size();
  }
  // An empty line only makes sure the file exists. openLog relies on this.
  if (line.empty()) {
    if (!util::Exists(path_)) static_cast<void>(util::WriteFileAtomically(path_, ""));
    return;
  }
  // FILE_APPEND_DATA writes at the end. The sharing flags let the file stay open in a viewer and
  // still be renamed over by a trim.
  const HANDLE file = ::CreateFileW(path_.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  ::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  ::CloseHandle(file);
  *size_ += written;
}

int Main(const modes::BuildSettings& build, const std::vector<std::string>& args) {
  // A second start (the Startup entry, then a double-click): the running one opens its page.
  if (const HWND first = ::FindWindowW(kWindowClass, nullptr); first != nullptr) {
    DWORD_PTR opened = 0;
    ::SendMessageTimeoutW(first, kOpenPageMessage, 0, 0, SMTO_ABORTIFHUNG, 10000, &opened);
    return 0;
  }
  modes::Places places;
  // usual is always the default place. profiles follows it unless --profiles names another file.
  places.usual = profiles::DefaultPath();
  places.profiles = places.usual;
  if (args.size() == 2 && args[0] == "--profiles") {
    places.named = true;
    places.profiles = util::PathFromUtf8(args[1]);
  } else if (!args.empty()) {
    ::MessageBoxW(nullptr, L"Usage: champbinds-tray [--profiles FILE]", kTitle, MB_OK | MB_ICONERROR);
    return 2;
  }
  // The sink lambda captures nothing and reaches the Tray through this static, so lines logged at
  // any time still find it.
  static std::unique_ptr<Tray> tray;  // lives until the process ends: the log's lines go to it
  tray = std::make_unique<Tray>(build, places, logPath());
  // The sink is set before the profiles load, so their messages reach the log file and the
  // balloons.
  plog::SetSink([](std::string_view line, std::string_view code, bool fatal) { tray->OnLine(line, code, fatal); });
  modes::Profiles profiles = modes::LoadProfiles(places);
  return tray->Run(std::move(profiles));
}

}  // namespace tray
