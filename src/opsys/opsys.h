// The operating-system kind, which decides how the client is discovered.
#pragma once

#include <string>
#include <string_view>

namespace opsys {

enum opSysEnum : int {
  OpSys_OTHER = 0,
  OpSys_WINDOWS = 1,
  OpSys_MAC = 2,
};

struct OpSys {
  opSysEnum opSys = OpSys_OTHER;
  std::string name;  // lower-case platform name, shown when the kind is not supported

  bool IsMac() const { return opSys == OpSys_MAC; }
};

// The kind for `choice`: "windows", "macos", or "auto" for the platform being built for.
OpSys ForPlatform(std::string_view choice);

}  // namespace opsys
