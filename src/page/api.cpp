/*
 * Answers the profiles page's requests with JSON replies and HTTP status codes: the page's whole
 * state, saves of the profiles file, checks of a binding or profile, the client's keys, and the
 * start-with-Windows switch. The champion list comes from a saved copy read in Begin and from a
 * detached thread that asks Data Dragon with growing waits. Both share the Fetch block: its mutex
 * guards the list, and its `closed` flag, set by Close, ends the thread's waits and blocks later
 * results. Saves are guarded by FileVersion: the page sends the version it read, and a file
 * changed since then gets 409 and is not overwritten.
 */
#include "page/api.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <nlohmann/json.hpp>
#include <system_error>
#include <thread>
#include <utility>

#include "champions/champions.h"
#include "jsonmap/jsonmap.h"
#include "keybindings/binding.h"
#include "keybindings/gameevents.h"
#include "page/mistake.h"
#include "profiles/profiles.h"
#include "util/files.h"

namespace page {
namespace {

using Json = nlohmann::ordered_json;

// Strings with invalid UTF-8 are replaced rather than throwing, so a reply can always be produced.
Reply reply(int status, const Json& document) {
  return {status, document.dump(-1, ' ', false, Json::error_handler_t::replace)};
}

// Every error reply is an object with one "error" member, so the page reads all failures the same
// way.
Reply failure(int status, const std::string& message) { return reply(status, Json{{"error", message}}); }

// The events a profile binds, in the input settings' order, as the file writes them.
Json profileJson(const keybindings::KeyBindings& bindings) {
  // Events whose notation is empty are left out, so an unbound event does not appear in the
  // object.
  Json keys = Json::object();
  for (const keybindings::Event& event : keybindings::kEvents) {
    std::string notation = (bindings.GameEvents.*(event.member)).Notation();
    if (!notation.empty()) keys[std::string(event.key)] = std::move(notation);
  }
  return keys;
}

// A request's body as a JSON object. Nothing here walks a document nested past the bound,
// so that no text can run a request's thread out of stack.
util::Result<Json> objectOf(std::string_view body) {
  // Errors are passed on unchanged, so refusal can tell the nesting bound apart from other
  // mistakes.
  auto document = jsonmap::ParseTree<Json>(body);
  if (!document) return document.error();
  if (!document.value().is_object()) return util::Error{"not a JSON object"};
  return document;
}

// The answer to a body objectOf refused: `expected` says what the request needs.
Reply refusal(const util::Error& why, const std::string& expected) {
  // Only the nesting bound gets its own 422; every other parse failure, or a body that is not an
  // object, becomes a 400 with `expected`.
  if (why.message == jsonmap::kTooDeep) {
    return failure(422, "the text nests objects or arrays more than " + std::to_string(jsonmap::kMaxNesting) +
                            " levels deep; nothing was done");
  }
  return failure(400, expected);
}

// The profiles file's bytes; none when there is no file.
util::Result<std::optional<std::string>> fileBytes(const std::filesystem::path& path) {
  // A missing file is a success with no bytes, which FileVersion turns into "none"; only a failed
  // read is an error.
  if (!util::Exists(path)) return std::optional<std::string>();
  auto text = util::ReadFileBounded(path, profiles::kMaxFileSize);
  if (!text) return util::Error{"unable to read the profiles file: " + text.error().message};
  return std::optional<std::string>(std::move(text.value()));
}

// The pointer points into `object` and is valid only while it lives; nullptr when the name is
// absent.
const Json* member(const Json& object, const char* name) {
  auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

// The "conflict" member lets the page tell a file changed elsewhere from other 409 answers.
Reply conflict() {
  return reply(409, Json{{"error", "the profiles file changed on disk since the page read it; "
                                   "nothing was saved: load it again"},
                         {"conflict", true}});
}

// Each of the file's names that must be a champion's and is none, with the nearest one.
Json nameWarnings(const profiles::File& file, const ChampionList& list) {
  // `candidates` views the list's own strings for Nearest, while `names` copies them for
  // UnmatchedNames.
  std::vector<std::string_view> candidates;
  std::vector<std::string> names;
  for (const ChampionEntry& champion : list.champions) {
    candidates.push_back(champion.name);
    names.push_back(champion.name);
  }
  Json warnings = Json::array();
  const std::vector<std::string> fileNames = profiles::Names(file);
  const std::vector<std::string> said = profiles::UnmatchedNames(fileNames, names);
  // The nth unmatched name is paired with `said`'s nth text through `next`, or with an empty text
  // when `said` runs short.
  std::size_t next = 0;
  for (const std::string& name : fileNames) {
    if (profiles::UnmatchedNames({name}, names).empty()) continue;
    // The bound given to Nearest is a third of the name's length, but at least 2: 9 characters
    // give 3, 4 give 2.
    const std::string nearest = profiles::Nearest(name, candidates, std::max<std::size_t>(2, name.size() / 3));
    warnings.push_back(Json{{"name", name}, {"nearest", nearest}, {"text", next < said.size() ? said[next] : ""}});
    ++next;
  }
  return warnings;
}

}  // namespace

std::string FileVersion(const std::optional<std::string>& bytes) {
  // "none" never equals a real version, which always starts with a byte count and a dash.
  if (!bytes) return "none";
  // FNV-1a over the bytes, with their count: any edit made in another program changes it.
  std::uint64_t hash = 14695981039346656037ULL;
  for (const char c : *bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ULL;
  }
  // Sixteen hex digits hold any 64-bit value, so to_chars fits; only [text, end) is used. Three
  // bytes give "3-" and the hash in lower-case hex.
  char text[17] = {};
  auto end = std::to_chars(text, text + 16, hash, 16).ptr;
  return std::to_string(bytes->size()) + "-" + std::string(text, end);
}

// One line of JSON and a newline, in the shape ChampionListFrom reads back.
std::string ChampionListText(const ChampionList& list) {
  Json champions = Json::array();
  for (const ChampionEntry& champion : list.champions)
    champions.push_back(Json{{"name", champion.name}, {"image", champion.image}});
  return Json{{"version", list.version}, {"champions", std::move(champions)}}.dump(
             -1, ' ', false, Json::error_handler_t::replace) +
         "\n";
}

// One malformed member, even a single bad champion entry, rejects the whole text; nothing is kept
// from it.
std::optional<ChampionList> ChampionListFrom(std::string_view text) {
  auto document = jsonmap::ParseTree<Json>(text);
  if (!document || !document.value().is_object()) return std::nullopt;
  const Json* version = member(document.value(), "version");
  const Json* champions = member(document.value(), "champions");
  if (!version || !version->is_string() || !champions || !champions->is_array()) return std::nullopt;
  ChampionList list;
  list.version = version->get<std::string>();
  for (const Json& champion : *champions) {
    const Json* name = champion.is_object() ? member(champion, "name") : nullptr;
    const Json* image = champion.is_object() ? member(champion, "image") : nullptr;
    if (!name || !name->is_string() || !image || !image->is_string()) return std::nullopt;
    list.champions.push_back({name->get<std::string>(), image->get<std::string>()});
  }
  return list;
}

namespace {

// Data Dragon not reached: asked again after 10 s, then ever less often, up to every 5 minutes.
constexpr std::chrono::seconds kFirstListRetry{10};
constexpr std::chrono::seconds kLongestListRetry{300};
// Far above a list of every champion (some 20 KB).
constexpr std::size_t kMaxSavedList = std::size_t{1} << 20;

}  // namespace

// Held through a shared_ptr by the Api and by the detached thread, so it outlives an Api destroyed
// while the thread waits.
struct Api::Fetch {
  std::mutex mutex;
  std::condition_variable woken;
  bool closed = false;
  Champions champions;
};

Api::Api(Setup setup) : setup_(std::move(setup)), fetch_(std::make_shared<Fetch>()) {}

Api::~Api() { Close(); }

// The saved copy is shown first, marked "saved", so the page has a list before Data Dragon
// answers; an unreadable or malformed copy is passed over.
void Api::Begin() {
  const std::optional<std::filesystem::path> saved = setup_.savedChampions;
  if (saved && util::Exists(*saved)) {
    if (auto text = util::ReadFileBounded(*saved, kMaxSavedList)) {
      if (auto list = ChampionListFrom(text.value())) {
        std::lock_guard lock(fetch_->mutex);
        fetch_->champions = {std::move(list), "saved"};
      }
    }
  }
  // With no loader the list arrives only through Offer.
  if (!setup_.loadChampions) return;
  // Aside, and left to end on its own at a stop: no request waits for Data Dragon, nor
  // does the end of the run.
  std::thread([fetch = fetch_, load = setup_.loadChampions, saved] {
    // The wait doubles after each failure: 10, 20, 40, 80, 160 s, then 300 s each time.
    std::chrono::seconds wait = kFirstListRetry;
    for (;;) {
      // The request runs without the lock, so champions() and Close never wait on Data Dragon.
      auto loaded = load();
      if (loaded) {
        keep(*fetch, std::move(loaded.value()), saved);
        return;
      }
      std::unique_lock lock(fetch->mutex);
      // wait_for releases the lock while waiting and returns true once `closed` is set, so Close
      // ends the thread without the full wait.
      if (fetch->woken.wait_for(lock, wait, [&] { return fetch->closed; })) return;
      wait = std::min(wait * 2, kLongestListRetry);
    }
  }).detach();
}

// After Close nothing is stored or written; otherwise the "datadragon" list replaces whatever was
// held.
void Api::keep(Fetch& fetch, ChampionList list, const std::optional<std::filesystem::path>& saved) {
  const std::string text = ChampionListText(list);
  {
    std::lock_guard lock(fetch.mutex);
    if (fetch.closed) return;
    fetch.champions = {std::move(list), "datadragon"};
  }
  if (!saved) return;
  std::error_code error;
  if (saved->has_parent_path()) std::filesystem::create_directories(saved->parent_path(), error);
  // The saved copy is rewritten only when its text differs or cannot be read; a failed write is
  // ignored, as the list is already held in memory.
  auto before = util::Exists(*saved) ? util::ReadFileBounded(*saved, kMaxSavedList) : util::Result<std::string>(std::string());
  if (!before || before.value() != text) static_cast<void>(util::WriteFileAtomically(*saved, text));
}

// Goes through keep, so an offered list is likewise ignored after Close and written to the saved
// copy.
void Api::Offer(ChampionList list) { keep(*fetch_, std::move(list), setup_.savedChampions); }

// Returns a copy taken under the lock, so callers use it without holding the mutex while the
// thread may replace the list.
Champions Api::champions() const {
  std::lock_guard lock(fetch_->mutex);
  return fetch_->champions;
}

Reply Api::Data(const std::string& csrf) {
  const Champions champions = this->champions();
  Json document;
  document["csrf"] = csrf;
  document["championsFrom"] = champions.from;
  // Empty until a list is known; otherwise the icon folder of that list's version under the
  // static-data address.
  document["icons"] =
      champions.list ? setup_.dataDragonUrl + "cdn/" + champions.list->version + "/img/champion/" : std::string();
  Json names = Json::array();
  if (champions.list) {
    for (const ChampionEntry& champion : champions.list->champions)
      names.push_back(Json{{"name", champion.name}, {"image", champion.image}});
  }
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
    // A file that cannot be read fails the whole request with 500; one that reads but does not
    // parse still gets a 200, with its mistake described.
    if (!read) return failure(500, read.error().message);
    bytes = std::move(read.value());
  }
  if (bytes) {
    if (auto loaded = profiles::Parse(*bytes); !loaded) {
      document["fileError"] = util::PathText(*setup_.profilesPath) + ": " + loaded.error().message;
      // Explain turns the parse message into a line, a column and words the page can point at.
      const Mistake mistake = Explain(*bytes, loaded.error().message);
      document["fileMistake"] = Json{{"line", mistake.line}, {"column", mistake.column}, {"words", mistake.words}};
    } else {
      auto tree = jsonmap::ParseTree<Json>(*bytes);  // a byte-order mark is skipped
      if (tree) document["file"] = std::move(tree.value());
      // Name warnings need a champion list; while none is known the array is empty.
      document["nameWarnings"] = champions.list ? nameWarnings(loaded.value(), *champions.list) : Json::array();
    }
  }
  // Computed from the same bytes described above, which is what Save compares the page's version
  // against.
  document["fileVersion"] = FileVersion(bytes);
  document["startWithWindows"] = startJson();
  document["live"] = liveJson();
  return reply(200, document);
}

Json Api::liveJson() {
  // Without a keeping run's board the Api's own still_ board answers, and only the number and
  // "keeping": false are sent.
  LiveBoard& board = setup_.live ? *setup_.live : still_;
  const LiveBoard::Seen seen = board.Now();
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

Reply Api::Live() { return reply(200, liveJson()); }

// `closed` is set under the lock before the notice, so a waiting fetch thread cannot miss it; the
// destructor calls this too, and a second call changes nothing.
void Api::Close() {
  {
    std::lock_guard lock(fetch_->mutex);
    fetch_->closed = true;
  }
  fetch_->woken.notify_all();
}

// Steps in order: the body's shape, a file path, then under mutex_ the current file's validity and
// version, the new text's size and parse, and a write that checks the version again.
Reply Api::Save(std::string_view body) {
  const char* needs = "a save needs the file's version and the file";
  auto request = objectOf(body);
  if (!request) return refusal(request.error(), needs);
  const Json* version = member(request.value(), "version");
  const Json* file = member(request.value(), "file");
  if (!version || !version->is_string() || !file || !file->is_object()) return failure(400, needs);
  if (!setup_.profilesPath)
    return failure(409, "no folder for the profiles file is set; start champbinds with --profiles FILE");
  const std::filesystem::path& path = *setup_.profilesPath;

  // Saves in this process go one at a time, so two requests cannot both pass the version check and
  // then both write.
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
  // Example: the page read "none" and another program has since created the file; the versions
  // differ and the answer is a conflict.
  if (FileVersion(bytes) != version->get<std::string>()) return conflict();
  // The text is the page's object indented by 2, and it must parse as a profiles file before
  // anything touches the disk.
  const std::string text = file->dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
  if (text.size() > profiles::kMaxFileSize) return failure(413, "the profiles would be too large a file");
  auto parsed = profiles::Parse(text);
  if (!parsed) return failure(422, parsed.error().message);
  std::error_code error;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), error);
  // Another program may write the file meanwhile: its version is looked at again with the
  // new file written beside, just before it replaces the old.
  bool moved = false;
  const std::string expected = version->get<std::string>();
  // Returning an error stops WriteFileAtomically before it replaces the file; `moved` tells that
  // case apart from a failed read or write.
  const auto stillAsRead = [&]() -> util::Status {
    auto now = fileBytes(path);
    if (!now) return now.error();
    if (FileVersion(now.value()) == expected) return {};
    moved = true;
    return util::Error{"changed"};
  };
  if (auto written = util::WriteFileAtomically(path, text, stillAsRead); !written) {
    if (moved) return conflict();
    return failure(500, "unable to save the profiles: " + written.error().message);
  }

  Json warnings = Json::array();
  if (const Champions champions = this->champions(); champions.list) {
    std::vector<std::string> names;
    for (const ChampionEntry& champion : champions.list->champions) names.push_back(champion.name);
    for (std::string& warning : profiles::UnmatchedNames(profiles::Names(parsed.value()), names))
      warnings.push_back(std::move(warning));
  }
  // The new version comes from the text just written, so the page can save again without
  // reloading.
  return reply(200, Json{{"version", FileVersion(text)}, {"warnings", std::move(warnings)}});
}

Reply Api::Check(std::string_view body) {
  auto request = objectOf(body);
  if (!request) return refusal(request.error(), "a check needs a JSON object");
  // A "binding" member takes precedence; a "profile" is checked only when there is none.
  if (const Json* binding = member(request.value(), "binding")) {
    if (!binding->is_string()) return failure(422, "a binding is text in the key notation");
    if (auto checked = keybindings::CheckNotation(binding->get<std::string>()); !checked)
      return failure(422, checked.error().message);
    return reply(200, Json{{"ok", true}});
  }
  const Json* profile = member(request.value(), "profile");
  if (!profile) return failure(400, "a check needs a profile or a binding");
  if (!profile->is_object()) return failure(422, "a profile is a JSON object of events and their keys");
  // Checked as the file checks a profile of its own.
  const Json file{{"profiles", Json{{"pasted", *profile}}}};
  auto parsed = profiles::Parse(file.dump(2, ' ', false, Json::error_handler_t::replace));
  if (!parsed) return failure(422, parsed.error().message);
  return reply(200, Json{{"ok", true}, {"profile", profileJson(parsed.value().profiles.front().bindings)}});
}

Reply Api::Take(std::string_view body) {
  // The body must still be a JSON object, though nothing in it is read.
  if (auto request = objectOf(body); !request) return refusal(request.error(), "a request needs a JSON object");
  if (!setup_.clientKeys) return failure(409, "no League client can be asked here");
  auto keys = setup_.clientKeys();
  // A client that fails to answer gets 502, as the failure lies beyond this request.
  if (!keys) return failure(502, keys.error().message);
  Json taken{{"profile", profileJson(keys.value().keys)}};
  if (!keys.value().note.empty()) taken["note"] = keys.value().note;
  return reply(200, taken);
}

Json Api::startJson() const {
  // Both functions must be set, or the switch is reported as absent with null.
  if (!setup_.startSwitch.on || !setup_.startSwitch.set) return nullptr;
  return setup_.startSwitch.on();
}

Reply Api::Start(std::string_view body) {
  const std::string needs = "a request needs a JSON object {\"on\": true or false}";
  auto request = objectOf(body);
  if (!request) return refusal(request.error(), needs);
  const Json* on = member(request.value(), "on");
  // Exactly one member is accepted: {"on": true, "x": 1} is refused with 400.
  if (on == nullptr || !on->is_boolean() || request.value().size() != 1) return failure(400, needs);
  if (startJson().is_null()) return failure(409, "this program does not start with Windows");
  if (auto set = setup_.startSwitch.set(on->get<bool>()); !set) return failure(500, set.error().message);
  // The switch is read again after setting it, so the page shows the state it now has.
  return reply(200, Json{{"startWithWindows", startJson()}});
}

}  // namespace page
