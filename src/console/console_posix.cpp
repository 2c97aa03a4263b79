#include <cstdio>

#include "console/console.h"

namespace console {

void Write(Stream stream, std::string_view text) {
  std::FILE* out = stream == Stream::kOut ? stdout : stderr;
  std::fwrite(text.data(), 1, text.size(), out);
  std::fflush(out);
}

// A terminal outlives the program on these systems.
void HoldWindowBeforeExit() {}

}  // namespace console
