// --keep-running: beside the client across games and client restarts, until asked to end.
#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <utility>
#include <memory>
#include <mutex>
#include <thread>

#include "background/background.h"
#include "background/keeper.h"
#include "console/console.h"
#include "discovery/discovery.h"
#include "keybindings/keybindings.h"
#include "modes/keeping.h"
#include "modes/shared.h"
#include "page/server.h"
#include "plog/plog.h"
#include "profiles/profiles.h"
#include "util/files.h"
#include "util/instance.h"
#include "util/stop.h"

namespace modes {
namespace {

namespace fs = std::filesystem;

constexpr std::chrono::seconds kFirstDataRetry{10};
constexpr std::chrono::seconds kLongestDataRetry{300};
// The player's own keys are put back within this when the program is asked to end;
// past it, they wait for the next run.
constexpr std::chrono::seconds kRestoreOnStopLimit{3};
// A client that is listed but does not answer (closing, or still starting) is tried again
// this often, not at every poll.
constexpr std::chrono::seconds kUnansweringRetry{10};
// A copy of an earlier version, beside the profiles file: one input-settings body.
constexpr std::size_t kMaxEarlierCopy = std::size_t{64} << 10;

// The champion list, asked for once the keeper has looked at the client: keys due back go
// back without it. Data Dragon after logon may not be reachable yet: tried again after 10 s,
// then ever less often, up to every 5 minutes.
class ChampionData {
 public:
  using Loaded = std::function<void(const std::string& version, const datadragon::ChampionMap&)>;
  ChampionData(std::string url, Loaded loaded)
      : url_(std::move(url)), loaded_(std::move(loaded)) {}

  const datadragon::ChampionMap* Now() {
    if (map_) return &*map_;
    if (util::StopRequested() || (nextTry_ && std::chrono::steady_clock::now() < *nextTry_)) return nullptr;
    // Made once a client is found: on Windows the HTTP library brings in window libraries.
    if (!dataDragon_) dataDragon_.emplace(datadragon::NewDataDragonClient(url_));
    auto version = dataDragon_->GetMostRecentVersion();
    if (version) {
      auto map = dataDragon_->GetChampionMapByKey(version.value());
      if (map) {
        map_ = std::move(map.value());
        loaded_(version.value(), *map_);
        return &*map_;
      }
      if (!util::StopRequested()) {  // abandoned for the stop, not failed
        plog::Periodicf("unable to get champion map by key (trying again in %s s): %s",
                        {std::to_string(wait_.count()), map.error().message});
      }
    } else if (!util::StopRequested()) {
      plog::Periodicf("unable to get most recent datadragon version (trying again in %s s): %s",
                      {std::to_string(wait_.count()), version.error().message});
    }
    nextTry_ = std::chrono::steady_clock::now() + wait_;
    wait_ = std::min(wait_ * 2, kLongestDataRetry);
    return nullptr;
  }

 private:
  std::string url_;
  std::optional<datadragon::DataDragonClient> dataDragon_;
  Loaded loaded_;
  std::optional<datadragon::ChampionMap> map_;
  std::optional<std::chrono::steady_clock::time_point> nextTry_;
  std::chrono::seconds wait_ = kFirstDataRetry;
};

// The player's own keys put back before the end, unless the client takes longer than the
// limit: then they wait for the next run, and the process ends without waiting.
void restoreBeforeEnd(background::Keeper& keeper, lolclient::LoLClient& client) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
  };
  auto shared = std::make_shared<Shared>();
  std::thread restorer([&keeper, &client, shared] {
    (void)keeper.Restore(client);  // it says what it did
    std::lock_guard lock(shared->mutex);
    shared->finished = true;
    shared->done.notify_one();
  });
  std::unique_lock lock(shared->mutex);
  if (shared->done.wait_for(lock, kRestoreOnStopLimit, [&] { return shared->finished; })) {
    lock.unlock();
    restorer.join();
    return;
  }
  lock.unlock();
  plog::Periodicf(
      "the client did not take your own key bindings in time; they are put back at the next start");
  util::StopHandled();
  std::_Exit(0);  // the restorer still uses the client: nothing may be torn down under it
}

// The profiles file as it is now: loaded again when its text has changed since it was last
// read. A file that no longer loads is said once, and the profiles from before stay.
class LiveProfiles {
 public:
  LiveProfiles(const Places& places, Profiles initial)
      : places_(places), current_(std::move(initial.table)) {
    if (places_.profiles && util::Exists(*places_.profiles)) {
      if (auto text = util::ReadFileBounded(*places_.profiles, profiles::kMaxFileSize))
        text_ = std::move(text.value());
    }
  }

  const champions::ProfileTable& Now() {
    if (!places_.profiles) return current_;
    const fs::path& path = *places_.profiles;
    if (util::Exists(path) || places_.named) {
      auto read = util::ReadFileBounded(path, profiles::kMaxFileSize);
      if (!read) return failed(read.error().message);
      if (read.value() == text_) return current_;
      auto loaded = profiles::Parse(read.value());
      if (!loaded) return failed(util::PathText(path) + ": " + loaded.error().message);
      champions::ProfileTable table;
      profiles::Apply(loaded.value(), table);
      current_ = std::move(table);
      text_ = std::move(read.value());
    } else {
      if (!text_) return current_;  // still no file at the usual place
      current_ = champions::ProfileTable();
      text_.reset();
    }
    said_.clear();
    return current_;
  }

 private:
  const champions::ProfileTable& failed(const std::string& why) {
    if (why != said_) {
      plog::ErrorfWithBackup("profiles",
                             "unable to load profiles: %s (the profiles from before stay in force)",
                             {why});
      said_ = why;
    }
    return current_;
  }

  const Places& places_;
  champions::ProfileTable current_;
  std::optional<std::string> text_;  // the file's text as last loaded; none: no file
  std::string said_;
};

// A copy an earlier version kept beside the profiles file while a profile was in the
// client: the player's keys, still to be put back.
void adoptEarlierCopy(const Places& places, const fs::path& ownKeysPath) {
  if (!places.profiles) return;
  const fs::path earlier = profiles::BackupPath(*places.profiles);
  if (!util::Exists(earlier) || util::Exists(ownKeysPath)) return;
  auto body = util::ReadFileBounded(earlier, kMaxEarlierCopy);
  if (!body) return;
  auto own = keybindings::FromInputSettings(body.value());
  if (!own) return;
  background::OwnKeys keys;
  keys.own = std::move(own.value());
  keys.restorePending = true;
  if (!background::StoreOwnKeys(ownKeysPath, keys)) return;
  std::error_code error;
  fs::remove(earlier, error);
}

}  // namespace

int KeepRunning(const BuildSettings& build, const Places& places, Profiles profiles) {
  return KeepRunning(build, places, std::move(profiles), KeepingHooks{});
}

int KeepRunning(const BuildSettings& build, const Places& places, Profiles profiles,
                const KeepingHooks& hooks) {
  if (!places.usual && !places.profiles) {
    plog::FatalfWithCode("keep-running",
                         "unable to keep running: no folder for what is known of your own key "
                         "bindings is set; name a profiles file with --profiles\n");
  }
  // One per user, wherever each one's profiles come from: the lock and the player's keys
  // are in the usual folder.
  const fs::path folder = UserFolder(places);
  if (!folder.empty()) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
      plog::FatalfWithCode("keep-running", "unable to keep running: cannot create %s\n",
                           {util::PathText(folder) + ": " + error.message()});
    }
  }
  auto lock = util::InstanceLock::Take(kInstanceName, folder);
  if (!lock)
    plog::FatalfWithCode("keep-running", "unable to keep running: %s\n", {lock.error().message});
  if (!lock.value().held()) plog::FatalfWithCode("keep-running", kAlreadyKeeping);
  util::CatchStopRequests();
  if (profiles.fileNames) {
    plog::Periodicf("champbinds keeps running beside the client, with the profiles of %s",
                    {util::PathText(*places.profiles)});
  } else {
    plog::Periodicf("champbinds keeps running beside the client, with the built-in profiles");
  }

  const fs::path ownKeysPath = folder / background::kOwnKeysFileName;
  adoptEarlierCopy(places, ownKeysPath);
  const std::optional<std::vector<std::string>> fileNames = profiles.fileNames;
  LiveProfiles live(places, std::move(profiles));
  background::Keeper keeper([&live]() -> const champions::ProfileTable& { return live.Now(); },
                            ownKeysPath);
  // The profiles page, for as long as the run lasts; the run goes on without it if it cannot.
  page::LiveBoard board;
  std::unique_ptr<page::Server> server;
  if (places.profiles) {
    page::Setup setup = PageSetup(build, places, &board);
    setup.startSwitch = hooks.startSwitch;
    auto started = page::Server::Start(std::move(setup));
    if (started) {
      server = std::move(started.value());
      // A program around the run asks the server for a fresh address each time it opens the page.
      if (hooks.serving) {
        hooks.serving(server.get());
      } else {
        console::Write(console::Stream::kOut, PageLine(server->NewAddress()));
      }
    } else {
      plog::Periodicf("%s", {started.error().message});
    }
  }
  keeper.SetPause(hooks.paused);
  keeper.SetObserver([&board, &hooks](const background::Observed& seen) {
    board.Set({true, seen.phase, seen.champion, seen.profile, seen.ownKeysBack});
    if (hooks.seen) hooks.seen({true, seen});
  });
  if (hooks.seen) hooks.seen({});
  ChampionData championData(build.dataDragonUrl, [&](const std::string& version, const datadragon::ChampionMap& map) {
    if (server) server->OfferChampions(PageChampions(version, map));
    if (fileNames) WarnUnmatched(*fileNames, *places.profiles, map);
  });
  const background::Keeper::ChampionsNow champions = [&championData] { return championData.Now(); };
  std::optional<lolclient::LoLClient> client;
  // The client that stopped answering, when it did, and whether that was said.
  std::optional<std::pair<std::string, std::string>> unanswering;
  std::chrono::steady_clock::time_point unansweredAt{};
  bool unansweringSaid = false;
  while (!util::StopRequested()) {
    auto found = discovery::Wait(build.os, discovery::Policy::kRetryQuietly);
    if (!found) break;
    const std::pair<std::string, std::string> which{found.value().port, found.value().token};
    if (unanswering && *unanswering == which) {
      // Still listed: asked again now and then, not once a second.
      const auto due = unansweredAt + kUnansweringRetry;
      const auto now = std::chrono::steady_clock::now();
      if (now < due &&
          !util::SleepUnlessStopped(std::chrono::duration_cast<std::chrono::milliseconds>(due - now))) {
        break;
      }
    }
    client.emplace(
        lolclient::NewLoLClient(found.value().token, "https://127.0.0.1:%s/", found.value().port));
    if (auto watched = keeper.Watch(*client, champions); !watched) {
      // A request abandoned for the stop: the client is still there for the keys to go back.
      if (util::StopRequested()) break;
      const bool answeredMeanwhile = keeper.AnsweredInLastWatch();
      if (!unansweringSaid || answeredMeanwhile || !unanswering || *unanswering != which) {
        plog::Periodicf("the League client stopped answering (%s); looking for it again",
                        {watched.error().message});
      }
      unansweringSaid = true;
      unanswering = which;
      unansweredAt = std::chrono::steady_clock::now();
      client.reset();
      board.Set({});
      if (hooks.seen) hooks.seen({});
      util::SleepUnlessStopped(background::kPollInterval);
    }
  }
  if (client && keeper.state().keys.restorePending) restoreBeforeEnd(keeper, *client);
  if (server) {
    if (hooks.serving) hooks.serving(nullptr);
    server->Stop();
  }
  util::StopHandled();
  return 0;
}

}  // namespace modes
