#!/usr/bin/env python3
"""The --html page in a real browser: headless Chromium driven by Selenium,
the page opened from file:// with every host name unresolvable. Routes
against a breadth-first search over --export's warps (and quorvex --route
against the same search), clicks, the keyboard alone, the hash, the layout
and the walls against the SVG picture, the page at 1400 x 900, 1920 x 1080
and on a 400 x 800 touch screen (label size, map width, taps, pinch), the
selection after a shift-click, the nebulae's key, names and colours, the
print layout, screenshots whose size and colours show the map, and the time
until the page answers.

Usage: universe_page_test.py QUORVEX MAKE_SAMPLE_UNIVERSE [SCREENSHOT.png]
The phone's screenshot goes beside SCREENSHOT, its name ending in -phone.png.
Exits 77 (skipped) when no browser, driver or Selenium is installed.
"""

import collections
import base64
import json
import math
import os
import re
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


def colour_difference(a, b):
    """CIE 1976 distance between two #rrggbb colours: about 2 is just seen, over 15 plainly."""
    def lab(colour):
        rgb = [int(colour[i:i + 2], 16) / 255 for i in (1, 3, 5)]
        r, g, b = [c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4 for c in rgb]
        xyz = ((0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047, 0.2126 * r + 0.7152 * g + 0.0722 * b,
               (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883)
        t = [v ** (1 / 3) if v > 0.008856 else 7.787 * v + 16 / 116 for v in xyz]
        return 116 * t[1] - 16, 500 * (t[0] - t[1]), 200 * (t[1] - t[2])
    return math.dist(lab(a), lab(b))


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

    def setUp(self):
        self.screen(1400, 900)

    def screen(self, width, height, touch=False):
        """The browser's viewport as a desktop window or, with touch, a phone."""
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                    {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": touch})
        self.driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled",
                                    {"enabled": touch, "maxTouchPoints": 5 if touch else 1})
        self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": ""})

    def touch(self, kind, *points):
        self.driver.execute_cdp_cmd("Input.dispatchTouchEvent", {
            "type": kind, "touchPoints": [{"x": x, "y": y, "id": i} for i, (x, y) in enumerate(points)]})

    def tap(self, element_id):
        self.tap_at(*self.centre(element_id))

    def tap_at(self, x, y):
        """A tap, and a wait for the click the browser makes of it (later, on a busy machine)."""
        self.js("window.clicksSeen = 0; if (!window.countsClicks) { window.countsClicks = true;"
                " document.addEventListener('click', function () { ++window.clicksSeen; }, true); }")
        self.touch("touchStart", (x, y))
        self.touch("touchEnd")
        for _ in range(100):
            if self.js("return window.clicksSeen"):
                return
            time.sleep(0.03)
        self.fail(f"the tap at {x:.0f}, {y:.0f} made no click")

    def centre(self, element_id):
        return self.js("var r = document.getElementById(arguments[0]).getBoundingClientRect();"
                       " return [r.x + r.width / 2, r.y + r.height / 2]", element_id)

    def visible_sectors(self):
        """The sectors whose cell lies wholly inside the map's box."""
        return self.js("var m = document.getElementById('map').getBoundingClientRect(), out = [];"
                       " for (var s = 1; s <= 1000; ++s) { var r = document.getElementById('s' + s).getBoundingClientRect();"
                       " if (r.left >= m.left && r.right <= m.right - 130 && r.top >= m.top + 50 && r.bottom <= m.bottom)"
                       " out.push(s); } return out")

    def address(self):
        """The fragment of the address once the page has written it (it waits for the view to settle)."""
        time.sleep(0.4)
        return self.js("return location.hash")

    def view_box(self):
        return [float(v) for v in self.js("return document.getElementById('map').getAttribute('viewBox')").split()]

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
        self.assertLess(size, 200 * 1024)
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
        for fit in (False, True):
            if fit:
                self.driver.find_element(By.ID, "fit").click()
            a, b = rng.sample(self.visible_sectors(), 2)
            first = self.driver.find_element(By.ID, f"s{a}").find_element(By.TAG_NAME, "polygon")
            second = self.driver.find_element(By.ID, f"s{b}").find_element(By.TAG_NAME, "polygon")
            ActionChains(self.driver).click(first).key_down(Keys.SHIFT).click(second).key_up(Keys.SHIFT).perform()
            hops = self.driver.find_element(By.ID, "hops").text
            self.assertEqual(hops, f"{bfs(self.warps, a)[b]} warp" + ("" if bfs(self.warps, a)[b] == 1 else "s"))
            self.assertIn(f"{a} > ", self.driver.find_element(By.ID, "route-result").text)

    def test_shift_click_selects_no_text(self):
        self.open()
        for a, b in ((1, 500), (self.visible_sectors()[0], self.visible_sectors()[-1])):
            self.js("window.getSelection().removeAllRanges()")
            first = self.driver.find_element(By.ID, f"s{a}").find_element(By.TAG_NAME, "polygon")
            ActionChains(self.driver).click(first).perform()
            self.driver.find_element(By.ID, "fit").click()
            second = self.driver.find_element(By.ID, f"s{b}").find_element(By.TAG_NAME, "polygon")
            ActionChains(self.driver).key_down(Keys.SHIFT).click(second).key_up(Keys.SHIFT).perform()
            self.assertEqual(self.driver.find_element(By.ID, "hops").text.split()[0], str(bfs(self.warps, a)[b]))
            self.assertEqual(self.js("return window.getSelection().toString()"), "", (a, b))

    def test_readable_at_each_size(self):
        # Label height and map width on first sight, before any zoom.
        for width, height, touch in ((1400, 900, False), (1920, 1080, False), (400, 800, True)):
            self.screen(width, height, touch)
            self.open()
            label = self.js("return document.querySelector('#s1 .label').getBoundingClientRect().height")
            box = self.js("var r = document.getElementById('map').getBoundingClientRect();"
                          " return [r.left, r.top, r.width, r.height]")
            aside = self.js("var r = document.querySelector('aside').getBoundingClientRect(); return [r.left, r.top]")
            print(f"{width} x {height}{' touch' if touch else ''}: labels {label:.1f} px tall, map {box[2]:.0f} x "
                  f"{box[3]:.0f} px", file=sys.stderr)
            self.assertGreaterEqual(label, 11, (width, height))
            self.assertGreaterEqual(self.js("return quorvex.scale()") * 9, 11, (width, height))
            if touch:
                self.assertGreaterEqual(box[2], width - 20)  # the whole width, the panels below
                self.assertGreaterEqual(aside[1], box[1] + box[3])
            else:
                self.assertGreaterEqual(box[2], width - 360)  # all but the panels beside it
                self.assertGreaterEqual(aside[0], box[0] + box[2])
                # The map's whole width is in view.
                self.assertAlmostEqual(self.view_box()[2], self.js(
                    "return JSON.parse(document.getElementById('universe-data').textContent).width"), delta=0.1)

    def test_touch_picks_a_route_and_pinch_zooms(self):
        self.screen(400, 800, True)
        self.open()
        a, b = random.Random(3).sample(self.visible_sectors(), 2)
        self.tap(f"s{a}")
        self.assertTrue(self.driver.find_element(By.ID, "info").text.startswith(f"Sector {a}, cell "))
        self.assertEqual(self.driver.find_element(By.ID, "route-from").get_attribute("value"), "")  # a tap only picks
        self.tap("route-from-here")
        self.tap(f"s{b}")
        self.tap("route-to-here")
        self.assertEqual(self.driver.find_element(By.ID, "hops").text.split()[0], str(bfs(self.warps, a)[b]))
        self.assertEqual(self.address().split("&")[0], f"#route={a}-{b}")
        # A nebula tapped in the key, below the map, brings the map back into sight, the nebula lit.
        self.js("document.querySelector('#legend button').scrollIntoView({block: 'center'})")
        self.assertLess(self.js("return document.getElementById('mapbox').getBoundingClientRect().bottom"), 0)
        self.tap_at(*self.js("var r = document.querySelector('#legend button').getBoundingClientRect();"
                             " return [r.x + r.width / 2, r.y + r.height / 2]"))
        self.assertEqual(self.js("return document.querySelector('#legend button').getAttribute('aria-pressed')"), "true")
        self.assertGreaterEqual(self.js("return document.getElementById('mapbox').getBoundingClientRect().top"), -1)
        self.assertGreater(self.js("return document.querySelectorAll('.cell.lit').length"), 0)
        # Two fingers spread apart zoom in about their middle, one drags.
        before = self.view_box()
        self.touch("touchStart", (150, 300), (250, 300))
        for i in range(1, 6):
            self.touch("touchMove", (150 - 10 * i, 300), (250 + 10 * i, 300))
        self.touch("touchEnd")
        pinched = self.view_box()
        self.assertAlmostEqual(pinched[2], before[2] / 2, delta=before[2] * 0.02)
        self.touch("touchStart", (200, 300))
        for i in range(1, 6):
            self.touch("touchMove", (200 - 10 * i, 300 - 10 * i))
        self.touch("touchEnd")
        dragged = self.view_box()
        self.assertAlmostEqual(dragged[2], pinched[2])
        self.assertGreater(dragged[0], pinched[0])
        self.assertGreater(dragged[1], pinched[1])
        self.assertEqual(self.driver.find_element(By.ID, "hops").text.split()[0], str(bfs(self.warps, a)[b]))

    def test_the_view_is_kept_in_the_address(self):
        self.open()
        self.driver.find_element(By.ID, "zoom-in").click()
        self.driver.find_element(By.ID, "zoom-in").click()
        shown = self.view_box()
        fragment = self.address()
        self.assertRegex(fragment, r"^#view=\d+,\d+,\d+\.\d\d$")
        self.open(fragment)
        again = self.view_box()
        for x, y in zip(shown, again):
            self.assertAlmostEqual(x, y, delta=1.5)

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
        # What a screen reader reads: the cell's label, and the panel, which says it again aloud.
        self.assertEqual(self.driver.find_element(By.ID, "info").text, label)
        self.assertEqual(self.driver.find_element(By.ID, "info").get_attribute("aria-live"), "polite")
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

    def screenshot(self, name, fills_wanted):
        """The screen as a PNG after checking that it shows the map's colours and the route."""
        png = self.driver.get_screenshot_as_png()
        width, height, channels, rows = png_pixels(png)
        colours = collections.Counter()
        for row in rows[::2]:
            for x in range(0, width * channels, channels * 2):
                colours[row[x:x + 3]] += 1
        fills = set(bytes.fromhex(c[1:]) for c in self.js("return Array.from(new Set("
                                                            "Array.from(document.querySelectorAll('.hex'))"
                                                            ".map(function (p) { return p.getAttribute('fill'); })))"))
        seen = sum(1 for c in fills if colours[c] > 0)
        self.assertGreaterEqual(seen, fills_wanted * len(fills), f"{seen} of {len(fills)} fills on the screenshot")
        self.assertGreater(colours[bytes.fromhex("0050ff")] + sum(n for c, n in colours.items()
                                                                 if c[2] > 200 and c[0] < 120 and c[1] < 160), 50,
                           "no route drawn")
        if SCREENSHOT:
            with open(SCREENSHOT.replace(".png", name + ".png"), "wb") as f:
                f.write(png)
        return width, height

    def test_screenshot_shows_the_map_and_time_to_interactive(self):
        times = []
        for _ in range(3):
            self.open("#route=1-500")
            times.append(self.js("return quorvex.readyAt"))
        print(f"time to interactive: {min(times):.0f} ms best of 3 ({', '.join(f'{t:.0f}' for t in times)})",
              file=sys.stderr)
        self.assertLess(min(times), 1500)
        self.assertEqual(self.screenshot("", 0.8), (1400, 900))

    def test_phone_screenshot(self):
        self.screen(400, 800, True)
        self.open("#route=1-500")
        self.assertEqual(self.screenshot("-phone", 0.5), (400, 800))

    def svg_cells(self):
        """Each sector's hexagon centre in the SVG picture, and its wall and border sides."""
        tree = ElementTree.parse(os.path.join(self.dir, "universe.svg"))
        ns = {"svg": "http://www.w3.org/2000/svg"}
        centres = {}
        for group in tree.getroot().find("svg:g[@id='cells']", ns):
            points = [tuple(map(float, p.split(","))) for p in group.find("svg:polygon", ns).get("points").split()]
            centres[int(group.find("svg:text", ns).text)] = (sum(p[0] for p in points) / 6, sum(p[1] for p in points) / 6)
        sides = {}
        for kind in ("walls", "border"):
            sides[kind] = {frozenset([(line.get("x1"), line.get("y1")), (line.get("x2"), line.get("y2"))])
                           for line in tree.getroot().find(f"svg:g[@id='{kind}']", ns)}
        return centres, sides

    def test_walls_and_border_stand_where_the_svg_draws_them(self):
        self.open()
        _, drawn = self.svg_cells()
        for kind in ("walls", "border"):
            path = self.js("return document.getElementById(arguments[0]).getAttribute('d')", kind)
            shown = {frozenset([(m[0], m[1]), (m[2], m[3])])
                     for m in re.findall(r"M([-\d.]+) ([-\d.]+)L([-\d.]+) ([-\d.]+)", path)}
            self.assertGreater(len(drawn[kind]), 100, kind)
            self.assertEqual(shown, drawn[kind], f"{kind}: {len(shown ^ drawn[kind])} sides differ")

    def test_nebulae_touching_never_share_a_colour_and_are_named(self):
        self.open()
        centres, _ = self.svg_cells()
        nebula = {s: self.js("return quorvex.sector(arguments[0]).nebula", s) for s in range(1, 1001)}
        fills = self.js("var out = {}; document.querySelectorAll('#cells .cell').forEach(function (g) {"
                        " out[g.dataset.s] = g.querySelector('polygon').getAttribute('fill'); }); return out")
        pairs = 0
        step = math.sqrt(3) * 18
        for a in range(1, 1001):
            for b in range(a + 1, 1001):
                if nebula[a] and nebula[b] and nebula[a] != nebula[b] and math.dist(centres[a], centres[b]) < 1.1 * step:
                    pairs += 1
                    self.assertNotEqual(fills[str(a)], fills[str(b)], (a, b, nebula[a], nebula[b]))
        self.assertGreater(pairs, 100)
        # The colours the nebulae take stand well apart from each other.
        used = sorted(set(fills.values()))
        for i, x in enumerate(used):
            for y in used[i + 1:]:
                self.assertGreater(colour_difference(x, y), 15, (x, y))
        # Names on the map, none over another.
        names = self.js("return Array.from(document.querySelectorAll('#nebula-names text')).filter(function (t) {"
                        " return t.getAttribute('visibility') === 'visible'; }).map(function (t) {"
                        " var r = t.getBoundingClientRect(); return [t.textContent, r.left, r.top, r.right, r.bottom]; })")
        print(f"nebula names shown at first sight: {len(names)} of {len(set(nebula.values()) - {None})}",
              file=sys.stderr)
        self.assertGreater(len(names), 15)
        # None runs off the map's edges (in map units), at first sight and at the zooms the buttons give.
        outside = []
        for button in ("fit", "zoom-out", "zoom-out", "zoom-in", "zoom-in", "zoom-in", "zoom-in"):
            outside += self.js("var w = JSON.parse(document.getElementById('universe-data').textContent).width;"
                               " return Array.from(document.querySelectorAll('#nebula-names text')).filter(function (t) {"
                               " var b = t.getBBox(); return t.getAttribute('visibility') === 'visible' &&"
                               " (b.x < 0 || b.x + b.width > w); }).map(function (t) { return t.textContent; })")
            self.driver.find_element(By.ID, button).click()
        self.assertEqual(outside, [])
        for i, a in enumerate(names):
            self.assertIn(a[0], nebula.values())
            for b in names[i + 1:]:
                self.assertFalse(a[1] < b[3] and b[1] < a[3] and a[2] < b[4] and b[2] < a[4], (a, b))

    def test_the_key_names_each_nebula_with_its_size_and_first_sector(self):
        self.open()
        nebula = {s: self.js("return quorvex.sector(arguments[0]).nebula", s) for s in range(1, 1001)}
        keyed = self.js("return Array.from(document.querySelectorAll('#legend button')).map(function (b) {"
                        " return [b.dataset.name, b.textContent, b.querySelector('.swatch').style.backgroundColor]; })")
        empires = {"The Federation", "The Ferrengi Empire"}
        names = [n for n in dict.fromkeys(nebula[s] for s in range(1, 1001)) if n and n not in empires]
        self.assertEqual([k[0] for k in keyed], names)
        for name, text, _ in keyed:
            members = [s for s in range(1, 1001) if nebula[s] == name]
            self.assertEqual(text, f"{name} {len(members)} sector{'' if len(members) == 1 else 's'}, from {members[0]}")
        # Chosen, a nebula is lit, its name shown on the map and its cells in view.
        far = max(range(len(keyed)), key=lambda i: min(s for s in range(1, 1001) if nebula[s] == keyed[i][0]))
        self.driver.find_elements(By.CSS_SELECTOR, "#legend button")[far].click()
        lit = self.js("return Array.from(document.querySelectorAll('.cell.lit')).map(function (g) {"
                      " return Number(g.dataset.s); })")
        self.assertEqual(sorted(lit), [s for s in range(1, 1001) if nebula[s] == keyed[far][0]])
        label = self.js("var want = arguments[0], t = Array.from(document.querySelectorAll('#nebula-names text'))"
                        ".filter(function (t) { return t.textContent === want; })[0]; var r = t.getBoundingClientRect(),"
                        " m = document.getElementById('map').getBoundingClientRect();"
                        " return [t.getAttribute('visibility'), r.left >= m.left && r.right <= m.right &&"
                        " r.top >= m.top && r.bottom <= m.bottom]", keyed[far][0])
        self.assertEqual(label, ["visible", True])

    def test_print_layout_is_the_map_then_the_key(self):
        self.open("#route=1-500")
        self.driver.find_element(By.ID, "zoom-in").click()
        self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": "print"})
        # The page hears of emulated print media from the media query's change
        # event, which comes with the next frame (a real print sends beforeprint).
        for _ in range(40):
            if self.view_box() == [0, 0, 845, 1179]:
                break
            time.sleep(0.05)
        shown = self.js("var d = function (id) { var e = document.getElementById(id);"
                        " return e.offsetParent !== null || getComputedStyle(e).position === 'fixed'; };"
                        " var m = document.getElementById('map').getBoundingClientRect(),"
                        " k = document.getElementById('key').getBoundingClientRect();"
                        " return {forms: [d('route-form'), d('find-form'), d('figures'), d('map-controls')],"
                        " key: d('legend'), map: [m.width, m.height, document.body.clientWidth, innerHeight],"
                        " keyTop: k.top, mapBottom: m.bottom, breaks: getComputedStyle(document.getElementById('mapbox')).breakAfter,"
                        " view: document.getElementById('map').getAttribute('viewBox')}")
        self.assertEqual(shown["forms"], [False] * 4)
        self.assertTrue(shown["key"])
        self.assertEqual(shown["view"], "0 0 845.0 1179.0")  # the whole map, whatever the zoom on screen
        width, height, body, page = shown["map"]
        self.assertTrue(width >= 0.9 * body or height >= 0.9 * page, shown["map"])
        self.assertGreaterEqual(shown["keyTop"], shown["mapBottom"])
        self.assertEqual(shown["breaks"], "page")
        self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": ""})
        self.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
        # Printed on A4 and on Letter: the map on one sheet, the key on the next.
        for paper in ((8.27, 11.69), (8.5, 11)):
            pdf = base64.b64decode(self.driver.execute_cdp_cmd("Page.printToPDF", {
                "paperWidth": paper[0], "paperHeight": paper[1], "printBackground": True})["data"])
            self.assertEqual(len(re.findall(rb"/Type\s*/Page\b", pdf)), 2, paper)
        self.assertNotEqual(self.view_box()[2], 845.0)  # back on screen, the view as it was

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
