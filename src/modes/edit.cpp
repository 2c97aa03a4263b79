// --edit: the profiles page, served on this machine and opened in the player's browser, for
// as long as the page is open.
#include <chrono>
#include <string>

#include "console/console.h"
#include "modes/shared.h"
#include "page/server.h"
#include "plog/plog.h"
#include "process/process.h"
#include "util/stop.h"

namespace modes {
namespace {

// A page that was open and has gone (closed, or its computer asleep) for this long ends the
// run: an open page asks every few seconds, and a browser slows a hidden tab's asking to
// once a minute. One never opened gets longer, for an address copied by hand.
constexpr std::chrono::seconds kAwayLimit{90};
constexpr std::chrono::seconds kFirstVisitLimit{300};

}  // namespace

int Edit(const BuildSettings& build, const Places& places, bool openBrowser) {
  if (!places.profiles) {
    plog::FatalfWithCode("edit",
                         "unable to edit profiles: no folder for the profiles file is set; name a "
                         "file with --profiles\n");
  }
  util::CatchStopRequests();
  auto server = page::Server::Start(PageSetup(build, places, nullptr));
  if (!server) plog::FatalfWithCode("edit", "%s\n", {server.error().message});
  // One address, printed and given to the browser: whichever opens it first has the page.
  const std::string address = server.value()->NewAddress();
  console::Write(console::Stream::kOut, PageLine(address));
  const std::filesystem::path folder = UserFolder(places);
  if (openBrowser) {
    if (auto opened = process::OpenInBrowser(address, folder); !opened) {
      plog::Periodicf("unable to open the browser (%s); open the address above in it",
                      {opened.error().message});
    }
  }
  bool opened = false;
  while (util::SleepUnlessStopped(std::chrono::seconds(1))) {
    if (openBrowser && !opened && server.value()->Visited()) {
      process::RemoveOpeningFile(folder);
      opened = true;
    }
    if (server.value()->AwayFor(server.value()->Visited() ? kAwayLimit : kFirstVisitLimit)) break;
  }
  if (openBrowser) process::RemoveOpeningFile(folder);
  server.value()->Stop();
  util::StopHandled();
  return 0;
}

}  // namespace modes
