/*
 * Records which profile each set of key bindings sent belongs to, keyed by a 64-bit FNV-1a digest
 * of the bindings, in a JSON file. SentAs looks a set up among the recorded bodies from newest to
 * oldest, then among the built-in profiles. Add replaces any entry with the same digest and caps
 * the list at kMaxRecorded. When the record has a file, Add merges with the file's current
 * contents under a named lock before writing it atomically. ParseRecord and FormatRecord convert
 * the list to and from text.
 */
#include "background/record.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>

#include "champions/champions.h"
#include "keybindings/gameevents.h"
#include "util/files.h"
#include "util/instance.h"

namespace background {
namespace {

// Two runs adding at once: the second waits for the first, which takes milliseconds.
constexpr int kLockTries = 40;
// With 40 tries 50 ms apart, Add waits at most about two seconds for the lock before giving up.
constexpr std::chrono::milliseconds kLockRetry{50};
constexpr const char* kLockName = "champbinds-sent-bodies";

// FNV-1a, 64 bits: stable across platforms and builds, unlike std::hash.
std::uint64_t fnv1a(std::uint64_t hash, std::string_view text) {
  for (const char c : text) {
    // Each byte is cast to unsigned char first, so a char with its high bit set mixes in as 128 to
    // 255, not as a sign-extended value.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

// The built-in profiles' bodies are known without a record.
const std::map<std::string, std::string>& builtInDigests() {
  // Built once, on the first call, as a function-local static; when two built-in profiles share
  // bindings, emplace keeps the name already there.
  static const std::map<std::string, std::string> digests = [] {
    std::map<std::string, std::string> out;
    for (const auto& [key, profile] : champions::BuiltInTable().profiles()) out.emplace(Digest(profile.bindings), profile.name);
    return out;
  }();
  return digests;
}

}  // namespace

std::string Digest(const keybindings::KeyBindings& keys) {
  // The running hash starts at the FNV-1a 64-bit offset basis.
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const keybindings::Event& event : keybindings::kEvents) {
    hash = fnv1a(hash, event.key);
    // A zero byte after each event key and after each notation keeps the fields apart, so moving
    // characters between a key and its binding changes the digest.
    hash = fnv1a(hash, std::string_view("\0", 1));
    hash = fnv1a(hash, (keys.GameEvents.*(event.member)).Notation());
    hash = fnv1a(hash, std::string_view("\0", 1));
  }
  char text[17];
  // Sixteen zero-padded hex digits plus the terminating null fill the 17-byte buffer exactly.
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

std::string FormatRecord(const std::vector<RecordedBody>& bodies) {
  nlohmann::ordered_json sent = nlohmann::ordered_json::array();
  for (const RecordedBody& body : bodies) sent.push_back({{"digest", body.digest}, {"profile", body.profile}});
  return nlohmann::ordered_json{{"sent", std::move(sent)}}.dump(2) + "\n";
}

util::Result<std::vector<RecordedBody>> ParseRecord(std::string_view text) {
  const auto doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded()) return util::Error{"it is not JSON"};
  if (!doc.is_object() || !doc.contains("sent") || !doc["sent"].is_array())
    return util::Error{"it has no \"sent\" list"};
  std::vector<RecordedBody> bodies;
  // One malformed entry rejects the whole record.
  for (const auto& entry : doc["sent"]) {
    if (!entry.is_object() || !entry.contains("digest") || !entry["digest"].is_string() ||
        !entry.contains("profile") || !entry["profile"].is_string()) {
      return util::Error{"an entry of \"sent\" is not a digest and a profile's name"};
    }
    bodies.push_back({entry["digest"].get<std::string>(), entry["profile"].get<std::string>()});
  }
  // Only the last kMaxRecorded entries are kept, and the oldest are dropped from the front: with
  // three entries over the cap, the first three go.
  if (bodies.size() > kMaxRecorded) bodies.erase(bodies.begin(), bodies.end() - kMaxRecorded);
  return bodies;
}

util::Result<SentRecord> SentRecord::Load(const std::filesystem::path& path) {
  SentRecord record(path);
  // With no file, the record is empty but still tied to the path, so a later Add creates the file.
  if (!util::Exists(path)) return record;
  auto text = util::ReadFileBounded(path, kMaxRecordFile);
  if (!text) return text.error();
  auto bodies = ParseRecord(text.value());
  if (!bodies) return util::Error{util::PathText(path) + " cannot be read back: " + bodies.error().message};
  record.bodies_ = std::move(bodies.value());
  return record;
}

const std::string* SentRecord::SentAs(const keybindings::KeyBindings& keys) const {
  const std::string digest = Digest(keys);
  // The newest entries are at the back, so the reverse walk returns the latest profile recorded
  // for this digest, ahead of any built-in name.
  for (auto body = bodies_.rbegin(); body != bodies_.rend(); ++body) {
    if (body->digest == digest) return &body->profile;
  }
  const auto builtIn = builtInDigests().find(digest);
  // The pointer refers into bodies_ or into the static map; one into bodies_ holds only until the
  // next Add replaces the list.
  return builtIn != builtInDigests().end() ? &builtIn->second : nullptr;
}

util::Status SentRecord::Add(const keybindings::KeyBindings& keys, const std::string& profile) {
  const RecordedBody added{Digest(keys), profile};
  const auto put = [&added](std::vector<RecordedBody>& bodies) {
    // An entry with the same digest is removed before the new one is appended, so each digest
    // appears once and the latest send is last.
    std::erase_if(bodies, [&](const RecordedBody& body) { return body.digest == added.digest; });
    bodies.push_back(added);
    if (bodies.size() > kMaxRecorded) bodies.erase(bodies.begin(), bodies.end() - kMaxRecorded);
  };
  // A record without a path keeps its list in memory only.
  if (!path_) {
    put(bodies_);
    return {};
  }
  std::optional<util::InstanceLock> lock;
  for (int tries = 0; tries < kLockTries; ++tries) {
    // A failing Take is an error at once; a lock held by another run is tried again after
    // kLockRetry.
    auto taken = util::InstanceLock::Take(kLockName, path_->parent_path());
    if (!taken) return util::Error{"cannot record what was sent: " + taken.error().message};
    if (taken.value().held()) {
      lock.emplace(std::move(taken.value()));
      break;
    }
    std::this_thread::sleep_for(kLockRetry);
  }
  if (!lock) return util::Error{"cannot record what was sent: another run keeps the record busy"};
  // What another run added since this one last read the file stays in it.
  std::vector<RecordedBody> merged;
  if (util::Exists(*path_)) {
    // A file that cannot be read or parsed here counts as empty instead of failing the add, and
    // the write below replaces it.
    if (auto text = util::ReadFileBounded(*path_, kMaxRecordFile)) {
      if (auto bodies = ParseRecord(text.value())) merged = std::move(bodies.value());
    }
  }
  // Entries known in memory but missing from the file are appended after the file's entries, then
  // put adds the new entry last.
  for (const RecordedBody& body : bodies_) {
    if (std::none_of(merged.begin(), merged.end(), [&](const RecordedBody& b) { return b.digest == body.digest; }))
      merged.push_back(body);
  }
  put(merged);
  if (auto written = util::WriteFileAtomically(*path_, FormatRecord(merged)); !written) return written;
  // bodies_ is replaced only after the write succeeds, so a failed write leaves the list in memory
  // as it was.
  bodies_ = std::move(merged);
  return {};
}

}  // namespace background
