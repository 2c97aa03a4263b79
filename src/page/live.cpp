/*
 * Holds the newest live state under one lock, and numbers each actual change for its readers.
 */
#include "page/live.h"

#include <utility>

namespace page {

void LiveBoard::Set(Live live) {
  std::lock_guard lock(mutex_);
  // An equal state keeps its number, so readers see no change.
  if (live == live_) return;
  live_ = std::move(live);
  ++number_;
}

LiveBoard::Seen LiveBoard::Now() {
  std::lock_guard lock(mutex_);
  return {live_, number_};
}

}  // namespace page
