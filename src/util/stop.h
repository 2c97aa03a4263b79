// Ending on the player's request: Ctrl+C, SIGINT, SIGTERM and SIGHUP; on Windows also
// Ctrl+Break, the console window being closed, logoff and shutdown.
#pragma once

#include <chrono>

namespace util {

// From now on the first request to end only makes StopRequested() true, so the program can
// finish what it must first; a second one ends the process at once, with status 0.
void CatchStopRequests();

// Whether the player has asked the program to end.
bool StopRequested();

// Asks the program to end as a first stop request does (a window's Quit, the session
// ending); works with or without CatchStopRequests.
void RequestStop();

// Sleeps for `duration`, or less when a stop is requested meanwhile; false when one was.
bool SleepUnlessStopped(std::chrono::milliseconds duration);

// Says that the program has finished what it does before it ends. On Windows the console
// window being closed, a logoff or a shutdown waits for this (the system allows about 5 s).
void StopHandled();

}  // namespace util
