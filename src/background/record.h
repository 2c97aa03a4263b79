// What champbinds sent to the client, kept across runs beside the copy of the player's keys:
// a digest of each distinct body. Keys the client holds are champbinds' own if and only if
// the record, or the built-in table, holds their digest; any others are the player's.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "keybindings/keybindings.h"
#include "util/result.h"

namespace background {

// The digest of the 28 spell-cast bindings of `keys`, as the client compares them
// (keybindings::SameKeys): 16 hexadecimal digits. Not a secret, only a name.
std::string Digest(const keybindings::KeyBindings& keys);

// The record's file in the user's folder, and its bounds: the last 64 distinct bodies.
inline constexpr const char* kRecordFileName = "sent-bodies.json";
inline constexpr std::size_t kMaxRecorded = 64;
inline constexpr std::size_t kMaxRecordFile = std::size_t{64} << 10;

struct RecordedBody {
  std::string digest;
  std::string profile;  // the name it was sent under, for the log

  friend bool operator==(const RecordedBody&, const RecordedBody&) = default;
};

// The file's text (oldest first), and back. Parsing fails on anything else.
std::string FormatRecord(const std::vector<RecordedBody>& bodies);
util::Result<std::vector<RecordedBody>> ParseRecord(std::string_view text);

class SentRecord {
 public:
  // A record kept in memory only (a run that writes no file).
  SentRecord() = default;
  // An empty record, written to `path` from its first Add.
  explicit SentRecord(std::filesystem::path path) : path_(std::move(path)) {}
  // The record of the file at `path` (none there: nothing recorded). Fails, naming the file,
  // when it cannot be read back; the record then starts empty and is written anew.
  static util::Result<SentRecord> Load(const std::filesystem::path& path);

  // The name of the profile whose body `keys` are, when champbinds sent them (recorded, or
  // a built-in profile); nullptr when they are the player's.
  const std::string* SentAs(const keybindings::KeyBindings& keys) const;

  // Adds the body of `keys` as the newest (sent as `profile`), dropping the oldest past 64,
  // and replaces the file (when there is one) atomically; what another run added to the
  // file meanwhile is kept. Two runs at once take turns through a lock in the folder.
  util::Status Add(const keybindings::KeyBindings& keys, const std::string& profile);

  const std::vector<RecordedBody>& bodies() const { return bodies_; }

 private:
  std::optional<std::filesystem::path> path_;
  std::vector<RecordedBody> bodies_;  // oldest first
};

}  // namespace background
