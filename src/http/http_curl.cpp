// libcurl implementation of the HTTP client.
#include <curl/curl.h>

#include <csignal>
#include <mutex>
#include <string_view>

#include "http/http.h"
#include "util/stop.h"

namespace http {
namespace {

void initialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
#if defined(SIGPIPE)
    // With CURLOPT_NOSIGNAL curl leaves SIGPIPE alone, and a TLS write to a client that has
    // just closed would kill the program instead of failing the request.
    std::signal(SIGPIPE, SIG_IGN);
#endif
  });
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

util::Status appendHeader(HeaderList& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown == nullptr) return util::Error{"out of memory for request headers"};
  list.release();  // now owned through `grown`
  list.reset(grown);
  return {};
}

struct Received {
  std::size_t maxBody = 0;
  bool tooLarge = false;
  bool abandonOnStop = false;  // a read begun before any stop request
  bool abandoned = false;
  std::string statusText;
  std::string body;
};

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& received = *static_cast<Received*>(user);
  if (size * count > received.maxBody - received.body.size()) {
    received.tooLarge = true;
    return 0;  // curl ends the transfer with a write error
  }
  received.body.append(data, size * count);
  return size * count;
}

// Keeps the last status line seen ("HTTP/1.1 100 Continue" may come before the real one).
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  std::string_view line(data, size * count);
  if (line.substr(0, 5) == "HTTP/") {
    const auto space = line.find(' ');
    line = space == std::string_view::npos ? std::string_view{} : line.substr(space);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    static_cast<Received*>(user)->statusText = std::string(line);
  }
  return size * count;
}

// Called about once a second even while nothing arrives.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& received = *static_cast<Received*>(user);
  received.abandoned = received.abandonOnStop && util::StopRequested();
  return received.abandoned ? 1 : 0;  // non-zero ends the transfer
}

std::string curlError(CURLcode code, const char* detail) {
  std::string message = curl_easy_strerror(code);
  if (detail != nullptr && *detail != '\0') {
    message += ": ";
    message += detail;
  }
  return message;
}

}  // namespace

util::Result<Request> NewRequest(std::string method, std::string url, std::string body) {
  if (method != "GET" && method != "PATCH" && method != "POST") return util::Error{"unsupported method " + method};
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed) return util::Error{"out of memory for the URL"};
  if (const CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0); rc != CURLUE_OK) {
    return util::Error{"invalid URL \"" + url + "\": " + curl_url_strerror(rc)};
  }
  char* scheme = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) {
    return util::Error{"invalid URL \"" + url + "\": no scheme"};
  }
  const std::string schemeText = scheme;
  curl_free(scheme);
  if (schemeText != "http" && schemeText != "https") {
    return util::Error{"unsupported protocol scheme \"" + schemeText + "\""};
  }
  return Request{std::move(method), std::move(url), {}, std::move(body)};
}

struct Client::Impl {
  Profile profile;
  EasyHandle easy;  // one handle for the client's life keeps its connection cache
  // What every request of this client has in common, set on the handle once: the options
  // below, and the headers curl must not add of its own accord.
  HeaderList fixedHeaders;
  Received received;
  char errorDetail[CURL_ERROR_SIZE] = {};
  std::string initError;  // why the handle could not be set up, for every request
};

namespace {

// The request's own headers ahead of the client's fixed ones, as one list for the length
// of a request: the fixed part is linked in, not copied, and unlinked again at the end.
class RequestHeaders {
 public:
  RequestHeaders(HeaderList own, curl_slist* fixed) : own_(std::move(own)) {
    if (!own_) {
      head_ = fixed;
      return;
    }
    tail_ = own_.get();
    while (tail_->next != nullptr) tail_ = tail_->next;
    tail_->next = fixed;
    head_ = own_.get();
  }
  ~RequestHeaders() {
    if (tail_ != nullptr) tail_->next = nullptr;  // the fixed part is not ours to free
  }
  RequestHeaders(const RequestHeaders&) = delete;
  RequestHeaders& operator=(const RequestHeaders&) = delete;

  curl_slist* get() const { return head_; }

 private:
  HeaderList own_;
  curl_slist* tail_ = nullptr;
  curl_slist* head_ = nullptr;
};

}  // namespace

Client::Client(Profile profile) : impl_(std::make_unique<Impl>()) {
  initialiseCurlOnce();
  impl_->profile = profile;
  impl_->easy.reset(curl_easy_init());
  CURL* easy = impl_->easy.get();
  if (easy == nullptr) return;  // Do says so
  const bool local = impl_->profile == Profile::kLocalApi;
  // No "Expect: 100-continue" pause and no content type of curl's choosing; the local API
  // gets no Accept header either, only what the request carries.
  for (const char* suppressed : {"Expect:", "Content-Type:", local ? "Accept:" : nullptr}) {
    if (suppressed == nullptr) continue;
    if (auto added = appendHeader(impl_->fixedHeaders, suppressed); !added) {
      impl_->initError = added.error().message;
      return;
    }
  }
  impl_->received.maxBody = MaxBody(impl_->profile);
  const auto requestTimeout = local ? kLocalApiRequestTimeout : kPublicRequestTimeout;
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &impl_->received);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &impl_->received);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, impl_->errorDetail);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &impl_->received);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(std::chrono::milliseconds(kConnectTimeout).count()));
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                   static_cast<long>(std::chrono::milliseconds(requestTimeout).count()));
  if (local) {
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(easy, CURLOPT_PROXY, "");  // ignore http_proxy, ALL_PROXY, ...
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  } else {
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  }
}

Client::~Client() = default;
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;

util::Result<Response> Client::Do(const Request& request) {
  if (!impl_ || !impl_->easy) return util::Error{"the HTTP client could not be initialised"};
  if (!impl_->initError.empty()) return util::Error{impl_->initError};
  CURL* easy = impl_->easy.get();

  HeaderList own;
  for (const Header& h : request.headers) {
    if (auto added = appendHeader(own, h.name + ": " + h.value); !added) return added.error();
  }
  const RequestHeaders headers(std::move(own), impl_->fixedHeaders.get());

  Received& received = impl_->received;
  received.tooLarge = false;
  received.abandonOnStop = request.method == "GET" && !util::StopRequested();
  received.abandoned = false;
  received.maxBody = MaxBody(impl_->profile, request);
  received.statusText.clear();
  received.body.clear();
  impl_->errorDetail[0] = '\0';

  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
  const bool withBody = request.method == "PATCH" || request.method == "POST";
  if (withBody) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method == "PATCH" ? "PATCH" : nullptr);
  } else {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  }

  const CURLcode rc = curl_easy_perform(easy);
  // The header list and the body die with this call; the handle must not point at them.
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
  if (withBody) curl_easy_setopt(easy, CURLOPT_POSTFIELDS, nullptr);
  if (received.tooLarge || rc != CURLE_OK) {
    std::string().swap(received.body);  // no part of a failed body stays until the next request
    if (received.abandoned) return util::Error{kAbandoned};
    if (received.tooLarge)
      return util::Error{"response body exceeds " + std::to_string(received.maxBody) + " bytes"};
    return util::Error{curlError(rc, impl_->errorDetail)};
  }

  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  return Response{status, std::move(received.statusText), std::move(received.body)};
}

}  // namespace http
