// The few socket calls the page's server makes itself, around what cpp-httplib does with a
// connection: waits that can be cut short, and an end that lets the answer be read.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>

namespace page {

enum class Ready { kYes, kNotYet, kFailed };

// Waits up to `wait` until `socket` has bytes to read (or has ended) or, `forWriting`, room
// to write.
Ready WaitFor(socket_t socket, bool forWriting, std::chrono::milliseconds wait);

// Reads or sends some of `size` bytes: the count, 0 at the connection's end, or -1.
long long ReceiveSome(socket_t socket, char* data, std::size_t size);
long long SendSome(socket_t socket, const char* data, std::size_t size);

// Sends no more: the other end sees the answer end, and may still be read from.
void EndSending(socket_t socket);
void Close(socket_t socket);

}  // namespace page
