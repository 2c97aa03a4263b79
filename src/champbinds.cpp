// The champbinds executable: everything happens in the library's entry.
#include <string>
#include <vector>

#include "main.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return entry::Main(entry::BuildSettings{opsys::ForPlatform(CHAMPBINDS_PLATFORM),
                                          CHAMPBINDS_DATADRAGON_URL},
                     args);
}
