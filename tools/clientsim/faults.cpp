#include "faults.h"

#include <chrono>
#include <thread>

#include "documents.h"

namespace clientsim {
namespace {

// The local API's bound on a body, which the oversize and undersize faults straddle.
constexpr std::size_t kLocalApiMaxBody = std::size_t{4} << 20;

// A session document with lone surrogate escapes beside "phase", the member the watcher
// reads, and in members the session record does not declare.
std::string sessionWithSurrogates(const std::string& phase) {
  std::string doc = SessionDocument(phase);
  const std::string phaseMember = "\"phase\":\"" + phase + "\"";
  doc.replace(doc.find(phaseMember), phaseMember.size(),
              "\"nickname\":\"Ahri \\ud83d\",\""
              "phase\":\"" +
                  phase + "\",\"zzz\":\"\\udc00\"");
  const std::string dodge = "\"state\":\"Invalid\"";
  doc.replace(doc.find(dodge), dodge.size(), "\"state\":\"Inv\\ud800alid\"");
  return doc;
}

}  // namespace

void SendEndlessly(httplib::Response& res, std::string chunk) {
  res.set_chunked_content_provider("application/json",
                                   [chunk](std::size_t, httplib::DataSink& sink) {
                                     return sink.write(chunk.data(), chunk.size());
                                   });
}

bool AnswerFault(const Step& step, const std::string& champSelect,
                 const std::atomic<bool>& stopping, httplib::Response& res) {
  switch (step.session) {
    case Step::Session::kEndless:
      SendEndlessly(res, "                                                                ");
      break;
    case Step::Session::kOversize:
    case Step::Session::kUndersize: {
      std::string doc = champSelect;
      const std::size_t size =
          kLocalApiMaxBody + (step.session == Step::Session::kOversize ? 1 : 0);
      doc.resize(size, ' ');  // trailing whitespace: the same document, just larger
      res.set_content(doc, "application/json");
      break;
    }
    case Step::Session::kCut: {
      const std::string doc = champSelect;
      res.set_content_provider(doc.size(), "application/json",
                               [half = doc.substr(0, doc.size() / 2)](
                                   std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset == 0) sink.write(half.data(), half.size());
                                 return offset == 0;  // then the connection drops
                               });
      break;
    }
    case Step::Session::kSurrogates:
      res.set_content(sessionWithSurrogates("ChampSelect"), "application/json");
      break;
    case Step::Session::kStall:
      // Past the program's 30 s bound on a request, then an answer nobody waits for.
      for (int i = 0; i < 310 && !stopping; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      res.set_content(champSelect, "application/json");
      break;
    case Step::Session::kTrickle:
      res.set_chunked_content_provider(
          "application/json", [&stopping](std::size_t, httplib::DataSink& sink) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            return !stopping && sink.write(" ", 1);
          });
      break;
    default:
      return false;
  }
  return true;
}

}  // namespace clientsim
