// Finding the League client: its UX process, and its local API port and access token from
// that process's command line (or, for a client run as administrator, its lockfile).
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "opsys/opsys.h"
#include "util/result.h"

namespace discovery {

// True while the "Please open the League of Legends client" notice has been shown and no
// port has been found since.
extern bool clientErrorDisplayed;

// Discovery result; both empty means the client has not been found yet.
struct ClientInfo {
  std::string port;
  std::string token;
};

// Between discovery attempts, counted from the end of an attempt.
inline constexpr std::chrono::milliseconds kRetryInterval = std::chrono::seconds(10);
// A listing that keeps failing, with Policy::kRetryQuietly, is tried ever less often, up to
// this far apart.
inline constexpr std::chrono::milliseconds kLongestListingRetry = std::chrono::seconds(60);

// How the waiting loop ends and what it says while it waits.
enum class Policy {
  // The first failed listing ends the wait with its error; every attempt without a client
  // says so (the notice first, then a line every attempt).
  kEndAtFirstFailure,
  // For a program that stays beside the client: a failed listing is said once and tried
  // again, ever less often; waiting for a client is said once per run (the notice), each
  // other waiting line once until the client is found. Ends only on a stop request (the
  // error "stopped").
  kRetryQuietly,
};

// Waits until a port or a token is found, as `policy` says; the first attempt is made at
// once, the next ones `interval` after the end of the one before.
util::Result<ClientInfo> Wait(const opsys::OpSys& os, Policy policy,
                              std::chrono::milliseconds interval = kRetryInterval);

// Wait with Policy::kEndAtFirstFailure: unbounded, or until a listing fails.
util::Result<ClientInfo> waitForPortAndToken(
    const opsys::OpSys& os, std::chrono::milliseconds retryInterval = kRetryInterval);

// What one attempt says while no client is found.
enum class Lines {
  kEvery,  // every attempt (the notice, then "(portMatch)" lines)
  kOnce,   // the notice once per run, each other line once until a client is found
};

// One attempt: list the processes and search the listing for the two options. On Windows
// the process snapshot is looked at first, and the listing program runs only while a
// LeagueClientUx.exe process is there; a listing without the port option while one runs (run
// as administrator, it hides its command line) is answered from that client's lockfile.
// Safe to call from several threads: attempts are made one at a time.
util::Result<ClientInfo> getClientInfo(const opsys::OpSys& os, Lines lines = Lines::kEvery);

// The port and the token in the client's lockfile, one line
// "LeagueClient:<pid>:<port>:<password>:https" (the password is the access token); fails
// when it is not well formed (the error never shows the password).
util::Result<ClientInfo> parseLockfile(std::string_view content);

// Standard output of the platform's process listing command.
util::Result<std::string> getProcessesWindows();
util::Result<std::string> getProcessesMac();

}  // namespace discovery
