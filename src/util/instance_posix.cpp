// POSIX: a flock on a file of the user's own folder, released when the process ends however
// it ends.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "util/files.h"
#include "util/instance.h"

namespace util {

// Owns the lock file's descriptor, and closing it in the destructor releases the flock, so the
// lock lasts exactly as long as the InstanceLock holding this Owner. fd stays -1 when open failed,
// and then nothing is closed.
struct InstanceLock::Owner {
  int fd = -1;
  ~Owner() {
    if (fd >= 0) ::close(fd);
  }
};

InstanceLock::InstanceLock(std::unique_ptr<Owner> owner, bool held)
    : owner_(std::move(owner)), held_(held) {}
InstanceLock::InstanceLock(InstanceLock&&) noexcept = default;
InstanceLock& InstanceLock::operator=(InstanceLock&&) noexcept = default;
InstanceLock::~InstanceLock() = default;

namespace {

// An empty folder means the working directory; name "app" with folder "/home/u/cfg" gives
// "/home/u/cfg/app.lock".
std::filesystem::path lockPath(const std::string& name, const std::filesystem::path& folder) {
  return (folder.empty() ? std::filesystem::path(".") : folder) / (name + ".lock");
}

}  // namespace

bool InstanceLock::HeldElsewhere(const std::string& name, const std::filesystem::path& folder) {
  // Opened read-only and without O_CREAT, so a lock file that does not exist gives false and no
  // file is left behind.
  const int fd = ::open(lockPath(name, folder).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // A shared lock is refused only while a holder has it exclusively.
  const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

Result<InstanceLock> InstanceLock::Take(const std::string& name,
                                        const std::filesystem::path& folder) {
  const std::filesystem::path path = lockPath(name, folder);
  auto owner = std::make_unique<Owner>();
  // O_CREAT with mode 0600 makes the file on first use; O_CLOEXEC keeps child processes from
  // inheriting the descriptor and with it the lock.
  owner->fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (owner->fd < 0) return Error{"cannot open " + PathText(path) + ": " + std::strerror(errno)};
  if (::flock(owner->fd, LOCK_EX | LOCK_NB) != 0) {
    // Another process holds it, which is not an error: the result has no Owner and held() false,
    // and the descriptor opened above closes as `owner` goes out of scope.
    if (errno == EWOULDBLOCK) return InstanceLock(nullptr, false);
    return Error{"cannot lock " + PathText(path) + ": " + std::strerror(errno)};
  }
  return InstanceLock(std::move(owner), true);
}

}  // namespace util
