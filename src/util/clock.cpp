/*
 * Formats the local wall-clock time and sleeps the calling thread.
 */
#include "util/clock.h"

#include <ctime>
#include <thread>

namespace util {

std::string LocalTimestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#if defined(_WIN32)
  // The reentrant variants fill `local` instead of a shared static buffer.
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  char buffer[32];
  const std::size_t n = std::strftime(buffer, sizeof buffer, "%Y/%m/%d %H:%M:%S", &local);
  // `n` is 0 if the text did not fit; 19 characters fit in 32.
  return std::string(buffer, n);
}

void SleepFor(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

}  // namespace util
