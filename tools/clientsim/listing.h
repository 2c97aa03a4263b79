// The process listing stand-ins: `ps` and `wmic` as they answer with the client running.
#pragma once

#include <filesystem>
#include <string>

namespace clientsim {

// Writes into `dir` the stand-ins of `ps` and `wmic` listing a client that serves its API
// on `clientPort` with `token`. With `windowsStandIn` set (the test program standin.exe),
// it is copied there as wmic.exe, printing the listing in UTF-16 as wmic does.
void WriteListing(const std::filesystem::path& dir, int clientPort, const std::string& token,
                  const std::filesystem::path& windowsStandIn);

// `path` as a Windows program under Wine names it (drive Z: is the root).
std::string WinePath(const std::filesystem::path& path);

}  // namespace clientsim
