// libFuzzer target: any bytes as a Data Dragon champion list. Every champion built into
// the map must round-trip through its encoding, every champion's profile must encode, and
// the map built straight from the document must equal the one built from its generic values.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "champions/champions.h"
#include "datadragon/datadragon.h"
#include "jsonmap/jsonmap.h"
#include "keybindings/keybindings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto list = jsonmap::Read<datadragon::models::ChampionListUnformatted>(text);
  if (!list.ok()) return 0;
  auto map = datadragon::BuildChampionMap(list.value());
  if (!map.ok()) return 0;
  auto streamed = datadragon::ChampionMapFromList(text);
  if (!streamed.ok() || streamed.value().size() != map.value().size()) std::abort();
  for (const auto& [key, champion] : map.value()) {
    if (key != champion.Key) std::abort();
    auto once = jsonmap::Write(champion);
    if (!once.ok()) std::abort();
    auto back = jsonmap::Read<datadragon::models::Champion>(once.value());
    if (!back.ok()) std::abort();
    auto twice = jsonmap::Write(back.value());
    if (!twice.ok() || twice.value() != once.value()) std::abort();
    if (!keybindings::Marshal(champions::GetChampion(champion.Name)).ok()) std::abort();
    const auto same = streamed.value().find(key);
    if (same == streamed.value().end() || jsonmap::Write(same->second).value() != once.value()) std::abort();
  }
  return 0;
}
