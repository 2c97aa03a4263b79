// Wall clock and sleeping.
#pragma once

#include <chrono>
#include <string>

namespace util {

// The local time now as "YYYY/MM/DD HH:MM:SS".
std::string LocalTimestamp();

// Blocks the calling thread for `duration`.
void SleepFor(std::chrono::milliseconds duration);

}  // namespace util
