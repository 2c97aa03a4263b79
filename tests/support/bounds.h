// Time limits in tests are bounds on a hang, never measurements: each one is written for the
// plain build and stretched here for builds that run several times slower.
#pragma once

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

namespace testsupport {

// How many times slower than the plain build this test's programs run: the sanitized build
// (CHAMPBINDS_TEST_SLOWDOWN, set by the build) and programs run under Wine (named by
// CHAMPBINDS_WINE_RUN) are several times slower; both at once multiply.
inline int Slowdown() {
  static const int factor = [] {
    int f = CHAMPBINDS_TEST_SLOWDOWN;
    const char* wine = std::getenv("CHAMPBINDS_WINE_RUN");
    if (wine != nullptr && *wine != '\0') f *= 3;
    return f;
  }();
  return factor;
}

// `limit` as a bound on a hang in this build.
template <class Rep, class Period>
std::chrono::duration<Rep, Period> Bound(std::chrono::duration<Rep, Period> limit) {
  return limit * Slowdown();
}

// Waits until `done` holds (true) or Bound(limit) has passed (false), looking every `tick`.
// `done` must stay true once it holds: a count reached, a line written, never the last
// request or the current instant.
inline bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit,
                       const std::function<void(std::chrono::milliseconds)>& tick = {}) {
  const auto until = std::chrono::steady_clock::now() + Bound(limit);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    if (tick) {
      tick(std::chrono::milliseconds(100));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  return true;
}

}  // namespace testsupport
