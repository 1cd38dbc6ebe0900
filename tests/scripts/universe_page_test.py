#!/usr/bin/env python3
"""The --html page in a real browser: headless Chromium driven by Selenium,
the page opened from file:// with every host name unresolvable. Routes
against a breadth-first search over --export's warps (and quorvex --route
against the same search), clicks, the keyboard alone, the hash, the layout
against the SVG picture, a screenshot whose size and colours show the map,
and the time until the page answers.

Usage: universe_page_test.py QUORVEX MAKE_SAMPLE_UNIVERSE [SCREENSHOT.png]
Exits 77 (skipped) when no browser, driver or Selenium is installed.
"""

import collections
import json
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ElementTree
import zlib

SKIP = 77
QUORVEX = ""
SAMPLE = ""
SCREENSHOT = ""

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
except ImportError:
    # Debian's python3-selenium belongs to the system's interpreter, which
    # may not be the first python3 on the path.
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    webdriver = None


def browser_missing():
    """Why the browser test cannot run here, or None."""
    if webdriver is None:
        return "python3-selenium is not installed"
    if not (shutil.which("chromium") or os.path.exists("/usr/bin/chromium")):
        return "chromium is not installed"
    if not shutil.which("chromedriver"):
        return "chromium-driver is not installed"
    return None


def bfs(warps, start):
    """Distances in warps from `start` over the export's warp lists."""
    distance = {start: 0}
    queue = collections.deque([start])
    while queue:
        s = queue.popleft()
        for t in warps[s]:
            if t and t not in distance:
                distance[t] = distance[s] + 1
                queue.append(t)
    return distance


def png_pixels(data):
    """Width, height and the RGB(A) rows of an 8-bit RGB or RGBA PNG."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, width, height, channels = 8, b"", 0, 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour in (2, 6), (depth, colour)
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append(bytes(line))
        previous = line
    return width, height, channels, rows


class UniversePage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="quorvex-page-")
        subprocess.run([SAMPLE], cwd=cls.dir, check=True, stdout=subprocess.DEVNULL)
        subprocess.run([QUORVEX, "-c", "1800", "--coordinates=after", "-s", "2026", "--html=page.html",
                        "--export=universe.json", "--svg=universe.svg"],
                       cwd=cls.dir, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        with open(os.path.join(cls.dir, "universe.json"), encoding="utf-8") as f:
            cls.export = json.load(f)
        cls.warps = {e["sector"]: [t for t in e["warps"] if t] for e in cls.export["sectors"]}
        cls.page = os.path.join(cls.dir, "page.html")
        cls.url = "file://" + cls.page

        options = webdriver.ChromeOptions()
        options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
        cls.profile = tempfile.mkdtemp(prefix="quorvex-chromium-")
        for flag in ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync", "--user-data-dir=" + cls.profile,
                     "--host-resolver-rules=MAP * ~NOTFOUND", "--window-size=1400,1000"]:
            options.add_argument(flag)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")  # Chromium refuses to run as root with its sandbox
        options.set_capability("goog:loggingPrefs", {"performance": "ALL"})
        cls.driver = webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        shutil.rmtree(cls.dir, ignore_errors=True)
        shutil.rmtree(cls.profile, ignore_errors=True)

    def open(self, fragment=""):
        # From a blank page, so that a new fragment is a fresh load of the
        # page, not a jump within the one already open.
        self.driver.get("about:blank")
        self.driver.get(self.url + fragment)
        for _ in range(200):
            if self.driver.execute_script("return document.documentElement.dataset.ready === 'true'"):
                return
            time.sleep(0.025)
        self.fail("the page never became ready")

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def test_loads_nothing_but_itself(self):
        self.driver.get_log("performance")  # what earlier tests loaded
        self.open()
        requests = []
        for entry in self.driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message["method"] == "Network.requestWillBeSent":
                requests.append(message["params"]["request"]["url"])
        self.assertEqual(requests, [self.url])
        self.assertEqual(self.js("return performance.getEntriesByType('resource').length"), 0)
        size = os.path.getsize(self.page)
        self.assertLess(size, 300 * 1024)
        print(f"page: {size} bytes", file=sys.stderr)

    def test_routes_are_as_short_as_a_search_finds_and_follow_warps(self):
        self.open()
        rng = random.Random(22)
        pairs = [(rng.randint(1, 1000), rng.randint(1, 1000)) for _ in range(400)] + [(1, 1), (1000, 1)]
        routes = self.js("return arguments[0].map(function (p) { return quorvex.route(p[0], p[1]); })", pairs)
        for (a, b), found in zip(pairs, routes):
            distance = bfs(self.warps, a)
            if b not in distance:
                self.assertIsNone(found, (a, b))
                continue
            self.assertEqual(len(found) - 1, distance[b], (a, b))
            self.assertEqual((found[0], found[-1]), (a, b))
            for s, t in zip(found, found[1:]):
                self.assertIn(t, self.warps[s], (a, b, s, t))
        self.assertIsNone(self.js("return quorvex.route(0, 5)"))
        self.assertIsNone(self.js("return quorvex.route(5, 1001)"))
        print(f"routes: {len(pairs)} pairs as short as the search's", file=sys.stderr)

    def test_command_line_route_matches_the_search(self):
        rng = random.Random(5)
        for _ in range(40):
            a, b = rng.randint(1, 1000), rng.randint(1, 1000)
            result = subprocess.run([QUORVEX, f"--route={a},{b}"], cwd=self.dir, capture_output=True, text=True)
            self.assertEqual(result.returncode, 0, result.stderr)
            line = result.stdout
            self.assertTrue(line.endswith(" warps\n") or line.endswith(" warp\n"), line)
            path_text, hops = line.rsplit(": ", 1)
            path = [int(s) for s in path_text.split(" > ")]
            self.assertEqual(len(path) - 1, bfs(self.warps, a)[b])
            self.assertEqual(int(hops.split()[0]), len(path) - 1)
            self.assertEqual((path[0], path[-1]), (a, b))
            for s, t in zip(path, path[1:]):
                self.assertIn(t, self.warps[s])

    def test_sectors_and_choke_points_match_the_export(self):
        self.open()
        sectors = self.js("var out = []; for (var s = 1; s <= 1000; ++s) out.push(quorvex.sector(s)); return out")
        for entry, shown in zip(self.export["sectors"], sectors):
            self.assertEqual(shown["cell"], entry["cell"]["text"])
            self.assertEqual(shown["warps"], [t for t in entry["warps"] if t])
            if entry["name"]:
                self.assertTrue(entry["name"].startswith(shown["nebula"]) or shown["nebula"] in entry["name"],
                                (entry["name"], shown["nebula"]))
            else:
                self.assertIsNone(shown["nebula"])
        self.assertIsNone(self.js("return quorvex.sector(1001)"))
        # Each choke sector taken away cuts off as many as it says.
        chokes = self.js("return quorvex.chokePoints()")
        reached = len(bfs(self.warps, 1))
        for choke in chokes[:30]:
            if choke["kind"] != "sector":
                continue
            without = {s: [t for t in w if t != choke["sector"]] for s, w in self.warps.items() if s != choke["sector"]}
            self.assertEqual(reached - len(bfs(without, 1)) - 1, choke["cut"], choke)
        self.assertEqual(sorted((c["cut"] for c in chokes), reverse=True), [c["cut"] for c in chokes])

    def test_the_cells_stand_where_the_svg_draws_them(self):
        self.open()
        shown = self.js("var out = {}; document.querySelectorAll('#cells .cell').forEach(function (g) {"
                        " out[g.dataset.s] = g.querySelector('polygon').getAttribute('points'); }); return out")
        tree = ElementTree.parse(os.path.join(self.dir, "universe.svg"))
        ns = {"svg": "http://www.w3.org/2000/svg"}
        drawn = {}
        for group in tree.getroot().find("svg:g[@id='cells']", ns):
            drawn[group.find("svg:text", ns).text] = group.find("svg:polygon", ns).get("points")
        self.assertEqual(len(drawn), 1000)
        self.assertEqual(shown, drawn)

    def test_click_then_shift_click_shows_the_route(self):
        self.open()
        rng = random.Random(8)
        for _ in range(3):
            a, b = rng.randint(1, 1000), rng.randint(1, 1000)
            first = self.driver.find_element(By.ID, f"s{a}").find_element(By.TAG_NAME, "polygon")
            second = self.driver.find_element(By.ID, f"s{b}").find_element(By.TAG_NAME, "polygon")
            ActionChains(self.driver).click(first).key_down(Keys.SHIFT).click(second).key_up(Keys.SHIFT).perform()
            hops = self.driver.find_element(By.ID, "hops").text
            self.assertEqual(hops, f"{bfs(self.warps, a)[b]} warp" + ("" if bfs(self.warps, a)[b] == 1 else "s"))
            self.assertIn(f"{a} > ", self.driver.find_element(By.ID, "route-result").text)

    def test_typed_route_and_no_route_said_plainly(self):
        self.open()
        self.driver.find_element(By.ID, "route-from").send_keys("1")
        self.driver.find_element(By.ID, "route-to").send_keys("500" + Keys.ENTER)
        self.assertEqual(self.driver.find_element(By.ID, "hops").text.split()[0], str(bfs(self.warps, 1)[500]))
        self.driver.find_element(By.ID, "route-from").clear()
        self.driver.find_element(By.ID, "route-from").send_keys("1001" + Keys.ENTER)
        self.assertIn("numbered 1 to 1000", self.driver.find_element(By.ID, "route-result").text)

    def test_hash_opens_a_route_or_a_sector(self):
        self.open("#route=1-500")
        self.assertEqual(self.driver.find_element(By.ID, "hops").text.split()[0], str(bfs(self.warps, 1)[500]))
        self.open("#sector=500")
        self.assertTrue(self.js("return document.activeElement.id") == "s500")
        self.assertIn("Sector 500, cell ", self.driver.find_element(By.ID, "info").text)

    def test_keyboard_alone_reaches_a_sector_and_reads_its_label(self):
        self.open()
        for _ in range(20):
            ActionChains(self.driver).send_keys(Keys.TAB).perform()
            if self.js("return document.activeElement.classList.contains('cell')"):
                break
        self.assertEqual(self.js("return document.activeElement.id"), "s1")
        ActionChains(self.driver).send_keys(Keys.ARROW_DOWN, Keys.ARROW_RIGHT, Keys.ARROW_RIGHT).perform()
        label = self.js("return document.activeElement.getAttribute('aria-label')")
        column, row = self.export["sectors"][0]["cell"]["column"], self.export["sectors"][0]["cell"]["row"]
        expected = next(e for e in self.export["sectors"] if e["cell"]["column"] == column + 1 and
                        e["cell"]["row"] == row + 2)
        self.assertTrue(label.startswith(f"Sector {expected['sector']}, cell {expected['cell']['text']}, "), label)
        self.assertIn("warps to " + ", ".join(str(t) for t in self.warps[expected["sector"]]), label)
        # Enter starts a route there, Shift+Enter on sector 1 ends it.
        ActionChains(self.driver).send_keys(Keys.ENTER, Keys.HOME).key_down(Keys.SHIFT).send_keys(Keys.ENTER) \
            .key_up(Keys.SHIFT).perform()
        self.assertEqual(self.driver.find_element(By.ID, "hops").text.split()[0],
                         str(bfs(self.warps, expected["sector"])[1]))

    def test_find_and_legend_highlight_a_nebula(self):
        self.open()
        names = self.js("return quorvex.sector(1) && Array.from(document.querySelectorAll('#legend button'))"
                        ".map(function (b) { return b.dataset.name; })")
        self.assertGreater(len(names), 5)
        self.driver.find_elements(By.CSS_SELECTOR, "#legend button")[2].click()
        lit = self.js("return Array.from(document.querySelectorAll('.cell.lit')).map(function (g) {"
                      " return Number(g.dataset.s); })")
        named = [s for s in range(1, 1001) if self.js("return quorvex.sector(arguments[0]).nebula", s) == names[2]]
        self.assertEqual(sorted(lit), named)
        self.driver.find_element(By.ID, "find").send_keys("777" + Keys.ENTER)
        self.assertEqual(self.js("return document.activeElement.id"), "s777")

    def test_zoom_with_keys_and_wheel(self):
        self.open()
        before = self.js("return document.getElementById('map').getAttribute('viewBox')")
        self.driver.find_element(By.ID, "s1").send_keys("+")
        after = self.js("return document.getElementById('map').getAttribute('viewBox')")
        self.assertLess(float(after.split()[2]), float(before.split()[2]))
        self.js("document.getElementById('map').dispatchEvent(new WheelEvent('wheel', "
                "{deltaY: 300, clientX: 300, clientY: 300, bubbles: true, cancelable: true}))")
        wheeled = self.js("return document.getElementById('map').getAttribute('viewBox')")
        self.assertGreater(float(wheeled.split()[2]), float(after.split()[2]))

    def test_screenshot_shows_the_map_and_time_to_interactive(self):
        times = []
        for _ in range(3):
            self.open("#route=1-500")
            times.append(self.js("return quorvex.readyAt"))
        print(f"time to interactive: {min(times):.0f} ms best of 3 ({', '.join(f'{t:.0f}' for t in times)})",
              file=sys.stderr)
        self.assertLess(min(times), 1500)
        png = self.driver.get_screenshot_as_png()
        width, height, channels, rows = png_pixels(png)
        self.assertGreaterEqual((width, height), (1200, 800))
        colours = collections.Counter()
        for row in rows[::4]:
            for x in range(0, width * channels, channels * 4):
                colours[row[x:x + 3]] += 1
        fills = set(bytes.fromhex(c[1:]) for c in self.js("return Array.from(new Set("
                                                            "Array.from(document.querySelectorAll('.hex'))"
                                                            ".map(function (p) { return p.getAttribute('fill'); })))"))
        seen = sum(1 for c in fills if colours[c] > 0)
        self.assertGreater(seen, 20, "fewer than 20 nebula colours on the screenshot")
        self.assertGreater(colours[bytes.fromhex("0050ff")] + sum(n for c, n in colours.items()
                                                                 if c[2] > 200 and c[0] < 120 and c[1] < 160), 50,
                           "no route drawn")
        if SCREENSHOT:
            with open(SCREENSHOT, "wb") as f:
                f.write(png)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    QUORVEX, SAMPLE = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    SCREENSHOT = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else ""
    reason = browser_missing()
    if reason:
        print(f"skipped: {reason}")
        sys.exit(SKIP)
    unittest.main(argv=sys.argv[:1], verbosity=2)
