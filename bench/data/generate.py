#!/usr/bin/env python3
"""Writes the benchmark inputs kept beside this script: a champion-select session as a real
client sends it during draft pick (ten players, every list of the session filled, compact
JSON of about 11 KB) and a champion list of 170 champions of real size, and the same two as
players and a localized client send them: names in several scripts, a list with accents,
pretty-printed. The output is
committed; run this only to change the inputs. Deterministic: the same bytes every run."""
import json
import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))
rng = random.Random(20261216)

SYLLABLES = ["ka", "ri", "zen", "mor", "tha", "vel", "quin", "dra", "lux", "syl", "gor", "na",
             "ve", "xis", "tor", "am", "el", "shi", "bar", "ion", "ka'", "zul", "ra", "fen"]


def word(parts):
    return "".join(rng.choice(SYLLABLES) for _ in range(parts)).replace("''", "'").strip("'").capitalize()


def puuid():
    h = "".join(rng.choice("0123456789abcdef") for _ in range(32))
    return f"{h[:8]}-{h[8:12]}-{h[12:16]}-{h[16:20]}-{h[20:]}"


def sentence(length):
    words = []
    while len(" ".join(words)) < length:
        words.append(word(rng.randint(1, 3)).lower())
    text = " ".join(words)[:length].rstrip()
    return text[0].upper() + text[1:] + "."


def session():
    players = []
    names = [word(rng.randint(2, 3)) + str(rng.randint(1, 999)) for _ in range(10)]
    positions = ["TOP", "JUNGLE", "MIDDLE", "BOTTOM", "UTILITY"]
    for i in range(5):
        summoner = names[i]
        players.append({
            "accountId": rng.randint(2_000_000, 3_000_000_000),
            "adjustmentFlags": 0,
            "botDifficulty": "NONE",
            "clientInSynch": True,
            "gameCustomization": {
                "Regalia": json.dumps({"bannerType": 2, "crestType": 1},
                                      separators=(",", ":")),
                "perks": json.dumps({"perkIds": [8010, 9111, 9104, 8299, 8444, 8242, 5008, 5008, 5002],
                                     "perkStyle": 8000, "perkSubStyle": 8400}, separators=(",", ":")),
                "summonerEmotes": "{}",
                "wardSkin": "",
            },
            "index": i,
            "lastSelectedSkinIndex": rng.choice([0, 0, 4, 12]),
            "locale": "en_US",
            "minor": False,
            "originalAccountNumber": rng.randint(2_000_000, 3_000_000_000),
            "originalPlatformId": "NA1",
            "partnerId": "",
            "pickMode": 0,
            "pickTurn": i + 1,
            "profileIconId": rng.randint(1, 6000),
            "puuid": puuid(),
            "queueRating": 0,
            "rankedTeamGuest": False,
            "selectedPosition": positions[i],
            "selectedRole": "",
            "summonerId": rng.randint(1_000_000, 3_000_000_000),
            "summonerInternalName": summoner.lower(),
            "summonerName": summoner,
            "teamOwner": i == 0,
            "teamParticipantId": rng.randint(1, 2_000_000),
            "teamRating": 0,
            "timeAddedToQueue": 1765900000000 + rng.randint(0, 99999),
            "timeChampionSelectStart": 1765900123456,
            "timeGameCreated": 1765900123000,
            "timeMatchmakingStart": 1765900001000,
            "voterRating": 0,
        })
    enemies = []
    for i in range(5):
        enemies.append({
            "botDifficulty": "NONE",
            "botSkillLevel": 0,
            "championId": rng.choice([0, 0, 22, 103, 412]),
            "gameCustomization": {"Regalia": "", "perks": "", "summonerEmotes": "", "wardSkin": ""},
            "lastSelectedSkinIndex": 0,
            "locale": None,
            "pickMode": 0,
            "pickTurn": 6 + i,
            "role": None,
            "spell1Id": 4,
            "spell2Id": rng.choice([7, 11, 12, 14]),
            "summonerInternalName": "",
            "summonerName": "",
            "teamId": "200",
        })
    selections = []
    for i in range(10):
        selections.append({
            "championId": 40 if i == 4 else rng.choice([1, 22, 64, 103, 157, 222, 412, 498]),
            "selectedSkinIndex": rng.choice([0, 1, 7]),
            "spell1Id": 4,
            "spell2Id": rng.choice([3, 7, 11, 12, 14]),
            "summonerInternalName": names[i].lower() if i < 5 else "",
        })
    asset = "lol-game-data/assets/gamemodeassets/classic_sru/"
    asset_names = ["champ-select-background-sound", "champ-select-flyout-background",
                   "champ-select-planning-intro", "game-select-icon-active", "game-select-icon-active-video",
                   "game-select-icon-default", "game-select-icon-disabled", "game-select-icon-hover",
                   "game-select-icon-intro-video", "gameflow-background", "gameselect-button-hover-sound",
                   "icon-defeat", "icon-defeat-video", "icon-empty", "icon-hover", "icon-leaver",
                   "icon-victory", "icon-victory-video", "map-north", "map-south", "music-inqueue-loop-sound",
                   "parties-background", "postgame-ambience-loop-sound", "ready-check-background",
                   "ready-check-background-sound", "sfx-ambience-pregame-loop-sound",
                   "social-icon-leaver", "social-icon-victory"]
    extension = {"sound": ".ogg", "video": ".webm"}
    assets = {}
    for name in asset_names:
        kind = name.rsplit("-", 1)[-1]
        folder = "sound" if kind == "sound" else "video" if kind == "video" else "img"
        assets[name] = asset + folder + "/" + name + extension.get(kind, ".png")
    doc = {
        "gameClient": {"observerServerIp": "192.64.174.69", "observerServerPort": 8088, "running": False,
                       "serverIp": "", "serverPort": 0, "visible": False},
        "gameData": {
            "gameId": 5102938475, "gameName": "", "isCustomGame": False, "password": "",
            "playerChampionSelections": selections,
            "queue": {
                "allowablePremadeSizes": [1, 2, 3, 4, 5], "areFreeChampionsAllowed": True,
                "assetMutator": "", "category": "PvP", "championsRequiredToPlay": 20,
                "description": "Summoner's Rift 5v5 Draft Pick", "detailedDescription": "",
                "gameMode": "CLASSIC",
                "gameTypeConfig": {
                    "advancedLearningQuests": False, "allowTrades": True, "banMode": "StandardBanStrategy",
                    "banTimerDuration": 32, "battleBoost": False, "crossTeamChampionPool": False,
                    "deathMatch": False, "doNotRemove": False, "duplicatePick": False, "exclusivePick": True,
                    "id": 18, "learningQuests": False, "mainPickTimerDuration": 32, "maxAllowableBans": 10,
                    "name": "GAME_CFG_DRAFT_STD", "onboardCoopBeginner": False,
                    "pickMode": "DraftModeSinglePickStrategy", "postPickTimerDuration": 11, "reroll": False,
                    "teamChampionPool": False},
                "id": 400, "isRanked": False, "isTeamBuilderManaged": True, "isTeamOnly": False,
                "lastToggledOffTime": 1733870000000, "lastToggledOnTime": 1733880000000, "mapId": 11,
                "maxLevel": 0, "maxSummonerLevelForFirstWinOfTheDay": 0, "maximumParticipantListSize": 5,
                "minLevel": 0, "minimumParticipantListSize": 1, "name": "Normal (Draft Pick)",
                "numPlayersPerTeam": 5, "queueAvailability": "Available",
                "queueRewards": {"isChampionPointsEnabled": True, "isIpEnabled": True, "isXpEnabled": True,
                                 "partySizeIpRewards": [0, 0, 0, 0, 0]},
                "removalFromGameAllowed": False, "removalFromGameDelayMinutes": 0,
                "shortName": "Draft Pick", "showPositionSelector": True, "spectatorEnabled": True,
                "type": "NORMAL"},
            "spectatorsAllowed": True,
            "teamOne": players,
            "teamTwo": enemies,
        },
        "gameDodge": {"dodgeIds": [2398471, 5550123], "phase": "None", "state": "Invalid"},
        "map": {
            "assets": assets,
            "categorizedContentBundles": {"ctaBackground": {"assetPath": asset + "img/cta-background.png"}},
            "description": "The newest and most venerated battleground is known as Summoner's Rift.",
            "gameMode": "CLASSIC", "gameModeName": "Summoner's Rift", "gameModeShortName": "Summoner's Rift",
            "gameMutator": "", "id": 11, "isRGM": False, "mapStringId": "SR", "name": "Summoner's Rift",
            "perPositionDisallowedSummonerSpells": {"UTILITY": {"spells": [55]}},
            "perPositionRequiredSummonerSpells": {"JUNGLE": {"spells": [11]}},
            "platformId": "", "platformName": "",
            "properties": {"suppressRunesMasteriesPerks": False}},
        "phase": "ChampSelect",
    }
    return json.dumps(doc, separators=(",", ":"), ensure_ascii=False)


def champions():
    partypes = ["Mana", "Mana", "Mana", "Energy", "None", "Fury", "Rage", "Blood Well", "Courage"]
    tags = ["Assassin", "Fighter", "Mage", "Marksman", "Support", "Tank"]
    data = {}
    keys = rng.sample(range(1, 951), 170)
    keys[0] = 40
    for number, key in enumerate(sorted(keys)):
        if key == 40:
            cid, name = "Janna", "Janna"
        else:
            name = word(rng.randint(2, 3))
            if number % 23 == 0:
                name += " " + word(2)  # a two-word name ("Nunu & Willump" style)
            cid = name.replace(" ", "").replace("'", "")
            while cid in data:
                cid += "a"
        column = number % 10
        data[cid] = {
            "version": "14.24.1",
            "id": cid,
            "key": str(key),
            "name": name,
            "title": "the " + word(2) + " " + word(rng.randint(1, 2)),
            "blurb": sentence(rng.randint(230, 270))[:-1] + "...",
            "info": {"attack": rng.randint(1, 10), "defense": rng.randint(1, 10),
                     "magic": rng.randint(1, 10), "difficulty": rng.randint(1, 10)},
            "image": {"full": cid + ".png", "sprite": f"champion{number // 40}.png", "group": "champion",
                      "x": 48 * column, "y": 48 * ((number % 40) // 10), "w": 48, "h": 48},
            "tags": rng.sample(tags, rng.randint(1, 2)),
            "partype": rng.choice(partypes),
            "stats": {
                "hp": rng.choice([560, 580, 600, 630, 655]), "hpperlevel": rng.choice([90, 99, 104, 109]),
                "mp": rng.choice([0, 200, 300, 340, 418]), "mpperlevel": rng.choice([0, 25, 40, 50, 52]),
                "movespeed": rng.choice([325, 330, 335, 340, 345]), "armor": rng.choice([20, 24, 28, 32, 36]),
                "armorperlevel": rng.choice([4, 4.2, 4.5, 4.7, 5]), "spellblock": rng.choice([28, 30, 32]),
                "spellblockperlevel": rng.choice([1.3, 2.05, 2.25]),
                "attackrange": rng.choice([125, 175, 425, 525, 550, 625]),
                "hpregen": rng.choice([3, 5.5, 7, 8.5, 9]), "hpregenperlevel": rng.choice([0.5, 0.55, 0.6, 0.85]),
                "mpregen": rng.choice([0, 6, 8, 8.2, 50]), "mpregenperlevel": rng.choice([0, 0.7, 0.8, 0.4]),
                "crit": 0, "critperlevel": 0,
                "attackdamage": rng.choice([52, 55, 60, 64, 68]),
                "attackdamageperlevel": rng.choice([2.5, 3, 3.5, 4, 4.5]),
                "attackspeedperlevel": rng.choice([1.36, 2, 2.5, 3, 3.5]),
                "attackspeed": rng.choice([0.625, 0.644, 0.658, 0.668, 0.694]),
            },
        }
    doc = {"type": "champion", "format": "standAloneComplex", "version": "14.24.1",
           "data": dict(sorted(data.items()))}
    return json.dumps(doc, separators=(",", ":"), ensure_ascii=False)


# Players' names as they are: Korean, Vietnamese, Portuguese, Turkish, Japanese, Russian,
# Greek, Thai, Polish and an emoji.
INTL_NAMES = ["\uc794\ub098\uc758\ubc14\ub78c", "Ng\u01b0\u1eddi Ch\u01a1i Vi\u1ec7t", "Jo\u00e3o Sebasti\u00e3o",
              "\u00c7a\u011flar \u015eahin", "\u98a8\u306e\u7cbe\u970a\u30b8\u30e3\u30f3\u30ca",
              "\u0412\u0435\u0442\u0435\u0440\u043e\u043a", "\u0391\u03bd\u03ad\u03bc\u03b7",
              "\u0e25\u0e21\u0e1e\u0e31\u0e14", "\u0141\u00f3d\u017a Wiatr", "Ahri \U0001f98a"]


def international_session(text):
    """The session with every player's name in another script."""
    doc = json.loads(text)
    for player, name in zip(doc["gameData"]["teamOne"], INTL_NAMES):
        player["summonerName"] = name
        player["summonerInternalName"] = name.lower()
    for selection, name in zip(doc["gameData"]["playerChampionSelections"], INTL_NAMES):
        if selection["summonerInternalName"]:
            selection["summonerInternalName"] = name.lower()
    for enemy, name in zip(doc["gameData"]["teamTwo"], INTL_NAMES[5:]):
        enemy["summonerName"] = name
    return json.dumps(doc, separators=(",", ":"), ensure_ascii=False)


ACCENTS = {"a": "\u00e1\u00e3\u00e2\u00e0", "e": "\u00e9\u00ea", "i": "\u00ed", "o": "\u00f3\u00f5\u00f4",
           "u": "\u00fa", "c": "\u00e7"}


def localized(text, accent_rng):
    """`text` with some letters accented, as a localized list reads."""
    return "".join(accent_rng.choice(ACCENTS[c]) if c in ACCENTS and accent_rng.random() < 0.12 else c
                   for c in text)


def localized_champions(text):
    """The champion list as a localized one: accents in titles and blurbs, pretty-printed as
    Data Dragon serves its lists."""
    accent_rng = random.Random(20261217)
    doc = json.loads(text)
    for champion in doc["data"].values():
        champion["title"] = localized(champion["title"], accent_rng)
        champion["blurb"] = localized(champion["blurb"], accent_rng)
    return json.dumps(doc, indent=4, ensure_ascii=False)


base_session = session()
base_champions = champions()
for name, text in (("session.json", base_session), ("champion.json", base_champions),
                   ("session-intl.json", international_session(base_session)),
                   ("champion-ptbr.json", localized_champions(base_champions))):
    with open(os.path.join(HERE, name), "w", encoding="utf-8") as f:
        f.write(text)
    encoded = text.encode("utf-8")
    print(f"{name}: {len(encoded)} bytes, {sum(1 for b in encoded if b >= 0x80)} of them past ASCII")
