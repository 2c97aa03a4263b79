// The champbinds executable: everything happens in the library's entry.
#include "main.h"

int main() {
  return entry::Main(entry::BuildSettings{opsys::ForPlatform(CHAMPBINDS_PLATFORM),
                                          CHAMPBINDS_DATADRAGON_URL});
}
