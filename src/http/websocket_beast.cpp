// Boost.Beast implementation of the WebSocket client.
//
// Every step is asynchronous on an io_context of the socket's own, which runs only inside
// Receive: the caller's thread does all the work, in slices short enough for a stop request
// to end a wait within a second, and no thread of ours outlives the socket.
#include <curl/curl.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <algorithm>
#include <deque>
#include <cstdint>
#include <exception>
#include <limits>

#include "http/websocket.h"
#include "util/stop.h"

namespace http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Stream = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

// A wait is cut in slices this long, so that a stop request ends it within a second (with
// the closing below), and an idle socket wakes the program only twice a second.
constexpr std::chrono::milliseconds kStopSlice{500};
// What a message is read in (the bound on it is counted across its pieces).
constexpr std::size_t kPiece = 64 * 1024;
// The server's closing handshake is waited for this long as the socket is dropped.
constexpr std::chrono::milliseconds kCloseWait{250};

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

struct Target {
  std::string host;
  std::string port;
  std::string path;
};

// "wss://host:port/path"; parsed by curl's URL parser, which the HTTP client uses too.
util::Result<Target> parseUrl(const std::string& url) {
  static constexpr std::string_view kScheme = "wss://";
  if (url.compare(0, kScheme.size(), kScheme) != 0)
    return util::Error{"invalid WebSocket URL \"" + url + "\": not wss"};
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed) return util::Error{"out of memory for the URL"};
  const std::string asHttps = "https://" + url.substr(kScheme.size());
  if (const CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, asHttps.c_str(), 0); rc != CURLUE_OK)
    return util::Error{"invalid WebSocket URL \"" + url + "\": " + curl_url_strerror(rc)};
  Target target;
  for (auto [part, out] : {std::pair{CURLUPART_HOST, &target.host}, std::pair{CURLUPART_PORT, &target.port},
                           std::pair{CURLUPART_PATH, &target.path}}) {
    char* text = nullptr;
    if (curl_url_get(parsed.get(), part, &text, part == CURLUPART_PORT ? CURLU_DEFAULT_PORT : 0) != CURLUE_OK)
      return util::Error{"invalid WebSocket URL \"" + url + "\""};
    *out = text;
    curl_free(text);
  }
  if (target.host.size() > 2 && target.host.front() == '[') target.host = target.host.substr(1, target.host.size() - 2);
  return target;
}

std::string describe(const beast::error_code& error) {
  if (error == beast::error::timeout) return "no answer in time";
  if (error == websocket::error::closed) return "the server closed the socket";
  return error.message();
}

}  // namespace

struct WebSocket::Impl {
  explicit Impl(WebSocketRequest r) : request(std::move(r)) {}

  WebSocketRequest request;
  Target target;
  asio::io_context io;
  asio::ssl::context tls{asio::ssl::context::tls_client};
  std::optional<Stream> ws;
  std::optional<tcp::resolver> resolver;
  websocket::response_type upgrade;
  beast::flat_buffer buffer;
  std::size_t greeted = 0;

  std::deque<std::string> arrived;
  std::optional<util::Error> failed;
  bool upgraded = false;
  std::string subprotocol;

  // The first failure is the socket's; its connection is dropped at once.
  void fail(std::string why) {
    if (failed) return;
    failed = util::Error{std::move(why)};
    if (ws) {
      beast::error_code ignored;
      beast::get_lowest_layer(*ws).socket().close(ignored);
    }
    io.stop();  // ends the wait in Receive
  }

  void start() {
    auto parsed = parseUrl(request.url);
    if (!parsed) return fail(parsed.error().message);
    target = std::move(parsed.value());
    // The local API's certificate is self-signed and names no host of ours.
    tls.set_verify_mode(asio::ssl::verify_none);
    ws.emplace(io, tls);
    resolver.emplace(io);
    beast::get_lowest_layer(*ws).expires_after(kConnectTimeout);
    resolver->async_resolve(target.host, target.port,
                            [this](const beast::error_code& error, const tcp::resolver::results_type& found) {
                              if (error) return fail("cannot resolve " + target.host + ": " + error.message());
                              beast::get_lowest_layer(*ws).async_connect(
                                  found, [this](const beast::error_code& e, const tcp::endpoint&) { connected(e); });
                            });
  }

  void connected(const beast::error_code& error) {
    if (error) return fail("cannot connect: " + describe(error));
    beast::get_lowest_layer(*ws).expires_after(kConnectTimeout);
    ws->next_layer().async_handshake(asio::ssl::stream_base::client, [this](const beast::error_code& e) {
      if (e) return fail("TLS handshake failed: " + describe(e));
      secured();
    });
  }

  void secured() {
    // From here the WebSocket's own timers bound each step.
    beast::get_lowest_layer(*ws).expires_never();
    websocket::stream_base::timeout timeouts;
    timeouts.handshake_timeout = kConnectTimeout;
    timeouts.idle_timeout = 2 * request.pingInterval;  // a ping after half of it
    timeouts.keep_alive_pings = true;
    ws->set_option(timeouts);
    ws->read_message_max(std::numeric_limits<std::uint64_t>::max());  // counted in read()
    ws->set_option(websocket::stream_base::decorator([this](websocket::request_type& req) {
      req.erase(beast::http::field::user_agent);
      for (const Header& h : request.headers) req.insert(h.name, h.value);
      if (!request.subprotocol.empty()) req.set(beast::http::field::sec_websocket_protocol, request.subprotocol);
    }));
    const std::string host = target.host.find(':') != std::string::npos ? "[" + target.host + "]" : target.host;
    ws->async_handshake(upgrade, host + ":" + target.port, target.path, [this](const beast::error_code& e) {
      if (e == websocket::error::upgrade_declined) {
        std::string status = std::to_string(upgrade.result_int());
        if (!upgrade.reason().empty()) status += " " + std::string(upgrade.reason());
        return fail("the upgrade was refused: " + status);
      }
      if (e) return fail("the upgrade failed: " + describe(e));
      subprotocol = std::string(upgrade[beast::http::field::sec_websocket_protocol]);
      ws->text(true);
      greet();
    });
  }

  void greet() {
    if (greeted == request.greeting.size()) {
      upgraded = true;
      return read();
    }
    ws->async_write(asio::buffer(request.greeting[greeted]), [this](const beast::error_code& e, std::size_t) {
      if (e) return fail("cannot send: " + describe(e));
      ++greeted;
      greet();
    });
  }

  // A message is read a piece at a time and counted here, so that one over the bound (or a
  // frame that only says it will be) is refused before it is in memory, and said so.
  void read() {
    ws->async_read_some(buffer, kPiece, [this](const beast::error_code& e, std::size_t) {
      if (e) return fail(describe(e));
      if (buffer.size() > request.maxMessage) return fail("a message over " + std::to_string(request.maxMessage) + " bytes");
      if (!ws->is_message_done()) return read();
      if (!ws->got_text()) return fail("a binary message");
      arrived.push_back(beast::buffers_to_string(buffer.data()));
      buffer.consume(buffer.size());
      io.stop();
      read();
    });
  }

  // Runs the socket's work for at most `slice`, or until a message or a failure stops it.
  void run(std::chrono::milliseconds slice) {
    io.restart();
    io.run_for(slice);
  }

  // A closing handshake if the socket is open, then the connection dropped.
  void close() {
    if (!ws || !upgraded || failed) return;
    ws->async_close(websocket::close_code::normal, [this](const beast::error_code&) { io.stop(); });
    run(kCloseWait);
  }
};

WebSocket::WebSocket(WebSocketRequest request) : impl_(std::make_shared<Impl>(std::move(request))) {
  try {
    impl_->start();
  } catch (const std::exception& e) {
    impl_->fail(e.what());
  }
}

WebSocket::~WebSocket() {
  try {
    impl_->close();
  } catch (const std::exception&) {
    // dropped with the stream below
  }
}

util::Result<std::optional<std::string>> WebSocket::Receive(std::chrono::milliseconds timeout) {
  Impl& s = *impl_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  try {
    while (s.arrived.empty() && !s.failed && !util::StopRequested()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      s.run(std::min(left, kStopSlice));
    }
  } catch (const std::exception& e) {
    s.fail(e.what());
  }
  if (!s.arrived.empty()) {
    std::string message = std::move(s.arrived.front());
    s.arrived.pop_front();
    return std::optional<std::string>(std::move(message));
  }
  if (s.failed) return *s.failed;
  return std::optional<std::string>();
}

bool WebSocket::Upgraded() const { return impl_->upgraded && !impl_->failed; }
std::string WebSocket::Subprotocol() const { return impl_->subprotocol; }

}  // namespace http
