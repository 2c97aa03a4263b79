// Locale-independent Unicode case mapping on UTF-8 text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace unicode {

// Length of the well-formed UTF-8 sequence starting at text[at], or 0 when the bytes there
// are not one (stray continuation bytes, overlong forms, surrogates, values above U+10FFFF,
// truncation). `at` must be inside `text`.
std::size_t ValidSequenceLength(std::string_view text, std::size_t at);

// The simple lower-case mapping of one code point (itself when it has none).
char32_t SimpleLower(char32_t c);

// The simple case folding of one code point (itself when it has none).
char32_t SimpleFold(char32_t c);

// `text` with every character replaced by its simple lower-case mapping. Bytes that are
// not part of valid UTF-8 pass through unchanged.
std::string ToLower(std::string_view text);

// Whether the two texts are equal under simple case folding; invalid bytes must match exactly.
bool EqualFold(std::string_view a, std::string_view b);

}  // namespace unicode
