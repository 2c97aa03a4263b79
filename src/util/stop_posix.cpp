// POSIX stop requests: SIGINT, SIGTERM and SIGHUP.
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "util/stop.h"

namespace util {
namespace {

// Counts stop signals, plus at most one RequestStop; zero means no stop has been asked for.
std::atomic<int> requests{0};
static_assert(std::atomic<int>::is_always_lock_free, "used from a signal handler");

extern "C" void onStopSignal(int) {
  // fetch_add returns the count from before this signal, so the first signal only raises it to 1,
  // and a second one sees 1 and ends the process.
  if (requests.fetch_add(1) >= 1) ::_exit(0);
}

}  // namespace

void CatchStopRequests() {
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

bool StopRequested() { return requests.load() > 0; }

void RequestStop() {
  int none = 0;
  // Moves 0 to 1 only, so no number of calls ever counts as the second request that ends the
  // process.
  requests.compare_exchange_strong(none, 1);
}

void StopHandled() {}

}  // namespace util
