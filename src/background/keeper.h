// The watcher that keeps running beside the client: every champion select gets the locked-in
// champion's profile, and once the game has closed the player's own bindings are put back.
// What it does is the state machine of keeperstates.h; this is its wiring to one client.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "background/keeperstates.h"
#include "background/ownkeys.h"
#include "background/record.h"
#include "background/sender.h"
#include "champions/champions.h"
#include "datadragon/datadragon.h"
#include "lolclient/lolclient.h"

namespace background {

class Answers;

// What the watcher sees, for a page or a tray that shows it.
struct Observed {
  std::string phase;     // as the client wrote it
  std::string champion;  // of the champion select (or the lobby's round) under way or last
  std::string profile;   // sent for it
  bool ownKeysBack = false;  // the player's own keys were put back after it
  Stage stage = Stage::kWaitingForClient;
};

// The line said once while the client's answers cannot be read, and the one when they can.
inline constexpr const char* kUnreadableAnswer = "the League client's answer could not be read: %s; trying again";
inline constexpr const char* kReadableAgain = "the League client's answers can be read again";

// What Restore did.
enum class Restored { kPutBack, kNothingToPutBack, kCouldNot };

class Keeper {
 public:
  // The profiles in force: asked for again between rounds (the profiles file may have
  // changed); what it returns must stay valid until the next call.
  using ProfilesNow = std::function<const champions::ProfileTable&()>;
  // The champion list, or nullptr while it cannot be had (Data Dragon not reachable yet).
  using ChampionsNow = std::function<const datadragon::ChampionMap*()>;

  // What is known of the player's keys is kept in the file `ownKeysPath`, and the record of
  // what was sent beside it. When the copy cannot be read back, nothing is ever sent (said
  // once, in the log).
  Keeper(ProfilesNow profiles, std::filesystem::path ownKeysPath);

  // Watches one client, through its events (once a second while they do not serve), until a
  // stop is requested (nothing) or the client does not answer at all (that error: it closed
  // or restarted). An answer that cannot be read keeps the client: it is said once, and
  // watching goes on. The champion list is asked for after each look at the client, so that
  // keys due back go back without it.
  util::Status Watch(lolclient::LoLClient& client, const ChampionsNow& champions);

  // Whether the player's own keys wait to be put back, now that the client's last answer
  // said no game runs (nothing before the client's first answer).
  bool RestoreDueOnStop() const { return RestoreDue(state_); }
  // Puts the player's own keys back (asking the client for its session first when it has not
  // answered yet) and sends nothing after.
  Restored Restore(lolclient::LoLClient& client);

  // Called after each look at the client with what was seen.
  void SetObserver(std::function<void(const Observed&)> observer) { observer_ = std::move(observer); }

  // While `*paused` holds, nothing is sent: the player's own keys go back first (once no game
  // runs) if a profile is in the client. The flag must outlive the watcher.
  void SetPause(const std::atomic<bool>* paused) { paused_ = paused; }

  const KeeperState& state() const { return state_; }
  // Whether the client answered at least once in the latest Watch.
  bool AnsweredInLastWatch() const { return answered_; }

 private:
  // Steps the machine from `answer`, doing what it asks, until it asks nothing more.
  void feed(lolclient::LoLClient& client, Answer answer);
  // Does `request`; the answer to feed back, if any.
  std::optional<Answer> perform(lolclient::LoLClient& client, const Request& request);
  // A session or champion answer that could not be read (said once), or read again.
  void unreadable(const std::optional<std::string>& why);
  void observe();
  KeeperContext context() const { return {profiles_, championMap_, &record_}; }

  ProfilesNow profilesNow_;
  std::function<void(const Observed&)> observer_;
  const std::atomic<bool>* paused_ = nullptr;
  bool pauseFed_ = false;  // the pause the machine was last told of
  const champions::ProfileTable* profiles_ = nullptr;
  const datadragon::ChampionMap* championMap_ = nullptr;
  std::filesystem::path ownKeysPath_;
  SentRecord record_;
  ProfileSender sender_{ProfileSender::Unrecorded::kNotSent};
  KeeperState state_;

  // Of the client being watched.
  std::optional<lolclient::Summoner> summoner_;
  std::optional<std::string> unreadable_;  // said, until an answer reads again
  // A champion answer that could not be read: as champion select ends the client answers an
  // error object, so only a second one in a row is said.
  bool championUnread_ = false;
  std::optional<util::Error> gone_;        // a request that got no answer at all
  Answers* answers_ = nullptr;             // the client's answers, while Watch runs
  bool answered_ = false;
};

}  // namespace background
