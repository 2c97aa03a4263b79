// The profiles page's server: on loopback only, on a port the system picks, each start with
// secrets of its own (see guard.h), serving the page's files from memory and its API.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "page/api.h"
#include "util/result.h"

namespace page {

// `json` made safe to stand in an HTML data block (<script type="application/json">).
std::string InDataBlock(std::string_view json);

class Server {
 public:
  // Listens on 127.0.0.1 (and on ::1 at the same port where there is one) and serves in
  // threads of its own until Stop or the end of the object.
  static util::Result<std::unique_ptr<Server>> Start(Setup setup);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // A fresh address that opens the page once: its token is traded for a session as it
  // opens. The last few given out (kWaitingTokens) wait to be opened; older ones open nothing.
  std::string NewAddress();
  int Port() const;

  // Whether the page has been away for `quiet`: no request under way and none that long.
  // An open page always has one under way (it waits for the live state).
  bool AwayFor(std::chrono::seconds quiet) const;
  // Whether any request has come since the start.
  bool Visited() const;

  // The newest champion list, had elsewhere (a keeping run's own).
  void OfferChampions(ChampionList list);

  void Stop();

  struct Impl;

 private:
  explicit Server(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace page
