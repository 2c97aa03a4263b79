/*
 * Sends one profile: it records the body, says the line and patches the client. The Unrecorded
 * policy decides whether the line comes before recording, and whether a failed recording stops the
 * send.
 */
#include "background/sender.h"

#include "plog/plog.h"

namespace background {

Sent ProfileSender::Send(lolclient::LoLClient& client, SentRecord* record, const keybindings::KeyBindings& keys,
                         const std::string& profile, const std::string& line) {
  Sent out;
  const auto say = [&line] {
    if (!line.empty()) plog::Periodicf("%s", {line});
  };
  if (unrecorded_ == Unrecorded::kSent) say();
  // A failed Add leaves recorded_ as it was, so the next Send of the same pair tries to record it
  // again.
  if (record != nullptr && !(recorded_ && recorded_->first == profile && recorded_->second == keys)) {
    if (auto added = record->Add(keys, profile); !added) {
      out.notRecorded = added.error();
    } else {
      recorded_.emplace(profile, keys);
    }
  }
  if (out.notRecorded && unrecorded_ == Unrecorded::kNotSent) return out;
  if (unrecorded_ == Unrecorded::kNotSent) say();
  out.patched = client.PatchKeyBindings(keys);
  return out;
}

}  // namespace background
