// WinHTTP implementation of the HTTP client.
//
// WinHTTP runs in its asynchronous mode: every step of a request (send, headers, each piece
// of the body) is started, then waited for against the request's own deadline, and a request
// past its deadline is closed, which cancels whatever it was waiting for. In synchronous mode
// a stalled or trickling server keeps a call waiting as long as it likes: the receive
// time-outs are not applied everywhere, and a read waits for a whole buffer.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <utility>

#include "http/http.h"
#include "http/winhttp_api.h"
#include "util/stop.h"
#include "util/unique_handle.h"
#include "util/wide.h"

namespace http {
namespace {

template <typename Function>
bool bind(HMODULE module, const char* name, Function& function) {
  const FARPROC found = ::GetProcAddress(module, name);
  if (found == nullptr) return false;
  static_assert(sizeof function == sizeof found);
  std::memcpy(&function, &found, sizeof function);
  return true;
}

}  // namespace

const WinHttpApi& winhttp() {
  static const WinHttpApi api = [] {
    WinHttpApi a;
    // The same rule for every DLL the process loads from now on, WinHTTP's own among them.
    ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    const HMODULE module = ::LoadLibraryExW(L"winhttp.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) {
      a.error = "cannot load winhttp.dll: " + util::SystemErrorText(::GetLastError());
      return a;
    }
    const bool bound =
        bind(module, "WinHttpAddRequestHeaders", a.AddRequestHeaders) &&
        bind(module, "WinHttpCloseHandle", a.CloseHandle) &&
        bind(module, "WinHttpConnect", a.Connect) && bind(module, "WinHttpCrackUrl", a.CrackUrl) &&
        bind(module, "WinHttpOpen", a.Open) && bind(module, "WinHttpOpenRequest", a.OpenRequest) &&
        bind(module, "WinHttpQueryDataAvailable", a.QueryDataAvailable) &&
        bind(module, "WinHttpQueryHeaders", a.QueryHeaders) &&
        bind(module, "WinHttpReadData", a.ReadData) &&
        bind(module, "WinHttpReceiveResponse", a.ReceiveResponse) &&
        bind(module, "WinHttpSendRequest", a.SendRequest) &&
        bind(module, "WinHttpSetOption", a.SetOption) &&
        bind(module, "WinHttpSetStatusCallback", a.SetStatusCallback) &&
        bind(module, "WinHttpSetTimeouts", a.SetTimeouts);
    if (!bound)
      a.error = "winhttp.dll lacks a function: " + util::SystemErrorText(::GetLastError());
    const bool webSockets = bind(module, "WinHttpWebSocketCompleteUpgrade", a.WebSocketCompleteUpgrade) &&
                            bind(module, "WinHttpWebSocketSend", a.WebSocketSend) &&
                            bind(module, "WinHttpWebSocketReceive", a.WebSocketReceive) &&
                            bind(module, "WinHttpWebSocketClose", a.WebSocketClose);
    if (!webSockets) a.webSocketError = "this winhttp.dll has no WebSockets";
    if (!a.error.empty()) a.webSocketError = a.error;
    return a;
  }();
  return api;
}

util::Error failure(const char* call) { return failure(call, ::GetLastError()); }

util::Error failure(const char* call, unsigned long code) {
  return util::Error{std::string(call) + " failed: " + util::SystemErrorText(code, L"winhttp.dll")};
}

namespace {

// WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, which older SDK headers lack.
constexpr DWORD kAutomaticProxy = 4;

struct Target {
  bool secure = false;
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring pathAndQuery;
};

util::Result<Target> crack(const std::string& url) {
  if (!winhttp().error.empty()) return util::Error{winhttp().error};
  const std::wstring wide = util::ToWide(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (winhttp().CrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts) == 0) {
    return util::Error{"invalid URL \"" + url + "\": " +
                       util::SystemErrorText(::GetLastError(), L"winhttp.dll")};
  }
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
    return util::Error{"unsupported protocol scheme \"" +
                       util::ToUtf8(std::wstring_view(parts.lpszScheme, parts.dwSchemeLength)) + "\""};
  }
  if (parts.dwHostNameLength == 0) return util::Error{"invalid URL \"" + url + "\": no host"};
  Target target;
  target.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  target.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  target.port = parts.nPort;
  target.pathAndQuery.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  target.pathAndQuery.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (target.pathAndQuery.empty()) target.pathAndQuery = L"/";
  return target;
}

util::Status setOption(HINTERNET handle, DWORD option, DWORD value) {
  if (winhttp().SetOption(handle, option, &value, sizeof value) == 0)
    return failure("WinHttpSetOption");
  return {};
}

int milliseconds(std::chrono::seconds s) {
  return static_cast<int>(std::chrono::milliseconds(s).count());
}

// One request as its caller and WinHTTP's callback share it. The callback may still run
// after the caller has given up and closed the request, until the handle's closing notice:
// so the state, and every buffer WinHTTP was handed, live until then (through `Pending::Ref`,
// the request's context value).
struct Pending {
  using Ref = std::shared_ptr<Pending>;

  // Set when the step under way has completed, or failed.
  util::UniqueHandle completed{::CreateEventW(nullptr, FALSE, FALSE, nullptr)};
  DWORD status = 0;     // the WINHTTP_CALLBACK_STATUS_* that ended it
  DWORD bytes = 0;      // for DATA_AVAILABLE and READ_COMPLETE
  DWORD failedApi = 0;  // for REQUEST_ERROR: which call failed, and why
  DWORD error = 0;
  std::string body;                  // what is sent
  std::array<char, 16384> buffer{};  // what is read
};

void CALLBACK onStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  if (context == 0) return;  // the session's and the connection's own notices
  auto* ref = reinterpret_cast<Pending::Ref*>(context);
  if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
    delete ref;  // the request's last notice
    return;
  }
  Pending& pending = **ref;
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
      pending.bytes = *static_cast<const DWORD*>(info);
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      pending.bytes = length;
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR: {
      const auto* result = static_cast<const WINHTTP_ASYNC_RESULT*>(info);
      pending.failedApi = static_cast<DWORD>(result->dwResult);
      pending.error = result->dwError;
      break;
    }
    default:
      return;  // progress notices
  }
  pending.status = status;
  ::SetEvent(pending.completed.get());
}

const char* apiName(DWORD api) {
  switch (api) {
    case API_RECEIVE_RESPONSE:
      return "WinHttpReceiveResponse";
    case API_QUERY_DATA_AVAILABLE:
      return "WinHttpQueryDataAvailable";
    case API_READ_DATA:
      return "WinHttpReadData";
    case API_WRITE_DATA:
      return "WinHttpWriteData";
    case API_SEND_REQUEST:
      return "WinHttpSendRequest";
    default:
      return "WinHTTP";
  }
}

// The steps of one request, each bounded by the request's deadline.
class Exchange {
 public:
  Exchange(Pending::Ref pending, std::chrono::seconds limit, bool abandonOnStop)
      : pending_(std::move(pending)),
        limit_(limit),
        deadline_(std::chrono::steady_clock::now() + limit),
        abandonOnStop_(abandonOnStop && !util::StopRequested()) {}

  // Waits for the step that `started` began to end with `expected`. A step that did not
  // start, failed, or ended past the deadline is an error; the caller then closes the
  // request, which cancels whatever is still under way.
  util::Status await(BOOL started, const char* call, DWORD expected) {
    if (started == 0) return pastDeadline() ? timedOut() : failure(call);
    // Wine's WinHTTP completes some steps inside the call even in asynchronous mode (it reads
    // the end of a chunk and the next chunk's size there), so the deadline is checked again
    // after a step that has completed. The wait is cut in slices so that a stop request
    // abandons the request.
    DWORD waited = WAIT_TIMEOUT;
    for (;;) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
      const DWORD wait = left.count() > 0 ? static_cast<DWORD>(std::min<long long>(left.count(), kStopSlice)) : 0;
      waited = ::WaitForSingleObject(pending_->completed.get(), wait);
      if (waited != WAIT_TIMEOUT || pastDeadline()) break;
      if (abandonOnStop_ && util::StopRequested()) return util::Error{kAbandoned};
    }
    if (waited == WAIT_FAILED) {
      return util::Error{"WaitForSingleObject failed: " + util::SystemErrorText(::GetLastError())};
    }
    if (waited == WAIT_TIMEOUT || (waited == WAIT_OBJECT_0 && pastDeadline())) return timedOut();
    if (waited != WAIT_OBJECT_0) {
      return util::Error{"WaitForSingleObject returned " + std::to_string(waited)};
    }
    if (pending_->status == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR) {
      return util::Error{std::string(apiName(pending_->failedApi)) +
                         " failed: " + util::SystemErrorText(pending_->error, L"winhttp.dll")};
    }
    if (pending_->status != expected)
      return util::Error{std::string(call) + " failed: an unexpected notice"};
    return {};
  }

  Pending& pending() { return *pending_; }
  Pending::Ref share() const { return pending_; }

 private:
  bool pastDeadline() const { return std::chrono::steady_clock::now() >= deadline_; }
  util::Error timedOut() const {
    return util::Error{"the request did not complete within " + std::to_string(limit_.count()) +
                       " s"};
  }

  static constexpr long long kStopSlice = 250;  // ms

  Pending::Ref pending_;
  std::chrono::seconds limit_;
  std::chrono::steady_clock::time_point deadline_;
  bool abandonOnStop_;  // a read begun before any stop request
};

}  // namespace

util::Result<Request> NewRequest(std::string method, std::string url, std::string body) {
  if (method != "GET" && method != "PATCH" && method != "POST") return util::Error{"unsupported method " + method};
  if (auto target = crack(url); !target) return target.error();
  return Request{std::move(method), std::move(url), {}, std::move(body)};
}

struct Client::Impl {
  Profile profile = Profile::kPublic;
  InternetHandle session;
  // The connection to the last server asked; WinHTTP keeps its sockets alive beneath it.
  InternetHandle connection;
  std::wstring host;
  INTERNET_PORT port = 0;
  std::string initError;  // why the session could not be set up, for every request
};

Client::Client(Profile profile) : impl_(std::make_unique<Impl>()) {
  impl_->profile = profile;
  if (!winhttp().error.empty()) {
    impl_->initError = winhttp().error;
    return;
  }
  // No user agent at all (a null name sends none); the local API is always reached
  // directly, whatever proxy the system or the environment names. A public service goes
  // through the proxy the player set in Windows' settings, found through PAC or WPAD too
  // (the default type reads only WinHTTP's own static setting); a system older than
  // Windows 8.1 refuses that type, and then gets the default one.
  const auto open = [&](DWORD access) {
    return InternetHandle(winhttp().Open(nullptr, access, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS,
                                         WINHTTP_FLAG_ASYNC));
  };
  if (profile == Profile::kLocalApi) {
    impl_->session = open(WINHTTP_ACCESS_TYPE_NO_PROXY);
  } else {
    impl_->session = open(kAutomaticProxy);
    if (!impl_->session) impl_->session = open(WINHTTP_ACCESS_TYPE_DEFAULT_PROXY);
  }
  if (!impl_->session) {
    impl_->initError = failure("WinHttpOpen").message;
    return;
  }
  // Inherited by the connection and every request made from the session.
  if (winhttp().SetStatusCallback(
          impl_->session.get(), onStatus,
          WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
          0) == WINHTTP_INVALID_STATUS_CALLBACK) {
    impl_->initError = failure("WinHttpSetStatusCallback").message;
    return;
  }
  // WinHTTP's own time-outs stay as a second bound beneath the request's deadline.
  const auto requestTimeout =
      profile == Profile::kLocalApi ? kLocalApiRequestTimeout : kPublicRequestTimeout;
  if (winhttp().SetTimeouts(impl_->session.get(), milliseconds(kConnectTimeout),
                            milliseconds(kConnectTimeout), milliseconds(requestTimeout),
                            milliseconds(requestTimeout)) == 0) {
    impl_->initError = failure("WinHttpSetTimeouts").message;
  }
}

Client::~Client() = default;
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;

util::Result<Response> Client::Do(const Request& request) {
  if (!impl_) return util::Error{"the HTTP client could not be initialised"};
  if (!impl_->initError.empty()) return util::Error{impl_->initError};
  const bool local = impl_->profile == Profile::kLocalApi;
  // The bound covers the whole request from here: connection, send, headers and body.
  Exchange exchange(std::make_shared<Pending>(),
                    local ? kLocalApiRequestTimeout : kPublicRequestTimeout, request.method == "GET");
  Pending& pending = exchange.pending();
  if (pending.completed.get() == nullptr) return failure("CreateEventW");
  auto cracked = crack(request.url);
  if (!cracked) return cracked.error();
  const Target& target = cracked.value();

  if (!impl_->connection || impl_->host != target.host || impl_->port != target.port) {
    impl_->connection = InternetHandle(
        winhttp().Connect(impl_->session.get(), target.host.c_str(), target.port, 0));
    if (!impl_->connection) return failure("WinHttpConnect");
    impl_->host = target.host;
    impl_->port = target.port;
  }

  const std::wstring method = util::ToWide(request.method);
  // No version (HTTP/1.1), no referrer, no Accept header.
  InternetHandle handle(winhttp().OpenRequest(
      impl_->connection.get(), method.c_str(), target.pathAndQuery.c_str(), nullptr,
      WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, target.secure ? WINHTTP_FLAG_SECURE : 0));
  if (!handle) return failure("WinHttpOpenRequest");
  const HINTERNET req = handle.get();
  // From here the callback holds a share of the request's state, until the handle closes.
  DWORD_PTR context = 0;
  {
    auto ref = std::make_unique<Pending::Ref>(exchange.share());
    context = reinterpret_cast<DWORD_PTR>(ref.get());
    if (winhttp().SetOption(req, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context) == 0) {
      return failure("WinHttpSetOption");
    }
    ref.release();
  }

  // No cookies and no automatic authentication: every header sent is the request's own.
  DWORD disabled = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_AUTHENTICATION;
  if (local) {
    disabled |= WINHTTP_DISABLE_REDIRECTS;
    // The client's certificate is self-signed and names no host of ours.
    if (auto set = setOption(req, WINHTTP_OPTION_SECURITY_FLAGS,
                             SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_CN_INVALID |
                                 SECURITY_FLAG_IGNORE_CERT_DATE_INVALID |
                                 SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE);
        !set) {
      return set.error();
    }
  } else if (auto set = setOption(req, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, 10); !set) {
    return set.error();
  }
  if (auto set = setOption(req, WINHTTP_OPTION_DISABLE_FEATURE, disabled); !set) return set.error();

  std::wstring headers;
  for (const Header& h : request.headers) headers += util::ToWide(h.name + ": " + h.value) + L"\r\n";
  // WinHTTP leaves out the length of an empty body, and a server would then wait for one.
  if (request.method != "GET" && request.body.empty()) headers += L"Content-Length: 0\r\n";
  if (!headers.empty() &&
      winhttp().AddRequestHeaders(req, headers.c_str(), static_cast<DWORD>(headers.size()),
                                  WINHTTP_ADDREQ_FLAG_ADD) == 0) {
    return failure("WinHttpAddRequestHeaders");
  }

  // WinHTTP may read the body until the request is closed, so it reads the shared copy. The
  // send sets the context again: it must stay the same.
  pending.body = request.body;
  const DWORD bodySize = static_cast<DWORD>(pending.body.size());
  void* body = bodySize > 0 ? pending.body.data() : WINHTTP_NO_REQUEST_DATA;
  if (auto sent = exchange.await(
          winhttp().SendRequest(req, WINHTTP_NO_ADDITIONAL_HEADERS, 0, body, bodySize, bodySize, context),
          "WinHttpSendRequest", WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE);
      !sent) {
    return sent.error();
  }
  if (auto received =
          exchange.await(winhttp().ReceiveResponse(req, nullptr), "WinHttpReceiveResponse",
                         WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE);
      !received) {
    return received.error();
  }

  DWORD status = 0;
  DWORD size = sizeof status;
  if (winhttp().QueryHeaders(req, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                             WINHTTP_NO_HEADER_INDEX) == 0) {
    return failure("WinHttpQueryHeaders");
  }
  std::string statusText = std::to_string(status);
  size = 0;
  winhttp().QueryHeaders(req, WINHTTP_QUERY_STATUS_TEXT, WINHTTP_HEADER_NAME_BY_INDEX,
                         WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX);
  if (::GetLastError() == ERROR_INSUFFICIENT_BUFFER && size > 0) {
    std::wstring reason(size / sizeof(wchar_t), L'\0');
    if (winhttp().QueryHeaders(req, WINHTTP_QUERY_STATUS_TEXT, WINHTTP_HEADER_NAME_BY_INDEX,
                               reason.data(), &size, WINHTTP_NO_HEADER_INDEX) != 0) {
      reason.resize(size / sizeof(wchar_t));
      if (!reason.empty()) statusText += " " + util::ToUtf8(reason);
    }
  }

  // Each read asks only for what has arrived (a read of a whole buffer would wait for it),
  // until WinHTTP reports the end itself: only then does it return the connection to its
  // pool for the next request.
  const std::size_t maxBody = MaxBody(impl_->profile, request);
  const auto tooLarge = [&] {
    // The connection is dropped with the request handle, mid-body.
    return util::Error{"response body exceeds " + std::to_string(maxBody) + " bytes"};
  };
  std::string received;
  for (;;) {
    if (auto asked =
            exchange.await(winhttp().QueryDataAvailable(req, nullptr), "WinHttpQueryDataAvailable",
                           WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE);
        !asked) {
      return asked.error();
    }
    const DWORD available = pending.bytes;
    if (available > maxBody - received.size()) return tooLarge();
    // With nothing available a read of one byte still follows: a read that finds the end is
    // what hands the connection back (Wine's WinHTTP keeps it otherwise), and it completes
    // at once.
    const auto bufferSize = static_cast<DWORD>(pending.buffer.size());
    const DWORD want = available == 0 ? 1 : available < bufferSize ? available : bufferSize;
    if (auto read = exchange.await(winhttp().ReadData(req, pending.buffer.data(), want, nullptr),
                                   "WinHttpReadData", WINHTTP_CALLBACK_STATUS_READ_COMPLETE);
        !read) {
      return read.error();
    }
    const DWORD got = pending.bytes < want ? pending.bytes : want;
    if (got == 0) {
      if (available == 0) break;  // the end
      continue;                   // ask what has arrived again
    }
    if (got > maxBody - received.size()) return tooLarge();
    received.append(pending.buffer.data(), got);
  }
  return Response{static_cast<long>(status), std::move(statusText), std::move(received)};
}

}  // namespace http
