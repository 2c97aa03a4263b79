"""The profiles page's figures (not a test; nothing here fails on a number):
- the first view: the requests to the program and the bytes they carried, everything but
  the champions' icons (which load lazily, from Data Dragon);
- the program's resident size while it serves with no page open, and with the page open
  after a champion's profile was opened.

    figures.py --clientsim BIN --champbinds BIN --ddragon-port N --fixture champion.json
"""
import json
import sys
import time
import urllib.parse

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

import page_test


def resident_kib(pid):
    with open("/proc/%d/status" % pid, encoding="ascii") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def main():
    page_test.ARGS, _ = page_test_arguments()
    served = page_test.Served()
    browser = None
    try:
        address = served.start()
        time.sleep(1)
        before = resident_kib(served.program.pid)
        browser = page_test.new_browser_logging_network()
        browser.get(address)
        WebDriverWait(browser, 20).until(lambda b: b.find_element(By.TAG_NAME, "body").get_attribute("data-ready") == "true")
        time.sleep(2)
        program = urllib.parse.urlsplit(address).netloc
        sent = {}
        sizes = {}
        for entry in browser.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            params = message.get("params", {})
            if message["method"] == "Network.requestWillBeSent":
                url = urllib.parse.urlsplit(params["request"]["url"])
                if url.netloc == program:
                    sent[params["requestId"] + params["request"]["url"]] = url.path
            elif message["method"] == "Network.loadingFinished":
                sizes[params["requestId"]] = params["encodedDataLength"]
        ids = {key[: key.index("http")] if "http" in key else key for key in sent}
        total = sum(sizes.get(i, 0) for i in ids)
        print("first view: %d requests to the program (%s), %.1f KB received from it"
              % (len(sent), ", ".join(sorted(sent.values())), total / 1000))
        browser.find_element(By.CSS_SELECTOR, '#grid li[data-name="Ahri"] button').click()
        time.sleep(2)
        after = resident_kib(served.program.pid)
        print("resident size: %.1f MB serving with no page, %.1f MB with the page open (%+.1f MB)"
              % (before / 1024, after / 1024, (after - before) / 1024))
    finally:
        if browser:
            browser.quit()
        served.stop()
    return 0


def page_test_arguments():
    import argparse
    parser = argparse.ArgumentParser()
    for name in ("--clientsim", "--champbinds", "--fixture"):
        parser.add_argument(name, required=True)
    parser.add_argument("--ddragon-port", required=True, type=int)
    parser.add_argument("--wine")
    parser.add_argument("--wineprefix")
    parser.add_argument("--screenshot")
    return parser.parse_known_args()


if __name__ == "__main__":
    sys.exit(main())
