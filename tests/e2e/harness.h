// Runs the real matice executable for end-to-end tests: a fresh program
// folder per case, the program started in a new session from another
// working folder, standard input, output and error on pipes, and on request
// a pseudo-terminal as its controlling terminal, and as some of its standard
// streams too.
//
// What is run comes from the environment, so that one case table serves the
// Linux build and the Windows build under an emulator:
//   MATICE_EXE       the executable (default: the build's own matice)
//   MATICE_EMULATOR  a command put before it, words split at blanks, e.g.
//                    "/usr/lib/wine/wine64" or "valgrind -q ..." (default: none)
//   MATICE_LINE_END  the program's line end: "lf" (default) or "crlf"
// Expected texts are written with "\n"; native() turns them into what the
// program writes.
//
// A run is killed after its own limit or when the test's time for runs
// (two thirds of CTest's limit for the test) is used up, whichever comes
// first, so that a test ends with its own messages. What a run writes is
// kept up to output_cap bytes a stream. The temporary folders lie in one
// folder per test below the build tree, removed at the test's end and
// emptied when the test starts again, so a test killed by CTest (SIGKILL)
// leaves nothing behind in the system's temporary folder.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>

namespace e2e {

// The user and group of an unprivileged run ("nobody" on Debian).
constexpr unsigned unprivileged_id = 65534;

// What a run may write to each of its streams before the rest is dropped.
constexpr size_t output_cap = size_t(1024) * 1024;

// The example pair: 2 x 3 times 3 x 2, product rows 58 64 and 139 154.
extern const char example_input[];

// "\n" in text replaced by the program's line end.
std::string native(const std::string &text);

// The name of the executable's file ("matice" or "matice.exe").
std::string exe_name();

// A command runs the program (MATICE_EMULATOR: wine, valgrind): a tracer
// such as strace would follow it instead of the program.
bool prefixed();

// The program is the Windows build (matice.exe, under wine): Linux-only
// facts (pty, signals, /proc, permissions) do not hold.
bool windows_build();

// CI=true: what a test needs must be there.
bool under_ci();

// A tool or capability that the test needs is missing: under CI the test
// fails with why, elsewhere it is skipped with why. A macro, since either
// ends the test's function.
#define E2E_MISSING(why)                                                                           \
    do {                                                                                           \
        if (e2e::under_ci())                                                                       \
            FAIL() << (why) << "; CI must have it";                                                \
        GTEST_SKIP() << (why);                                                                     \
    } while (false)

// /proc/PID/syscall shows the system call a program sleeps in, which
// wait_for_call reads; otherwise false, and why says what is missing.
bool calls_shown(std::string &why);

// The Windows build under its emulator: as on Windows, names that differ
// only in case name the same file.
bool names_ignore_case();

// text with each "-nan" as the program shows the NaN of inf * 0, which is
// the processor's: x86-64's is negative, and the Linux build shows "-nan";
// arm64's is positive ("nan"), and the Windows build shows no sign ("nan").
std::string processor_nan(const std::string &text);

// A fresh folder with a copy of the executable in it.
struct program_folder {
    std::string root; // the temporary folder, absolute, no trailing '/'
    std::string home; // the folder that holds the executable (root or below)
    std::string exe;  // home + "/" + exe_name()
};

// Makes a new temporary folder and copies the executable into root/place
// (place "" is root itself; its folders are created). input is written as
// home/inputs/MATICE.TXT; nullptr leaves out the inputs folder. The folder
// is removed when the test ends, unless MATICE_KEEP is set.
program_folder make_program_folder(const char *input = example_input,
                                   const std::string &place = "");

// A new empty temporary folder, removed like the program folders.
std::string make_folder();

// Every folder from folder up to the root lets others pass.
bool reachable_by_all(const std::string &folder);

// A program folder that the unprivileged user can reach, and a working
// folder for its run: a new program folder (working stays "", a fresh one
// beside it) when others may pass the folders above it, or else, as for a
// checkout in a private folder, a copy and a working folder in a folder of
// their own in the system's temporary folder, removed like the program
// folders. An empty root when neither is reachable.
program_folder reachable_program_folder(std::string &working);

struct run_options {
    std::string input;                          // bytes on standard input, then its end
    bool keep_input_open = false;               // no end after input: the pipe stays open
    std::vector<std::string> arguments;         // given after the program's path
    std::vector<std::string> environment;       // "NAME=value", added to the test's own
    std::string working_folder;                 // "" : a fresh empty folder
    std::vector<std::pair<int, rlim_t>> limits; // setrlimit(resource, {value, value})
    std::vector<int> ignored_signals;           // SIG_IGN in the child (e.g. SIGXFSZ)
    double timeout = 20;                        // seconds; then the run is killed
    std::vector<std::string> prefix;            // a command put before the emulator and
                                                // the program, e.g. strace and its options

    // Runs the program as the unprivileged user and group unprivileged_id,
    // with no supplementary groups; the harness must run as root. The
    // folder's root and the working folder become searchable by everyone,
    // so that the program can be reached; nothing else changes hands.
    bool unprivileged = false;

    // A pseudo-terminal as the controlling terminal (standard input and
    // output stay pipes). terminal_setup may change its settings before the
    // start; terminal_input is typed before the program starts.
    bool terminal = false;
    std::function<void(termios &)> terminal_setup;
    std::string terminal_input;
    // With terminal: the standard streams (0, 1, 2) that are the terminal
    // itself instead of pipes. {0, 1} is a dialogue typed at a terminal: what
    // the program writes comes on the terminal with the echo of what is
    // typed (run_result::echoed), and input must be empty.
    std::vector<int> on_terminal;
    // With terminal: the program runs as a shell's background job ("./matice
    // &"): in a process group of its own that is not the terminal's
    // foreground group, whose leader waits for it. A job stopped by the
    // terminal is killed, and the run ends with status 125 and standard
    // error naming the signal that stopped it. process::pid is then that
    // leader's.
    bool background = false;
    // With terminal: the program runs as a shell's foreground job, in a
    // process group of its own that has the terminal, so that Ctrl+Z stops
    // it. When the job stops, its leader (process::pid) stops too, which
    // wait_for_stop sees; resume continues both. The leader leaves the
    // terminal's settings alone.
    bool foreground = false;
    // With terminal and on_terminal: the terminal is not the program's
    // controlling terminal (as after setsid, or su -c, which starts a new
    // session), only some of its standard streams; the program has none.
    bool no_controlling_terminal = false;
};

struct run_result {
    bool timed_out = false; // killed after options.timeout or the test's time
    bool exited = false;    // ended through exit; status is its status
    int status = -1;
    int signal = 0;       // the signal that ended it, when not exited
    std::string out, err; // standard output and error, exact bytes
    std::string echoed;   // what the program's terminal showed (terminal runs)
    // A stream that passed output_cap holds its first output_cap bytes and
    // then a line saying that it was cut.
    bool cut = false;
};

// A started program. Not copyable; a process still running when it is
// destroyed is killed.
struct process {
    pid_t pid = -1;
    pid_t watched = -1; // whose reads wait_for_terminal_read looks at (a job's); -1: pid
    int input = -1, output = -1, error = -1; // our ends of the pipes
    int master = -1, slave = -1;             // the terminal, when options.terminal
    termios terminal_before = {};            // its settings just before the start
    std::string pending;                     // standard input not yet written
    bool shown_on_terminal = false;          // standard output is the terminal
    size_t shown = 0;                        // bytes of it that wait_for_shown passed
    bool keep_input_open = false;
    double deadline = 0;
    bool deadline_is_the_tests = false; // the test's time ends before the run's limit
    run_result result;
    bool ended = false;

    process() = default;
    process(const process &) = delete;
    process &operator=(const process &) = delete;
    ~process();
};

// Starts the program of folder with options. Fails the test (and leaves
// p.pid at -1) when it cannot be started.
void start(process &p, const program_folder &folder, const run_options &options);

// Collects output for up to seconds; true when the program still runs then.
bool still_running_after(process &p, double seconds);

// A system call: the one a program sleeps in, as /proc/PID/syscall shows
// it (its number and its first three arguments), or one that a line of
// strace shows made (trace.h reads a log into these).
struct system_call {
    long number = -1;
    unsigned long arguments[3] = {};
    // From strace: the call's name, its arguments as strace writes them
    // ("3</path>, \"...\", 225"), what it returned ("225", "-1 EIO (...)",
    // "4</path>"), its place among the calls of its name (strace's when=),
    // and the process that made it.
    std::string name, shown, returned;
    int nth = 0;
    long pid = 0;
};

// Collects output until the program sleeps in a call that wanted accepts,
// or seconds have passed; true if it does.
bool wait_for_call(process &p, double seconds,
                   const std::function<bool(const system_call &)> &wanted);

// wait_for_call for another process of the run, such as a job's own
// process (process::pid is its leader's).
bool wait_for_call_of(process &p, pid_t pid, double seconds,
                      const std::function<bool(const system_call &)> &wanted);

// wait_for_call for a read or a ppoll without a time limit of a terminal, by
// the program or a foreground job's own process: it waits for a key there.
bool wait_for_terminal_read(process &p, double seconds);

// Collects output until the terminal is in non-canonical mode without echo
// and with VMIN of at least 1, and (where /proc shows it) the program, a
// job's own process for a job, sleeps in the read of its key, past the
// drain of what was typed before; or seconds have passed. true if it waits.
bool wait_for_raw_terminal(process &p, double seconds);

// Collects output until bytes have come on standard output (on the terminal
// when standard output is there) after what the last wait_for_shown found,
// or seconds have passed; true if they have.
bool wait_for_shown(process &p, const std::string &bytes, double seconds);

// Writes bytes to the program's standard input (a pipe) after its start;
// with close, its end follows them.
void answer(process &p, const std::string &bytes, bool close);

// Types bytes on the program's terminal, in one write.
void type(process &p, const std::string &keys);

// Collects output until the program (a foreground job's leader) is stopped,
// or seconds have passed; true if it is.
bool wait_for_stop(process &p, double seconds);

// Continues a stopped program, as a shell's fg does.
void resume(process &p);

// Continues a stopped foreground job in the background, as a shell's bg
// does: its leader takes the terminal's foreground back first.
void to_background(process &p);

// The terminal's foreground process group: a foreground job's.
pid_t foreground_group(const process &p);

// The terminal's settings as the program sees them.
termios terminal_settings(const process &p);

// Bytes typed on the terminal that nobody has read. Changes the terminal's
// settings to read them; use after the program's end.
std::string unread_terminal_input(process &p);

// Waits for the end (or the timeout) and returns what happened.
run_result finish(process &p);

// start, then finish.
run_result run(const program_folder &folder, const run_options &options = {});

// Settings that matter to a program reading keys: flags and control
// characters. Speeds and padding are left out.
bool same_settings(const termios &a, const termios &b);

// Files.
// The content of tests/e2e/fixtures/name; fails the test when unreadable.
std::string fixture(const std::string &name);
// The whole file; false when it cannot be opened or read (a file of /proc
// whose process has ended).
bool read_file(const std::string &path, std::string &content);
void write_file(const std::string &path, const std::string &content); // creates folders
std::string outputs(const program_folder &folder);                    // home + "/outputs"
// The entries of folder/outputs: name -> content ("<folder>" for a folder,
// "-> target" for a symbolic link). Empty when outputs does not exist.
std::map<std::string, std::string> output_files(const program_folder &folder);
// Everything below folder, recursively, except the entry at the full path
// except (e.g. outputs(folder)): relative path -> mode and content, to
// compare before and after a run.
std::map<std::string, std::string> snapshot(const std::string &folder,
                                            const std::string &except = "");
bool exists(const std::string &path); // anything, a dangling link too, has the name

// Compares two of the maps above. A failure names the first entry that
// differs, with both sizes and the bytes at the first difference, never
// whole files (an executable is megabytes).
testing::AssertionResult same_entries(const std::map<std::string, std::string> &actual,
                                      const std::map<std::string, std::string> &expected);

} // namespace e2e
