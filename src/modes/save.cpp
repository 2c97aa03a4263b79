// --save NAME: the client's own bindings, as the player set them in its settings, become the
// profile NAME of the file.
#include "background/background.h"
#include "console/console.h"
#include "modes/shared.h"
#include "plog/plog.h"
#include "profiles/profiles.h"
#include "util/files.h"
#include "util/stop.h"

namespace modes {
namespace {

// Until the account's settings have loaded, the client answers the game's defaults.
void waitUntilSettingsReady(lolclient::LoLClient& client) {
  auto ready = lolclient::WaitForSettings(client, [] {
    plog::Periodicf("%s; waiting for it", {lolclient::kSettingsNotLoaded});
  });
  if (!ready)
    plog::FatalfWithCode("save", "unable to read the client's key bindings: %s\n", {ready.error().message});
}

}  // namespace

int Save(const BuildSettings& build, const Places& places, const std::string& name) {
  if (!places.profiles) {
    plog::FatalfWithCode("save",
                         "unable to save profile: no folder for the profiles file is set; name a "
                         "file with --profiles\n");
  }
  const std::filesystem::path& path = *places.profiles;
  // The file and the name are checked before anything is asked of the client: a file that
  // does not load is never replaced.
  std::string existing;
  if (util::Exists(path)) {
    auto text = util::ReadFileBounded(path, profiles::kMaxFileSize);
    if (!text) plog::FatalfWithCode("save", "unable to save profile: %s\n", {text.error().message});
    existing = std::move(text.value());
    // Refused as loading refuses it (an empty file, UTF-16), not taken for a new one.
    if (auto loaded = profiles::Parse(existing); !loaded) {
      plog::FatalfWithCode("save", "unable to save profile: %s\n", {util::PathText(path) + ": " + loaded.error().message});
    }
  }
  if (auto usable = profiles::WithProfile(existing, name, {}); !usable) {
    plog::FatalfWithCode("save", "unable to save profile: %s\n",
                         {util::PathText(path) + ": " + usable.error().message});
  }

  lolclient::LoLClient lolClient = ConnectToClient(build.os);
  waitUntilSettingsReady(lolClient);
  auto settings = lolClient.GetInputSettings();
  if (!settings) {
    plog::FatalfWithCode("save", "unable to read the client's key bindings: %s\n",
                         {settings.error().message});
  }
  auto saved = profiles::Save(path, name, settings.value());
  if (!saved) plog::FatalfWithCode("save", "unable to save profile: %s\n", {saved.error().message});
  console::Write(console::Stream::kOut, "Saved profile \"" + name + "\" (" +
                                            std::to_string(saved.value()) +
                                            (saved.value() == 1 ? " event" : " events") +
                                            " bound) to " + util::PathText(path) + "\n");

  // Only a warning, and only when the champion list can be read: the profile is saved.
  datadragon::DataDragonClient dataDragon = datadragon::NewDataDragonClient(build.dataDragonUrl);
  if (auto version = dataDragon.GetMostRecentVersion()) {
    if (auto map = dataDragon.GetChampionMapByKey(version.value()))
      WarnUnmatched({name}, path, map.value());
  }
  return 0;
}

}  // namespace modes
