// Windows: a named mutex in the session's namespace, released when the process ends however
// it ends.
#include <windows.h>

#include "util/instance.h"
#include "util/unique_handle.h"
#include "util/wide.h"

namespace util {

// The mutex handle is the only state; the named mutex lasts while any process keeps a handle to it
// open.
struct InstanceLock::Owner {
  UniqueHandle mutex;
};

InstanceLock::InstanceLock(std::unique_ptr<Owner> owner, bool held)
    : owner_(std::move(owner)), held_(held) {}
InstanceLock::InstanceLock(InstanceLock&&) noexcept = default;
InstanceLock& InstanceLock::operator=(InstanceLock&&) noexcept = default;
InstanceLock::~InstanceLock() = default;

bool InstanceLock::HeldElsewhere(const std::string& name, const std::filesystem::path&) {
  // Opening without creating succeeds only while some process has the named mutex open; this
  // handle closes again on return. `folder` is not used here.
  UniqueHandle mutex(::OpenMutexW(SYNCHRONIZE, FALSE, (L"Local\\" + ToWide(name)).c_str()));
  return static_cast<bool>(mutex);
}

Result<InstanceLock> InstanceLock::Take(const std::string& name, const std::filesystem::path&) {
  auto owner = std::make_unique<Owner>();
  owner->mutex = UniqueHandle(::CreateMutexW(nullptr, FALSE, (L"Local\\" + ToWide(name)).c_str()));
  if (!owner->mutex) return Error{"CreateMutexW failed: " + SystemErrorText(::GetLastError())};
  // CreateMutexW still returns a handle when the name already exists; dropping `owner` closes it,
  // and held() is false.
  if (::GetLastError() == ERROR_ALREADY_EXISTS) return InstanceLock(nullptr, false);
  return InstanceLock(std::move(owner), true);
}

}  // namespace util
