// Cases that rely on Linux itself: a pseudo-terminal as the controlling
// terminal for the final key, the dialogue typed there, signals and Ctrl+Z
// during the wait, symbolic links and the length of real paths
// (faults_test.cpp has /dev/full and file size limits, lock_test.cpp the
// lock of the result file).
#include "harness.h"
#include "texts.h"
#include "trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using e2e::asked;
using e2e::banner;
using e2e::menu;
using e2e::name_prompt;
using e2e::report;
using e2e::saved;
using e2e::volba;

using files = std::map<std::string, std::string>;

class Linux : public testing::Test {
  protected:
    void SetUp() override
    {
        if (e2e::windows_build())
            GTEST_SKIP() << "the program is the Windows build";
    }
};

// The final wait on a real terminal.

struct wait_case {
    const char *name;
    const char *input;
    std::string out;
    int status;
};

// clang-format off
const wait_case wait_cases[] = {
    {"complete run",    e2e::example_input, banner + report, 0},
    {"no input file",   nullptr,            banner + "Subor MATICE.TXT sa nepodarilo otvorit.\n", 1},
    // The message ends without a line feed and is on the screen all the same.
    {"not conformable", "1 2 1 2 1 1 3",    banner + "Matice sa nedaju nasobit!", 1},
};
// clang-format on

TEST_F(Linux, WaitsForOneKeyFromTheTerminal)
{
    std::string why;
    if (!e2e::calls_shown(why))
        E2E_MISSING(why);
    for (const wait_case &c : wait_cases) {
        SCOPED_TRACE(c.name);
        e2e::program_folder folder = e2e::make_program_folder(c.input);
        e2e::run_options options;
        options.terminal = true;
        e2e::process p;
        e2e::start(p, folder, options);
        termios before = p.terminal_before;
        EXPECT_TRUE(before.c_lflag & ICANON);

        // The terminal is then without ICANON and ECHO, and VMIN at least 1.
        EXPECT_TRUE(e2e::wait_for_raw_terminal(p, 10)) << "never waited for the key";
        // Standard input ended long ago: the key can only come from the terminal.
        EXPECT_TRUE(e2e::wait_for_terminal_read(p, 10)) << "did not wait for the key";
        // Everything is shown before the wait begins.
        EXPECT_EQ(p.result.out, c.out);
        if (c.status == 0) {
            EXPECT_TRUE(
                e2e::same_entries(e2e::output_files(folder), (files{{"VYSLEDOK.TXT", saved}})));
        }

        e2e::type(p, "x");
        e2e::run_result result = e2e::finish(p);
        EXPECT_FALSE(result.timed_out);
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.echoed, "") << "the key was echoed";
        EXPECT_TRUE(e2e::same_settings(e2e::terminal_settings(p), before));
        EXPECT_EQ(e2e::unread_terminal_input(p), "");
    }
}

struct settings_case {
    const char *name;
    void (*setup)(termios &);
};

const settings_case settings_cases[] = {
    {"as made", [](termios &) {}},
    {"echo already off", [](termios &t) { t.c_lflag &= ~tcflag_t(ECHO); }},
    {"non-canonical with VMIN 0",
     [](termios &t) {
         t.c_lflag &= ~tcflag_t(ICANON | ECHO);
         t.c_cc[VMIN] = 0;
         t.c_cc[VTIME] = 0;
     }},
    {"VMIN 0 and VTIME 1 with signals off",
     [](termios &t) {
         t.c_lflag &= ~tcflag_t(ICANON | ISIG);
         t.c_cc[VMIN] = 0;
         t.c_cc[VTIME] = 1;
     }},
};

// Whatever the settings were, the program waits, and puts them back.
TEST_F(Linux, TerminalSettingsComeBack)
{
    std::string why;
    if (!e2e::calls_shown(why))
        E2E_MISSING(why);
    for (const settings_case &c : settings_cases) {
        SCOPED_TRACE(c.name);
        e2e::program_folder folder = e2e::make_program_folder();
        e2e::run_options options;
        options.terminal = true;
        options.terminal_setup = c.setup;
        e2e::process p;
        e2e::start(p, folder, options);
        termios before = p.terminal_before;
        EXPECT_TRUE(e2e::wait_for_raw_terminal(p, 10)) << "never waited for the key";
        EXPECT_TRUE(e2e::wait_for_terminal_read(p, 10)) << "did not wait for the key";
        e2e::type(p, "q");
        e2e::run_result result = e2e::finish(p);
        EXPECT_EQ(result.status, 0);
        EXPECT_FALSE(result.timed_out);
        EXPECT_TRUE(e2e::same_settings(e2e::terminal_settings(p), before));
    }
}

// A key typed before the report is on the screen is no answer to the wait:
// it is dropped, and the wait waits for a key pressed after.
TEST_F(Linux, KeyTypedBeforeTheReportIsNotTheKey)
{
    e2e::program_folder folder = e2e::make_program_folder();
    e2e::run_options options;
    options.terminal = true;
    options.terminal_input = "k";
    e2e::process p;
    e2e::start(p, folder, options);
    termios before = p.terminal_before;
    ASSERT_TRUE(e2e::wait_for_raw_terminal(p, 10)) << "never waited for the key";
    EXPECT_TRUE(e2e::wait_for_terminal_read(p, 10)) << "the key typed early ended the wait";
    e2e::type(p, "x");
    e2e::run_result result = e2e::finish(p);
    EXPECT_FALSE(result.timed_out) << "the key did not end the wait";
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, banner + report);
    EXPECT_TRUE(e2e::same_settings(e2e::terminal_settings(p), before));
    EXPECT_EQ(e2e::unread_terminal_input(p), "");
}

// The menu choice comes from standard input, the key from the terminal.
TEST_F(Linux, DialogueOnStandardInputKeyOnTheTerminal)
{
    e2e::program_folder folder = e2e::make_program_folder();
    e2e::write_file(e2e::outputs(folder) + "/VYSLEDOK.TXT", "old\n");
    e2e::run_options options;
    options.terminal = true;
    options.input = "3 vysl\n";
    e2e::process p;
    e2e::start(p, folder, options);
    ASSERT_TRUE(e2e::wait_for_raw_terminal(p, 10));
    EXPECT_EQ(p.result.out, asked + volba + name_prompt);
    e2e::type(p, "\n");
    e2e::run_result result = e2e::finish(p);
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(e2e::same_entries(e2e::output_files(folder),
                                  (files{{"VYSLEDOK.TXT", "old\n"}, {"vysl.txt", saved}})));
}

// The dialogue typed at the terminal, which is standard input and output
// as in a shell: each line typed once its prompt is on the screen, and the
// program goes on as soon as the line is there. The screen is the program's
// text with the terminal's echo of each line, line ends as the terminal
// writes them.

// text as the terminal shows it: "\n" becomes "\r\n".
std::string on_screen(const std::string &text)
{
    std::string shown;
    for (char c : text)
        shown += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return shown;
}

struct answer {
    std::string prompt; // on the screen before the line is typed
    std::string line;
};

struct typed_case {
    const char *name;
    std::vector<answer> answers;
    std::string screen; // with "\n"
    int status;
    files after;
};

const std::string earlier = "old\n"; // VYSLEDOK.TXT before

const std::string siska = "\xc5\xa1i\xc5\xa1ka";

// clang-format off
const typed_case typed_cases[] = {
    {"the choices",
     {{volba, "0\n"}, {volba, "2\n"}},
     asked + volba + "0\n" + volba + "2\n",
     0, {{"VYSLEDOK.TXT", earlier + saved}}},
    {"a word, then a choice",
     {{volba, "abc 3\n"}, {volba, "1\n"}},
     asked + volba + "abc 3\n" + volba + "1\n",
     0, {{"VYSLEDOK.TXT", saved}}},
    {"3, then a name with Slovak letters",
     {{volba, "3\n"}, {name_prompt, siska + "\n"}},
     asked + volba + "3\n" + name_prompt + siska + "\n",
     0, {{"VYSLEDOK.TXT", earlier}, {siska + ".txt", saved}}},
    {"3 and the name on one line",
     {{volba, "3 vysl\n"}},
     asked + volba + "3 vysl\n" + name_prompt,
     0, {{"VYSLEDOK.TXT", earlier}, {"vysl.txt", saved}}},
    {"a refused name",
     {{volba, "3\n"}, {name_prompt, siska + "/x\n"}},
     asked + volba + "3\n" + name_prompt + siska + "/x\n" +
         "Subor " + siska + "/x.txt sa nepodarilo otvorit.\n",
     1, {{"VYSLEDOK.TXT", earlier}}},
};
// clang-format on

TEST_F(Linux, DialogueTypedAtTheTerminal)
{
    for (const typed_case &c : typed_cases) {
        SCOPED_TRACE(c.name);
        e2e::program_folder folder = e2e::make_program_folder();
        e2e::write_file(e2e::outputs(folder) + "/VYSLEDOK.TXT", earlier);
        e2e::run_options options;
        options.terminal = true;
        options.on_terminal = {0, 1};
        e2e::process p;
        e2e::start(p, folder, options);
        termios before = p.terminal_before;
        for (const answer &a : c.answers) {
            EXPECT_TRUE(e2e::wait_for_shown(p, a.prompt, 10))
                << "never showed " << a.prompt << " before " << a.line << "; the screen holds "
                << p.result.echoed;
            e2e::type(p, a.line);
        }
        EXPECT_TRUE(e2e::wait_for_raw_terminal(p, 10)) << "never waited for the key";
        e2e::type(p, "x");
        e2e::run_result result = e2e::finish(p);
        EXPECT_FALSE(result.timed_out);
        EXPECT_TRUE(result.exited) << "signal " << result.signal;
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.echoed, on_screen(c.screen));
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "");
        EXPECT_TRUE(e2e::same_entries(e2e::output_files(folder), c.after));
        EXPECT_TRUE(e2e::same_settings(e2e::terminal_settings(p), before));
        EXPECT_EQ(e2e::unread_terminal_input(p), "");
    }
}

// What the dialogue leaves typed and unread, and what comes with the key,
// never reaches the shell: the wait begins with nothing typed ahead, waits
// for a key pressed then, and drops the rest of it.
struct typed_ahead_case {
    const char *name;
    std::vector<answer> answers; // each typed once its prompt is on the screen
    std::string key;             // typed once the program waits
    files after;
};

const std::string pasted = "Dear colleague, here are my results; echo SECOND-LINE-RAN\n";

// The name prompt's line: 1,100 characters, more than standard input reads at once.
const std::string long_name_line = std::string(1085, 'a') + "; echo INJECTED\n";

// clang-format off
const typed_ahead_case typed_ahead_cases[] = {
    {"Enter typed ahead at Volba=",     {{volba, "2\n\n"}}, "x",    {{"VYSLEDOK.TXT", earlier + saved}}},
    {"a pasted line as the key",        {{volba, "2\n"}},    pasted, {{"VYSLEDOK.TXT", earlier + saved}}},
    {"a name line of 1,100 characters", {{volba, "3\n"}, {name_prompt, long_name_line}}, "x",
     {{"VYSLEDOK.TXT", earlier}, {"aaaaaaaa.txt", saved}}},
    {"an arrow's three bytes",          {{volba, "2\n"}},    "\x1b[A", {{"VYSLEDOK.TXT", earlier + saved}}},
};
// clang-format on

TEST_F(Linux, OnlyAKeyPressedDuringTheWaitEndsItAndNothingIsLeft)
{
    for (const typed_ahead_case &c : typed_ahead_cases) {
        SCOPED_TRACE(c.name);
        e2e::program_folder folder = e2e::make_program_folder();
        e2e::write_file(e2e::outputs(folder) + "/VYSLEDOK.TXT", earlier);
        e2e::run_options options;
        options.terminal = true;
        options.on_terminal = {0, 1, 2};
        e2e::process p;
        e2e::start(p, folder, options);
        termios before = p.terminal_before;
        for (const answer &a : c.answers) {
            ASSERT_TRUE(e2e::wait_for_shown(p, a.prompt, 10))
                << "never showed " << a.prompt << "; the screen holds " << p.result.echoed;
            e2e::type(p, a.line);
        }
        EXPECT_TRUE(e2e::wait_for_raw_terminal(p, 10)) << "never waited for the key";
        EXPECT_TRUE(e2e::wait_for_terminal_read(p, 10)) << "what was typed ahead ended the wait";
        e2e::type(p, c.key);
        e2e::run_result result = e2e::finish(p);
        EXPECT_FALSE(result.timed_out) << "the key did not end the wait";
        EXPECT_TRUE(result.exited) << "signal " << result.signal;
        EXPECT_EQ(result.status, 0);
        EXPECT_TRUE(e2e::same_entries(e2e::output_files(folder), c.after));
        EXPECT_TRUE(e2e::same_settings(e2e::terminal_settings(p), before));
        EXPECT_EQ(e2e::unread_terminal_input(p), "") << "left for the shell";
    }
}

// Types text on the terminal in pieces of piece bytes, gap seconds apart,
// as a terminal delivers a long paste: each piece whole, waiting while the
// terminal's input is full. Stops when the program has ended. Returns the
// longest time between two pieces, which a busy machine may stretch.
double paste(e2e::process &p, const std::string &text, size_t piece, double gap)
{
    using clock = std::chrono::steady_clock;
    double longest = 0;
    clock::time_point last = clock::now();
    for (size_t at = 0; at < text.size(); at += piece) {
        std::string part = text.substr(at, piece);
        for (size_t put = 0; put < part.size();) {
            ssize_t written = write(p.master, part.data() + put, part.size() - put);
            if (written > 0) {
                if (put == 0 && at > 0)
                    longest = std::max(longest,
                                       std::chrono::duration<double>(clock::now() - last).count());
                put += size_t(written);
            } else if (written < 0 && errno != EAGAIN && errno != EINTR) {
                ADD_FAILURE() << "typing on the terminal: " << std::strerror(errno);
                return longest;
            } else if (!e2e::still_running_after(p, 0.001)) {
                return longest;
            }
        }
        last = std::chrono::steady_clock::now();
        if (!e2e::still_running_after(p, gap))
            return longest;
    }
    return longest;
}

// 16 KB of lines a shell would run, pasted in 1 KB pieces 5 ms apart at
// Volba= (after the choice) or at the wait (its first piece the key): the
// paste goes whole, nothing of it is left for the shell, and the wait takes
// a key pressed after it.
TEST_F(Linux, APasteInPiecesGoesWhole)
{
    // The program drains until the terminal has been quiet for 50 ms: a
    // paste with a pause of 40 ms or more between two pieces (a busy
    // machine held this process) proves nothing either way, and is typed
    // again.
    const double pause = 0.04;
    const int tries = 5;
    std::string lines;
    while (lines.size() < size_t(16) * 1024)
        lines += "echo PASTE-RAN\n";
    for (bool at_volba : {true, false}) {
        SCOPED_TRACE(at_volba ? "at Volba=" : "at the wait");
        bool judged = false;
        for (int attempt = 0; attempt < tries && !judged; attempt++) {
            e2e::program_folder folder = e2e::make_program_folder();
            e2e::write_file(e2e::outputs(folder) + "/VYSLEDOK.TXT", earlier);
            e2e::run_options options;
            options.terminal = true;
            options.on_terminal = {0, 1, 2};
            e2e::process p;
            e2e::start(p, folder, options);
            termios before = p.terminal_before;
            ASSERT_TRUE(e2e::wait_for_shown(p, volba, 10))
                << "the screen holds " << p.result.echoed;
            double longest = 0;
            bool waited_after = true;
            if (at_volba) {
                longest = paste(p, "2\n" + lines, 1024, 0.005);
                waited_after = e2e::wait_for_raw_terminal(p, 10);
                if (waited_after)
                    e2e::type(p, "x");
            } else {
                e2e::type(p, "2\n");
                ASSERT_TRUE(e2e::wait_for_raw_terminal(p, 10)) << "never waited for the key";
                longest = paste(p, "x" + lines, 1024, 0.005);
            }
            e2e::run_result result = e2e::finish(p);
            if (longest >= pause) {
                std::cout << "a pause of " << longest << " s in the paste: typed again\n";
                continue;
            }
            judged = true;
            EXPECT_TRUE(waited_after) << "a part of the paste ended the wait";
            EXPECT_FALSE(result.timed_out) << "the key did not end the wait";
            EXPECT_TRUE(result.exited) << "signal " << result.signal;
            EXPECT_EQ(result.status, 0);
            EXPECT_TRUE(
                e2e::same_entries(e2e::output_files(folder), {{"VYSLEDOK.TXT", earlier + saved}}));
            EXPECT_TRUE(e2e::same_settings(e2e::terminal_settings(p), before));
            EXPECT_EQ(e2e::unread_terminal_input(p).size(), 0u)
                << "a part of the paste was left for the shell";
        }
        EXPECT_TRUE(judged) << "each of " << tries << " pastes had a pause of 40 ms or more";
    }
}

// Without a controlling terminal (setsid, su -c) a terminal on standard
// input belongs to another session, whose shell reads it too: the run ends
// after the report as with no terminal at all, reads nothing there but the
// dialogue's lines, and leaves the terminal's settings alone. The next
// command, typed ahead, stays for that shell.
struct other_session_case {
    const char *name;
    const char *before; // VYSLEDOK.TXT; nullptr: none
    std::string typed;  // at the start, or at Volba= when the file is there
    files after;
};

TEST_F(Linux, NoWaitOnATerminalOfAnotherSession)
{
    const std::string next = "echo ONE\n";
    // clang-format off
    const other_session_case cases[] = {
        {"first run",          nullptr,         next,         {{"VYSLEDOK.TXT", saved}}},
        {"choice 2, then more", earlier.c_str(), "2\n" + next, {{"VYSLEDOK.TXT", earlier + saved}}},
    };
    // clang-format on
    for (const other_session_case &c : cases) {
        SCOPED_TRACE(c.name);
        e2e::program_folder folder = e2e::make_program_folder();
        if (c.before != nullptr)
            e2e::write_file(e2e::outputs(folder) + "/VYSLEDOK.TXT", c.before);
        e2e::run_options options;
        options.terminal = true;
        options.on_terminal = {0, 1, 2};
        options.no_controlling_terminal = true;
        if (c.before == nullptr)
            options.terminal_input = c.typed;
        // A program waiting for a key would be killed at the timeout.
        options.timeout = 10;
        e2e::process p;
        e2e::start(p, folder, options);
        termios before = p.terminal_before;
        if (c.before != nullptr) {
            ASSERT_TRUE(e2e::wait_for_shown(p, volba, 10))
                << "the screen holds " << p.result.echoed;
            e2e::type(p, c.typed);
        }
        e2e::run_result result = e2e::finish(p);
        EXPECT_FALSE(result.timed_out) << "it waited for a key on another session's terminal";
        EXPECT_TRUE(result.exited) << "signal " << result.signal;
        EXPECT_EQ(result.status, 0);
        EXPECT_TRUE(e2e::same_entries(e2e::output_files(folder), c.after));
        EXPECT_TRUE(e2e::same_settings(e2e::terminal_settings(p), before));
        EXPECT_EQ(e2e::unread_terminal_input(p), next) << "the next command was taken";
    }
}

struct signal_case {
    const char *name;
    int signal;
    const char *typed; // typed on the terminal; nullptr: sent with kill
};

// clang-format off
const signal_case signal_cases[] = {
    {"Ctrl+C",  SIGINT,  "\x03"},
    {"SIGTERM", SIGTERM, nullptr},
    {"SIGHUP",  SIGHUP,  nullptr},
    {"Ctrl+\\", SIGQUIT, "\x1c"},
};
// clang-format on

// Interrupted while waiting, the program still puts the terminal back.
TEST_F(Linux, SignalDuringTheWaitRestoresTheTerminal)
{
    for (const signal_case &c : signal_cases) {
        SCOPED_TRACE(c.name);
        for (bool echo_off : {false, true}) {
            SCOPED_TRACE(echo_off ? "echo off before" : "echo on before");
            e2e::program_folder folder = e2e::make_program_folder();
            e2e::run_options options;
            options.terminal = true;
            if (echo_off)
                options.terminal_setup = [](termios &t) { t.c_lflag &= ~tcflag_t(ECHO); };
            // No core file for SIGQUIT.
            options.limits = {{RLIMIT_CORE, 0}};
            e2e::process p;
            e2e::start(p, folder, options);
            termios before = p.terminal_before;
            EXPECT_TRUE(e2e::wait_for_raw_terminal(p, 10));
            if (c.typed != nullptr)
                e2e::type(p, c.typed);
            else
                kill(p.pid, c.signal);
            e2e::run_result result = e2e::finish(p);
            EXPECT_FALSE(result.timed_out);
            EXPECT_FALSE(result.exited) << "status " << result.status;
            EXPECT_EQ(result.signal, c.signal);
            EXPECT_TRUE(e2e::same_settings(e2e::terminal_settings(p), before));
        }
    }
}

// Stopped during the wait, as a shell's foreground job, and continued (fg):
// the wait goes on in its own mode, and one key, unechoed, ends it. Ctrl+Z
// stops it with the terminal as it was; SIGSTOP cannot be caught, and the
// shell puts its own mode back before the program is continued.
struct stop_case {
    const char *name;
    const char *typed; // typed on the terminal; nullptr: SIGSTOP sent to the job
    bool restored;     // the terminal as before while stopped
    int stops;
};

// clang-format off
const stop_case stop_cases[] = {
    {"Ctrl+Z",       "\x1a",  true,  1},
    {"Ctrl+Z twice", "\x1a",  true,  2},
    {"SIGSTOP",      nullptr, false, 1},
    {"SIGSTOP twice", nullptr, false, 2},
};
// clang-format on

TEST_F(Linux, StoppedDuringTheWaitWaitsAgainWhenContinued)
{
    for (const stop_case &c : stop_cases) {
        SCOPED_TRACE(c.name);
        e2e::program_folder folder = e2e::make_program_folder();
        e2e::run_options options;
        options.terminal = true;
        options.foreground = true;
        e2e::process p;
        e2e::start(p, folder, options);
        termios before = p.terminal_before;
        for (int stop = 0; stop < c.stops; stop++) {
            bool waits = e2e::wait_for_raw_terminal(p, 10);
            EXPECT_TRUE(waits) << "never waited for the key";
            // Nothing to stop: the row's end says the rest.
            if (!waits)
                break;
            if (c.typed != nullptr)
                e2e::type(p, c.typed);
            else
                EXPECT_EQ(kill(-e2e::foreground_group(p), SIGSTOP), 0);
            EXPECT_TRUE(e2e::wait_for_stop(p, 10)) << "not stopped";
            EXPECT_EQ(e2e::same_settings(e2e::terminal_settings(p), before), c.restored);
            // What an interactive shell does when its job stops.
            EXPECT_EQ(tcsetattr(p.slave, TCSANOW, &before), 0);
            e2e::resume(p);
        }
        EXPECT_TRUE(e2e::wait_for_raw_terminal(p, 10)) << "the wait's mode did not come back";
        e2e::type(p, "x");
        e2e::run_result result = e2e::finish(p);
        EXPECT_FALSE(result.timed_out) << "the key did not end the wait";
        EXPECT_TRUE(result.exited) << "signal " << result.signal;
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, banner + report);
        EXPECT_EQ(result.echoed, "") << "the key was echoed";
        EXPECT_TRUE(e2e::same_settings(e2e::terminal_settings(p), before));
        EXPECT_EQ(e2e::unread_terminal_input(p), "");
    }
}

// Ctrl+Z during the wait, then kill %1 (SIGTERM, then SIGCONT), with the
// terminal in the shell's hands as a shell takes it at the stop, or after
// bg, where the job reads the terminal from the background and the terminal
// stops it again, as a job should. Either way SIGTERM ends it, with the
// terminal left in the shell's settings: a job in the background never
// changes them.
TEST_F(Linux, KillAfterCtrlZEndsTheJobInTheBackground)
{
    for (bool bg : {false, true}) {
        SCOPED_TRACE(bg ? "bg, then kill %1" : "kill %1 while stopped");
        e2e::program_folder folder = e2e::make_program_folder();
        e2e::run_options options;
        options.terminal = true;
        options.foreground = true;
        options.timeout = 5;
        e2e::process p;
        e2e::start(p, folder, options);
        ASSERT_TRUE(e2e::wait_for_raw_terminal(p, 10)) << "never waited for the key";
        pid_t job = e2e::foreground_group(p);
        e2e::type(p, "\x1a");
        ASSERT_TRUE(e2e::wait_for_stop(p, 10)) << "Ctrl+Z did not stop it";
        // The shell's own settings while it reads its command line.
        termios shell = p.terminal_before;
        shell.c_lflag &= ~tcflag_t(ICANON | ECHO);
        ASSERT_EQ(tcsetattr(p.slave, TCSANOW, &shell), 0);
        if (bg) {
            e2e::to_background(p);
            ASSERT_TRUE(e2e::wait_for_stop(p, 10)) << "in the background, its read did not stop it";
            EXPECT_NE(e2e::foreground_group(p), job);
            ASSERT_EQ(kill(-job, SIGTERM), 0);
            e2e::resume(p);
        } else {
            ASSERT_EQ(kill(-job, SIGTERM), 0);
            e2e::to_background(p);
        }
        e2e::run_result result = e2e::finish(p);
        EXPECT_FALSE(result.timed_out) << "kill did not end it";
        EXPECT_FALSE(result.exited) << "status " << result.status;
        EXPECT_EQ(result.signal, SIGTERM);
        EXPECT_TRUE(e2e::same_settings(e2e::terminal_settings(p), shell));
    }
}

// Started as a background job of a terminal ("./matice &"), the program
// cannot take a key: it is neither stopped by the terminal (SIGTTOU,
// SIGTTIN) nor left waiting, and ends by itself with its usual status. A
// caller may ignore SIGTTOU, which lets a background job change the
// terminal; then a read still stops it with SIGTTIN.
struct background_case {
    const char *name;
    const char *input;
    std::vector<int> ignored;
    std::string out;
    int status;
};

// clang-format off
const background_case background_cases[] = {
    {"complete run",    e2e::example_input, {},        banner + report, 0},
    {"not conformable", "1 2 1 2 1 1 3",    {},        banner + "Matice sa nedaju nasobit!", 1},
    {"SIGTTOU ignored", e2e::example_input, {SIGTTOU}, banner + report, 0},
};
// clang-format on

TEST_F(Linux, BackgroundJobEndsByItself)
{
    for (const background_case &c : background_cases) {
        SCOPED_TRACE(c.name);
        e2e::program_folder folder = e2e::make_program_folder(c.input);
        e2e::run_options options;
        options.terminal = true;
        options.background = true;
        options.ignored_signals = c.ignored;
        options.timeout = 10;
        e2e::process p;
        e2e::start(p, folder, options);
        termios before = p.terminal_before;
        e2e::run_result result = e2e::finish(p);
        EXPECT_FALSE(result.timed_out) << "it waited for a key it cannot get";
        EXPECT_TRUE(result.exited) << "signal " << result.signal;
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, c.out);
        EXPECT_TRUE(e2e::same_settings(e2e::terminal_settings(p), before));
    }
}

// The signal waits for pid to take it: /proc/PID/status has it pending for
// the process (ShdPnd) or its thread (SigPnd). False once pid has ended.
bool pending(pid_t pid, int signal_number)
{
    std::string status;
    if (!e2e::read_file("/proc/" + std::to_string(pid) + "/status", status))
        return false;
    auto in_mask = [&status, signal_number](const std::string &field) {
        size_t at = status.find(field);
        if (at == std::string::npos)
            return false;
        unsigned long long mask = std::strtoull(status.c_str() + at + field.size(), nullptr, 16);
        return ((mask >> (signal_number - 1)) & 1) != 0;
    };
    return in_mask("\nSigPnd:") || in_mask("\nShdPnd:");
}

// Collects output until the program's signal is pending (wanted) or no
// longer is; false when seconds pass first.
bool wait_for_pending(e2e::process &p, int signal_number, bool wanted, double seconds)
{
    for (int i = 0; i < int(seconds / 0.02); i++) {
        if (!p.ended && pending(p.pid, signal_number) == wanted)
            return true;
        if (!e2e::still_running_after(p, 0.02))
            return false;
    }
    return false;
}

// A signal the caller ignores (SIGHUP under nohup, SIGINT after trap '' INT)
// stays ignored during the final wait: once the program has taken it, it
// still waits for the key, and the key ends it with status 0.
TEST_F(Linux, IgnoredSignalStaysIgnoredDuringTheWait)
{
    std::string why;
    if (!e2e::calls_shown(why))
        E2E_MISSING(why);
    for (int signal_number : {SIGHUP, SIGINT, SIGTERM, SIGQUIT}) {
        SCOPED_TRACE(strsignal(signal_number));
        e2e::program_folder folder = e2e::make_program_folder();
        e2e::run_options options;
        options.terminal = true;
        options.ignored_signals = {signal_number};
        options.limits = {{RLIMIT_CORE, 0}};
        e2e::process p;
        e2e::start(p, folder, options);
        termios before = p.terminal_before;
        EXPECT_TRUE(e2e::wait_for_raw_terminal(p, 10)) << "never waited for the key";
        EXPECT_EQ(kill(p.pid, signal_number), 0);
        // Dropped as it came, or taken as the program let it in.
        EXPECT_TRUE(wait_for_pending(p, signal_number, false, 10)) << "the signal was never taken";
        EXPECT_TRUE(e2e::wait_for_terminal_read(p, 10)) << "the signal ended the wait";
        e2e::type(p, "x");
        e2e::run_result result = e2e::finish(p);
        EXPECT_FALSE(result.timed_out);
        EXPECT_TRUE(result.exited) << "ended by signal " << result.signal;
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, banner + report);
        EXPECT_TRUE(e2e::same_settings(e2e::terminal_settings(p), before));
    }
}

// Ctrl+Z where no shell can continue the program: it leads the session of
// its terminal (ssh -t host ./matice), so its group is orphaned and the
// system drops the stop. The program puts the terminal as it was for the
// stop; the wait then goes on in its own mode, and one key, unechoed,
// ends it. strace shows when the program has raised the stop for itself:
// the second SIGTSTP, after the one from the terminal.
TEST_F(Linux, CtrlZThatNoShellCanContinueWaitsOnInTheWaitsMode)
{
    std::string why, strace;
    if (!e2e::calls_shown(why))
        E2E_MISSING(why);
    e2e::strace_for_test(strace);
    if (strace.empty())
        return;
    e2e::program_folder folder = e2e::make_program_folder();
    const std::string log = e2e::make_folder() + "/strace.log";
    e2e::run_options options;
    options.terminal = true;
    e2e::process p;
    e2e::start(p, folder, options);
    termios before = p.terminal_before;
    ASSERT_TRUE(e2e::wait_for_raw_terminal(p, 10)) << "never waited for the key";
    ASSERT_TRUE(e2e::wait_for_terminal_read(p, 10)) << "did not wait for the key";
    pid_t tracer =
        e2e::trace_process(strace, p.pid, {"-o", log, "-e", "trace=none", "-e", "signal=SIGTSTP"});
    ASSERT_GT(tracer, 0);
    e2e::type(p, "\x1a");
    bool raised = false;
    for (int i = 0; i < 500 && !raised && e2e::still_running_after(p, 0.02); i++) {
        std::string trace;
        size_t first = e2e::read_file(log, trace) ? trace.find("--- SIGTSTP ") : std::string::npos;
        raised = first != std::string::npos &&
                 trace.find("--- SIGTSTP ", first + 1) != std::string::npos;
    }
    bool waits = raised && e2e::wait_for_terminal_read(p, 10);
    termios meanwhile = e2e::terminal_settings(p);
    e2e::stop_tracing(tracer);
    ASSERT_TRUE(raised) << "the program did not stop itself after Ctrl+Z";
    ASSERT_TRUE(waits) << "it did not wait for the key again";
    EXPECT_EQ(meanwhile.c_lflag & (ICANON | ECHO), 0U) << "it waits in the terminal's own mode";
    e2e::type(p, "x");
    e2e::run_result result = e2e::finish(p);
    EXPECT_FALSE(result.timed_out) << "the key did not end the wait";
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, banner + report);
    EXPECT_EQ(result.echoed, "") << "the key was echoed";
    EXPECT_TRUE(e2e::same_settings(e2e::terminal_settings(p), before));
}

// Ctrl+C just before the program goes to sleep for its key ends the run at
// once, as one during the sleep does: the program holds its signals
// between its look at them and the sleep. The order is made certain: once
// continued (SIGCONT), the program sets the wait's mode again, and strace
// holds it in that terminal call until Ctrl+C has come; then strace lets it
// go.
TEST_F(Linux, CtrlCJustBeforeTheSleepEndsTheWait)
{
    std::string why, strace;
    if (!e2e::calls_shown(why))
        E2E_MISSING(why);
    e2e::strace_for_test(strace);
    if (strace.empty())
        return;
    e2e::program_folder folder = e2e::make_program_folder();
    e2e::run_options options;
    options.terminal = true;
    options.timeout = 10;
    e2e::process p;
    e2e::start(p, folder, options);
    termios before = p.terminal_before;
    ASSERT_TRUE(e2e::wait_for_raw_terminal(p, 10)) << "never waited for the key";
    ASSERT_TRUE(e2e::wait_for_terminal_read(p, 10)) << "did not wait for the key";
    // Each terminal call held a minute at its end, or until strace ends.
    pid_t tracer = e2e::trace_process(
        strace, p.pid, {"-e", "trace=ioctl", "-e", "inject=ioctl:delay_exit=60000000"});
    ASSERT_GT(tracer, 0);
    ASSERT_EQ(kill(p.pid, SIGCONT), 0);
    bool held = e2e::wait_for_call(
        p, 10, [](const e2e::system_call &call) { return call.number == SYS_ioctl; });
    if (held)
        e2e::type(p, "\x03");
    bool came = held && wait_for_pending(p, SIGINT, true, 10);
    e2e::stop_tracing(tracer);
    ASSERT_TRUE(held) << "no terminal call after the continue";
    ASSERT_TRUE(came) << "Ctrl+C did not come while it was held";
    EXPECT_FALSE(e2e::wait_for_terminal_read(p, 10)) << "after Ctrl+C, it waits for a key";
    e2e::run_result result = e2e::finish(p);
    EXPECT_FALSE(result.timed_out) << "Ctrl+C waited for another key";
    EXPECT_FALSE(result.exited) << "status " << result.status;
    EXPECT_EQ(result.signal, SIGINT);
    EXPECT_TRUE(e2e::same_settings(e2e::terminal_settings(p), before));
}

// Without a controlling terminal nobody can press a key: the run ends by
// itself, even while standard input stays open.
TEST_F(Linux, NoTerminalEndsByItself)
{
    for (bool input_open : {false, true}) {
        SCOPED_TRACE(input_open ? "standard input open" : "standard input ended");
        e2e::program_folder folder = e2e::make_program_folder(nullptr);
        e2e::run_options options;
        options.keep_input_open = input_open;
        // A program waiting for a key would be killed at the timeout.
        options.timeout = 5;
        e2e::run_result result = e2e::run(folder, options);
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, banner + "Subor MATICE.TXT sa nepodarilo otvorit.\n");
    }
}

// A standard descriptor closed at the start (">&-", "<&-") is no place for
// a file of the run: every file it opens in its folder has a descriptor
// above 2, and the report file holds the report alone.
TEST_F(Linux, ClosedStandardStreamsAreNoFileOfTheRun)
{
    std::string strace;
    e2e::strace_for_test(strace);
    if (strace.empty())
        return;
    // "123 openat(AT_FDCWD, "/path", O_RDONLY) = 3"
    static const std::regex opened(
        R"re((?:open|openat|creat)\((?:AT_FDCWD, )?"([^"]*)".*\) = (-?\d+))re");
    for (const char *closed : {">&-", "<&-", "<&- >&-"}) {
        SCOPED_TRACE(closed);
        e2e::program_folder folder = e2e::make_program_folder();
        std::string log = e2e::make_folder() + "/trace.log";
        e2e::run_options options =
            e2e::traced(strace, {"-o", log, "-e", "trace=open,openat,creat", "/bin/sh", "-c",
                                 std::string("exec \"$@\" ") + closed, "sh"});
        e2e::run_result result = e2e::run(folder, options);
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.status, 0);
        EXPECT_TRUE(e2e::same_entries(e2e::output_files(folder), (files{{"VYSLEDOK.TXT", saved}})));
        std::string trace;
        ASSERT_TRUE(e2e::read_file(log, trace));
        std::istringstream lines(trace);
        int files_of_the_run = 0;
        for (std::string line; std::getline(lines, line);) {
            std::smatch match;
            // A failed open (-1) takes no descriptor.
            if (!std::regex_search(line, match, opened) ||
                match[1].str().rfind(folder.root, 0) != 0 || match[2] == "-1")
                continue;
            files_of_the_run++;
            EXPECT_GT(std::stoi(match[2].str()), 2) << line;
        }
        EXPECT_GE(files_of_the_run, 2) << "MATICE.TXT and VYSLEDOK.TXT were not opened:\n" << trace;
    }
}

// A job put in the background between the program's look at the terminal's
// foreground and its change of the mode (a stop and bg right then) stops at
// the change, as job control expects, and never puts the wait's mode on the
// shell's terminal. strace holds the program at the end of that look, after
// a Ctrl+Z and fg, until the job is stopped and in the background.
TEST_F(Linux, ABackgroundJobNeverSetsTheMode)
{
    std::string strace;
    e2e::strace_for_test(strace);
    if (strace.empty())
        return;
    e2e::program_folder folder = e2e::make_program_folder();
    e2e::run_options options;
    options.terminal = true;
    options.foreground = true;
    e2e::process p;
    e2e::start(p, folder, options);
    ASSERT_TRUE(e2e::wait_for_raw_terminal(p, 10)) << "never waited for the key";
    pid_t job = e2e::foreground_group(p);
    e2e::type(p, "\x1a");
    ASSERT_TRUE(e2e::wait_for_stop(p, 10)) << "Ctrl+Z did not stop it";
    // The shell's own settings while it reads its command line.
    termios shell = p.terminal_before;
    shell.c_lflag &= ~tcflag_t(ICANON | ECHO);
    shell.c_cc[VMIN] = 0;
    ASSERT_EQ(tcsetattr(p.slave, TCSANOW, &shell), 0);
    // Only the first terminal call after fg, the look, is held at its end.
    pid_t tracer = e2e::trace_process(
        strace, job, {"-e", "trace=ioctl", "-e", "inject=ioctl:delay_exit=60000000:when=1"});
    ASSERT_GT(tracer, 0);
    e2e::resume(p);
    bool held = e2e::wait_for_call_of(p, job, 10, [](const e2e::system_call &call) {
        return call.number == SYS_ioctl && call.arguments[1] == TIOCGPGRP;
    });
    // Stopped right there, and let go once the stop is on its way.
    if (held) {
        EXPECT_EQ(kill(-job, SIGSTOP), 0);
    }
    e2e::stop_tracing(tracer);
    ASSERT_TRUE(held) << "never looked at the terminal's foreground after fg";
    ASSERT_TRUE(e2e::wait_for_stop(p, 10)) << "SIGSTOP did not stop it";
    EXPECT_TRUE(e2e::same_settings(e2e::terminal_settings(p), shell));
    e2e::to_background(p);
    EXPECT_TRUE(e2e::wait_for_stop(p, 10)) << "in the background, its change did not stop it";
    EXPECT_NE(e2e::foreground_group(p), job);
    EXPECT_TRUE(e2e::same_settings(e2e::terminal_settings(p), shell))
        << "a job in the background set the wait's mode";
    // kill %1: SIGTERM, then SIGCONT, ends it there.
    ASSERT_EQ(kill(-job, SIGTERM), 0);
    e2e::resume(p);
    e2e::run_result result = e2e::finish(p);
    EXPECT_FALSE(result.timed_out) << "kill did not end it";
    EXPECT_FALSE(result.exited) << "status " << result.status;
    EXPECT_EQ(result.signal, SIGTERM);
    EXPECT_TRUE(e2e::same_settings(e2e::terminal_settings(p), shell));
}

// Folders with their trailing '/' of 234 characters work; 235 are refused
// before anything is created.
TEST_F(Linux, PathLength)
{
    for (int length : {234, 235}) {
        SCOPED_TRACE(length);
        e2e::program_folder probe = e2e::make_program_folder(nullptr);
        // root + "/" + place + "/" has length characters.
        int place_length = length - int(probe.root.size()) - 2;
        if (place_length <= 0) {
            ADD_FAILURE() << "the temporary folder's path is too long";
            continue;
        }
        std::string place;
        while (int(place.size()) < place_length) {
            int left = place_length - int(place.size());
            if (!place.empty()) {
                place += '/';
                left--;
            }
            place += std::string(std::min(left, 60), 'd');
        }
        EXPECT_EQ(place.back(), 'd');
        e2e::program_folder folder = e2e::make_program_folder(e2e::example_input, place);
        EXPECT_EQ(folder.home.size() + 1, size_t(length));
        auto before = e2e::snapshot(folder.root);
        e2e::run_result result = e2e::run(folder);
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.err, "");
        if (length == 234) {
            EXPECT_EQ(result.out, banner + report);
            EXPECT_EQ(result.status, 0);
            EXPECT_TRUE(
                e2e::same_entries(e2e::output_files(folder), (files{{"VYSLEDOK.TXT", saved}})));
        } else {
            EXPECT_EQ(result.out, banner + "Cesta k exe-suboru je prilis dlha.\n");
            EXPECT_EQ(result.status, 1);
            EXPECT_FALSE(e2e::exists(e2e::outputs(folder)));
            EXPECT_TRUE(e2e::same_entries(e2e::snapshot(folder.root), before));
        }
    }
}

// Started through a link elsewhere, the program works beside its real file.
TEST_F(Linux, StartedThroughASymbolicLink)
{
    e2e::program_folder folder = e2e::make_program_folder();
    e2e::program_folder link = folder;
    std::string elsewhere = e2e::make_folder();
    link.exe = elsewhere + "/matice-link";
    ASSERT_EQ(symlink(folder.exe.c_str(), link.exe.c_str()), 0);
    auto before = e2e::snapshot(elsewhere);
    e2e::run_result result = e2e::run(link);
    EXPECT_EQ(result.out, banner + report);
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(e2e::same_entries(e2e::output_files(folder), (files{{"VYSLEDOK.TXT", saved}})));
    EXPECT_TRUE(e2e::same_entries(e2e::snapshot(elsewhere), before));
}

// A file name here is bytes: a byte that is no part of a UTF-8 character
// is kept, and counts as one character of the eight.
struct bytes_name_case {
    const char *name;
    std::string typed, file;
};

TEST_F(Linux, NameBytesThatAreNoUtf8AreKept)
{
    // clang-format off
    const bytes_name_case cases[] = {
        {"half a c-caron at the end", "a\xc4\x8d\xc4", "a\xc4\x8d\xc4.txt"},
        {"latin-1 letters", "\xe1\xe9\xed\xf3\xfa\xfd\xe4\xf4\xe8x", "\xe1\xe9\xed\xf3\xfa\xfd\xe4\xf4.txt"},
        {"a lone byte among letters", "\xc4\x8d\xff" "abcdefg", "\xc4\x8d\xff" "abcdef.txt"},
        {"an overlong slash is two bytes, no slash", "\xc0\xaf" "abcdefgh", "\xc0\xaf" "abcdef.txt"},
    };
    // clang-format on
    for (const bytes_name_case &c : cases) {
        SCOPED_TRACE(c.name);
        e2e::program_folder folder = e2e::make_program_folder();
        e2e::write_file(e2e::outputs(folder) + "/VYSLEDOK.TXT", "old\n");
        e2e::run_options options;
        options.input = "3\n" + c.typed + "\n";
        e2e::run_result result = e2e::run(folder, options);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, asked + volba + name_prompt);
        EXPECT_EQ(e2e::output_files(folder), (files{{"VYSLEDOK.TXT", "old\n"}, {c.file, saved}}));
    }
}

} // namespace
