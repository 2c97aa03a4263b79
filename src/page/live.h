// What a keeping run shows the page as it goes: whether the client is found, its phase, the
// champion locked in and the profile sent. Written by the run, read by the page's requests.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace page {

struct Live {
  bool clientFound = false;
  std::string phase;
  std::string champion;  // locked in (or picked in the lobby), for the profile below
  std::string profile;   // the profile sent for it
  bool ownKeysBack = false;  // the player's own keys put back after it

  friend bool operator==(const Live&, const Live&) = default;
};

class LiveBoard {
 public:
  // Each change gets the next number.
  void Set(Live live);

  struct Seen {
    Live live;
    std::uint64_t number = 0;
  };
  // The state now.
  Seen Now();

 private:
  std::mutex mutex_;
  Live live_;
  std::uint64_t number_ = 1;
};

}  // namespace page
