/*
 * Starts an httplib server on a free loopback port, plain or TLS with a self-signed identity, and
 * sends every GET and PATCH, whatever the path, through one wrapper that records the request under
 * a mutex before calling the test's handler. The constructor binds first, then runs the listen
 * loop on its own thread and returns only once the server is running. The destructor stops the
 * server and joins that thread. seen() copies the log under the same lock, so a test can read it
 * while requests are still arriving.
 */
#include "support/servers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace testsupport {

TestServer::TestServer(Scheme scheme, Handler handler) : scheme_(scheme) {
  if (scheme == Scheme::kHttps) {
    // identity_ is built for both schemes before this body runs, but only HTTPS uses it.
    if (!identity_.ok()) throw std::runtime_error("cannot make a certificate");
    server_ = std::make_unique<httplib::SSLServer>(identity_.cert(), identity_.key());
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  // Lets one kept-alive connection carry many requests, so a client that reuses its connection is
  // not cut off after httplib's default count.
  server_->set_keep_alive_max_count(1000);
  auto recordAndHandle = [this, handler](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard lock(mutex_);
      // The request is logged before the handler runs, so it shows in seen() even while its
      // handler is still working.
      seen_.push_back(Seen{req.method, req.path, req.version, req.body, req.headers, req.remote_port});
    }
    handler(req, res);
  };
  server_->Get(".*", recordAndHandle);
  server_->Patch(".*", recordAndHandle);
  // The kernel picks the port, and a failure comes back as a value of zero or below.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("cannot listen on 127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() is ignored until the server runs, so never hand out one that is not running yet.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestServer::~TestServer() {
  // stop() must come first, because join() waits for listen_after_bind() to return.
  server_->stop();
  thread_.join();
}

std::string TestServer::url() const {
  return std::string(scheme_ == Scheme::kHttps ? "https" : "http") + "://127.0.0.1:" +
         std::to_string(port_) + "/";
}

std::vector<Seen> TestServer::seen() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

int ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose, and getsockname then reads back which port it chose.
  addr.sin_port = 0;
  socklen_t length = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot find a free port");
  }
  ::close(fd);  // bound but never listening: connections to it are refused
  return ntohs(addr.sin_port);
}

}  // namespace testsupport
