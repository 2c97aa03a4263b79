// A profiles file's mistake told in words, with the line and column it is on, for the page's
// banner: "line 5: a comma before `}`; remove it".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace page {

struct Mistake {
  std::size_t line = 0;    // from 1; 0 when no place in the text is known
  std::size_t column = 0;  // from 1, in bytes
  std::string words;       // what is wrong and how to mend it
};

// `text` is the file's text, `reason` what the profiles file's check said of it.
Mistake Explain(std::string_view text, std::string_view reason);

}  // namespace page
