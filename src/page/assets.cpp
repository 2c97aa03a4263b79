/*
 * Finds a compiled-in page file by its exact path, scanning the table in order.
 */
#include "page/assets.h"

namespace page {
namespace {
#include "page_assets.inc"
}  // namespace

const Asset* FindAsset(std::string_view path) {
  for (const Asset& asset : kAssets) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

}  // namespace page
