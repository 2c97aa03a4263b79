"""A Data Dragon champion list of 170 champions, for the page's tests: the test roster's own six
(with their numbers, which the simulator's scripts lock in), the rest of the game's names, two
named as properties of every JavaScript object, and one with an accent whose icon the image
service does not have."""
import copy
import json
import re

NAMES = """Aatrox Ahri Akali Akshan Alistar Ambessa Amumu Anivia Annie Aphelios Ashe Aurelion_Sol Aurora
Azir Bard Bel'Veth Blitzcrank Brand Braum Briar Caitlyn Camille Cassiopeia Cho'Gath Corki
Darius Diana Dr._Mundo Draven Ekko Elise Evelynn Ezreal Fiddlesticks Fiora Fizz Galio Gangplank
Garen Gnar Gragas Graves Gwen Hecarim Heimerdinger Hwei Illaoi Irelia Ivern Janna Jarvan_IV Jax
Jayce Jhin Jinx K'Sante Kai'Sa Kalista Karma Karthus Kassadin Katarina Kayle Kayn Kennen
Kha'Zix Kindred Kled Kog'Maw LeBlanc Lee_Sin Leona Lillia Lissandra Lucian Lulu Lux Malphite
Malzahar Maokai Master_Yi Mel Milio Miss_Fortune Mordekaiser Morgana Naafiri Nami Nasus
Nautilus Neeko Nidalee Nilah Nocturne Nunu_&_Willump Olaf Orianna Ornn Pantheon Poppy Pyke
Qiyana Quinn Rakan Rammus Rek'Sai Rell Renata_Glasc Renekton Rengar Riven Rumble Ryze Samira
Sejuani Senna Seraphine Sett Shaco Shen Shyvana Singed Sion Sivir Skarner Smolder Sona Soraka
Swain Sylas Syndra Tahm_Kench Taliyah Talon Taric Teemo Thresh Tristana Trundle Tryndamere
Twisted_Fate Twitch Udyr Urgot Varus Vayne Veigar Vel'Koz Vex Vi Viego Viktor Vladimir Volibear
Warwick Wukong Xayah Xerath Xin_Zhao Yasuo Yone Yorick Yuumi Zac Zed Zeri Ziggs Zilean Zoe Zyra"""

ACCENTED = "Léa Sørensen"  # made up: no champion's name has an accent yet
# Made up too: names that every JavaScript object answers to.
PROPERTIES = ("__proto__", "constructor")  # in the places of Yorick and Yuumi
COUNT = 170


def names():
    """The names, "_" standing for a space within one."""
    return [word.replace("_", " ") for word in NAMES.split()]


def champion_list(fixture_path, extra=()):
    """The list, with `extra` names after the rest."""
    with open(fixture_path, encoding="utf-8") as f:
        fixture = json.load(f)
    template = fixture["data"]["Annie"]
    known = {c["name"]: (id_, c) for id_, c in fixture["data"].items()}
    data = {}
    instead = dict(zip(("Yorick", "Yuumi"), PROPERTIES))
    roster = [instead.get(name, name) for name in names()[: COUNT - 1]]
    roster += ["Test Champion %d" % n for n in range(COUNT - 1 - len(roster))] + [ACCENTED]
    assert len(roster) == COUNT, len(roster)
    roster += list(extra)
    for number, name in enumerate(roster):
        if name in known:
            id_, champion = known[name]
            data[id_] = champion
            continue
        id_ = "MissingLea" if name == ACCENTED else re.sub(r"[^A-Za-z0-9]", "", name)
        champion = copy.deepcopy(template)
        champion.update(id=id_, key=str(1000 + number), name=name)
        champion["image"]["full"] = id_ + ".png"
        data[id_] = champion
    fixture["data"] = data
    return fixture


if __name__ == "__main__":
    import sys
    json.dump(champion_list(sys.argv[1]), open(sys.argv[2], "w", encoding="utf-8"), ensure_ascii=False)
