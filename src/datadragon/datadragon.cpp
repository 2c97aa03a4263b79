/*
 * Fetches Data Dragon's version list and champion list over HTTP and turns the champion list into
 * a map keyed by champion number. Two decoders give that map. BuildChampionMap converts each
 * generic entry through BuildChampion. ChampionMapFromList decodes each champion straight from the
 * parser into StreamedChampions, then moves it out. Every request goes through get, which appends
 * a relative path to baseUrl without adding a separator, so baseUrl must end in "/".
 */
#include "datadragon/datadragon.h"

#include "jsonmap/jsonmap.h"

namespace datadragon {

DataDragonClient::DataDragonClient(::http::Client client, std::string baseUrlIn)
    : http(std::move(client)), baseUrl(std::move(baseUrlIn)) {}

DataDragonClient NewDataDragonClient(std::string baseUrl) {
  return DataDragonClient(::http::Client(::http::Profile::kPublic), std::move(baseUrl));
}

util::Result<::http::Response> DataDragonClient::get(const std::string& path) {
  auto request = ::http::NewRequest("GET", baseUrl + path);
  if (!request) return request.error();
  return http.Do(request.value());
}

util::Result<std::vector<Version>> DataDragonClient::GetVersions() {
  auto response = get("api/versions.json");
  // Each failure is wrapped with the step that failed, so the message tells fetching apart from
  // decoding.
  if (!response) return util::Wrap("Unable to get version list from DataDragon: %s", response.error());
  auto versions = jsonmap::Read<std::vector<Version>>(response.value().body);
  if (!versions) {
    return util::Wrap("Unable to decode versions from DataDragon response: %s", versions.error());
  }
  // An empty list is an error, so GetMostRecentVersion can take front() without checking.
  if (versions.value().empty()) return util::Error{"No versions found"};
  return versions;
}

util::Result<Version> DataDragonClient::GetMostRecentVersion() {
  auto versions = GetVersions();
  if (!versions) return versions.error();
  return versions.value().front();
}

util::Result<std::string> DataDragonClient::getChampionList(const Version& version) {
  auto response = get(util::Format("cdn/%s/data/en_US/champion.json", version));
  if (!response) return util::Wrap("Unable to get champion list from DataDragon: %s", response.error());
  return std::move(response.value().body);
}

util::Result<models::ChampionListUnformatted> DataDragonClient::GetUnformattedChampionList(
    const Version& version) {
  auto body = getChampionList(version);
  if (!body) return body.error();
  auto list = jsonmap::Read<models::ChampionListUnformatted>(body.value());
  if (!list) {
    return util::Wrap("Unable to parse champion list from GetChampionList response: %s", list.error());
  }
  return list;
}

util::Result<ChampionMap> BuildChampionMap(const models::ChampionListUnformatted& list) {
  ChampionMap championsByKey;
  for (const auto& [id, value] : list.Data) {
    auto champion = models::BuildChampion(value);
    if (!champion) return champion.error();
    // The key is copied before the champion is moved into the map, since the move may leave the
    // champion's strings empty.
    std::string key = champion.value().Key;
    championsByKey.insert_or_assign(std::move(key), std::move(champion.value()));
  }
  return championsByKey;
}

namespace {

// The champion list document with each champion read as BuildChampion reads it, straight
// from the parser's events: no generic value and no text in between, which for a large
// list cost three times the parsing and, for a hostile one, hundreds of megabytes.
struct StreamedChampions {
  std::map<std::string, jsonmap::detail::AsWritten<models::Champion>> byName;

  static const jsonmap::detail::Ops& jsonOps() {
    using namespace jsonmap::detail;
    static constexpr Ops ops{
        "map",
        [](void* o) { static_cast<StreamedChampions*>(o)->byName.clear(); },
        refuseBoolean, refuseInteger, refuseUnsigned, refuseNumber, refuseString,
        [](void*) { return true; },
        refuseContainer,
        [](void* o, std::string_view name, std::string_view& key) {
          key = name;
          auto& self = *static_cast<StreamedChampions*>(o);
          // insert_or_assign resets a repeated name to an empty entry, so when the document names
          // a champion twice only the last object is kept.
          return targetOf(self.byName.insert_or_assign(std::string(name), AsWritten<models::Champion>{}).first->second);
        },
        noElement,
        false,
        kMapNodeSize<std::pair<const std::string, AsWritten<models::Champion>>> + sizeof(models::Champion),
    };
    return ops;
  }
};

// ChampionListUnformatted with `data` read champion by champion.
struct StreamedChampionList {
  std::string Type;
  std::string Format;
  std::string Version;
  StreamedChampions Data;
  // The member names match ChampionListUnformatted's, so both decoders read the same top-level
  // members and differ only in how data is read.
  static constexpr auto jsonFields() {
    using jsonmap::Field;
    return std::tuple{Field{"type", &StreamedChampionList::Type}, Field{"format", &StreamedChampionList::Format},
                      Field{"version", &StreamedChampionList::Version},
                      Field{"data", &StreamedChampionList::Data}};
  }
};

}  // namespace

util::Result<ChampionMap> ChampionMapFromList(std::string_view document) {
  auto list = jsonmap::Read<StreamedChampionList>(document);
  if (!list) return util::Wrap("Unable to parse champion list from GetChampionList response: %s", list.error());
  // In the order of their names, as BuildChampionMap walks the decoded `data`.
  ChampionMap championsByKey;
  auto& byName = list.value().Data.byName;
  // Each entry is erased as soon as its champion has been moved out, so the champions are not held
  // twice while the map fills.
  for (auto it = byName.begin(); it != byName.end(); it = byName.erase(it)) {
    models::Champion champion;
    std::move(it->second).applyTo(champion);
    std::string key = champion.Key;
    championsByKey.insert_or_assign(std::move(key), std::move(champion));
  }
  return championsByKey;
}

// Goes through the streamed decoder rather than GetUnformattedChampionList, so no generic values
// are built for the whole list.
util::Result<ChampionMap> DataDragonClient::GetChampionMapByKey(const Version& version) {
  auto body = getChampionList(version);
  if (!body) return body.error();
  return ChampionMapFromList(body.value());
}

}  // namespace datadragon
