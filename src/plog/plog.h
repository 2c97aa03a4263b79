// The program's log: one line per call on standard error, "YYYY/MM/DD HH:MM:SS message".
//
// Formats take text arguments only: each "%s" is replaced, in order, by the next argument,
// and an argument's own '%' characters come out unchanged. A line feed is added unless the
// message already ends with one. Every call writes exactly one line: control characters
// (U+0000-U+001F, U+007F) inside the message, but for its final line feed, are written as
// escapes ("\n", "\r", "\t", "\x1b").
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace plog {

// Formats `format`, replacing its "%s" in order by `args` (missing ones become empty).
std::string Sprintf(std::string_view format, std::initializer_list<std::string_view> args);

// Writes the line, then ends the process with status 1. `code` names the failure for
// the caller's benefit; it appears in no output.
[[noreturn]] void FatalfWithCode(std::string_view code, std::string_view format,
                                 std::initializer_list<std::string_view> args = {});

// Writes the line; for messages that repeat while the program waits.
void Periodicf(std::string_view format, std::initializer_list<std::string_view> args = {});

// Writes the line; for a failure the program carries on after. `backup` appears in no output.
void ErrorfWithBackup(std::string_view backup, std::string_view format,
                      std::initializer_list<std::string_view> args = {});

// Where the lines go instead of standard error, for a program without a console: given each
// line (with its time stamp and line feed), the failure's code or backup ("" for a periodic
// line) and whether the process ends after it. Set before any other thread logs.
using Sink = std::function<void(std::string_view line, std::string_view code, bool fatal)>;
void SetSink(Sink sink);

}  // namespace plog
