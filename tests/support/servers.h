// Real HTTP and HTTPS servers on 127.0.0.1 for tests, recording what they receive.
#pragma once

#include <httplib.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "selfsigned.h"

namespace testsupport {

// A copy of one received request that outlives its connection; remotePort tells connections apart.
struct Seen {
  std::string method;
  std::string path;
  std::string version;
  std::string body;
  httplib::Headers headers;
  int remotePort = 0;

  // header() returns "" both when the header is absent and when its value is empty, so use has()
  // to tell the two apart.
  bool has(const std::string& header) const { return headers.find(header) != headers.end(); }
  std::string header(const std::string& name) const {
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

// Neither copyable nor assignable, because the listening thread and the recording wrapper both
// capture this.
class TestServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
  enum class Scheme { kHttp, kHttps };

  explicit TestServer(Scheme scheme, Handler handler);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const { return port_; }
  std::string url() const;  // "https://127.0.0.1:<port>/"
  std::vector<Seen> seen() const;

 private:
  Scheme scheme_;
  // Declared before server_, so the certificate exists when the constructor body passes it to the
  // SSL server.
  clientsim::SelfSigned identity_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  // Mutable so that the const seen() can lock it.
  mutable std::mutex mutex_;
  std::vector<Seen> seen_;
};

// A loopback port with nothing listening on it.
int ClosedPort();

}  // namespace testsupport
