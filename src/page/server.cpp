#include "page/server.h"

#include <httplib.h>

#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "page/assets.h"
#include "page/connection.h"
#include "page/guard.h"

namespace page {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Every request is short: a few for a page, with slack for connections a browser opens ahead.
constexpr std::size_t kThreads = 16;
// A whole request, its head and its body, arrives within this; an answer is sent within it.
constexpr std::chrono::seconds kRequestDeadline{10};
// How often a wait looks whether the server is stopping.
constexpr milliseconds kStopSlice{50};
// What is read of a refused body's remainder, so that its sender reads the answer.
constexpr std::size_t kMaxDrained = std::size_t{64} << 10;
constexpr milliseconds kDrainLimit{500};

Incoming incomingOf(const httplib::Request& request) {
  Incoming in;
  in.method = request.method;
  in.path = request.path;
  if (request.has_param("token")) in.queryToken = request.get_param_value("token");
  in.host = request.get_header_value("Host");
  in.cookie = request.get_header_value("Cookie");
  in.origin = request.get_header_value("Origin");
  in.csrf = request.get_header_value(kCsrfHeader);
  in.contentType = request.get_header_value("Content-Type");
  in.contentEncoding = request.get_header_value("Content-Encoding");
  in.transferEncoding = request.get_header_value("Transfer-Encoding");
  in.announcesLength = request.has_header("Content-Length");
  const std::string length = request.get_header_value("Content-Length");
  in.bodySize = 0;
  for (const char c : length) {
    if (c < '0' || c > '9' || in.bodySize > kMaxRequestBody) {
      in.bodySize = kMaxRequestBody + 1;  // refused as too large, whatever it says
      break;
    }
    in.bodySize = in.bodySize * 10 + static_cast<std::size_t>(c - '0');
  }
  if (request.get_header_value_count("Content-Length") > 1) in.bodySize = kMaxRequestBody + 1;
  return in;
}

// A connection as cpp-httplib reads a request from it: what was read of its head first, then
// the socket, all of it before one deadline, and over at once when the server stops.
class BoundedStream : public httplib::Stream {
 public:
  BoundedStream(socket_t socket, std::string head, Clock::time_point deadline, const std::atomic<bool>& stopping)
      : socket_(socket), buffered_(std::move(head)), deadline_(deadline), stopping_(stopping) {}

  bool is_readable() const override { return taken_ < buffered_.size(); }
  bool is_writable() const override { return !stopping_; }

  ssize_t read(char* ptr, size_t size) override {
    if (taken_ == buffered_.size()) {
      buffered_.resize(4096);
      taken_ = 0;
      const long long got = receive(buffered_.data(), buffered_.size());
      buffered_.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
      if (got <= 0) return got < 0 ? -1 : 0;
    }
    const std::size_t n = std::min(size, buffered_.size() - taken_);
    std::copy_n(buffered_.data() + taken_, n, ptr);
    taken_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    // The answer has a deadline of its own, from its first byte.
    if (!writing_) {
      writing_ = true;
      deadline_ = Clock::now() + kRequestDeadline;
    }
    if (!wait(true)) return -1;
    return static_cast<ssize_t>(SendSome(socket_, ptr, size));
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip.clear();
    port = 0;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip.clear();
    port = 0;
  }
  socket_t socket() const override { return socket_; }

  // Some bytes from the socket into `data`: their count, 0 at its end, -1 past the deadline.
  long long receive(char* data, std::size_t size) {
    if (!wait(false)) return -1;
    return ReceiveSome(socket_, data, size);
  }

 private:
  bool wait(bool forWriting) {
    while (!stopping_) {
      const auto left = std::chrono::duration_cast<milliseconds>(deadline_ - Clock::now());
      if (left <= milliseconds(0)) return false;
      switch (WaitFor(socket_, forWriting, std::min(left, kStopSlice))) {
        case Ready::kYes: return true;
        case Ready::kFailed: return false;
        case Ready::kNotYet: break;
      }
    }
    return false;
  }

  socket_t socket_;
  std::string buffered_;
  std::size_t taken_ = 0;
  Clock::time_point deadline_;
  bool writing_ = false;
  const std::atomic<bool>& stopping_;
};

// cpp-httplib reads a request's lines without bound, and gives each read of a connection its
// own timeout; so each connection's head is read here first, bounded, before one deadline.
class GuardedServer : public httplib::Server {
 public:
  explicit GuardedServer(const std::atomic<bool>& stopping) : stopping_(stopping) {}

 private:
  bool process_and_close_socket(socket_t socket) override {
    bool served = false;
    if (!stopping_) {
      BoundedStream stream(socket, {}, Clock::now() + kRequestDeadline, stopping_);
      std::string head;
      const int refused = readHead(stream, head);
      if (refused != 0) {
        const std::string answer = std::string("HTTP/1.1 ") +
                                   (refused == 408 ? "408 Request Timeout" : "431 Request Header Fields Too Large") +
                                   "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
        stream.write(answer.data(), answer.size());
      } else {
        BoundedStream request(socket, std::move(head), Clock::now() + kRequestDeadline, stopping_);
        bool closed = true;
        served = process_request(request, /*close_connection=*/true, closed, nullptr);
      }
      EndSending(socket);
      drain(socket);
    }
    Close(socket);
    return served;
  }

  // The head up to its blank line (with what came after it), or the status that refuses it:
  // 408 when it is not all there in time, 431 when it is too large or has too many lines.
  int readHead(BoundedStream& stream, std::string& head) {
    char buffer[4096];
    std::size_t lines = 0;    // line ends seen: the request line's, each header's, the blank one's
    std::size_t scanned = 0;  // what has been looked at for them
    for (;;) {
      for (; scanned + 1 < head.size(); ++scanned) {
        if (head[scanned] != '\r' || head[scanned + 1] != '\n') continue;
        ++lines;
        if (lines > kMaxHeaders + 2) return 431;
        // The blank line: the head is all there.
        if (scanned >= 2 && head.compare(scanned - 2, 2, "\r\n") == 0) return scanned + 2 > kMaxRequestHead ? 431 : 0;
      }
      if (head.size() > kMaxRequestHead) return 431;
      const long long got = stream.receive(buffer, sizeof buffer);
      if (got <= 0) return got == 0 && head.empty() ? 0 : 408;
      head.append(buffer, static_cast<std::size_t>(got));
    }
  }

  // What is left of a request refused before its body was read, read (a little, briefly)
  // before the socket closes, so that its sender is not reset before it reads the answer.
  void drain(socket_t socket) {
    BoundedStream rest(socket, {}, Clock::now() + kDrainLimit, stopping_);
    char buffer[4096];
    for (std::size_t drained = 0; drained < kMaxDrained;) {
      const long long got = rest.receive(buffer, sizeof buffer);
      if (got <= 0) break;
      drained += static_cast<std::size_t>(got);
    }
  }

  const std::atomic<bool>& stopping_;
};

}  // namespace

std::string InDataBlock(std::string_view json) {
  // "<" appears in JSON only within strings, where \u003c reads the same; so no "</script>"
  // or "<!--" can end the block early.
  std::string text;
  text.reserve(json.size());
  for (const char c : json) {
    if (c == '<') {
      text += "\\u003c";
    } else {
      text += c;
    }
  }
  return text;
}

namespace {

void answer(httplib::Response& response, const Reply& reply) {
  response.status = reply.status;
  response.set_content(reply.body, "application/json");
}

// A request's body as it is framed (a length or chunks), refused past the bound.
bool readBody(const httplib::ContentReader& reader, std::string& body) {
  bool fits = true;
  reader([&](const char* data, std::size_t size) {
    if (body.size() + size > kMaxRequestBody) {
      fits = false;
      return false;
    }
    body.append(data, size);
    return true;
  });
  return fits;
}

}  // namespace

struct Server::Impl {
  explicit Impl(Setup setup)
      : images(OriginOf(setup.dataDragonUrl)), api(std::move(setup)), v4(stopping), v6(stopping) {}

  void touch() {
    visited = true;
    std::lock_guard lock(mutex);
    last = Clock::now();
  }

  // Whatever goes wrong within one request ends that request alone.
  static void guarded(httplib::Response& response, const std::function<Reply()>& handle) {
    try {
      answer(response, handle());
    } catch (const std::exception&) {
      answer(response, {500, R"({"error":"champbinds could not do that"})"});
    }
  }

  void route(httplib::Server& server) {
    server.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
    server.set_payload_max_length(kMaxRequestBody);
    // One request a connection: what is left of a refused one is never read as another,
    // and on loopback a new connection costs next to nothing.
    server.set_keep_alive_max_count(1);
    server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
      Decision decision;
      {
        std::lock_guard lock(mutex);
        decision = Check(incomingOf(request), secrets, port, openings);
        if (!decision.spent.empty()) openings.Spend(decision.spent);
        if (decision.trade) {
          std::string session = NewSecretValue();
          decision.headers.emplace_back("Set-Cookie", SessionCookie(secrets, session));
          openings.AddSession(std::move(session));
        }
      }
      // Only a request that passed the guard says the page is there.
      if (decision.status == 0 || decision.trade) touch();
      if (decision.status == 0) return httplib::Server::HandlerResponse::Unhandled;
      response.status = decision.status;
      for (const auto& [name, value] : decision.headers) response.set_header(name, value);
      if (!decision.page.empty()) response.set_content(decision.page, "text/html; charset=utf-8");
      return httplib::Server::HandlerResponse::Handled;
    });
    server.set_post_routing_handler([this](const httplib::Request&, httplib::Response& response) {
      const bool html = response.get_header_value("Content-Type").rfind("text/html", 0) == 0;
      for (const auto& [name, value] : AnswerHeaders(html, images)) {
        if (!response.has_header(name)) response.set_header(name, value);
      }
    });
    const auto file = [](const httplib::Request& request, httplib::Response& response) {
      const Asset* asset = FindAsset(request.path == "/" ? "/index.html" : request.path);
      if (!asset) {
        response.status = 404;
        return;
      }
      response.set_content(asset->body.data(), asset->body.size(), std::string(asset->type).c_str());
    };
    // The page comes with its data, so that its first view needs no request of its own for it.
    const auto pageWithData = [this](const httplib::Request&, httplib::Response& response) {
      const Asset* asset = FindAsset("/index.html");
      const Reply data = api.Data(secrets.csrf);
      std::string html(asset->body);
      const std::string marker = "<script type=\"application/json\" id=\"data\">";
      const std::size_t at = html.find(marker);
      if (at != std::string::npos) html.insert(at + marker.size(), InDataBlock(data.body));
      response.set_content(html, std::string(asset->type).c_str());
    };
    server.Get("/", pageWithData);
    server.Get("/index.html", pageWithData);
    server.Get(R"(/[a-z]+\.(js|css|svg))", file);
    server.Get("/api/data", [this](const httplib::Request&, httplib::Response& response) {
      guarded(response, [this] { return api.Data(secrets.csrf); });
    });
    server.Get("/api/live", [this](const httplib::Request&, httplib::Response& response) {
      guarded(response, [this] { return api.Live(); });
    });
    const auto change = [this](Reply (Api::*handle)(std::string_view)) {
      return [this, handle](const httplib::Request&, httplib::Response& response,
                            const httplib::ContentReader& reader) {
        std::string body;
        if (!readBody(reader, body)) {
          answer(response, {413, R"({"error":"the request is larger than 1 MiB"})"});
          return;
        }
        guarded(response, [&] { return (api.*handle)(body); });
      };
    };
    server.Post("/api/save", change(&Api::Save));
    server.Post("/api/check", change(&Api::Check));
    server.Post("/api/take", change(&Api::Take));
    server.Post("/api/start", change(&Api::Start));
  }

  std::atomic<bool> stopping{false};
  Secrets secrets;
  std::string images;
  Api api;
  int port = 0;
  std::atomic<bool> visited{false};
  mutable std::mutex mutex;  // of what follows
  Openings openings;
  Clock::time_point last = Clock::now();
  GuardedServer v4;
  GuardedServer v6;
  std::thread thread4;
  std::thread thread6;
};

util::Result<std::unique_ptr<Server>> Server::Start(Setup setup) {
  auto impl = std::make_unique<Impl>(std::move(setup));
  impl->route(impl->v4);
  impl->route(impl->v6);
  impl->port = impl->v4.bind_to_any_port("127.0.0.1");
  if (impl->port <= 0) return util::Error{"unable to serve the profiles page: cannot listen on 127.0.0.1"};
  // Where the system has no IPv6 loopback, 127.0.0.1 alone serves.
  const bool v6 = impl->v6.bind_to_port("::1", impl->port);
  impl->secrets = NewSecrets(impl->port);
  impl->api.Begin();
  Impl* raw = impl.get();
  impl->thread4 = std::thread([raw] { raw->v4.listen_after_bind(); });
  if (v6) impl->thread6 = std::thread([raw] { raw->v6.listen_after_bind(); });
  // Until both listen, a stop would not reach them.
  for (int i = 0; i < 1000 && !(raw->v4.is_running() && (!v6 || raw->v6.is_running())); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return std::unique_ptr<Server>(new Server(std::move(impl)));
}

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server() { Stop(); }

std::string Server::NewAddress() {
  std::string token = NewSecretValue();
  const std::string address = OpeningAddress(impl_->port, token);
  std::lock_guard lock(impl_->mutex);
  impl_->openings.AddToken(std::move(token));
  return address;
}

int Server::Port() const { return impl_->port; }

bool Server::AwayFor(std::chrono::seconds quiet) const {
  std::lock_guard lock(impl_->mutex);
  return Clock::now() - impl_->last >= quiet;
}

bool Server::Visited() const { return impl_->visited.load(); }

void Server::OfferChampions(ChampionList list) { impl_->api.Offer(std::move(list)); }

void Server::Stop() {
  impl_->stopping = true;
  impl_->api.Close();
  impl_->v4.stop();
  impl_->v6.stop();
  if (impl_->thread4.joinable()) impl_->thread4.join();
  if (impl_->thread6.joinable()) impl_->thread6.join();
}

}  // namespace page
