// The keeping run's state machine, row by row: (state, what the client answered) -> (next
// state, what it asks or sends). No server: the machine is a pure function.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "background/keeperstates.h"
#include "background/record.h"
#include "lolclient/lolclient.h"
#include "support/support.h"
#include "util/files.h"

namespace {

using background::Await;
using background::KeeperState;
using background::Request;
using background::Stage;
using Kind = background::Request::Kind;
namespace answer = background::answer;

// Builds bindings with only the first cast key set from bracket notation, so any two results
// differ at most in that key; SameKeys and Digest tell them apart below.
keybindings::KeyBindings keys(const char* castSpell1) {
  keybindings::KeyBindings k;
  k.GameEvents.Cast1 = keybindings::Binding::FromNotation(castSpell1);
  return k;
}
// The player's own keys: every state built by in() holds them, and run() puts a file profile for
// Ahri with this same body into its table.
const keybindings::KeyBindings kPlayers = keys("[q]");
// A body the record holds: run() adds it under the profile name "lux" before any row, so a client
// answering with it reads as keys a run sent, not as the player's.
const keybindings::KeyBindings kChanged = keys("[a]");
// Janna's and the default built-in bodies; the record knows built-in bodies without any Add, as
// the SentRecord test shows for Janna.
const keybindings::KeyBindings& janna() { return champions::BuiltInTable().Get("janna").bindings; }
const keybindings::KeyBindings& fallback() { return champions::BuiltInTable().Get("default").bindings; }

// Champion numbers as the client reports them, keyed as text. Rows lock in 40 (Janna, with a
// built-in profile), pair 1 and 222 as lobby picks that share a profile, and pair 103 (Ahri, a
// file profile in run()) with 40 as picks that do not.
datadragon::ChampionMap championMap() {
  datadragon::ChampionMap map;
  map["40"].Name = "Janna";
  map["103"].Name = "Ahri";
  map["1"].Name = "Annie";
  map["222"].Name = "Jinx";
  return map;
}

// Every session time is an offset from kT0. afterGame() sets checkAt kRestoreCheckDelay past it,
// and the after-game rows at 2 and 4 seconds fall before and after that check.
const background::Clock::time_point kT0 = background::Clock::time_point{} + std::chrono::hours(1);

// picksInLobby marks queues whose picks are made in the lobby; those send their profile at
// matchmaking instead of in champion select.
answer::Session session(game::Phase phase, int secondsAfter = 0, bool picksInLobby = false) {
  answer::Session s;
  s.phase = phase;
  s.picksInLobby = picksInLobby;
  s.at = kT0 + std::chrono::seconds(secondsAfter);
  return s;
}

// States to start rows from.
KeeperState in(Stage stage, Await await = Await::kNothing) {
  KeeperState s;
  s.stage = stage;
  s.await = await;
  s.ready = true;
  s.session = session(game::Phase_LOBBY);
  s.keys.own = kPlayers;
  return s;
}
// restorePending marks keys replaced by a profile and not yet put back. With it, a locked champion
// skips reading the client's keys, and a game end or pause patches kPlayers back.
KeeperState pending(KeeperState s) {
  s.keys.restorePending = true;
  return s;
}
// The state a restore after a game leaves: the write-back window open, a lobby check still due,
// and a timed check at kT0 plus kRestoreCheckDelay.
KeeperState afterGame(KeeperState s) {
  s.windowOpen = true;
  s.round.afterGameWindow = true;
  s.lobbyCheckDue = true;
  s.checkAt = kT0 + background::kRestoreCheckDelay;
  return s;
}
// Gives the round Janna's built-in profile as the one to send in champion select.
KeeperState withWanted(KeeperState s) {
  s.round.wanted = background::Wanted{champions::BuiltInTable().Get("janna"), "Janna", background::kSentInChampSelect};
  return s;
}
// Janna's profile sent in this champion select already.
KeeperState sentJanna(KeeperState s) {
  s = withWanted(std::move(s));
  s.round.ownKeysSure = true;
  s.round.champion = "Janna";
  s.round.profile = "janna";
  s.round.sent = janna();
  return s;
}
// The copy of the keys being written, marked pending, as it stands while Await::kCopyStored waits
// for the store to finish.
KeeperState storing(KeeperState s) {
  s.storing = s.keys;
  s.storing->restorePending = true;
  return s;
}
// Drops the known own keys, so the client's answer alone decides whose keys it holds.
KeeperState noOwnKeys(KeeperState s) {
  s.keys.own.reset();
  return s;
}

// One transition: from given, on answer, the machine must reach stage and ask for exactly
// requests, in that order.
struct Row {
  const char* what;
  KeeperState given;
  background::Answer answer;
  Stage stage;
  std::vector<Kind> requests;
  // What the last request carries (the body sent, the copy stored), where it matters.
  std::function<void(const Request&, const KeeperState&)> check = nullptr;
};

// record_ lives for the whole test, so every row in one run() call shares one SentRecord.
class KeeperStates : public testing::Test {
 protected:
  // Each row is stepped from its own given state, not from the previous row's result, so the order
  // of rows does not matter.
  void run(const std::vector<Row>& rows) {
    const datadragon::ChampionMap map = championMap();
    // A profile of the player's, and a body a run sent and recorded.
    champions::ProfileTable profiles;
    profiles.Put({"Ahri", kPlayers, champions::Origin::kFile});
    // Makes kChanged a recorded body, so an answer holding it is not taken for the player's keys.
    record_.Add(kChanged, "lux").ok();
    // The context points at locals of this call, so it is only good inside the loop below.
    const background::KeeperContext context{&profiles, &map, &record_};
    for (const Row& row : rows) {
      SCOPED_TRACE(row.what);
      const background::Transition t = background::Step(row.given, row.answer, context);
      // Stages are compared by name so that a failing row prints words rather than numbers.
      EXPECT_EQ(std::string(background::StageName(t.next.stage)), background::StageName(row.stage));
      std::vector<Kind> kinds;
      for (const Request& r : t.requests) kinds.push_back(r.kind);
      EXPECT_EQ(kinds, row.requests);
      // check sees the last request and the next state, and runs only when a request was made;
      // rows expecting none need no check.
      if (row.check && !t.requests.empty()) row.check(t.requests.back(), t.next);
    }
  }
  background::SentRecord record_;
};

// ASSERT_TRUE inside the lambda returns from the lambda only, so a missing body fails the row
// without ending the run.
const auto sends = [](const keybindings::KeyBindings& want) {
  return [want](const Request& r, const KeeperState&) {
    ASSERT_TRUE(r.keys);
    EXPECT_TRUE(keybindings::SameKeys(*r.keys, want));
  };
};
// restorePending on the stored copy is true while a profile is out and false once the player's
// keys are back.
const auto stores = [](const keybindings::KeyBindings& own, bool pendingRestore) {
  return [own, pendingRestore](const Request& r, const KeeperState&) {
    ASSERT_TRUE(r.own.own);
    EXPECT_TRUE(keybindings::SameKeys(*r.own.own, own));
    EXPECT_EQ(r.own.restorePending, pendingRestore);
  };
};

TEST_F(KeeperStates, AChampionSelectFromTheLobbyToTheProfileSent) {
  // Locked in but with settings not loaded: the machine asks whether they are ready before it
  // reads any keys.
  KeeperState unready = in(Stage::kChampSelect, Await::kChampion);
  unready.ready = false;
  // The rows follow one round: the first session settles in kIdle, champion select asks the
  // champion, 0 means none locked, and 40 leads to the keys read, stored, sent and saved.
  run({
      {"the client's first answer", KeeperState{}, session(game::Phase_LOBBY), Stage::kIdle, {}},
      {"champion select begins", in(Stage::kIdle), session(game::Phase_CHAMP_SELECT), Stage::kChampSelect,
       {Kind::kAskChampion}},
      {"nothing locked in", in(Stage::kChampSelect, Await::kChampion), answer::Champion{0}, Stage::kChampSelect, {}},
      {"locked in, settings not loaded", unready, answer::Champion{40}, Stage::kChampSelect, {Kind::kAskReady}},
      {"locked in: the player's keys first", in(Stage::kChampSelect, Await::kChampion), answer::Champion{40},
       Stage::kChampSelect, {Kind::kAskKeys}},
      {"keys of a game not put back yet: no need to read them", pending(in(Stage::kChampSelect, Await::kChampion)),
       answer::Champion{40}, Stage::kChampSelect, {Kind::kSend},
       [](const Request& r, const KeeperState&) {
         // With a restore pending, the player's keys are already in the copy, so the profile goes
         // straight out with a text naming profile and champion.
         EXPECT_TRUE(keybindings::SameKeys(*r.keys, janna()));
         EXPECT_EQ(r.profile, "janna");
         EXPECT_EQ(r.text, "sending the profile \"janna\" for Janna");
       }},
      {"the copy stored: written down, said and sent", storing(withWanted(in(Stage::kChampSelect, Await::kCopyStored))),
       answer::Done{}, Stage::kChampSelect, {Kind::kSend},
       [](const Request& r, const KeeperState& next) {
         // Once the copy is stored, the next state holds restorePending, so a later pause or game
         // end puts the keys back.
         EXPECT_TRUE(keybindings::SameKeys(*r.keys, janna()));
         EXPECT_TRUE(next.keys.restorePending);
       }},
      {"sent: saved once", withWanted(in(Stage::kChampSelect, Await::kSent)), answer::Sent{}, Stage::kChampSelect,
       {Kind::kSave},
       [](const Request&, const KeeperState& next) {
         // The round takes up profile and champion only when the client reports the body as sent.
         EXPECT_EQ(next.round.profile, "janna");
         EXPECT_EQ(next.round.champion, "Janna");
       }},
      {"the same profile a second later: sent, not said", sentJanna(in(Stage::kChampSelect, Await::kChampion)),
       answer::Champion{40}, Stage::kChampSelect, {Kind::kSend},
       [](const Request& r, const KeeperState&) { EXPECT_EQ(r.text, ""); }},
      {"refused by the client: said once", withWanted(in(Stage::kChampSelect, Await::kSent)), answer::Sent{"refused"},
       Stage::kChampSelect, {Kind::kSay},
       [](const Request& r, const KeeperState&) { EXPECT_EQ(r.text, "unable to set keybindings to champion Janna"); }},
      {"a record that cannot be written: nothing sent", withWanted(in(Stage::kChampSelect, Await::kSent)),
       answer::Failed{"disk full"}, Stage::kChampSelect, {Kind::kSay},
       [](const Request& r, const KeeperState& next) {
         // A failure while awaiting the send is said with its reason appended, and round.sent
         // stays empty, so nothing counts as sent.
         EXPECT_THAT(r.text, testing::HasSubstr("so none is sent: disk full"));
         EXPECT_FALSE(next.round.sent);
       }},
      {"a copy that cannot be written: nothing sent", storing(withWanted(in(Stage::kChampSelect, Await::kCopyStored))),
       answer::Failed{"disk full"}, Stage::kChampSelect, {Kind::kSay}},
      {"the game starts", in(Stage::kChampSelect), session(game::Phase_GAME_START), Stage::kInGame, {}},
      {"the client is gone", in(Stage::kChampSelect), answer::NoAnswer{}, Stage::kWaitingForClient, {}},
  });
}

// The account's settings waited for as --save and Take wait for them: past the bound, said once.
TEST_F(KeeperStates, SettingsThatDoNotLoadAreSaidOnceAfterTheBound) {
  // Waiting for settings after locking 40: then and locked let a later SettingsReady{true} take
  // the champion up again, which the last row shows as kAskKeys.
  KeeperState asked = in(Stage::kChampSelect, Await::kReady);
  asked.ready = false;
  asked.then = KeeperState::Then::kChampion;
  asked.locked = 40;
  // One second short of the bound: in() dates the session at kT0, so kSettingsReadyBound minus 1 s
  // has passed and nothing is said.
  asked.notReadySince = kT0 - lolclient::kSettingsReadyBound + std::chrono::seconds(1);
  KeeperState past = asked;
  // Exactly at the bound counts as past it: the elapsed time equals kSettingsReadyBound, and the
  // text is said.
  past.notReadySince = kT0 - lolclient::kSettingsReadyBound;
  KeeperState said = past;
  // The said flag keeps a later answer past the bound silent.
  said.said.notReady = true;
  run({
      {"within the bound", asked, answer::SettingsReady{false}, Stage::kChampSelect, {}},
      {"past it", past, answer::SettingsReady{false}, Stage::kChampSelect, {Kind::kSay},
       [](const Request& r, const KeeperState&) {
         EXPECT_EQ(r.text, "the client has not loaded your settings yet; champbinds changes no key binding until it has");
       }},
      {"said once", said, answer::SettingsReady{false}, Stage::kChampSelect, {}},
      {"loaded: the champion taken up again", asked, answer::SettingsReady{true}, Stage::kChampSelect, {Kind::kAskKeys}},
  });
}

// Keys the client holds before the first profile are the player's unless the record (or the
// built-in table) holds them, or the last game's checks have not passed.
TEST_F(KeeperStates, WhoseKeysTheClientHolds) {
  // Each row answers a kCopyKeys wait with the client's keys. The stored copy holds the answer
  // when it is the player's, and kPlayers when the answer is a recorded, built-in or written-back
  // body. A sent body with no own keys known is said and nothing is marked to put back.
  run({
      {"the player's known keys", withWanted(in(Stage::kChampSelect, Await::kCopyKeys)), answer::Keys{kPlayers},
       Stage::kChampSelect, {Kind::kStoreOwnKeys}, stores(kPlayers, true)},
      {"keys set since, equal to a profile of the file: the player's", withWanted(noOwnKeys(in(Stage::kChampSelect, Await::kCopyKeys))),
       answer::Keys{kPlayers}, Stage::kChampSelect, {Kind::kStoreOwnKeys}, stores(kPlayers, true)},
      {"keys set in the lobby: the player's", withWanted(in(Stage::kChampSelect, Await::kCopyKeys)),
       answer::Keys{keys("[x]")}, Stage::kChampSelect, {Kind::kStoreOwnKeys}, stores(keys("[x]"), true)},
      {"a recorded body: the copy stands", withWanted(in(Stage::kChampSelect, Await::kCopyKeys)), answer::Keys{kChanged},
       Stage::kChampSelect, {Kind::kStoreOwnKeys}, stores(kPlayers, true)},
      {"a built-in body: the copy stands", withWanted(in(Stage::kChampSelect, Await::kCopyKeys)), answer::Keys{fallback()},
       Stage::kChampSelect, {Kind::kStoreOwnKeys}, stores(kPlayers, true)},
      {"the last game's edited write-back: the copy stands", withWanted(afterGame(in(Stage::kChampSelect, Await::kCopyKeys))),
       answer::Keys{keys("[y]")}, Stage::kChampSelect, {Kind::kStoreOwnKeys}, stores(kPlayers, true)},
      {"a body champbinds sent, none of the player's known: said, nothing to put back",
       withWanted(noOwnKeys(in(Stage::kChampSelect, Await::kCopyKeys))), answer::Keys{janna()}, Stage::kChampSelect,
       {Kind::kSay, Kind::kSend},
       [](const Request&, const KeeperState& next) { EXPECT_FALSE(next.keys.restorePending); }},
  });
}

// After the game: the player's keys back, then anything else until the next lobby's check
// has passed is the game's write-back.
TEST_F(KeeperStates, AfterTheGameThePlayersKeysAndNothingElse) {
  // gameRunning on the end-of-game session keeps the machine in kInGame; the next row, without it,
  // puts the keys back.
  KeeperState stillRunning = pending(in(Stage::kInGame));
  // The rows run from the restore patch, through the stored copy and the said-and-saved step into
  // kAfterGame, to the timed and lobby checks that undo any write-back; restores at 3 stops
  // further undoing.
  run({
      {"the game still writes its settings", stillRunning, [] { auto s = session(game::Phase_END_OF_GAME); s.gameRunning = true; return s; }(),
       Stage::kInGame, {}},
      {"the game has closed: the keys back", pending(in(Stage::kInGame)), session(game::Phase_END_OF_GAME),
       Stage::kIdle, {Kind::kPatch}, sends(kPlayers)},
      {"a pending restore needs no champion data", pending(in(Stage::kWaitingForClient)), session(game::Phase_LOBBY),
       Stage::kIdle, {Kind::kPatch}, sends(kPlayers)},
      {"put back: the copy says so", pending(in(Stage::kInGame, Await::kRestorePatched)), answer::Done{}, Stage::kInGame,
       {Kind::kStoreOwnKeys}, stores(kPlayers, false)},
      {"stored: said, saved, checks begin", in(Stage::kIdle, Await::kRestoreStored), answer::Done{}, Stage::kAfterGame,
       {Kind::kSay, Kind::kSave}},
      {"not put back yet: said once", pending(in(Stage::kIdle, Await::kRestorePatched)), answer::Failed{"refused"},
       Stage::kIdle, {Kind::kSay}},
      {"before the timed check nothing", afterGame(in(Stage::kAfterGame)), session(game::Phase_END_OF_GAME, 2),
       Stage::kAfterGame, {}},
      {"the timed check", afterGame(in(Stage::kAfterGame)), session(game::Phase_END_OF_GAME, 4), Stage::kAfterGame,
       {Kind::kAskKeys}},
      {"a write-back with a key changed in the game is undone", afterGame(in(Stage::kAfterGame, Await::kCheckKeys)),
       answer::Keys{keys("[y]")}, Stage::kAfterGame, {Kind::kPatch}, sends(kPlayers)},
      {"a profile written back is undone", afterGame(in(Stage::kAfterGame, Await::kCheckKeys)), answer::Keys{janna()},
       Stage::kAfterGame, {Kind::kPatch}, sends(kPlayers)},
      {"undone: said once, saved", afterGame(in(Stage::kAfterGame, Await::kRecheckPatched)), answer::Done{},
       Stage::kAfterGame, {Kind::kSay, Kind::kSave}},
      {"at most three times", [] { auto s = afterGame(in(Stage::kAfterGame, Await::kCheckKeys)); s.restores = 3; return s; }(),
       answer::Keys{janna()}, Stage::kAfterGame, {}},
      {"the lobby's check", [] { auto s = afterGame(in(Stage::kAfterGame)); s.checkAt.reset(); return s; }(),
       session(game::Phase_LOBBY, 6), Stage::kAfterGame, {Kind::kAskKeys}},
      {"the lobby's check passes: from now on a change is the player's",
       [] { auto s = afterGame(in(Stage::kAfterGame, Await::kCheckKeys)); s.checkingLobby = true; return s; }(),
       answer::Keys{kPlayers}, Stage::kIdle, {}, nullptr},
      {"a new round begun before the check keeps the write-back away",
       afterGame(in(Stage::kAfterGame)), session(game::Phase_CHAMP_SELECT, 1), Stage::kChampSelect, {Kind::kAskChampion}},
  });
}

// The client's settings changed, told by an event: a check due is made at the next session,
// not on its timer; with no check due it changes nothing.
TEST_F(KeeperStates, SettingsChangedBringsACheckDueForward) {
  // No profile table or champion map: these steps need neither.
  const background::KeeperContext context{nullptr, nullptr, &record_};
  // SettingsChanged alone asks nothing; it only changes the state so that the next session makes
  // the check.
  const auto changed = background::Step(afterGame(in(Stage::kAfterGame)), answer::SettingsChanged{}, context);
  EXPECT_TRUE(changed.requests.empty());
  // One second past kT0, before the timer the after-game rows wait for, this session already asks
  // for the keys.
  const auto looked = background::Step(changed.next, session(game::Phase_END_OF_GAME, 1), context);
  ASSERT_EQ(looked.requests.size(), 1u);
  EXPECT_EQ(looked.requests[0].kind, Kind::kAskKeys);
  // From kIdle, with no check due, the event leaves checkAt empty.
  EXPECT_FALSE(background::Step(in(Stage::kIdle), answer::SettingsChanged{}, context).next.checkAt);
}

// Queues that pick in the lobby: the profile the picks share goes out as matchmaking starts
// and is checked at ready check and as the game starts.
TEST_F(KeeperStates, AProfileSentAtMatchmakingIsCheckedUntilItsGame) {
  // A profile sent at matchmaking, with the lobby slots already read; fallback() is the body that
  // went out.
  KeeperState waiting = in(Stage::kProfileWaiting);
  waiting.round.sentAtMatchmaking = waiting.round.slotsRead = true;
  waiting.round.sent = fallback();
  // The same state awaiting the round's keys, to see whether the client still holds the body sent.
  KeeperState checking = waiting;
  checking.await = Await::kRoundKeys;
  // A plain idle state: with picksInLobby set, matchmaking asks for the lobby picks, and game
  // start asks for the played champion.
  KeeperState startedFromLobby = in(Stage::kIdle);
  run({
      {"matchmaking: the picks", startedFromLobby, session(game::Phase_MATCHMAKING, 0, true), Stage::kIdle,
       {Kind::kAskLobbyPicks}},
      {"picks sharing a profile: the copy first", in(Stage::kIdle, Await::kLobbyPicks), answer::LobbyPicks{{1, 222}},
       Stage::kProfileWaiting, {Kind::kAskKeys}},
      {"picks of different profiles: nothing yet", in(Stage::kIdle, Await::kLobbyPicks), answer::LobbyPicks{{103, 40}},
       Stage::kIdle, {}},
      {"the ready check", waiting, session(game::Phase_READY_CHECK, 0, true), Stage::kProfileWaiting, {Kind::kAskKeys}},
      {"the game starts", waiting, session(game::Phase_GAME_START, 0, true), Stage::kInGame, {Kind::kAskKeys}},
      {"the last game's late write-back: sent again", checking, answer::Keys{janna()}, Stage::kProfileWaiting,
       {Kind::kSend}, sends(fallback())},
      {"still the profile: nothing", checking, answer::Keys{fallback()}, Stage::kProfileWaiting, {}},
      {"matchmaking cancelled: the keys back", pending(waiting), session(game::Phase_LOBBY, 0, true), Stage::kIdle,
       {Kind::kPatch}, sends(kPlayers)},
      {"the played champion as the game starts", in(Stage::kIdle), session(game::Phase_GAME_START, 0, true),
       Stage::kInGame, {Kind::kAskPlayersChampion}},
  });
}

// A pause (a tray's, or the end of the run) puts the keys back, then sends nothing.
TEST_F(KeeperStates, APausePutsTheKeysBackThenSendsNothing) {
  // A restore pending before any session was seen: a pause waits, as it does during a game.
  KeeperState unknown = pending(in(Stage::kWaitingForClient));
  unknown.session.reset();
  // Pausing and awaiting the stored copy: Done ends the pause in kPaused.
  KeeperState pausing = in(Stage::kChampSelect, Await::kRestoreStored);
  pausing.pausing = true;
  // A pause with keys out patches kPlayers back; once paused, champion select sends nothing, and
  // Resume returns to kIdle.
  run({
      {"in champion select", pending(in(Stage::kChampSelect)), answer::Pause{}, Stage::kChampSelect, {Kind::kPatch},
       sends(kPlayers)},
      {"before the client's first answer: nothing yet", unknown, answer::Pause{}, Stage::kWaitingForClient, {}},
      {"in the game: nothing yet", [] { auto s = pending(in(Stage::kInGame)); s.inGame = true; return s; }(), answer::Pause{},
       Stage::kInGame, {}},
      {"put back: paused", pausing, answer::Done{}, Stage::kPaused, {Kind::kSay, Kind::kSave}},
      {"paused: a champion select sends nothing", in(Stage::kPaused), session(game::Phase_CHAMP_SELECT), Stage::kPaused, {}},
      {"resumed", in(Stage::kPaused), answer::Resume{}, Stage::kIdle, {}},
  });
}

// Each distinct body once, the last 64, in a file that two runs share.
TEST(SentRecord, KeepsTheLastBodiesAcrossRunsAndBuiltInOnesAreKnown) {
  // Both records use one file in a temporary directory.
  testsupport::TempDir dir;
  const std::filesystem::path path = dir.path() / background::kRecordFileName;
  // Two records on one path act as two runs; each Add keeps what the other one wrote.
  background::SentRecord first(path);
  background::SentRecord second(path);
  ASSERT_TRUE(first.Add(kPlayers, "ahri").ok());
  ASSERT_TRUE(second.Add(kChanged, "lux").ok());  // the first run's body stays
  // Load reads the file afresh, so it sees what both records added.
  auto loaded = background::SentRecord::Load(path);
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  ASSERT_NE(loaded.value().SentAs(kPlayers), nullptr);
  EXPECT_EQ(*loaded.value().SentAs(kPlayers), "ahri");
  EXPECT_EQ(*loaded.value().SentAs(kChanged), "lux");
  EXPECT_EQ(loaded.value().SentAs(keys("[z]")), nullptr);
  // A default-constructed record, with no file, still knows the built-in Janna body.
  EXPECT_EQ(*background::SentRecord().SentAs(janna()), "janna") << "built in";

  // Seventy more distinct bodies, F0 to F69, push the oldest out: kPlayers, added first, is gone,
  // and F69, added last, stays.
  for (int i = 0; i < 70; ++i) ASSERT_TRUE(first.Add(keys(("[F" + std::to_string(i) + "]").c_str()), "p").ok());
  loaded = background::SentRecord::Load(path);
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded.value().bodies().size(), background::kMaxRecorded);
  EXPECT_EQ(loaded.value().SentAs(kPlayers), nullptr) << "the oldest dropped";
  EXPECT_NE(loaded.value().SentAs(keys("[F69]")), nullptr);

  // Valid JSON of the wrong shape fails Load with a message rather than giving an empty record.
  testsupport::WriteFile(path, "{\"sent\": 3}");
  EXPECT_THAT(background::SentRecord::Load(path).error().message, testing::HasSubstr("cannot be read back"));
}

// Equal keys built apart give one digest, different keys give different ones, and each digest is
// 16 characters.
TEST(SentRecord, DigestsFollowTheKeysAsTheClientComparesThem) {
  EXPECT_EQ(background::Digest(kPlayers), background::Digest(keys("[q]")));
  EXPECT_NE(background::Digest(kPlayers), background::Digest(kChanged));
  EXPECT_EQ(background::Digest(kPlayers).size(), 16u);
}

}  // namespace
