// The program's standard output and standard error.
#pragma once

#include <string_view>

namespace console {

enum class Stream { kOut, kErr };

// Writes UTF-8 text in one piece and flushes it. Bytes go out unchanged ("\n" stays "\n");
// a Windows console gets the text as UTF-16, so every character shows whatever its code page.
void Write(Stream stream, std::string_view text);

// Before the program ends after an error (a fatal one, or the watcher stopped by one): when
// its console window exists for it alone (on Windows, started by a double-click, with none of
// its standard streams redirected), asks the player to press Enter so the error stays
// readable; keys pressed before the question do not count. Elsewhere it returns at once.
void HoldWindowBeforeExit();

}  // namespace console
