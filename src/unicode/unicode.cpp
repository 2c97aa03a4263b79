/*
 * Validates and decodes UTF-8 one sequence at a time, and builds case lowering, case-insensitive
 * comparison, UTF-16LE to UTF-8 conversion and a control-character test on top of that.
 * ValidSequenceLength checks a sequence and CodePointAt decodes it. ToLower and EqualFold walk
 * text with CodePointAt and treat each byte it rejects as a single raw unit. Case data comes from
 * tables searched by binary search, and appendUtf8 encodes code points back for ToLower and the
 * UTF-16 decoder.
 */
#include "unicode/unicode.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>

namespace unicode {
namespace {

struct CaseMapping {
  char32_t from;
  char32_t to;
};

#include "unicode/tables.inc"

// Binary search over a table that must be sorted ascending by `from`; a code point with no entry
// maps to itself.
template <std::size_t N>
char32_t lookup(const CaseMapping (&table)[N], char32_t c) {
  const auto* it = std::lower_bound(std::begin(table), std::end(table), c,
                                    [](const CaseMapping& m, char32_t v) { return m.from < v; });
  return (it != std::end(table) && it->from == c) ? it->to : c;
}

}  // namespace

std::optional<CodePoint> CodePointAt(std::string_view text, std::size_t at) {
  const std::size_t length = ValidSequenceLength(text, at);
  if (length == 0) return std::nullopt;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  // Indexed by sequence length, it keeps the lead byte's payload bits: for C3 A9, 0xC3 & 0x1F is
  // 0x03, and (0x03 << 6) | 0x29 gives U+00E9.
  static constexpr unsigned char kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t code = byte(0) & kLeadMask[length];
  for (std::size_t i = 1; i < length; ++i) code = (code << 6) | (byte(i) & 0x3Fu);
  return CodePoint{code, length};
}

namespace {

// Shortest UTF-8 form by range, with no check of its own: U+20AC gives E2 82 AC.
void appendUtf8(std::string& out, char32_t c) {
  const auto put = [&](std::uint32_t v) { out += static_cast<char>(static_cast<unsigned char>(v)); };
  if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    put(0xC0 | (c >> 6)), put(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    put(0xE0 | (c >> 12)), put(0x80 | ((c >> 6) & 0x3F)), put(0x80 | (c & 0x3F));
  } else {
    put(0xF0 | (c >> 18)), put(0x80 | ((c >> 12) & 0x3F)), put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  }
}

// One step through `text`: the folded code point, or the raw byte (tagged above the
// Unicode range so it never equals a real character).
char32_t foldedStep(std::string_view text, std::size_t& at) {
  if (auto d = CodePointAt(text, at)) {
    at += d->length;
    return SimpleFold(d->code);
  }
  return 0x110000u + static_cast<unsigned char>(text[at++]);
}

}  // namespace

std::size_t ValidSequenceLength(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b0 = byte(at);
  // ASCII is a complete one-byte sequence; every other lead byte fixes the length and the smallest
  // value that length may hold.
  if (b0 < 0x80) return 1;
  std::size_t length = 0;
  char32_t code = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, code = b0 & 0x1Fu, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, code = b0 & 0x0Fu, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, code = b0 & 0x07u, min = 0x10000;
  } else {
    return 0;
  }
  // Checked before any continuation byte is read, so a sequence cut off at the end of `text` is
  // rejected without reading past it.
  if (text.size() - at < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char b = byte(at + i);
    if ((b & 0xC0) != 0x80) return 0;
    code = (code << 6) | (b & 0x3Fu);
  }
  // Rejects overlong forms such as C0 80, which decodes to 0 (below the minimum 0x80), and
  // surrogates such as ED A0 80, which decodes to U+D800.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

char32_t SimpleLower(char32_t c) { return lookup(kSimpleLowercase, c); }

char32_t SimpleFold(char32_t c) { return lookup(kSimpleFold, c); }

// Each valid sequence is lowered and re-encoded, and each rejected byte is copied as it is. The
// byte length can change, so the reserve is only a hint.
std::string ToLower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    if (auto d = CodePointAt(text, at)) {
      appendUtf8(out, SimpleLower(d->code));
      at += d->length;
    } else {
      out += text[at++];
    }
  }
  return out;
}

bool EqualFold(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    // Both sides are folded independently, so matching characters may differ in byte length.
    if (foldedStep(a, i) != foldedStep(b, j)) return false;
  }
  // Requiring both ends to be reached keeps a mere prefix from counting as equal.
  return i == a.size() && j == b.size();
}


namespace {

bool looksLikeUtf16Le(std::string_view bytes) {
  if (bytes.size() < 2 || bytes.size() % 2 != 0) return false;
  // Single-byte text never holds a zero byte; UTF-16LE text of mostly ASCII has one as the
  // high byte of nearly every unit.
  std::size_t zeroHighBytes = 0;
  // Odd indices hold the high byte of each little-endian unit.
  for (std::size_t i = 1; i < bytes.size(); i += 2) zeroHighBytes += bytes[i] == '\0';
  // At least half the units need a zero high byte: 8 bytes are 4 units and need 2.
  return zeroHighBytes * 2 >= bytes.size() / 2;
}

}  // namespace

std::string Utf16LeToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() / 2);
  const auto unitAt = [&](std::size_t i) {
    return static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                 (static_cast<unsigned char>(bytes[i + 1]) << 8));
  };
  std::size_t i = 0;
  // `i + 1 < size` reads only whole units, leaving any odd last byte to the check after the loop.
  for (; i + 1 < bytes.size(); i += 2) {
    const char16_t unit = unitAt(i);
    // A high surrogate pairs only when a whole second unit follows it.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size()) {
      const char16_t low = unitAt(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600; the extra step past the low
        // unit consumes it.
        appendUtf8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (low - 0xDC00u));
        i += 2;
        continue;
      }
    }
    // A surrogate left unpaired here becomes U+FFFD.
    appendUtf8(out, unit >= 0xD800 && unit <= 0xDFFF ? U'\uFFFD' : static_cast<char32_t>(unit));
  }
  if (i < bytes.size()) appendUtf8(out, U'\uFFFD');  // a lone last byte
  return out;
}

std::string DecodeCommandOutput(std::string bytes) {
  if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
    // The byte-order mark is dropped before decoding so it does not appear in the output.
    return Utf16LeToUtf8(std::string_view(bytes).substr(2));
  }
  if (looksLikeUtf16Le(bytes)) return Utf16LeToUtf8(bytes);
  return bytes;
}

bool IsHiddenControl(char32_t c) {
  return (c >= 0x80 && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace unicode
