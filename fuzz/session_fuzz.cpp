// libFuzzer target: any bytes as a gameflow session. A document that decodes strictly must
// re-encode and decode to the same record, and the lenient read must agree with it.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "game/game.h"
#include "jsonmap/jsonmap.h"

namespace {

// Records have no equality of their own; their encoding holds every field in a fixed order.
std::string encode(const game::Game& session) {
  auto written = jsonmap::Write(session);
  if (!written.ok()) std::abort();  // every record read is writable
  return written.value();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto strict = jsonmap::Read<game::Game>(text);
  auto lenient = jsonmap::ReadLenient<game::Game>(text);
  if (!strict.ok()) return 0;
  // Without misfits, the lenient read is the strict one.
  if (!lenient.ok() || encode(lenient.value()) != encode(strict.value())) std::abort();
  const std::string once = encode(strict.value());
  auto again = jsonmap::Read<game::Game>(once);
  if (!again.ok() || encode(again.value()) != once) std::abort();
  static_cast<void>(strict.value().GetPhase());
  return 0;
}
