/*
 * Converts the player's OwnKeys to and from the JSON text of their file, and reads or replaces
 * that file. Both directions walk keybindings::kEvents, so the event keys written and demanded are
 * the ones that table lists. FormatOwnKeys writes each set of keys as an object of notations, or
 * as null. ParseOwnKeys requires every member and every event before it returns anything.
 * LoadOwnKeys treats a missing file as nothing known, and StoreOwnKeys replaces the file whole.
 */
#include "background/ownkeys.h"

#include <nlohmann/json.hpp>

#include "keybindings/gameevents.h"
#include "util/files.h"

namespace background {
namespace {

nlohmann::ordered_json eventsJson(const keybindings::KeyBindings& keys) {
  // ordered_json keeps the events in kEvents order in the written file.
  nlohmann::ordered_json events = nlohmann::ordered_json::object();
  for (const keybindings::Event& event : keybindings::kEvents) {
    // Each binding is reached through the member pointer the table gives and written in its
    // notation, which FromNotation reads back.
    events[std::string(event.key)] = (keys.GameEvents.*(event.member)).Notation();
  }
  return events;
}

// All 28 events, each a text kept as the client gave it: a set cut short is not the
// player's keys.
util::Result<keybindings::KeyBindings> keysFromJson(const nlohmann::json& events,
                                                    const char* what) {
  if (!events.is_object()) return util::Error{std::string(what) + " is not an object of events"};
  keybindings::KeyBindings keys;
  for (const keybindings::Event& event : keybindings::kEvents) {
    const auto value = events.find(std::string(event.key));
    // A missing event or a value that is not text fails the whole set, instead of leaving that
    // binding at its default.
    if (value == events.end() || !value->is_string()) {
      return util::Error{std::string(what) + " has no text for " + std::string(event.key)};
    }
    keys.GameEvents.*(event.member) = keybindings::Binding::FromNotation(value->get<std::string>());
  }
  return keys;
}

}  // namespace

std::string FormatOwnKeys(const OwnKeys& keys) {
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  // A set that is not known is written as null, which ParseOwnKeys reads back as an empty
  // optional.
  doc["own"] = keys.own ? eventsJson(*keys.own) : nlohmann::ordered_json();
  doc["restorePending"] = keys.restorePending;
  doc["sentProfile"] = keys.sentProfile;
  doc["sent"] = keys.sent ? eventsJson(*keys.sent) : nlohmann::ordered_json();
  return doc.dump(2) + "\n";
}

util::Result<OwnKeys> ParseOwnKeys(std::string_view text) {
  // Parsing without exceptions: malformed text gives a discarded value, which is checked next.
  const auto doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded()) return util::Error{"it is not JSON"};
  if (!doc.is_object()) return util::Error{"it is not a JSON object"};
  OwnKeys keys;
  for (const char* member : {"own", "sent"}) {
    const auto found = doc.find(member);
    // Both members must be present even when null; a missing member is an error, not an unknown
    // set.
    if (found == doc.end()) return util::Error{std::string("it has no \"") + member + "\""};
    if (found->is_null()) continue;
    auto read = keysFromJson(*found, member);
    if (!read) return read.error();
    (std::string_view(member) == "own" ? keys.own : keys.sent) = std::move(read.value());
  }
  const auto pending = doc.find("restorePending");
  if (pending == doc.end() || !pending->is_boolean())
    return util::Error{"it has no restorePending true or false"};
  keys.restorePending = pending->get<bool>();
  const auto sentProfile = doc.find("sentProfile");
  if (sentProfile == doc.end() || !sentProfile->is_string())
    return util::Error{"it has no sentProfile text"};
  keys.sentProfile = sentProfile->get<std::string>();
  // A pending restore with no own keys would leave nothing to put back, so such a file is refused.
  if (keys.restorePending && !keys.own)
    return util::Error{"it has keys to put back but none of yours"};
  return keys;
}

util::Result<OwnKeys> LoadOwnKeys(const std::filesystem::path& path) {
  // No file yet gives an empty OwnKeys, with restorePending false.
  if (!util::Exists(path)) return OwnKeys{};
  auto text = util::ReadFileBounded(path, kMaxOwnKeysFile);
  if (!text) return text.error();
  auto keys = ParseOwnKeys(text.value());
  // Read errors pass through unchanged; only a parse failure gets the file's path put in front.
  if (!keys)
    return util::Error{util::PathText(path) +
                       " cannot be read back as key bindings: " + keys.error().message};
  return keys;
}

util::Status StoreOwnKeys(const std::filesystem::path& path, const OwnKeys& keys) {
  return util::WriteFileAtomically(path, FormatOwnKeys(keys));
}

}  // namespace background
