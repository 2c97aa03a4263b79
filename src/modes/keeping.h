// A keeping run (--keep-running) driven by a program around it, the tray program: what the
// run shows it, and what it may ask of the run.
#pragma once

#include <atomic>
#include <functional>

#include "background/keeper.h"
#include "modes/modes.h"
#include "page/api.h"
#include "page/server.h"

namespace modes {

struct Seen {
  bool clientFound = false;
  background::Observed observed;  // of the client found
};

struct KeepingHooks {
  // After each look at the client, and once it is lost (nothing found).
  std::function<void(const Seen&)> seen;
  // The page's server once it serves, and nullptr before it stops.
  std::function<void(page::Server*)> serving;
  // While it holds, nothing is sent (the player's own keys go back first); outlives the run.
  const std::atomic<bool>* paused = nullptr;
  // The page's switch of the program's start with Windows.
  page::StartSwitch startSwitch;
};

// KeepRunning, with `hooks`.
int KeepRunning(const BuildSettings& build, const Places& places, Profiles profiles,
                const KeepingHooks& hooks);

}  // namespace modes
