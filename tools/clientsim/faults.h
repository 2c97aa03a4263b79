// The session answers of a broken or hostile client: the script's fault steps.
#pragma once

#include <httplib.h>

#include <atomic>
#include <string>

#include "script.h"

namespace clientsim {

// Answers a session request as the fault `step` plays it (endless, oversize, undersize,
// cut, surrogates, stall, trickle), around `champSelect`, the session document of a client
// in champion select. Stalls and trickles end early once `stopping` is set. False when the
// step is no fault.
bool AnswerFault(const Step& step, const std::string& champSelect,
                 const std::atomic<bool>& stopping, httplib::Response& res);

// Makes `res` a chunked body that repeats `chunk` until the reader goes away.
void SendEndlessly(httplib::Response& res, std::string chunk);

}  // namespace clientsim
