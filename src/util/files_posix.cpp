// POSIX implementation of the player's files, on open/read/write/fsync/rename.
#include <fcntl.h>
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

Status WriteFileAtomically(const std::filesystem::path& path, std::string_view content) {
  const auto failed = [&](const std::string& reason) {
    return Error{"cannot write " + PathText(path) + ": " + reason};
  };
  // Beside the target, so the rename stays within one file system; named after this
  // process, so two writers never share one.
  std::filesystem::path temporary = path;
  temporary += '.';
  temporary += std::to_string(::getpid());
  temporary += ".tmp";
  Descriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd.get() < 0) return failed(why());
  struct RemoveUnlessDone {
    const std::filesystem::path& file;
    bool done = false;
    ~RemoveUnlessDone() {
      if (!done) ::unlink(file.c_str());
    }
  } guard{temporary};
  if (!writeAll(fd.get(), content) || ::fsync(fd.get()) != 0) return failed(why());
  if (!fd.reset()) return failed(why());
  if (::rename(temporary.c_str(), path.c_str()) != 0) return failed(why());
  guard.done = true;
  // The rename itself reaches the disk with the folder's entry.
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return {};
}

}  // namespace util
