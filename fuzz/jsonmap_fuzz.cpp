// libFuzzer target: any bytes as a session, a champion number, a generic value and a
// champion entry. Reading must never crash, and what the writer produces must read back.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "datadragon/models/champions.h"
#include "game/game.h"
#include "jsonmap/jsonmap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static_cast<void>(jsonmap::Read<game::Game>(text));
  static_cast<void>(jsonmap::Read<std::int64_t>(text));
  static_cast<void>(jsonmap::Read<datadragon::models::ChampionListUnformatted>(text));
  auto any = jsonmap::Read<jsonmap::Any>(text);
  if (!any.ok()) return 0;
  auto written = jsonmap::Write(any.value());
  if (!written.ok()) std::abort();  // every value read is writable
  if (!jsonmap::Read<jsonmap::Any>(written.value()).ok()) std::abort();
  static_cast<void>(datadragon::models::BuildChampion(any.value()));
  return 0;
}
