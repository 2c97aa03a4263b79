// The documents the simulated client and Data Dragon answer, and how the simulator reads
// what it is sent.
#pragma once

#include <string>

namespace clientsim {

// The client's error objects: no session (404) and wrong credentials (401).
inline constexpr const char* kErrorObject =
    R"({"errorCode":"RPC_ERROR","httpStatus":404,"implementationDetails":{},"message":"No active delegate"})";
inline constexpr const char* kUnauthorized =
    R"({"errorCode":"RPC_ERROR","httpStatus":401,"implementationDetails":{},"message":"Unauthorized"})";

// The session document of a client in `phase`.
std::string SessionDocument(const std::string& phase);

// Whether `text` is a JSON number or null, as a current-champion answer is.
bool IsJsonNumberOrNull(const std::string& text);

// The first version of a versions list, or empty.
std::string FirstVersion(const std::string& versionsBody);

// The input settings of a player who kept most of the client's defaults: GameEvents with the
// 28 spell-cast events (some written as the client writes them, with spaces and two chords)
// and others such as evtPlayerPing, HUDEvents, Quickbinds with booleans, ShopEvents.
std::string InputSettingsDocument();

// The events an input-settings body binds ("evtSmartCastSpell1=[q]"), or why it is not one.
std::string DescribeInputSettings(const std::string& body);

}  // namespace clientsim
