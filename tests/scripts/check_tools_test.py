#!/usr/bin/env python3
"""scripts/check with one of its tools missing: it must fail at once, naming
the Debian package that has the tool, instead of running the other steps and
calling the missing one's step clean.

Usage: check_tools_test.py
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CHECK = os.path.join(ROOT, "scripts", "check")


def path_without(commands, into):
    """Fills `into` with links to every program on PATH but `commands`."""
    for directory in os.environ.get("PATH", "").split(os.pathsep):
        if not os.path.isdir(directory):
            continue
        for name in os.listdir(directory):
            target = os.path.join(directory, name)
            link = os.path.join(into, name)
            if name in commands or os.path.lexists(link) or not os.access(target, os.X_OK):
                continue
            os.symlink(target, link)


class MissingTool(unittest.TestCase):
    def test_each_missing_tool_fails_the_check_naming_its_package(self):
        cases = [("clang-tidy", "clang-tidy"), ("clang-format", "clang-format"), ("valgrind", "valgrind"),
                 ("clang++", "clang"), ("dpkg-deb", "dpkg-dev"),
                 ("aarch64-linux-gnu-g++", "g++-aarch64-linux-gnu"),
                 ("x86_64-w64-mingw32-objdump", "binutils-mingw-w64-x86-64")]
        for command, package in cases:
            with self.subTest(command=command), tempfile.TemporaryDirectory() as scratch:
                if shutil.which(command) is None:
                    self.skipTest(command + " is not installed here, so it cannot be taken away")
                bin_dir = os.path.join(scratch, "bin")
                os.mkdir(bin_dir)
                path_without({command}, bin_dir)
                env = dict(os.environ, PATH=bin_dir, TMPDIR=scratch)
                result = subprocess.run([CHECK], env=env, capture_output=True, text=True, timeout=60)
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertIn(command + " is not installed (Debian package " + package + ")", result.stderr)
                # It stopped before building anything.
                self.assertNotIn("==> build", result.stdout)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
