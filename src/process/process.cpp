/*
 * Builds the messages both platforms' Output returns for a program past its time or output limit.
 */
#include "process/process.h"

namespace process {

util::Error TimeLimitError(const std::string& program, const Limits& limits) {
  const auto ms = limits.time.count();
  // 30000 ms prints "30 s"; 1500 ms prints "1500 ms".
  const std::string duration = ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
  return util::Error{program + " did not finish within " + duration};
}

util::Error OutputLimitError(const std::string& program, const Limits& limits) {
  return util::Error{program + " output exceeds " + std::to_string(limits.output) + " bytes"};
}

}  // namespace process
