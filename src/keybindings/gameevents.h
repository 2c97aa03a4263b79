// The spell-cast input events of the four spell slots, as the client's input settings name them.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>

#include "jsonmap/jsonmap.h"
#include "keybindings/binding.h"

namespace keybindings {

// One Binding per spell-cast input event, seven cast modes for each of the four slots; the
// defaulted operator== compares all 28 in turn, each by its keys and notation.
struct GameEvents {
  Binding Cast1;
  Binding NormalCast1;
  Binding SelfCast1;
  Binding SmartCast1;
  Binding SmartCastWithIndicator1;
  Binding SmartPlusSelfCast1;
  Binding SmartPlusSelfCastWithIndicator1;
  Binding Cast2;
  Binding NormalCast2;
  Binding SelfCast2;
  Binding SmartCast2;
  Binding SmartCastWithIndicator2;
  Binding SmartPlusSelfCast2;
  Binding SmartPlusSelfCastWithIndicator2;
  Binding Cast3;
  Binding NormalCast3;
  Binding SelfCast3;
  Binding SmartCast3;
  Binding SmartCastWithIndicator3;
  Binding SmartPlusSelfCast3;
  Binding SmartPlusSelfCastWithIndicator3;
  Binding Cast4;
  Binding NormalCast4;
  Binding SelfCast4;
  Binding SmartCast4;
  Binding SmartCastWithIndicator4;
  Binding SmartPlusSelfCast4;
  Binding SmartPlusSelfCastWithIndicator4;

  // Pairs each JSON key with its member pointer; the tuple's order is the order of kEvents, and so
  // the order in which FromInputSettings and SameKeys walk the events. Being constexpr, it can
  // feed kEventCount and kEvents at compile time.
  static constexpr auto jsonFields() {
    using jsonmap::Field;
    return std::tuple{
        Field{"evtCastSpell1", &GameEvents::Cast1},
        Field{"evtNormalCastSpell1", &GameEvents::NormalCast1},
        Field{"evtSelfCastSpell1", &GameEvents::SelfCast1},
        Field{"evtSmartCastSpell1", &GameEvents::SmartCast1},
        Field{"evtSmartCastWithIndicatorSpell1", &GameEvents::SmartCastWithIndicator1},
        Field{"evtSmartPlusSelfCastSpell1", &GameEvents::SmartPlusSelfCast1},
        Field{"evtSmartPlusSelfCastWithIndicatorSpell1", &GameEvents::SmartPlusSelfCastWithIndicator1},
        Field{"evtCastSpell2", &GameEvents::Cast2},
        Field{"evtNormalCastSpell2", &GameEvents::NormalCast2},
        Field{"evtSelfCastSpell2", &GameEvents::SelfCast2},
        Field{"evtSmartCastSpell2", &GameEvents::SmartCast2},
        Field{"evtSmartCastWithIndicatorSpell2", &GameEvents::SmartCastWithIndicator2},
        Field{"evtSmartPlusSelfCastSpell2", &GameEvents::SmartPlusSelfCast2},
        Field{"evtSmartPlusSelfCastWithIndicatorSpell2", &GameEvents::SmartPlusSelfCastWithIndicator2},
        Field{"evtCastSpell3", &GameEvents::Cast3},
        Field{"evtNormalCastSpell3", &GameEvents::NormalCast3},
        Field{"evtSelfCastSpell3", &GameEvents::SelfCast3},
        Field{"evtSmartCastSpell3", &GameEvents::SmartCast3},
        Field{"evtSmartCastWithIndicatorSpell3", &GameEvents::SmartCastWithIndicator3},
        Field{"evtSmartPlusSelfCastSpell3", &GameEvents::SmartPlusSelfCast3},
        Field{"evtSmartPlusSelfCastWithIndicatorSpell3", &GameEvents::SmartPlusSelfCastWithIndicator3},
        Field{"evtCastSpell4", &GameEvents::Cast4},
        Field{"evtNormalCastSpell4", &GameEvents::NormalCast4},
        Field{"evtSelfCastSpell4", &GameEvents::SelfCast4},
        Field{"evtSmartCastSpell4", &GameEvents::SmartCast4},
        Field{"evtSmartCastWithIndicatorSpell4", &GameEvents::SmartCastWithIndicator4},
        Field{"evtSmartPlusSelfCastSpell4", &GameEvents::SmartPlusSelfCast4},
        Field{"evtSmartPlusSelfCastWithIndicatorSpell4", &GameEvents::SmartPlusSelfCastWithIndicator4},
    };
  }

  friend bool operator==(const GameEvents&, const GameEvents&) = default;
};

// The tuple holds 28 fields, so this is 28; adding a field to jsonFields grows kEvents and
// kEventsByKey with it.
inline constexpr std::size_t kEventCount = std::tuple_size_v<decltype(GameEvents::jsonFields())>;

// Each event's JSON key and member, in the order of the fields above.
struct Event {
  std::string_view key;
  // A pointer to member: applied to a GameEvents with .*, it yields that event's Binding, as
  // FromInputSettings and SameKeys do.
  Binding GameEvents::*member;
};
// std::apply unpacks the tuple into one Event per Field and keeps the tuple's order, so kEvents[0]
// is evtCastSpell1 and kEvents[27] is evtSmartPlusSelfCastWithIndicatorSpell4.
inline constexpr std::array<Event, kEventCount> kEvents = std::apply(
    [](const auto&... field) { return std::array<Event, kEventCount>{Event{field.key, field.member}...}; },
    GameEvents::jsonFields());

// The events' numbers in kEvents, in the byte order of their keys, for FindEvent.
inline constexpr std::array<std::size_t, kEventCount> kEventsByKey = [] {
  std::array<std::size_t, kEventCount> order{};
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  for (std::size_t i = 1; i < order.size(); ++i) {  // insertion sort: std::sort is not constexpr in C++17 libraries
    // Keys compare as string_view, character by character; "evtCastSpell1" sorts before
    // "evtNormalCastSpell1" because 'C' is below 'N'. Strict less-than leaves equal keys in place,
    // though no two keys here are equal.
    for (std::size_t j = i; j > 0 && kEvents[order[j]].key < kEvents[order[j - 1]].key; --j) {
      const std::size_t t = order[j];
      order[j] = order[j - 1];
      order[j - 1] = t;
    }
  }
  return order;
}();

// The number of the event with JSON key `key` in kEvents (exact, case-sensitive), or none.
constexpr std::optional<std::size_t> FindEvent(std::string_view key) {
  std::size_t low = 0;
  // The search range is half-open, [low, high), so it starts as all 28 positions and ends empty
  // when the key is absent.
  std::size_t high = kEventsByKey.size();
  while (low < high) {
    // With 28 entries the range shrinks at most 28, 14, 7, 3, 1, 0, so a lookup takes no more than
    // five comparisons.
    const std::size_t middle = (low + high) / 2;
    const std::string_view candidate = kEvents[kEventsByKey[middle]].key;
    // The returned number indexes kEvents, not kEventsByKey: FindEvent("evtCastSpell1") is 0, and
    // "EvtCastSpell1" finds nothing.
    if (candidate == key) return kEventsByKey[middle];
    if (candidate < key) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return std::nullopt;
}

}  // namespace keybindings
