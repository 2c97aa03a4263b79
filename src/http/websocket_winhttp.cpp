// WinHTTP implementation of the WebSocket client.
//
// WinHTTP's WebSocket calls run in its synchronous mode on a thread of the socket's own:
// connect, upgrade, greet, then receive until the end. The caller only waits for what that
// thread has received, so its waits end on time (and on a stop request) whatever WinHTTP is
// doing. Dropping the socket closes its handles, which ends the calls under way; the thread
// finishes on its own, holding what it uses.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "http/websocket.h"
#include "http/winhttp_api.h"
#include "util/stop.h"
#include "util/wide.h"

namespace http {
namespace {

// A wait is cut in slices this long, so that a stop request ends it within a second, and an
// idle socket wakes the caller only twice a second.
constexpr std::chrono::milliseconds kStopSlice{500};
// WinHTTP's own bound on the interval between its keep-alive frames.
constexpr std::chrono::milliseconds kShortestKeepAlive{15000};
// What one receive asks for; a message is the sum of its pieces.
constexpr DWORD kPiece = 64 * 1024;

int milliseconds(std::chrono::seconds s) { return static_cast<int>(std::chrono::milliseconds(s).count()); }

}  // namespace

struct WebSocket::Impl {
  explicit Impl(WebSocketRequest r) : request(std::move(r)) {}

  const WebSocketRequest request;

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> arrived;
  std::optional<util::Error> failed;
  bool upgraded = false;
  bool abandoned = false;  // the socket was dropped: the thread ends at its next step
  std::string subprotocol;
  // The handles, closed by whichever of the thread and the caller comes first.
  HINTERNET session = nullptr;
  HINTERNET connection = nullptr;
  HINTERNET upgrade = nullptr;
  HINTERNET socket = nullptr;

  void fail(util::Error error) {
    std::lock_guard lock(mutex);
    if (!failed) failed = std::move(error);
    changed.notify_all();
  }
  // Keeps `handle` for closing; false (and it closed) when the socket was dropped meanwhile.
  bool keep(HINTERNET& slot, HINTERNET handle) {
    std::lock_guard lock(mutex);
    if (abandoned) {
      if (handle != nullptr) winhttp().CloseHandle(handle);
      return false;
    }
    slot = handle;
    return true;
  }
  void closeHandles() {
    std::lock_guard lock(mutex);
    for (HINTERNET* handle : {&socket, &upgrade, &connection, &session}) {
      if (*handle != nullptr) winhttp().CloseHandle(*handle);
      *handle = nullptr;
    }
  }

  void run() {
    if (auto done = connectAndUpgrade(); !done) return fail(done.error());
    receive();
  }

  util::Status connectAndUpgrade() {
    static constexpr std::string_view kScheme = "wss://";
    if (!winhttp().webSocketError.empty()) return util::Error{winhttp().webSocketError};
    if (request.url.compare(0, kScheme.size(), kScheme) != 0)
      return util::Error{"invalid WebSocket URL \"" + request.url + "\": not wss"};
    const std::wstring wide = util::ToWide("https://" + request.url.substr(kScheme.size()));
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (winhttp().CrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts) == 0 ||
        parts.dwHostNameLength == 0) {
      return util::Error{"invalid WebSocket URL \"" + request.url + "\""};
    }
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (path.empty()) path = L"/";

    // Never through a proxy; no user agent.
    if (!keep(session, winhttp().Open(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                      WINHTTP_NO_PROXY_BYPASS, 0)))
      return util::Error{kAbandoned};
    if (session == nullptr) return failure("WinHttpOpen");
    // The upgrade is bounded as a request is; the socket after it waits as long as the
    // client stays silent.
    if (winhttp().SetTimeouts(session, milliseconds(kConnectTimeout), milliseconds(kConnectTimeout),
                              milliseconds(kConnectTimeout), milliseconds(kConnectTimeout)) == 0)
      return failure("WinHttpSetTimeouts");
    if (!keep(connection, winhttp().Connect(session, host.c_str(), parts.nPort, 0))) return util::Error{kAbandoned};
    if (connection == nullptr) return failure("WinHttpConnect");
    if (!keep(upgrade, winhttp().OpenRequest(connection, L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                             WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE)))
      return util::Error{kAbandoned};
    if (upgrade == nullptr) return failure("WinHttpOpenRequest");
    DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_CN_INVALID |
                  SECURITY_FLAG_IGNORE_CERT_DATE_INVALID | SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE;
    if (winhttp().SetOption(upgrade, WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof flags) == 0)
      return failure("WinHttpSetOption");
    DWORD disabled = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_AUTHENTICATION | WINHTTP_DISABLE_REDIRECTS;
    if (winhttp().SetOption(upgrade, WINHTTP_OPTION_DISABLE_FEATURE, &disabled, sizeof disabled) == 0)
      return failure("WinHttpSetOption");
    if (winhttp().SetOption(upgrade, WINHTTP_OPTION_UPGRADE_TO_WEB_SOCKET, nullptr, 0) == 0)
      return failure("WinHttpSetOption");
    std::wstring headers;
    for (const Header& h : request.headers) headers += util::ToWide(h.name + ": " + h.value) + L"\r\n";
    if (!request.subprotocol.empty()) headers += util::ToWide("Sec-WebSocket-Protocol: " + request.subprotocol) + L"\r\n";
    if (!headers.empty() && winhttp().AddRequestHeaders(upgrade, headers.c_str(), static_cast<DWORD>(headers.size()),
                                                        WINHTTP_ADDREQ_FLAG_ADD) == 0)
      return failure("WinHttpAddRequestHeaders");
    if (winhttp().SendRequest(upgrade, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) == 0)
      return failure("WinHttpSendRequest");
    if (winhttp().ReceiveResponse(upgrade, nullptr) == 0) return failure("WinHttpReceiveResponse");

    DWORD status = 0;
    DWORD size = sizeof status;
    if (winhttp().QueryHeaders(upgrade, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                               &status, &size, WINHTTP_NO_HEADER_INDEX) == 0)
      return failure("WinHttpQueryHeaders");
    if (status != 101) {
      std::string text = std::to_string(status);
      wchar_t reason[256];
      size = sizeof reason;
      if (winhttp().QueryHeaders(upgrade, WINHTTP_QUERY_STATUS_TEXT, WINHTTP_HEADER_NAME_BY_INDEX, reason, &size,
                                 WINHTTP_NO_HEADER_INDEX) != 0 &&
          size > 0)
        text += " " + util::ToUtf8(std::wstring_view(reason, size / sizeof(wchar_t)));
      return util::Error{"the upgrade was refused: " + text};
    }
    wchar_t chosen[256];
    size = sizeof chosen;
    const std::string chosenText =
        winhttp().QueryHeaders(upgrade, WINHTTP_QUERY_CUSTOM, L"Sec-WebSocket-Protocol", chosen, &size,
                               WINHTTP_NO_HEADER_INDEX) != 0
            ? util::ToUtf8(std::wstring_view(chosen, size / sizeof(wchar_t)))
            : std::string();

    HINTERNET completed = winhttp().WebSocketCompleteUpgrade(upgrade, 0);
    if (completed == nullptr) return failure("WinHttpWebSocketCompleteUpgrade");
    if (!keep(socket, completed)) return util::Error{kAbandoned};
    // A keep-alive frame after as long as a ping waits; WinHTTP takes no shorter interval,
    // and a system that knows no such option only lacks it.
    DWORD keepAlive = static_cast<DWORD>(std::max(request.pingInterval, kShortestKeepAlive).count());
    winhttp().SetOption(socket, WINHTTP_OPTION_WEB_SOCKET_KEEPALIVE_INTERVAL, &keepAlive, sizeof keepAlive);
    DWORD forever = 0;
    winhttp().SetOption(socket, WINHTTP_OPTION_RECEIVE_TIMEOUT, &forever, sizeof forever);

    for (const std::string& message : request.greeting) {
      if (const DWORD sent = winhttp().WebSocketSend(socket, WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE,
                                                     const_cast<char*>(message.data()), static_cast<DWORD>(message.size()));
          sent != NO_ERROR)
        return failure("WinHttpWebSocketSend", sent);
    }
    std::lock_guard lock(mutex);
    subprotocol = chosenText;
    upgraded = true;
    changed.notify_all();
    return {};
  }

  void receive() {
    std::string message;
    std::string piece(kPiece, '\0');
    for (;;) {
      DWORD got = 0;
      WINHTTP_WEB_SOCKET_BUFFER_TYPE type{};
      const DWORD rc = winhttp().WebSocketReceive(socket, piece.data(), kPiece, &got, &type);
      {
        std::lock_guard lock(mutex);
        if (abandoned) return;
      }
      if (rc != NO_ERROR) return fail(failure("WinHttpWebSocketReceive", rc));
      switch (type) {
        case WINHTTP_WEB_SOCKET_CLOSE_BUFFER_TYPE:
          return fail(util::Error{"the server closed the socket"});
        case WINHTTP_WEB_SOCKET_BINARY_MESSAGE_BUFFER_TYPE:
        case WINHTTP_WEB_SOCKET_BINARY_FRAGMENT_BUFFER_TYPE:
          return fail(util::Error{"a binary message"});
        default:
          break;
      }
      if (got > request.maxMessage - message.size()) {
        // Refused before it is all in memory; the connection goes with the handles.
        fail(util::Error{"a message over " + std::to_string(request.maxMessage) + " bytes"});
        return closeHandles();
      }
      message.append(piece.data(), got);
      if (type == WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE) {
        std::lock_guard lock(mutex);
        arrived.push_back(std::move(message));
        message.clear();
        changed.notify_all();
      }
    }
  }
};

WebSocket::WebSocket(WebSocketRequest request) : impl_(std::make_shared<Impl>(std::move(request))) {
  try {
    std::thread([impl = impl_] {
      impl->run();
      impl->closeHandles();
    }).detach();
  } catch (const std::exception& e) {
    impl_->fail(util::Error{std::string("cannot start the socket's thread: ") + e.what()});
  }
}

WebSocket::~WebSocket() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->abandoned = true;
  }
  impl_->closeHandles();
}

util::Result<std::optional<std::string>> WebSocket::Receive(std::chrono::milliseconds timeout) {
  Impl& s = *impl_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(s.mutex);
  while (s.arrived.empty() && !s.failed && !util::StopRequested()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    s.changed.wait_for(lock, std::min<std::chrono::steady_clock::duration>(deadline - now, kStopSlice));
  }
  if (!s.arrived.empty()) {
    std::string message = std::move(s.arrived.front());
    s.arrived.pop_front();
    return std::optional<std::string>(std::move(message));
  }
  if (s.failed) return *s.failed;
  return std::optional<std::string>();
}

bool WebSocket::Upgraded() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->upgraded && !impl_->failed;
}

std::string WebSocket::Subprotocol() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->subprotocol;
}

}  // namespace http
