#!/usr/bin/env python3
"""The code a usual run runs is laid out together, and the list that lays
it out (cmake/hot-text.txt) still names what a run runs.

    hot_text_test.py QUORVEX HOT_TEXT_LIST

A run that touches code outside the list maps another 64 KiB of the program
for each window it strays into; a list gone stale after a change does that
without failing anything else. The second check needs valgrind.
"""
import importlib.machinery
import importlib.util
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest


def load_list_maker():
    """scripts/hot-text, whose run under callgrind this test runs too."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "hot-text")
    loader = importlib.machinery.SourceFileLoader("hot_text", path)
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader("hot_text", loader))
    loader.exec_module(module)
    return module


HOT_TEXT_SCRIPT = load_list_maker()

QUORVEX, HOT_TEXT = os.path.abspath(sys.argv[1]), sys.argv[2]
# Of the program's own code that a run runs, this much (by size) must be
# listed: the rest is a stale list.
LISTED_SHARE = 0.95


def functions(binary):
    """The binary's functions: name -> (address, size)."""
    out = subprocess.run(["nm", "-S", binary], check=True, capture_output=True, text=True).stdout
    found = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 4 and parts[2] in "tTwW":
            found[parts[3]] = (int(parts[0], 16), int(parts[1], 16))
    return found


def text_start(binary):
    out = subprocess.run(["readelf", "-SW", binary], check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        match = re.search(r"\]\s+\.text\s+PROGBITS\s+([0-9a-f]+)", line)
        if match:
            return int(match.group(1), 16)
    raise AssertionError("%s has no .text section" % binary)


class HotText(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(HOT_TEXT) as f:
            cls.listed = [line.strip() for line in f if line.strip()]
        cls.functions = functions(QUORVEX)

    def test_listed_functions_lie_together_at_the_start_of_the_code(self):
        present = [name for name in self.listed if name in self.functions]
        self.assertTrue(present, "none of %s's functions are in %s" % (HOT_TEXT, QUORVEX))
        # Symbols that are one function's other names share its place.
        places = {self.functions[name] for name in present}
        start = min(address for address, _ in places)
        end = max(address + size for address, size in places)
        size = sum(size for _, size in places)
        self.assertLess(start - text_start(QUORVEX), 64 * 1024, "the listed functions are not at the code's start")
        # Alignment and the odd function the linker keeps beside its own.
        self.assertLess(end - start, size * 1.25 + 64 * 1024,
                        "the %d listed functions are spread over %d KiB (they take %d KiB): the list is not "
                        "the linker's order" % (len(present), (end - start) // 1024, size // 1024))

    def test_what_a_run_runs_of_the_program_is_listed(self):
        if shutil.which("valgrind") is None:
            raise unittest.SkipTest("valgrind is not installed (Debian package valgrind)")
        sample = os.path.join(os.path.dirname(QUORVEX), "make-sample-universe")
        with tempfile.TemporaryDirectory() as scratch:
            subprocess.run([sample], cwd=scratch, check=True, stdout=subprocess.DEVNULL)
            ran = HOT_TEXT_SCRIPT.functions_run(QUORVEX, scratch, ["-c", "5", "--coordinates=none"],
                                                os.path.join(scratch, "profile"))
        listed = set(self.listed)
        # The program's own code: the C and C++ libraries are the system's
        # in a build that does not link them in.
        own = {name: self.functions[name][1] for name in ran if name.startswith("_ZN7quorvex") and name in self.functions}
        self.assertTrue(own, "callgrind saw none of the program's own functions run")
        missing = sorted((name for name in own if name not in listed), key=lambda name: -own[name])
        share = 1 - sum(own[name] for name in missing) / sum(own.values())
        self.assertGreaterEqual(share, LISTED_SHARE,
                                "%.0f %% of the code a run runs is listed; run scripts/hot-text. Not listed: %s" %
                                (100 * share, " ".join(missing[:10])))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
