/*
 * Writes shell scripts that print a fixed process listing carrying the given port and token, in
 * the forms ps and wmic print. For a Windows program, it also copies the given executable in as
 * wmic.exe and writes the same wmic listing as UTF-16 to wmic.out. Each script is written under a
 * .partial name and renamed into place, and WinePath turns a path into its Z: form.
 */
#include "listing.h"

#include <fstream>

namespace clientsim {
namespace {

namespace fs = std::filesystem;

// Writes to path.partial and marks it rwxr-xr-x, then renames it over path, so a run of the script
// never finds it half written; the stream's scope closes it before the permissions and the rename.
void writeExecutable(const fs::path& path, const std::string& content) {
  const fs::path partial = path.string() + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << content;
  }
  fs::permissions(partial, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  fs::rename(partial, path);
}

}  // namespace

// Makes the path absolute and normal, prefixes Z: and turns every slash into a backslash, so
// /tmp/d/../x becomes Z:\tmp\x.
std::string WinePath(const std::filesystem::path& path) {
  std::string out = "Z:" + fs::absolute(path).lexically_normal().string();
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

void WriteListing(const fs::path& dir, int clientPort, const std::string& token,
                  const fs::path& windowsStandIn) {
  const std::string port = std::to_string(clientPort);
  // Port and token land inside the heredoc; the quoted delimiter 'LIST' keeps the shell from
  // expanding anything in it.
  const std::string ps =
      "#!/bin/sh\n"
      "# ps -A as macOS shows it with the League client running (written by clientsim)\n"
      "cat <<'LIST'\n"
      "    1 ??         0:12.34 /sbin/launchd\n"
      "  640 ??         0:45.10 /Applications/League of Legends.app/Contents/LoL/League of "
      "Legends.app/Contents/MacOS/LeagueClient --riotclient-app-port=50607\n"
      "  812 ??         3:02.17 /Applications/League of Legends.app/Contents/LoL/League of "
      "Legends.app/Contents/Frameworks/LeagueClientUx.app/Contents/MacOS/LeagueClientUx "
      "--riotclient-auth-token=qk2Xs9 --riotclient-app-port=50607 --app-port=" +
      port +
      " --install-directory=/Applications/League of Legends.app/Contents/LoL "
      "--remoting-auth-token=" +
      token +
      " --locale=en_US\n"
      "74123 ttys001    0:00.00 grep LeagueClientUx\n"
      "LIST\n";
  const std::string wmic =
      "#!/bin/sh\n"
      "# wmic PROCESS WHERE name='LeagueClientUx.exe' GET commandline (written by clientsim)\n"
      "printf 'CommandLine\\r\\n'\n"
      "printf '%s\\r\\n' '\"C:/Riot Games/League of Legends/LeagueClientUx.exe\" "
      "\"--riotclient-auth-token=qk2Xs9\" \"--riotclient-app-port=50607\" \"--app-port=" +
      port + "\" \"--remoting-auth-token=" + token +
      "\" \"--locale=en_US\"'\n"
      "printf '\\r\\n'\n";
  fs::create_directories(dir);
  writeExecutable(dir / "ps", ps);
  writeExecutable(dir / "wmic", wmic);
  if (!windowsStandIn.empty()) {
    // overwrite_existing lets a later run reuse the same directory.
    fs::copy_file(windowsStandIn, dir / "wmic.exe", fs::copy_options::overwrite_existing);
    const std::string listing =
        "CommandLine\r\n\"C:/Riot Games/League of Legends/LeagueClientUx.exe\" "
        "\"--riotclient-auth-token=qk2Xs9\" \"--riotclient-app-port=50607\" "
        "\"--app-port=" +
        port + "\" \"--remoting-auth-token=" + token + "\" \"--locale=en_US\"\r\n\r\n";
    // A byte-order mark FF FE, then each byte followed by a zero: a 16-bit little-endian unit per
    // byte, which matches UTF-16 for ASCII text.
    std::string utf16 = "\xFF\xFE";
    for (const char c : listing) utf16 += {c, '\0'};
    std::ofstream(dir / "wmic.out", std::ios::binary | std::ios::trunc) << utf16;
  }
}

}  // namespace clientsim
