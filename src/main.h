// The entry of champbinds and client discovery: finding the League client's UX process and
// reading its local API port and access token from its command line.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "opsys/opsys.h"
#include "util/result.h"

namespace entry {

// What the executable was built for.
struct BuildSettings {
  opsys::OpSys os;
  std::string dataDragonUrl;  // base address of the static-data service, ends in "/"
};

// Runs the program as the command line `args` (the arguments after the program's name, in
// UTF-8) asks: by default discovery, then the later stages. Returns the exit status (0, or
// 2 for a command line that cannot be used); fatal failures end the process with status 1
// after their log line.
int Main(const BuildSettings& build, const std::vector<std::string>& args = {});

// The program's version, "0.1.0".
const char* Version();

// True while the "Please open the League of Legends client" notice has been shown and no
// port has been found since.
extern bool clientErrorDisplayed;

// Discovery result; both empty means the client has not been found yet.
struct ClientInfo {
  std::string port;
  std::string token;
};

// Between discovery attempts, counted from the end of an attempt.
inline constexpr std::chrono::milliseconds kDiscoveryRetryInterval = std::chrono::seconds(10);

// Waits until a port or a token is found (unbounded), or a listing fails.
util::Result<ClientInfo> waitForPortAndToken(
    const opsys::OpSys& os, std::chrono::milliseconds retryInterval = kDiscoveryRetryInterval);

// One attempt: list the processes and search the listing for the two options. On Windows,
// a listing without the port option while a LeagueClientUx.exe process runs (run as
// administrator, it hides its command line) is answered from that client's lockfile.
util::Result<ClientInfo> getClientInfo(const opsys::OpSys& os);

// The port and the token in the client's lockfile, one line
// "LeagueClient:<pid>:<port>:<password>:https" (the password is the access token); fails
// when it is not well formed (the error never shows the password).
util::Result<ClientInfo> parseLockfile(std::string_view content);

// Standard output of the platform's process listing command.
util::Result<std::string> getProcessesWindows();
util::Result<std::string> getProcessesMac();

}  // namespace entry
