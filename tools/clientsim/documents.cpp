/*
 * Builds the JSON bodies clientsim serves, a fixed input-settings document and a session document
 * whose phase is given, and inspects bodies it receives: whether one is a number or null, the
 * first entry of a version array, and a one-line description of input settings. Every parse turns
 * exceptions off, so malformed text yields a discarded value that each function checks instead of
 * throwing. ordered_json keeps keys in the order written, so the documents always serialise to the
 * same text and the description lists events in the order they were sent.
 */
#include "documents.h"

#include <nlohmann/json.hpp>

namespace clientsim {

std::string InputSettingsDocument() {
  // Bound events are strings of bracketed keys, an empty string means unbound, and Quickbinds
  // holds booleans rather than keys.
  const nlohmann::ordered_json doc = {
      {"GameEvents",
       {{"evtCameraLockToggle", "[y]"},
        {"evtCameraSnap", "[Space]"},
        {"evtCastAvatarSpell1", "[d]"},
        {"evtCastAvatarSpell2", "[f]"},
        {"evtCastSpell1", "[q]"},
        {"evtCastSpell2", "[w]"},
        {"evtCastSpell3", "[e]"},
        {"evtCastSpell4", "[r]"},
        {"evtLevelSpell1", "[Ctrl][q]"},
        {"evtNormalCastSpell1", ""},
        {"evtNormalCastSpell2", ""},
        {"evtNormalCastSpell3", ""},
        {"evtNormalCastSpell4", ""},
        {"evtPlayerAttackMove", "[a]"},
        {"evtPlayerPing", "[Alt][Button 1]"},
        {"evtPlayerStopPosition", "[s]"},
        {"evtSelfCastSpell1", "[Alt] [q]"},
        {"evtSelfCastSpell2", "[Alt] [w]"},
        {"evtSelfCastSpell3", "[Alt] [e]"},
        {"evtSelfCastSpell4", "[Alt] [r]"},
        {"evtSmartCastSpell1", "[Shift][q],[Button 4]"},
        {"evtSmartCastSpell2", "[Shift][w]"},
        {"evtSmartCastSpell3", "[Shift][e]"},
        {"evtSmartCastSpell4", "[Shift][r]"},
        {"evtSmartCastWithIndicatorSpell1", ""},
        {"evtSmartCastWithIndicatorSpell2", ""},
        {"evtSmartCastWithIndicatorSpell3", ""},
        {"evtSmartCastWithIndicatorSpell4", "[<Unbound>]"},
        {"evtSmartPlusSelfCastSpell1", "[Alt][Shift][q]"},
        {"evtSmartPlusSelfCastSpell2", "[Alt][Shift][w]"},
        {"evtSmartPlusSelfCastSpell3", "[Alt][Shift][e]"},
        {"evtSmartPlusSelfCastSpell4", "[Alt][Shift][r]"},
        {"evtSmartPlusSelfCastWithIndicatorSpell1", ""},
        {"evtSmartPlusSelfCastWithIndicatorSpell2", ""},
        {"evtSmartPlusSelfCastWithIndicatorSpell3", ""},
        {"evtSmartPlusSelfCastWithIndicatorSpell4", ""},
        {"evtUseItem1", "[1]"},
        {"evtUseVisionItem", "[4]"}}},
      {"HUDEvents",
       {{"evtHoldShowScoreBoard", "[Tab]"},
        {"evtToggleFPSAndLatency", "[Ctrl] [f]"},
        {"evtToggleMouseClip", "[F9]"},
        {"evtTogglePlayerStats", "[Ctrl] [c]"}}},
      {"Quickbinds",
       {{"evtCastSpell1smart", false},
        {"evtCastSpell2smart", false},
        {"evtCastSpell3smart", true},
        {"evtCastSpell4smart", false}}},
      {"ShopEvents",
       {{"evtOpenShop", "[p]"},
        {"evtShopFocusSearch", "[Ctrl] [l], [Ctrl] [Return]"},
        {"evtShopSwitchTabs", "[Ctrl] [Tab]"}}},
  };
  // dump() without an indent gives compact single-line text.
  return doc.dump();
}

std::string SessionDocument(const std::string& phase) {
  // Every field but phase is fixed, so two calls with the same phase give identical text.
  nlohmann::ordered_json doc = {
      {"gameClient",
       {{"observerServerIp", ""},
        {"observerServerPort", 0},
        {"running", false},
        {"serverIp", ""},
        {"serverPort", 0},
        {"visible", false}}},
      {"gameData",
       {{"gameId", 0},
        {"gameName", ""},
        {"isCustomGame", false},
        {"password", ""},
        {"playerChampionSelections", nlohmann::json::array()},
        {"queue",
         {{"allowablePremadeSizes", {1, 2, 3, 4, 5}},
          {"category", "PvP"},
          {"gameMode", "CLASSIC"},
          {"id", 400},
          {"mapId", 11},
          {"name", "Normal (Draft Pick)"},
          {"type", "NORMAL"},
          {"gameTypeConfig",
           {{"id", 18},
            {"name", "GAME_CFG_DRAFT_STD"},
            {"pickMode", "DraftModeSinglePickStrategy"}}},
          {"queueRewards",
           {{"isIpEnabled", true}, {"partySizeIpRewards", nlohmann::json::array()}}}}},
        {"spectatorsAllowed", true},
        {"teamOne",
         {{{"summonerInternalName", "player"},
           {"locale", "en_US"},
           {"selectedPosition", "UTILITY"}}}},
        {"teamTwo", nlohmann::json::array()}}},
      {"gameDodge",
       {{"dodgeIds", nlohmann::json::array()}, {"phase", "None"}, {"state", "Invalid"}}},
      {"map",
       {{"assets",
         {{"map-north",
           "lol-game-data/assets/content/src/leagueclient/gamemodeassets/classic_sru/img/"
           "map-north.png"}}},
        {"categorizedContentBundles", nlohmann::json::object()},
        {"gameMode", "CLASSIC"},
        {"id", 11},
        {"isRGM", false},
        {"mapStringId", "SR"},
        {"name", "Summoner's Rift"},
        {"properties", {{"suppressRunesMasteriesPerks", false}}}}},
      {"phase", phase},
  };
  return doc.dump();
}

bool IsJsonNumberOrNull(const std::string& text) {
  // "42" and "null" give true; "\"42\"", an object, or text that is not JSON give false.
  const auto v = nlohmann::json::parse(text, nullptr, false);
  return !v.is_discarded() && (v.is_number() || v.is_null());
}

std::string FirstVersion(const std::string& versionsBody) {
  // ["a","b"] gives "a"; an empty array, a non-array, a first entry that is not a string, or
  // malformed text give an empty string.
  const auto v = nlohmann::json::parse(versionsBody, nullptr, false);
  if (v.is_array() && !v.empty() && v[0].is_string()) return v[0].get<std::string>();
  return {};
}

std::string DescribeInputSettings(const std::string& body) {
  // In the order sent, so the report reads like the body.
  const auto doc = nlohmann::ordered_json::parse(body, nullptr, false);
  // Malformed text is reported before any shape is checked.
  if (doc.is_discarded()) return "not JSON";
  // A body that parses but is not an object with an object under GameEvents is not treated as
  // input settings.
  if (!doc.is_object() || !doc.contains("GameEvents") || !doc["GameEvents"].is_object()) {
    return "not input settings";
  }
  std::string bound;
  std::size_t total = 0;
  // Every event counts toward the total, but only non-empty string values are listed:
  // {"a":"[q]","b":"","c":false} gives "binds a=[q] (3 events sent)", and with no such value
  // "binds nothing (3 events sent)".
  for (const auto& [name, value] : doc["GameEvents"].items()) {
    ++total;
    if (value.is_string() && !value.get<std::string>().empty()) {
      if (!bound.empty()) bound += ", ";
      bound += name + "=" + value.get<std::string>();
    }
  }
  return (bound.empty() ? std::string("binds nothing") : "binds " + bound) + " (" +
         std::to_string(total) + " events sent)";
}

}  // namespace clientsim
