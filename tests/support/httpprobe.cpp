// httpprobe: sends requests through the program's own HTTP client and prints, for each, one
// JSON line with what came back, so tests on the build host can hold the client of any
// platform (the Windows one under Wine) to one table of expectations.
//
//   httpprobe local|public [-H "Name: value"]... METHOD URL BODY [METHOD URL BODY]...
//
// All requests go through one client, in order. Each line is
// {"status":N,"statusText":"...","body":"..."} or {"error":"..."}.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "http/http.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: httpprobe local|public [-H header]... METHOD URL BODY...\n", stderr);
    return 2;
  }
  const std::string profile = argv[1];
  http::Client client(profile == "local" ? http::Profile::kLocalApi : http::Profile::kPublic);
  std::vector<http::Header> headers;
  int i = 2;
  for (; i + 1 < argc && std::string(argv[i]) == "-H"; i += 2) {
    const std::string line = argv[i + 1];
    const auto colon = line.find(':');
    headers.push_back({line.substr(0, colon), colon == std::string::npos ? "" : line.substr(colon + 2)});
  }
  for (; i + 2 < argc; i += 3) {
    nlohmann::json result;
    auto request = http::NewRequest(argv[i], argv[i + 1], argv[i + 2]);
    if (!request) {
      result["error"] = request.error().message;
    } else {
      request.value().headers = headers;
      auto response = client.Do(request.value());
      if (!response) {
        result["error"] = response.error().message;
      } else {
        result["status"] = response.value().status;
        result["statusText"] = response.value().statusText;
        result["body"] = response.value().body;
      }
    }
    const std::string line = result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  std::fflush(stdout);
  return 0;
}
