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

Decision refuse(int status) {
  Decision decision;
  decision.status = status;
  return decision;
}

// Whether any of `values` is `given`, each compared in full.
bool anyIs(const std::deque<std::string>& values, std::string_view given) {
  bool found = false;
  for (const std::string& value : values) found = sameSecret(given, value) || found;
  return found;
}

void addBounded(std::deque<std::string>& values, std::string value, std::size_t bound) {
  values.push_back(std::move(value));
  while (values.size() > bound) values.pop_front();
}

}  // namespace

std::string NewSecretValue() { return util::RandomName() + util::RandomName() + util::RandomName(); }

Secrets NewSecrets(int port) { return {NewSecretValue(), "champbinds-" + std::to_string(port)}; }

void Openings::AddToken(std::string token) { addBounded(tokens_, std::move(token), kWaitingTokens); }

void Openings::AddSession(std::string session) { addBounded(sessions_, std::move(session), kSessions); }

void Openings::Spend(std::string_view token) {
  std::erase_if(tokens_, [&](const std::string& waiting) { return sameSecret(token, waiting); });
}

bool Openings::Waiting(std::string_view token) const { return anyIs(tokens_, token); }

bool Openings::InSession(std::string_view session) const { return anyIs(sessions_, session); }

std::string SessionCookie(const Secrets& secrets, const std::string& session) {
  return secrets.cookieName + "=" + session + "; HttpOnly; SameSite=Strict; Path=/";
}

std::string OpeningAddress(int port, const std::string& token) {
  std::string address = "http://127.0.0.1:";
  address += std::to_string(port);
  address += "/?token=";
  address += token;
  return address;
}

std::string UsedAddressPage() {
  return "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>champbinds</title></head>\n"
         "<body><p>This address has been used already. Open the profiles page from champbinds again: "
         "the menu, <code>Edit profiles.cmd</code>, or <code>champbinds --edit</code>.</p></body></html>\n";
}

Decision Check(const Incoming& request, const Secrets& secrets, int port, const Openings& openings) {
  // A name rebound to 127.0.0.1 arrives with its own Host: refused before anything else.
  if (!loopbackHost(request.host, port)) return refuse(421);
  const std::string& method = request.method;
  const bool reads = method == "GET" || method == "HEAD";
  const bool changes = method == "POST" || method == "PUT" || method == "DELETE";
  if (!reads && !changes) return refuse(405);  // OPTIONS among them: no cross-origin request is ever allowed
  if (request.bodySize > kMaxRequestBody) return refuse(413);
  // A body is read as it is framed, plainly: chunks or a length, never both, never packed.
  const std::string_view encoding = request.contentEncoding;
  if (!encoding.empty() && encoding != "identity") return refuse(415);
  if (!request.transferEncoding.empty() && (request.transferEncoding != "chunked" || request.announcesLength))
    return refuse(400);
  const bool inSession = openings.InSession(cookieValue(request.cookie, secrets.cookieName));
  if (reads && !request.queryToken.empty()) {
    // A token opens the page once; then only the session does (the printed address opened
    // again in the same browser). A copy of it found later (a log, the process list) is no key.
    const bool waiting = openings.Waiting(request.queryToken);
    if (!waiting && !inSession) {
      Decision used = refuse(403);
      used.page = UsedAddressPage();
      return used;
    }
    // The token leaves the address bar and the history at once.
    Decision opened = refuse(303);
    opened.headers = {{"Location", request.path.empty() ? "/" : request.path}, {"Cache-Control", "no-store"}};
    // Used, even by a browser that has a session already: it keeps that one.
    if (waiting) opened.spent = request.queryToken;
    opened.trade = waiting && !inSession;
    return opened;
  }
  if (!inSession) return refuse(401);
  if (changes) {
    const std::string_view scheme = "http://";  // the page's own origin: the Host it came by
    const std::string_view origin = request.origin;
    if (origin.substr(0, scheme.size()) != scheme || origin.substr(scheme.size()) != request.host) return refuse(403);
    if (!sameSecret(request.csrf, secrets.csrf)) return refuse(403);
    const std::string_view type = request.contentType;
    if (type.substr(0, type.find(';')) != "application/json") return refuse(415);
  }
  return {};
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
