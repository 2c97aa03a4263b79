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
  if (!response) return util::Wrap("Unable to get version list from DataDragon: %s", response.error());
  auto versions = jsonmap::Read<std::vector<Version>>(response.value().body);
  if (!versions) {
    return util::Wrap("Unable to decode versions from DataDragon response: %s", versions.error());
  }
  if (versions.value().empty()) return util::Error{"No versions found"};
  return versions;
}

util::Result<Version> DataDragonClient::GetMostRecentVersion() {
  auto versions = GetVersions();
  if (!versions) return versions.error();
  return versions.value().front();
}

util::Result<models::ChampionListUnformatted> DataDragonClient::GetUnformattedChampionList(
    const Version& version) {
  auto response = get(util::Format("cdn/%s/data/en_US/champion.json", version));
  if (!response) return util::Wrap("Unable to get champion list from DataDragon: %s", response.error());
  auto list = jsonmap::Read<models::ChampionListUnformatted>(response.value().body);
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
    std::string key = champion.value().Key;
    championsByKey.insert_or_assign(std::move(key), std::move(champion.value()));
  }
  return championsByKey;
}

util::Result<ChampionMap> DataDragonClient::GetChampionMapByKey(const Version& version) {
  auto champListNaive = GetUnformattedChampionList(version);
  if (!champListNaive) return champListNaive.error();
  return BuildChampionMap(champListNaive.value());
}

}  // namespace datadragon
