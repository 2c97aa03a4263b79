#include "plog/plog.h"

#include <cstdio>
#include <cstdlib>

#include "console/console.h"
#include "util/clock.h"

namespace plog {
namespace {

void writeLine(std::string_view format, std::initializer_list<std::string_view> args) {
  std::string line = util::LocalTimestamp();
  line += ' ';
  line += Sprintf(format, args);
  if (line.back() != '\n') line += '\n';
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

void FatalfWithCode(std::string_view /*code*/, std::string_view format,
                    std::initializer_list<std::string_view> args) {
  writeLine(format, args);
  std::fflush(stdout);
  console::HoldWindowBeforeExit();
  std::exit(1);
}

void Periodicf(std::string_view format, std::initializer_list<std::string_view> args) {
  writeLine(format, args);
}

void ErrorfWithBackup(std::string_view /*backup*/, std::string_view format,
                      std::initializer_list<std::string_view> args) {
  writeLine(format, args);
}

}  // namespace plog
