// strace for the end-to-end tests; see trace.h.
#include "trace.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace e2e {

namespace {

// Tries the folders of PATH in their order and returns the first candidate that passes the execute
// check, or "" when none does.
std::string find_in_path(const std::string &name)
{
    const char *path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        // An empty entry of PATH means the current folder: "/usr/bin::/bin" tries /usr/bin, then
        // ".", then /bin.
        std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

// Runs strace on a program that does nothing: ptrace may be refused here
// (a container without the right), which no test of the program should
// take for a fault of the program.
bool traces(const std::string &strace)
{
    pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        // _exit, not exit: the child is a copy of the test process and must not run its exit
        // handlers or flush its buffered output a second time.
        if (null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0)
            _exit(126);
        execl(strace.c_str(), strace.c_str(), "-f", "-qq", "-o", "/dev/null", "/bin/true",
              static_cast<char *>(nullptr));
        _exit(127);
    }
    int status;
    if (waitpid(pid, &status, 0) != pid)
        return false;
    // strace ends with the status of the program it traced, so 0 means that the tracing worked and
    // /bin/true ran.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

std::string strace_path(std::string &why)
{
    // Static, so the search and the trial run happen once per test process; why is still filled in
    // on each failing call.
    static const std::string found = find_in_path("strace");
    static const bool works = !found.empty() && traces(found);
    if (found.empty())
        why = "strace is not installed (package strace)";
    else if (!works)
        why = found + " cannot trace a program here (is ptrace allowed?)";
    return works ? found : "";
}

bool strace_required()
{
    const char *ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

void Traced::SetUp()
{
    if (prefixed())
        GTEST_SKIP() << "strace would follow the emulator, not the program";
    std::string why;
    strace = strace_path(why);
    if (strace.empty()) {
        // FAIL and GTEST_SKIP both return from here, and googletest then leaves out the test body,
        // so a body can count on strace holding a path.
        if (strace_required())
            FAIL() << why << "; CI must have it";
        GTEST_SKIP() << why;
    }
}

run_options traced(const std::string &strace, const std::vector<std::string> &words)
{
    run_options options;
    options.prefix = {strace, "-f", "-qq"};
    options.prefix.insert(options.prefix.end(), words.begin(), words.end());
    // LeakSanitizer stops at its end under ptrace; a sanitized build then
    // checks all but leaks.
    const char *asan = std::getenv("ASAN_OPTIONS");
    // The last setting of an option wins, so detect_leaks=0 stands after whatever the caller's
    // ASAN_OPTIONS holds.
    options.environment = {"ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") +
                           ":detect_leaks=0"};
    return options;
}

namespace {

// The tracer of pid as /proc/PID/status names it; 0 for none.
pid_t tracer_of(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("TracerPid:", 0) == 0)
            return pid_t(std::stol(line.substr(10)));
    return 0;
}

} // namespace

pid_t trace_process(const std::string &strace, pid_t pid, const std::vector<std::string> &words)
{
    std::vector<std::string> command = {strace, "-qq", "-o", "/dev/null", "-p"};
    command.push_back(std::to_string(pid));
    command.insert(command.end(), words.begin(), words.end());
    // The pointers lead into the strings of command, which must stay unchanged until execv has
    // used them.
    std::vector<char *> argv;
    argv.reserve(command.size() + 1);
    for (std::string &word : command)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t tracer = fork();
    if (tracer < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return -1;
    }
    if (tracer == 0) {
        int null = open("/dev/null", O_RDWR);
        if (null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0)
            _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // Waits until the kernel names strace as the tracer, so that a caller's next step is already
    // traced: 1000 tries with 10 ms between them make about 10 s.
    for (int tries = 0; tries < 1000; tries++) {
        if (tracer_of(pid) == tracer)
            return tracer;
        int status;
        // With WNOHANG this gives 0 while strace runs. Once it gives the pid, strace is already
        // reaped and needs no stop_tracing.
        if (waitpid(tracer, &status, WNOHANG) == tracer) {
            ADD_FAILURE() << "strace -p " << pid << " ended at once";
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "strace did not attach to " << pid << " within 10 s";
    stop_tracing(tracer);
    return -1;
}

void stop_tracing(pid_t tracer)
{
    // A failed trace_process gives -1, and kill would take 0 or -1 for a whole group of processes.
    if (tracer <= 0)
        return;
    int status;
    // SIGINT makes strace detach and end; waiting for it leaves no zombie and returns only after
    // the detaching.
    if (kill(tracer, SIGINT) != 0 || waitpid(tracer, &status, 0) != tracer)
        ADD_FAILURE() << "strace " << tracer << " could not be ended: " << std::strerror(errno);
}

file_calls calls_on(const std::string &log, const std::vector<std::string> &calls,
                    const std::string &path)
{
    // "1234 write(3</path/VYSLEDOK.TXT>, ""..., 36213) = 36213", the process
    // number there with -f.
    static const std::regex line(R"(^(?:\d+ +)?(\w+)\((\d+)<([^>]*)>,.*\) += (-?\d+))");
    file_calls found;
    std::istringstream lines(log);
    for (std::string text; std::getline(lines, text);) {
        // Group 1 is the call, 3 the descriptor's path and 4 the result; the path must be equal,
        // not merely contained.
        std::smatch match;
        if (!std::regex_search(text, match, line) || match[3] != path)
            continue;
        bool named = false;
        for (const std::string &call : calls)
            named = named || match[1] == call;
        if (!named)
            continue;
        found.calls++;
        // A failed call, "= -1", counts as a call but moves no bytes: results of 100 and -1 give 2
        // calls and 100 bytes.
        long long moved = std::stoll(match[4]);
        if (moved > 0)
            found.bytes += moved;
    }
    return found;
}

} // namespace e2e
