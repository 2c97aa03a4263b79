/*
 * Takes the watcher one step: from the current state, one answer from the client and the context
 * (profiles, champion list, record), Step builds the next state and the list of requests to carry
 * out. Machine is the visitor applied to the answer. Each handler changes its copy of the state
 * and appends requests. Asking sets `await`, and an answer that does not match it is dropped. Work
 * that needs the client's settings goes through ready(), which parks what is to resume in `then`
 * until the settings are ready. A round copies the player's keys before its first profile, and
 * once no game runs, restore, store, save and timed checks put those keys back.
 */
#include "background/keeperstates.h"

#include <string>
#include <type_traits>

#include "background/background.h"
#include "lolclient/lolclient.h"
#include "plog/plog.h"

namespace background {
namespace {

using Kind = Request::Kind;
using Then = KeeperState::Then;

// One step: `s` becomes the next state while `out` collects what to do.
struct Machine {
  // A copy of the state; Step returns it as the next state, so the caller's state is never
  // touched.
  KeeperState s;
  const KeeperContext& context;
  // Carried out in order by the caller, which feeds back only the first answer it gets; a say
  // yields none, so the request after it is the one answered.
  std::vector<Request> out;

  // Says a line and waits for nothing, so a say before a request leaves that request's answer as
  // the one fed back.
  void say(std::string text) { out.push_back({Kind::kSay, std::move(text), std::nullopt, {}, {}}); }
  // `await` names the single answer expected next; setting it again replaces it, and handlers drop
  // answers of any other kind.
  void request(Request r, Await await) {
    out.push_back(std::move(r));
    s.await = await;
  }
  void ask(Kind kind, Await await) { request({kind, {}, std::nullopt, {}, {}}, await); }
  void patch(const keybindings::KeyBindings& keys, Await await) { request({Kind::kPatch, {}, keys, {}, {}}, await); }
  // A profile, written down before it goes out; `line` said as it does.
  void sendProfile(const keybindings::KeyBindings& keys, const std::string& profile, std::string line) {
    request({Kind::kSend, std::move(line), keys, {}, profile}, Await::kSent);
  }
  void store(const OwnKeys& own, Await await) {
    s.storing = own;
    request({Kind::kStoreOwnKeys, {}, std::nullopt, own, {}}, await);
  }
  // The time of the last session answer rather than the wall clock, so a step depends only on its
  // inputs; it is the epoch before any session.
  Clock::time_point now() const { return s.session ? s.session->at : Clock::time_point{}; }

  // The client's settings are needed next: true when they are ready, otherwise asks and
  // takes `then` up again once they are.
  bool ready(Then then) {
    // Stays true until NoAnswer clears it; `then` is one slot, so a later ready() before the
    // answer replaces what was parked.
    if (s.ready) return true;
    s.then = then;
    ask(Kind::kAskReady, Await::kReady);
    return false;
  }

  // The new round starts with only the queue-long flags and the window state; afterGameWindow
  // tells copyKeys that the last game's checks have not passed.
  void beginRound() {
    Round next;
    next.afterGameWindow = s.windowOpen;
    // Of the queue's round, which runs from matchmaking to the next lobby.
    next.slotsRead = s.round.slotsRead;
    next.champSelectSeen = s.round.champSelectSeen;
    next.gameStartDone = s.round.gameStartDone;
    next.sentAtMatchmaking = s.round.sentAtMatchmaking;
    s.round = std::move(next);
    // Each of these failures is then said at most once per round.
    s.said.copyFailure = s.said.patchFailure = s.said.recordFailure = false;
    // The profiles sent from now on stand in for the last game's checks.
    s.checkAt.reset();
    s.lobbyCheckDue = false;
  }

  // --- Sending a profile -----------------------------------------------------------------

  // Before the round's first profile, the copy of the player's keys; then the profile.
  void sendWanted(Wanted wanted) {
    s.round.wanted = std::move(wanted);
    // With a restore pending the client holds a profile and the stored copy is already the
    // player's, so the profile goes out without a new copy.
    if (!s.round.ownKeysSure) {
      // Keys of a game not put back yet (a run killed in it): the copy is the player's.
      if (!s.keys.restorePending) return ask(Kind::kAskKeys, Await::kCopyKeys);
      s.round.ownKeysSure = true;
    }
    send();
  }

  // Whether the profile wanted is not the one the round sent last.
  bool changed() const {
    // Any difference counts, including an unsent round. Example: the same profile name for another
    // champion list is a change, so its line is said again.
    if (!s.round.wanted) return false;
    const Wanted& w = *s.round.wanted;
    return w.champions != s.round.champion || w.profile.name != s.round.profile || !s.round.sent ||
           !(*s.round.sent == w.profile.bindings);
  }

  // Recorded before it is sent, so that no run ever takes it for the player's keys; said when
  // it changes.
  void send() {
    const Wanted& w = *s.round.wanted;
    // An unchanged profile is sent with an empty line, so a resend stays silent.
    sendProfile(w.profile.bindings, w.profile.name, changed() ? plog::Sprintf(w.format, {w.profile.name, w.champions}) : "");
  }

  // `refused` is the client's patch error, which only comes once the record was written, so the
  // record failure is cleared either way; the round takes on the new profile even when refused, so
  // its line is not repeated.
  void sent(const std::optional<std::string>& refused) {
    if (changed()) {
      const Wanted& w = *s.round.wanted;
      s.round.champion = w.champions;
      s.round.profile = w.profile.name;
      s.round.sent = w.profile.bindings;
      s.round.saved = false;
      s.round.ownKeysBack = false;
    }
    s.said.recordFailure = false;
    if (!refused) return patched();
    if (!s.said.patchFailure) {
      s.said.patchFailure = true;
      say("unable to set keybindings to champion " + s.round.champion);
    }
  }

  // Cleared by a changed profile or by roundKeys, so a save follows each profile sent and each
  // resend.
  void patched() {
    // Into the file the game reads as it starts, once per profile.
    if (s.round.saved) return;
    s.round.saved = true;
    ask(Kind::kSave, Await::kSaved);
  }

  // What the client holds before the round's first profile: the player's keys, unless the
  // record says champbinds sent them or the last game's checks have not passed yet.
  void copyKeys(const keybindings::KeyBindings& held) {
    // Every stored copy is marked pending before any profile goes out, so a run stopped during the
    // game still puts the keys back.
    OwnKeys next = s.keys;
    next.restorePending = true;
    const bool theirs = s.keys.own && keybindings::SameKeys(*s.keys.own, held);
    // Before the last game's checks have passed, other keys are its write-back.
    const bool writeBack = s.keys.own && s.round.afterGameWindow;
    // The name under which champbinds recorded sending exactly these keys, if it did.
    const std::string* sentAs = context.record != nullptr ? context.record->SentAs(held) : nullptr;
    // Neither the stored keys, nor a write-back, nor sent earlier: the held keys are taken as the
    // player's. Other cases keep the old copy, but it is still stored as pending.
    if (!theirs && !writeBack && sentAs == nullptr) {
      next.own = held;  // the player's, even when they equal a profile
    } else if (!theirs && !writeBack && !s.keys.own) {
      say("the client holds the profile \"" + *sentAs +
          "\" that champbinds sent earlier; set your own keys in the client's settings and champbinds "
          "keeps them from then on");
      s.round.ownKeysSure = true;  // nothing of the player's to lose, and nothing to put back
      return send();
    }
    // Sending waits for this store's Done (onDone, kCopyStored).
    store(next, Await::kCopyStored);
  }

  // ownKeysSure stays false, so the next champion answer in this champion select asks for the keys
  // again.
  void copyFailed(const std::string& why) {
    s.storing.reset();
    if (s.said.copyFailure) return;
    s.said.copyFailure = true;
    say("unable to keep a copy of your own key bindings, so none are changed: " + why);
  }

  // --- Putting the player's keys back ----------------------------------------------------

  void restore() {
    if (s.keys.own) patch(*s.keys.own, Await::kRestorePatched);
  }

  // Marked done in memory before the store; the store's answer, failed or not, leads on to
  // afterRestore.
  void restored() {
    OwnKeys next = s.keys;
    next.restorePending = false;
    // Done in the client: a copy still marked pending is only put back once more.
    s.keys = next;
    s.said.restoreFailure = false;
    store(next, Await::kRestoreStored);
  }

  // Opens the after-game window: a timed check after kRestoreCheckDelay, a check in the lobby, and
  // the count of repatches reset.
  void afterRestore() {
    s.storing.reset();
    say("your own key bindings are back");
    // Only a round that sent a profile counts as having had keys put back.
    s.round.ownKeysBack = !s.round.profile.empty();
    s.stage = s.pausing ? Stage::kPaused : Stage::kAfterGame;
    s.pausing = false;
    s.checkAt = now() + kRestoreCheckDelay;
    s.lobbyCheckDue = true;
    s.windowOpen = true;
    s.restores = 0;
    s.said.writeBack = false;
    ask(Kind::kSave, Await::kSaved);
  }

  // After the game: anything but the player's keys is the game's write-back.
  void checkKeys(const keybindings::KeyBindings& held) {
    // A match closes the window only on the lobby check; a timed check that matches leaves the
    // lobby check due.
    if (keybindings::SameKeys(held, *s.keys.own)) {
      if (s.checkingLobby) {
        s.windowOpen = false;
        if (s.stage == Stage::kAfterGame) s.stage = Stage::kIdle;
      }
      return;
    }
    // Past the cap, keys that differ are left as the game wrote them until the next restore resets
    // the count.
    if (s.restores >= kMaxRestoresAfterWriteBack) return;
    patch(*s.keys.own, Await::kRecheckPatched);
  }

  // Each repatch schedules another timed check and another lobby check.
  void rechecked() {
    ++s.restores;
    if (!s.said.writeBack) {
      s.said.writeBack = true;
      say("the game put the profile back; your own key bindings are back again");
    }
    s.checkAt = now() + kRestoreCheckDelay;
    s.lobbyCheckDue = true;
    ask(Kind::kSave, Await::kSaved);
  }

  // --- Answers ---------------------------------------------------------------------------

  void onSession(const answer::Session& session) {
    // Any earlier question is forgotten, so its late answer no longer matches and is dropped.
    s.await = Await::kNothing;
    s.session = session;
    s.inGame = game::IsGamePhase(session.phase) || session.gameRunning;
    if (s.stage == Stage::kWaitingForClient) s.stage = Stage::kIdle;
    const game::Phase phase = session.phase;
    // Between rounds the lobby-picks queue's flags are cleared, so the next matchmaking reads the
    // picks again.
    if (phase == game::Phase_NO_GAME || phase == game::Phase_LOBBY) {
      // Between rounds: the next matchmaking reads the picks anew.
      s.round.slotsRead = s.round.champSelectSeen = s.round.gameStartDone = s.round.sentAtMatchmaking = false;
      s.said.lobbyFailure = false;
    }
    if (!s.usable) return;
    if (s.pausing || s.stage == Stage::kPaused) return paused();

    // In a game only the lobby-picks queue at GAME_START has anything left to do.
    if (s.inGame) {
      s.stage = Stage::kInGame;
      if (!session.picksInLobby || phase != game::Phase_GAME_START) return;
      // Neither champion select nor matchmaking sent a profile: the player's champion is asked for
      // once the game starts.
      if (!s.round.champSelectSeen && !s.round.sentAtMatchmaking && !s.round.gameStartDone) {
        if (context.championMap == nullptr || !ready(Then::kSession)) return;
        return ask(Kind::kAskPlayersChampion, Await::kPlayersChampion);
      }
      // A profile sent at matchmaking is checked once as the game starts, and sent again if the
      // client no longer holds it.
      if (s.round.sentAtMatchmaking && !s.round.gameStartChecked && s.round.sent) {
        if (!ready(Then::kSession)) return;
        s.round.gameStartChecked = true;
        return ask(Kind::kAskKeys, Await::kRoundKeys);
      }
      return;
    }
    if (phase == game::Phase_CHAMP_SELECT) {
      // beginRound runs only on entering champion select; each later session asks for the champion
      // again, so a changed lock is sent again.
      if (s.stage != Stage::kChampSelect) {
        beginRound();
        s.stage = Stage::kChampSelect;
      }
      s.round.champSelectSeen = true;
      return ask(Kind::kAskChampion, Await::kChampion);
    }
    const bool queueing = phase == game::Phase_MATCHMAKING || phase == game::Phase_READY_CHECK;
    if (session.picksInLobby && queueing && s.stage == Stage::kProfileWaiting) {
      // One check of the keys at the ready check, for a profile sent at matchmaking.
      if (phase == game::Phase_READY_CHECK && !s.round.readyCheckChecked && s.round.sent) {
        if (!ready(Then::kSession)) return;
        s.round.readyCheckChecked = true;
        return ask(Kind::kAskKeys, Await::kRoundKeys);
      }
      return;
    }
    // The round is over: after its game, after a dodge, or a matchmaking cancelled.
    if (s.stage == Stage::kChampSelect || s.stage == Stage::kInGame || s.stage == Stage::kProfileWaiting) {
      s.stage = s.windowOpen ? Stage::kAfterGame : Stage::kIdle;
    }
    // Putting the player's keys back comes before reading the lobby's picks.
    if (RestoreDue(s)) {
      if (!ready(Then::kSession)) return;
      return restore();
    }
    if (session.picksInLobby && queueing && !s.round.slotsRead) {
      if (context.championMap == nullptr || !ready(Then::kSession)) return;
      s.round.slotsRead = true;
      return ask(Kind::kAskLobbyPicks, Await::kLobbyPicks);
    }
    if (s.stage != Stage::kAfterGame) return;
    // Example: checkAt is the restore time plus kRestoreCheckDelay; a session at or after it makes
    // the check timed. The lobby check waits until no timed check is pending.
    const bool timed = s.checkAt && session.at >= *s.checkAt;
    const bool lobby = s.lobbyCheckDue && !s.checkAt && phase == game::Phase_LOBBY;
    if (!timed && !lobby) return;
    if (!ready(Then::kSession)) return;
    if (timed) s.checkAt.reset();
    // A timed check made in the lobby also stands as the lobby check.
    s.checkingLobby = s.lobbyCheckDue && phase == game::Phase_LOBBY;
    if (s.checkingLobby) s.lobbyCheckDue = false;
    ask(Kind::kAskKeys, Await::kCheckKeys);
  }

  // Until a session says no game runs, `pausing` stays set and each session comes back here.
  void paused() {
    if (RestoreDue(s)) {
      if (!ready(Then::kPause)) return;
      return restore();
    }
    if (s.session && !s.inGame) {
      s.stage = Stage::kPaused;
      s.pausing = false;
    }
  }

  void onChampion(std::int64_t number) {
    // Zero means no champion is locked; answers outside champion select are ignored.
    if (number == 0 || !s.usable || context.championMap == nullptr || s.stage != Stage::kChampSelect) return;
    // Kept so onReady can take the champion up again once the settings are ready.
    s.locked = number;
    if (!ready(Then::kChampion)) return;
    // Holds the number as a name for a champion not in the map; `name` may refer to it, so it
    // lives until sendWanted has copied the name.
    std::string key;
    const std::string& name = ChampionName(*context.championMap, number, key);
    sendWanted({context.profiles->Get(name), name, kSentInChampSelect});
  }

  void onLobbyPicks(std::vector<std::int64_t> picks) {
    auto shared = SharedProfile(std::move(picks), *context.championMap, *context.profiles);
    if (!shared) return;  // none, or the played one's as the game starts
    beginRound();
    // kProfileWaiting keeps the round through matchmaking and the ready check instead of ending
    // it.
    s.round.slotsRead = true;
    s.round.sentAtMatchmaking = true;
    s.stage = Stage::kProfileWaiting;
    sendWanted({std::move(shared->profile), std::move(shared->champions), kSentAtMatchmaking});
  }

  void onPlayersChampion(std::int64_t champion) {
    if (champion <= 0) return;  // asked again at the next answer
    s.round.gameStartDone = true;
    beginRound();
    std::string key;
    const std::string& name = ChampionName(*context.championMap, champion, key);
    sendWanted({context.profiles->Get(name), name, kSentAsGameStarts});
  }

  void roundKeys(const keybindings::KeyBindings& held) {
    if (!s.round.sent || keybindings::SameKeys(held, *s.round.sent)) return;
    // The last game's write-back landed on the profile: sent (and saved) again.
    s.round.saved = false;
    sendProfile(*s.round.sent, s.round.profile, "");
  }

  // Said once until the next lobby or no-game phase clears the flag.
  void lobbyFailed(const std::string& what) {
    if (s.said.lobbyFailure) return;
    s.said.lobbyFailure = true;
    say("unable to read " + what);
  }

  void onDone() {
    const Await was = s.await;
    s.await = Await::kNothing;
    switch (was) {
      case Await::kCopyStored:
        if (s.storing) s.keys = *s.storing;
        s.storing.reset();
        s.round.ownKeysSure = true;
        s.said.copyFailure = false;
        // The copy is stored, so the profile that was waiting for it goes out now.
        return s.round.wanted ? send() : void();
      case Await::kSaved: s.said.saveFailure = false; return;
      case Await::kRestorePatched: return restored();
      case Await::kRestoreStored: return afterRestore();
      case Await::kRecheckPatched: return rechecked();
      default: return;
    }
  }

  void onFailed(const std::string& why) {
    const Await was = s.await;
    s.await = Await::kNothing;
    switch (was) {
      case Await::kReady:
        if (s.pausing) restoreFailed("the client's settings are not ready yet");
        return;
      case Await::kCopyKeys:
      case Await::kCopyStored: return copyFailed(why);
      case Await::kSent:
        if (!s.said.recordFailure) {
          s.said.recordFailure = true;
          say("unable to record the profile champbinds sends, so none is sent: " + why);
        }
        return;
      case Await::kSaved:
        if (!s.said.saveFailure) {
          s.said.saveFailure = true;
          say("unable to save the client's settings (tried again later): " + why);
        }
        return;
      case Await::kRestorePatched: return restoreFailed(why);
      // The keys are back in the client, so the window opens even though the pending mark may
      // remain in the file.
      case Await::kRestoreStored: return afterRestore();
      case Await::kCheckKeys:
        if (s.checkingLobby) s.lobbyCheckDue = true;
        return;
      // The repatch is tried again after the delay; `restores` only counts patches that succeeded.
      case Await::kRecheckPatched: s.checkAt = now() + kRestoreCheckDelay; return;
      case Await::kLobbyPicks: return lobbyFailed("the champions picked in the lobby: " + why);
      case Await::kPlayersChampion: return lobbyFailed(why);
      default: return;
    }
  }

  // Said once until restored() clears the flag.
  void restoreFailed(const std::string& why) {
    if (s.pausing) s.stage = Stage::kPaused;
    if (s.said.restoreFailure) return;
    s.said.restoreFailure = true;
    say("unable to put your own key bindings back yet: " + why);
  }

  void onReady(bool ready) {
    s.await = Await::kNothing;
    if (!ready) {
      if (s.then == Then::kPause) restoreFailed("the client's settings are not ready yet");
      // Waited for as --save and Take wait, then said once.
      if (!s.notReadySince) s.notReadySince = now();
      if (now() - *s.notReadySince >= lolclient::kSettingsReadyBound && !s.said.notReady) {
        s.said.notReady = true;
        say(std::string(lolclient::kSettingsNotLoaded) + "; champbinds changes no key binding until it has");
      }
      return;
    }
    s.ready = true;
    s.notReadySince.reset();
    // Resumes the work that was parked by ready().
    switch (s.then) {
      case Then::kSession:
        if (s.session) onSession(*s.session);
        return;
      case Then::kChampion: return onChampion(s.locked);
      case Then::kPause: return paused();
    }
  }

  // The keys, said flags, window, checks and pause survive, so a restarted client still gets the
  // player's keys back.
  void operator()(const answer::NoAnswer&) {
    s.stage = Stage::kWaitingForClient;
    s.await = Await::kNothing;
    s.ready = false;
    s.session.reset();
    s.inGame = false;
    s.round = Round{};
  }
  void operator()(const answer::Session& session) { onSession(session); }
  // A readiness answer to a question no longer awaited is dropped.
  void operator()(const answer::SettingsReady& ready) {
    if (s.await == Await::kReady) onReady(ready.ready);
  }
  void operator()(const answer::Champion& champion) {
    if (s.await != Await::kChampion) return;
    s.await = Await::kNothing;
    onChampion(champion.number);
  }
  void operator()(const answer::Keys& keys) {
    const Await was = s.await;
    s.await = Await::kNothing;
    if (was == Await::kCopyKeys) return copyKeys(keys.keys);
    if (was == Await::kCheckKeys && s.keys.own) return checkKeys(keys.keys);
    if (was == Await::kRoundKeys) return roundKeys(keys.keys);
  }
  void operator()(const answer::LobbyPicks& picks) {
    if (s.await != Await::kLobbyPicks) return;
    s.await = Await::kNothing;
    if (context.championMap != nullptr) onLobbyPicks(picks.champions);
  }
  void operator()(const answer::PlayersChampion& player) {
    if (s.await != Await::kPlayersChampion) return;
    s.await = Await::kNothing;
    if (context.championMap != nullptr) onPlayersChampion(player.champion);
  }
  void operator()(const answer::Done&) { onDone(); }
  void operator()(const answer::Sent& done) {
    if (s.await != Await::kSent) return;
    s.await = Await::kNothing;
    sent(done.refused);
  }
  void operator()(const answer::Failed& failed) { onFailed(failed.message); }
  void operator()(const answer::SettingsChanged&) {
    // A check that was pending, timed or lobby, is made at the next session.
    if (s.checkAt || s.lobbyCheckDue) s.checkAt = now();
  }
  void operator()(const answer::Pause&) {
    s.pausing = true;
    // An answer on its way is dropped, so nothing started before the pause finishes.
    s.await = Await::kNothing;
    if (s.usable) paused();
  }
  void operator()(const answer::Resume&) {
    s.pausing = false;
    // A pending restore stays marked; the next round's copy step takes that into account.
    if (s.stage == Stage::kPaused) s.stage = Stage::kIdle;
  }
};

}  // namespace

const char* StageName(Stage stage) {
  switch (stage) {
    case Stage::kWaitingForClient: return "waiting for the League client";
    case Stage::kIdle: return "your own keys in the client";
    case Stage::kChampSelect: return "in champion select";
    case Stage::kProfileWaiting: return "a profile waiting for its game";
    case Stage::kInGame: return "in the game";
    case Stage::kAfterGame: return "your own keys are back";
    case Stage::kPaused: return "paused";
  }
  return "";
}

// Requires a session that says no game runs, so it is false before the client's first answer.
bool RestoreDue(const KeeperState& state) {
  return state.usable && state.session && !state.inGame && state.keys.restorePending && state.keys.own;
}

// Input state and answer are left untouched; the machine's copy and collected requests become the
// transition.
Transition Step(const KeeperState& state, const Answer& answer, const KeeperContext& context) {
  Machine machine{state, context, {}};
  std::visit(machine, answer);
  return {std::move(machine.s), std::move(machine.out)};
}

}  // namespace background
