/*
 * Builds error text by putting an inner message in place of a format's first "%s", so each caller
 * up a chain can wrap the error below it with its own context.
 */
#include "util/result.h"

namespace util {

std::string Format(std::string_view format, std::string_view inner) {
  const auto at = format.find("%s");
  if (at == std::string_view::npos) return std::string(format);
  std::string out;
  out.reserve(format.size() + inner.size());
  out.append(format.substr(0, at));
  out.append(inner);
  out.append(format.substr(at + 2));
  return out;
}

Error Wrap(std::string_view format, const Error& inner) {
  return Error{Format(format, inner.message)};
}

}  // namespace util
