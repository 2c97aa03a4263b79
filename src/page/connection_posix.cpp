/*
 * Implements the connection calls with poll, recv, send and shutdown, and retries any call a
 * signal interrupts, so callers see only a result or a real failure.
 */
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "page/connection.h"

namespace page {

Ready WaitFor(socket_t socket, bool forWriting, std::chrono::milliseconds wait) {
  pollfd watched{socket, static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
  const int ready = ::poll(&watched, 1, static_cast<int>(wait.count()));
  // An interrupted poll counts as not ready yet, so the caller waits again.
  if (ready < 0) return errno == EINTR ? Ready::kNotYet : Ready::kFailed;
  return ready == 0 ? Ready::kNotYet : Ready::kYes;
}

long long ReceiveSome(socket_t socket, char* data, std::size_t size) {
  for (;;) {
    const ssize_t got = ::recv(socket, data, size, 0);
    if (got >= 0 || errno != EINTR) return got;
  }
}

long long SendSome(socket_t socket, const char* data, std::size_t size) {
  for (;;) {
    // MSG_NOSIGNAL makes a send to a closed peer return -1 instead of raising SIGPIPE.
    const ssize_t sent = ::send(socket, data, size, MSG_NOSIGNAL);
    if (sent >= 0 || errno != EINTR) return sent;
  }
}

void EndSending(socket_t socket) { ::shutdown(socket, SHUT_WR); }

void Close(socket_t socket) { ::close(socket); }

}  // namespace page
