#!/usr/bin/env python3
"""The JSON files of the real binary against the schemas in docs/schemas:
the report of --report (runs at every factor and coordinate mode, dry runs
and searches by every metric), the universe of --export (after a run, and of
--check with and without a readable UNIVERSE.MAP) and the route of --route
with --export (a route and none). Each schema is also shown to refuse what
the program does not write (a member more or less, another schemaVersion), so
that a change of either format is a decision made in the schema too.

Needs Debian's python3-jsonschema; exits with 77 (skipped) without it.

Usage: json_schema_test.py QUORVEX MAKE_SAMPLE_UNIVERSE
"""

import copy
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

try:
    import jsonschema
except ImportError:
    print("json_schema_test: python3-jsonschema is not installed; skipped")
    sys.exit(77)

QUORVEX, MAKE_SAMPLE = [os.path.abspath(p) for p in sys.argv[1:3]] if len(sys.argv) >= 3 else ["", ""]
SCHEMAS = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                       "docs", "schemas")
WARP_OFFSET, SECTOR_STRIDE = 19236, 126


def schema(name):
    with open(os.path.join(SCHEMAS, name + ".schema.json"), encoding="utf-8") as f:
        loaded = json.load(f)
    jsonschema.Draft7Validator.check_schema(loaded)
    return jsonschema.Draft7Validator(loaded)


def problems(validator, document):
    return [e.message for e in validator.iter_errors(document)]


class Formats(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.report = schema("report")
        cls.export = schema("export")
        cls.route = schema("route")

    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="quorvex-schema-")
        self.game = os.path.join(self.scratch, "game")
        os.mkdir(self.game)
        subprocess.run([MAKE_SAMPLE], cwd=self.game, check=True, capture_output=True)

    def tearDown(self):
        shutil.rmtree(self.scratch)

    def quorvex(self, *arguments, status=0):
        done = subprocess.run([QUORVEX, *arguments], cwd=self.game, capture_output=True, stdin=subprocess.DEVNULL)
        self.assertEqual(done.returncode, status, done.stdout.decode(errors="replace") + done.stderr.decode())

    def read(self, name):
        with open(os.path.join(self.game, name), encoding="utf-8") as f:
            return json.load(f)

    def assertValid(self, validator, document, what):
        self.assertEqual(problems(validator, document), [], what)

    def test_reports_and_exports_of_runs(self):
        runs = 0
        for i, factor in enumerate([5, 17, 250, 900, 1234, 1800]):
            for coordinates in ["before", "after", "none"]:
                if i % 2 == 0 and coordinates == "after":
                    with open(os.path.join(self.game, "nebulae.txt"), "w", encoding="ascii") as f:
                        f.write("\r\n".join('"Rim, %d"' % n if n % 7 == 0 else "Nebula %d" % n
                                            for n in range(1, 59)) + "\r\n")
                seed = str(i * 7919 + len(coordinates) * 2 ** 60)
                self.quorvex("-s", seed, "-c", str(factor), "--coordinates=" + coordinates,
                             "--report=run.json", "--export=universe.json")
                report = self.read("run.json")
                self.assertValid(self.report, report, "report, factor %d" % factor)
                self.assertEqual(report["seed"], seed)
                self.assertValid(self.export, self.read("universe.json"), "export, factor %d" % factor)
                runs += 1
        print("%d runs: every report and export valid" % runs)

    def test_reports_of_dry_runs_and_searches(self):
        for metric in ["mean-distance", "farthest", "dead-ends", "achieved", "choke-points"]:
            self.quorvex("-n", "-s", "2026", "-c", "900", "--coordinates=none", "--tries=40",
                         "--prefer=" + metric, "--report=run.json")
            report = self.read("run.json")
            self.assertValid(self.report, report, metric)
            self.assertEqual(report["search"]["metric"], metric)
            self.assertIs(report["dryRun"], True)

    def test_exports_of_check(self):
        self.quorvex("-s", "3", "-c", "250", "--coordinates=after")
        self.quorvex("--check", "--export=checked.json")
        checked = self.read("checked.json")
        self.assertValid(self.export, checked, "--check with the map")
        self.assertIsNone(checked["seed"])
        os.unlink(os.path.join(self.game, "UNIVERSE.MAP"))
        self.quorvex("--check", "--export=checked.json")
        checked = self.read("checked.json")
        self.assertValid(self.export, checked, "--check without the map")
        self.assertIsNone(checked["sectors"][0]["cell"])

    def test_route_exports(self):
        self.quorvex("-s", "3", "-c", "250", "--coordinates=none")
        self.quorvex("--route=1,500", "--export=route.json")
        found = self.read("route.json")
        self.assertValid(self.route, found, "a route")
        self.assertEqual(found["warps"], len(found["route"]) - 1)
        # Sector 777 cut loose: every warp from it and to it closed.
        path = os.path.join(self.game, "obdata.dat")
        with open(path, "r+b") as f:
            data = bytearray(f.read())
            for sector in range(1, 1001):
                for d in range(6):
                    at = WARP_OFFSET + SECTOR_STRIDE * (sector - 1) + 2 * d
                    if sector == 777 or struct.unpack_from("<h", data, at)[0] == 777:
                        struct.pack_into("<h", data, at, 0)
            f.seek(0)
            f.write(data)
        self.quorvex("--route=1,777", "--export=route.json", status=1)
        none = self.read("route.json")
        self.assertValid(self.route, none, "no route")
        self.assertIsNone(none["route"])

    def test_each_schema_refuses_what_the_program_does_not_write(self):
        self.quorvex("-s", "5", "-c", "250", "--coordinates=none", "--report=run.json", "--export=universe.json")
        self.quorvex("--route=1,500", "--export=route.json")
        documents = [(self.report, self.read("run.json"), ["check"]),
                     (self.export, self.read("universe.json"), ["sectors"]),
                     (self.route, self.read("route.json"), ["route"])]
        for validator, document, nested in documents:
            self.assertValid(validator, document, "as written")
            changes = {
                "a member more": lambda d: d.update(extra=1),
                "no schemaVersion": lambda d: d.pop("schemaVersion"),
                "schemaVersion 2": lambda d: d.update(schemaVersion=2),
                "a nested member gone": lambda d: d.pop(nested[0]),
            }
            for name, change in changes.items():
                with self.subTest(document=validator.schema["title"], change=name):
                    changed = copy.deepcopy(document)
                    change(changed)
                    self.assertNotEqual(problems(validator, changed), [], name)
        report = self.read("run.json")
        report["check"]["meanDistance"] = "12.5"
        self.assertNotEqual(problems(self.report, report), [], "a figure as a string")
        universe = self.read("universe.json")
        universe["sectors"].pop()
        self.assertNotEqual(problems(self.export, universe), [], "999 sectors")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
