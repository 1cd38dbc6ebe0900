#!/usr/bin/env python3
"""Choosing a universe, checked from outside with Python's own parsers: the
JSON export against the bytes of obdata.dat and UNIVERSE.MAP (hostile names
included), the search's choice against figures computed here from exported
candidates, the dry run leaving the game's files alone, and --show against
iconv, with colours only where they belong.

Usage: choose_universe_test.py QUORVEX MAKE_SAMPLE_UNIVERSE
"""

import json
import os
import pty
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import fcntl
import unittest

QUORVEX = ""
SAMPLE = ""

HEADER = (500, 600, 700, 800)
NAME_OFFSET, WARP_OFFSET, STRIDE = 19152, 19236, 126
# Code page 437 shows its control bytes as these symbols; byte 0 is a blank.
LOW_SYMBOLS = " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
# Names to trip a careless JSON writer: quotes, backslashes, control bytes,
# high bytes of the game's code page, markup.
HOSTILE_NAMES = [b'Quote " Nebula', b"Back\\slash \\u0041", b"Bell\x07 and \x01\x1f",
                 b"\x80\x9a\xe1 High \xfe\xb0", b"</script><b>", b"Tab\there", b"Del\x7f"]


def decode_cp437(data):
    out = []
    for b in data:
        if b < 32:
            out.append(LOW_SYMBOLS[b])
        elif b == 127:
            out.append("⌂")
        else:
            out.append(bytes([b]).decode("cp437"))
    return "".join(out)


def splitmix64_output(state):
    z = state & 0xFFFFFFFFFFFFFFFF
    z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & 0xFFFFFFFFFFFFFFFF
    z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & 0xFFFFFFFFFFFFFFFF
    return z ^ (z >> 31)


def candidate_seed(base, index):
    """Output number `index` of the splitmix64 stream whose state starts at `base`."""
    return splitmix64_output(base + (index + 1) * 0x9E3779B97F4A7C15)


def field(image, offset):
    return struct.unpack_from("<h", image, offset)[0]


def map_cells(map_bytes):
    """The sector of each cell (column, row), read from the label lines."""
    lines = map_bytes.split(b"\r\n")
    cells = {}
    for x in range(1, 41):
        line = lines[2 * x]
        for y in range(1, 26):
            at = 4 * y + (0 if x % 2 == 1 else 2) - 1
            value = int(line[at:at + 3])
            cells[(x, y)] = 1000 if value == 0 else value
    return cells


def figures(export):
    """Mean and farthest distance from sector 1 and dead ends, from the warps."""
    warps = {s["sector"]: [w for w in s["warps"] if w] for s in export["sectors"]}
    distance = {1: 0}
    queue = [1]
    for s in queue:
        for t in warps[s]:
            if t not in distance:
                distance[t] = distance[s] + 1
                queue.append(t)
    others = [d for s, d in distance.items() if s != 1]
    return {"mean-distance": sum(others) / len(others), "farthest": max(others),
            "dead-ends": sum(1 for w in warps.values() if len(w) == 1),
            "achieved": export["complexityFactor"]["achieved"]}


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def run(directory, *arguments, env=None):
    return subprocess.run([QUORVEX, "-C", directory, *arguments], stdin=subprocess.DEVNULL,
                          capture_output=True, env=env, timeout=60)


def run_on_terminal(directory, arguments, env_changes, columns=200):
    """Runs quorvex on a pseudo-terminal; returns its status and output."""
    env = dict(os.environ)
    env.update(env_changes)
    env = {k: v for k, v in env.items() if v is not None}
    pid, master = pty.fork()
    if pid == 0:
        try:
            os.execve(QUORVEX, [QUORVEX, "-C", directory, *arguments], env)
        finally:
            os._exit(127)
    # Tall enough for the whole map: a shorter terminal pages it.
    fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 100, columns, 0, 0))
    output = b""
    while True:
        ready, _, _ = select.select([master], [], [], 30)
        if not ready:
            os.kill(pid, 9)
            break
        try:
            chunk = os.read(master, 65536)
        except OSError:
            break
        if not chunk:
            break
        output += chunk
    _, status = os.waitpid(pid, 0)
    os.close(master)
    return os.waitstatus_to_exitcode(status), output


class Directory:
    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="quorvex-choose-")
        subprocess.run([SAMPLE, "-o", self.file("obdata.dat"), *map(str, HEADER)], check=True,
                       capture_output=True)

    def file(self, name):
        return os.path.join(self.path, name)

    def game_files(self):
        return {name: read(self.file(name)) for name in sorted(os.listdir(self.path))}

    def remove(self):
        shutil.rmtree(self.path)


class ChooseUniverseTest(unittest.TestCase):
    def setUp(self):
        self.dir = Directory()

    def tearDown(self):
        self.dir.remove()

    def export_of(self, directory, *arguments):
        result = run(directory.path, "--export=u.json", *arguments)
        self.assertEqual(result.returncode, 0, result.stdout)
        return json.loads(read(directory.file("u.json")).decode("utf-8"))

    def test_export_equals_the_files_written(self):
        names = b"\r\n".join(HOSTILE_NAMES * 9) + b"\r\n"
        write(self.dir.file("nebulae.txt"), names)
        export = self.export_of(self.dir, "--seed=4242", "-c", "700", "--coordinates=before",
                                "--report=r.json")
        image = read(self.dir.file("obdata.dat"))
        cells = map_cells(read(self.dir.file("UNIVERSE.MAP")))
        report = json.loads(read(self.dir.file("r.json")))

        self.assertEqual(export["schemaVersion"], 1)
        self.assertEqual(export["seed"], "4242")
        self.assertEqual(export["complexityFactor"], report["complexityFactor"])
        self.assertEqual(export["header"], dict(zip(("ferrengi", "federation", "southwest", "northeast"),
                                                    [field(image, 88 + 2 * i) for i in range(4)])))
        self.assertEqual(len(export["sectors"]), 1000)
        where = {}
        nebula_of_name = {}
        for s, sector in enumerate(export["sectors"], start=1):
            self.assertEqual(sector["sector"], s)
            base = STRIDE * (s - 1)
            self.assertEqual(sector["warps"], [field(image, WARP_OFFSET + base + 2 * d) for d in range(6)])
            record = image[NAME_OFFSET + base:NAME_OFFSET + base + 42]
            self.assertEqual(sector["name"], decode_cp437(record[1:1 + record[0]]))
            cell = sector["cell"]
            self.assertEqual(cells[(cell["column"], cell["row"])], s)
            self.assertEqual(cell["text"], "(%s%02d)" % (chr(64 + cell["row"]), cell["column"]))
            where[s] = (cell["column"], cell["row"])
            # Names carry the coordinates before them; one nebula, one number.
            name = re.sub(r"^\([A-Y]\d\d\) ", "", sector["name"])
            special = name in ("", "The Federation", "The Ferrengi Empire")
            self.assertEqual(sector["nebula"] == 0, special, sector)
            if not special:
                self.assertEqual(nebula_of_name.setdefault(name, sector["nebula"]), sector["nebula"], name)
        self.assertEqual(sorted(nebula_of_name.values()), list(range(1, export["nebulaCount"] + 1)))
        corner = where[export["header"]["ferrengi"]]
        self.assertEqual(corner, (1, 1) if export["orientation"] == 0 else (40, 25))
        # Every hostile name came through, decoded.
        exported = {s["name"] for s in export["sectors"]}
        for hostile in HOSTILE_NAMES:
            self.assertTrue(any(n.endswith(decode_cp437(hostile)) for n in exported), hostile)

        # --check exports the same universe from the directory's files.
        before = self.dir.game_files()
        check = run(self.dir.path, "--check", "--export=c.json")
        self.assertEqual(check.returncode, 0, check.stdout)
        checked = json.loads(read(self.dir.file("c.json")).decode("utf-8"))
        for key in ("schemaVersion", "header", "orientation", "sectors", "nebulaCount"):
            self.assertEqual(checked[key], export[key], key)
        self.assertIsNone(checked["seed"])
        self.assertEqual(checked["complexityFactor"], {"asked": None, "achieved": None})
        after = self.dir.game_files()
        del after["c.json"]
        self.assertEqual(after, before)

    def test_check_export_without_a_map_has_no_cells(self):
        run(self.dir.path, "--seed=5", "-c", "50", "--coordinates=none")
        os.remove(self.dir.file("UNIVERSE.MAP"))
        result = run(self.dir.path, "--check", "--export=c.json")
        self.assertEqual(result.returncode, 0, result.stdout)
        checked = json.loads(read(self.dir.file("c.json")))
        self.assertTrue(all(s["cell"] is None for s in checked["sectors"]))
        self.assertIsNone(checked["orientation"])

    def test_nothing_to_export_or_show_is_an_error_naming_the_file(self):
        write(self.dir.file("obdata.dat"), read(self.dir.file("obdata.dat"))[:100000])
        result = run(self.dir.path, "--check", "--export=c.json")
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"nothing written to c.json: obdata.dat holds no universe", result.stderr)
        self.assertFalse(os.path.exists(self.dir.file("c.json")))
        shown = run(self.dir.path, "--show")
        self.assertEqual(shown.returncode, 1)
        self.assertIn(b"cannot read UNIVERSE.MAP in ", shown.stderr)
        self.assertIn(b": No such file or directory (run quorvex first", shown.stderr)
        self.assertEqual(shown.stdout, b"")

    def test_search_chooses_the_earliest_best_candidate(self):
        base, tries, factor = 9001, 6, 900
        candidates = []
        for i in range(tries):
            seed = candidate_seed(base, i)
            export = self.export_of(self.dir, "-n", "--seed=%d" % seed, "-c", str(factor), "--coordinates=none")
            self.assertEqual(export["seed"], str(seed))
            candidates.append(figures(export))
        better = {"mean-distance": lambda a, b: a > b, "farthest": lambda a, b: a > b,
                  "dead-ends": lambda a, b: a < b, "achieved": lambda a, b: abs(a - factor) < abs(b - factor)}
        for metric, is_better in better.items():
            best = 0
            for i in range(1, tries):
                if is_better(candidates[i][metric], candidates[best][metric]):
                    best = i
            result = run(self.dir.path, "-n", "--seed=%d" % base, "--tries=%d" % tries, "--prefer=" + metric,
                         "-c", str(factor), "--coordinates=none", "--report=r.json", "--jobs=2")
            self.assertEqual(result.returncode, 0, result.stdout)
            search = json.loads(read(self.dir.file("r.json")))["search"]
            self.assertEqual(search["metric"], metric)
            self.assertEqual(search["chosenSeed"], str(candidate_seed(base, best)), metric)
            self.assertAlmostEqual(search["score"], candidates[best][metric], places=6)
            scores = sorted(c[metric] for c in candidates)
            self.assertAlmostEqual(search["spread"]["min"], scores[0], places=6)
            self.assertAlmostEqual(search["spread"]["max"], scores[-1], places=6)
            self.assertAlmostEqual(search["spread"]["median"], (scores[2] + scores[3]) / 2, places=6)

    def test_dry_run_leaves_the_game_files_and_its_seed_makes_the_universe(self):
        run(self.dir.path, "--seed=1", "-c", "300", "--coordinates=none")
        cases = {"name file": HOSTILE_NAMES[0] * 3 + b"\r\n" + b"Plain\r\n" * 80, "empty name file": b"",
                 "no name file": None}
        for case, names in cases.items():
            with self.subTest(case):
                if names is None:
                    if os.path.exists(self.dir.file("nebulae.txt")):
                        os.remove(self.dir.file("nebulae.txt"))
                else:
                    write(self.dir.file("nebulae.txt"), names)
                before = self.dir.game_files()
                result = run(self.dir.path, "-n", "--tries=5", "-c", "300", "--coordinates=after",
                             "--svg=u.svg", "--report=r.json", "--export=u.json")
                self.assertEqual(result.returncode, 0, result.stdout)
                self.assertTrue(result.stdout.rstrip(b"\r\n").endswith(
                    b"Dry run: nothing was written to obdata.dat, UNIVERSE.MAP or nebulae.txt."), result.stdout)
                after = self.dir.game_files()
                extras = {name: after.pop(name) for name in ("u.svg", "r.json", "u.json")}
                self.assertEqual(after, before)
                self.assertTrue(extras["u.svg"].startswith(b"<?xml") or b"<svg" in extras["u.svg"])
                report = json.loads(extras["r.json"])
                self.assertTrue(report["dryRun"])
                self.assertTrue(report["check"]["sound"])
                preview = json.loads(extras["u.json"].decode("utf-8"))
                for name in ("u.svg", "r.json", "u.json"):
                    os.remove(self.dir.file(name))

                again = run(self.dir.path, "-n", "--seed=" + report["seed"], "-c", "300", "--coordinates=after")
                real = run(self.dir.path, "--seed=" + report["seed"], "-c", "300", "--coordinates=after",
                           "--export=u.json")
                self.assertEqual(real.returncode, 0, real.stdout)
                # The console of a dry run is the real run's and one line more.
                self.assertEqual(again.stdout, real.stdout + b"Dry run: nothing was written to obdata.dat, "
                                 b"UNIVERSE.MAP or nebulae.txt.\r\n")
                self.assertEqual(json.loads(read(self.dir.file("u.json")).decode("utf-8")), preview)
                self.assertNotEqual(read(self.dir.file("obdata.dat")), before["obdata.dat"])
                os.remove(self.dir.file("u.json"))

    def test_show_decodes_the_map_and_colours_only_where_asked(self):
        run(self.dir.path, "--seed=3", "-c", "400", "--coordinates=none")
        iconv = subprocess.run(["iconv", "-f", "CP437", "-t", "UTF-8", self.dir.file("UNIVERSE.MAP")],
                               capture_output=True, check=True).stdout.replace(b"\r\n", b"\n")
        plain = run(self.dir.path, "--show")
        self.assertEqual(plain.returncode, 0, plain.stderr)
        self.assertEqual(plain.stdout, iconv)
        escape = re.compile(rb"\x1b\[38;5;\d+m(...)\x1b\[0m")
        coloured = run(self.dir.path, "--show", "--color=always", env=dict(os.environ, NO_COLOR="1"))
        self.assertGreater(len(escape.findall(coloured.stdout)), 100)
        lines = iconv.count(b"\n")
        shown_map, key = self.map_and_key(coloured.stdout, lines)
        self.assertEqual(escape.sub(rb"\1", shown_map), iconv)
        # Below the map, each nebula's name in the colour of its sectors' labels.
        run(self.dir.path, "--check", "--export=u.json")
        with open(self.dir.file("u.json"), encoding="utf-8") as f:
            sectors = json.load(f)["sectors"]
        entries = re.findall(rb"\x1b\[38;5;(\d+)m([^\x1b]+)\x1b\[0m", key)
        self.assertTrue(key.startswith(b"Nebulae:  "), key)
        self.assertEqual(len(entries), len({e["name"] for e in sectors if e["name"]} - {"The Federation", "The Ferrengi Empire"}))
        width = max(len(line) for line in iconv.decode("utf-8").split("\n"))
        for line in escape.sub(rb"\1", re.sub(rb"\x1b\[[0-9;]*m", b"", key)).decode("utf-8").splitlines():
            self.assertLessEqual(len(line), width, line)
        for colour, name in entries:
            members = [e["sector"] for e in sectors if e["name"] == name.decode("utf-8")]
            self.assertTrue(members, name)
            for sector in members:
                self.assertIn(b"\x1b[38;5;" + colour + b"m" + (b"%3d" % sector)[-3:] + b"\x1b[0m", shown_map, (name, sector))

        width = max(len(line) for line in iconv.decode("utf-8").split("\n"))
        terminal = {"TERM": "xterm-256color", "NO_COLOR": None}
        status, shown = run_on_terminal(self.dir.path, ["--show"], terminal)
        self.assertEqual(status, 0, shown)
        self.assertIn(b"\x1b[38;5;", shown)
        shown_map, key = self.map_and_key(shown, lines, b"\r\n")
        self.assertEqual(escape.sub(rb"\1", shown_map), iconv.replace(b"\n", b"\r\n"))
        self.assertTrue(key.startswith(b"Nebulae:  "), key)
        for arguments, changes in ((["--show"], {"NO_COLOR": "1"}), (["--show", "--color=never"], {})):
            status, shown = run_on_terminal(self.dir.path, arguments, dict(terminal, **changes))
            self.assertEqual(status, 0, shown)
            self.assertNotIn(b"\x1b", shown, arguments)
        # A narrower terminal gets the map through the pager.
        pager = dict(terminal, PAGER="cat > paged.txt")
        status, shown = run_on_terminal(self.dir.path, ["--show"], pager, columns=width - 1)
        self.assertEqual(status, 0, shown)
        self.assertEqual(escape.sub(rb"\1", self.map_and_key(read(self.dir.file("paged.txt")), lines)[0]), iconv)
        # Without PAGER, less -RS; a less that can (600 or later) keeps the row
        # letters and the column numbers in view.
        fake = tempfile.mkdtemp(prefix="quorvex-less-")
        try:
            for version, expected in ((b"643", b"-RS --header=1,2\n"), (b"590", b"-RS\n")):
                less = os.path.join(fake, "less")
                with open(less, "wb") as f:
                    f.write(b'#!/bin/sh\nif [ "$1" = -V ]; then echo "less %s (fake)"; exit 0; fi\n'
                            b'echo "$@" > "%s/arguments"\ncat > "%s/paged"\n' % (version, fake.encode(), fake.encode()))
                os.chmod(less, 0o755)
                status, shown = run_on_terminal(self.dir.path, ["--show"], dict(
                    terminal, PAGER=None, LESS=None, PATH=fake + ":" + os.environ["PATH"]), columns=width - 1)
                self.assertEqual(status, 0, shown)
                self.assertEqual(read(os.path.join(fake, "arguments")), expected, version)
                self.assertEqual(escape.sub(rb"\1", self.map_and_key(read(os.path.join(fake, "paged")), lines)[0]),
                                 iconv)
        finally:
            shutil.rmtree(fake)

    @staticmethod
    def map_and_key(shown, lines, end=b"\n"):
        """The map's lines of what --show printed, and the key after them."""
        parts = shown.split(end)
        return end.join(parts[:lines]) + end, end.join(parts[lines:])

    def test_search_shows_a_progress_bar_on_a_terminal(self):
        status, shown = run_on_terminal(self.dir.path, ["--seed=8", "--tries=3000", "--jobs=2", "-c", "250",
                                                        "--coordinates=none"], {"TERM": "xterm"})
        self.assertEqual(status, 0, shown)
        self.assertRegex(shown, rb"\r\[[#.]{24}\] \d+/3000 candidates, best [0-9.]+, \d+:\d\d left")
        self.assertRegex(shown, rb"\rSearched 3000 universes from seed 8 for mean-distance: seed \d+ scores ")
        self.assertIn(b"Enjoy!", shown)


if __name__ == "__main__":
    QUORVEX, SAMPLE = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
