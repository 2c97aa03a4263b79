/*
 * Runs a program with a pseudo-terminal as its standard streams. The test keeps the master side,
 * and the forked child gets a session of its own with the terminal as its controlling terminal.
 * readFor copies whatever the terminal shows into shown_; WaitFor, RunningAfter and Wait call it
 * between their checks. reap records the exit status only once, and the destructor and Wait kill
 * the child's whole process group when it has not ended.
 */
#include "support/terminal.h"

#include "support/bounds.h"
#include "support/support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace testsupport {

TerminalRun::TerminalRun(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& extraEnv,
                         const std::filesystem::path& stderrFile) {
  // O_NOCTTY keeps the test process from taking this terminal as its own controlling terminal.
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  // On any failure pid_ stays -1, so started() is false and the destructor kills nothing.
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
  char name[128];
  // The slave's name is fetched before fork, because the child must not allocate after it.
  if (::ptsname_r(master_, name, sizeof name) != 0) return;
  winsize size{};
  size.ws_row = 50;
  size.ws_col = 400;
  ::ioctl(master_, TIOCSWINSZ, &size);

  // Everything the child needs is made before fork: a threaded test may not allocate after.
  const ChildCommand command(program, args, extraEnv);
  const std::string errPath = stderrFile.string();

  // When fork fails, pid_ is -1 and no child exists.
  pid_ = ::fork();
  if (pid_ != 0) return;
  // The child: a session of its own whose controlling terminal is the new one.
  ::setsid();
  const int slave = ::open(name, O_RDWR);
  // Exit status 127 marks a child that could not set up its streams or exec.
  if (slave < 0) ::_exit(127);
  ::ioctl(slave, TIOCSCTTY, 0);
  ::dup2(slave, 0);
  ::dup2(slave, 1);
  if (errPath.empty()) {
    ::dup2(slave, 2);
  } else {
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err < 0) ::_exit(127);
    ::dup2(err, 2);
    ::close(err);
  }
  // The slave is closed unless it already is one of descriptors 0 to 2.
  if (slave > 2) ::close(slave);
  ::execve(program.c_str(), command.argv(), command.envp());
  ::_exit(127);
}

TerminalRun::~TerminalRun() {
  // setsid made the child the leader of its own group, so -pid_ also reaches any processes it
  // started.
  if (pid_ > 0 && !reap()) {
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) ::close(master_);
}

bool TerminalRun::reap() {
  // Once reaped, the status is cached, because waitpid on the same pid would fail.
  if (exited_) return true;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
  exited_ = true;
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return true;
}

void TerminalRun::readFor(std::chrono::milliseconds time) {
  const auto until = std::chrono::steady_clock::now() + time;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd fd{master_, POLLIN, 0};
    // Each poll waits at most 50 ms, so the deadline is checked often.
    const int ready = ::poll(&fd, 1, static_cast<int>(left.count() < 50 ? left.count() : 50));
    if (ready > 0 && (fd.revents & POLLIN) != 0) {
      char buffer[4096];
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n > 0) shown_.append(buffer, static_cast<std::size_t>(n));
    } else if (ready > 0) {
      ::usleep(50 * 1000);  // POLLHUP: nobody holds the terminal open any more
    }
  }
}

bool TerminalRun::WaitFor(const std::string& text, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + Bound(limit);
  // The search covers everything shown so far, so text that appeared before the call already
  // counts.
  while (shown_.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= until) return false;
    readFor(std::chrono::milliseconds(100));
  }
  return true;
}

bool TerminalRun::RunningAfter(std::chrono::milliseconds time) {
  readFor(time);
  return !reap();
}

void TerminalRun::Type(const std::string& keys) {
  if (::write(master_, keys.data(), keys.size()) < 0) return;
}

void TerminalRun::Signal(int signal) {
  if (pid_ > 0 && !exited_) ::kill(pid_, signal);
}

int TerminalRun::Wait(std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + Bound(limit);
  while (!reap()) {
    if (std::chrono::steady_clock::now() >= until) {
      ::kill(-pid_, SIGKILL);
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      exited_ = true;
      status_ = -1;
      break;
    }
    readFor(std::chrono::milliseconds(100));
  }
  // One last read collects output that arrived around the exit.
  readFor(std::chrono::milliseconds(100));  // what it wrote last
  return status_;
}

}  // namespace testsupport
