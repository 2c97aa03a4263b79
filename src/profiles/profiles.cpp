/*
 * Parses and checks a player's profiles file, edits it, and builds name suggestions and warnings.
 * Parse scans the UTF-8 text once through the Reader's SAX callbacks, which check each member as
 * it arrives and stop at the first mistake. checkGroups then checks the champion-to-profile
 * mappings against the finished file and the built-in table. WithProfile reuses Parse to validate
 * the existing text before it reparses it as order-keeping JSON and replaces or appends one
 * profile. Save and Load wrap these with bounded reads and atomic writes. Nearest, built on
 * editDistance, supplies the "did you mean" hints throughout.
 */
#include "profiles/profiles.h"

#include <algorithm>
#include <bitset>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>
#include <utility>

#include "unicode/unicode.h"
#include "util/files.h"

namespace profiles {
namespace {

using keybindings::kEventCount;
using keybindings::kEvents;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// The only three keys allowed at the top level. Any other key fails there with a suggestion.
constexpr std::string_view kProfilesKey = "profiles";
constexpr std::string_view kKeepRunningKey = "keepRunning";
constexpr std::string_view kChampionsKey = "champions";

// Drops one leading byte-order mark, if present. Any other text comes back unchanged.
std::string_view withoutByteOrderMark(std::string_view text) {
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
  return text;
}

// Wraps the text in double quotes without escaping anything, so abc becomes "abc" in messages.
std::string inQuotes(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  out += text;
  out += '"';
  return out;
}

// The limit passed is npos, so the nearest event key is always suggested, however far it is. The
// hint is empty only when kEvents has no entries.
std::string eventHint(std::string_view key) {
  std::vector<std::string_view> keys;
  for (const keybindings::Event& event : kEvents) keys.push_back(event.key);
  const std::string nearest = Nearest(key, keys, std::string_view::npos);
  return nearest.empty() ? "" : " (did you mean " + inQuotes(nearest) + "?)";
}

// Walks the name one code point at a time and stops at the first problem. An empty name fails at
// once.
util::Status checkName(std::string_view name) {
  if (name.empty()) return util::Error{"the profile name is empty"};
  for (std::size_t at = 0; at < name.size();) {
    // Raw bytes below 0x20 and 0x7F are refused before decoding, so the message names the control
    // character rather than the encoding.
    const auto byte = static_cast<unsigned char>(name[at]);
    if (byte < 0x20 || byte == 0x7F) return util::Error{"the profile name holds a control character"};
    // The decoded point carries its byte length, which advances `at`. Having no value means the
    // bytes at `at` are not valid UTF-8.
    const auto point = unicode::CodePointAt(name, at);
    if (!point) return util::Error{"the profile name is not UTF-8"};
    if (unicode::IsHiddenControl(point->code)) return util::Error{"the profile name holds a control character"};
    at += point->length;
  }
  return {};
}

// Reads the file as nlohmann's parser reports it, checking each member as it arrives, so that
// no document tree is built for a file that only has to be checked and taken in.
class Reader {
 public:
  using json = nlohmann::json;

  // Each SAX callback passes its value's kind to value(), which checks it against expecting_.
  // Returning false makes nlohmann stop parsing. Null, numbers and binary all count as kOther,
  // which no state accepts.
  bool null() { return value(Kind::kOther, nullptr); }
  // A boolean is taken only as the value of "keepRunning". Anywhere else it goes to value() and
  // fails like any other non-object.
  bool boolean(bool on) {
    if (expecting_ == Expecting::kKeepRunning) {
      file_.keepRunning = on;
      expecting_ = Expecting::kMember;
      return true;
    }
    return value(Kind::kOther, nullptr);
  }
  bool number_integer(json::number_integer_t) { return value(Kind::kOther, nullptr); }
  bool number_unsigned(json::number_unsigned_t) { return value(Kind::kOther, nullptr); }
  bool number_float(json::number_float_t, const json::string_t&) { return value(Kind::kOther, nullptr); }
  bool binary(json::binary_t&) { return value(Kind::kOther, nullptr); }
  bool string(json::string_t& text) { return value(Kind::kText, &text); }
  bool start_array(std::size_t) { return value(Kind::kArray, nullptr); }
  bool end_array() { return true; }  // never reached: every array is refused
  // depth_ rises only after the object is accepted. The top object is depth 1, "profiles" and
  // "champions" are depth 2, and each profile is depth 3.
  bool start_object(std::size_t) {
    if (!value(Kind::kObject, nullptr)) return false;
    ++depth_;
    return true;
  }

  // What a key means depends on depth_: a setting at 1, a champion or a profile name at 2, an
  // event inside a profile at 3.
  bool key(json::string_t& name) {
    if (depth_ == 1) {
      if (name == kKeepRunningKey) {
        if (sawKeepRunning_) return fail("the setting \"keepRunning\" is given twice");
        sawKeepRunning_ = true;
        expecting_ = Expecting::kKeepRunning;
        return true;
      }
      if (name == kChampionsKey) {
        if (sawChampions_) return fail("the setting \"champions\" is given twice");
        sawChampions_ = true;
        expecting_ = Expecting::kChampions;
        return true;
      }
      if (name != kProfilesKey) {
        // Suggests within three edits: "profile" is one insertion from "profiles", so the message
        // adds (did you mean "profiles"?).
        const std::string nearest = Nearest(name, {kProfilesKey, kKeepRunningKey, kChampionsKey}, 3);
        return fail("unknown setting " + inQuotes(name) +
                    (nearest.empty() ? "" : " (did you mean " + inQuotes(nearest) + "?)"));
      }
      if (sawProfiles_) return fail("the setting \"profiles\" is given twice");
      sawProfiles_ = true;
      // "profiles" falls through to the shared return true below.
      expecting_ = Expecting::kProfiles;
    } else if (depth_ == 2 && inChampions_) {
      if (auto usable = checkName(name); !usable) {
        std::string why = usable.error().message;  // "the profile name ...": here a champion's
        // Swaps the prefix of checkName's message, so "the profile name is empty" becomes "the
        // champion's name is empty".
        why.replace(0, std::string_view("the profile name").size(), "the champion's name");
        return fail("\"champions\": " + inQuotes(name) + ": " + why);
      }
      std::string lower = unicode::ToLower(name);
      // The set holds lower-cased names, so "Lux" and "lux" count as the same champion mapped
      // twice.
      if (!mappedNames_.insert(std::move(lower)).second) return fail("the champion " + inQuotes(name) + " is mapped twice");
      champion_ = std::move(name);
      expecting_ = Expecting::kGroup;
    } else if (depth_ == 2) {
      // checkName would also refuse an empty name. This check comes first to give the message its
      // own wording.
      if (name.empty()) return fail("a profile without a name");
      // A name is shown in the log and by --list: no control character may reach a terminal.
      if (auto usable = checkName(name); !usable) return fail(inQuotes(name) + ": " + usable.error().message);
      std::string lower = unicode::ToLower(name);
      // Names are compared lower-cased, so "Lee Sin" and "lee sin" clash. The stored index finds
      // the earlier profile's spelling for the message.
      if (const auto it = names_.find(lower); it != names_.end()) {
        return fail("the profiles " + inQuotes(file_.profiles[it->second].name) + " and " + inQuotes(name) +
                    " name the same champion");
      }
      // The index recorded is the current size, which is where end_object will push this profile.
      // Profiles close in file order, so no other profile is pushed in between.
      names_.emplace(std::move(lower), file_.profiles.size());
      profile_ = FileProfile{std::move(name), {}};
      // Duplicate events are checked per profile, so the set of seen events starts empty for each
      // one.
      seen_.reset();
      expecting_ = Expecting::kProfile;
    } else {
      // Depth 3: a key inside a profile must name one of the known events.
      const auto event = keybindings::FindEvent(name);
      if (!event) return fail(inProfile() + "unknown event " + inQuotes(name) + eventHint(name));
      if (seen_.test(*event)) return fail(inProfile() + "the event " + inQuotes(name) + " is given twice");
      seen_.set(*event);
      event_ = *event;
      expecting_ = Expecting::kBinding;
    }
    return true;
  }

  // A profile object closing (depth 3 to 2) commits it to the file. A depth-2 object closing
  // leaves "champions" if it was that one. Either way the next thing expected is a key.
  bool end_object() {
    --depth_;
    if (depth_ == 2) file_.profiles.push_back(std::move(profile_));
    if (depth_ == 1) inChampions_ = false;
    if (depth_ >= 1) expecting_ = Expecting::kMember;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    // "[json.exception.parse_error.101] parse error at line 3, column 5: syntax error ..."
    std::string what = e.what();
    const std::string_view at = "parse error at ";
    if (const auto where = what.find(at); where != std::string::npos) what.erase(0, where + at.size());
    // Keeps the first message recorded, so a reason from fail() is not overwritten.
    if (error_.empty()) error_ = what;
    return false;
  }

  const std::string& error() const { return error_; }

  // Each champion mapped to a profile there is (the file's or a built-in one), none with a
  // profile of its own as well.
  bool checkGroups() {
    // Runs after the whole file has been read, because a mapping may name a profile that is
    // written later in the file.
    for (const auto& [champion, profile] : file_.champions) {
      const std::string lower = unicode::ToLower(profile);
      // Both lookups use lower-cased names, so a mapping's case need not match the profile's.
      if (!names_.contains(lower) && !champions::BuiltInTable().profiles().contains(lower)) {
        std::vector<std::string_view> known;
        for (const FileProfile& p : file_.profiles) known.push_back(p.name);
        // Suggestions come only from the file's own profiles, not from the built-in table.
        const std::string nearest = Nearest(profile, known, 3);
        return fail("the champion " + inQuotes(champion) + " is mapped to the profile " + inQuotes(profile) +
                    ", which does not exist" + (nearest.empty() ? "" : " (did you mean " + inQuotes(nearest) + "?)"));
      }
      if (const auto own = names_.find(unicode::ToLower(champion)); own != names_.end()) {
        return fail("the champion " + inQuotes(champion) + " has a profile of its own, " +
                    inQuotes(file_.profiles[own->second].name) + ", and is mapped to " + inQuotes(profile) + " as well");
      }
    }
    return true;
  }

  // Moves the file out. Call it once, after parsing and checkGroups have succeeded.
  File take() { return std::move(file_); }

 private:
  enum class Kind { kObject, kArray, kText, kOther };
  enum class Expecting { kTop, kMember, kProfiles, kProfile, kBinding, kKeepRunning, kChampions, kGroup };

  // Records only the first reason and always returns false, so the callback that calls it stops
  // the parser.
  bool fail(std::string why) {
    if (error_.empty()) error_ = std::move(why);
    return false;
  }
  std::string inProfile() const { return "profile " + inQuotes(profile_.name) + ": "; }

  // The state machine's value step: each state accepts one kind, then usually goes back to kMember
  // to wait for the next key.
  bool value(Kind kind, json::string_t* text) {
    switch (expecting_) {
      case Expecting::kTop:
        if (kind != Kind::kObject) return fail("the file does not hold a JSON object");
        expecting_ = Expecting::kMember;
        return true;
      case Expecting::kProfiles:
        if (kind != Kind::kObject) return fail("\"profiles\" is not an object of profiles");
        expecting_ = Expecting::kMember;
        return true;
      case Expecting::kProfile:
        if (kind != Kind::kObject) return fail(inProfile() + "not an object of events and their bindings");
        expecting_ = Expecting::kMember;
        return true;
      case Expecting::kBinding: {
        // event_ was set by key() when the event's name was read.
        const std::string_view key = kEvents[event_].key;
        if (kind != Kind::kText) {
          return fail(inProfile() + "the binding of " + inQuotes(key) + " is not a text in the key notation");
        }
        if (auto checked = keybindings::CheckNotation(*text); !checked) {
          return fail(inProfile() + "the binding of " + inQuotes(key) + ", " + inQuotes(*text) +
                      ", is not in the key notation: " + checked.error().message);
        }
        // An empty binding passes the notation check but is not stored, so the event keeps its
        // default "".
        if (!text->empty()) {
          // Stores the binding through the event's pointer-to-member into the GameEvents record.
          profile_.bindings.GameEvents.*(kEvents[event_].member) = keybindings::Binding::FromNotation(std::move(*text));
        }
        expecting_ = Expecting::kMember;
        return true;
      }
      case Expecting::kKeepRunning:
        return fail("\"keepRunning\" is not true or false");
      case Expecting::kChampions:
        if (kind != Kind::kObject) return fail("\"champions\" is not an object of champions and the profiles they are mapped to");
        inChampions_ = true;
        expecting_ = Expecting::kMember;
        return true;
      case Expecting::kGroup:
        if (kind != Kind::kText) return fail("the champion " + inQuotes(champion_) + " is not mapped to a profile's name");
        file_.champions.emplace_back(std::move(champion_), std::move(*text));
        expecting_ = Expecting::kMember;
        return true;
      case Expecting::kMember:
        break;
    }
    return fail("unexpected value");  // a member always comes with a key first
  }

  File file_;
  // Nesting of open objects: 0 outside the document, 1 in the top object.
  int depth_ = 0;
  Expecting expecting_ = Expecting::kTop;
  bool sawProfiles_ = false;
  bool sawKeepRunning_ = false;
  bool sawChampions_ = false;
  bool inChampions_ = false;
  std::set<std::string, std::less<>> mappedNames_;  // lower-cased
  std::string champion_;
  // Lets checkGroups and the duplicate check find a profile's index from any spelling of its name.
  std::map<std::string, std::size_t, std::less<>> names_;  // lower-cased name -> profile number
  FileProfile profile_;
  // One bit per event index, set as each event is read in the current profile.
  std::bitset<kEventCount> seen_;
  std::size_t event_ = 0;
  std::string error_;
};

// Levenshtein distance kept in one row: row[j] is the distance from a's first i characters to b's
// first j. For "ab" against "b" the final row is [2,1], so the result is 1.
std::size_t editDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // diagonal carries the previous row's value at j-1 before row[j-1] is overwritten.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      // The smallest of a deletion, an insertion, or a substitution that costs 0 when the
      // characters match.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

// Checks run in order: encoding, JSON shape and members as they stream in, then the group
// mappings.
util::Result<File> Parse(std::string_view text) {
  // Notepad's "Unicode": a UTF-16 byte-order mark, or ASCII text with every other byte zero.
  if (text.rfind("\xFF\xFE", 0) == 0 || text.rfind("\xFE\xFF", 0) == 0 ||
      (text.size() >= 2 && (text[0] == '\0') != (text[1] == '\0'))) {
    return util::Error{"the file is UTF-16; save it as UTF-8"};
  }
  // The UTF-16 checks run before this, so they look at the raw start of the text.
  text = withoutByteOrderMark(text);
  Reader reader;
  bool parsed = false;
  try {
    // Returns false when a callback refuses a value or the parser reports an error.
    parsed = nlohmann::json::sax_parse(text, &reader);
  } catch (const std::exception& e) {  // the parser reports through the reader; this is a last guard
    return util::Error{e.what()};
  }
  // An empty error means the parser stopped without a reason from the reader, so a general message
  // is used.
  if (!parsed) return util::Error{reader.error().empty() ? "not a profiles file" : reader.error()};
  // Runs only when the whole document parsed.
  if (!reader.checkGroups()) return util::Error{reader.error()};
  return reader.take();
}

util::Result<File> Load(const std::filesystem::path& path) {
  // The read is capped at kMaxFileSize. A larger file fails here.
  auto text = util::ReadFileBounded(path, kMaxFileSize);
  if (!text) return text.error();
  auto file = Parse(text.value());
  // Prefixes parse errors with the path. Read errors pass through as they are.
  if (!file) return util::Error{util::PathText(path) + ": " + file.error().message};
  return file;
}

std::filesystem::path BackupPath(const std::filesystem::path& profilesPath) {
  // Always the same file name, in the folder of the profiles file.
  return profilesPath.parent_path() / "bindings-backup.json";
}

// Profiles go in before the mappings, so a mapping can name a profile from this file. Put with
// Origin::kFile marks each one.
void Apply(File& file, champions::ProfileTable& table) {
  for (FileProfile& profile : file.profiles) {
    table.Put(champions::Profile{std::move(profile.name), std::move(profile.bindings), champions::Origin::kFile});
  }
  for (const auto& [champion, profile] : file.champions) table.Map(champion, profile);  // checked by Parse
  // The entries were moved from, so both lists are cleared instead of being left half-empty.
  file.profiles.clear();
  file.champions.clear();
}

std::size_t BoundEvents(const keybindings::KeyBindings& bindings) {
  std::size_t bound = 0;
  // The bool adds 0 or 1 for each event, depending on whether its notation is a key.
  for (const keybindings::Event& event : kEvents) bound += !keybindings::IsNoKey((bindings.GameEvents.*(event.member)).Notation());
  return bound;
}

util::Result<std::string> WithProfile(std::string_view existing, std::string_view name,
                                      const keybindings::KeyBindings& bindings) {
  using ordered = nlohmann::ordered_json;
  // The name is checked first, so an unusable name never reaches the file's text.
  if (auto usable = checkName(name); !usable) return usable.error();
  ordered profile = ordered::object();
  for (const keybindings::Event& event : kEvents) {
    // Every binding is rechecked before anything is written. Empty ones are skipped, so unbound
    // events add no members to the file.
    std::string text = (bindings.GameEvents.*(event.member)).Notation();
    if (auto checked = keybindings::CheckNotation(text); !checked) {
      return util::Error{"the binding of " + inQuotes(event.key) + ", " + inQuotes(text) +
                         ", is not in the key notation: " + checked.error().message};
    }
    if (!text.empty()) profile[std::string(event.key)] = std::move(text);
  }
  try {
    ordered doc = ordered::object();
    if (!existing.empty()) {
      // The whole existing text must pass Parse first, so a file with a mistake is never
      // rewritten. This also guarantees the shapes relied on below, such as each mapping being
      // text.
      if (auto valid = Parse(existing); !valid) return valid.error();
      // Parsed again, without its byte-order mark, as ordered_json so that members keep their
      // order when dumped.
      doc = ordered::parse(withoutByteOrderMark(existing));
    }
    const std::string lower = unicode::ToLower(name);
    // A name mapped to a group in "champions" is refused, matching checkGroups' rule that a mapped
    // champion has no profile of its own.
    if (const auto groups = doc.find(std::string(kChampionsKey)); groups != doc.end()) {
      for (const auto& [champion, mappedTo] : groups->items()) {
        if (unicode::ToLower(champion) != lower) continue;
        // Parse has already required every mapping's value to be text.
        const std::string group = mappedTo.get<std::string>();
        return util::Error{inQuotes(champion) + " has the profile " + inQuotes(group) + " of \"champions\": save the keys as " +
                           inQuotes(group) + ", or take " + inQuotes(champion) + " out of \"champions\" first"};
      }
    }
    // operator[] creates a missing "profiles" member as null, which the next line turns into an
    // empty object.
    ordered& all = doc[std::string(kProfilesKey)];
    if (all.is_null()) all = ordered::object();
    // The profiles are rebuilt member by member, so the replaced profile keeps its place while its
    // key takes the new spelling of `name`.
    ordered updated = ordered::object();
    bool replaced = false;
    for (auto& [key, value] : all.items()) {
      // Only the first case-insensitive match is replaced. Parse has already refused two names
      // that differ only in case.
      if (!replaced && unicode::ToLower(key) == lower) {
        updated[std::string(name)] = profile;
        replaced = true;
      } else {
        updated[key] = std::move(value);
      }
    }
    // No match: the profile is added at the end.
    if (!replaced) updated[std::string(name)] = std::move(profile);
    all = std::move(updated);
    // Two-space indentation and a final line feed.
    return doc.dump(2) + "\n";
  } catch (const std::exception& e) {
    return util::Error{e.what()};
  }
}

util::Result<std::size_t> Save(const std::filesystem::path& path, std::string_view name,
                               const keybindings::KeyBindings& bindings) {
  std::string existing;
  // A missing file leaves `existing` empty, and WithProfile then starts a new document.
  if (util::Exists(path)) {
    auto text = util::ReadFileBounded(path, kMaxFileSize);
    if (!text) return text.error();
    existing = std::move(text.value());
  }
  auto updated = WithProfile(existing, name, bindings);
  if (!updated) return util::Error{util::PathText(path) + ": " + updated.error().message};
  // A bare file name has an empty parent, so no folder is created for it.
  if (const auto folder = path.parent_path(); !folder.empty()) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return util::Error{"cannot create " + util::PathText(folder) + ": " + error.message()};
  }
  if (auto written = util::WriteFileAtomically(path, updated.value()); !written) return written.error();
  // Only reached after the file has been written.
  return BoundEvents(bindings);
}

std::vector<std::string> Names(const File& file) {
  // Lower-cased group names, so a profile matches its group whatever the case.
  std::set<std::string, std::less<>> groups;  // need no champion of their name
  for (const auto& [champion, profile] : file.champions) groups.insert(unicode::ToLower(profile));
  std::vector<std::string> names;
  names.reserve(file.profiles.size() + file.champions.size());
  for (const FileProfile& profile : file.profiles) {
    if (!groups.contains(unicode::ToLower(profile.name))) names.push_back(profile.name);
  }
  // Mapped champions are always listed, even when the file has a profile of the same name.
  for (const auto& [champion, profile] : file.champions) names.push_back(champion);
  return names;
}

std::vector<std::string> UnmatchedNames(const std::vector<std::string>& profileNames,
                                        const std::vector<std::string>& championNames) {
  std::set<std::string, std::less<>> known;
  for (const std::string& name : championNames) known.insert(unicode::ToLower(name));
  // The views point into championNames, which outlives every use here.
  std::vector<std::string_view> candidates(championNames.begin(), championNames.end());
  std::vector<std::string> warnings;
  for (const std::string& name : profileNames) {
    const std::string lower = unicode::ToLower(name);
    // "default" never needs a champion, and the check ignores case.
    if (lower == "default" || known.contains(lower)) continue;
    // The limit grows with the name: "Lee Sinn" has 8 bytes, so 8/3 = 2 and the floor of 2
    // applies, while a 12-byte name allows 4.
    const std::string nearest = Nearest(name, candidates, std::max<std::size_t>(2, name.size() / 3));
    warnings.push_back("profile " + inQuotes(name) + " matches no champion" +
                       (nearest.empty() ? "" : " (did you mean " + inQuotes(nearest) + "?)"));
  }
  return warnings;
}

std::string Nearest(std::string_view word, const std::vector<std::string_view>& candidates,
                    std::size_t maxDistance) {
  // Both sides are lower-cased, but the candidate comes back in its own spelling.
  const std::string lower = unicode::ToLower(word);
  std::string_view best;
  std::size_t bestDistance = std::string_view::npos;
  for (const std::string_view candidate : candidates) {
    const std::size_t distance = editDistance(lower, unicode::ToLower(candidate));
    // Strictly less, so among equally near candidates the first one listed wins.
    if (distance < bestDistance) {
      bestDistance = distance;
      best = candidate;
    }
  }
  // With no candidates, bestDistance stays npos and passes only an npos limit. Even then, best is
  // empty, so the result is empty.
  return bestDistance <= maxDistance ? std::string(best) : std::string();
}

}  // namespace profiles
