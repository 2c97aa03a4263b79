/*
 * Converts one generic champion entry by writing it back to JSON text and reading that text
 * leniently into a Champion.
 */
#include "datadragon/models/champions.h"

namespace datadragon::models {

util::Result<Champion> BuildChampion(const jsonmap::Any& value) {
  auto text = jsonmap::Write(value);
  if (!text) return util::Error{"Unable to format champion into champion object"};
  return jsonmap::ReadLenient<Champion>(text.value());
}

}  // namespace datadragon::models
