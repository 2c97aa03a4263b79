#include "page/server.h"

#include <httplib.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>

#include "page/assets.h"
#include "page/guard.h"

namespace page {
namespace {

using Clock = std::chrono::steady_clock;

// A page and its waits need few: the live state holds one while the page is open.
constexpr std::size_t kThreads = 8;
constexpr int kSocketTimeoutSeconds = 10;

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
  const std::string length = request.get_header_value("Content-Length");
  in.bodySize = 0;
  for (const char c : length) {
    if (c < '0' || c > '9' || in.bodySize > kMaxRequestBody) {
      in.bodySize = kMaxRequestBody + 1;  // refused as too large, whatever it says
      break;
    }
    in.bodySize = in.bodySize * 10 + static_cast<std::size_t>(c - '0');
  }
  return in;
}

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

}  // namespace

struct Server::Impl {
  explicit Impl(Setup setup)
      : secrets(NewSecrets()), images(OriginOf(setup.dataDragonUrl)), api(std::move(setup), secrets.csrf) {}

  void touch() {
    visited = true;
    std::lock_guard lock(mutex);
    last = Clock::now();
  }

  void route(httplib::Server& server) {
    server.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
    server.set_payload_max_length(kMaxRequestBody);
    server.set_read_timeout(kSocketTimeoutSeconds, 0);
    server.set_write_timeout(kSocketTimeoutSeconds, 0);
    // One request a connection: what is left of a refused one is never read as another,
    // and on loopback a new connection costs next to nothing.
    server.set_keep_alive_max_count(1);
    server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
      touch();
      bool traded = tokenTraded.load();
      const Decision decision = Check(incomingOf(request), secrets, port, traded);
      if (decision.status == 303) tokenTraded = true;
      if (decision.status == 0) return httplib::Server::HandlerResponse::Unhandled;
      response.status = decision.status;
      for (const auto& [name, value] : decision.headers) response.set_header(name, value);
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
      const Reply data = api.Data();
      std::string html(asset->body);
      const std::string marker = "<script type=\"application/json\" id=\"data\">";
      const std::size_t at = html.find(marker);
      if (at != std::string::npos) html.insert(at + marker.size(), InDataBlock(data.body));
      response.set_content(html, std::string(asset->type).c_str());
    };
    server.Get("/", pageWithData);
    server.Get("/index.html", pageWithData);
    server.Get(R"(/[a-z]+\.(js|css|svg))", file);
    server.Get("/api/data", [this](const httplib::Request&, httplib::Response& response) { answer(response, api.Data()); });
    server.Get("/api/live", [this](const httplib::Request& request, httplib::Response& response) {
      ++waiting;
      const Reply reply = api.Live(request.get_param_value("since"));
      touch();
      --waiting;
      answer(response, reply);
    });
    server.Post("/api/save", [this](const httplib::Request& request, httplib::Response& response) {
      answer(response, api.Save(request.body));
    });
    server.Post("/api/check", [this](const httplib::Request& request, httplib::Response& response) {
      answer(response, api.Check(request.body));
    });
    server.Post("/api/take", [this](const httplib::Request& request, httplib::Response& response) {
      answer(response, api.Take(request.body));
    });
    server.Post("/api/start", [this](const httplib::Request& request, httplib::Response& response) {
      answer(response, api.Start(request.body));
    });
  }

  Secrets secrets;
  std::string images;
  Api api;
  int port = 0;
  std::string address;
  std::atomic<bool> tokenTraded{false};
  std::atomic<int> waiting{0};
  std::atomic<bool> visited{false};
  mutable std::mutex mutex;
  Clock::time_point last = Clock::now();
  httplib::Server v4;
  httplib::Server v6;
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
  impl->address = OpeningAddress(impl->port, impl->secrets);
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

const std::string& Server::Address() const { return impl_->address; }

int Server::Port() const { return impl_->port; }

bool Server::AwayFor(std::chrono::seconds quiet) const {
  if (impl_->waiting.load() > 0) return false;
  std::lock_guard lock(impl_->mutex);
  return Clock::now() - impl_->last >= quiet;
}

bool Server::Visited() const { return impl_->visited.load(); }

void Server::Stop() {
  impl_->api.Close();
  impl_->v4.stop();
  impl_->v6.stop();
  if (impl_->thread4.joinable()) impl_->thread4.join();
  if (impl_->thread6.joinable()) impl_->thread6.join();
}

}  // namespace page
