// POSIX implementation of process::Output, on posix_spawnp (and an empty process::FindRunning).
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>
#include <utility>

#include "process/process.h"

// Passed to posix_spawnp and posix_spawn, so each child gets this process's environment.
extern char** environ;

namespace process {
namespace {

std::string errnoText(int error) { return std::strerror(error); }

// Owns one file descriptor.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  // Moving leaves the source at -1, so only one owner ever closes the descriptor.
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  // Closes what this one held before taking over; the self-check keeps a self-move from closing
  // its own descriptor.
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  // A second call sees -1 and does nothing.
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Both ends close on exec, so no other child ever inherits them.
util::Status makePipe(UniqueFd& readEnd, UniqueFd& writeEnd) {
  int fds[2];
#if defined(__linux__) || defined(__FreeBSD__)
  // pipe2 sets close-on-exec as the pipe is made; elsewhere the flag is set just after, by two
  // separate calls.
  if (::pipe2(fds, O_CLOEXEC) != 0) return util::Error{"cannot create a pipe: " + errnoText(errno)};
#else
  if (::pipe(fds) != 0) return util::Error{"cannot create a pipe: " + errnoText(errno)};
  ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
#endif
  // Move-assigning closes whatever the two UniqueFds held before.
  readEnd = UniqueFd(fds[0]);
  writeEnd = UniqueFd(fds[1]);
  return {};
}

// Destroys the file actions only if init succeeded; callers check ok() before using get().
class FileActions {
 public:
  FileActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
  ~FileActions() {
    if (ok_) ::posix_spawn_file_actions_destroy(&actions_);
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  bool ok_ = false;
};

// Same pattern as FileActions, for spawn attributes.
class SpawnAttributes {
 public:
  SpawnAttributes() { ok_ = ::posix_spawnattr_init(&attributes_) == 0; }
  ~SpawnAttributes() {
    if (ok_) ::posix_spawnattr_destroy(&attributes_);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  bool ok() const { return ok_; }
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_{};
  bool ok_ = false;
};

using SteadyClock = std::chrono::steady_clock;

// Rounded up so poll never wakes just short of the deadline, and 0 once it has passed: 1.2 ms left
// gives 2.
int millisecondsUntil(SteadyClock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(left);
}

// A started child, leader of a process group of its own; reaped exactly once. If the
// caller gives up on it early, the whole group is killed (a shell's pipeline with it)
// and the child reaped, so nothing is left running and no zombie is left behind.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // Runs only while the child is unreaped: kills its group (negative pid), then the child by its
  // own pid, then blocks until waitpid reaps it, retrying on EINTR.
  ~Child() {
    if (pid_ > 0) {
      ::kill(-pid_, SIGKILL);
      ::kill(pid_, SIGKILL);
      int ignored = 0;
      while (::waitpid(pid_, &ignored, 0) < 0 && errno == EINTR) {
      }
    }
  }

  // Reaps the child if it ends before `deadline`: 1 when reaped, 0 when it still runs,
  // -1 when waiting failed (errno tells why).
  int waitUntil(SteadyClock::time_point deadline, int& status) {
    // Polls with WNOHANG every 5 ms instead of blocking, so the deadline is checked between tries.
    for (;;) {
      const pid_t got = ::waitpid(pid_, &status, WNOHANG);
      if (got == pid_) {
        // Marks the child reaped, so the destructor neither kills nor waits again.
        pid_ = -1;
        return 1;
      }
      if (got < 0 && errno != EINTR) return -1;
      // Checked after a waitpid, so a child that has already ended is still reaped when the
      // deadline has passed.
      if (SteadyClock::now() >= deadline) return 0;
      ::usleep(5000);
    }
  }

 private:
  pid_t pid_;
};

}  // namespace

util::Result<std::string> Find(const std::string& program) {
  const auto executable = [](const std::string& path) {
    struct stat info {};
    // Only a regular file this user may execute counts; a directory or missing file does not.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
  };
  // A name with a slash is checked as given, with no search.
  if (program.find('/') != std::string::npos) {
    if (executable(program)) return program;
    return util::Error{"cannot start " + program + ": " + errnoText(ENOENT)};
  }
  const char* path = std::getenv("PATH");
  // An unset PATH falls back to /usr/bin:/bin; a set but empty PATH is one empty entry, the
  // current directory.
  std::string_view dirs = path != nullptr ? path : "/usr/bin:/bin";
  while (true) {
    const auto colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    std::string candidate(dir.empty() ? std::string_view(".")
                                      : dir);  // empty: the current directory
    candidate += '/';
    candidate += program;
    if (executable(candidate)) return candidate;
    // PATH "/a::/b" tries /a, . and /b, in that order; the first executable match wins.
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return util::Error{"cannot start " + program + ": " + errnoText(ENOENT)};
}

util::Result<std::string> Output(const std::string& program, const std::vector<std::string>& args,
                                 Limits limits) {
  UniqueFd readEnd;
  UniqueFd writeEnd;
  if (auto piped = makePipe(readEnd, writeEnd); !piped) return piped.error();

  FileActions actions;
  // Stdin reads /dev/null, stdout is a dup2 copy of the pipe's write end (dup2 clears
  // close-on-exec on the copy, so it survives the exec) and stderr goes to /dev/null.
  if (!actions.ok() ||
      ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0) != 0 ||
      ::posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), STDOUT_FILENO) != 0 ||
      ::posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0) != 0) {
    return util::Error{"cannot prepare to start " + program};
  }

  // argv[0] is the program as given, then args, then the null terminator; posix_spawnp does not
  // modify the strings.
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  // A group of its own, so that ending it on a limit also ends what it started.
  SpawnAttributes attributes;
  // Group 0 makes the child's own pid its group id, so kill(-pid) in Child reaches the child and
  // what it starts in that group.
  if (!attributes.ok() || ::posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETPGROUP) != 0 ||
      ::posix_spawnattr_setpgroup(attributes.get(), 0) != 0) {
    return util::Error{"cannot prepare to start " + program};
  }

  pid_t pid = -1;
  const int spawned =
      ::posix_spawnp(&pid, program.c_str(), actions.get(), attributes.get(), argv.data(), environ);
  if (spawned != 0) return util::Error{"cannot start " + program + ": " + errnoText(spawned)};
  // From here any return goes through Child's destructor, which kills and reaps the child if it
  // was not yet reaped.
  Child child(pid);
  // One deadline covers reading and the final wait together: a 30 s limit is 30 s in all.
  const auto deadline = SteadyClock::now() + limits.time;
  writeEnd.reset();  // so reading ends when the child closes its standard output

  std::string output;
  char buffer[4096];
  for (;;) {
    pollfd ready{readEnd.get(), POLLIN, 0};
    // Waits for data or end of file up to the time left; 0 means the deadline passed with nothing
    // ready.
    const int polled = ::poll(&ready, 1, millisecondsUntil(deadline));
    if (polled == 0) return TimeLimitError(program, limits);
    if (polled < 0) {
      if (errno == EINTR) continue;
      return util::Error{"cannot read the output of " + program + ": " + errnoText(errno)};
    }
    const ssize_t n = ::read(readEnd.get(), buffer, sizeof buffer);
    if (n > 0) {
      // Compared against the room left, which never underflows because output never exceeds the
      // limit: at 8388608 with 8388000 read, a 4096-byte chunk exceeds the 608 left and fails.
      if (static_cast<std::size_t>(n) > limits.output - output.size()) return OutputLimitError(program, limits);
      output.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      // End of file: every writer closed the pipe, usually as the child exits.
      break;
    } else if (errno != EINTR) {
      return util::Error{"cannot read the output of " + program + ": " + errnoText(errno)};
    }
  }
  readEnd.reset();

  int status = 0;
  // The child may still run after closing its output; waiting keeps to the same deadline.
  const int waited = child.waitUntil(deadline, status);
  if (waited == 0) return TimeLimitError(program, limits);  // closed its output, kept running
  if (waited < 0) return util::Error{"cannot wait for " + program + ": " + errnoText(errno)};
  // Only exit status 0 returns the output; "ls exited with status 2" for a nonzero exit.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return output;
  if (WIFEXITED(status)) {
    return util::Error{program + " exited with status " + std::to_string(WEXITSTATUS(status))};
  }
  if (WIFSIGNALED(status)) {
    return util::Error{program + " was ended by signal " + std::to_string(WTERMSIG(status))};
  }
  return util::Error{program + " ended abnormally"};
}

util::Result<std::vector<RunningProcess>> FindRunning(const std::string& /*name*/) {
  // Only Windows discovery asks: there a client run as administrator hides its command line.
  return std::vector<RunningProcess>{};
}

bool SnapshotAvailable() { return false; }

namespace {

// One fixed name, so RemoveOpeningFile finds what writeOpeningFile wrote in the same folder.
std::filesystem::path openingFile(const std::filesystem::path& folder) { return folder / "open-page.html"; }

// A page that opens `url` at once, in a file only this user can read: the address, with its
// token, never stands in a process's arguments.
util::Result<std::string> writeOpeningFile(const std::string& url, const std::filesystem::path& folder) {
  std::error_code error;
  // A failure here is not reported itself; it shows up as open failing below.
  std::filesystem::create_directories(folder, error);
  const std::filesystem::path path = openingFile(folder);
  ::unlink(path.c_str());
  // After the unlink, O_EXCL with O_NOFOLLOW refuses anything that reappears at the path, a
  // symbolic link included, so only a file this call creates is written.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return util::Error{"cannot write " + path.string() + ": " + errnoText(errno)};
  // A refresh after 0 seconds sends the browser on to url; no-referrer keeps this page out of the
  // Referer header of that request.
  const std::string page = "<!doctype html><meta charset=\"utf-8\"><meta name=\"referrer\" content=\"no-referrer\">"
                           "<meta http-equiv=\"refresh\" content=\"0;url=" + url + "\"><title>champbinds</title>\n";
  // fchmod sets exactly 0600 whatever the umask took from open's mode; a short write counts as
  // failure and the file is removed.
  const bool written = ::fchmod(fd, 0600) == 0 && ::write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size());
  ::close(fd);
  if (!written) {
    ::unlink(path.c_str());
    return util::Error{"cannot write " + path.string()};
  }
  // The browser is given this path instead of the address.
  return path.string();
}

}  // namespace

// Errors are ignored: a file already gone leaves nothing to do.
void RemoveOpeningFile(const std::filesystem::path& privateFolder) { ::unlink(openingFile(privateFolder).c_str()); }

util::Status OpenInBrowser(const std::string& address, const std::filesystem::path& privateFolder) {
  auto file = writeOpeningFile(address, privateFolder);
  if (!file) return file.error();
  // From here url is the file's path, so only the path stands in the opener's arguments.
  const std::string& url = file.value();
#ifdef __APPLE__
  const std::string program = "/usr/bin/open";
#else
  auto found = Find("xdg-open");
  if (!found) return found.error();
  const std::string program = found.value();
#endif
  FileActions actions;
  if (!actions.ok() ||
      ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0) != 0 ||
      ::posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0) != 0 ||
      ::posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0) != 0) {
    return util::Error{"cannot prepare to start " + program};
  }
  std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(url.c_str()), nullptr};
  pid_t pid = -1;
  // posix_spawn, not spawnp: program is /usr/bin/open or the path Find returned, so no second
  // search is made; with no attributes it stays in this process's group.
  const int spawned = ::posix_spawn(&pid, program.c_str(), actions.get(), nullptr, argv.data(), environ);
  if (spawned != 0) return util::Error{"cannot start " + program + ": " + errnoText(spawned)};
  // xdg-open may run the browser itself for as long as it is open: waited for aside.
  std::thread([pid] {
    // The detached thread blocks until the opener ends, then reaps it so no zombie stays, while
    // OpenInBrowser returns at once.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace process
