// The page's data and the changes it asks for, as JSON: what the server answers, apart from
// how it is reached. Every change is checked as the profiles file is when it loads.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "keybindings/keybindings.h"
#include "page/live.h"
#include "util/result.h"

namespace page {

struct ChampionEntry {
  std::string name;   // as the game writes it: "Kai'Sa"
  std::string image;  // the square icon's file name at Data Dragon: "Kaisa.png"
};

struct ChampionList {
  std::string version;  // the data version the icons are of
  std::vector<ChampionEntry> champions;
};

// The program's start with Windows, where the page may show and set it (a value under the
// user's Run key, for the tray program).
struct StartSwitch {
  std::function<bool()> on;
  std::function<util::Status(bool)> set;
};

struct Setup {
  std::optional<std::filesystem::path> profilesPath;  // none: no folder for it is set
  std::string dataDragonUrl;                          // ends in "/"
  // The newest champion list; asked for until it is had once.
  std::function<util::Result<ChampionList>()> loadChampions;
  // The key bindings the client has now; empty where no client can be asked.
  std::function<util::Result<keybindings::KeyBindings>()> clientKeys;
  LiveBoard* live = nullptr;  // a keeping run's state; none for a run that only edits
  StartSwitch startSwitch;    // empty where the page has no such switch
};

struct Reply {
  int status = 200;
  std::string body;  // JSON
};

// A version of the profiles file's bytes, to tell that it changed on disk; "none" for no file.
std::string FileVersion(const std::optional<std::string>& bytes);

class Api {
 public:
  Api(Setup setup, std::string csrf);

  // GET /api/data: the champions, the built-in profiles, the file and its version, the live
  // state, whether the program starts with Windows (null where the page cannot set it).
  Reply Data();
  // GET /api/live?since=N: the keeping run's state, once it differs from N (or after a while).
  Reply Live(std::string_view since);
  // POST /api/save {"version": V, "file": {...}}: the file written, if still at version V.
  Reply Save(std::string_view body);
  // POST /api/check {"profile": {...}} or {"binding": "..."}: whether the file would take it.
  Reply Check(std::string_view body);
  // POST /api/take {}: the keys the client has now, as a profile.
  Reply Take(std::string_view body);

  // POST /api/start {"on": B}: the program starts with Windows, or no longer does.
  Reply Start(std::string_view body);

  // Ends the waits of GET /api/live, for the server's end.
  void Close();

 private:
  util::Result<ChampionList> champions();
  // The live state once its number is other than `since` (or after `wait`), as JSON.
  nlohmann::ordered_json liveJson(std::uint64_t since, std::chrono::milliseconds wait);
  // Whether the program starts with Windows; null where the page cannot set it.
  nlohmann::ordered_json startJson() const;

  Setup setup_;
  std::string csrf_;
  std::mutex mutex_;  // the champion list; one save at a time
  std::optional<ChampionList> champions_;
  LiveBoard still_;  // waited on where no keeping run writes a board
};

// How long GET /api/live holds a request while nothing changes.
inline constexpr std::chrono::seconds kLiveWait{20};

}  // namespace page
