"""The profiles page in a real browser (Debian's chromium, headless, through chromedriver),
served by the real program against the client simulator with a list of 170 champions.

    page_test.py --clientsim BIN --champbinds BIN --ddragon-port N --fixture champion.json
                 [--screenshot FILE] [--wine RUNNER --wineprefix DIR]

With --screenshot it only takes a picture of the page with a profile open. With --wine,
champbinds is a Windows exe run under Wine, with the profiles file at its usual place in
the Wine prefix's roaming folder; only the case of that is run.
"""
import argparse
import contextlib
import fcntl
import json
import os
import pathlib
import pty
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

from selenium import webdriver
from selenium.common.exceptions import NoAlertPresentException, TimeoutException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions.action_builder import ActionBuilder
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select, WebDriverWait

import champions

HERE = pathlib.Path(__file__).resolve().parent
ARGS = None


def bound(limit):
    """A time limit, a bound on a hang, stretched for builds that run slower (sanitized, Wine)."""
    return limit * ARGS.slowdown * (3 if ARGS.wine else 1)


def wait_until(what, limit=15.0):
    """Until `what` gives a true value, which must stay true once it does."""
    limit = bound(limit)
    end = time.monotonic() + limit
    while True:
        value = what()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError("not within %s s" % limit)
        time.sleep(0.05)


class Served:
    """The simulator and `champbinds --edit --no-browser` beside it, in a folder of their own."""

    def __init__(self, script="janna", extra=()):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="champbinds-page-"))
        self.listing = self.dir / "listing"
        self.listing.mkdir()
        self.profiles = self.dir / "profiles.json"
        list_path = self.dir / "champion.json"
        list_path.write_text(json.dumps(champions.champion_list(ARGS.fixture, extra), ensure_ascii=False), encoding="utf-8")
        self.sim = subprocess.Popen(
            [ARGS.clientsim, "--script", script, "--listing-dir", str(self.listing),
             "--ddragon-port", str(ARGS.ddragon_port), "--champions", str(list_path)],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        wait_until(lambda: (self.listing / "ps").exists() or self.sim.poll() is not None)
        self.program = None

    def start(self, mode=("--edit", "--no-browser")):
        env = dict(os.environ, PATH=str(self.listing) + os.pathsep + os.environ["PATH"],
                   XDG_CONFIG_HOME=str(self.dir / "config"))
        command = [ARGS.champbinds, *mode, "--profiles", str(self.profiles)]
        if ARGS.wine:
            return self.start_under_wine(env)
        self.err = open(self.dir / "err", "w+", encoding="utf-8", errors="replace")
        self.program = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=self.err,
                                        stdin=subprocess.DEVNULL, text=True, env=env)
        line = self.program.stdout.readline()
        match = re.match(r"The profiles page: (http://127\.0\.0\.1:\d+/\?token=[0-9a-f]+)\r?\n$", line)
        assert match, "no address line: %r" % line
        return match.group(1)

    def start_under_wine(self, env):
        """champbinds.exe with a terminal of its own, so that it has a console, as when a
        player double-clicks it, and is ended as a player ends it: Ctrl+C."""
        self.profiles = roaming_profiles()
        self.terminal, child = pty.openpty()
        fcntl.ioctl(self.terminal, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 400, 0, 0))  # no line wraps
        # Its controlling terminal, so that Ctrl+C typed there reaches it.
        self.program = subprocess.Popen([ARGS.wine, ARGS.champbinds, "--edit", "--no-browser"],
                                        stdin=child, stdout=child, stderr=child, env=env, close_fds=True,
                                        start_new_session=True,
                                        preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        os.close(child)
        shown = b""
        end = time.monotonic() + bound(60)
        while time.monotonic() < end:
            ready, _, _ = select.select([self.terminal], [], [], 1)
            if ready:
                try:
                    shown += os.read(self.terminal, 4096)
                except OSError:
                    break
            match = re.search(rb"The profiles page: (http://127\.0\.0\.1:\d+/\?token=[0-9a-f]{48})", shown)
            if match:
                return match.group(1).decode()
        raise AssertionError("no address line: %r" % shown)

    def stop_under_wine(self):
        os.write(self.terminal, b"\x03")
        try:
            status = self.program.wait(bound(30))
        except subprocess.TimeoutExpired:
            self.program.kill()
            status = "none: it did not end on Ctrl+C"
        os.close(self.terminal)
        return status

    def stop(self):
        """Ends both; fails when the program did not end well (a sanitizer's report among it)."""
        ended = None
        if ARGS.wine and self.program:
            ended = (self.stop_under_wine(), "")
            self.program = None
        for process in (self.program, self.sim):
            if process and process.poll() is None:
                process.terminate()
                try:
                    process.wait(bound(20))
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        if self.program:
            self.program.stdout.close()
            self.err.seek(0)
            ended = (self.program.returncode, self.err.read())
            self.err.close()
        if self.sim.stderr:
            self.sim.stderr.close()
        shutil.rmtree(self.dir, ignore_errors=True)
        if ended and ended[0] != 0:
            raise AssertionError("champbinds ended with status %s:\n%s" % ended)


def roaming_profiles():
    """The profiles file's usual place for a Windows program in the Wine prefix."""
    users = pathlib.Path(ARGS.wineprefix) / "drive_c" / "users"
    for user in users.iterdir():
        if user.name != "Public" and (user / "AppData" / "Roaming").is_dir():
            return user / "AppData" / "Roaming" / "champbinds" / "profiles.json"
    raise AssertionError("no roaming folder in " + str(users))


def new_browser(network=False):
    options = webdriver.ChromeOptions()

    options.binary_location = "/usr/bin/chromium"
    for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                "--window-size=1360,1000", "--lang=en-US"):
        options.add_argument(arg)
    logs = {"browser": "ALL", "performance": "ALL"} if network else {"browser": "ALL"}
    options.set_capability("goog:loggingPrefs", logs)
    return webdriver.Chrome(service=Service(executable_path="/usr/bin/chromedriver"), options=options)


def wait_ready(browser, limit=20):
    """Until the page has its data and has drawn the champions."""
    WebDriverWait(browser, bound(limit)).until(lambda b: b.find_element(By.TAG_NAME, "body").get_attribute("data-ready") == "true")


@contextlib.contextmanager
def served_with_browser(mode=("--edit", "--no-browser"), profiles=None, network=False, extra=(), script="janna"):
    """The program started in `mode` beside the simulator (with `profiles` as its profiles
    file's text, when given) and a browser not yet on its page: (served, address, browser).
    Both are ended after, the program's end checked."""
    served = Served(script, extra)
    browser = None
    try:
        if profiles is not None:
            served.profiles.write_text(profiles, encoding="utf-8")
        address = served.start(mode)
        browser = new_browser(network)
        yield served, address, browser
    finally:
        if browser:
            browser.quit()
        served.stop()


def shot(browser, name):
    """A picture of the page as it is, in the test's output folder."""
    folder = pathlib.Path(ARGS.output)
    folder.mkdir(parents=True, exist_ok=True)
    browser.execute_script("document.activeElement && document.activeElement.blur && document.activeElement.blur()")
    browser.save_screenshot(str(folder / name))


class Helpers:
    def el(self, css):
        return self.browser.find_element(By.CSS_SELECTOR, css)

    def visible_names(self):
        return self.browser.execute_script(
            "return [...document.querySelectorAll('#grid li')].filter((li) => !li.hidden).map((li) => li.dataset.name)")

    def search(self, text):
        box = self.el("#search")
        box.clear()
        box.send_keys(text)

    def open(self, name):
        self.search(name)
        self.browser.execute_script("arguments[0].scrollIntoView({block: 'center'})",
                                    self.el('#grid li[data-name="%s"] button' % name))
        self.el('#grid li[data-name="%s"] button' % name).click()
        wait_until(lambda: self.el("#editor-title").text == name)

    def slot(self, event, slot=0):
        return self.el('button.slot[data-event="%s"][data-slot="%d"]' % (event, slot))

    def waiting(self, event, slot):
        # Asked in one go: the editor is drawn again after every change.
        return self.browser.execute_script(
            "const b = document.querySelector('button.slot[data-event=\"' + arguments[0] + '\"][data-slot=\"' +"
            " arguments[1] + '\"]'); return b !== null && b.classList.contains('recording')", event, str(slot))

    def record(self, event, slot, press):
        self.slot(event, slot).click()
        wait_until(lambda: self.waiting(event, slot))
        press()
        wait_until(lambda: not self.waiting(event, slot) and self.idle())

    def actions(self):
        return ActionChains(self.browser)

    def idle(self):
        return self.browser.execute_script("return (document.body.dataset.busy || '0') === '0'")

    def effect(self, name):
        """What the grid says is in effect for `name`, shown or not."""
        return self.el('#grid li[data-name="%s"] .effect' % name).get_attribute("textContent")

    def cell(self, event, slot=0):
        """A key's words and what it says of its use elsewhere, read in one go."""
        return self.browser.execute_script(
            "const b = document.querySelector('button.slot[data-event=\"' + arguments[0] + '\"][data-slot=\"' +"
            " arguments[1] + '\"]'); if (!b) return null; const also = b.querySelector('.also');"
            " return [b.querySelector('.key').textContent, also ? also.textContent : '']", event, str(slot))

    def label(self, event, slot=0):
        return self.slot(event, slot).get_attribute("aria-label")

    def message(self):
        return self.el("#message").text

    def press(self, css):
        """A click on a button, scrolled to the middle first as a player would (the driver's
        own scrolling leaves what is at the page's end under the bar)."""
        self.browser.execute_script("arguments[0].scrollIntoView({block: 'center'})", self.el(css))
        self.el(css).click()

    def unsaved(self):
        return self.el("#unsaved").text

    def save(self):
        self.el("#save").click()
        wait_until(lambda: self.idle() and not self.message().startswith("Saving"))

    def file(self):
        return json.loads(self.served.profiles.read_text(encoding="utf-8"))

    def set_mode(self, ability, mode):
        Select(self.el("#mode-%d" % ability)).select_by_value(mode)


class Page(unittest.TestCase, Helpers):
    @classmethod
    def setUpClass(cls):
        cls.served = Served()
        cls.address = cls.served.start()
        cls.browser = new_browser()
        cls.browser.get(cls.address)
        wait_ready(cls.browser)

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.served.stop()

    # --- the cases, in order: each builds on the file the ones before saved ---

    def test_01_every_champion_is_found_by_the_names_players_use(self):
        self.search("")
        self.assertEqual(len(self.visible_names()), 170)
        self.assertEqual(self.el("#count").text, "170 champions")
        for query, expected in (("kaisa", ["Kai'Sa"]), ("nunu", ["Nunu & Willump"]), ("LEA S", ["Léa Sørensen"]),
                                ("lea", ["Léa Sørensen", "Zilean"]), ("dr mundo", ["Dr. Mundo"]), ("zzz", []),
                                ("mf", ["Miss Fortune"]), ("tf", ["Twisted Fate"]), ("j4", ["Jarvan IV"]),
                                ("asol", ["Aurelion Sol"]), ("ww", ["Warwick"]), ("tk", ["Tahm Kench"]),
                                ("lb", ["LeBlanc"]), ("gp", ["Gangplank"]), ("kog", ["Kog'Maw"]),
                                ("cait", ["Caitlyn"]), ("mundo", ["Dr. Mundo"])):
            self.search(query)
            self.assertEqual(self.visible_names(), expected, query)
        self.search("jan")
        self.assertEqual(self.effect("Janna"), "built-in profile")
        self.assertEqual(self.effect("Jayce"), "the default")
        # A missing icon leaves the name's initials.
        self.search("lea")
        face = self.el('#grid li[data-name="Léa Sørensen"] .face')
        wait_until(lambda: not face.find_elements(By.TAG_NAME, "img"))
        self.assertEqual(face.text, "LS")
        # Enter opens the only result.
        self.search("mf")
        self.el("#search").send_keys(Keys.ENTER)
        wait_until(lambda: self.el("#editor-title").text == "Miss Fortune")

    def test_02_the_grid_is_one_tab_stop_with_arrow_keys_and_a_link_skips_to_the_editor(self):
        self.search("")
        self.el("#search").click()
        # Search, "Every other champion", the grid (once), then the editor.
        self.actions().send_keys(Keys.TAB, Keys.TAB).perform()
        first = self.browser.switch_to.active_element
        self.assertEqual(first.find_element(By.XPATH, "..").get_attribute("data-name"), "Miss Fortune")
        self.actions().send_keys(Keys.ARROW_RIGHT).perform()
        self.assertEqual(self.browser.switch_to.active_element.find_element(By.XPATH, "..").get_attribute("data-name"),
                         "Mordekaiser")
        self.actions().send_keys(Keys.HOME, Keys.ARROW_DOWN).perform()
        columns = self.browser.execute_script(
            "return getComputedStyle(document.getElementById('grid')).gridTemplateColumns.split(' ').length")
        below = self.browser.switch_to.active_element.find_element(By.XPATH, "..").get_attribute("data-name")
        self.assertEqual(below, self.visible_names()[columns])
        self.actions().send_keys(Keys.ENTER).perform()
        wait_until(lambda: self.el("#editor-title").text == below)
        self.actions().key_down(Keys.SHIFT).send_keys(Keys.TAB).key_up(Keys.SHIFT).perform()
        self.assertEqual(self.browser.switch_to.active_element.find_element(By.XPATH, "..").get_attribute("data-name"),
                         below)  # the grid's one stop is the champion open
        self.actions().send_keys(Keys.TAB).perform()
        self.assertNotEqual(self.browser.switch_to.active_element.tag_name, "button")  # past the grid at once
        # The skip link, first on the page.
        first = self.browser.execute_script(
            "return [...document.querySelectorAll('a[href], button, input, select, textarea')]"
            ".find((e) => e.tabIndex >= 0 && !e.disabled).id")
        self.assertEqual(first, "skip")
        self.browser.execute_script("document.getElementById('skip').focus()")
        self.assertTrue(self.el("#skip").is_displayed())
        self.actions().send_keys(Keys.ENTER).perform()
        wait_until(lambda: self.browser.switch_to.active_element.get_attribute("id") == "editor-title")

    def test_03_a_new_profile_starts_empty_with_a_cast_mode_and_keys_per_ability(self):
        self.open("Ahri")
        self.assertFalse(self.el("#start").get_attribute("hidden"))
        for event in ("evtNormalCastSpell1", "evtNormalCastSpell4", "evtSelfCastSpell2"):
            self.assertEqual(self.cell(event), ["no key", ""])
        self.assertEqual(self.label("evtNormalCastSpell1", 0), "Q, Normal Cast, key: no key")
        self.assertEqual(self.label("evtNormalCastSpell1", 1), "Q, Normal Cast, second key: no key")
        self.assertEqual(self.label("evtSelfCastSpell1", 0), "Q, Normal Cast, self-cast key: no key")
        # Quick Cast on Q, W, E and R by pressing the keys.
        for ability, key in zip(range(1, 5), "qwer"):
            self.set_mode(ability, "quick")
            self.record("evtSmartCastSpell%d" % ability, 0, lambda: self.actions().send_keys(key).perform())
        self.assertEqual(self.cell("evtSmartCastSpell1"), ["Q", ""])
        self.assertEqual(self.label("evtSmartCastSpell1"), "Q, Quick Cast, key: Q")
        self.record("evtSmartCastSpell3", 1,
                    lambda: self.actions().key_down(Keys.SHIFT).send_keys("e").key_up(Keys.SHIFT).perform())
        self.assertEqual(self.cell("evtSmartCastSpell3", 1), ["Shift+E", ""])

        def side_button():
            builder = ActionBuilder(self.browser)
            builder.pointer_action.move_to(self.slot("evtSmartCastSpell1", 1))
            builder.pointer_action.pointer_down(3)  # the back side button
            builder.pointer_action.pointer_up(3)
            builder.perform()

        self.record("evtSmartCastSpell1", 1, side_button)
        self.assertEqual(self.cell("evtSmartCastSpell1", 1), ["Mouse 4", ""])
        self.assertEqual(re.sub(r"[/?#].*$", "", self.browser.current_url[7:]), re.sub(r"[/?#].*$", "", self.address[7:]))
        # A key on two abilities is marked on both, in words; saving is still allowed.
        self.record("evtSmartPlusSelfCastSpell2", 0, lambda: self.actions().send_keys("q").perform())
        self.assertEqual(self.cell("evtSmartPlusSelfCastSpell2"), ["Q", "also Quick Cast on Q"])
        self.assertEqual(self.cell("evtSmartCastSpell1"), ["Q", "also Quick Cast with Self Cast on W"])
        self.assertIn("also Quick Cast on Q", self.label("evtSmartPlusSelfCastSpell2"))
        self.assertEqual(self.unsaved(), "5 unsaved changes")
        self.save()
        self.assertEqual(self.message(), "Saved.")
        self.assertEqual(self.unsaved(), "No unsaved changes")
        # Only what was set: none of the default's keys besides.
        self.assertEqual(self.file(), {"profiles": {"Ahri": {
            "evtSmartCastSpell1": "[q],[Button 4]", "evtSmartCastSpell2": "[w]", "evtSmartCastSpell3": "[e],[Shift][e]",
            "evtSmartCastSpell4": "[r]", "evtSmartPlusSelfCastSpell2": "[q]"}}})
        # Another mode moves the ability's keys, so that each key is bound once.
        self.set_mode(2, "indicator")
        wait_until(lambda: self.cell("evtSmartCastWithIndicatorSpell2") == ["W", ""])
        self.assertEqual(self.cell("evtSmartPlusSelfCastWithIndicatorSpell2")[0], "Q")
        self.save()
        ahri = self.file()["profiles"]["Ahri"]
        self.assertNotIn("evtSmartCastSpell2", ahri)
        self.assertNotIn("evtSmartPlusSelfCastSpell2", ahri)
        self.assertEqual(ahri["evtSmartCastWithIndicatorSpell2"], "[w]")
        self.assertEqual(ahri["evtSmartPlusSelfCastWithIndicatorSpell2"], "[q]")
        self.assertEqual(self.effect("Ahri"), "its own profile")

    def test_03b_keys_are_said_in_words_as_the_client_writes_them(self):
        cases = [("[Shift][e]", "Shift+E"), ("[Button 4]", "Mouse 4"), ("[Button 1]", "Left click"),
                 ("[Button 2]", "Right click"), ("[Ctrl][Button 3]", "Ctrl+Middle click"), ("[Back]", "Backspace"),
                 ("[CapsLock]", "Caps Lock"), ("[Ins]", "Insert"), ("[TAB]", "Tab"), ("[Return]", "Enter"),
                 ("[]]", "]"), ("[Up Arrow]", "Up Arrow"), ("", "no key"), ("null", "no key"),
                 ("[<Unbound>]", "no key")]
        said = self.browser.execute_script(
            "return arguments[0].map((n) => (chords(n).length ? chords(n) : ['']).map(keyWords).join(', '))",
            [notation for notation, _ in cases])
        self.assertEqual(said, [words for _, words in cases])
        # Two keys as the client writes them: with a space, a space inside, a trailing comma.
        self.assertEqual(self.browser.execute_script(
            "return ['[q], [Button 4]', '[Ctrl] [f]', '[Alt][q],'].map((n) => chords(n).filter(Boolean).map(keyWords))"),
            [["Q", "Mouse 4"], ["Ctrl+F"], ["Alt+Q"]])

    def test_04_recording_takes_only_what_was_meant(self):
        self.open("Annie")
        event = "evtNormalCastSpell1"
        table = self.el("#simple").rect
        before = self.slot(event).rect
        self.slot(event).click()
        wait_until(lambda: self.waiting(event, 0))
        self.assertEqual(self.slot(event).rect, before)  # nothing moves: the prompt is in the key
        self.assertEqual(self.el("#simple").rect, table)
        self.assertEqual(self.cell(event)[0], "Press a key…")
        # A second click, and the right button, over the waiting key are no key.
        self.slot(event).click()
        self.actions().context_click(self.slot(event)).perform()
        self.assertTrue(self.waiting(event, 0))
        self.actions().send_keys(Keys.ESCAPE).perform()
        wait_until(lambda: not self.waiting(event, 0))
        self.assertEqual(self.cell(event), ["no key", ""])
        # A click elsewhere cancels; typing in the search box then is only typing.
        self.slot(event).click()
        self.el("#search").click()
        self.assertFalse(self.waiting(event, 0))
        self.search("lux")
        self.assertEqual(self.el("#search").get_attribute("value"), "lux")
        self.open("Annie")
        self.assertEqual(self.cell(event), ["no key", ""])
        # Tab moves on and cancels.
        self.slot(event).click()
        self.actions().send_keys(Keys.TAB).perform()
        self.assertFalse(self.waiting(event, 0))
        self.assertEqual(self.cell(event), ["no key", ""])
        self.assertEqual(self.effect("Annie"), "the default")
        # A key with no name the client is known to use is refused, with its own name.
        self.record(event, 0, lambda: self.actions().send_keys(Keys.NUMPAD5).perform())
        self.assertTrue(self.message().startswith("Numpad 5 has no name the client is known to use"), self.message())
        self.assertEqual(self.cell(event), ["no key", ""])
        # Tab, Escape and the left and right buttons come from the list.
        for name, words in (("Tab", "Tab"), ("Esc", "Esc"), ("Button 1", "Left click"), ("Back", "Backspace")):
            self.slot(event).click()
            Select(self.el("#named")).select_by_value(name)
            self.el("#named-set").click()
            wait_until(lambda: self.cell(event)[0] == words and self.idle())
        Select(self.el("#named-with")).select_by_value("Shift")
        Select(self.el("#named")).select_by_value("Button 2")
        self.el("#named-set").click()
        wait_until(lambda: self.cell(event)[0] == "Shift+Right click")
        # Delete and Backspace clear, waiting or not.
        self.slot(event).click()
        self.actions().send_keys(Keys.DELETE).perform()
        wait_until(lambda: self.cell(event)[0] == "no key" and self.idle())
        self.record("evtSelfCastSpell1", 0, lambda: self.actions().send_keys("a").perform())
        self.slot("evtSelfCastSpell1").send_keys(Keys.BACKSPACE)
        wait_until(lambda: self.cell("evtSelfCastSpell1")[0] == "no key" and self.idle())
        self.save()
        self.assertEqual(self.file()["profiles"]["Annie"], {})  # made by the first key, then emptied
        # Leaving with unsaved changes asks.
        self.record("evtSelfCastSpell1", 0, lambda: self.actions().send_keys("a").perform())
        asks = self.browser.execute_script(
            "const e = new Event('beforeunload', {cancelable: true}); window.dispatchEvent(e); return e.defaultPrevented")
        self.assertTrue(asks)
        self.assertEqual(self.cell("evtSelfCastSpell1")[0], "A")
        self.slot("evtSelfCastSpell1").send_keys(Keys.DELETE)
        wait_until(lambda: self.unsaved() == "No unsaved changes")

    def test_05_groups_the_default_reset_remove_rename_delete_and_undo(self):
        self.open("Lux")
        Select(self.el("#uses")).select_by_value("new")
        self.el("#group-name").send_keys("mages")
        self.el("#make-group").click()
        wait_until(lambda: 'group "mages"' in self.el("#effect").text)
        self.record("evtNormalCastSpell1", 0, lambda: self.actions().send_keys("q").perform())
        self.open("Xerath")
        Select(self.el("#uses")).select_by_value("group:mages")
        wait_until(lambda: self.cell("evtNormalCastSpell1")[0] == "Q")
        self.assertEqual(self.el("#members").text.split("\n")[0], 'The group "mages" is for 2 champions:')
        self.assertEqual(self.effect("Xerath"), 'group "mages"')
        # A champion's own name is no group's.
        self.open("Zed")
        Select(self.el("#uses")).select_by_value("new")
        self.el("#group-name").send_keys("Lux")
        self.el("#make-group").click()
        self.assertIn("is a champion's name", self.message())
        # Renamed; a member removed, and the removal undone.
        self.open("Lux")
        self.el("#rename").click()
        self.el("#rename-to").clear()
        self.el("#rename-to").send_keys("casters")
        self.el("#rename-done").click()
        wait_until(lambda: self.effect("Lux") == 'group "casters"')
        self.el('#members button[aria-label="Remove Xerath from the group \\"casters\\""]').click()
        wait_until(lambda: self.effect("Xerath") == "the default")
        self.el("#undo").click()
        wait_until(lambda: self.effect("Xerath") == 'group "casters"')
        self.save()
        saved = self.file()
        self.assertEqual(saved["champions"], {"Lux": "casters", "Xerath": "casters"})
        self.assertEqual(saved["profiles"]["casters"], {"evtNormalCastSpell1": "[q]"})
        # Deleted, and undone.
        self.el("#delete-group").click()
        wait_until(lambda: self.effect("Lux") == "the default")
        self.assertEqual(self.effect("Xerath"), "the default")
        self.el("#undo").click()
        wait_until(lambda: self.effect("Lux") == 'group "casters"')
        # "Every other champion" edits the "default" profile.
        self.el("#others").click()
        wait_until(lambda: self.el("#editor-title").text == "Every other champion")
        self.record("evtNormalCastSpell4", 0, lambda: self.actions().send_keys("r").perform())
        self.assertEqual(self.effect("Zed"), "your default")
        self.save()
        self.assertEqual(self.file()["profiles"]["default"], {"evtNormalCastSpell4": "[r]"})
        # Reset takes a champion back to the default, and Undo brings its profile back.
        self.open("Ahri")
        self.el("#reset").click()
        wait_until(lambda: self.effect("Ahri") == "your default")
        self.el("#undo").click()
        wait_until(lambda: self.effect("Ahri") == "its own profile")
        self.assertEqual(self.unsaved(), "No unsaved changes")

    def test_06_a_profile_is_copied_and_pasted_as_text_and_a_wrong_one_refused(self):
        self.open("Ahri")
        self.press("#copy")
        copied = json.loads(self.el("#text").get_attribute("value"))
        self.assertEqual(copied["evtSmartCastSpell1"], "[q],[Button 4]")
        self.open("Jayce")
        for text, why in (('{"evtCastSpel1": "[q]"}', "evtCastSpel1"), ('{"evtCastSpell1": "q"}', "notation"),
                          ("not json", "not JSON")):
            self.press("#paste")
            self.el("#text").send_keys(text)
            self.press("#use-text")
            wait_until(lambda: self.message().startswith("The pasted text is not a profile"))
            self.assertIn(why, self.message())
            self.assertEqual(self.effect("Jayce"), "your default")
        self.press("#paste")
        self.el("#text").clear()
        self.el("#text").send_keys(json.dumps(copied))
        self.press("#use-text")
        wait_until(lambda: (self.cell("evtSmartCastSpell1") or [""])[0] == "Q")
        self.save()
        self.assertEqual(self.file()["profiles"]["Jayce"], copied)

    def test_07_take_shows_what_it_changes_asks_and_can_be_undone(self):
        self.open("Xerath")
        self.el("#take").click()
        wait_until(lambda: self.idle() and (self.el("#take-box").is_displayed() or "client" in self.message()), 30)
        text = self.el("#take-text").text
        self.assertIn('of the group "casters" (Lux, Xerath):', text)
        self.assertIn("Q, Normal Cast: Q → no key", self.el("#take-list").text)
        self.assertEqual(self.file()["profiles"]["casters"], {"evtNormalCastSpell1": "[q]"})  # asked first
        self.el("#take-use").click()
        wait_until(lambda: self.el("#take-box").get_attribute("hidden") is not None)
        self.assertEqual(self.el("#view-all").get_attribute("aria-pressed"), "true")  # the client's keys fit no form
        self.assertIn("Shown as all events", self.el("#why-all").text)
        self.assertEqual(self.cell("evtCastSpell1")[0], "Q")
        self.el("#undo").click()
        wait_until(lambda: self.cell("evtNormalCastSpell1") is not None and self.cell("evtNormalCastSpell1")[0] == "Q")
        self.assertEqual(self.unsaved(), "No unsaved changes")

    def test_08_the_bar_stays_in_view_counts_changes_and_ctrl_s_saves(self):
        self.browser.set_window_size(1366, 768)
        self.search("")
        self.open("Zilean")  # low in the grid
        bar, height = self.browser.execute_script(
            "const r = document.getElementById('bar').getBoundingClientRect(); return [[r.top, r.bottom], window.innerHeight]")
        self.assertGreaterEqual(bar[0], 0)
        self.assertLessEqual(bar[1], height + 1)
        self.record("evtNormalCastSpell2", 0, lambda: self.actions().send_keys("w").perform())
        self.assertEqual(self.unsaved(), "1 unsaved change")
        self.assertEqual(self.browser.execute_script("return document.getElementById('save').disabled"), False)
        self.actions().key_down(Keys.CONTROL).send_keys("s").key_up(Keys.CONTROL).perform()
        wait_until(lambda: self.message() == "Saved.")
        self.assertEqual(self.file()["profiles"]["Zilean"], {"evtNormalCastSpell2": "[w]"})
        self.browser.set_window_size(1360, 1000)

    def test_09_keep_running_is_the_file_setting(self):
        switch = self.el("#keep-running")
        self.assertFalse(switch.is_selected())
        # Start with Windows is the tray program's: a run of champbinds shows no such switch.
        self.assertFalse(self.el("#start-switch").is_displayed())
        switch.send_keys(Keys.SPACE)
        self.save()
        self.assertIs(self.file()["keepRunning"], True)

    def test_10_changes_are_kept_after_another_program_changed_the_file(self):
        on_disk = self.file()
        on_disk["profiles"]["Ahri"]["evtSmartCastSpell4"] = "[t]"  # changed on both sides
        on_disk["profiles"]["Zed"] = {"evtNormalCastSpell1": "[z]"}  # only there
        self.served.profiles.write_text(json.dumps(on_disk, indent=2), encoding="utf-8")
        self.open("Ahri")
        self.record("evtSmartCastSpell4", 0, lambda: self.actions().send_keys("d").perform())
        self.open("Jinx")  # only here
        self.record("evtNormalCastSpell3", 0, lambda: self.actions().send_keys("e").perform())
        self.save()
        wait_until(lambda: self.el("#conflicts").is_displayed())
        sides = self.el("#conflict-list").text
        self.assertIn('The profile "Ahri"', sides)
        self.assertIn("R, Quick Cast: D", sides)
        self.assertIn("R, Quick Cast: T", sides)
        self.assertTrue(self.el("#save").get_attribute("disabled"))
        shot(self.browser, "conflict.png")
        self.el('#conflict-list button[data-pick="mine"]').click()
        wait_until(lambda: not self.el("#conflicts").is_displayed())
        self.save()
        saved = self.file()
        self.assertEqual(saved["profiles"]["Ahri"]["evtSmartCastSpell4"], "[d]")
        self.assertEqual(saved["profiles"]["Zed"], {"evtNormalCastSpell1": "[z]"})
        self.assertEqual(saved["profiles"]["Jinx"], {"evtNormalCastSpell3": "[e]"})

    def test_11_no_serious_accessibility_violation_in_the_grid_and_the_editor(self):
        self.open("Ahri")
        self.search("")
        shot(self.browser, "editor.png")
        axe = (HERE / "node_modules" / "axe-core" / "axe.min.js").read_text(encoding="utf-8")
        self.browser.execute_script(axe)
        for view in ("#view-simple", "#view-all"):
            self.el(view).click()
            result = self.browser.execute_async_script(
                "const done = arguments[arguments.length - 1];"
                "axe.run(document, {resultTypes: ['violations']}).then((r) => done(r.violations))"
                ".catch((e) => done([{id: 'axe failed', impact: 'critical', description: String(e)}]));")
            serious = [(v["id"], v["description"], [n["target"] for n in v.get("nodes", [])][:3])
                       for v in result if v.get("impact") in ("serious", "critical")]
            self.assertEqual(serious, [], view)

    def test_12_the_page_loads_nothing_from_elsewhere_and_breaks_no_policy(self):
        # Refused saves and checks are answers the page shows; a policy broken or a script
        # failing is not.
        errors = [entry for entry in self.browser.get_log("browser")
                  if entry["level"] == "SEVERE" and entry.get("source") != "network"]
        self.assertEqual(errors, [])


class OwnPage(unittest.TestCase, Helpers):
    """Cases with a program, a file and a browser of their own."""

    def serve(self, profiles=None, extra=(), mode=("--edit", "--no-browser")):
        context = served_with_browser(mode, profiles=profiles, extra=extra)
        self.served, address, self.browser = context.__enter__()
        self.addCleanup(context.__exit__, None, None, None)
        self.browser.get(address)
        wait_ready(self.browser)

    def test_a_file_with_a_mistake_shows_a_banner_until_fixed_and_loaded_again(self):
        broken = '{\n  "profiles": {\n    "Ahri": { "evtNormalCastSpell1": "[q]", },\n  }\n}\n'
        self.serve(broken)
        banner = self.el("#banner-text").text
        self.assertIn("line 3: a comma before `}`; remove it", banner)
        self.assertNotIn("syntax error", banner)
        self.assertEqual(self.el("#banner-folder").text, str(self.served.profiles.parent))
        self.assertNotEqual(self.effect("Aatrox"), "the default")
        self.open("Ahri")
        self.assertIn("Editing is closed", self.el("#effect").text)
        self.assertFalse(self.browser.find_elements(By.CSS_SELECTOR, "button.slot"))
        shot(self.browser, "banner.png")
        self.served.profiles.write_text(broken.replace('"[q]", }', '"[q]" }').replace("},\n  }", "}\n  }"),
                                        encoding="utf-8")
        self.assertTrue(self.el("#banner").is_displayed())  # until Load again
        self.el("#load-again").click()
        wait_until(lambda: not self.el("#banner").is_displayed())
        self.assertEqual(self.effect("Ahri"), "its own profile")
        self.assertEqual(self.cell("evtNormalCastSpell1")[0], "Q")

    def test_a_misspelt_name_is_said_at_load_with_the_nearest_and_is_no_group(self):
        self.serve('{ "profiles": { "Ahrii": { "evtNormalCastSpell1": "[q]" } } }\n')
        self.assertIn('"Ahrii" in the file matches no champion: did you mean "Ahri"?', self.el("#notice").text)
        self.open("Annie")
        self.assertNotIn("Ahrii", self.el("#uses").text)

    def test_champions_named_like_a_prototypes_members_are_only_names(self):
        names = ("__proto__", "constructor", "toString")
        self.serve('{ "profiles": { "__proto__": { "evtNormalCastSpell1": "[q]" } } }\n', extra=names)
        self.assertEqual(self.effect("__proto__"), "its own profile")
        self.assertEqual(self.effect("constructor"), "the default")
        self.open("constructor")
        self.record("evtNormalCastSpell2", 0, lambda: self.actions().send_keys("w").perform())
        self.open("__proto__")
        self.assertEqual(self.cell("evtNormalCastSpell1")[0], "Q")
        self.save()
        self.assertEqual(self.file()["profiles"], {"__proto__": {"evtNormalCastSpell1": "[q]"},
                                                   "constructor": {"evtNormalCastSpell2": "[w]"}})

    def test_no_champion_list_is_said_in_a_sentence(self):
        context = served_with_browser(script="ddragon-empty")
        self.served, address, self.browser = context.__enter__()
        self.addCleanup(context.__exit__, None, None, None)
        self.browser.get(address)
        wait_until(lambda: "Internet connection" in self.el("body").text, 30)
        self.assertNotIn("resolve", self.el("body").text)

    def test_the_client_closed_and_the_program_ended_are_said_in_words_and_changes_kept(self):
        self.serve()
        self.served.sim.terminate()
        self.served.sim.wait(20)
        self.open("Ahri")
        self.el("#take").click()
        wait_until(lambda: self.idle() and "client" in self.message(), 60)
        self.assertEqual(self.message(), "Open the League client, then try again.")
        self.record("evtNormalCastSpell1", 0, lambda: self.actions().send_keys("q").perform())
        self.served.program.terminate()
        self.served.program.wait(20)
        self.el("#save").click()
        try:
            wait_until(lambda: self.message().startswith("champbinds has ended"), 45)
        except AssertionError:
            import socket, urllib.parse
            port = urllib.parse.urlsplit(self.browser.current_url).port
            try:
                socket.create_connection(("127.0.0.1", port), 2).close()
                open_ = "accepts"
            except OSError as e:
                open_ = str(e)
            raise AssertionError("said: %r, unsaved: %r, port %s %s, status %s" % (
                self.message(), self.unsaved(), port, open_, self.served.program.returncode))
        self.assertIn("Your unsaved changes stay in this tab", self.message())
        self.assertEqual(self.unsaved(), "1 unsaved change")
        self.assertEqual(self.cell("evtNormalCastSpell1")[0], "Q")

    def test_at_800_by_600_no_key_is_cut(self):
        self.serve('{ "profiles": { "Ahri": { "evtSmartCastSpell1": "[Shift][Button 4],[Ctrl][Button 5]",'
                   ' "evtSmartPlusSelfCastSpell1": "[Alt][Right Arrow]" } } }\n')
        self.browser.set_window_size(800, 600)
        self.open("Ahri")
        cut = self.browser.execute_script(
            "return [...document.querySelectorAll('button.slot, #simple select')].filter((b) =>"
            " b.scrollWidth > b.clientWidth + 1 || b.getBoundingClientRect().right > document.documentElement.clientWidth)"
            ".map((b) => b.getAttribute('aria-label'))")
        self.assertEqual(cut, [])
        self.assertEqual(self.cell("evtSmartCastSpell1", 1)[0], "Ctrl+Mouse 5")
        self.browser.execute_script("document.getElementById('editor').scrollIntoView()")
        shot(self.browser, "editor-800x600.png")


class KeepingPage(unittest.TestCase):
    """A keeping run's page shows what it does, in words."""

    def test_the_phases_the_profile_sent_and_the_own_keys_back(self):
        # Named, the profiles file must be there.
        script = pathlib.Path(tempfile.mkdtemp(prefix="champbinds-script-")) / "game"
        self.addCleanup(shutil.rmtree, script.parent, True)
        script.write_text("1 nogame\n1 Lobby\n3 ChampSelect champion=40\n3 InProgress\n3 EndOfGame\n0 Lobby\n")
        with served_with_browser(("--keep-running",), profiles='{ "profiles": {} }\n', script=str(script)) as (_, address, browser):
            browser.get(address)
            wait_ready(browser)
            live = lambda: browser.find_element(By.ID, "live").text
            wait_until(lambda: "in champion select" in live(), 60)
            self.assertTrue(live().startswith("champbinds is keeping running beside the client"))
            # The switch is the file's setting, which this file leaves off.
            self.assertFalse(browser.find_element(By.ID, "keep-running").is_selected())
            wait_until(lambda: 'Janna: the profile "janna" is in the client.' in live(), 60)
            try:
                wait_until(lambda: "After Janna, your own keys are back." in live(), 90)
            except AssertionError:
                raise AssertionError(live())
            self.assertNotIn("EndOfGame", live())


class ServerPage(unittest.TestCase):
    """The server beside many tabs and another run, as a browser meets it."""

    def test_eight_tabs_and_reloads_leave_a_new_tab_ready(self):
        with served_with_browser(("--keep-running",), profiles='{ "profiles": {} }\n') as (_, address, browser):
            browser.get(address)
            wait_ready(browser)
            page = re.sub(r"\?token=.*", "", address)
            for _ in range(7):
                browser.switch_to.new_window("tab")
                browser.get(page)
                wait_ready(browser)
            for handle in browser.window_handles:
                browser.switch_to.window(handle)
                browser.refresh()
                browser.refresh()
            browser.switch_to.new_window("tab")
            began = time.monotonic()
            browser.get(page)
            wait_ready(browser, 10)  # a bound on a hang; it takes well under 2 s
            print("a ninth tab beside eight was ready in %.2f s" % (time.monotonic() - began), file=sys.stderr)
            live = lambda: browser.find_element(By.ID, "live").text
            wait_until(lambda: "League client found" in live(), 30)

    def test_two_runs_pages_live_side_by_side_in_one_browser(self):
        with served_with_browser() as (served, address, browser):
            other = subprocess.Popen(
                [ARGS.champbinds, "--edit", "--no-browser", "--profiles", str(served.dir / "other.json")],
                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, text=True,
                env=dict(os.environ, PATH=str(served.listing) + os.pathsep + os.environ["PATH"],
                         XDG_CONFIG_HOME=str(served.dir / "config")))
            try:
                second = re.search(r"http://\S+", other.stdout.readline()).group(0)
                browser.get(address)
                wait_ready(browser)
                first = browser.current_window_handle
                browser.switch_to.new_window("tab")
                browser.get(second)
                wait_ready(browser)
                names = sorted(c["name"] for c in browser.get_cookies())
                self.assertEqual(len(names), 2, names)
                self.assertTrue(all(n.startswith("champbinds-") for n in names), names)
                for handle in (first, browser.current_window_handle):
                    browser.switch_to.window(handle)
                    browser.refresh()
                    wait_ready(browser)
                    time.sleep(2.5)  # a question of the live state, at least
                    self.assertNotIn("has ended", browser.find_element(By.TAG_NAME, "body").text)
            finally:
                other.terminate()
                other.wait(20)
                other.stdout.close()


class WindowsPage(unittest.TestCase):
    """champbinds.exe under Wine serves the page to the Linux browser."""

    def test_a_save_lands_in_the_roaming_profiles_file(self):
        with served_with_browser() as (served, address, browser):
            path = served.profiles
            self.addCleanup(lambda: path.unlink(missing_ok=True))
            path.unlink(missing_ok=True)
            browser.get(address)
            wait_ready(browser, 60)
            self.assertEqual(len(browser.find_elements(By.CSS_SELECTOR, "#grid li")), 170)
            browser.find_element(By.CSS_SELECTOR, '#grid li[data-name="Ahri"] button').click()
            slot = browser.find_element(By.CSS_SELECTOR, 'button.slot[data-event="evtNormalCastSpell3"][data-slot="0"]')
            slot.click()
            ActionChains(browser).key_down(Keys.SHIFT).send_keys("e").key_up(Keys.SHIFT).perform()
            wait_until(lambda: not browser.find_element(By.ID, "save").get_attribute("disabled"))
            browser.find_element(By.ID, "save").click()
            wait_until(lambda: browser.find_element(By.ID, "message").text.startswith("Saved"), 30)
            saved = json.loads(path.read_text(encoding="utf-8"))
            self.assertEqual(saved["profiles"]["Ahri"], {"evtNormalCastSpell3": "[Shift][e]"})


def screenshot(path):
    profiles = json.dumps({
        "profiles": {
            "default": {"evtSmartCastWithIndicatorSpell1": "[q]", "evtSmartCastWithIndicatorSpell2": "[w]"},
            "Lee Sin": {"evtSmartCastSpell1": "[q],[Button 4]", "evtSmartCastSpell2": "[w]", "evtNormalCastSpell3": "[e]",
                        "evtSelfCastSpell3": "[Alt][e]", "evtSmartCastSpell4": "[r]", "evtSmartPlusSelfCastSpell2": "[Shift][w]"},
            "mages": {"evtSmartCastSpell1": "[q]", "evtSmartCastSpell2": "[w]"}},
        "champions": {"Lux": "mages", "Xerath": "mages"}}, indent=2)
    with served_with_browser(profiles=profiles) as (_, address, browser):
        browser.set_window_size(1280, 860)
        browser.get(address)
        wait_ready(browser)
        browser.find_element(By.CSS_SELECTOR, '#grid li[data-name="Lee Sin"] button').click()
        ActionChains(browser).move_to_element(browser.find_element(By.TAG_NAME, "h1")).perform()
        browser.execute_script(
            "const grid = document.getElementById('grid');"
            "grid.scrollTop = document.querySelector('#grid li[data-name=\"Lee Sin\"]').offsetTop - grid.offsetTop - 120;"
            "window.scrollTo(0, 0); document.activeElement.blur();")
        time.sleep(1.5)  # the icons
        browser.save_screenshot(str(path))


def parse_arguments():
    """The options (see the top), and what is left for unittest."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--clientsim", required=True)
    parser.add_argument("--champbinds", required=True)
    parser.add_argument("--ddragon-port", required=True, type=int)
    parser.add_argument("--fixture", required=True)
    parser.add_argument("--screenshot")
    parser.add_argument("--wine")
    parser.add_argument("--wineprefix")
    parser.add_argument("--slowdown", type=int, default=1, help="how many times slower this build runs")
    parser.add_argument("--output", default="page-browser", help="the folder for the screenshots")
    return parser.parse_known_args()


def main():
    global ARGS
    ARGS, rest = parse_arguments()
    if ARGS.screenshot:
        screenshot(ARGS.screenshot)
        return 0
    named = [arg for arg in rest if not arg.startswith("-")]  # cases named: only those
    cases = named or (["WindowsPage"] if ARGS.wine else ["Page", "OwnPage", "KeepingPage", "ServerPage"])
    options = [arg for arg in rest if arg.startswith("-")]
    program = unittest.main(argv=[sys.argv[0]] + cases + options, exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
