// strace for the end-to-end tests; see trace.h.
#include "trace.h"
#include "texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace e2e {

namespace {

// Takes the first folder of PATH where the name may be executed, as a shell would, and returns ""
// when there is none. An empty entry means the current folder: "/a::/b" tries /a, then ".", then
// /b.
std::string find_in_path(const std::string &name)
{
    const char *path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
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
    // The child leaves only through _exit, so the test program's buffered output and exit handlers
    // do not run a second time in it. Its 126 and 127 are not 0, so a failed setup counts as
    // "cannot trace".
    pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        if (null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0)
            _exit(126);
        execl(strace.c_str(), strace.c_str(), "-f", "-qq", "-o", "/dev/null", "/bin/true",
              static_cast<char *>(nullptr));
        _exit(127);
    }
    int status;
    if (waitpid(pid, &status, 0) != pid)
        return false;
    // strace ends with the status of the program it ran, so 0 here means that /bin/true was both
    // started and traced.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

// Returns "" when strace cannot be used, and only then writes why.
std::string strace_path(std::string &why)
{
    // Both statics are set on the first call and kept for the rest of the test program, so the
    // trial run happens once, however many tests ask.
    static const std::string found = find_in_path("strace");
    static const bool works = !found.empty() && traces(found);
    if (found.empty())
        why = "strace is not installed (package strace)";
    else if (!works)
        why = found + " cannot trace a program here (is ptrace allowed?)";
    return works ? found : "";
}

void strace_for_test(std::string &strace)
{
    // Emptied before the first way out: GTEST_SKIP returns from this function only, and the caller
    // then finds "" and not a path left from earlier.
    strace.clear();
    if (prefixed())
        GTEST_SKIP() << "strace would follow the emulator, not the program";
    std::string why, found = strace_path(why);
    if (found.empty())
        E2E_MISSING(why);
    strace = found;
}

void Traced::SetUp()
{
    strace_for_test(strace);
}

// The caller's words come after the fixed switches, so they can be more strace options, such as
// the file to write or the calls to follow. With -f the program's children are traced too.
run_options traced(const std::string &strace, const std::vector<std::string> &words)
{
    run_options options;
    options.prefix = {strace, "-f", "-qq"};
    options.prefix.insert(options.prefix.end(), words.begin(), words.end());
    // LeakSanitizer stops at its end under ptrace; a sanitized build then
    // checks all but leaks.
    const char *asan = std::getenv("ASAN_OPTIONS");
    // Added last because a later setting wins: an inherited "abort_on_error=1" becomes
    // "abort_on_error=1:detect_leaks=0", and the caller's other settings stay in force.
    options.environment = {"ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") +
                           ":detect_leaks=0"};
    return options;
}

namespace {

// The tracer of pid as /proc/PID/status names it; 0 for none.
pid_t tracer_of(pid_t pid)
{
    // If the process is gone, the file does not open, no line is read and the answer is 0.
    // "TracerPid:" has 10 characters, and stol skips the tab after them.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("TracerPid:", 0) == 0)
            return pid_t(std::stol(line.substr(10)));
    return 0;
}

} // namespace

// Attaches strace to a process that already runs and returns once the kernel reports it as the
// tracer. The caller ends it with stop_tracing. After -1 there is nothing to end, since each
// failing path has already reaped its child or never had one.
pid_t trace_process(const std::string &strace, pid_t pid, const std::vector<std::string> &words)
{
    std::vector<std::string> command = {strace, "-qq", "-o", "/dev/null", "-p"};
    command.push_back(std::to_string(pid));
    command.insert(command.end(), words.begin(), words.end());
    // argv points into the strings of command, so command must not change from here until execv.
    // Both are built before the fork, which leaves the child only descriptors to set and the
    // program to start.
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
    // 1000 tries with 10 ms between them make the 10 s of the message. A started strace is not
    // enough to go on: calls made before it has attached would escape it.
    for (int tries = 0; tries < 1000; tries++) {
        if (tracer_of(pid) == tracer)
            return tracer;
        int status;
        // This waitpid also reaps the ended strace, so this path needs no stop_tracing.
        if (waitpid(tracer, &status, WNOHANG) == tracer) {
            ADD_FAILURE() << "strace -p " << pid << " ended at once";
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "strace did not attach to " << pid << " within 10 s";
    // strace still runs here and would stay behind as a child of the tests.
    stop_tracing(tracer);
    return -1;
}

// Ends a strace from trace_process. On SIGINT strace lets go of a process it attached to, which
// then runs on untraced; the waitpid makes sure that this has happened before the return.
void stop_tracing(pid_t tracer)
{
    // A failed trace_process gives -1, and kill would take -1 as every process it may signal and 0
    // as the tests' own process group.
    if (tracer <= 0)
        return;
    int status;
    if (kill(tracer, SIGINT) != 0 || waitpid(tracer, &status, 0) != tracer)
        ADD_FAILURE() << "strace " << tracer << " could not be ended: " << std::strerror(errno);
}

namespace {

// Seconds on a clock that never jumps, so setting the system time cannot shorten or stretch a time
// limit. Only differences between two values mean anything.
double now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

// Reads the trace again and again until it holds "+++ ", with which strace marks the end of a
// process, as in "+++ killed by SIGKILL +++". After 5 s it returns what was read last, without a
// failure, so the caller must judge an incomplete trace.
std::string whole_trace(const std::string &path)
{
    std::string log;
    for (double until = now() + 5; now() < until;) {
        if (read_file(path, log) && log.find("+++ ") != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return log;
}

namespace {

// True when the terminal hands over single keys unechoed and a read blocks for at least one.
// next_keys tells the wait for a key from a prompt for a line by this.
bool raw(const termios &settings)
{
    return (settings.c_lflag & (ICANON | ECHO)) == 0 && settings.c_cc[VMIN] >= 1;
}

// The program of a foreground job: the job's leader, once it has the
// terminal. Its calls are the ones to wait for.
void watch_the_job(process &p, double until)
{
    // While the started process itself has the terminal, the job does not have it yet. The loop
    // can also end with watched still unset, when the process ends or the time is up.
    while (!p.ended && now() < until && p.watched <= 0) {
        pid_t group = foreground_group(p);
        if (group > 0 && group != p.pid)
            p.watched = group;
        else
            still_running_after(p, 0.002);
    }
}

// The process sleeps in a call, rather than being held by its tracer
// (which /proc/PID/syscall does not tell apart).
bool asleep(pid_t pid)
{
    // The line looks like "1234 (name) S ...", and the name may hold blanks and brackets itself,
    // so the state is looked for after the last ")". A process held by its tracer shows "t" there,
    // a stopped one "T".
    std::string stat;
    if (!read_file("/proc/" + std::to_string(pid) + "/stat", stat))
        return false;
    size_t name_end = stat.rfind(')');
    return name_end != std::string::npos && stat.compare(name_end, 3, ") S") == 0;
}

// Where the typing stands.
struct typist {
    std::string log; // the trace, which strace writes as it goes
    // entry is the index of the next line to type. shown_to is the place in the echoed text just
    // after the last prompt answered, so that one showing of a prompt is never answered twice.
    size_t entry = 0, shown_to = 0;
    bool suspended = false;       // Ctrl+Z typed at the wait
    int stops_before_suspend = 0; // SIGTSTP in the trace before it
    bool key_typed = false;
};

// How often the trace shows SIGTSTP delivered so far.
int stops_in(const std::string &path)
{
    // A trace that cannot be read yet counts as no stops.
    std::string log;
    if (!read_file(path, log))
        return 0;
    int count = 0;
    const std::string line = "--- SIGTSTP ";
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
        count++;
    return count;
}

// What to type now, if anything, while the program reads the terminal:
// the next line once its prompt is shown; at the wait a Ctrl+Z, and once
// the program has had its SIGTSTP and waits again, the key. (A SIGCONT
// before the stop drops it: the wait goes on without one.)
std::string next_keys(typist &t, process &p, const std::vector<typed_line> &lines)
{
    // Keys are typed only to a program that really sleeps in its read of the terminal. "" means
    // nothing to type at this moment, and type_dialogue asks again on its next round.
    if (!wait_for_terminal_read(p, 0) || !asleep(p.watched))
        return "";
    if (t.entry < lines.size()) {
        // The search starts behind the last answered prompt: with two lines that both wait for
        // "Volba=", the second is typed only when the prompt is shown a second time.
        size_t at = p.result.echoed.find(lines[t.entry].prompt, t.shown_to);
        if (at == std::string::npos)
            return "";
        t.shown_to = at + lines[t.entry].prompt.size();
        return lines[t.entry++].keys;
    }
    // All lines are typed by now, so the only thing left to answer is a wait for a single key.
    if (!raw(terminal_settings(p)))
        return "";
    // The count is taken before Ctrl+Z goes out. If the trace shows 0 stops now, the key has to
    // wait until it shows 1.
    if (!t.suspended) {
        t.suspended = true;
        t.stops_before_suspend = stops_in(t.log);
        return "\x1a"; // Ctrl+Z
    }
    // A greater count proves that the SIGTSTP arrived, and the checks at the top that the program
    // is back in its read. key_typed keeps a later round from typing the key again.
    if (!t.key_typed && stops_in(t.log) > t.stops_before_suspend) {
        t.key_typed = true;
        return "k";
    }
    return "";
}

} // namespace

// Runs the program as a foreground job on a terminal and plays the user. log must be the file that
// the strace in prefix writes: the stops are counted there, and without them the key after Ctrl+Z
// is never typed.
typed_dialogue type_dialogue(const program_folder &folder, const std::vector<std::string> &prefix,
                             const std::string &log, const std::vector<typed_line> &lines,
                             double timeout)
{
    typed_dialogue typed;
    run_options options;
    options.prefix = prefix;
    options.terminal = true;
    options.on_terminal = {0, 1};
    options.foreground = true;
    options.timeout = timeout;
    process p;
    start(p, folder, options);
    // One limit for the whole dialogue: the time spent finding the job's leader is taken from the
    // time left for typing.
    double until = now() + options.timeout;
    watch_the_job(p, until);
    typist typing;
    typing.log = log;
    while (!p.ended && now() < until) {
        // A stop is handled before any typing, since a stopped program reads nothing until it is
        // resumed. While it is stopped the terminal must be as it was before the start, as a shell
        // would take it over at this point.
        if (wait_for_stop(p, 0)) {
            if (!same_settings(terminal_settings(p), p.terminal_before))
                typed.problems.push_back("stopped with the terminal's settings changed");
            resume(p);
            continue;
        }
        std::string keys = next_keys(typing, p, lines);
        if (!keys.empty())
            type(p, keys);
        still_running_after(p, 0.005);
    }
    typed.key_typed = typing.key_typed;
    typed.result = finish(p);
    // Compared after finish, so this is about the settings the program leaves behind at its end,
    // not those during a wait.
    typed.settings_kept = same_settings(terminal_settings(p), p.terminal_before);
    return typed;
}

// Turns each line that holds a whole call into a system_call and passes over the rest, such as
// signals. From "1234  write(3</a>, "x", 1) = 1" come pid 1234, name write, shown 3</a>, "x", 1
// and returned 1.
std::vector<system_call> calls_in(const std::string &log)
{
    // "1234  write(3</path>, "..."..., 225) = 225", "[pid 1234] ...", or
    // "... = -1 EIO (Input/output error) (INJECTED)".
    static const std::regex line(R"(^(?:\[pid +(\d+)\] +|(\d+) +)?(\w+)\((.*)\) += (.*)$)");
    std::vector<system_call> calls;
    std::map<std::string, int> seen;
    std::istringstream lines(log);
    for (std::string text; std::getline(lines, text);) {
        std::smatch match;
        if (!std::regex_match(text, match, line))
            continue;
        system_call call;
        std::string pid = match[1].matched ? match[1].str() : match[2].str();
        // 0 stands for a line without a process number.
        call.pid = pid.empty() ? 0 : std::stol(pid);
        call.name = match[3];
        call.shown = match[4];
        call.returned = match[5];
        // nth counts from 1 for each name separately, over all traced processes together.
        call.nth = ++seen[call.name];
        calls.push_back(call);
    }
    return calls;
}

// The number of the descriptor a call begins with: 3</a/b>, "x", 1 gives "3". Only digits may
// stand before the "<", so AT_FDCWD</a> and a "<" inside a quoted name give "".
std::string descriptor_of(const system_call &call)
{
    size_t open = call.shown.find('<');
    if (open == 0 || open == std::string::npos ||
        call.shown.find_first_not_of("0123456789") != open)
        return "";
    return call.shown.substr(0, open);
}

std::string descriptor_path(const system_call &call)
{
    if (descriptor_of(call).empty())
        return "";
    // The path ends at ">," when more arguments follow, as in a write, and at the last ">" when
    // the descriptor is the only one, as in close(3</a/b>).
    size_t open = call.shown.find('<'), close = call.shown.find(">,", open);
    if (close == std::string::npos)
        close = call.shown.rfind('>');
    return call.shown.substr(open + 1, close - open - 1);
}

// nth counts from 1. For rename("/a/x", "/a/y") 1 gives /a/x, 2 gives /a/y and 3 gives "". An
// empty quoted string gives "" as well, so the two cannot be told apart.
std::string quoted(const system_call &call, int nth)
{
    size_t at = 0;
    for (int i = 0; i < nth; i++) {
        size_t open = call.shown.find('"', at);
        if (open == std::string::npos)
            return "";
        size_t close = call.shown.find('"', open + 1);
        if (close == std::string::npos)
            return "";
        if (i == nth - 1)
            return call.shown.substr(open + 1, close - open - 1);
        at = close + 1;
    }
    return "";
}

// A failed call returns "-1 ENOENT ...", and "?" stands for a call that never came back, as
// exit_group does. A descriptor with its path, "3</a/b>", is a success.
bool succeeded(const system_call &call)
{
    return !call.returned.empty() && call.returned[0] != '-' && call.returned[0] != '?';
}

// Counts the named calls whose first descriptor is open on path. Failed calls count too, but add
// no bytes: atoll reads "-1 EIO ..." as -1, and only positive results are summed.
file_calls calls_on(const std::string &log, const std::vector<std::string> &calls,
                    const std::string &path)
{
    file_calls found;
    for (const system_call &call : calls_in(log)) {
        if (descriptor_path(call) != path ||
            std::find(calls.begin(), calls.end(), call.name) == calls.end())
            continue;
        found.calls++;
        long long moved = std::atoll(call.returned.c_str());
        if (moved > 0)
            found.bytes += moved;
    }
    return found;
}

namespace {

// Lists shorter than 8 are filled up with null pointers, which must be passed over before the
// comparison.
bool named(const system_call &call, const char *const (&names)[8])
{
    return std::any_of(std::begin(names), std::end(names),
                       [&call](const char *name) { return name != nullptr && call.name == name; });
}

// ftruncate and fallocate are here because they change a file as a write does and need a flush
// after them too.
const char *const writes[8] = {"write",    "writev",    "pwrite64",  "pwritev",
                               "pwritev2", "ftruncate", "fallocate", nullptr};
const char *const flushes[8] = {"fsync", "fdatasync"};
const char *const namings[8] = {"rename", "renameat", "renameat2", "link", "linkat"};
const char *const removals[8] = {"unlink", "unlinkat"};
const char *const opens[8] = {"open", "openat", "creat"};

// The folder that holds path ("/a/b/" and "/a/b" are both in "/a").
std::string folder_of(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    // "/a" is in "/", and a name without a slash gives "".
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash == 0 ? 1 : slash);
}

// The path a call names last: the new name of a rename or a link.
std::string last_quoted(const system_call &call)
{
    // Descriptors and flags are not quoted, so this also works for renameat and linkat, whose
    // folder arguments stand between the names.
    std::string last;
    for (int nth = 1; !quoted(call, nth).empty(); nth++)
        last = quoted(call, nth);
    return last;
}

} // namespace

namespace {

using names_held = std::map<std::string, std::vector<std::string>>; // descriptor -> its names

// What a call does to the names each open descriptor's file has.
void follow_names(const system_call &call, names_held &held)
{
    // An open that returned "3</a/b>" makes /a/b the only name of descriptor 3, and replaces
    // whatever an earlier file left under that number.
    if (named(call, opens) && succeeded(call)) {
        size_t open = call.returned.find('<'), close = call.returned.rfind('>');
        if (open != std::string::npos && close != std::string::npos && close > open)
            held[call.returned.substr(0, open)] = {
                call.returned.substr(open + 1, close - open - 1)};
    } else if (call.name == "close") {
        held.erase(descriptor_of(call));
    } else if (named(call, namings) && succeeded(call)) {
        // A name given to an open file ("/proc/self/fd/4"), or a name
        // moved: the file held keeps it.
        std::string from = quoted(call, 1), to = last_quoted(call);
        // Names are added and never taken away: after a rename from /a/t to /a/r, a descriptor
        // open on /a/t counts as holding both. The test goes by the source of the call, so a file
        // no descriptor holds gains nothing.
        for (auto &entry : held) {
            const std::vector<std::string> &names = entry.second;
            if (from == "/proc/self/fd/" + entry.first ||
                std::find(names.begin(), names.end(), from) != names.end())
                entry.second.push_back(to);
        }
    }
}

bool is_held(const names_held &held, const std::string &path)
{
    return std::any_of(held.begin(), held.end(), [&path](const auto &entry) {
        return std::find(entry.second.begin(), entry.second.end(), path) != entry.second.end();
    });
}

} // namespace

// Demands that a file is removed only while a descriptor still holds it; after the close, the name
// might already belong to another program's file. open("/a/t"), close, unlink("/a/t") is a
// problem, while unlink before close is none.
void check_removals(const std::vector<system_call> &calls, std::vector<std::string> &problems)
{
    names_held held;
    for (const system_call &call : calls) {
        follow_names(call, held);
        if (named(call, removals) && succeeded(call) && !is_held(held, quoted(call)))
            problems.push_back("removed " + quoted(call) + " after its close");
    }
}

namespace {

// Where check_flushes stands after a call.
struct flush_state {
    // An entry lives until its descriptor is closed, because the number may then be given to
    // another file.
    std::map<std::string, bool> unflushed; // descriptor -> written since its flush
    // An entry turned false stays in the map: the folder was flushed, or was found to refuse it. A
    // later change turns it true again.
    std::map<std::string, bool> changed;   // folder -> its entries changed since its flush
    bool wrote = false;
};

// Looks for the error's name within the result, as in "-1 EINVAL (Invalid argument)".
bool returned_one_of(const system_call &call, std::initializer_list<const char *> errors)
{
    return std::any_of(errors.begin(), errors.end(), [&call](const char *error) {
        return call.returned.find(error) != std::string::npos;
    });
}

// A folder whose entries changed, found to refuse a flush: it cannot be
// opened, the way to it cannot be followed, or its file system does not
// flush folders. True when the call is one of those.
bool refused_folder(const system_call &call, flush_state &state)
{
    if (succeeded(call))
        return false;
    std::string path = descriptor_path(call);
    // Only these errors excuse the folder. Another one, such as EIO, leaves it waiting for a
    // flush, and check_flushes reports it in the end.
    if (named(call, flushes) && state.changed.count(path) != 0 &&
        returned_one_of(call, {"EINVAL", "ENOTSUP", "EOPNOTSUPP"})) {
        state.changed[path] = false;
        return true;
    }
    if (named(call, opens) && call.shown.find("O_DIRECTORY") != std::string::npos &&
        state.changed.count(quoted(call)) != 0) {
        state.changed[quoted(call)] = false;
        return true;
    }
    if (call.name == "readlink" || call.name == "readlinkat") {
        std::string step = quoted(call);
        // A failed readlink of /a/b settles /a/b and /a/b/c, but not /a/bc, thanks to the slash
        // added to the step.
        for (auto &entry : state.changed)
            if (entry.first == step || entry.first.rfind(step + "/", 0) == 0)
                entry.second = false;
        return true;
    }
    return false;
}

// Takes one call into the state; the first branch that fits decides. The compare with folder + "/"
// keeps writes to the terminal and to files elsewhere out of the account.
void follow_flushes(const system_call &call, const std::string &folder, bool made,
                    flush_state &state, std::vector<std::string> &problems)
{
    std::string descriptor = descriptor_of(call), path = descriptor_path(call);
    bool done = succeeded(call);
    if (named(call, writes) && done && path.rfind(folder + "/", 0) == 0) {
        state.unflushed[descriptor] = true;
        state.wrote = true;
    } else if (named(call, flushes) && done) {
        // The descriptor may be a file's or a folder's, so both maps are told.
        state.unflushed[descriptor] = false;
        state.changed[path] = false;
    } else if (refused_folder(call, state)) {
        return;
    } else if (call.name == "close") {
        if (state.unflushed[descriptor])
            problems.push_back("said saved, but closed " + path +
                               " with bytes not flushed to the disk");
        state.unflushed.erase(descriptor);
    } else if (named(call, namings) && done) {
        // Every written descriptor must be flushed before a name is given. Otherwise a power cut
        // could leave the new name on a file whose bytes never reached the disk.
        for (const auto &entry : state.unflushed)
            if (entry.second)
                problems.push_back("said saved, but named " + last_quoted(call) +
                                   " before its bytes were flushed");
        state.changed[folder_of(last_quoted(call))] = true;
    } else if ((call.name == "mkdir" || call.name == "mkdirat") && done) {
        // A new folder is an entry of its parent: after mkdir("/a/b") it is /a that needs the
        // flush.
        state.changed[folder_of(quoted(call))] = true;
    } else if (named(call, opens) && done && made &&
               call.shown.find("O_CREAT") != std::string::npos &&
               quoted(call).rfind(folder + "/", 0) == 0) {
        // O_CREAT in a call does not tell whether the file was there before, so the caller says so
        // with made.
        state.changed[folder] = true;
    }
}

} // namespace

// For a run that said its result was saved: checks that the bytes and the folder entries leading
// to them were flushed, in an order that survives a power cut. A folder flushed before its last
// change is still a problem, since the change marks it again.
void check_flushes(const std::vector<system_call> &calls, const std::string &folder, bool made,
                   std::vector<std::string> &problems)
{
    flush_state state;
    for (const system_call &call : calls)
        follow_flushes(call, folder, made, state, problems);
    if (!state.wrote)
        problems.push_back("said saved, but wrote nothing to a file in " + folder);
    // Descriptors the program never closed are still in the map here; the closed ones were judged
    // at their close.
    for (const auto &entry : state.unflushed)
        if (entry.second)
            problems.push_back("said saved, but ended with bytes not flushed to the disk");
    for (const auto &entry : state.changed)
        if (entry.second)
            problems.push_back("said saved, but never flushed the entries of " + entry.first +
                               " after it changed them");
}

// Starts a second run that appends while x's run, stopped in held, has the lock of VYSLEDOK.TXT.
// Every result goes into the meeting for the caller to judge, and both runs are finished even when
// a wait fails.
meeting append_beside_held(process &x, pid_t held, const program_folder &folder)
{
    meeting met;
    run_options appending;
    appending.input = "2\n";
    process y;
    start(y, folder, appending);
    met.told = wait_for_shown(y, asked + volba + lock_wait("VYSLEDOK.TXT"), 10);
    // y must be seen waiting in flock before held goes on. Continued earlier, held could release
    // the lock first, and y would never have to wait.
    met.waited =
        wait_for_call(y, 10, [](const system_call &call) { return call.number == SYS_flock; });
    // Copied before the SIGCONT, so it holds just what y showed while it was kept waiting.
    met.shown = y.result.out;
    met.continued = kill(held, SIGCONT) == 0;
    // x comes first, as y can only get the lock once x's run has let go of it.
    met.first = finish(x);
    met.second = finish(y);
    return met;
}

} // namespace e2e
