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
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions.action_builder import ActionBuilder
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select, WebDriverWait

import champions

HERE = pathlib.Path(__file__).resolve().parent
ARGS = None


def wait_until(what, limit=15.0):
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

    def __init__(self, script="janna"):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="champbinds-page-"))
        self.listing = self.dir / "listing"
        self.listing.mkdir()
        self.profiles = self.dir / "profiles.json"
        list_path = self.dir / "champion.json"
        list_path.write_text(json.dumps(champions.champion_list(ARGS.fixture), ensure_ascii=False), encoding="utf-8")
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
        end = time.monotonic() + 60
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
            status = self.program.wait(30)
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
                    process.wait(20)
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
    WebDriverWait(browser, limit).until(lambda b: b.find_element(By.TAG_NAME, "body").get_attribute("data-ready") == "true")


@contextlib.contextmanager
def served_with_browser(mode=("--edit", "--no-browser"), profiles=None, network=False):
    """The program started in `mode` beside the simulator (with `profiles` as its profiles
    file's text, when given) and a browser not yet on its page: (served, address, browser).
    Both are ended after, the program's end checked."""
    served = Served()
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


class Page(unittest.TestCase):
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

    # --- helpers ---

    def el(self, css):
        return self.browser.find_element(By.CSS_SELECTOR, css)

    def visible_names(self):
        return [li.get_attribute("data-name") for li in self.browser.find_elements(By.CSS_SELECTOR, "#grid li")
                if li.is_displayed()]

    def search(self, text):
        box = self.el("#search")
        box.clear()
        box.send_keys(text)

    def open(self, name):
        self.search(name)
        item = self.el('#grid li[data-name="%s"] button' % name)
        item.click()
        wait_until(lambda: self.el("#editor-title").text == name)

    def slot(self, event, slot=0):
        return self.el('button.slot[data-event="%s"][data-slot="%d"]' % (event, slot))

    def recording(self, event, slot):
        # Asked in one go: the editor is drawn again after every change.
        return self.browser.execute_script(
            "const b = document.querySelector('button.slot[data-event=\"' + arguments[0] + '\"][data-slot=\"' +"
            " arguments[1] + '\"]'); return b !== null && b.classList.contains('recording')", event, str(slot))

    def record(self, event, slot, press):
        self.slot(event, slot).click()
        wait_until(lambda: self.recording(event, slot))
        press()
        wait_until(lambda: not self.recording(event, slot) and self.idle())

    def idle(self):
        return self.browser.execute_script("return (document.body.dataset.busy || '0') === '0'")

    def effect(self, name):
        """What the grid says is in effect for `name`, shown or not."""
        return self.el('#grid li[data-name="%s"] .effect' % name).get_attribute("textContent")

    def cell_text(self, event):
        # Read in one go: the editor is drawn again after every change.
        return self.browser.execute_script(
            "return [...document.querySelectorAll('button.slot[data-event=\"' + arguments[0] + '\"]')]"
            ".map((b) => b.textContent)", event)

    def message(self):
        return self.el("#message").text

    def save(self):
        self.el("#save").click()
        wait_until(lambda: self.message().startswith(("Saved", "the profiles file changed", "Not saved")))

    def file(self):
        return json.loads(self.served.profiles.read_text(encoding="utf-8"))

    # --- the cases, in order: each builds on the file the ones before saved ---

    def test_1_every_champion_is_shown_and_found_ignoring_case_and_accents(self):
        self.search("")
        self.assertEqual(len(self.visible_names()), 170)
        self.assertEqual(self.el("#count").text, "170 champions")
        for query, expected in (("kaisa", ["Kai'Sa"]), ("nunu", ["Nunu & Willump"]), ("LEA S", ["Léa Sørensen"]),
                                ("lea s", ["Léa Sørensen"]), ("lea", ["Léa Sørensen", "Zilean"]), ("dr mundo", ["Dr. Mundo"]), ("zzz", [])):
            self.search(query)
            self.assertEqual(self.visible_names(), expected, query)
        # Each says which profile is in effect: Janna has a built-in one, the rest the default.
        self.search("jan")
        self.assertEqual(self.effect("Janna"), "built-in profile")
        self.assertEqual(self.effect("Jayce"), "the default")
        # A missing icon leaves the name's initials.
        self.search("lea")
        face = self.el('#grid li[data-name="Léa Sørensen"] .face')
        wait_until(lambda: not face.find_elements(By.TAG_NAME, "img"))
        self.assertEqual(face.text, "LS")

    def test_2_keys_are_recorded_as_they_are_pressed(self):
        # From the search box to a champion's profile by the keyboard alone.
        self.search("ahri")
        ActionChains(self.browser).send_keys(Keys.TAB).perform()
        self.assertEqual(self.browser.switch_to.active_element.text.split("\n")[1], "Ahri")
        ActionChains(self.browser).send_keys(Keys.ENTER).perform()
        wait_until(lambda: self.el("#editor-title").text == "Ahri")
        self.assertEqual(self.browser.switch_to.active_element, self.el("#editor-title"))

        actions = lambda: ActionChains(self.browser)
        self.record("evtSmartCastSpell3", 0,
                    lambda: actions().key_down(Keys.SHIFT).send_keys("e").key_up(Keys.SHIFT).perform())
        self.assertEqual(self.cell_text("evtSmartCastSpell3"), ["[Shift][e]", "+"])

        def side_button():
            builder = ActionBuilder(self.browser)
            builder.pointer_action.move_to(self.slot("evtCastSpell1", 1))
            builder.pointer_action.pointer_down(3)  # the back side button
            builder.pointer_action.pointer_up(3)
            builder.perform()

        self.record("evtCastSpell1", 0, lambda: actions().send_keys("q").perform())
        self.record("evtCastSpell1", 1, side_button)
        self.assertEqual(self.cell_text("evtCastSpell1"), ["[q]", "[Button 4]"])
        self.record("evtSelfCastSpell4", 0,
                    lambda: actions().key_down(Keys.CONTROL).send_keys("f").key_up(Keys.CONTROL).perform())
        self.assertEqual(self.cell_text("evtSelfCastSpell4"), ["[Ctrl][f]", "+"])
        self.assertEqual(self.effect("Ahri"), "its own profile")

        # A key the client's name of is not known is refused, never guessed.
        self.record("evtNormalCastSpell2", 0, lambda: actions().send_keys(Keys.NUMPAD5).perform())
        self.assertIn("not known here", self.message())
        self.assertEqual(self.cell_text("evtNormalCastSpell2"), ["none", "+"])

        # From the keyboard alone: to the cell, Enter, the key; Delete takes it away again.
        self.slot("evtSmartCastSpell1", 0).send_keys(Keys.ENTER)
        wait_until(lambda: self.recording("evtSmartCastSpell1", 0))
        actions().send_keys("1").perform()
        wait_until(lambda: self.cell_text("evtSmartCastSpell1")[0] == "[1]")
        wait_until(lambda: self.browser.switch_to.active_element == self.slot("evtSmartCastSpell1", 0))
        self.browser.switch_to.active_element.send_keys(Keys.DELETE)
        wait_until(lambda: self.cell_text("evtSmartCastSpell1")[0] == "none")

        self.save()
        self.assertEqual(self.message(), "Saved.")
        # On top of the keys that were in effect (the default's), each new one after them.
        self.assertEqual(self.file(), {"profiles": {"Ahri": {
            "evtSmartCastWithIndicatorSpell1": "[q]", "evtSmartCastWithIndicatorSpell2": "[w]",
            "evtSmartCastWithIndicatorSpell3": "[e]", "evtSmartCastWithIndicatorSpell4": "[r]",
            "evtSmartCastSpell3": "[Shift][e]", "evtCastSpell1": "[q],[Button 4]", "evtSelfCastSpell4": "[Ctrl][f]"}}})
        self.assertEqual(list(self.file()["profiles"]["Ahri"])[-3:],
                         ["evtSmartCastSpell3", "evtCastSpell1", "evtSelfCastSpell4"])

    def test_3_a_group_gives_several_champions_one_profile(self):
        self.open("Lux")
        Select(self.el("#uses")).select_by_value("new")
        self.el("#group-name").send_keys("mages")
        self.el("#make-group").click()
        wait_until(lambda: 'group "mages"' in self.el("#effect").text)
        self.record("evtSmartCastSpell1", 0, lambda: ActionChains(self.browser).send_keys("q").perform())
        self.open("Xerath")
        Select(self.el("#uses")).select_by_value("group:mages")
        wait_until(lambda: self.cell_text("evtSmartCastSpell1")[0] == "[q]")
        self.search("")
        self.assertEqual(self.effect("Xerath"), 'group "mages"')
        # A champion's own name is no group's.
        self.open("Zed")
        Select(self.el("#uses")).select_by_value("new")
        self.el("#group-name").send_keys("Lux")
        self.el("#make-group").click()
        self.assertIn("is a champion's name", self.message())
        self.save()
        saved = self.file()
        self.assertEqual(saved["champions"], {"Lux": "mages", "Xerath": "mages"})
        self.assertEqual(saved["profiles"]["mages"], {
            "evtSmartCastWithIndicatorSpell1": "[q]", "evtSmartCastWithIndicatorSpell2": "[w]",
            "evtSmartCastWithIndicatorSpell3": "[e]", "evtSmartCastWithIndicatorSpell4": "[r]",
            "evtSmartCastSpell1": "[q]"})
        self.assertEqual(list(saved["profiles"]), ["Ahri", "mages"])

    def test_4_a_profile_is_copied_and_pasted_as_text_and_a_wrong_one_refused(self):
        self.open("Ahri")
        self.el("#copy").click()
        copied = json.loads(self.el("#text").get_attribute("value"))
        self.assertEqual(copied["evtCastSpell1"], "[q],[Button 4]")

        self.open("Annie")
        for text, why in (('{"evtCastSpel1": "[q]"}', "evtCastSpel1"), ('{"evtCastSpell1": "q"}', "notation"),
                          ("not json", "not JSON")):
            self.el("#paste").click()
            self.el("#text").send_keys(text)
            self.el("#use-text").click()
            wait_until(lambda: self.message().startswith("The pasted text is not a profile"))
            self.assertIn(why, self.message())
            self.assertEqual(self.effect("Annie"), "the default")
        self.el("#paste").click()
        self.el("#text").clear()
        self.el("#text").send_keys(json.dumps(copied))
        self.el("#use-text").click()
        wait_until(lambda: self.cell_text("evtCastSpell1") == ["[q]", "[Button 4]"])
        self.save()
        self.assertEqual(self.file()["profiles"]["Annie"], copied)

    def test_5_the_keys_the_client_has_now_are_taken(self):
        self.open("Jinx")
        self.el("#take").click()
        wait_until(lambda: "in the editor" in self.message() or "Unable" in self.message(), 30)
        self.assertIn("in the editor", self.message())
        self.save()
        # The simulated player's own keys: their smart cast of Q.
        self.assertEqual(self.file()["profiles"]["Jinx"].get("evtCastSpell1"), "[q]")

    def test_6_keep_running_is_a_switch(self):
        switch = self.el("#keep-running")
        self.assertFalse(switch.is_selected())
        # Start with Windows is the tray program's: a run of champbinds shows no such switch.
        self.assertFalse(self.el("#start-switch").is_displayed())
        switch.send_keys(Keys.SPACE)
        self.save()
        self.assertIs(self.file()["keepRunning"], True)

    def test_7_a_file_changed_in_notepad_is_never_overwritten(self):
        edited = self.served.profiles.read_text(encoding="utf-8").replace('"[Shift][e]"', '"[Alt][e]"')
        self.served.profiles.write_text(edited, encoding="utf-8")
        self.open("Zed")
        self.record("evtCastSpell2", 0, lambda: ActionChains(self.browser).send_keys("w").perform())
        self.save()
        self.assertIn("changed on disk", self.message())
        self.assertEqual(self.served.profiles.read_text(encoding="utf-8"), edited)
        self.el("#reload").click()
        wait_until(lambda: self.message() == "")
        self.open("Ahri")
        self.assertEqual(self.cell_text("evtSmartCastSpell3")[0], "[Alt][e]")
        self.assertEqual(self.effect("Zed"), "the default")

    def test_8_no_serious_accessibility_violation_in_the_grid_and_the_editor(self):
        self.open("Ahri")
        self.search("")
        axe = (HERE / "node_modules" / "axe-core" / "axe.min.js").read_text(encoding="utf-8")
        self.browser.execute_script(axe)
        result = self.browser.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "axe.run(document, {resultTypes: ['violations']}).then((r) => done(r.violations))"
            ".catch((e) => done([{id: 'axe failed', impact: 'critical', description: String(e)}]));")
        serious = [(v["id"], v["description"], [n["target"] for n in v.get("nodes", [])][:3])
                   for v in result if v.get("impact") in ("serious", "critical")]
        self.assertEqual(serious, [])

    def test_9_the_page_loads_nothing_from_elsewhere_and_breaks_no_policy(self):
        # Refused saves and checks are answers the page shows; a policy broken or a script
        # failing is not.
        errors = [entry for entry in self.browser.get_log("browser")
                  if entry["level"] == "SEVERE" and entry.get("source") != "network"]
        self.assertEqual(errors, [])


class KeepingPage(unittest.TestCase):
    """A keeping run's page shows what it does."""

    def test_the_champion_locked_in_and_the_profile_sent(self):
        # Named, the profiles file must be there.
        with served_with_browser(("--keep-running",), profiles='{ "profiles": {} }\n') as (_, address, browser):
            browser.get(address)
            live = lambda: browser.find_element(By.ID, "live").text
            wait_until(lambda: 'Janna: profile "janna" sent' in live(), 60)
            self.assertIn("League client found", live())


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
            slot = browser.find_element(By.CSS_SELECTOR, 'button.slot[data-event="evtSmartCastSpell3"][data-slot="0"]')
            slot.click()
            ActionChains(browser).key_down(Keys.SHIFT).send_keys("e").key_up(Keys.SHIFT).perform()
            wait_until(lambda: not browser.find_element(By.ID, "save").get_attribute("disabled"))
            browser.find_element(By.ID, "save").click()
            wait_until(lambda: browser.find_element(By.ID, "message").text.startswith("Saved"), 30)
            saved = json.loads(path.read_text(encoding="utf-8"))
            self.assertEqual(saved["profiles"]["Ahri"]["evtSmartCastSpell3"], "[Shift][e]")


def screenshot(path):
    profiles = json.dumps({
        "profiles": {
            "default": {"evtSmartCastWithIndicatorSpell1": "[q]", "evtSmartCastWithIndicatorSpell2": "[w]"},
            "Lee Sin": {"evtCastSpell1": "[q],[Button 4]", "evtSmartCastSpell2": "[w]", "evtSelfCastSpell3": "[Alt][e]",
                        "evtSmartCastSpell4": "[r]", "evtSmartCastWithIndicatorSpell3": "[Shift][e]"},
            "mages": {"evtSmartCastSpell1": "[q]", "evtSmartCastSpell2": "[w]"}},
        "champions": {"Lux": "mages", "Xerath": "mages"}}, indent=2)
    with served_with_browser(profiles=profiles) as (_, address, browser):
        browser.set_window_size(1280, 860)
        browser.get(address)
        wait_ready(browser)
        browser.find_element(By.CSS_SELECTOR, '#grid li[data-name="Lee Sin"] button').click()
        browser.find_element(By.ID, "search").send_keys("x")  # a group's champions, and others
        ActionChains(browser).move_to_element(browser.find_element(By.TAG_NAME, "h1")).perform()
        browser.execute_script("window.scrollTo(0, 0); document.activeElement.blur();")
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
    return parser.parse_known_args()


def main():
    global ARGS
    ARGS, rest = parse_arguments()
    if ARGS.screenshot:
        screenshot(ARGS.screenshot)
        return 0
    cases = ["WindowsPage"] if ARGS.wine else ["Page", "KeepingPage"]
    program = unittest.main(argv=[sys.argv[0]] + cases + rest, exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
