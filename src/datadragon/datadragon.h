// Data Dragon, the game's public static-data service: versions and the champion list.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "datadragon/models/champions.h"
#include "http/http.h"
#include "util/result.h"

namespace datadragon {

using Version = std::string;

// Champion number as decimal text -> champion.
using ChampionMap = std::map<std::string, models::Champion, std::less<>>;

// The champions of a champion list document by their key (each through BuildChampion); a
// later entry with the same key replaces an earlier one.
util::Result<ChampionMap> BuildChampionMap(const models::ChampionListUnformatted& list);

// The same map straight from the champion list document, without its generic values;
// fails as GetUnformattedChampionList's decoding does.
util::Result<ChampionMap> ChampionMapFromList(std::string_view document);

class DataDragonClient {
 public:
  DataDragonClient(::http::Client client, std::string baseUrl);

  // Every data version, newest first as the service lists them; fails when there is none.
  util::Result<std::vector<Version>> GetVersions();

  // The first version listed.
  util::Result<Version> GetMostRecentVersion();

  // The champion list document of `version`.
  util::Result<models::ChampionListUnformatted> GetUnformattedChampionList(const Version& version);

  // The champions of `version` by their key; a later entry with the same key replaces an
  // earlier one.
  util::Result<ChampionMap> GetChampionMapByKey(const Version& version);

 private:
  util::Result<::http::Response> get(const std::string& path);
  util::Result<std::string> getChampionList(const Version& version);

  ::http::Client http;
  std::string baseUrl;  // ends in "/"
};

// A client for the service at `baseUrl`, with the platform's certificate verification.
DataDragonClient NewDataDragonClient(std::string baseUrl);

}  // namespace datadragon
