/*
 * Implements the connection calls over Winsock with WSAPoll, recv, send and shutdown, turning
 * SOCKET_ERROR into kFailed or -1.
 */
#include <winsock2.h>

#include <algorithm>
#include <climits>

#include "page/connection.h"

namespace page {

Ready WaitFor(socket_t socket, bool forWriting, std::chrono::milliseconds wait) {
  WSAPOLLFD watched{};
  watched.fd = socket;
  watched.events = static_cast<SHORT>(forWriting ? POLLWRNORM : POLLRDNORM);
  const int ready = ::WSAPoll(&watched, 1, static_cast<INT>(wait.count()));
  if (ready == SOCKET_ERROR) return Ready::kFailed;
  return ready == 0 ? Ready::kNotYet : Ready::kYes;
}

long long ReceiveSome(socket_t socket, char* data, std::size_t size) {
  // Winsock takes an int length, so a larger size is capped at INT_MAX and the count returned then
  // covers only that part.
  const int got = ::recv(socket, data, static_cast<int>(std::min<std::size_t>(size, INT_MAX)), 0);
  return got == SOCKET_ERROR ? -1 : got;
}

long long SendSome(socket_t socket, const char* data, std::size_t size) {
  const int sent = ::send(socket, data, static_cast<int>(std::min<std::size_t>(size, INT_MAX)), 0);
  return sent == SOCKET_ERROR ? -1 : sent;
}

// SD_SEND ends only the sending half: the peer sees the answer end while this side can still read.
void EndSending(socket_t socket) { ::shutdown(socket, SD_SEND); }

void Close(socket_t socket) { ::closesocket(socket); }

}  // namespace page
