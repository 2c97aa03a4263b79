// The page's data and the changes it asks for, as JSON: what the server answers, apart from
// how it is reached. Every change is checked as the profiles file is when it loads.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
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

// The keys Take gives, and what the page says of them ("" when they are the client's own).
struct TakenKeys {
  keybindings::KeyBindings keys;
  std::string note;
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
  // The newest champion list, asked for aside until it is had once, each time within the
  // bounds of its own requests.
  std::function<util::Result<ChampionList>()> loadChampions;
  // Where the list last had is kept for the next start; none: nowhere.
  std::optional<std::filesystem::path> savedChampions;
  // The key bindings the client has now (or the player's own in place of a profile
  // champbinds sent, with a note saying so); empty where no client can be asked.
  std::function<util::Result<TakenKeys>()> clientKeys;
  LiveBoard* live = nullptr;  // a keeping run's state; none for a run that only edits
  StartSwitch startSwitch;    // empty where the page has no such switch
};

struct Reply {
  int status = 200;
  std::string body;  // JSON
};

// A version of the profiles file's bytes, to tell that it changed on disk; "none" for no file.
std::string FileVersion(const std::optional<std::string>& bytes);

// The champion list the page is served with, and where it came from: "datadragon" (had
// this run), "saved" (the list of an earlier start) or "none" (none yet).
struct Champions {
  std::optional<ChampionList> list;
  std::string from = "none";
};

// The champion list as written for the next start, and read back: none when the text is not
// one (a list from another program, cut short, too deep).
std::string ChampionListText(const ChampionList& list);
std::optional<ChampionList> ChampionListFrom(std::string_view text);

class Api {
 public:
  explicit Api(Setup setup);
  ~Api();
  Api(const Api&) = delete;
  Api& operator=(const Api&) = delete;

  // Takes the saved champion list and begins asking for the newest one, aside.
  void Begin();
  // The newest champion list, had elsewhere.
  void Offer(ChampionList list);

  // GET /api/data: the champions and where they came from, the built-in profiles, the file
  // and its version, the live state, whether the program starts with Windows (null where
  // the page cannot set it); `csrf` is the second secret the page sends back.
  Reply Data(const std::string& csrf);
  // GET /api/live: the keeping run's state now.
  Reply Live();
  // POST /api/save {"version": V, "file": {...}}: the file written, if still at version V
  // when it replaces the file.
  Reply Save(std::string_view body);
  // POST /api/check {"profile": {...}} or {"binding": "..."}: whether the file would take it.
  Reply Check(std::string_view body);
  // POST /api/take {}: the keys the client has now, as a profile.
  Reply Take(std::string_view body);

  // POST /api/start {"on": B}: the program starts with Windows, or no longer does.
  Reply Start(std::string_view body);

  // Stops asking for the champion list, for the server's end.
  void Close();

  struct Fetch;

 private:
  // `list` served from now on, and kept at `saved` for the next start.
  static void keep(Fetch& fetch, ChampionList list, const std::optional<std::filesystem::path>& saved);
  Champions champions() const;
  nlohmann::ordered_json liveJson();
  // Whether the program starts with Windows; null where the page cannot set it.
  nlohmann::ordered_json startJson() const;

  Setup setup_;
  std::mutex mutex_;  // one save at a time
  std::shared_ptr<Fetch> fetch_;  // shared with the request for the list, which may outlast this
  LiveBoard still_;  // read where no keeping run writes a board
};

}  // namespace page
