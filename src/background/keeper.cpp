#include "background/keeper.h"

#include "background/answers.h"
#include "background/background.h"
#include "background/lobbypicks.h"
#include "plog/plog.h"
#include "util/stop.h"

namespace background {
namespace {

// Far more than one answer's worth of steps: a machine that asks for ever is a bug, and
// the watcher would rather skip a second than hang.
constexpr int kMostStepsPerAnswer = 32;

answer::Session sessionAnswer(const game::Game& session) {
  answer::Session out;
  out.phase = game::PhaseOf(session.Phase);
  out.phaseText = session.Phase;
  out.gameRunning = session.GameClient.Running;
  out.picksInLobby = PicksInLobby(session.GameData.Queue);
  out.at = Clock::now();
  return out;
}

// Whether the state needs a look within a second: a profile to send again, a game starting, a
// pick or a restore waiting, a check due.
bool lookSoon(const KeeperState& s) {
  if (!s.session) return false;
  const game::Phase phase = s.session->phase;
  if (phase == game::Phase_CHAMP_SELECT || phase == game::Phase_GAME_START) return true;
  const bool queueing = phase == game::Phase_MATCHMAKING || phase == game::Phase_READY_CHECK;
  if (s.usable && s.session->picksInLobby && queueing && !s.round.slotsRead) return true;
  if (s.usable && !s.inGame && (s.keys.restorePending || s.pausing)) return true;
  return s.checkAt.has_value();
}

}  // namespace

Keeper::Keeper(ProfilesNow profiles, std::filesystem::path ownKeysPath)
    : profilesNow_(std::move(profiles)), ownKeysPath_(std::move(ownKeysPath)) {
  profiles_ = &profilesNow_();
  const std::filesystem::path recordPath = ownKeysPath_.parent_path() / kRecordFileName;
  if (auto loaded = SentRecord::Load(recordPath)) {
    record_ = std::move(loaded.value());
  } else {
    // champbinds' own bookkeeping, not the player's: started anew.
    plog::ErrorfWithBackup("record-unreadable", "%s; it is started anew", {loaded.error().message});
    record_ = SentRecord(recordPath);
  }
  auto loaded = LoadOwnKeys(ownKeysPath_);
  if (!loaded) {
    // Whatever is in it may be the only copy of the player's keys: it stays for them to see.
    state_.usable = false;
    plog::ErrorfWithBackup(
        "own-keys-unreadable",
        "%s; it is left as it is for you to look at, and champbinds changes no key binding",
        {loaded.error().message});
    return;
  }
  state_.keys = std::move(loaded.value());
}

void Keeper::observe() {
  if (!observer_) return;
  observer_({state_.session ? state_.session->phaseText : "", state_.round.champion, state_.round.profile,
             state_.round.ownKeysBack, state_.stage});
}

void Keeper::unreadable(const std::optional<std::string>& why) {
  if (why && !unreadable_) plog::Periodicf(kUnreadableAnswer, {*why});
  if (!why && unreadable_) plog::Periodicf(kReadableAgain);
  unreadable_ = why;
}

std::optional<Answer> Keeper::perform(lolclient::LoLClient& client, const Request& request) {
  const auto status = [](const util::Status& done) -> Answer {
    if (!done) return answer::Failed{done.error().message};
    return answer::Done{};
  };
  switch (request.kind) {
    case Request::Kind::kSay:
      plog::Periodicf("%s", {request.text});
      return std::nullopt;
    case Request::Kind::kAskReady: {
      auto ready = client.GetSettingsReady();
      if (!ready) return answer::Failed{ready.error().message};
      return answer::SettingsReady{ready.value()};
    }
    case Request::Kind::kAskChampion: {
      auto number = answers_ != nullptr ? answers_->LockedChampion() : client.GetLockedChampion();
      if (number) {
        championUnread_ = false;
        unreadable(std::nullopt);
        return answer::Champion{number.value()};
      }
      if (!client.LastRequestAnswered()) {
        gone_ = number.error();
      } else if (championUnread_) {
        unreadable(number.error().message);
      } else {
        championUnread_ = true;
      }
      return std::nullopt;
    }
    case Request::Kind::kAskKeys: {
      auto keys = client.GetInputSettings();
      if (!keys) return answer::Failed{keys.error().message};
      return answer::Keys{std::move(keys.value())};
    }
    case Request::Kind::kAskLobbyPicks: {
      auto picks = client.GetLobbyPicks();
      if (!picks) return answer::Failed{picks.error().message};
      return answer::LobbyPicks{std::move(picks.value())};
    }
    case Request::Kind::kAskPlayersChampion: {
      if (!summoner_) {
        auto summoner = client.GetCurrentSummoner();
        if (!summoner) return answer::Failed{"who is playing: " + summoner.error().message};
        summoner_ = std::move(summoner.value());
      }
      auto players = client.GetPlayerSelections();
      if (!players) return answer::Failed{"the champions of the game: " + players.error().message};
      return answer::PlayersChampion{PlayersChampion(players.value(), *summoner_)};
    }
    case Request::Kind::kStoreOwnKeys: return status(StoreOwnKeys(ownKeysPath_, request.own));
    case Request::Kind::kSend: {
      Sent sent = sender_.Send(client, &record_, *request.keys, request.profile, request.text);
      if (sent.notRecorded) return answer::Failed{sent.notRecorded->message};
      if (sent.patched) return answer::Sent{};
      if (util::StopRequested()) return std::nullopt;  // abandoned for the stop
      return answer::Sent{sent.patched.error().message};
    }
    case Request::Kind::kPatch: return status(client.PatchKeyBindings(*request.keys));
    case Request::Kind::kSave: return status(client.SaveSettings());
  }
  return std::nullopt;
}

void Keeper::feed(lolclient::LoLClient& client, Answer answer) {
  std::optional<Answer> next = std::move(answer);
  for (int steps = 0; next && steps < kMostStepsPerAnswer; ++steps) {
    Transition step = Step(state_, *next, context());
    state_ = std::move(step.next);
    next.reset();
    for (const Request& request : step.requests) {
      if (next) break;  // only the last request is answered
      next = perform(client, request);
    }
    // A request abandoned for the stop is no failure to tell of.
    if (next && std::holds_alternative<answer::Failed>(*next) && util::StopRequested()) next.reset();
  }
}

util::Status Keeper::Watch(lolclient::LoLClient& client, const ChampionsNow& champions) {
  summoner_.reset();
  unreadable_.reset();
  gone_.reset();
  answered_ = false;
  championUnread_ = false;
  // The client's events tell of each change; polling while they do not serve.
  Answers answers(client, Answers::Source::kEvents);
  answers_ = &answers;
  struct Detach {
    Answers*& answers;
    ~Detach() { answers = nullptr; }
  } detach{answers_};
  // A pause or a resume is taken up at once (within half a second), however long the
  // client's events are silent.
  const auto pauseChanged = [this] { return paused_ != nullptr && paused_->load() != pauseFed_; };
  while (!util::StopRequested()) {
    // Between rounds the profiles file may have changed; within one, the round's stand.
    if (state_.stage != Stage::kChampSelect && state_.stage != Stage::kProfileWaiting) profiles_ = &profilesNow_();
    if (const bool paused = paused_ != nullptr && paused_->load(); paused != pauseFed_) {
      pauseFed_ = paused;
      if (paused) {
        feed(client, answer::Pause{});
      } else {
        feed(client, answer::Resume{});
      }
    }
    auto session = answers.Session();
    if (!session) {
      if (util::StopRequested()) break;  // abandoned for the stop: the client is still there
      if (!client.LastRequestAnswered()) {
        feed(client, answer::NoAnswer{});
        observe();
        return session.error();
      }
      answered_ = true;
      unreadable(session.error().message);
    } else {
      answered_ = true;
      if (game::PhaseOf(session.value().Phase) != game::Phase_CHAMP_SELECT) championUnread_ = false;
      // The game writing its settings back, told by an event: a check due is made at once.
      if (answers.SettingsChanged()) feed(client, answer::SettingsChanged{});
      feed(client, sessionAnswer(session.value()));
      if (!championUnread_) unreadable(std::nullopt);  // read again, the champion's too
      if (gone_) {
        feed(client, answer::NoAnswer{});
        observe();
        return *gone_;
      }
    }
    observe();
    // After the look at the client: keys due back went back without the champion list.
    championMap_ = champions();
    // On events, a look again within a second only while there is something to do.
    if (!answers.Wait(lookSoon(state_), pauseChanged)) break;
  }
  return {};
}

Restored Keeper::Restore(lolclient::LoLClient& client) {
  if (!state_.usable || !state_.keys.restorePending || !state_.keys.own) return Restored::kNothingToPutBack;
  feed(client, answer::Pause{});
  if (!state_.session && !gone_) {
    // Not known yet whether a game runs: the client is asked once.
    if (auto session = client.GetGameSession()) feed(client, sessionAnswer(session.value()));
  }
  return state_.keys.restorePending ? Restored::kCouldNot : Restored::kPutBack;
}

}  // namespace background
