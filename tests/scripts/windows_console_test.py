#!/usr/bin/env python3
"""quorvex.exe typed at, under wine, through a pseudo-terminal: wine then
gives the program a console of its own, so the keys come as console key
events (ReadConsoleInputW), not as bytes on a pipe. A typed run (a digit
taken back with Backspace, Y for the yes-or-no question, the field ended
with Enter) writes the very files the Linux program writes for the same
answers; Ctrl-C at a question ends the run with "nothing was written" and
status 130, leaving the directory as it was. A program that opened its own
console (as wine's, or a double-click on Windows) waits for Enter at the
end so that its window stays readable, and an Enter that comes as a line
feed counts too.

Usage: windows_console_test.py WINE QUORVEX_EXE LINUX_QUORVEX MAKE_SAMPLE_UNIVERSE
"""

import os
import pty
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

WINE, QUORVEX_EXE, LINUX_QUORVEX, MAKE_SAMPLE = (
    [os.path.abspath(p) if os.sep in p else p for p in sys.argv[1:5]] if len(sys.argv) >= 5 else [""] * 4)
CLOSE_PROMPT = b"Press Enter to close this window."
ESCAPE = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z ]")


class TypedRun:
    """quorvex.exe under wine on a pseudo-terminal in `directory`."""

    def __init__(self, directory, arguments):
        self.output = b""
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(directory)
            os.execvp(WINE, [WINE, QUORVEX_EXE] + arguments)

    def read_until(self, text, seconds=60):
        """Reads what the program shows until `text` (bytes) has come; False
        when it did not come in time or the program ended first."""
        end = time.time() + seconds
        while text not in self.shown():
            ready, _, _ = select.select([self.fd], [], [], max(0.0, end - time.time()))
            if not ready:
                return False
            try:
                data = os.read(self.fd, 4096)
            except OSError:
                return False
            if not data:
                return False
            self.output += data
        return True

    def type(self, keys):
        os.write(self.fd, keys)

    def shown(self):
        """The text shown, its cursor and colour sequences taken out."""
        return ESCAPE.sub(b"", self.output)

    def finish(self, enter=b"\r", seconds=30):
        """Answers the closing prompt, if there is one, with `enter`; the
        exit status."""
        if self.read_until(CLOSE_PROMPT, seconds):
            self.type(enter)
        end = time.time() + seconds
        while time.time() < end:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid == self.pid:
                os.close(self.fd)
                return os.waitstatus_to_exitcode(status)
            self.read_until(b"\0", 0.2)  # keep the terminal drained
        os.kill(self.pid, 9)
        os.waitpid(self.pid, 0)
        os.close(self.fd)
        raise AssertionError("quorvex.exe did not end; it showed:\n" + self.shown().decode("cp437"))


def files_of(directory):
    result = {}
    for name in sorted(os.listdir(directory)):
        with open(os.path.join(directory, name), "rb") as f:
            result[name] = f.read()
    return result


class WindowsConsoleTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="quorvex-console-")
        self.game = os.path.join(self.scratch, "game")
        os.mkdir(self.game)
        subprocess.run([MAKE_SAMPLE, "-o", os.path.join(self.game, "obdata.dat")], check=True, capture_output=True)

    def tearDown(self):
        shutil.rmtree(self.scratch)

    def test_typed_run_writes_the_linux_programs_files(self):
        reference = os.path.join(self.scratch, "linux")
        shutil.copytree(self.game, reference)
        subprocess.run([LINUX_QUORVEX, "-C", reference, "-s", "7", "-c", "250", "--coordinates=before"],
                       check=True, capture_output=True, stdin=subprocess.DEVNULL)

        run = TypedRun(self.game, ["-s", "7"])
        self.assertTrue(run.read_until(b"(5 to 1800):"), run.shown())
        # The version line names the system the program was built for.
        self.assertRegex(run.shown(), rb"Version 2[0-9.]* for Windows")
        run.type(b"25\x7f50\r")  # 255, the last digit taken back, 250
        self.assertTrue(run.read_until(b"names?"), run.shown())
        run.type(b"y")
        self.assertTrue(run.read_until(b"after:"), run.shown())
        run.type(b"1\r")
        self.assertTrue(run.read_until(b"Enjoy!", 120), run.shown())
        self.assertIn(b"Achieved complexity factor: 250", run.shown())
        self.assertEqual(run.finish(), 0, run.shown())
        self.assertEqual(files_of(self.game), files_of(reference))

    def test_ctrl_c_at_a_question_writes_nothing(self):
        before = files_of(self.game)
        run = TypedRun(self.game, [])
        self.assertTrue(run.read_until(b"(5 to 1800):"), run.shown())
        run.type(b"12\x03")
        self.assertTrue(run.read_until(b"nothing was written."), run.shown())
        # The Enter as a line feed, as the terminal turns it into one while
        # it translates line ends.
        self.assertEqual(run.finish(b"\n"), 130, run.shown())
        self.assertEqual(files_of(self.game), before)


if __name__ == "__main__":
    if not all((WINE, QUORVEX_EXE, LINUX_QUORVEX, MAKE_SAMPLE)):
        sys.exit(__doc__)
    unittest.main(argv=sys.argv[:1] + sys.argv[5:])
