#!/usr/bin/python3
"""The Windows build in a real console: matice.exe under wine with a
pseudo-terminal as its console. Each entry is typed once the screen has been
quiet for a moment, and the screen as the console draws it (rendered with
pyte) is compared whole, with the files left in outputs/.

Usage: console.py MATICE_EXE   (WINEPREFIX: a booted prefix of its own)
"""

import fcntl
import os
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time

import pyte

WINE = "/usr/lib/wine/wine64"
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ROWS, COLUMNS = 60, 160
QUIET = 0.7  # seconds without output: the program waits for what is typed
LONGEST = 30  # the longest any wait may take, in seconds


def console_texts():
    """The string literals of tests/e2e/texts.h, by name, so that the
    program's texts are written down once."""
    with open(os.path.join(ROOT, "tests/e2e/texts.h"), encoding="utf-8") as header:
        source = header.read()
    texts = {}
    for name, body in re.findall(r"inline const std::string (\w+) =((?:\s*\"[^\"]*\")+);", source):
        pieces = re.findall(r"\"([^\"]*)\"", body)
        texts[name] = "".join(pieces).replace("\\n", "\n")
    return texts


T = console_texts()
BANNER, REPORT, MENU = T["banner"], T["report"], T["menu"]
VOLBA, NAME_PROMPT, SAVED = T["volba"], T["name_prompt"], T["report"] + "\n"
ASKED = BANNER + REPORT + MENU
OLD = "an older report\n"
HALVES = "\ufffd\ufffd"  # a pair of UTF-16 units as wine's console echoes it


def crlf(text):
    return text.replace("\n", "\r\n").encode("utf-8")


class Failure(Exception):
    pass


def check(holds, what):
    if not holds:
        raise Failure(what)


class Console:
    """matice.exe started under wine with a new pseudo-terminal as its
    standard input, output and error, and as its controlling terminal."""

    def __init__(self, command, folder):
        self.master, slave = os.openpty()
        fcntl.ioctl(self.master, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))

        def own_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        self.process = subprocess.Popen(command, stdin=slave, stdout=slave, stderr=slave,
                                        cwd=folder, preexec_fn=own_terminal)
        os.close(slave)
        self.screen = pyte.Screen(COLUMNS, ROWS)
        self.stream = pyte.ByteStream(self.screen)
        self.last_output = time.monotonic()

    def pump(self, seconds):
        """Renders what arrives for up to seconds."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            ready, _, _ = select.select([self.master], [], [], 0.05)
            if not ready:
                continue
            try:
                data = os.read(self.master, 65536)
            except OSError:  # the program and its console are gone
                time.sleep(0.05)
                continue
            if not data:
                continue
            self.stream.feed(data)
            self.last_output = time.monotonic()

    def settle(self):
        """Waits until nothing has been drawn for QUIET seconds."""
        end = time.monotonic() + LONGEST
        while time.monotonic() < end:
            self.pump(0.1)
            if time.monotonic() - self.last_output >= QUIET:
                return
        raise Failure("the screen never became quiet")

    def type(self, keys):
        os.write(self.master, keys.encode("utf-8"))

    def alive(self):
        return self.process.poll() is None

    def finish(self, seconds):
        """The exit status, once the program has ended within seconds."""
        end = time.monotonic() + seconds
        while time.monotonic() < end and self.alive():
            self.pump(0.05)
        if self.alive():
            raise Failure("still running %.1f s after the last key" % seconds)
        self.pump(0.3)
        return self.process.returncode

    def lines(self):
        shown = [line.rstrip() for line in self.screen.display]
        while shown and not shown[-1]:
            shown.pop()
        return shown

    def close(self):
        if self.alive():
            self.process.kill()
            self.process.wait(10)
        os.close(self.master)


def screen_of(transcript):
    """The screen a transcript leaves: its lines without trailing blanks."""
    shown = [line.rstrip() for line in transcript.split("\n")]
    while shown and not shown[-1]:
        shown.pop()
    return shown


def outputs(folder):
    found = {}
    place = os.path.join(folder, "outputs")
    for name in sorted(os.listdir(place)):
        with open(os.path.join(place, name), "rb") as file:
            found[name] = file.read()
    return found


# Each case: the result file before (or None), the entries typed one at a
# time at a quiet screen (None: wait for the final key and check that the
# program still runs), the final key, the transcript the screen must show,
# the exit status and the files in outputs/ afterwards. "code_page" starts the
# program from cmd.exe after chcp; "answers" starts it from cmd.exe with
# standard input redirected from a file that holds them, its output still on
# the console; "others" are more files in outputs/ before.
CASES = [
    {"name": "the final key waits, is not echoed, and ends the run",
     "before": None, "entries": [None], "key": "q",
     "screen": BANNER + REPORT, "status": 0,
     "after": {"VYSLEDOK.TXT": SAVED}},
    {"name": "an arrow key is one key",
     "before": None, "entries": [None], "key": "\x1b[A",
     "screen": BANNER + REPORT, "status": 0,
     "after": {"VYSLEDOK.TXT": SAVED}},
    {"name": "the menu: a wrong number, a word, then 2",
     "before": OLD, "entries": ["5\r", "abc 3\r", "2\r", None], "key": "q",
     "screen": ASKED + VOLBA + "5\n" + VOLBA + "abc 3\n" + VOLBA + "2\n", "status": 0,
     "after": {"VYSLEDOK.TXT": OLD + SAVED}},
    {"name": "choice 3 with vysl on the choice line",
     "before": OLD, "entries": ["3 vysl\r", None], "key": "q",
     "screen": ASKED + VOLBA + "3 vysl\n" + NAME_PROMPT, "status": 0,
     "after": {"VYSLEDOK.TXT": OLD, "vysl.txt": SAVED}},
    {"name": "choice 3 with s-caron-i-s-caron-k-a",
     "before": OLD, "entries": ["3\r", "šiška\r", None], "key": "q",
     "screen": ASKED + VOLBA + "3\n" + NAME_PROMPT + "šiška\n", "status": 0,
     "after": {"VYSLEDOK.TXT": OLD, "šiška.txt": SAVED}},
    {"name": "choice 3 with v-y-acute-sledok, not VYSLEDOK.TXT",
     "before": OLD, "entries": ["3\r", "výsledok\r", None], "key": "q",
     "screen": ASKED + VOLBA + "3\n" + NAME_PROMPT + "výsledok\n", "status": 0,
     "after": {"VYSLEDOK.TXT": OLD, "výsledok.txt": SAVED}},
    {"name": "nine letters keep eight whole ones",
     "before": OLD, "entries": ["3 ačččččččč\r", None], "key": "q",
     "screen": ASKED + VOLBA + "3 ačččččččč\n" + NAME_PROMPT, "status": 0,
     "after": {"VYSLEDOK.TXT": OLD, "aččččččč.txt": SAVED}},
    # wine's console echoes each half of such a pair as U+FFFD.
    {"name": "a character beyond U+FFFF counts one",
     "before": OLD, "entries": ["3 ab😀cdefgh\r", None], "key": "q",
     "screen": ASKED + VOLBA + "3 ab" + HALVES + "cdefgh\n" + NAME_PROMPT, "status": 0,
     "after": {"VYSLEDOK.TXT": OLD, "ab😀cdefg.txt": SAVED}},
    # The console is read 85 units at a time: the pair's halves come apart.
    {"name": "a character beyond U+FFFF across two reads of the console",
     "before": OLD, "entries": ["3" + " " * 83 + "😀abcdefgh\r", None], "key": "q",
     "screen": ASKED + VOLBA + "3" + " " * 83 + HALVES + "abcdefgh\n" + NAME_PROMPT,
     "status": 0,
     "after": {"VYSLEDOK.TXT": OLD, "😀abcdefg.txt": SAVED}},
    {"name": "the letters in a console of code page 852",
     "code_page": 852,
     "before": OLD, "entries": ["3\r", "šiška\r", None], "key": "q",
     "screen": ASKED + VOLBA + "3\n" + NAME_PROMPT + "šiška\n", "status": 0,
     "after": {"VYSLEDOK.TXT": OLD, "šiška.txt": SAVED}},
    {"name": "answers from a file, the final key from the console",
     "answers": "2\r\n",
     "before": OLD, "entries": [None], "key": "q",
     "screen": ASKED + VOLBA, "status": 0,
     "after": {"VYSLEDOK.TXT": OLD + SAVED}},
    {"name": "a new name that exists is asked about with its letters",
     "before": OLD, "others": {"šiška.txt": OLD}, "entries": ["3 šiška\r", "2\r", None],
     "key": "q",
     "screen": ASKED + VOLBA + "3 šiška\n" + NAME_PROMPT +
               MENU.replace("VYSLEDOK.TXT", "šiška.txt") + VOLBA + "2\n", "status": 0,
     "after": {"VYSLEDOK.TXT": OLD, "šiška.txt": OLD + SAVED}},
    {"name": "a refused name shows its letters",
     "before": OLD, "entries": ["3\r", "šiška/x\r", None], "key": "q",
     "screen": ASKED + VOLBA + "3\n" + NAME_PROMPT + "šiška/x\n"
               "Subor šiška/x.txt sa nepodarilo otvorit.\n", "status": 1,
     "after": {"VYSLEDOK.TXT": OLD}},
]


def run_case(exe, case):
    folder = tempfile.mkdtemp(prefix="matice-console.")
    console = None
    try:
        os.makedirs(os.path.join(folder, "inputs"))
        os.makedirs(os.path.join(folder, "outputs"))
        shutil.copy(exe, os.path.join(folder, "matice.exe"))
        shutil.copy(os.path.join(ROOT, "example/MATICE.TXT"),
                    os.path.join(folder, "inputs/MATICE.TXT"))
        if case["before"] is not None:
            with open(os.path.join(folder, "outputs/VYSLEDOK.TXT"), "wb") as file:
                file.write(crlf(case["before"]))
        for name, text in case.get("others", {}).items():
            with open(os.path.join(folder, "outputs", name), "wb") as file:
                file.write(crlf(text))
        command = [WINE, os.path.join(folder, "matice.exe")]
        expected = screen_of(case["screen"])
        if "code_page" in case:
            command = [WINE, "cmd.exe", "/c", "chcp %d & matice.exe" % case["code_page"]]
            expected = ["Active code page: %d" % case["code_page"]] + expected
        if "answers" in case:
            with open(os.path.join(folder, "answers.txt"), "wb") as file:
                file.write(case["answers"].encode("utf-8"))
            command = [WINE, "cmd.exe", "/c", "matice.exe < answers.txt"]
        console = Console(command, folder)
        for entry in case["entries"]:
            console.settle()
            check(console.alive(), "ended before it was given %r" % entry)
            if entry is None:
                # The key is due: the program must still run after a while.
                console.pump(1.0)
                check(console.alive(), "did not wait for the final key")
            else:
                console.type(entry)
        console.type(case["key"])
        status = console.finish(5)
        problems = []
        shown = console.lines()
        if shown != expected:
            problems.append("the screen differs:\n--- expected\n%s\n--- shown\n%s" %
                            ("\n".join(expected), "\n".join(shown)))
        if status != case["status"]:
            problems.append("exit status %s, not %d" % (status, case["status"]))
        after = {name: crlf(text) for name, text in case["after"].items()}
        found = outputs(folder)
        if found != after:
            problems.append("outputs/ holds %r, not %r" % (sorted(found), sorted(after)))
        if problems:
            raise Failure("\n".join(problems))
    finally:
        if console is not None:
            console.close()
        shutil.rmtree(folder, ignore_errors=True)


def main():
    exe = os.path.abspath(sys.argv[1])
    # A wine program without a console holds wine's desktop, so that a run
    # ends at once after its last key instead of seconds later.
    holder = subprocess.Popen([WINE, "cmd.exe"], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    # It holds the desktop once it runs: wait until it answers.
    holder.stdin.write(b"echo holder-ready\r\n")
    holder.stdin.flush()
    answer = b""
    end = time.monotonic() + LONGEST
    while b"holder-ready\r" not in answer and time.monotonic() < end:
        ready, _, _ = select.select([holder.stdout], [], [], 0.1)
        if ready:
            answer += os.read(holder.stdout.fileno(), 4096)
    if b"holder-ready\r" not in answer:
        print("FAILED: wine64 cmd.exe did not start")
        holder.kill()
        holder.wait(10)
        return 1
    # The first key typed in a console starts wine's desktop, which the
    # holder then keeps: type it before the cases, where no time is measured.
    warm_up = Console([WINE, "cmd.exe", "/c", "pause"], tempfile.gettempdir())
    try:
        warm_up.settle()
        warm_up.type("q")
        warm_up.finish(LONGEST)
    except Failure as failure:
        print("FAILED: a first console did not end: %s" % failure)
    finally:
        warm_up.close()

    failed = 0
    try:
        for case in CASES:
            start = time.monotonic()
            try:
                run_case(exe, case)
                print("ok     %s (%.1f s)" % (case["name"], time.monotonic() - start))
            except Failure as failure:
                failed += 1
                print("FAILED %s (%.1f s): %s" % (case["name"], time.monotonic() - start, failure))
            sys.stdout.flush()
    finally:
        holder.stdin.close()
        try:
            holder.wait(10)
        except subprocess.TimeoutExpired:
            holder.kill()
            holder.wait(10)
    print("%d of %d console cases failed" % (failed, len(CASES)) if failed else
          "all %d console cases passed" % len(CASES))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
