// strace before the program, for what only the system calls show: a fault
// injected into one call, and how often and how much the program reads or
// writes a file. Linux only; a test that needs strace skips when it is
// missing, and fails instead under CI (CI=true).
#pragma once

#include "harness.h"

#include <string>
#include <vector>

namespace e2e {

// The path of strace when it is installed and can trace here; otherwise ""
// and why says what is missing.
std::string strace_path(std::string &why);

// Sets strace to the path of strace for a test that traces the program:
// under an emulator (strace would follow the emulator) the test is skipped,
// and without strace skipped, or failed under CI; strace stays "" then.
void strace_for_test(std::string &strace);

// run_options for a run under strace with words as its options.
run_options traced(const std::string &strace, const std::vector<std::string> &words);

// Tests that run the program under strace: skipped under an emulator (strace
// would follow the emulator), and without strace unless it is required.
class Traced : public testing::Test {
  protected:
    void SetUp() override;
    run_options traced(const std::vector<std::string> &words) const
    {
        return e2e::traced(strace, words);
    }
    std::string strace;
};

// strace with words as its options attached to the running process pid, its
// log and messages thrown away: its own pid once it traces pid, or -1 after
// a failure of the test.
pid_t trace_process(const std::string &strace, pid_t pid, const std::vector<std::string> &words);

// Ends a trace_process: strace lets its process go as it was, stopped or not.
void stop_tracing(pid_t tracer);

// The log of a run traced with -o path, once strace has written all of it
// (with -DD the tracer outlives the program a moment): what it holds
// within 5 seconds.
std::string whole_trace(const std::string &path);

// A dialogue typed at a pseudo-terminal as a user at a shell would, the
// program a shell's foreground job under prefix (strace -DD -o log ...):
// each line once its prompt is shown and the program sleeps reading the
// terminal; at the final wait a Ctrl+Z, and once the trace shows the stop
// and the program waits again, the key. Each stop is continued as fg does,
// after checking that the terminal has the shell's settings back; whatever
// signal comes in between, the typing goes on from where it stands.
struct typed_line {
    std::string prompt, keys;
};
struct typed_dialogue {
    run_result result;
    bool settings_kept = false; // the terminal's settings as before, at the end
    bool key_typed = false;
    std::vector<std::string> problems; // seen while it ran (a stop with other settings)
};
typed_dialogue type_dialogue(const program_folder &folder, const std::vector<std::string> &prefix,
                             const std::string &log, const std::vector<typed_line> &lines,
                             double timeout);

// The calls of a log of strace (with -f or without), in their order; the
// lines that are no call ("+++ exited with 0 +++", signals) left out.
std::vector<system_call> calls_in(const std::string &log);

// The descriptor a call starts with, as strace -y shows it ("3"), and the
// path of its file ("/x/VYSLEDOK.TXT"); "" for a call that starts with none.
std::string descriptor_of(const system_call &call);
std::string descriptor_path(const system_call &call);

// The nth quoted string among a call's arguments (from 1), such as a path;
// "" when there is none.
std::string quoted(const system_call &call, int nth = 1);

// The call returned something other than an error ("-1 EIO (...)") or
// nothing ("?", a run killed in it): 0, a count, a descriptor "4</x/y>".
bool succeeded(const system_call &call);

// The calls named in calls that a log of "strace -f -y" shows on a file
// descriptor open on path, and the bytes they moved.
struct file_calls {
    int calls = 0;
    long long bytes = 0;
};
file_calls calls_on(const std::string &log, const std::vector<std::string> &calls,
                    const std::string &path);

// The order a save keeps, checked on the calls of a run; each check adds
// what it finds wrong to problems.
//
// A file is removed only while the run holds it open (under any name it
// gave it), so that its lock still keeps out another run, which would
// write into the removed file.
void check_removals(const std::vector<system_call> &calls, std::vector<std::string> &problems);

// A run that said saved: each file of folder that it wrote to was flushed
// after its last write, before its close and before any name was given to
// it; each folder whose entries it changed (a file made, when made, a name
// given by rename or link, a folder made) flushed after its last change,
// or found to refuse it (it cannot be opened, or its file system does not
// flush folders).
void check_flushes(const std::vector<system_call> &calls, const std::string &folder, bool made,
                   std::vector<std::string> &problems);

// Two runs that meet at the result file's lock: X is stopped, held at
// held; Y, which appends (choice 2), is started, and once it has said that
// it waits and sits in flock, X is continued. Both are finished. told and
// waited say whether Y got there; continued, whether X could be let go.
struct meeting {
    run_result first, second;
    std::string shown; // what Y showed up to its wait
    bool told = false, waited = false, continued = false;
};
meeting append_beside_held(process &x, pid_t held, const program_folder &folder);

} // namespace e2e
