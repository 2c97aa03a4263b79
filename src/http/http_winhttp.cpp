// WinHTTP implementation of the HTTP client.
#include <windows.h>
#include <winhttp.h>

#include <utility>

#include "http/http.h"
#include "util/wide.h"

namespace http {
namespace {

// Owns one WinHTTP handle (session, connection or request).
class InternetHandle {
 public:
  InternetHandle() = default;
  explicit InternetHandle(HINTERNET handle) : handle_(handle) {}
  InternetHandle(InternetHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  InternetHandle& operator=(InternetHandle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
  ~InternetHandle() { reset(); }

  HINTERNET get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  void reset() {
    if (handle_ != nullptr) ::WinHttpCloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HINTERNET handle_ = nullptr;
};

// "WinHttpSendRequest failed: The operation timed out", in WinHTTP's own words.
util::Error failure(const char* call) {
  const DWORD code = ::GetLastError();
  return util::Error{std::string(call) + " failed: " + util::SystemErrorText(code, L"winhttp.dll")};
}

struct Target {
  bool secure = false;
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring pathAndQuery;
};

util::Result<Target> crack(const std::string& url) {
  const std::wstring wide = util::ToWide(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (::WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts) == 0) {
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
  if (::WinHttpSetOption(handle, option, &value, sizeof value) == 0) return failure("WinHttpSetOption");
  return {};
}

int milliseconds(std::chrono::seconds s) {
  return static_cast<int>(std::chrono::milliseconds(s).count());
}

}  // namespace

util::Result<Request> NewRequest(std::string method, std::string url, std::string body) {
  if (method != "GET" && method != "PATCH") return util::Error{"unsupported method " + method};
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
  // No user agent at all (a null name sends none); the local API is always reached
  // directly, whatever proxy the system or the environment names.
  const DWORD access =
      profile == Profile::kLocalApi ? WINHTTP_ACCESS_TYPE_NO_PROXY : WINHTTP_ACCESS_TYPE_DEFAULT_PROXY;
  impl_->session = InternetHandle(
      ::WinHttpOpen(nullptr, access, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!impl_->session) return;
  // The time-outs of every send and receive, inherited by each request of the session.
  const auto requestTimeout =
      profile == Profile::kLocalApi ? kLocalApiRequestTimeout : kPublicRequestTimeout;
  if (::WinHttpSetTimeouts(impl_->session.get(), milliseconds(kConnectTimeout),
                           milliseconds(kConnectTimeout), milliseconds(requestTimeout),
                           milliseconds(requestTimeout)) == 0) {
    impl_->initError = failure("WinHttpSetTimeouts").message;
  }
}

Client::~Client() = default;
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;

util::Result<Response> Client::Do(const Request& request) {
  if (!impl_ || !impl_->session) return util::Error{"the HTTP client could not be initialised"};
  if (!impl_->initError.empty()) return util::Error{impl_->initError};
  auto cracked = crack(request.url);
  if (!cracked) return cracked.error();
  const Target& target = cracked.value();
  const bool local = impl_->profile == Profile::kLocalApi;

  if (!impl_->connection || impl_->host != target.host || impl_->port != target.port) {
    impl_->connection = InternetHandle(::WinHttpConnect(impl_->session.get(), target.host.c_str(), target.port, 0));
    if (!impl_->connection) return failure("WinHttpConnect");
    impl_->host = target.host;
    impl_->port = target.port;
  }

  const std::wstring method = util::ToWide(request.method);
  // No version (HTTP/1.1), no referrer, no Accept header.
  InternetHandle handle(::WinHttpOpenRequest(impl_->connection.get(), method.c_str(),
                                             target.pathAndQuery.c_str(), nullptr, WINHTTP_NO_REFERER,
                                             WINHTTP_DEFAULT_ACCEPT_TYPES,
                                             target.secure ? WINHTTP_FLAG_SECURE : 0));
  if (!handle) return failure("WinHttpOpenRequest");
  const HINTERNET req = handle.get();

  const auto requestTimeout = local ? kLocalApiRequestTimeout : kPublicRequestTimeout;
  // The session's time-outs bound each send and receive; a server trickling its body must
  // not stretch the whole request past its bound either.
  const auto deadline = std::chrono::steady_clock::now() + requestTimeout;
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
      ::WinHttpAddRequestHeaders(req, headers.c_str(), static_cast<DWORD>(headers.size()),
                                 WINHTTP_ADDREQ_FLAG_ADD) == 0) {
    return failure("WinHttpAddRequestHeaders");
  }

  const DWORD bodySize = static_cast<DWORD>(request.body.size());
  void* body = bodySize > 0 ? const_cast<char*>(request.body.data()) : WINHTTP_NO_REQUEST_DATA;
  if (::WinHttpSendRequest(req, WINHTTP_NO_ADDITIONAL_HEADERS, 0, body, bodySize, bodySize, 0) == 0) {
    return failure("WinHttpSendRequest");
  }
  if (::WinHttpReceiveResponse(req, nullptr) == 0) return failure("WinHttpReceiveResponse");

  DWORD status = 0;
  DWORD size = sizeof status;
  if (::WinHttpQueryHeaders(req, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                            WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX) == 0) {
    return failure("WinHttpQueryHeaders");
  }
  std::string statusText = std::to_string(status);
  size = 0;
  ::WinHttpQueryHeaders(req, WINHTTP_QUERY_STATUS_TEXT, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                        &size, WINHTTP_NO_HEADER_INDEX);
  if (::GetLastError() == ERROR_INSUFFICIENT_BUFFER && size > 0) {
    std::wstring reason(size / sizeof(wchar_t), L'\0');
    if (::WinHttpQueryHeaders(req, WINHTTP_QUERY_STATUS_TEXT, WINHTTP_HEADER_NAME_BY_INDEX, reason.data(),
                              &size, WINHTTP_NO_HEADER_INDEX) != 0) {
      reason.resize(size / sizeof(wchar_t));
      if (!reason.empty()) statusText += " " + util::ToUtf8(reason);
    }
  }

  // Read until WinHTTP reports the end itself (a read of 0 bytes): only then does it
  // return the connection to its pool for the next request.
  const std::size_t maxBody = MaxBody(impl_->profile);
  std::string received;
  char buffer[16384];
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return util::Error{"the response did not arrive within " + std::to_string(requestTimeout.count()) + " s"};
    }
    if (auto set = setOption(req, WINHTTP_OPTION_RECEIVE_TIMEOUT, static_cast<DWORD>(left.count())); !set) {
      return set.error();
    }
    DWORD n = 0;
    if (::WinHttpReadData(req, buffer, sizeof buffer, &n) == 0) return failure("WinHttpReadData");
    if (n == 0) break;
    if (n > maxBody - received.size()) {
      // The connection is dropped with the request handle, mid-body.
      return util::Error{"response body exceeds " + std::to_string(maxBody) + " bytes"};
    }
    received.append(buffer, n);
  }
  return Response{static_cast<long>(status), std::move(statusText), std::move(received)};
}

}  // namespace http
