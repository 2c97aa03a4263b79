#include "page/api.h"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

#include "champions/champions.h"
#include "keybindings/binding.h"
#include "keybindings/gameevents.h"
#include "page/mistake.h"
#include "profiles/profiles.h"
#include "util/files.h"

namespace page {
namespace {

using Json = nlohmann::ordered_json;

Reply reply(int status, const Json& document) {
  return {status, document.dump(-1, ' ', false, Json::error_handler_t::replace)};
}

Reply failure(int status, const std::string& message) { return reply(status, Json{{"error", message}}); }

// The events a profile binds, in the input settings' order, as the file writes them.
Json profileJson(const keybindings::KeyBindings& bindings) {
  Json keys = Json::object();
  for (const keybindings::Event& event : keybindings::kEvents) {
    std::string notation = (bindings.GameEvents.*(event.member)).Notation();
    if (!notation.empty()) keys[std::string(event.key)] = std::move(notation);
  }
  return keys;
}

std::optional<Json> objectOf(std::string_view body) {
  Json document = Json::parse(body, nullptr, false);
  if (document.is_discarded() || !document.is_object()) return std::nullopt;
  return document;
}

// The profiles file's bytes; none when there is no file.
util::Result<std::optional<std::string>> fileBytes(const std::filesystem::path& path) {
  if (!util::Exists(path)) return std::optional<std::string>();
  auto text = util::ReadFileBounded(path, profiles::kMaxFileSize);
  if (!text) return util::Error{"unable to read the profiles file: " + text.error().message};
  return std::optional<std::string>(std::move(text.value()));
}

const Json* member(const Json& object, const char* name) {
  auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

// Each of the file's names that must be a champion's and is none, with the nearest one.
Json nameWarnings(const profiles::File& file, const ChampionList& list) {
  std::vector<std::string_view> candidates;
  std::vector<std::string> names;
  for (const ChampionEntry& champion : list.champions) {
    candidates.push_back(champion.name);
    names.push_back(champion.name);
  }
  Json warnings = Json::array();
  const std::vector<std::string> fileNames = profiles::Names(file);
  const std::vector<std::string> said = profiles::UnmatchedNames(fileNames, names);
  std::size_t next = 0;
  for (const std::string& name : fileNames) {
    if (profiles::UnmatchedNames({name}, names).empty()) continue;
    const std::string nearest = profiles::Nearest(name, candidates, std::max<std::size_t>(2, name.size() / 3));
    warnings.push_back(Json{{"name", name}, {"nearest", nearest}, {"text", next < said.size() ? said[next] : ""}});
    ++next;
  }
  return warnings;
}

}  // namespace

std::string FileVersion(const std::optional<std::string>& bytes) {
  if (!bytes) return "none";
  // FNV-1a over the bytes, with their count: any edit made in another program changes it.
  std::uint64_t hash = 14695981039346656037ULL;
  for (const char c : *bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ULL;
  }
  char text[17] = {};
  auto end = std::to_chars(text, text + 16, hash, 16).ptr;
  return std::to_string(bytes->size()) + "-" + std::string(text, end);
}

Api::Api(Setup setup, std::string csrf) : setup_(std::move(setup)), csrf_(std::move(csrf)) {}

util::Result<ChampionList> Api::champions() {
  if (champions_) return *champions_;
  if (!setup_.loadChampions) return util::Error{"no champion list"};
  auto loaded = setup_.loadChampions();
  if (!loaded) return loaded.error();
  champions_ = std::move(loaded.value());
  return *champions_;
}

Reply Api::Data() {
  std::lock_guard lock(mutex_);
  auto list = champions();
  if (!list) return failure(502, "unable to load the champion list: " + list.error().message);
  Json document;
  document["csrf"] = csrf_;
  document["icons"] = setup_.dataDragonUrl + "cdn/" + list.value().version + "/img/champion/";
  Json names = Json::array();
  for (const ChampionEntry& champion : list.value().champions)
    names.push_back(Json{{"name", champion.name}, {"image", champion.image}});
  document["champions"] = std::move(names);
  Json builtIn = Json::object();
  for (const auto& [key, profile] : champions::BuiltInTable().profiles())
    builtIn[key] = Json{{"name", profile.name}, {"keys", profileJson(profile.bindings)}};
  document["builtIn"] = std::move(builtIn);
  document["canTake"] = static_cast<bool>(setup_.clientKeys);
  document["path"] = setup_.profilesPath ? util::PathText(*setup_.profilesPath) : "";
  document["file"] = nullptr;
  std::optional<std::string> bytes;
  if (setup_.profilesPath) {
    auto read = fileBytes(*setup_.profilesPath);
    if (!read) return failure(500, read.error().message);
    bytes = std::move(read.value());
  }
  if (bytes) {
    if (auto loaded = profiles::Parse(*bytes); !loaded) {
      document["fileError"] = util::PathText(*setup_.profilesPath) + ": " + loaded.error().message;
      const Mistake mistake = Explain(*bytes, loaded.error().message);
      document["fileMistake"] = Json{{"line", mistake.line}, {"column", mistake.column}, {"words", mistake.words}};
    } else {
      document["file"] = Json::parse(*bytes, nullptr, false);  // a byte-order mark is skipped
      document["nameWarnings"] = nameWarnings(loaded.value(), list.value());
    }
  }
  document["fileVersion"] = FileVersion(bytes);
  document["startWithWindows"] = startJson();
  document["live"] = liveJson(0, std::chrono::milliseconds(0));  // the page then waits for a change
  return reply(200, document);
}

Json Api::liveJson(std::uint64_t since, std::chrono::milliseconds wait) {
  LiveBoard& board = setup_.live ? *setup_.live : still_;
  const LiveBoard::Seen seen = board.Await(since, wait);
  Json document{{"number", std::to_string(seen.number)}, {"keeping", setup_.live != nullptr}};
  if (setup_.live) {
    document["clientFound"] = seen.live.clientFound;
    document["phase"] = seen.live.phase;
    document["champion"] = seen.live.champion;
    document["profile"] = seen.live.profile;
    document["ownKeysBack"] = seen.live.ownKeysBack;
  }
  return document;
}

Reply Api::Live(std::string_view since) {
  std::uint64_t number = 0;
  std::from_chars(since.data(), since.data() + since.size(), number);
  return reply(200, liveJson(number, kLiveWait));
}

void Api::Close() {
  still_.Close();
  if (setup_.live) setup_.live->Close();
}

Reply Api::Save(std::string_view body) {
  auto request = objectOf(body);
  const Json* version = request ? member(*request, "version") : nullptr;
  const Json* file = request ? member(*request, "file") : nullptr;
  if (!version || !version->is_string() || !file || !file->is_object())
    return failure(400, "a save needs the file's version and the file");
  if (!setup_.profilesPath)
    return failure(409, "no folder for the profiles file is set; start champbinds with --profiles FILE");
  const std::filesystem::path& path = *setup_.profilesPath;

  std::lock_guard lock(mutex_);
  auto read = fileBytes(path);
  if (!read) return failure(500, read.error().message);
  const std::optional<std::string>& bytes = read.value();
  // A file with a mistake is the player's to mend: never replaced, as --save never does.
  if (bytes) {
    if (auto loaded = profiles::Parse(*bytes); !loaded) {
      return failure(409, "the profiles file has a mistake; nothing was saved: " + util::PathText(path) + ": " +
                              loaded.error().message);
    }
  }
  if (FileVersion(bytes) != version->get<std::string>()) {
    return reply(409, Json{{"error", "the profiles file changed on disk since the page read it; "
                                     "nothing was saved: load it again"},
                           {"conflict", true}});
  }
  const std::string text = file->dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
  if (text.size() > profiles::kMaxFileSize) return failure(413, "the profiles would be too large a file");
  auto parsed = profiles::Parse(text);
  if (!parsed) return failure(422, parsed.error().message);
  std::error_code error;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), error);
  if (auto written = util::WriteFileAtomically(path, text); !written)
    return failure(500, "unable to save the profiles: " + written.error().message);

  Json warnings = Json::array();
  if (champions_) {
    std::vector<std::string> names;
    for (const ChampionEntry& champion : champions_->champions) names.push_back(champion.name);
    for (std::string& warning : profiles::UnmatchedNames(profiles::Names(parsed.value()), names))
      warnings.push_back(std::move(warning));
  }
  return reply(200, Json{{"version", FileVersion(text)}, {"warnings", std::move(warnings)}});
}

Reply Api::Check(std::string_view body) {
  auto request = objectOf(body);
  if (!request) return failure(400, "a check needs a JSON object");
  if (const Json* binding = member(*request, "binding")) {
    if (!binding->is_string()) return failure(422, "a binding is text in the key notation");
    if (auto checked = keybindings::CheckNotation(binding->get<std::string>()); !checked)
      return failure(422, checked.error().message);
    return reply(200, Json{{"ok", true}});
  }
  const Json* profile = member(*request, "profile");
  if (!profile) return failure(400, "a check needs a profile or a binding");
  if (!profile->is_object()) return failure(422, "a profile is a JSON object of events and their keys");
  // Checked as the file checks a profile of its own.
  const Json file{{"profiles", Json{{"pasted", *profile}}}};
  auto parsed = profiles::Parse(file.dump(2, ' ', false, Json::error_handler_t::replace));
  if (!parsed) return failure(422, parsed.error().message);
  return reply(200, Json{{"ok", true}, {"profile", profileJson(parsed.value().profiles.front().bindings)}});
}

Reply Api::Take(std::string_view body) {
  if (!objectOf(body)) return failure(400, "a request needs a JSON object");
  if (!setup_.clientKeys) return failure(409, "no League client can be asked here");
  auto keys = setup_.clientKeys();
  if (!keys) return failure(502, keys.error().message);
  return reply(200, Json{{"profile", profileJson(keys.value())}});
}

Json Api::startJson() const {
  if (!setup_.startSwitch.on || !setup_.startSwitch.set) return nullptr;
  return setup_.startSwitch.on();
}

Reply Api::Start(std::string_view body) {
  auto request = objectOf(body);
  const Json* on = request ? member(*request, "on") : nullptr;
  if (on == nullptr || !on->is_boolean() || request->size() != 1)
    return failure(400, "a request needs a JSON object {\"on\": true or false}");
  if (startJson().is_null()) return failure(409, "this program does not start with Windows");
  if (auto set = setup_.startSwitch.set(on->get<bool>()); !set) return failure(500, set.error().message);
  return reply(200, Json{{"startWithWindows", startJson()}});
}

}  // namespace page
