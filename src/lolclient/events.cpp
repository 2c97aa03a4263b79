#include "lolclient/events.h"

#include <algorithm>
#include <string>

#include "jsonmap/jsonmap.h"

namespace lolclient {
namespace {

constexpr int kSubscribe = 5;
constexpr std::string_view kEvent = "8";

constexpr std::string_view kSessionUri = "/lol-gameflow/v1/session";
constexpr std::string_view kChampionUri = "/lol-champ-select/v1/current-champion";
constexpr std::string_view kInputSettingsUri = "/lol-game-settings/v1/input-settings";

// Spans of a JSON text that is known to be well formed (checked whole first): where each
// value ends, so that an event's data reaches its record as the bytes the client sent, as a
// polled answer's body does.
std::size_t skipSpace(std::string_view text, std::size_t at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n')) ++at;
  return at;
}

std::size_t skipString(std::string_view text, std::size_t at) {
  for (++at; at < text.size(); ++at) {
    if (text[at] == '\\') {
      ++at;
    } else if (text[at] == '"') {
      return at + 1;
    }
  }
  return std::string_view::npos;
}

// The end of the value that begins at `at`; nesting is counted, not recursed into.
std::size_t skipValue(std::string_view text, std::size_t at) {
  if (at >= text.size()) return std::string_view::npos;
  if (text[at] == '"') return skipString(text, at);
  if (text[at] == '{' || text[at] == '[') {
    std::size_t depth = 0;
    while (at < text.size()) {
      const char c = text[at];
      if (c == '"') {
        at = skipString(text, at);
        if (at == std::string_view::npos) return at;
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if ((c == '}' || c == ']') && --depth == 0) return at + 1;
      ++at;
    }
    return std::string_view::npos;
  }
  const std::size_t start = at;
  while (at < text.size() && std::string_view(",]} \t\r\n:").find(text[at]) == std::string_view::npos) ++at;
  return at > start ? at : std::string_view::npos;
}

struct Envelope {
  std::string_view code;
  std::string_view topic;
  std::string_view payload;  // the third element, or empty
};

// The first three elements of a message that is a JSON array.
std::optional<Envelope> envelope(std::string_view text) {
  std::size_t at = skipSpace(text, 0);
  if (at >= text.size() || text[at] != '[') return std::nullopt;
  std::string_view* parts[3];
  Envelope e;
  parts[0] = &e.code;
  parts[1] = &e.topic;
  parts[2] = &e.payload;
  at = skipSpace(text, at + 1);
  for (std::string_view* part : parts) {
    if (at >= text.size() || text[at] == ']') break;
    const std::size_t end = skipValue(text, at);
    if (end == std::string_view::npos) return std::nullopt;
    *part = text.substr(at, end - at);
    at = skipSpace(text, end);
    if (at < text.size() && text[at] == ',') at = skipSpace(text, at + 1);
  }
  return e;
}

struct Payload {
  std::optional<std::string_view> data;
  std::string eventType;
  std::string uri;
};

// The members of an event's object that matter, the data as its own text.
util::Result<Payload> payload(std::string_view object) {
  Payload p;
  std::size_t at = skipSpace(object, 1);
  while (at < object.size() && object[at] != '}') {
    const std::size_t keyEnd = skipValue(object, at);
    if (keyEnd == std::string_view::npos) return util::Error{"the event is cut short"};
    auto key = jsonmap::Read<std::string>(object.substr(at, keyEnd - at));
    if (!key) return key.error();
    at = skipSpace(object, keyEnd);
    if (at >= object.size() || object[at] != ':') return util::Error{"the event is cut short"};
    at = skipSpace(object, at + 1);
    const std::size_t valueEnd = skipValue(object, at);
    if (valueEnd == std::string_view::npos) return util::Error{"the event is cut short"};
    const std::string_view value = object.substr(at, valueEnd - at);
    // A member written twice: the last counts, as in a record's reading.
    if (key.value() == "data") {
      p.data = value;
    } else if (key.value() == "eventType" || key.value() == "uri") {
      auto text = jsonmap::Read<std::string>(value);
      if (!text) return util::Error{std::string("its ").append(key.value()).append(" is not a text")};
      (key.value() == "uri" ? p.uri : p.eventType) = std::move(text.value());
    }
    at = skipSpace(object, valueEnd);
    if (at < object.size() && object[at] == ',') at = skipSpace(object, at + 1);
  }
  return p;
}

util::Result<std::optional<Event>> readData(const Payload& p) {
  const bool deleted = p.eventType == "Delete";
  const std::string_view data = p.data.value_or("null");
  Event event;
  if (p.uri == kSessionUri) {
    event.kind = Event::Kind::kSession;
    if (deleted) return std::optional<Event>(std::move(event));
    auto session = jsonmap::Read<game::Game>(data);
    if (!session) return util::Wrap("Error decoding Game object from a session event: %s", session.error());
    event.session = std::move(session.value());
  } else if (p.uri == kChampionUri) {
    event.kind = Event::Kind::kLockedChampion;
    if (deleted) return std::optional<Event>(std::move(event));
    auto number = jsonmap::Read<std::int64_t>(data);
    if (!number) return util::Wrap("Error champion number from a current-champion event: %s", number.error());
    event.champion = number.value();
  } else if (p.uri == kInputSettingsUri) {
    event.kind = Event::Kind::kInputSettings;
    // Settings are never deleted; one that is says nothing of the keys.
    if (deleted) return std::optional<Event>();
    auto settings = keybindings::FromInputSettings(data);
    if (!settings) return util::Error{"Error decoding input settings from an event: " + settings.error().message};
    event.settings = std::move(settings.value());
  } else {
    return std::optional<Event>();  // a resource below ours
  }
  return std::optional<Event>(std::move(event));
}

std::string subscription(const char* topic) {
  // Appended, not added: GCC 12 at -O3 warns of an overlap that cannot happen otherwise.
  std::string message = "[";
  message.append(std::to_string(kSubscribe)).append(",\"").append(topic).append("\"]");
  return message;
}

}  // namespace

util::Result<std::optional<Event>> ReadEventMessage(std::string_view message) {
  // Whole first, bounded as every answer is read; the spans below rely on it.
  if (auto whole = jsonmap::Read<jsonmap::Any>(message); !whole) {
    return util::Wrap("a message that is not JSON: %s", whole.error());
  }
  const auto e = envelope(message);
  if (!e || e->code != kEvent) return std::optional<Event>();  // not an event: nothing for us
  auto topic = jsonmap::Read<std::string>(e->topic);
  if (!topic) return std::optional<Event>();
  if (topic.value() != kSessionTopic && topic.value() != kChampionTopic && topic.value() != kInputSettingsTopic)
    return std::optional<Event>();
  if (e->payload.empty() || e->payload.front() != '{') return util::Error{std::string("an event of ").append(topic.value()).append(" without its object")};
  auto p = payload(e->payload);
  if (!p) return util::Wrap("an event that cannot be read: %s", p.error());
  return readData(p.value());
}

Events::Events(const LoLClient& client) {
  http::WebSocketRequest request = client.WebSocketRequest();
  request.greeting = {subscription(kSessionTopic), subscription(kChampionTopic), subscription(kInputSettingsTopic)};
  socket_ = std::make_unique<http::WebSocket>(std::move(request));
}

util::Result<std::optional<Event>> Events::Next(std::chrono::milliseconds timeout) {
  if (failed_) return *failed_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    auto message = socket_->Receive(std::max(left, std::chrono::milliseconds(0)));
    if (!message) {
      failed_ = message.error();
      socket_.reset();
      return *failed_;
    }
    if (!message.value()) return std::optional<Event>();
    auto event = ReadEventMessage(*message.value());
    if (!event) {
      failed_ = event.error();
      socket_.reset();  // closes it
      return *failed_;
    }
    if (event.value()) return event;
    if (std::chrono::steady_clock::now() >= deadline) return std::optional<Event>();
  }
}

}  // namespace lolclient
