// The client's gameflow session document, read strictly: every member below must have
// its declared kind, or the whole session fails to decode.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "jsonmap/jsonmap.h"

namespace game {

using jsonmap::Field;

// Phase codes of the session.
enum Phase : int {
  // Phase_UNKNOWN is 0, so a zero-initialized Phase reads as unknown. The numbers do not follow
  // the order of a round: GetPhase keeps only codes up to Phase_MATCHMAKING (0 to 5), so moving a
  // code across that bound changes what GetPhase reports.
  Phase_UNKNOWN = 0,
  // In progress is numbered 1, inside GetPhase's kept range, though it comes after champion select
  // in a round; IsGamePhase also counts it as a game phase.
  Phase_IN_PROGRESS = 1,
  // PhaseOf gives this code for both "" and "None"; GetPhase gives it only for the empty text.
  Phase_NO_GAME = 2,
  Phase_CHAMP_SELECT = 3,
  Phase_LOBBY = 4,
  // The upper bound of GetPhase's comparison: a new phase that GetPhase should report has to be
  // numbered 5 or lower, not appended after the others.
  Phase_MATCHMAKING = 5,
  // The rest of a round, which a keeping run follows (GetPhase gives them as unknown).
  Phase_READY_CHECK = 6,
  // Game start, reconnect, waiting for stats and pre-end-of-game, together with in progress, are
  // the codes IsGamePhase accepts.
  Phase_GAME_START = 7,
  Phase_RECONNECT = 8,
  Phase_WAITING_FOR_STATS = 9,
  Phase_PRE_END_OF_GAME = 10,
  // End of game follows the game phases in number but IsGamePhase rejects it; PhaseOf reaches it
  // only from the exact text "EndOfGame".
  Phase_END_OF_GAME = 11,
};

// The phase code of a phase text, every phase the client names: "" and "None" are no game,
// a text it does not name is unknown.
Phase PhaseOf(std::string_view text);

// The phases in which the game itself runs: it reads the settings as it starts and writes
// its own back as it closes.
bool IsGamePhase(Phase phase);

// gameClient
struct GameClient {
  std::string ObserverServerIP;
  // Ports are std::int64_t with a zero default; nothing here bounds them to 0-65535, so a caller
  // that connects with one has to check its range.
  std::int64_t ObserverServerPort = 0;
  bool Running = false;
  std::string ServerIP;
  std::int64_t ServerPort = 0;
  bool Visible = false;

  // Each Field pairs a key of the client's document with the member it fills. Keys keep the
  // client's spelling ("observerServerIp") and members their own (ObserverServerIP), so the two
  // can be renamed apart. Being static and constexpr, the table needs no object.
  static constexpr auto jsonFields() {
    return std::tuple{
        Field{"observerServerIp", &GameClient::ObserverServerIP},
        Field{"observerServerPort", &GameClient::ObserverServerPort},
        Field{"running", &GameClient::Running},
        Field{"serverIp", &GameClient::ServerIP},
        Field{"serverPort", &GameClient::ServerPort},
        Field{"visible", &GameClient::Visible},
    };
  }
};

// gameData.playerChampionSelections[]
struct PlayerChampionSelection {
  // These ids and the skin index are double, while GameTypeConfig and Queue use std::int64_t for
  // their ids; since the header requires each member's declared kind, changing one of these types
  // changes which sessions decode.
  double ChampionID = 0;
  double SelectedSkinIndex = 0;
  double Spell1ID = 0;
  double Spell2ID = 0;
  std::string SummonerInternalName;

  static constexpr auto jsonFields() {
    return std::tuple{
        Field{"championId", &PlayerChampionSelection::ChampionID},
        Field{"selectedSkinIndex", &PlayerChampionSelection::SelectedSkinIndex},
        Field{"spell1Id", &PlayerChampionSelection::Spell1ID},
        Field{"spell2Id", &PlayerChampionSelection::Spell2ID},
        Field{"summonerInternalName", &PlayerChampionSelection::SummonerInternalName},
    };
  }
};

// gameData.queue.gameTypeConfig
struct GameTypeConfig {
  // Booleans default to false and integers to 0, the values held before a session is decoded into
  // the struct.
  bool AdvancedLearningQuests = false;
  bool AllowTrades = false;
  std::string BanMode;
  std::int64_t BanTimerDuration = 0;
  bool BattleBoost = false;
  bool CrossTeamChampionPool = false;
  bool DeathMatch = false;
  bool DoNotRemove = false;
  bool DuplicatePick = false;
  bool ExclusivePick = false;
  // This config's ID and Name are its own; Queue has an ID and a Name under the same keys "id" and
  // "name", kept apart because each struct carries its own field table.
  std::int64_t ID = 0;
  bool LearningQuests = false;
  std::int64_t MainPickTimerDuration = 0;
  std::int64_t MaxAllowableBans = 0;
  std::string Name;
  bool OnboardCoopBeginner = false;
  std::string PickMode;
  std::int64_t PostPickTimerDuration = 0;
  bool Reroll = false;
  bool TeamChampionPool = false;

  // Twenty entries, one per member, listed in the same order as the members and sorted by key.
  static constexpr auto jsonFields() {
    return std::tuple{
        Field{"advancedLearningQuests", &GameTypeConfig::AdvancedLearningQuests},
        Field{"allowTrades", &GameTypeConfig::AllowTrades},
        Field{"banMode", &GameTypeConfig::BanMode},
        Field{"banTimerDuration", &GameTypeConfig::BanTimerDuration},
        Field{"battleBoost", &GameTypeConfig::BattleBoost},
        Field{"crossTeamChampionPool", &GameTypeConfig::CrossTeamChampionPool},
        Field{"deathMatch", &GameTypeConfig::DeathMatch},
        Field{"doNotRemove", &GameTypeConfig::DoNotRemove},
        Field{"duplicatePick", &GameTypeConfig::DuplicatePick},
        Field{"exclusivePick", &GameTypeConfig::ExclusivePick},
        Field{"id", &GameTypeConfig::ID},
        Field{"learningQuests", &GameTypeConfig::LearningQuests},
        Field{"mainPickTimerDuration", &GameTypeConfig::MainPickTimerDuration},
        Field{"maxAllowableBans", &GameTypeConfig::MaxAllowableBans},
        Field{"name", &GameTypeConfig::Name},
        Field{"onboardCoopBeginner", &GameTypeConfig::OnboardCoopBeginner},
        Field{"pickMode", &GameTypeConfig::PickMode},
        Field{"postPickTimerDuration", &GameTypeConfig::PostPickTimerDuration},
        Field{"reroll", &GameTypeConfig::Reroll},
        Field{"teamChampionPool", &GameTypeConfig::TeamChampionPool},
    };
  }
};

// gameData.queue.queueRewards
struct QueueRewards {
  bool IsChampionPointsEnabled = false;
  bool IsIPEnabled = false;
  bool IsXpEnabled = false;
  // A list whose elements are declared jsonmap::Any rather than a struct or a number, so this file
  // gives them no names or types.
  std::vector<jsonmap::Any> PartySizeIPRewards;

  static constexpr auto jsonFields() {
    return std::tuple{
        Field{"isChampionPointsEnabled", &QueueRewards::IsChampionPointsEnabled},
        Field{"isIpEnabled", &QueueRewards::IsIPEnabled},
        Field{"isXpEnabled", &QueueRewards::IsXpEnabled},
        Field{"partySizeIpRewards", &QueueRewards::PartySizeIPRewards},
    };
  }
};

// gameData.queue
struct Queue {
  // Like QueueRewards::PartySizeIPRewards, a list of jsonmap::Any; nothing in this file fixes the
  // kind of its elements.
  std::vector<jsonmap::Any> AllowablePremadeSizes;
  bool AreFreeChampionsAllowed = false;
  std::string AssetMutator;
  std::string Category;
  std::int64_t ChampionsRequiredToPlay = 0;
  std::string Description;
  std::string DetailedDescription;
  std::string GameMode;
  // The type is written with game:: because the member takes the type's own name; inside Queue the
  // bare name GameTypeConfig means this member from here on, and an unqualified type here would
  // change that name's meaning within the class.
  game::GameTypeConfig GameTypeConfig;
  std::int64_t ID = 0;
  bool IsRanked = false;
  bool IsTeamBuilderManaged = false;
  bool IsTeamOnly = false;
  // Both toggle times are std::int64_t with a zero default; no unit is attached to them here.
  std::int64_t LastToggledOffTime = 0;
  std::int64_t LastToggledOnTime = 0;
  std::int64_t MapID = 0;
  std::int64_t MaxLevel = 0;
  std::int64_t MaxSummonerLevelForFirstWinOfTheDay = 0;
  std::int64_t MaximumParticipantListSize = 0;
  std::int64_t MinLevel = 0;
  std::int64_t MinimumParticipantListSize = 0;
  std::string Name;
  std::int64_t NumPlayersPerTeam = 0;
  std::string QueueAvailability;
  // Qualified with game:: for the same reason as GameTypeConfig: the member shares its type's
  // name.
  game::QueueRewards QueueRewards;
  bool RemovalFromGameAllowed = false;
  std::int64_t RemovalFromGameDelayMinutes = 0;
  std::string ShortName;
  bool ShowPositionSelector = false;
  bool SpectatorEnabled = false;
  std::string Type;

  // Thirty-one entries, one per member, ordered by key bytes: "maxLevel" comes before
  // "maximumParticipantListSize" because an upper-case letter sorts before a lower-case one.
  static constexpr auto jsonFields() {
    return std::tuple{
        Field{"allowablePremadeSizes", &Queue::AllowablePremadeSizes},
        Field{"areFreeChampionsAllowed", &Queue::AreFreeChampionsAllowed},
        Field{"assetMutator", &Queue::AssetMutator},
        Field{"category", &Queue::Category},
        Field{"championsRequiredToPlay", &Queue::ChampionsRequiredToPlay},
        Field{"description", &Queue::Description},
        Field{"detailedDescription", &Queue::DetailedDescription},
        Field{"gameMode", &Queue::GameMode},
        Field{"gameTypeConfig", &Queue::GameTypeConfig},
        Field{"id", &Queue::ID},
        Field{"isRanked", &Queue::IsRanked},
        Field{"isTeamBuilderManaged", &Queue::IsTeamBuilderManaged},
        Field{"isTeamOnly", &Queue::IsTeamOnly},
        Field{"lastToggledOffTime", &Queue::LastToggledOffTime},
        Field{"lastToggledOnTime", &Queue::LastToggledOnTime},
        Field{"mapId", &Queue::MapID},
        Field{"maxLevel", &Queue::MaxLevel},
        Field{"maxSummonerLevelForFirstWinOfTheDay", &Queue::MaxSummonerLevelForFirstWinOfTheDay},
        Field{"maximumParticipantListSize", &Queue::MaximumParticipantListSize},
        Field{"minLevel", &Queue::MinLevel},
        Field{"minimumParticipantListSize", &Queue::MinimumParticipantListSize},
        Field{"name", &Queue::Name},
        Field{"numPlayersPerTeam", &Queue::NumPlayersPerTeam},
        Field{"queueAvailability", &Queue::QueueAvailability},
        Field{"queueRewards", &Queue::QueueRewards},
        Field{"removalFromGameAllowed", &Queue::RemovalFromGameAllowed},
        Field{"removalFromGameDelayMinutes", &Queue::RemovalFromGameDelayMinutes},
        Field{"shortName", &Queue::ShortName},
        Field{"showPositionSelector", &Queue::ShowPositionSelector},
        Field{"spectatorEnabled", &Queue::SpectatorEnabled},
        Field{"type", &Queue::Type},
    };
  }
};

// gameData.teamOne[].gameCustomization
struct GameCustomization {
  // All four customization members are strings here; TeamTwoPlayer declares its gameCustomization
  // as jsonmap::Empty instead, so the same key has a different declared kind in each team.
  std::string Regalia;
  std::string Perks;
  std::string SummonerEmotes;
  std::string WardSkin;

  static constexpr auto jsonFields() {
    // The key "Regalia" starts with a capital letter unlike its siblings, which also puts it first
    // in byte order; any other spelling names a different key.
    return std::tuple{
        Field{"Regalia", &GameCustomization::Regalia},
        Field{"perks", &GameCustomization::Perks},
        Field{"summonerEmotes", &GameCustomization::SummonerEmotes},
        Field{"wardSkin", &GameCustomization::WardSkin},
    };
  }
};

// gameData.teamOne[]
struct TeamOnePlayer {
  // Every numeric member of a team-one player is double, account and summoner ids included,
  // whereas GameData::GameID and the queue's ids are std::int64_t.
  double AccountID = 0;
  double AdjustmentFlags = 0;
  std::string BotDifficulty;
  bool ClientInSynch = false;
  game::GameCustomization GameCustomization;
  double Index = 0;
  double LastSelectedSkinIndex = 0;
  // Locale, SelectedPosition, SelectedRole, TeamParticipantID and TimeAddedToQueue are declared
  // jsonmap::Any; apart from the nested GameCustomization they are this struct's only members
  // without a string, number or bool type.
  jsonmap::Any Locale;
  bool Minor = false;
  double OriginalAccountNumber = 0;
  std::string OriginalPlatformID;
  std::string PartnerID;
  double PickMode = 0;
  double PickTurn = 0;
  double ProfileIconID = 0;
  std::string Puuid;
  double QueueRating = 0;
  bool RankedTeamGuest = false;
  jsonmap::Any SelectedPosition;
  jsonmap::Any SelectedRole;
  double SummonerID = 0;
  std::string SummonerInternalName;
  std::string SummonerName;
  bool TeamOwner = false;
  jsonmap::Any TeamParticipantID;
  double TeamRating = 0;
  // TimeAddedToQueue is jsonmap::Any while the other three time members after it are double.
  jsonmap::Any TimeAddedToQueue;
  double TimeChampionSelectStart = 0;
  double TimeGameCreated = 0;
  double TimeMatchmakingStart = 0;
  double VoterRating = 0;

  // Thirty-one entries, one per member, in the same order as the members.
  static constexpr auto jsonFields() {
    return std::tuple{
        Field{"accountId", &TeamOnePlayer::AccountID},
        Field{"adjustmentFlags", &TeamOnePlayer::AdjustmentFlags},
        Field{"botDifficulty", &TeamOnePlayer::BotDifficulty},
        Field{"clientInSynch", &TeamOnePlayer::ClientInSynch},
        Field{"gameCustomization", &TeamOnePlayer::GameCustomization},
        Field{"index", &TeamOnePlayer::Index},
        Field{"lastSelectedSkinIndex", &TeamOnePlayer::LastSelectedSkinIndex},
        Field{"locale", &TeamOnePlayer::Locale},
        Field{"minor", &TeamOnePlayer::Minor},
        Field{"originalAccountNumber", &TeamOnePlayer::OriginalAccountNumber},
        Field{"originalPlatformId", &TeamOnePlayer::OriginalPlatformID},
        Field{"partnerId", &TeamOnePlayer::PartnerID},
        Field{"pickMode", &TeamOnePlayer::PickMode},
        Field{"pickTurn", &TeamOnePlayer::PickTurn},
        Field{"profileIconId", &TeamOnePlayer::ProfileIconID},
        Field{"puuid", &TeamOnePlayer::Puuid},
        Field{"queueRating", &TeamOnePlayer::QueueRating},
        Field{"rankedTeamGuest", &TeamOnePlayer::RankedTeamGuest},
        Field{"selectedPosition", &TeamOnePlayer::SelectedPosition},
        Field{"selectedRole", &TeamOnePlayer::SelectedRole},
        Field{"summonerId", &TeamOnePlayer::SummonerID},
        Field{"summonerInternalName", &TeamOnePlayer::SummonerInternalName},
        Field{"summonerName", &TeamOnePlayer::SummonerName},
        Field{"teamOwner", &TeamOnePlayer::TeamOwner},
        Field{"teamParticipantId", &TeamOnePlayer::TeamParticipantID},
        Field{"teamRating", &TeamOnePlayer::TeamRating},
        Field{"timeAddedToQueue", &TeamOnePlayer::TimeAddedToQueue},
        Field{"timeChampionSelectStart", &TeamOnePlayer::TimeChampionSelectStart},
        Field{"timeGameCreated", &TeamOnePlayer::TimeGameCreated},
        Field{"timeMatchmakingStart", &TeamOnePlayer::TimeMatchmakingStart},
        Field{"voterRating", &TeamOnePlayer::VoterRating},
    };
  }
};

// gameData.teamTwo[]
struct TeamTwoPlayer {
  std::string BotDifficulty;
  double BotSkillLevel = 0;
  // ChampionID is jsonmap::Any here, while PlayerChampionSelection declares its championId as
  // double.
  jsonmap::Any ChampionID;
  // The same key as TeamOnePlayer's gameCustomization, but declared jsonmap::Empty rather than the
  // GameCustomization struct.
  jsonmap::Empty GameCustomization;
  double LastSelectedSkinIndex = 0;
  jsonmap::Any Locale;
  double PickMode = 0;
  double PickTurn = 0;
  // Role and both spell ids are jsonmap::Any, like ChampionID, rather than fixed numbers.
  jsonmap::Any Role;
  jsonmap::Any Spell1ID;
  jsonmap::Any Spell2ID;
  std::string SummonerInternalName;
  std::string SummonerName;
  // TeamID is a string, while the ids of team-one players are double.
  std::string TeamID;

  // Fourteen entries; several keys ("gameCustomization", "locale", "pickMode") also appear in
  // TeamOnePlayer but carry this struct's own types, so the two teams are read by different rules.
  static constexpr auto jsonFields() {
    return std::tuple{
        Field{"botDifficulty", &TeamTwoPlayer::BotDifficulty},
        Field{"botSkillLevel", &TeamTwoPlayer::BotSkillLevel},
        Field{"championId", &TeamTwoPlayer::ChampionID},
        Field{"gameCustomization", &TeamTwoPlayer::GameCustomization},
        Field{"lastSelectedSkinIndex", &TeamTwoPlayer::LastSelectedSkinIndex},
        Field{"locale", &TeamTwoPlayer::Locale},
        Field{"pickMode", &TeamTwoPlayer::PickMode},
        Field{"pickTurn", &TeamTwoPlayer::PickTurn},
        Field{"role", &TeamTwoPlayer::Role},
        Field{"spell1Id", &TeamTwoPlayer::Spell1ID},
        Field{"spell2Id", &TeamTwoPlayer::Spell2ID},
        Field{"summonerInternalName", &TeamTwoPlayer::SummonerInternalName},
        Field{"summonerName", &TeamTwoPlayer::SummonerName},
        Field{"teamId", &TeamTwoPlayer::TeamID},
    };
  }
};

// gameData
struct GameData {
  // GameID is std::int64_t, unlike the double player ids in the team lists.
  std::int64_t GameID = 0;
  std::string GameName;
  bool IsCustomGame = false;
  std::string Password;
  // A list of nested structs; under the header's strict reading, an element whose members lack
  // their declared kinds fails the whole session, not only that element.
  std::vector<game::PlayerChampionSelection> PlayerChampionSelections;
  game::Queue Queue;
  bool SpectatorsAllowed = false;
  // The two teams have different element types, TeamOnePlayer and TeamTwoPlayer, so a player shape
  // that decodes in one list need not decode in the other.
  std::vector<game::TeamOnePlayer> TeamOne;
  std::vector<game::TeamTwoPlayer> TeamTwo;

  // Nine entries, one per member, in key order.
  static constexpr auto jsonFields() {
    return std::tuple{
        Field{"gameId", &GameData::GameID},
        Field{"gameName", &GameData::GameName},
        Field{"isCustomGame", &GameData::IsCustomGame},
        Field{"password", &GameData::Password},
        Field{"playerChampionSelections", &GameData::PlayerChampionSelections},
        Field{"queue", &GameData::Queue},
        Field{"spectatorsAllowed", &GameData::SpectatorsAllowed},
        Field{"teamOne", &GameData::TeamOne},
        Field{"teamTwo", &GameData::TeamTwo},
    };
  }
};

// gameDodge
struct GameDodge {
  std::vector<jsonmap::Any> DodgeIds;
  // This Phase is a string and, inside GameDodge, hides the enum game::Phase; GetPhase reads
  // Game::Phase, not this member.
  std::string Phase;
  std::string State;

  static constexpr auto jsonFields() {
    return std::tuple{
        Field{"dodgeIds", &GameDodge::DodgeIds},
        Field{"phase", &GameDodge::Phase},
        Field{"state", &GameDodge::State},
    };
  }
};

// map.assets
struct MapAssets {
  // Every asset is a string. Unlike the rest of the document, the keys are hyphenated
  // ("champ-select-background-sound"), and each member name is its key with the hyphens dropped
  // and the words capitalized.
  std::string ChampSelectBackgroundSound;
  std::string ChampSelectFlyoutBackground;
  std::string ChampSelectPlanningIntro;
  std::string GameSelectIconActive;
  std::string GameSelectIconActiveVideo;
  std::string GameSelectIconDefault;
  std::string GameSelectIconDisabled;
  std::string GameSelectIconHover;
  std::string GameSelectIconIntroVideo;
  std::string GameflowBackground;
  std::string GameselectButtonHoverSound;
  std::string IconDefeat;
  std::string IconDefeatVideo;
  std::string IconEmpty;
  std::string IconHover;
  std::string IconLeaver;
  std::string IconVictory;
  std::string IconVictoryVideo;
  std::string MapNorth;
  std::string MapSouth;
  std::string MusicInqueueLoopSound;
  std::string PartiesBackground;
  std::string PostgameAmbienceLoopSound;
  std::string ReadyCheckBackground;
  std::string ReadyCheckBackgroundSound;
  std::string SfxAmbiencePregameLoopSound;
  std::string SocialIconLeaver;
  std::string SocialIconVictory;

  // Twenty-eight entries, one per member, in the same order as the members.
  static constexpr auto jsonFields() {
    return std::tuple{
        Field{"champ-select-background-sound", &MapAssets::ChampSelectBackgroundSound},
        Field{"champ-select-flyout-background", &MapAssets::ChampSelectFlyoutBackground},
        Field{"champ-select-planning-intro", &MapAssets::ChampSelectPlanningIntro},
        Field{"game-select-icon-active", &MapAssets::GameSelectIconActive},
        Field{"game-select-icon-active-video", &MapAssets::GameSelectIconActiveVideo},
        Field{"game-select-icon-default", &MapAssets::GameSelectIconDefault},
        Field{"game-select-icon-disabled", &MapAssets::GameSelectIconDisabled},
        Field{"game-select-icon-hover", &MapAssets::GameSelectIconHover},
        Field{"game-select-icon-intro-video", &MapAssets::GameSelectIconIntroVideo},
        Field{"gameflow-background", &MapAssets::GameflowBackground},
        Field{"gameselect-button-hover-sound", &MapAssets::GameselectButtonHoverSound},
        Field{"icon-defeat", &MapAssets::IconDefeat},
        Field{"icon-defeat-video", &MapAssets::IconDefeatVideo},
        Field{"icon-empty", &MapAssets::IconEmpty},
        Field{"icon-hover", &MapAssets::IconHover},
        Field{"icon-leaver", &MapAssets::IconLeaver},
        Field{"icon-victory", &MapAssets::IconVictory},
        Field{"icon-victory-video", &MapAssets::IconVictoryVideo},
        Field{"map-north", &MapAssets::MapNorth},
        Field{"map-south", &MapAssets::MapSouth},
        Field{"music-inqueue-loop-sound", &MapAssets::MusicInqueueLoopSound},
        Field{"parties-background", &MapAssets::PartiesBackground},
        Field{"postgame-ambience-loop-sound", &MapAssets::PostgameAmbienceLoopSound},
        Field{"ready-check-background", &MapAssets::ReadyCheckBackground},
        Field{"ready-check-background-sound", &MapAssets::ReadyCheckBackgroundSound},
        Field{"sfx-ambience-pregame-loop-sound", &MapAssets::SfxAmbiencePregameLoopSound},
        Field{"social-icon-leaver", &MapAssets::SocialIconLeaver},
        Field{"social-icon-victory", &MapAssets::SocialIconVictory},
    };
  }
};

// map.properties
struct MapProperties {
  // The only member of map.properties read here: a bool defaulting to false.
  bool SuppressRunesMasteriesPerks = false;

  static constexpr auto jsonFields() {
    return std::tuple{
        Field{"suppressRunesMasteriesPerks", &MapProperties::SuppressRunesMasteriesPerks},
    };
  }
};

// map
struct Map {
  game::MapAssets Assets;
  // CategorizedContentBundles and the two per-position spell members are jsonmap::Empty, the same
  // declared type as TeamTwoPlayer::GameCustomization, rather than structs with fields.
  jsonmap::Empty CategorizedContentBundles;
  std::string Description;
  std::string GameMode;
  std::string GameModeName;
  std::string GameModeShortName;
  std::string GameMutator;
  std::int64_t ID = 0;
  // The key is "isRGM" with its capitals kept, so the lower-case spelling used for ids elsewhere
  // ("mapId") does not apply.
  bool IsRGM = false;
  std::string MapStringID;
  std::string Name;
  jsonmap::Empty PerPositionDisallowedSummonerSpells;
  jsonmap::Empty PerPositionRequiredSummonerSpells;
  std::string PlatformID;
  std::string PlatformName;
  game::MapProperties Properties;

  // Sixteen entries, one per member, in the same order as the members.
  static constexpr auto jsonFields() {
    return std::tuple{
        Field{"assets", &Map::Assets},
        Field{"categorizedContentBundles", &Map::CategorizedContentBundles},
        Field{"description", &Map::Description},
        Field{"gameMode", &Map::GameMode},
        Field{"gameModeName", &Map::GameModeName},
        Field{"gameModeShortName", &Map::GameModeShortName},
        Field{"gameMutator", &Map::GameMutator},
        Field{"id", &Map::ID},
        Field{"isRGM", &Map::IsRGM},
        Field{"mapStringId", &Map::MapStringID},
        Field{"name", &Map::Name},
        Field{"perPositionDisallowedSummonerSpells", &Map::PerPositionDisallowedSummonerSpells},
        Field{"perPositionRequiredSummonerSpells", &Map::PerPositionRequiredSummonerSpells},
        Field{"platformId", &Map::PlatformID},
        Field{"platformName", &Map::PlatformName},
        Field{"properties", &Map::Properties},
    };
  }
};

// the session document
struct Game {
  // Each member is named after its type, which is why the types are written with game::; inside
  // Game the bare names GameClient, GameData, GameDodge, Map and Phase refer to these members.
  game::GameClient GameClient;
  game::GameData GameData;
  game::GameDodge GameDodge;
  game::Map Map;
  // The phase text as sent; inside Game this string hides the enum, so GetPhase's declaration and
  // game.cpp name the enum as game::Phase. Code that needs a phase code calls GetPhase instead of
  // reading the text.
  std::string Phase;

  // The phase code of the top-level `phase` text, compared byte for byte: no game, lobby,
  // in progress, champion select, matchmaking or unknown.
  game::Phase GetPhase() const;

  // Five top-level keys, the roots of the paths named above each struct, such as
  // gameData.queue.gameTypeConfig.
  static constexpr auto jsonFields() {
    return std::tuple{
        Field{"gameClient", &Game::GameClient},
        Field{"gameData", &Game::GameData},
        Field{"gameDodge", &Game::GameDodge},
        Field{"map", &Game::Map},
        Field{"phase", &Game::Phase},
    };
  }
};

}  // namespace game
