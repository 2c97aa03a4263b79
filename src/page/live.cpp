#include "page/live.h"

#include <utility>

namespace page {

void LiveBoard::Set(Live live) {
  {
    std::lock_guard lock(mutex_);
    if (live == live_) return;
    live_ = std::move(live);
    ++number_;
  }
  changed_.notify_all();
}

LiveBoard::Seen LiveBoard::Await(std::uint64_t since, std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, wait, [&] { return closed_ || number_ != since; });
  return {live_, number_};
}

void LiveBoard::Close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

}  // namespace page
