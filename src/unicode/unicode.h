// Locale-independent Unicode case mapping on UTF-8 text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace unicode {

// Length of the well-formed UTF-8 sequence starting at text[at], or 0 when the bytes there
// are not one (stray continuation bytes, overlong forms, surrogates, values above U+10FFFF,
// truncation). `at` must be inside `text`.
std::size_t ValidSequenceLength(std::string_view text, std::size_t at);

// The code point of the well-formed UTF-8 sequence starting at text[at], and its length in
// bytes; none where ValidSequenceLength is 0.
struct CodePoint {
  char32_t code;
  std::size_t length;
};
std::optional<CodePoint> CodePointAt(std::string_view text, std::size_t at);

// Whether `c` is a C1 control character (U+0080-U+009F) or a bidirectional embedding,
// override or isolate (U+202A-U+202E, U+2066-U+2069): characters that drive a terminal or
// reorder what it shows.
bool IsHiddenControl(char32_t c);

// The simple lower-case mapping of one code point (itself when it has none).
char32_t SimpleLower(char32_t c);

// The simple case folding of one code point (itself when it has none).
char32_t SimpleFold(char32_t c);

// `text` with every character replaced by its simple lower-case mapping. Bytes that are
// not part of valid UTF-8 pass through unchanged.
std::string ToLower(std::string_view text);

// Whether the two texts are equal under simple case folding; invalid bytes must match exactly.
bool EqualFold(std::string_view a, std::string_view b);

// UTF-16LE bytes as UTF-8; unpaired surrogates and a lone last byte become U+FFFD.
std::string Utf16LeToUtf8(std::string_view bytes);

// What a command printed, as UTF-8 when it printed UTF-16LE: with a byte-order mark (FF FE)
// or, without one, with the zero high bytes of mostly-ASCII UTF-16LE text (Windows tools
// such as wmic do so on some systems). Any other output is returned unchanged.
std::string DecodeCommandOutput(std::string bytes);

}  // namespace unicode
