#include "background/keeper.h"

#include <nlohmann/json.hpp>
#include <system_error>

#include "background/background.h"
#include "plog/plog.h"
#include "util/files.h"
#include "util/stop.h"

namespace background {
namespace {

// A copy holds one body of 28 short members; anything far larger is not one of ours.
constexpr std::size_t kMaxBackup = std::size_t{64} << 10;

}  // namespace

bool IsGamePhase(const std::string& phase) {
  return phase == "GameStart" || phase == "InProgress" || phase == "Reconnect" || phase == "WaitingForStats" ||
         phase == "PreEndOfGame";
}

Keeper::Keeper(const champions::ProfileTable& profiles, std::filesystem::path backupPath)
    : profiles_(profiles), backupPath_(std::move(backupPath)) {}

bool Keeper::RestorePending() const {
  std::error_code error;
  return std::filesystem::is_regular_file(backupPath_, error);
}

void Keeper::leaveChampSelect() {
  backupFailureLogged_ = false;
  sentChampion_.clear();
  sentProfile_.clear();
}

// The player's own bindings go to disk before anything of theirs is changed. A copy that is
// already there belongs to a game not yet put back: it holds their own keys, so it stays.
bool Keeper::secureBackup(lolclient::LoLClient& client) {
  if (RestorePending()) return true;
  auto fail = [&](const std::string& why) {
    if (!backupFailureLogged_) {
      plog::ErrorfWithBackup("backup-failed", "unable to keep a copy of your own key bindings, so none are changed: %s",
                             {why});
      backupFailureLogged_ = true;
    }
    return false;
  };
  auto settings = client.GetInputSettings();
  if (!settings) return fail(settings.error().message);
  auto body = keybindings::Marshal(settings.value());
  if (!body) return fail(body.error().message);
  if (auto written = util::WriteFileAtomically(backupPath_, body.value()); !written) return fail(written.error().message);
  backupFailureLogged_ = false;
  return true;
}

bool Keeper::Restore(lolclient::LoLClient& client) {
  auto fail = [&](const std::string& why) {
    if (!restoreFailureLogged_) {
      plog::ErrorfWithBackup("restore-failed", "unable to put your own key bindings back yet: %s", {why});
      restoreFailureLogged_ = true;
    }
    return false;
  };
  auto body = util::ReadFileBounded(backupPath_, kMaxBackup);
  if (!body) return fail(body.error().message);
  const auto parsed = nlohmann::json::parse(body.value(), nullptr, false);
  if (!parsed.is_object() || !parsed.contains("GameEvents")) {
    return fail(util::PathText(backupPath_) + " is not a copy of key bindings; it is left as it is");
  }
  if (auto patched = client.PatchInputSettings(std::move(body.value())); !patched) return fail(patched.error().message);
  std::error_code error;
  std::filesystem::remove(backupPath_, error);
  if (error) return fail("cannot remove " + util::PathText(backupPath_) + ": " + error.message());
  restoreFailureLogged_ = false;
  plog::Periodicf("your own key bindings are back");
  return true;
}

util::Status Keeper::Watch(lolclient::LoLClient& client, const datadragon::ChampionMap& championMap) {
  leaveChampSelect();
  while (!util::StopRequested()) {
    auto session = client.GetGameSession();
    if (!session) return session.error();
    const std::string& phase = session.value().Phase;
    inGame_ = IsGamePhase(phase);
    if (phase == "ChampSelect") {
      auto number = client.GetLockedChampion();
      if (!number) return number.error();
      if (number.value() != 0 && secureBackup(client)) {
        std::string key;
        const std::string& name = ChampionName(championMap, number.value(), key);
        const champions::Profile& profile = profiles_.Get(name);
        if (name != sentChampion_ || profile.name != sentProfile_) {
          plog::Periodicf("sending the profile \"%s\" for %s", {profile.name, name});
          sentChampion_ = name;
          sentProfile_ = profile.name;
        }
        if (auto patched = client.PatchKeyBindings(profile.bindings); !patched) {
          plog::ErrorfWithBackup("keybindings-not-set", "unable to set keybindings to champion %s", {name});
        }
      }
    } else {
      leaveChampSelect();
      // After the game, in the lobby, with no game at all, or after a dodge.
      if (!inGame_ && RestorePending()) Restore(client);
    }
    if (!util::SleepUnlessStopped(kPollInterval)) break;
  }
  return {};
}

}  // namespace background
