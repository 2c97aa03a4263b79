#include "util/stop.h"

#include <algorithm>
#include <thread>

namespace util {

bool SleepUnlessStopped(std::chrono::milliseconds duration) {
  // Short naps: a request is seen within a tenth of a second, without any wake-up machinery
  // shared with a signal handler.
  constexpr std::chrono::milliseconds kNap{100};
  const auto end = std::chrono::steady_clock::now() + duration;
  while (!StopRequested()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return true;
    std::this_thread::sleep_for(std::min(left, kNap));
  }
  return false;
}

}  // namespace util
