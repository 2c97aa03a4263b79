#include "page/mistake.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <optional>

#include "jsonmap/jsonmap.h"

namespace page {
namespace {

bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void place(std::string_view text, std::size_t at, Mistake& mistake) {
  mistake.line = 1;
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < at && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++mistake.line;
      lineStart = i + 1;
    }
  }
  mistake.column = at - lineStart + 1;
}

// The quoted names the check's reason gives, in its order: "profile "Ahri": unknown event ...".
std::string firstQuotedFoundIn(std::string_view text, std::string_view reason, std::size_t& at) {
  for (std::size_t open = reason.find('"'); open != std::string_view::npos;) {
    const std::size_t close = reason.find('"', open + 1);
    if (close == std::string_view::npos) break;
    const std::string_view quoted = reason.substr(open, close - open + 1);
    if (quoted.size() > 2) {
      if (const std::size_t found = text.find(quoted); found != std::string_view::npos) {
        at = found;
        return std::string(quoted);
      }
    }
    open = reason.find('"', close + 1);
  }
  return {};
}

Mistake syntax(std::string_view text, const jsonmap::ParseError& stop) {
  Mistake mistake;
  // The byte it stopped at; a word (an unquoted name, a misspelt literal) from its start.
  const bool word = [&] {
    const std::size_t at = stop.position == 0 ? 0 : stop.position - 1;
    return at < text.size() && std::isalnum(static_cast<unsigned char>(text[at]));
  }();
  std::size_t start = stop.position == 0 ? 0 : stop.position - 1;
  if (start > text.size()) start = text.size();
  while (word && start > 0 && std::isalnum(static_cast<unsigned char>(text[start - 1]))) --start;
  // A text is read whole before it is found out of place: back to its opening quote.
  if (start < text.size() && text[start] == '"' && stop.message.find("unexpected string literal") != std::string::npos) {
    if (const std::size_t open = text.rfind('"', start == 0 ? 0 : start - 1); open != std::string_view::npos && open < start)
      start = open;
  }
  std::size_t before = start;
  while (before > 0 && space(text[before - 1])) --before;
  const char previous = before > 0 ? text[before - 1] : '\0';
  const char first = start < text.size() ? text[start] : '\0';
  std::size_t length = 1;
  while (word && start + length < text.size() && std::isalnum(static_cast<unsigned char>(text[start + length]))) ++length;
  std::string shown(text.substr(start, std::min<std::size_t>(length, 24)));

  place(text, start, mistake);
  if (start >= text.size() || stop.message.find("end of input") != std::string::npos) {
    place(text, text.empty() ? 0 : text.size() - 1, mistake);
    mistake.words = "the file ends too early: a `}` or `]` (or a `\"`) is missing at its end; add it";
  } else if ((first == '}' || first == ']') && previous == ',') {
    place(text, before - 1, mistake);
    mistake.words = std::string("a comma before `") + first + "`; remove it";
  } else if (first == '/' || first == '#') {
    mistake.words = "a comment; a JSON file has none, remove it";
  } else if (first == '\'') {
    mistake.words = "single quotes; JSON needs double quotes (\")";
  } else if (first == '"' && stop.message.find("control character") != std::string::npos) {
    mistake.words = "a text that does not end on its line: a closing `\"` is missing";
  } else if (previous == '"' || previous == '}' || previous == ']' || std::isalnum(static_cast<unsigned char>(previous))) {
    if (first == '"' || first == '{' || first == '[' || std::isalnum(static_cast<unsigned char>(first)) || first == '-') {
      place(text, before, mistake);
      mistake.words = "a comma is missing here, before `" + shown + "`; add one";
    } else if (first == '=') {
      mistake.words = "`=` where a `:` belongs between a name and its value";
    } else {
      mistake.words = "`" + shown + "` is not expected here";
    }
  } else if (std::isalpha(static_cast<unsigned char>(first))) {
    if (shown == "True" || shown == "False" || shown == "TRUE" || shown == "FALSE")
      mistake.words = "`" + shown + "`: write true or false in small letters";
    else
      mistake.words = "`" + shown + "` without double quotes; write it as \"" + shown + "\"";
  } else {
    mistake.words = "`" + shown + "` is not expected here";
  }
  return mistake;
}

}  // namespace

Mistake Explain(std::string_view text, std::string_view reason) {
  if (reason.find("UTF-16") != std::string_view::npos) return {0, 0, std::string(reason)};
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // Only where the text stops being JSON, and the token it stopped at.
  std::optional<jsonmap::ParseError> stop;
  try {
    stop = jsonmap::FirstParseError(text);
  } catch (const std::exception&) {  // reported as a parse error; a last guard
    stop.reset();
  }
  // The check stops at the first mistake: the text's own (its reason is the parser's, "line
  // 3, column 5: syntax error ..."), or a member's before the text goes wrong.
  const bool textMistake = reason.rfind("line ", 0) == 0 && reason.find("syntax error") != std::string_view::npos;
  if (stop && textMistake) return syntax(text, *stop);
  // JSON, but not a profiles file: the reason is in words already; the place is the first
  // name it quotes.
  Mistake mistake;
  mistake.words = std::string(reason);
  std::size_t at = 0;
  if (!firstQuotedFoundIn(text, reason, at).empty()) place(text, at, mistake);
  return mistake;
}

}  // namespace page
