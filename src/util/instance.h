// One program of a kind at a time for a user.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "util/result.h"

namespace util {

// Held for as long as it lives: on Windows a named mutex in the session's namespace, on
// POSIX a flock on a file in `folder`.
class InstanceLock {
 public:
  // Takes the lock named `name`; held() is false when another process holds it. Fails when
  // it cannot be asked for at all.
  static Result<InstanceLock> Take(const std::string& name, const std::filesystem::path& folder);

  // Whether another process holds the lock named `name` now. Creates nothing: a lock that
  // was never taken in `folder` is held by no one.
  static bool HeldElsewhere(const std::string& name, const std::filesystem::path& folder);

  InstanceLock(InstanceLock&&) noexcept;
  InstanceLock& operator=(InstanceLock&&) noexcept;
  ~InstanceLock();

  bool held() const { return held_; }

 private:
  struct Owner;
  InstanceLock(std::unique_ptr<Owner> owner, bool held);
  std::unique_ptr<Owner> owner_;
  bool held_ = false;
};

}  // namespace util
