// Sending a profile to the client, the one way the run without options and the keeping run
// both do it: its body written down in the record of what champbinds sent, the line that
// says so, the PATCH.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "background/record.h"
#include "keybindings/keybindings.h"
#include "lolclient/lolclient.h"
#include "util/result.h"

namespace background {

// What came of sending a profile.
struct Sent {
  std::optional<util::Error> notRecorded;  // the record could not be written
  util::Status patched;                    // the PATCH's (none tried when nothing was sent)
};

class ProfileSender {
 public:
  // Whether a body that cannot be written down goes out. The keeping run sends none, since it
  // could take it for the player's keys later: it writes down before it says the line. The
  // run without options sends it all the same, the line said first.
  enum class Unrecorded { kNotSent, kSent };

  explicit ProfileSender(Unrecorded unrecorded) : unrecorded_(unrecorded) {}

  // Sends `keys` as the profile `profile` to `client`, saying `line` (empty: nothing said).
  // The body goes into `record` (none: nothing is written down) unless it is the one last
  // written down under that name.
  Sent Send(lolclient::LoLClient& client, SentRecord* record, const keybindings::KeyBindings& keys,
            const std::string& profile, const std::string& line);

 private:
  Unrecorded unrecorded_;
  std::optional<std::pair<std::string, keybindings::KeyBindings>> recorded_;  // the last written down
};

}  // namespace background
