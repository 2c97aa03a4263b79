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

import page_test


def resident_kib(pid):
    with open("/proc/%d/status" % pid, encoding="ascii") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def main():
    page_test.ARGS, _ = page_test.parse_arguments()
    with page_test.served_with_browser(network=True) as (served, address, browser):
        time.sleep(1)
        before = resident_kib(served.program.pid)
        browser.get(address)
        page_test.wait_ready(browser)
        time.sleep(2)
        program = urllib.parse.urlsplit(address).netloc
        sent = []   # (request, path): a redirect keeps its request's id
        sizes = {}  # request -> bytes received, its redirects' included
        for entry in browser.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            params = message.get("params", {})
            if message["method"] == "Network.requestWillBeSent":
                url = urllib.parse.urlsplit(params["request"]["url"])
                if url.netloc == program:
                    sent.append((params["requestId"], url.path))
            elif message["method"] == "Network.loadingFinished":
                sizes[params["requestId"]] = params["encodedDataLength"]
        total = sum(sizes.get(request, 0) for request in {request for request, _ in sent})
        print("first view: %d requests to the program (%s), %.1f KB received from it"
              % (len(sent), ", ".join(sorted(path for _, path in sent)), total / 1000))
        browser.find_element(By.CSS_SELECTOR, '#grid li[data-name="Ahri"] button').click()
        time.sleep(2)
        after = resident_kib(served.program.pid)
        print("resident size: %.1f MB serving with no page, %.1f MB with the page open (%+.1f MB)"
              % (before / 1024, after / 1024, (after - before) / 1024))
    return 0


if __name__ == "__main__":
    sys.exit(main())
