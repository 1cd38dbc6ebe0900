#!/usr/bin/env python3
"""The README's quick start, run as a newcomer runs it: its fenced commands
in order, in a scratch copy of the checkout (the files git knows, as they
are now), each in the directory the one before left, with the answers the
README says to type typed on a pseudo-terminal once the program asks. What
the screen then shows must be the README's "you see" block, line for line.
The package list is checked against what is installed, not installed.
A block under "<!-- readme-test: skip ... -->" is left out.

Then the package file names: every .deb and .zip name in README.md and
docs/ must be one that cpack writes. The native .deb is made here with cpack
in the scratch copy (where dpkg-shlibdeps is missing that part is skipped,
saying so); scripts/check holds the arm64 package's and the zip's names to
its own cpack runs.

Usage: readme_quick_start_test.py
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

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MARKER = re.compile(r"<!--\s*readme-test:\s*(\w+)\s*(.*?)\s*-->")
FENCE = re.compile(r"^```(\w*)\s*$")
ESCAPE = re.compile(r"\x1b\[[0-9;?]*[ -/]*[@-~]")
CLEAR_SCREEN = "\x1b[2J"
PACKAGE_NAME = re.compile(r"quorvex[-_][0-9][0-9A-Za-z.+~_-]*?\.(?:deb|zip)")


def section(text, title):
    """The lines of the README's `## title` section."""
    lines = text.split("\n")
    start = lines.index("## " + title) + 1
    end = next((i for i in range(start, len(lines)) if lines[i].startswith("## ")), len(lines))
    return lines[start:end]


def blocks(lines):
    """(marker kind, marker argument, language, text) of each fenced block;
    the marker is the comment on the line before the fence, if any."""
    found = []
    i = 0
    while i < len(lines):
        opened = FENCE.match(lines[i])
        if not opened:
            i += 1
            continue
        marker = MARKER.match(lines[i - 1].strip()) if i > 0 else None
        end = next(j for j in range(i + 1, len(lines)) if lines[j].startswith("```"))
        found.append((marker.group(1) if marker else "", marker.group(2) if marker else "",
                      opened.group(1), "\n".join(lines[i + 1:end])))
        i = end + 1
    return found


def scratch_copy(into):
    """The checkout as it is now, without its build trees."""
    listed = subprocess.run(["git", "-C", ROOT, "ls-files", "-z"], capture_output=True)
    if listed.returncode == 0 and listed.stdout:
        names = [n for n in listed.stdout.decode().split("\0") if n]
    else:
        names = []
        for directory, subdirectories, files in os.walk(ROOT):
            subdirectories[:] = [d for d in subdirectories if d not in ("build", ".git")]
            names += [os.path.relpath(os.path.join(directory, f), ROOT) for f in files]
    for name in names:
        source = os.path.join(ROOT, name)
        if not os.path.lexists(source):
            continue  # deleted in the working tree
        target = os.path.join(into, name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy2(source, target, follow_symlinks=False)


def on_terminal(command, directory, keys, seconds=600):
    """Runs `command` through bash on a pseudo-terminal in `directory`; types
    `keys` once the screen has been quiet for a moment with a line left open,
    as a question leaves it. The status and everything shown."""
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(directory)
        os.execvp("bash", ["bash", "-e", "-c", command + '\nprintf "\\n@@PWD=%s\\n" "$PWD"'])
    shown = b""
    typed = not keys
    last = time.monotonic()
    deadline = last + seconds
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.1)
        if ready:
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                break
            if not chunk:
                break
            shown += chunk
            last = time.monotonic()
        elif not typed and shown and not shown.endswith(b"\n") and time.monotonic() - last > 0.5:
            # A question waits on an open line.
            os.write(fd, keys.encode())
            typed = True
    else:
        os.kill(pid, 9)
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    return os.waitstatus_to_exitcode(status), shown.decode(errors="replace")


def screen_text(shown):
    """What the screen holds at the end: the text after the last clearing,
    its escape sequences and CRs taken out, each line's trailing blanks too."""
    text = shown[shown.rfind(CLEAR_SCREEN) + len(CLEAR_SCREEN):] if CLEAR_SCREEN in shown else shown
    text = ESCAPE.sub("", text).replace("\r", "")
    return "\n".join(line.rstrip() for line in text.split("\n")).strip("\n")


class QuickStart(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="quorvex-readme-")
        self.clone = os.path.join(self.scratch, "quorvex")
        os.mkdir(self.clone)
        scratch_copy(self.clone)
        with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
            self.readme = f.read()

    def tearDown(self):
        shutil.rmtree(self.scratch)

    def test_the_quick_start_runs_as_written(self):
        steps = blocks(section(self.readme, "Quick start"))
        self.assertTrue(any(language == "sh" and kind != "packages" for kind, _, language, _ in steps),
                        "the quick start has no command")
        directory = self.clone
        last_screen = None
        commands = 0
        # The build's own parallelism, as cmake --build takes it from the environment.
        os.environ.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", str(min(4, os.cpu_count() or 2)))
        for kind, argument, language, text in steps:
            if kind == "skip":
                continue
            if kind == "packages":
                self.check_installed(text)
            elif kind == "output":
                self.assertIsNotNone(last_screen, "a 'you see' block before any command")
                self.assertEqual(last_screen, text.strip("\n"), "the screen is not what the README shows")
            elif language == "sh":
                keys = argument.encode().decode("unicode_escape") if kind == "keys" else ""
                status, shown = on_terminal(text, directory, keys)
                self.assertEqual(status, 0, "%s\n%s" % (text, shown[-3000:]))
                where = re.search(r"@@PWD=(.*)", shown.replace("\r", ""))
                self.assertIsNotNone(where, shown[-3000:])
                directory = where.group(1).strip()
                last_screen = screen_text(shown[:shown.rfind("@@PWD=")].rstrip("\r\n"))
                commands += 1
        self.assertGreaterEqual(commands, 2)
        # What the README says the directory then holds.
        for name in ("obdata.dat", "UNIVERSE.MAP"):
            self.assertTrue(os.path.isfile(os.path.join(directory, name)), name)
        print("quick start: %d commands ran as written in %s" % (commands, self.clone))

        self.check_package_names()

    def check_installed(self, text):
        if shutil.which("dpkg-query") is None:
            print("no dpkg-query: the package list is not checked")
            return
        words = text.replace("\\\n", " ").split()
        self.assertIn("install", words)
        packages = [w for w in words[words.index("install") + 1:] if not w.startswith("-")]
        self.assertTrue(packages)
        for package in packages:
            status = subprocess.run(["dpkg-query", "-W", "-f=${Status}", package], capture_output=True, text=True)
            self.assertIn("install ok installed", status.stdout, "%s is named but not installed" % package)

    def check_package_names(self):
        named = set(PACKAGE_NAME.findall(self.readme))
        for name in sorted(os.listdir(os.path.join(ROOT, "docs"))):
            if name.endswith(".md"):
                with open(os.path.join(ROOT, "docs", name), encoding="utf-8") as f:
                    named |= set(PACKAGE_NAME.findall(f.read()))
        self.assertTrue(any(n.endswith("_amd64.deb") for n in named), named)
        if shutil.which("dpkg-shlibdeps") is None:
            print("no dpkg-shlibdeps (dpkg-dev): the package names are not checked against cpack")
            return
        build = os.path.join(self.clone, "build", "release")
        made = subprocess.run(["cpack", "-G", "DEB"], cwd=build, capture_output=True, text=True)
        self.assertEqual(made.returncode, 0, made.stdout + made.stderr)
        written = [n for n in os.listdir(build) if n.endswith(".deb")]
        self.assertEqual(len(written), 1, written)
        native = written[0]
        arch = native.rsplit("_", 1)[1][:-len(".deb")]
        for name in named:
            if name.endswith(".deb"):
                other = name.rsplit("_", 1)[1][:-len(".deb")]
                self.assertEqual(name, native.replace("_%s.deb" % arch, "_%s.deb" % other),
                                 "the documents name %s, cpack writes %s" % (name, native))
        print("package names: %s as cpack writes them" % ", ".join(sorted(named)))


def anchor(heading):
    """The anchor a heading gets on the page, as GitHub makes it."""
    return re.sub(r"[^\w\- ]", "", heading.strip().lower()).replace(" ", "-")


class Links(unittest.TestCase):
    def test_every_link_of_the_documents_leads_somewhere(self):
        documents = ["README.md"] + ["docs/" + n for n in sorted(os.listdir(os.path.join(ROOT, "docs")))
                                     if n.endswith(".md")]
        anchors = {}
        for name in documents:
            with open(os.path.join(ROOT, name), encoding="utf-8") as f:
                text = f.read()
            anchors[name] = {anchor(line.lstrip("#")) for line in text.split("\n") if line.startswith("#")}
        links = 0
        for name in documents:
            with open(os.path.join(ROOT, name), encoding="utf-8") as f:
                text = re.sub(r"```.*?```", "", f.read(), flags=re.S)
            for target in re.findall(r"\]\(([^)\s]+)\)", text):
                if re.match(r"[a-z]+:", target):
                    continue
                path, _, fragment = target.partition("#")
                resolved = os.path.normpath(os.path.join(os.path.dirname(name), path)) if path else name
                with self.subTest(document=name, link=target):
                    self.assertTrue(os.path.exists(os.path.join(ROOT, resolved)), "no such file")
                    if fragment:
                        self.assertIn(fragment, anchors.get(resolved, set()), "no such heading")
                links += 1
        print("%d links in %d documents, each to a file and heading that exist" % (links, len(documents)))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
