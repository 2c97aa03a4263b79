// The built-in key-binding profiles, by lower-case champion name, and the table of the
// profiles in effect: the built-in ones and a player's own.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "keybindings/keybindings.h"

namespace champions {

// Filled before main runs, read-only afterwards. Holds "default" and the champions
// with a profile of their own.
extern const std::map<std::string, keybindings::KeyBindings, std::less<>> champions;

// The profile for `name` (lower-cased with the Unicode simple mapping first), or the
// "default" profile when that champion has none of its own. The profile lives as long as
// the table, which is for the whole run.
const keybindings::KeyBindings& GetChampion(std::string_view name);

enum class Origin { kBuiltIn, kFile };

struct Profile {
  std::string name;  // as the player wrote it; the built-in ones by their key
  keybindings::KeyBindings bindings;
  Origin origin = Origin::kBuiltIn;
};

// The profiles in effect, by lower-case name: the built-in ones, each replaced by a
// player's profile of the same name.
class ProfileTable {
 public:
  ProfileTable();  // the built-in profiles

  // Puts `profile` in, in place of any profile whose name lower-cases alike.
  void Put(Profile profile);

  // Gives the champion named `champion` the profile named `profile` (a group's: the same
  // keys for several champions), ahead of a profile of the champion's own name. False when
  // no profile is so named.
  bool Map(std::string_view champion, std::string_view profile);

  // The profile for the champion named `name` (lower-cased as GetChampion does): the one it
  // is mapped to, its own, or the "default" one. It stays valid until the next Put.
  const Profile& Get(std::string_view name) const;

  const std::map<std::string, Profile, std::less<>>& profiles() const { return profiles_; }
  struct Mapping {
    std::string champion;  // as written
    std::string profile;   // the profile's key (lower-cased)
  };
  // By lower-cased champion name.
  const std::map<std::string, Mapping, std::less<>>& mapped() const { return mapped_; }

 private:
  std::map<std::string, Profile, std::less<>> profiles_;
  std::map<std::string, Mapping, std::less<>> mapped_;
};

// The built-in profiles alone, made once.
const ProfileTable& BuiltInTable();

}  // namespace champions
