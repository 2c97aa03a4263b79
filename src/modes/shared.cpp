#include "modes/shared.h"

#include <algorithm>
#include <chrono>

#include "discovery/discovery.h"
#include "plog/plog.h"
#include "profiles/profiles.h"
#include "util/files.h"
#include "util/stop.h"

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

namespace {

// The client may still be loading the account's settings: asked for a few seconds.
constexpr int kReadyTries = 10;

util::Result<keybindings::KeyBindings> clientKeys(const opsys::OpSys& os) {
  auto found = discovery::getClientInfo(os, discovery::Lines::kOnce);
  if (!found) return util::Error{"no League client was found (" + found.error().message + ")"};
  // Nothing found is no address to ask: nothing is sent anywhere.
  if (found.value().port.empty()) return util::Error{"the League client is not running"};
  lolclient::LoLClient client =
      lolclient::NewLoLClient(found.value().token, "https://127.0.0.1:%s/", found.value().port);
  for (int tries = 0; tries < kReadyTries; ++tries) {
    auto ready = client.GetSettingsReady();
    if (!ready) return ready.error();
    if (ready.value()) return client.GetInputSettings();
    if (!util::SleepUnlessStopped(std::chrono::seconds(1))) break;
  }
  return util::Error{"the client has not loaded your settings yet; try again in a moment"};
}

util::Result<page::ChampionList> championList(const std::string& dataDragonUrl) {
  datadragon::DataDragonClient dataDragon = datadragon::NewDataDragonClient(dataDragonUrl);
  auto version = dataDragon.GetMostRecentVersion();
  if (!version) return version.error();
  auto map = dataDragon.GetChampionMapByKey(version.value());
  if (!map) return map.error();
  return PageChampions(version.value(), map.value());
}

}  // namespace

page::ChampionList PageChampions(const std::string& version, const datadragon::ChampionMap& map) {
  page::ChampionList list;
  list.version = version;
  for (const auto& [key, champion] : map) list.champions.push_back({champion.Name, champion.Image.Full});
  std::sort(list.champions.begin(), list.champions.end(),
            [](const page::ChampionEntry& a, const page::ChampionEntry& b) { return a.name < b.name; });
  return list;
}

page::Setup PageSetup(const BuildSettings& build, const Places& places, page::LiveBoard* live) {
  page::Setup setup;
  setup.profilesPath = places.profiles;
  setup.dataDragonUrl = build.dataDragonUrl;
  // A keeping run has the list from its own request for it, once a client is there: under
  // Wine, WinHTTP brings in window libraries, which would take the logoff notice away from a
  // run that has not met a client yet.
  if (!live) setup.loadChampions = [url = build.dataDragonUrl] { return championList(url); };
  setup.savedChampions = UserFolder(places) / "champion-list.json";
  setup.clientKeys = [os = build.os] { return clientKeys(os); };
  setup.live = live;
  return setup;
}

std::string PageLine(const std::string& address) { return "The profiles page: " + address + "\n"; }

}  // namespace modes
