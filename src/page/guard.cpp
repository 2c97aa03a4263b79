#include "page/guard.h"

#include <string_view>

#include "util/files.h"

namespace page {
namespace {

// Compares without stopping at the first difference, so that the time taken tells nothing.
bool sameSecret(std::string_view given, std::string_view secret) {
  if (given.size() != secret.size() || secret.empty()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < secret.size(); ++i) {
    difference = static_cast<unsigned char>(difference | (given[i] ^ secret[i]));
  }
  return difference == 0;
}

// The value of the cookie `name` in a Cookie header ("a=1; champbinds=...").
std::string_view cookieValue(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    const std::size_t end = header.find(';');
    std::string_view pair = header.substr(0, end);
    header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    const std::size_t equals = pair.find('=');
    if (equals != std::string_view::npos && pair.substr(0, equals) == name) return pair.substr(equals + 1);
  }
  return {};
}

bool loopbackHost(std::string_view host, int port) {
  const std::size_t colon = host.rfind(':');
  if (colon == std::string_view::npos || host.substr(colon + 1) != std::to_string(port)) return false;
  const std::string_view name = host.substr(0, colon);
  return name == "127.0.0.1" || name == "localhost" || name == "[::1]";
}

std::string cookie(const std::string& token) {
  std::string header = kCookieName;
  header += '=';
  header += token;
  header += "; HttpOnly; SameSite=Strict; Path=/";
  return header;
}

}  // namespace

Secrets NewSecrets() {
  return {util::RandomName() + util::RandomName() + util::RandomName(),
          util::RandomName() + util::RandomName() + util::RandomName()};
}

std::string OpeningAddress(int port, const Secrets& secrets) {
  std::string address = "http://127.0.0.1:";
  address += std::to_string(port);
  address += "/?token=";
  address += secrets.token;
  return address;
}

Decision Check(const Incoming& request, const Secrets& secrets, int port, bool tokenTraded) {
  // A name rebound to 127.0.0.1 arrives with its own Host: refused before anything else.
  if (!loopbackHost(request.host, port)) return {421, {}};
  const std::string& method = request.method;
  const bool reads = method == "GET" || method == "HEAD";
  const bool changes = method == "POST" || method == "PUT" || method == "DELETE";
  if (!reads && !changes) return {405, {}};  // OPTIONS among them: no cross-origin request is ever allowed
  if (request.bodySize > kMaxRequestBody) return {413, {}};
  if (reads && !request.queryToken.empty()) {
    if (!sameSecret(request.queryToken, secrets.token)) return {403, {}};
    // Once traded, the address opens the page again only in the browser that holds the
    // cookie: a copy of it found later (a log, the history of another account) is no key.
    if (tokenTraded && !sameSecret(cookieValue(request.cookie, kCookieName), secrets.token)) return {403, {}};
    // The token leaves the address bar and the history at once.
    return {303,
            {{"Set-Cookie", cookie(secrets.token)},
             {"Location", request.path.empty() ? "/" : request.path},
             {"Cache-Control", "no-store"}}};
  }
  if (!sameSecret(cookieValue(request.cookie, kCookieName), secrets.token)) return {401, {}};
  if (changes) {
    const std::string_view scheme = "http://";  // the page's own origin: the Host it came by
    const std::string_view origin = request.origin;
    if (origin.substr(0, scheme.size()) != scheme || origin.substr(scheme.size()) != request.host) return {403, {}};
    if (!sameSecret(request.csrf, secrets.csrf)) return {403, {}};
    const std::string_view type = request.contentType;
    if (type.substr(0, type.find(';')) != "application/json") return {415, {}};
  }
  return {0, {}};
}

std::string OriginOf(std::string_view url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  const std::size_t end = url.find('/', scheme + 3);
  return std::string(url.substr(0, end));
}

std::vector<std::pair<std::string, std::string>> AnswerHeaders(bool page, std::string_view images) {
  std::vector<std::pair<std::string, std::string>> headers{
      {"X-Content-Type-Options", "nosniff"}, {"Cache-Control", "no-store"}, {"Referrer-Policy", "no-referrer"}};
  if (page) {
    std::string policy = "default-src 'self'; img-src 'self' ";
    policy += images;
    policy += "; frame-ancestors 'none'; base-uri 'none'; form-action 'self'";
    headers.emplace_back("Content-Security-Policy", std::move(policy));
    headers.emplace_back("X-Frame-Options", "DENY");
  }
  return headers;
}

}  // namespace page
