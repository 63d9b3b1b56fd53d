#!/usr/bin/python3
"""The Windows build in a real console: matice.exe under wine with a
pseudo-terminal as its console. Each entry is typed once its prompt is on the
screen as the console draws it (rendered with pyte), the final key once the
whole screen is drawn, and that screen is compared whole, with the files left
in outputs/.

Usage: console.py MATICE_EXE PRINT_TEXTS   (WINEPREFIX: a booted prefix of
its own; PRINT_TEXTS: the test tree's print_texts, build/tests/print_texts
when left out). The helpers hold_file.exe and without_processed_input.exe
are taken from the tests folder beside MATICE_EXE.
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
LONGEST = 30  # the longest any wait may take, in seconds: a guard only
# wine shows no sign that the program sits in its read. That it does is
# seen when no thread of the prefix's processes has run for this long.
QUIET = 0.1


def console_texts(printer):
    """The texts of tests/e2e/texts.h by name, as the test tree's
    print_texts gives them: a line each, its name, a blank, and the text with
    backslash escapes."""
    lines = subprocess.run([printer], stdout=subprocess.PIPE, check=True).stdout
    escapes = {b"\\": b"\\", b"n": b"\n", b"r": b"\r", b"t": b"\t"}

    def byte(match):
        code = match.group(1)
        return escapes[code] if code in escapes else bytes([int(code[1:], 16)])

    texts = {}
    for line in lines.split(b"\n")[:-1]:
        name, text = line.split(b" ", 1)
        texts[name.decode()] = re.sub(rb"\\(\\|n|r|t|x[0-9A-F]{2})", byte, text).decode("utf-8")
    return texts


T = console_texts(sys.argv[2] if len(sys.argv) > 2 else os.path.join(ROOT, "build/tests/print_texts"))
BANNER, REPORT, MENU = T["banner"], T["report"], T["menu"]
VOLBA, NAME_PROMPT, SAVED, ASKED = T["volba"], T["name_prompt"], T["saved"], T["asked"]
LOCK_WAIT = T["lock_wait"]
# The prompts as the screen shows them, where an entry is typed.
PROMPTS = (VOLBA, NAME_PROMPT.strip("\n"))
OLD = "an older report\n"
HALVES = "\ufffd\ufffd"  # a pair of UTF-16 units as wine's console echoes it
LONG_NAME = "a" * 1083 + " & echo INJ^ECTED"  # 1,100 characters
# 16 KB of lines cmd would run, pasted in 1 KB pieces 5 ms apart, as a
# terminal delivers a long paste: wine's console takes it in pieces.
PASTED = "echo INJ^ECTED\r" * (16 * 1024 // 15)
PIECE, GAP = 1024, 0.005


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
        self.closed = False  # the console's end: nobody holds the terminal any more
        self.drawn = 0  # bytes rendered so far

    def pump(self, seconds):
        """Renders what arrives within seconds."""
        ready, _, _ = select.select([self.master], [], [], seconds)
        if not ready:
            return
        try:
            data = os.read(self.master, 65536)
        except OSError:  # EIO: the program and its console are gone
            data = b""
        if data:
            self.stream.feed(data)
            self.drawn += len(data)
        else:
            self.closed = True
            time.sleep(seconds)  # select is ready for good now

    def wait_for(self, shown, what):
        """Renders until shown() holds; fails when the program ends first or
        after LONGEST seconds."""
        end = time.monotonic() + LONGEST
        while True:
            if shown():
                return
            if not self.alive():
                self.drain(end)
                if shown():
                    return
                raise Failure("ended before %s:\n%s" % (what, "\n".join(self.lines())))
            if time.monotonic() > end:
                raise Failure("no %s within %d s:\n%s" % (what, LONGEST, "\n".join(self.lines())))
            self.pump(0.05)

    def at_prompt(self, count):
        """The count-th prompt is on the screen, the cursor right after it."""
        shown = sum(line.count(prompt) for line in self.screen.display for prompt in PROMPTS)
        cursor = self.screen.cursor
        before = self.screen.display[cursor.y][:cursor.x]
        return shown == count and before.endswith(PROMPTS)

    def type(self, keys, pieces=False):
        """Types keys at once, or with pieces in PIECE bytes GAP seconds
        apart, rendering meanwhile."""
        data = keys.encode("utf-8")
        step = PIECE if pieces else len(data)
        for at in range(0, len(data), max(step, 1)):
            part = data[at:at + step]
            while part:
                part = part[os.write(self.master, part):]
            if pieces:
                self.pump(GAP)

    def alive(self):
        return self.process.poll() is None

    def threads(self):
        """Every thread of the processes of our wine prefix (the program, its
        console host, cmd, wine's services and the server): its state and
        how often it has slept and been put aside. None while one is ending."""
        prefix = b"WINEPREFIX=" + os.environ["WINEPREFIX"].encode()
        found = {}
        for pid in filter(str.isdigit, os.listdir("/proc")):
            if int(pid) == os.getpid():
                continue
            try:
                with open("/proc/%s/environ" % pid, "rb") as environ:
                    ours = prefix in environ.read().split(b"\0")
            except OSError:
                continue  # not ours, or ended
            if not ours:
                continue
            try:
                server = os.path.basename(os.readlink("/proc/%s/exe" % pid)).startswith("wineserver")
                for thread in os.listdir("/proc/%s/task" % pid):
                    with open("/proc/%s/task/%s/status" % (pid, thread)) as status:
                        fields = dict(line.split(":", 1) for line in status.read().splitlines())
                    found[(pid, thread)] = (server, fields["State"].split()[0],
                                            fields["voluntary_ctxt_switches"].strip(),
                                            fields["nonvoluntary_ctxt_switches"].strip())
            except (OSError, KeyError, ValueError):
                return None
        return found

    def in_read(self):
        """The program sits in a read of the console: for QUIET seconds, no
        thread of the prefix has run, and the server was asleep at both ends.
        A thread that did anything in between has slept or been put aside
        since, or is runnable: a request on its way, a busy server or a
        console host still drawing all show. Only the server runs its timers
        meanwhile without waking anyone; a request it had would wake its
        caller. Renders what arrives meanwhile."""
        before, drawn = self.threads(), self.drawn
        end = time.monotonic() + QUIET
        while time.monotonic() < end:
            self.pump(end - time.monotonic())
        after = self.threads()
        if not before or not after or before.keys() != after.keys() or self.drawn != drawn:
            return False
        for key, (server, state, _, _) in after.items():
            if state != "S" or before[key][1] != "S":
                return False
            if not server and before[key] != after[key]:
                return False
        return True

    def finish(self):
        """The exit status, once the program has ended and its console has
        drawn all it had."""
        end = time.monotonic() + LONGEST
        while self.alive() and time.monotonic() < end:
            self.pump(0.05)
        if self.alive():
            raise Failure("still running %d s after the last key" % LONGEST)
        self.drain(end)
        return self.process.returncode

    def drain(self, end):
        """Renders what the console still had, up to its end or until end."""
        while not self.closed and time.monotonic() < end:
            self.pump(0.05)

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
    """The screen a transcript leaves: its lines, wrapped at the console's
    width, without trailing blanks."""
    shown = [line[at:at + COLUMNS].rstrip() for line in transcript.split("\n")
             for at in range(0, max(len(line), 1), COLUMNS)]
    while shown and not shown[-1]:
        shown.pop()
    return shown


def entry_prompts(transcript, entries):
    """For each entry typed, the count of prompts on the screen when it is
    due: the first prompt after the last one that its echo follows (a name
    given on the choice line skips the name prompt)."""
    shown = sorted((at, prompt) for prompt in PROMPTS
                   for at in [m.start() for m in re.finditer(re.escape(prompt), transcript)])
    counts, seen = [], 0
    for entry in entries:
        if entry is None:
            continue
        while transcript[shown[seen][0] + len(shown[seen][1]):][:1] != entry[:1]:
            seen += 1
        seen += 1
        counts.append(seen)
    return counts


def outputs(folder):
    found = {}
    place = os.path.join(folder, "outputs")
    for name in sorted(os.listdir(place)):
        with open(os.path.join(place, name), "rb") as file:
            found[name] = file.read()
    return found


# Each case: the result file before (or None), the entries typed one at a
# time, each at its prompt (None: the final key is due, once the whole screen
# is drawn and the program still runs), the final key, the transcript the screen must show,
# the exit status and the files in outputs/ afterwards. "code_page" starts the
# program from cmd.exe after chcp; "answers" starts it from cmd.exe with
# standard input redirected from a file that holds them, its output still on
# the console; "others" are more files in outputs/ before. "shell" starts the
# program from an interactive cmd.exe (/k), which after the run reads what is
# left typed in the console: the screen must begin with the transcript and
# show no line INJECTED (cmd prints it for "echo INJ^ECTED"), and cmd is then
# ended with exit. "locked": another program (hold_file.exe) holds the lock
# of VYSLEDOK.TXT until the program says it waits for it; then "ahead" is
# typed, and the lock given up. "raw_input" starts the program through
# without_processed_input.exe, in a console whose lines end in CR alone.
# "pasted" types the entries and the key in pieces (PIECE
# bytes GAP seconds apart), and the screen need only begin with the
# transcript: the console echoes a paste at Volba= as it comes.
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
    # The console's own input is flushed too when standard input is a file.
    {"name": "answers from a file, a key typed while the run waits is not the key",
     "answers": "2\r\n", "locked": True, "ahead": "x",
     "before": OLD, "entries": [None], "key": "q",
     "screen": ASKED + VOLBA + LOCK_WAIT, "status": 0,
     "after": {"VYSLEDOK.TXT": OLD + SAVED}},
    {"name": "the final key in a console without processed input",
     "raw_input": True,
     "before": None, "entries": [None], "key": "q",
     "screen": BANNER + REPORT, "status": 0,
     "after": {"VYSLEDOK.TXT": SAVED}},
    {"name": "the dialogue and the key in a console without processed input",
     "raw_input": True,
     "before": OLD, "entries": ["3 vysl\r", None], "key": "q",
     "screen": ASKED + VOLBA + "3 vysl\n" + NAME_PROMPT, "status": 0,
     "after": {"VYSLEDOK.TXT": OLD, "vysl.txt": SAVED}},
    {"name": "a new name that exists is asked about with its letters",
     "before": OLD, "others": {"šiška.txt": OLD}, "entries": ["3 šiška\r", "2\r", None],
     "key": "q",
     "screen": ASKED + VOLBA + "3 šiška\n" + NAME_PROMPT +
               MENU.replace("VYSLEDOK.TXT", "šiška.txt") + VOLBA + "2\n", "status": 0,
     "after": {"VYSLEDOK.TXT": OLD, "šiška.txt": OLD + SAVED}},
    # Typed ahead, the second Enter is no key: the wait still waits.
    {"name": "Enter typed ahead at Volba= does not end the wait",
     "before": OLD, "entries": ["2\r\r", None], "key": "q",
     "screen": ASKED + VOLBA + "2\n", "status": 0,
     "after": {"VYSLEDOK.TXT": OLD + SAVED}},
    {"name": "what comes with the key is not run by cmd",
     "shell": True,
     "before": None, "entries": [None], "key": "q" + "echo INJ^ECTED\r",
     "screen": BANNER + REPORT, "status": 0,
     "after": {"VYSLEDOK.TXT": SAVED}},
    # The console is read 85 units at a time: the rest of the line stays with
    # the console, for cmd to read after the run unless the wait drops it.
    {"name": "the rest of a name line of 1,100 characters is not run by cmd",
     "shell": True,
     "before": OLD, "entries": ["3\r", LONG_NAME + "\r", None], "key": "q",
     "screen": ASKED + VOLBA + "3\n" + NAME_PROMPT + LONG_NAME + "\n", "status": 0,
     "after": {"VYSLEDOK.TXT": OLD, "aaaaaaaa.txt": SAVED}},
    {"name": "a paste in pieces at the wait is not run by cmd",
     "shell": True, "pasted": True,
     "before": None, "entries": [None], "key": "q" + PASTED,
     "screen": BANNER + REPORT, "status": 0,
     "after": {"VYSLEDOK.TXT": SAVED}},
    # Only a key pressed after the paste ends the wait.
    {"name": "a paste in pieces at Volba= is not run by cmd nor taken for the key",
     "shell": True, "pasted": True,
     "before": OLD, "entries": ["2\r" + PASTED, None], "key": "q",
     "screen": ASKED + VOLBA + "2\n", "status": 0,
     "after": {"VYSLEDOK.TXT": OLD + SAVED}},
    {"name": "a refused name shows its letters",
     "before": OLD, "entries": ["3\r", "šiška/x\r", None], "key": "q",
     "screen": ASKED + VOLBA + "3\n" + NAME_PROMPT + "šiška/x\n"
               "Subor šiška/x.txt sa nepodarilo otvorit.\n", "status": 1,
     "after": {"VYSLEDOK.TXT": OLD}},
]


class Holder:
    """hold_file.exe holding the lock of a file until it is let go."""

    def __init__(self, helpers, path):
        self.process = subprocess.Popen(
            [WINE, os.path.join(helpers, "hold_file.exe"), path, "600", "lock"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        said = b""
        end = time.monotonic() + LONGEST
        while b"holding" not in said and time.monotonic() < end and self.process.poll() is None:
            ready, _, _ = select.select([self.process.stdout], [], [], 0.1)
            if ready:
                said += os.read(self.process.stdout.fileno(), 4096)
        if b"holding" not in said:
            self.let_go()
            raise Failure("hold_file.exe did not hold %s" % path)

    def let_go(self):
        if self.process.stdin:
            self.process.stdin.close()
            self.process.stdin = None
        try:
            self.process.wait(LONGEST)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(10)


def run_case(exe, case):
    folder = tempfile.mkdtemp(prefix="matice-console.")
    helpers = os.path.join(os.path.dirname(exe), "tests")
    console = holder = None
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
        if case.get("shell"):
            command = [WINE, "cmd.exe", "/k", "matice.exe"]
        if case.get("raw_input"):
            command = [WINE, os.path.join(helpers, "without_processed_input.exe"), "matice.exe"]
        if case.get("locked"):
            holder = Holder(helpers, os.path.join(folder, "outputs", "VYSLEDOK.TXT"))
        console = Console(command, folder)
        if holder is not None:
            console.wait_for(lambda: console.lines() == screen_of(ASKED + VOLBA + LOCK_WAIT) and
                             console.in_read(), "the wait for the lock")
            console.type(case["ahead"])
            # Echoed or not, it is in the console before the run goes on.
            console.wait_for(console.in_read, "the typed key taken by the console")
            holder.let_go()
        prompts = iter(entry_prompts(case["screen"], case["entries"]))
        for entry in case["entries"]:
            if entry is None:
                # wine's console echoes a paste at Volba= and a key typed
                # ahead as they come (Windows does not): the screen begins
                # with the transcript.
                begins = case.get("pasted") or case.get("locked")
                drawn = ((lambda: console.lines()[:len(expected)] == expected)
                         if begins else (lambda: console.lines() == expected))
                console.wait_for(lambda: drawn() and console.in_read(), "the whole screen")
            else:
                count = next(prompts)
                # Drawn is not yet read: text typed before the program asks
                # for its line is echoed by the console host on its own and
                # then again, so the program must sit in its read as well.
                console.wait_for(lambda: console.at_prompt(count) and console.in_read(),
                                 "prompt %d" % count)
                console.type(entry, case.get("pasted", False))
        # All is drawn: a program that does not wait for the key is ending.
        check(console.alive(), "did not wait for the final key")
        console.type(case["key"], case.get("pasted", False))
        problems = []
        if case.get("shell"):
            console.wait_for(lambda: not console.alive() or (
                len(console.lines()) > len(expected) and console.lines()[-1].endswith(">") and
                console.in_read()), "cmd's prompt")
            if "INJECTED" in console.lines():
                problems.append("cmd ran what was typed for the program")
            console.type("exit\r")
        status = console.finish()
        shown = console.lines()
        if case.get("shell") or case.get("pasted") or case.get("locked"):
            shown = shown[:len(expected)]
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
        if holder is not None:
            holder.let_go()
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
    warmed = False
    try:
        warm_up.wait_for(lambda: any("Press any key" in line for line in warm_up.lines()),
                         "cmd's pause")
        warm_up.type("q")
        warm_up.finish()
        warmed = True
    except Failure as failure:
        print("FAILED: a first console did not end: %s" % failure)
    finally:
        warm_up.close()

    failed = 0
    try:
        # MATICE_CONSOLE_ONLY: the cases whose names hold it, when trying one.
        only = os.environ.get("MATICE_CONSOLE_ONLY", "")
        for case in [case for case in CASES if only in case["name"]]:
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
    ran = len([case for case in CASES if only in case["name"]])
    print("%d of %d console cases failed" % (failed, ran) if failed else
          "all %d console cases passed" % ran)
    if not warmed:
        print("FAILED: the first console, before the cases")
    return 1 if failed or not warmed else 0


if __name__ == "__main__":
    sys.exit(main())
