#include "background/answers.h"

#include <algorithm>
#include <utility>

#include "background/background.h"
#include "plog/plog.h"
#include "util/stop.h"

namespace background {
namespace {

using Clock = std::chrono::steady_clock;

// While polling, the socket being made is looked at this often, so that its subscription
// is taken up within the second; a stop request or the player's pause is seen as often.
constexpr std::chrono::milliseconds kSlice{100};
// On events, a wait is cut in slices this long: a stop request or the player's pause ends it
// within half a second however long the socket is silent, and an idle socket wakes the
// program only twice a second, as its own wait does.
constexpr std::chrono::milliseconds kEventsSlice{500};

}  // namespace

Answers::Answers(lolclient::LoLClient& client, Source source, std::chrono::milliseconds retry)
    : client_(client), source_(source), retry_(retry) {
  if (source_ == Source::kEvents) events_ = std::make_unique<lolclient::Events>(client_);
}

void Answers::fault(const util::Error& error) {
  events_.reset();
  live_ = false;
  nextAttempt_ = Clock::now() + retry_;
  if (!faultSaid_) {
    unsaid_ = error.message;
    faultSaid_ = true;
  }
}

util::Result<game::Game> Answers::Session() {
  if (live_ && !readDue_ && session_) return *session_;
  auto session = client_.GetGameSession();
  if (!session) return session;
  if (unsaid_) {
    plog::Periodicf(kNoEvents, {*unsaid_});
    unsaid_.reset();
  }
  readDue_ = false;
  session_ = session.value();
  return session;
}

util::Result<std::int64_t> Answers::LockedChampion() {
  if (live_ && championKnown_) return champion_;
  auto champion = client_.GetLockedChampion();
  if (!champion) return champion;
  champion_ = champion.value();
  championKnown_ = live_;
  return champion;
}

bool Answers::SettingsChanged() { return std::exchange(settingsChanged_, false); }

bool Answers::Wait(bool soon, const std::function<bool()>& woken) {
  const auto start = Clock::now();
  const auto isWoken = [&woken] { return woken && woken(); };
  if (!live_) {
    const auto until = start + kPollInterval;
    if (source_ == Source::kEvents && !events_ && start >= nextAttempt_)
      events_ = std::make_unique<lolclient::Events>(client_);
    while (events_ && Clock::now() < until && !util::StopRequested()) {
      if (isWoken()) return true;
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
      auto next = events_->Next(std::min(left, kSlice));
      if (!next) {
        fault(next.error());
        break;
      }
      if (events_->Subscribed()) {
        // From here on the events tell; what happened before is asked for once.
        live_ = true;
        readDue_ = true;
        championKnown_ = false;
        faultSaid_ = false;
        unsaid_.reset();
        return !util::StopRequested();
      }
    }
    for (;;) {
      if (util::StopRequested()) return false;
      if (isWoken()) return true;
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
      if (left.count() <= 0) return true;
      if (!util::SleepUnlessStopped(std::min(left, kSlice))) return false;
    }
  }
  for (;;) {
    if (util::StopRequested()) return false;
    if (isWoken()) return true;
    auto slice = kEventsSlice;
    if (soon) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(start + kPollInterval - Clock::now());
      if (left.count() <= 0) return true;
      slice = std::min(slice, left);
    }
    auto next = events_->Next(slice);
    if (!next) {
      fault(next.error());  // the next look asks at once
      return !util::StopRequested();
    }
    if (!next.value()) continue;
    lolclient::Event& event = *next.value();
    switch (event.kind) {
      case lolclient::Event::Kind::kSession:
        session_ = std::move(event.session);
        return true;
      case lolclient::Event::Kind::kLockedChampion:
        champion_ = event.champion;
        championKnown_ = true;
        return true;
      case lolclient::Event::Kind::kInputSettings:
        settingsChanged_ = true;  // each profile sent comes back so: no look for it
        break;
    }
  }
}

}  // namespace background
