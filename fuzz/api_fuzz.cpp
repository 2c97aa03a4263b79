// libFuzzer target: any bytes as the body of one of the page's changes (the first byte picks
// which: a save, a check or a take; "VERSION" in it stands for the file's version now).
// Every answer is a JSON object of a status the page knows, and a file a save writes loads.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "jsonmap/jsonmap.h"
#include "page/api.h"
#include "profiles/profiles.h"
#include "util/files.h"

namespace {

// A folder of the run's own, removed as the run ends.
struct Folder {
  std::filesystem::path path;
  Folder() {
    char made[] = "/tmp/champbinds-api-fuzz-XXXXXX";
    if (::mkdtemp(made) == nullptr) std::abort();
    path = made;
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

std::filesystem::path profilesPath() {
  static const Folder folder;
  return folder.path / "profiles.json";
}

page::Api& api() {
  static page::Api* made = [] {
    page::Setup setup;
    setup.profilesPath = profilesPath();
    setup.dataDragonUrl = "http://127.0.0.1:1/";
    return new page::Api(std::move(setup));
  }();
  return *made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::filesystem::path path = profilesPath();
  auto before = util::Exists(path) ? util::ReadFileBounded(path, profiles::kMaxFileSize)
                                   : util::Result<std::string>(std::string());
  if (!before) std::abort();
  const std::optional<std::string> bytes =
      util::Exists(path) ? std::optional<std::string>(before.value()) : std::nullopt;
  for (std::size_t at; (at = body.find("VERSION")) != std::string::npos;) body.replace(at, 7, page::FileVersion(bytes));

  page::Reply reply;
  switch (data[0] % 3) {
    case 0: reply = api().Save(body); break;
    case 1: reply = api().Check(body); break;
    default: reply = api().Take(body); break;
  }
  static const std::set<int> known{200, 400, 409, 413, 422, 500};
  if (!known.contains(reply.status)) std::abort();
  auto answer = jsonmap::ParseTree<nlohmann::json>(reply.body);
  if (!answer || !answer.value().is_object()) std::abort();
  if (reply.status != 200 && !answer.value().contains("error")) std::abort();
  if (data[0] % 3 == 0 && reply.status == 200) {
    auto written = util::ReadFileBounded(path, profiles::kMaxFileSize);
    if (!written || !profiles::Parse(written.value())) std::abort();
  }
  return 0;
}
