// POSIX implementation of the player's files, on open/read/write/fsync/rename.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "util/files.h"

namespace util {
namespace {

std::string why() { return std::strerror(errno); }

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  ~Descriptor() { reset(); }
  int get() const { return fd_; }
  // Closes it and reports whether the close succeeded (a write can fail there, on NFS).
  bool reset() {
    if (fd_ < 0) return true;
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    return closed;
  }

 private:
  int fd_;
};

bool writeAll(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// On macOS fsync only hands the data to the drive, which may keep it in its cache through
// a power cut; F_FULLFSYNC asks the drive to write it.
bool flushToDisk(int fd) {
#if defined(__APPLE__)
  if (::fcntl(fd, F_FULLFSYNC) == 0) return true;
#endif
  return ::fsync(fd) == 0;
}

}  // namespace

Result<std::string> ReadFileBounded(const std::filesystem::path& path, std::size_t max) {
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return Error{"cannot open " + PathText(path) + ": " + why()};
  std::string content;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{"cannot read " + PathText(path) + ": " + why()};
    }
    if (n == 0) return content;
    if (static_cast<std::size_t>(n) > max - content.size()) {
      return Error{PathText(path) + " is larger than " + std::to_string(max) + " bytes"};
    }
    content.append(buffer, static_cast<std::size_t>(n));
  }
}

Status WriteFileAtomically(const std::filesystem::path& path, std::string_view content,
                           const std::function<Status()>& beforeRename) {
  const auto failed = [&](const std::string& reason) {
    return Error{"cannot write " + PathText(path) + ": " + reason};
  };
  const std::filesystem::path target = LinkTarget(path);
  // A file replaced keeps its permissions (a player's 0600 stays 0600).
  struct stat existing {};
  const bool replacing = ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
  // Beside the target, so the rename stays within one file system; a random name, created
  // exclusively and never through a link, so no other process can have put one there.
  std::filesystem::path temporary;
  Descriptor fd(-1);
  for (int attempt = 0; attempt < 8 && fd.get() < 0; ++attempt) {
    std::string name = ".";
    name += RandomName();
    name += ".tmp";
    temporary = target;
    temporary += name;
    fd = Descriptor(
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (fd.get() < 0 && errno != EEXIST) break;
  }
  if (fd.get() < 0) return failed(why());
  struct RemoveUnlessDone {
    const std::filesystem::path& file;
    bool done = false;
    ~RemoveUnlessDone() {
      if (!done) ::unlink(file.c_str());
    }
  } guard{temporary};
  if (replacing && ::fchmod(fd.get(), existing.st_mode & 07777) != 0) return failed(why());
  if (!writeAll(fd.get(), content) || !flushToDisk(fd.get())) return failed(why());
  if (!fd.reset()) return failed(why());
  if (beforeRename) {
    if (auto go = beforeRename(); !go) return go;
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) return failed(why());
  guard.done = true;
  // The rename itself reaches the disk with the folder's entry.
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) flushToDisk(dir.get());
  return {};
}

}  // namespace util
