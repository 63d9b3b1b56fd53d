// What only the system calls show, seen through strace: the outputs folder
// that cannot be made because the path to it is missing, the report
// leaving in a single write, a failed write cut back before the lock is
// given up, and a lock that cannot be taken.
#include "harness.h"
#include "texts.h"
#include "trace.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>

namespace {

using e2e::asked;
using e2e::banner;
using e2e::report;
using e2e::Traced;
using e2e::volba;

// Ctrl+Z at the moment after a continue, made certain: strace holds each
// terminal call of the continued program for a while, and Ctrl+Z is typed
// while it sits in the call that sets the wait's mode again. The stop comes
// with the terminal as it was, and after fg the wait goes on in its mode.
TEST_F(Traced, CtrlZRightAfterAContinueStopsWithTheTerminalAsItWas)
{
    e2e::program_folder folder = e2e::make_program_folder();
    e2e::run_options options;
    options.terminal = true;
    options.foreground = true;
    e2e::process p;
    e2e::start(p, folder, options);
    termios before = p.terminal_before;
    ASSERT_TRUE(e2e::wait_for_raw_terminal(p, 10)) << "never waited for the key";
    pid_t job = e2e::foreground_group(p);
    e2e::type(p, "\x1a");
    ASSERT_TRUE(e2e::wait_for_stop(p, 10)) << "Ctrl+Z did not stop it";
    EXPECT_TRUE(e2e::same_settings(e2e::terminal_settings(p), before));
    pid_t tracer = e2e::trace_process(
        strace, job, {"-e", "trace=ioctl", "-e", "inject=ioctl:delay_enter=300000"});
    ASSERT_GT(tracer, 0);
    e2e::resume(p);
    bool held = e2e::wait_for_call_of(p, job, 10, [](const e2e::system_call &call) {
        unsigned long request = call.arguments[1];
        return call.number == SYS_ioctl &&
               (request == TCSETS || request == TCSETSW || request == TCSETSF);
    });
    if (held)
        e2e::type(p, "\x1a");
    bool stopped_there = held && e2e::wait_for_stop(p, 10);
    termios meanwhile = e2e::terminal_settings(p);
    e2e::stop_tracing(tracer);
    ASSERT_TRUE(held) << "never set the terminal's mode after the continue";
    ASSERT_TRUE(stopped_there) << "Ctrl+Z did not stop it";
    EXPECT_TRUE(e2e::same_settings(meanwhile, before)) << "stopped with the wait's mode";
    ASSERT_EQ(tcsetattr(p.slave, TCSANOW, &before), 0);
    e2e::resume(p);
    ASSERT_TRUE(e2e::wait_for_raw_terminal(p, 10)) << "the wait's mode did not come back";
    e2e::type(p, "x");
    e2e::run_result result = e2e::finish(p);
    EXPECT_FALSE(result.timed_out) << "the key did not end the wait";
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, banner + report);
    EXPECT_TRUE(e2e::same_settings(e2e::terminal_settings(p), before));
}

// mkdir fails with ENOENT, as when the executable's folder is gone: the
// program says so on standard error, does not wait for a key, creates
// nothing and ends with status 1. A terminal is there, so a wait would hang
// until the run is killed.
TEST_F(Traced, OutputsFolderWithoutAPathToIt)
{
    e2e::program_folder folder = e2e::make_program_folder();
    auto before = e2e::snapshot(folder.root);
    e2e::run_options options = traced({"-o", "/dev/null", "-e", "trace=mkdir,mkdirat", "-e",
                                       "inject=mkdir,mkdirat:error=ENOENT"});
    options.terminal = true;
    options.input = "1\n";
    options.timeout = 10;
    e2e::process p;
    e2e::start(p, folder, options);
    e2e::run_result result = e2e::finish(p);
    EXPECT_FALSE(result.timed_out) << "it waited for a key";
    EXPECT_TRUE(result.exited) << "signal " << result.signal;
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, banner);
    EXPECT_EQ(result.err, std::string("_mkdir error: ") + std::strerror(ENOENT) + "\n");
    EXPECT_TRUE(e2e::same_entries(e2e::snapshot(folder.root), before));
    EXPECT_TRUE(e2e::same_settings(e2e::terminal_settings(p), p.terminal_before));
}

// The largest report goes to its file in one write call, whichever way the
// file is opened, so that runs appending at once cannot mix their reports.
// (Faults.TwentyConcurrentAppends tries the race itself.)
struct write_case {
    const char *name;
    const char *before; // VYSLEDOK.TXT before the run; nullptr: none
    const char *keys;
    const char *file; // the file the report goes to
    bool appends;     // the file keeps before
};

// clang-format off
const write_case write_cases[] = {
    {"new file",  nullptr,             "",           "VYSLEDOK.TXT", false},
    {"overwrite", "an older report\n", "1\n",        "VYSLEDOK.TXT", false},
    {"append",    "an older report\n", "2\n",        "VYSLEDOK.TXT", true},
    {"new name",  "an older report\n", "3 siroka\n", "siroka.txt",   false},
};
// clang-format on

TEST_F(Traced, TheReportLeavesInOneWrite)
{
    const std::string input = e2e::fixture("wide-pair.txt");
    const std::string saved = e2e::fixture("wide-report.txt") + "\n";
    for (const write_case &c : write_cases) {
        SCOPED_TRACE(c.name);
        e2e::program_folder folder = e2e::make_program_folder(input.c_str());
        std::string kept = c.appends ? c.before : "";
        if (c.before != nullptr)
            e2e::write_file(e2e::outputs(folder) + "/VYSLEDOK.TXT", c.before);
        std::string log = e2e::make_folder() + "/trace.log";
        e2e::run_options options = traced(
            {"-y", "-s", "0", "-o", log, "-e", "trace=write,writev,pwrite64,pwritev,pwritev2"});
        options.input = c.keys;
        e2e::run_result result = e2e::run(folder, options);
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");

        std::string path = e2e::outputs(folder) + "/" + c.file, file, trace;
        ASSERT_TRUE(e2e::read_file(path, file));
        EXPECT_TRUE(file == kept + saved) << "the file holds " << file.size() << " bytes, expected "
                                          << kept.size() + saved.size();
        ASSERT_TRUE(e2e::read_file(log, trace));
        e2e::file_calls writes =
            e2e::calls_on(trace, {"write", "writev", "pwrite64", "pwritev", "pwritev2"}, path);
        EXPECT_EQ(writes.calls, 1);
        EXPECT_EQ(writes.bytes, static_cast<long long>(saved.size()));
    }
}

// The calls of a log of "strace -y" made on a descriptor open on path, in
// their order: the call's name, then what followed the descriptor.
std::vector<std::pair<std::string, std::string>> calls_in_order(const std::string &log,
                                                                const std::string &path)
{
    static const std::regex line(R"(^(?:\[pid +\d+\] +|\d+ +)?(\w+)\((\d+)<([^>]*)>(.*)$)");
    std::vector<std::pair<std::string, std::string>> calls;
    std::istringstream lines(log);
    for (std::string text; std::getline(lines, text);) {
        std::smatch match;
        if (std::regex_search(text, match, line) && match[3] == path)
            calls.emplace_back(match[1], match[4]);
    }
    return calls;
}

// An append stopped by a size limit (SIGXFSZ at its default) is cut back
// to the old length through the descriptor the report went to, after the
// lock was taken and before the close gives it up; never by the path. The
// old length is measured under the lock: measured before it, a report that
// another run appended in between would be cut away.
TEST_F(Traced, AFailedAppendIsCutBackBeforeTheClose)
{
    const std::string old(300, 'o');
    e2e::program_folder folder = e2e::make_program_folder();
    const std::string path = e2e::outputs(folder) + "/VYSLEDOK.TXT";
    e2e::write_file(path, old);
    // The trace goes to standard error, a pipe, which the limit does not stop.
    const std::string traced_calls =
        std::string("trace=flock,fcntl,write,writev,pwrite64,ftruncate,truncate,fsync,") +
        "close,unlink,unlinkat,fstat,newfstatat,statx";
    e2e::run_options options = traced({"-y", "-s", "0", "-e", traced_calls});
    options.input = "2\n";
    options.limits = {{RLIMIT_FSIZE, 400}};
    e2e::run_result result = e2e::run(folder, options);
    EXPECT_FALSE(result.timed_out);
    EXPECT_TRUE(result.exited) << "signal " << result.signal;
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, asked + volba + "Do suboru VYSLEDOK.TXT sa nepodarilo zapisat.\n");
    std::string file;
    ASSERT_TRUE(e2e::read_file(path, file));
    EXPECT_TRUE(file == old) << "the file holds " << file.size() << " bytes";

    EXPECT_EQ(result.err.find("truncate(\"" + path), std::string::npos) << "cut by its path";
    auto calls = calls_in_order(result.err, path);
    std::vector<std::string> names;
    std::string seen;
    for (const auto &call : calls) {
        // The C library names its fstat by the system call it uses.
        bool measures = call.first == "newfstatat" || call.first == "statx";
        names.push_back(measures ? "fstat" : call.first);
        seen += "\n  " + call.first + call.second;
    }
    // Nothing is measured before the lock: once it is held, the file is
    // checked to be the one its path names, and its length measured. The
    // limit lets the first write through in part, and stops the second; the
    // file as it was goes to the disk again.
    const std::vector<std::string> expected = {"flock",    "fstat",     "fstat", "pwrite64",
                                               "pwrite64", "ftruncate", "fsync", "close"};
    ASSERT_EQ(names, expected) << "calls on the file:" << seen;
    EXPECT_EQ(calls[0].second, ", LOCK_EX|LOCK_NB) = 0");
    EXPECT_NE(calls[2].second.find("size=300,"), std::string::npos) << calls[2].second;
    EXPECT_EQ(calls[5].second, ", 300) = 0");
}

// A save that fails before the report is whole on the disk leaves every
// file as it was: a lock that cannot be taken (ENOLCK, as on a network disk
// without its lock service), no room (a full disk or a quota refusing the
// reservation), the first write failing, the flush to the disk failing. A
// file the run created is gone again; the run ends with the write message.
struct refused_case {
    const char *name;
    const char *injected; // strace's inject= for the fault
    const char *keys;     // "": no VYSLEDOK.TXT before the run
    const char *file;     // the file the report would go to
};

// clang-format off
const refused_case refused_cases[] = {
    {"lock, choice 1",                   "flock:error=ENOLCK",            "1\n",          "VYSLEDOK.TXT"},
    {"lock, choice 2",                   "flock:error=ENOLCK",            "2\n",          "VYSLEDOK.TXT"},
    {"lock, choice 3 that exists, 1",    "flock:error=ENOLCK",            "3\nvysl\n1\n", "vysl.txt"},
    {"lock, a new file",                 "flock:error=ENOLCK",            "",             "VYSLEDOK.TXT"},
    {"no room, choice 1",                "fallocate:error=ENOSPC",        "1\n",          "VYSLEDOK.TXT"},
    {"quota, choice 3 that exists, 1",   "fallocate:error=EDQUOT",        "3\nvysl\n1\n", "vysl.txt"},
    {"first write, choice 1",            "pwrite64:error=EIO:when=1",     "1\n",          "VYSLEDOK.TXT"},
    {"first write, choice 3 that exists, 1", "pwrite64:error=EIO:when=1", "3\nvysl\n1\n", "vysl.txt"},
    {"first write, a new file",          "pwrite64:error=ENOSPC:when=1",  "",             "VYSLEDOK.TXT"},
    {"flush, choice 2",                  "fsync:error=EIO:when=1",        "2\n",          "VYSLEDOK.TXT"},
    {"flush, a new file",                "fsync:error=EIO:when=1",        "",             "VYSLEDOK.TXT"},
};
// clang-format on

TEST_F(Traced, ASaveThatFailsLeavesEveryFileAsItWas)
{
    // Shorter than the report, so that an overwrite needs room beyond it.
    const std::string old = "an older report\n";
    for (const refused_case &c : refused_cases) {
        SCOPED_TRACE(c.name);
        e2e::program_folder folder = e2e::make_program_folder();
        std::map<std::string, std::string> before;
        if (c.keys[0] != '\0')
            before = {{"VYSLEDOK.TXT", old}, {"vysl.txt", old}};
        for (const auto &file : before)
            e2e::write_file(e2e::outputs(folder) + "/" + file.first, file.second);
        if (before.empty()) {
            ASSERT_EQ(mkdir(e2e::outputs(folder).c_str(), 0777), 0);
        }
        std::string call = std::string(c.injected).substr(0, std::string(c.injected).find(':'));
        e2e::run_options options = traced(
            {"-o", "/dev/null", "-e", "trace=" + call, "-e", std::string("inject=") + c.injected});
        options.input = c.keys;
        e2e::run_result result = e2e::run(folder, options);
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.status, 1);
        std::string shown = before.empty() ? banner + e2e::report : asked + volba;
        if (std::string(c.file) != "VYSLEDOK.TXT")
            shown += e2e::name_prompt + e2e::menu_about(c.file) + volba;
        EXPECT_EQ(result.out, shown + "Do suboru " + c.file + " sa nepodarilo zapisat.\n");
        EXPECT_TRUE(e2e::same_entries(e2e::output_files(folder), before));
    }
}

// An overwrite whose flush to the disk fails has written over the old
// bytes: it cannot be put back, and cut to the old length the file would
// hold a cut report (an older file shorter than it) or one padded with
// zeros (a longer one). It keeps the whole new report, and the run fails.
TEST_F(Traced, AnOverwriteWhoseFlushFailsKeepsTheWholeReport)
{
    const std::string olds[] = {"an older report\n", std::string(4 * e2e::saved.size(), 'x')};
    for (const std::string &old : olds) {
        SCOPED_TRACE(old.size());
        e2e::program_folder folder = e2e::make_program_folder();
        e2e::write_file(e2e::outputs(folder) + "/VYSLEDOK.TXT", old);
        e2e::run_options options =
            traced({"-o", "/dev/null", "-e", "trace=fsync", "-e", "inject=fsync:error=EIO:when=1"});
        options.input = "1\n";
        e2e::run_result result = e2e::run(folder, options);
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, asked + volba + "Do suboru VYSLEDOK.TXT sa nepodarilo zapisat.\n");
        EXPECT_TRUE(e2e::same_entries(e2e::output_files(folder), {{"VYSLEDOK.TXT", e2e::saved}}));
    }
}

// The order of what a save does to its file, as strace -y shows it: the
// bytes flushed to the disk before the close gives up the lock, and for a
// new file the outputs folder flushed too; a new file whose write failed
// removed before its close, so that no run waiting for the lock writes
// into it.
TEST_F(Traced, ASaveFlushesBeforeItsCloseAndRemovesAFailedNewFileFirst)
{
    struct order_case {
        const char *name;
        const char *keys; // "": no VYSLEDOK.TXT before the run
        rlim_t size_limit;
        std::vector<std::string> calls; // on the file, the folder ("folder:") and the path
        int status;
    };
    // clang-format off
    const order_case cases[] = {
        {"a new file",        "",    RLIM_INFINITY,
             {"flock", "pwrite64", "fsync", "folder:fsync", "folder:close", "close"}, 0},
        {"an append",         "2\n", RLIM_INFINITY, {"flock", "pwrite64", "fsync", "close"}, 0},
        {"a failed new file", "",    100,
             {"flock", "pwrite64", "pwrite64", "ftruncate", "unlink", "close"}, 1},
    };
    // clang-format on
    for (const order_case &c : cases) {
        SCOPED_TRACE(c.name);
        e2e::program_folder folder = e2e::make_program_folder();
        const std::string outputs = e2e::outputs(folder), path = outputs + "/VYSLEDOK.TXT";
        if (c.keys[0] != '\0') {
            e2e::write_file(path, "an older report\n");
        } else {
            ASSERT_EQ(mkdir(outputs.c_str(), 0777), 0);
        }
        e2e::run_options options =
            traced({"-y", "-s", "0", "-e",
                    "trace=flock,pwrite64,ftruncate,fsync,fdatasync,close,unlink,unlinkat"});
        options.input = c.keys;
        if (c.size_limit != RLIM_INFINITY)
            options.limits = {{RLIMIT_FSIZE, c.size_limit}};
        e2e::run_result result = e2e::run(folder, options);
        EXPECT_EQ(result.status, c.status);
        // Each call on the file, on the folder, or naming the path.
        static const std::regex line(
            R"re(^(?:\d+ +)?(\w+)\((?:\d+<([^>]*)>|"([^"]*)"|AT_FDCWD, "([^"]*)"))re");
        std::vector<std::string> calls;
        std::istringstream lines(result.err);
        for (std::string text; std::getline(lines, text);) {
            std::smatch match;
            if (!std::regex_search(text, match, line))
                continue;
            std::string on = match[2].matched
                                 ? match[2].str()
                                 : (match[3].matched ? match[3].str() : match[4].str());
            if (on == path || on == path + "(deleted)")
                calls.push_back(match[1]);
            else if (on == outputs)
                calls.push_back("folder:" + match[1].str());
        }
        EXPECT_EQ(calls, c.calls) << result.err;
    }
}

// The one process that strace started, or -1.
pid_t traced_child(pid_t strace)
{
    std::string children;
    if (!e2e::read_file("/proc/" + std::to_string(strace) + "/task/" + std::to_string(strace) +
                            "/children",
                        children))
        return -1;
    return pid_t(std::atol(children.c_str()));
}

// Collects p's output until strace, writing to p's standard error, shows
// its one process stopped by SIGSTOP; that process, or -1 when seconds pass
// first or p ends. strace writes the line once it sees that stop: the
// process is also stopped at each call that strace holds, but only a stop
// by the signal is that line.
pid_t stopped_by_sigstop(e2e::process &p, double seconds)
{
    for (int i = 0; i < int(seconds / 0.02); i++) {
        if (p.result.err.find("\n--- stopped by SIGSTOP ---\n") != std::string::npos) {
            pid_t child = traced_child(p.pid);
            return child > 0 ? child : -1;
        }
        if (!e2e::still_running_after(p, 0.02))
            return -1;
    }
    return -1;
}

// Run X creates VYSLEDOK.TXT and its write fails (a size limit); strace
// stops it right after its put-back, with the file there and its lock held.
// Run Y, started then, finds the file, chooses 2 and waits for the lock.
// X goes on and removes its file before its close gives the lock up: Y
// finds the path naming no file it holds, opens again, and its report is
// in the file.
TEST_F(Traced, AFailingRunNeverTakesAnothersReportWithIt)
{
    e2e::program_folder folder = e2e::make_program_folder();
    const std::string path = e2e::outputs(folder) + "/VYSLEDOK.TXT";
    // strace writes to a pipe: the size limit would stop it in a file.
    e2e::run_options failing =
        traced({"-e", "trace=ftruncate", "-e", "inject=ftruncate:signal=SIGSTOP:when=1"});
    failing.limits = {{RLIMIT_FSIZE, 100}};
    e2e::process x;
    e2e::start(x, folder, failing);
    pid_t held = stopped_by_sigstop(x, 10);
    ASSERT_GT(held, 0) << "X was never stopped after its put-back; strace showed: " << x.result.err;
    ASSERT_TRUE(e2e::exists(path));

    e2e::run_options appending;
    appending.input = "2\n";
    e2e::process y;
    e2e::start(y, folder, appending);
    bool told = e2e::wait_for_shown(y, asked + volba + e2e::lock_wait("VYSLEDOK.TXT"), 10);
    bool waited = e2e::wait_for_call(
        y, 10, [](const e2e::system_call &call) { return call.number == SYS_flock; });
    ASSERT_EQ(kill(held, SIGCONT), 0);
    e2e::run_result first = e2e::finish(x);
    e2e::run_result second = e2e::finish(y);
    ASSERT_TRUE(told) << "Y showed: " << y.result.out;
    ASSERT_TRUE(waited) << "Y did not wait for the lock";
    EXPECT_EQ(first.status, 1);
    EXPECT_EQ(first.out, banner + e2e::report + "Do suboru VYSLEDOK.TXT sa nepodarilo zapisat.\n");
    EXPECT_FALSE(second.timed_out);
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.out, asked + volba + e2e::lock_wait("VYSLEDOK.TXT"));
    EXPECT_TRUE(e2e::same_entries(e2e::output_files(folder), {{"VYSLEDOK.TXT", e2e::saved}}));
}

} // namespace
