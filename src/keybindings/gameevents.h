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

inline constexpr std::size_t kEventCount = std::tuple_size_v<decltype(GameEvents::jsonFields())>;

// Each event's JSON key and member, in the order of the fields above.
struct Event {
  std::string_view key;
  Binding GameEvents::*member;
};
inline constexpr std::array<Event, kEventCount> kEvents = std::apply(
    [](const auto&... field) { return std::array<Event, kEventCount>{Event{field.key, field.member}...}; },
    GameEvents::jsonFields());

// The number of the event with JSON key `key` in kEvents (exact, case-sensitive), or none.
constexpr std::optional<std::size_t> FindEvent(std::string_view key) {
  for (std::size_t i = 0; i < kEvents.size(); ++i) {
    if (kEvents[i].key == key) return i;
  }
  return std::nullopt;
}

}  // namespace keybindings
