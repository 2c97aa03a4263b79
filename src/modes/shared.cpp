#include "modes/shared.h"

#include "discovery/discovery.h"
#include "plog/plog.h"
#include "profiles/profiles.h"
#include "util/files.h"

namespace modes {

lolclient::LoLClient ConnectToClient(const opsys::OpSys& os) {
  auto client = discovery::waitForPortAndToken(os);
  if (!client) {
    plog::FatalfWithCode("discovery", "error getting port and auth token: %s\n",
                         {client.error().message});
  }
  return lolclient::NewLoLClient(client.value().token, "https://127.0.0.1:%s/",
                                 client.value().port);
}

void WarnUnmatched(const std::vector<std::string>& profileNames, const std::filesystem::path& path,
                   const datadragon::ChampionMap& map) {
  std::vector<std::string> names;
  names.reserve(map.size());
  for (const auto& [key, champion] : map) names.push_back(champion.Name);
  for (const std::string& warning : profiles::UnmatchedNames(profileNames, names)) {
    plog::ErrorfWithBackup("profile-unmatched", "%s: %s", {util::PathText(path), warning});
  }
}

std::filesystem::path UserFolder(const Places& places) {
  return (places.usual ? *places.usual : *places.profiles).parent_path();
}

Profiles LoadProfiles(const Places& places) {
  Profiles out;
  // A file named on the command line must be there; at the usual place, no file means the
  // built-in profiles alone.
  if (!places.profiles || !(places.named || util::Exists(*places.profiles))) return out;
  auto loaded = profiles::Load(*places.profiles);
  if (!loaded)
    plog::FatalfWithCode("profiles", "unable to load profiles: %s\n", {loaded.error().message});
  out.fileNames = profiles::Names(loaded.value());
  out.keepRunning = loaded.value().keepRunning;
  profiles::Apply(loaded.value(), out.table);
  return out;
}

}  // namespace modes
