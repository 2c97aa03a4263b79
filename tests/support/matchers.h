// Matchers that behave the same on every platform (GoogleTest's own regular expressions
// are POSIX on Linux but a small subset on Windows).
#pragma once

#include <gmock/gmock.h>

#include <regex>
#include <string>

namespace testsupport {

// The whole text matches the ECMAScript regular expression `pattern`.
MATCHER_P(FullyMatches, pattern, "matches the regular expression \"" + std::string(pattern) + "\"") {
  return std::regex_match(std::string(arg), std::regex(std::string(pattern)));
}

}  // namespace testsupport
