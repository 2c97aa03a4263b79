// The page's files, compiled into the program: the server never reads a file a request names.
#pragma once

#include <string_view>

namespace page {

struct Asset {
  std::string_view path;  // "/app.js"
  std::string_view type;  // its Content-Type
  std::string_view body;
};

// The file served at `path`, or none.
const Asset* FindAsset(std::string_view path);

}  // namespace page
