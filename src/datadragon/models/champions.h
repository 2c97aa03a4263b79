// Data Dragon's champion list and one champion of it.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "jsonmap/jsonmap.h"
#include "util/result.h"

namespace datadragon::models {

using jsonmap::Field;

// The champion list document; each member of `Data` is one champion, kept generic.
struct ChampionListUnformatted {
  std::string Type;
  std::string Format;
  std::string Version;
  // Member name -> that champion's object kept as generic JSON, later converted one by one through
  // BuildChampion.
  jsonmap::AnyMap Data;

  // Each Field pairs a JSON member name (lower-case, as the document writes it) with the struct
  // member it fills.
  static constexpr auto jsonFields() {
    return std::tuple{
        Field{"type", &ChampionListUnformatted::Type},
        Field{"format", &ChampionListUnformatted::Format},
        Field{"version", &ChampionListUnformatted::Version},
        Field{"data", &ChampionListUnformatted::Data},
    };
  }
};

struct ChampionInfo {
  // The 0 defaults are what a member keeps when it is not read.
  std::int64_t Attack = 0;
  std::int64_t Defense = 0;
  std::int64_t Magic = 0;
  std::int64_t Difficulty = 0;

  static constexpr auto jsonFields() {
    return std::tuple{
        Field{"attack", &ChampionInfo::Attack},
        Field{"defense", &ChampionInfo::Defense},
        Field{"magic", &ChampionInfo::Magic},
        Field{"difficulty", &ChampionInfo::Difficulty},
    };
  }
};

// Seven members, each under its lower-case JSON name; the three strings stay empty when not read.
struct ChampionImage {
  std::string Full;
  std::string Sprite;
  std::string Group;
  std::int64_t X = 0;
  std::int64_t Y = 0;
  std::int64_t W = 0;
  std::int64_t H = 0;

  static constexpr auto jsonFields() {
    return std::tuple{
        Field{"full", &ChampionImage::Full},   Field{"sprite", &ChampionImage::Sprite},
        Field{"group", &ChampionImage::Group}, Field{"x", &ChampionImage::X},
        Field{"y", &ChampionImage::Y},         Field{"w", &ChampionImage::W},
        Field{"h", &ChampionImage::H},
    };
  }
};

// Twenty stats, each under its name lower-cased with no separator, as "hpperlevel" for Hpperlevel.
struct ChampionStats {
  std::int64_t Hp = 0;
  std::int64_t Hpperlevel = 0;
  std::int64_t Mp = 0;
  std::int64_t Mpperlevel = 0;
  std::int64_t Movespeed = 0;
  std::int64_t Armor = 0;
  // Armorperlevel, Spellblockperlevel and the two attack-speed members are double; every other
  // stat is an integer. Under the lenient read, a fractional value such as 8.5 in one of those
  // integer members leaves it at 0.
  double Armorperlevel = 0;
  std::int64_t Spellblock = 0;
  double Spellblockperlevel = 0;
  std::int64_t Attackrange = 0;
  std::int64_t Hpregen = 0;
  std::int64_t Hpregenperlevel = 0;
  std::int64_t Mpregen = 0;
  std::int64_t Mpregenperlevel = 0;
  std::int64_t Crit = 0;
  std::int64_t Critperlevel = 0;
  std::int64_t Attackdamage = 0;
  std::int64_t Attackdamageperlevel = 0;
  double Attackspeedperlevel = 0;
  double Attackspeed = 0;

  static constexpr auto jsonFields() {
    return std::tuple{
        Field{"hp", &ChampionStats::Hp},
        Field{"hpperlevel", &ChampionStats::Hpperlevel},
        Field{"mp", &ChampionStats::Mp},
        Field{"mpperlevel", &ChampionStats::Mpperlevel},
        Field{"movespeed", &ChampionStats::Movespeed},
        Field{"armor", &ChampionStats::Armor},
        Field{"armorperlevel", &ChampionStats::Armorperlevel},
        Field{"spellblock", &ChampionStats::Spellblock},
        Field{"spellblockperlevel", &ChampionStats::Spellblockperlevel},
        Field{"attackrange", &ChampionStats::Attackrange},
        Field{"hpregen", &ChampionStats::Hpregen},
        Field{"hpregenperlevel", &ChampionStats::Hpregenperlevel},
        Field{"mpregen", &ChampionStats::Mpregen},
        Field{"mpregenperlevel", &ChampionStats::Mpregenperlevel},
        Field{"crit", &ChampionStats::Crit},
        Field{"critperlevel", &ChampionStats::Critperlevel},
        Field{"attackdamage", &ChampionStats::Attackdamage},
        Field{"attackdamageperlevel", &ChampionStats::Attackdamageperlevel},
        Field{"attackspeedperlevel", &ChampionStats::Attackspeedperlevel},
        Field{"attackspeed", &ChampionStats::Attackspeed},
    };
  }
};

// One entry of the list's data, decoded by BuildChampion from its generic form or by
// ChampionMapFromList straight from the document.
struct Champion {
  std::string Version;
  std::string ID;
  // ChampionMap is keyed by Key, not ID, so two entries sharing a Key leave only one champion in
  // the map.
  std::string Key;  // the champion's number as decimal text
  std::string Name;
  std::string Title;
  std::string Blurb;
  ChampionInfo Info;
  ChampionImage Image;
  std::vector<std::string> Tags;
  std::string Partype;
  ChampionStats Stats;

  // Eleven members are mapped; Info, Image and Stats are read through their own jsonFields.
  static constexpr auto jsonFields() {
    return std::tuple{
        Field{"version", &Champion::Version}, Field{"id", &Champion::ID},
        Field{"key", &Champion::Key},         Field{"name", &Champion::Name},
        Field{"title", &Champion::Title},     Field{"blurb", &Champion::Blurb},
        Field{"info", &Champion::Info},       Field{"image", &Champion::Image},
        Field{"tags", &Champion::Tags},       Field{"partype", &Champion::Partype},
        Field{"stats", &Champion::Stats},
    };
  }
};

// Turns one generic entry of the list into a Champion: writes it as JSON, then reads that
// leniently, so members that do not fit (8.5 for an integer) stay at zero instead of failing.
util::Result<Champion> BuildChampion(const jsonmap::Any& value);

}  // namespace datadragon::models
