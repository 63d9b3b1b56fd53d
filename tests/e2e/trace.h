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

// CI=true: a missing strace fails the tests that need it.
bool strace_required();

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

// The calls named in calls that a log of "strace -f -y" shows on a file
// descriptor open on path, and the bytes they moved.
struct file_calls {
    int calls = 0;
    long long bytes = 0;
};
file_calls calls_on(const std::string &log, const std::vector<std::string> &calls,
                    const std::string &path);

} // namespace e2e
