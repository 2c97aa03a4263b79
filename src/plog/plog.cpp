#include "plog/plog.h"

#include <cstdio>
#include <cstdlib>

#include "console/console.h"
#include "unicode/unicode.h"
#include "util/clock.h"

namespace plog {
namespace {

// Outside text (a server's error, a version string) lands inside messages: a control
// character in it must not start a second, forged line or drive the terminal.
// So must a byte that is not UTF-8 (a terminal may take it for the start of a sequence), a
// C1 control character and a bidirectional override, which reorders what follows it.
void appendEscaped(std::string& line, std::string_view message) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t at = 0; at < message.size(); ++at) {
    const char c = message[at];
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      const auto point = unicode::CodePointAt(message, at);
      if (!point) {
        line += "\\x";
        line += kHex[byte >> 4];
        line += kHex[byte & 0xF];
      } else if (unicode::IsHiddenControl(point->code)) {
        line += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) line += kHex[(point->code >> shift) & 0xFU];
        at += point->length - 1;
      } else {
        line.append(message, at, point->length);
        at += point->length - 1;
      }
    } else if (byte >= 0x20 && byte != 0x7F) {
      line += c;
    } else if (c == '\n') {
      line += "\\n";
    } else if (c == '\r') {
      line += "\\r";
    } else if (c == '\t') {
      line += "\\t";
    } else {
      line += "\\x";
      line += kHex[byte >> 4];
      line += kHex[byte & 0xF];
    }
  }
}

Sink& sink() {
  static Sink installed;
  return installed;
}

void writeLine(std::string_view format, std::initializer_list<std::string_view> args,
               std::string_view code = {}, bool fatal = false) {
  std::string message = Sprintf(format, args);
  if (!message.empty() && message.back() == '\n') message.pop_back();
  std::string line = util::LocalTimestamp();
  line += ' ';
  appendEscaped(line, message);
  line += '\n';
  if (sink()) {
    sink()(line, code, fatal);
    return;
  }
  // One write per line, so lines from a crash handler or a child never interleave mid-line.
  console::Write(console::Stream::kErr, line);
}

}  // namespace

std::string Sprintf(std::string_view format, std::initializer_list<std::string_view> args) {
  std::string out;
  auto next = args.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
      if (next != args.end()) out.append(*next++);
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

void FatalfWithCode(std::string_view code, std::string_view format,
                    std::initializer_list<std::string_view> args) {
  writeLine(format, args, code, true);
  std::fflush(stdout);
  console::HoldWindowBeforeExit();
  std::exit(1);
}

void Periodicf(std::string_view format, std::initializer_list<std::string_view> args) {
  writeLine(format, args);
}

void ErrorfWithBackup(std::string_view backup, std::string_view format,
                      std::initializer_list<std::string_view> args) {
  writeLine(format, args, backup);
}

void SetSink(Sink given) { sink() = std::move(given); }

}  // namespace plog
