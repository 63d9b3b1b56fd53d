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
#include <functional>
#include <fstream>
#include <iterator>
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

// The order of what a save does, as strace -y shows it, whichever way it
// writes: the widest report, each byte flushed to the disk after its last
// write and before its file is closed (which gives up the lock) or given a
// name; each folder whose entries it changed flushed after that; a file
// removed only while the run holds it.
struct write_case {
    const char *name;
    const char *before; // VYSLEDOK.TXT before the run; nullptr: none
    const char *keys;
    const char *file; // the file the report goes to
    bool appends;     // the file keeps before
};

// clang-format off
const write_case write_cases[] = {
    {"new file",               nullptr,               "",           "VYSLEDOK.TXT", false},
    {"overwrite, longer file", "#",                   "1\n",        "VYSLEDOK.TXT", false},
    {"overwrite, shorter file", "an older report\n",  "1\n",        "VYSLEDOK.TXT", false},
    {"append",                 "an older report\n",   "2\n",        "VYSLEDOK.TXT", true},
    {"new name",               "an older report\n",   "3 siroka\n", "siroka.txt",   false},
};
// clang-format on

TEST_F(Traced, TheReportIsOnTheDiskBeforeItIsNamedOrClosed)
{
    const std::string input = e2e::fixture("wide-pair.txt");
    const std::string saved = e2e::fixture("wide-report.txt") + "\n";
    for (const write_case &c : write_cases) {
        SCOPED_TRACE(c.name);
        e2e::program_folder folder = e2e::make_program_folder(input.c_str());
        const std::string outputs = e2e::outputs(folder);
        // "#": a longer file that differs from the report in every byte.
        std::string before = c.before == nullptr            ? ""
                             : std::string(c.before) == "#" ? std::string(2 * saved.size(), '#')
                                                            : c.before;
        if (c.before != nullptr)
            e2e::write_file(outputs + "/VYSLEDOK.TXT", before);
        std::string log = e2e::make_folder() + "/trace.log";
        e2e::run_options options = traced({"-y", "-s", "0", "-o", log});
        options.input = c.keys;
        e2e::run_result result = e2e::run(folder, options);
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");

        std::string file, trace;
        ASSERT_TRUE(e2e::read_file(outputs + "/" + c.file, file));
        std::string expected = (c.appends ? before : "") + saved;
        EXPECT_TRUE(file == expected)
            << "the file holds " << file.size() << " bytes, expected " << expected.size();
        ASSERT_TRUE(e2e::read_file(log, trace));
        std::vector<e2e::system_call> calls = e2e::calls_in(trace);
        std::vector<std::string> problems;
        e2e::check_flushes(calls, outputs, c.before == nullptr || c.keys[0] == '3', problems);
        e2e::check_removals(calls, problems);
        EXPECT_TRUE(problems.empty()) << testing::PrintToString(problems);
    }
}

// The calls of a log of "strace -y" made on a descriptor open on path, in
// their order.
std::vector<e2e::system_call> calls_on_file(const std::string &log, const std::string &path)
{
    std::vector<e2e::system_call> on;
    for (const e2e::system_call &call : e2e::calls_in(log))
        if (e2e::descriptor_path(call) == path)
            on.push_back(call);
    return on;
}

// The place of the first call in calls from from on that wanted accepts, or
// calls.size().
size_t first_call(const std::vector<e2e::system_call> &calls, size_t from,
                  const std::function<bool(const e2e::system_call &)> &wanted)
{
    for (size_t at = from; at < calls.size(); at++)
        if (wanted(calls[at]))
            return at;
    return calls.size();
}

bool writes(const e2e::system_call &call)
{
    return call.name.find("write") != std::string::npos;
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
    e2e::run_options options = traced({"-y", "-s", "0"});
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
    std::vector<e2e::system_call> calls = calls_on_file(result.err, path);
    std::string seen;
    for (const e2e::system_call &call : calls)
        seen += "\n  " + call.name + "(" + call.shown + ") = " + call.returned;
    SCOPED_TRACE("calls on the file:" + seen);
    // Nothing is done on the file before its lock; once it is held, the
    // file's length is measured, before the first write.
    size_t lock = first_call(calls, 0, [](const e2e::system_call &call) {
        return call.name == "flock" || call.name == "fcntl";
    });
    ASSERT_EQ(lock, 0u) << "a call on the file before its lock";
    ASSERT_NE(calls[lock].shown.find("LOCK_EX"), std::string::npos);
    size_t write = first_call(calls, lock, writes);
    ASSERT_LT(write, calls.size()) << "never written";
    size_t measured = first_call(calls, lock, [](const e2e::system_call &call) {
        return call.shown.find("st_size=300,") != std::string::npos;
    });
    EXPECT_LT(measured, write) << "the old length not measured under the lock before the write";
    // The cut to the old length after the last write, and flushed, before
    // the close.
    size_t close =
        first_call(calls, write, [](const e2e::system_call &call) { return call.name == "close"; });
    ASSERT_LT(close, calls.size()) << "never closed";
    size_t last_write = write;
    for (size_t at = write; at < close; at++)
        if (writes(calls[at]))
            last_write = at;
    size_t cut = first_call(calls, last_write, [](const e2e::system_call &call) {
        return call.name == "ftruncate" && call.shown.find(", 300") != std::string::npos &&
               e2e::succeeded(call);
    });
    EXPECT_LT(cut, close) << "not cut to the old length before the close";
    size_t flushed = first_call(calls, cut, [](const e2e::system_call &call) {
        return (call.name == "fsync" || call.name == "fdatasync") && e2e::succeeded(call);
    });
    EXPECT_LT(flushed, close) << "the cut not flushed before the close";
}

// An overwrite whose flush to the disk fails, over a file longer than the
// report and over a shorter one, each unlike it in every byte: the old file
// stays whole, and the run fails. The fault goes into the first flush after
// the report's last write, wherever a run without it makes that.
TEST_F(Traced, AnOverwriteWhoseFlushFailsKeepsTheOldFile)
{
    const std::string olds[] = {std::string(e2e::saved.size() / 3, '#'),
                                std::string(4 * e2e::saved.size(), '#')};
    for (const std::string &old : olds) {
        SCOPED_TRACE(old.size());
        e2e::program_folder folder = e2e::make_program_folder();
        const std::string outputs = e2e::outputs(folder);
        e2e::write_file(outputs + "/VYSLEDOK.TXT", old);
        std::string log = e2e::make_folder() + "/trace.log", trace;
        e2e::run_options clean = traced({"-y", "-o", log});
        clean.input = "1\n";
        ASSERT_EQ(e2e::run(folder, clean).status, 0);
        ASSERT_TRUE(e2e::read_file(log, trace));
        std::vector<e2e::system_call> calls = e2e::calls_in(trace);
        size_t last_write = calls.size();
        for (size_t at = 0; at < calls.size(); at++)
            if (writes(calls[at]) && e2e::descriptor_path(calls[at]).rfind(outputs + "/", 0) == 0)
                last_write = at;
        ASSERT_LT(last_write, calls.size()) << "the report was never written";
        size_t flush = first_call(calls, last_write, [](const e2e::system_call &call) {
            return call.name == "fsync" || call.name == "fdatasync";
        });
        ASSERT_LT(flush, calls.size()) << "never flushed";

        e2e::write_file(outputs + "/VYSLEDOK.TXT", old);
        e2e::run_options options = traced({"-o", log, "-e", "trace=" + calls[flush].name, "-e",
                                           "inject=" + calls[flush].name + ":error=EIO:when=" +
                                               std::to_string(calls[flush].nth)});
        options.input = "1\n";
        e2e::run_result result = e2e::run(folder, options);
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, asked + volba + "Do suboru VYSLEDOK.TXT sa nepodarilo zapisat.\n");
        EXPECT_TRUE(e2e::same_entries(e2e::output_files(folder), {{"VYSLEDOK.TXT", old}}));
        ASSERT_TRUE(e2e::read_file(log, trace));
        EXPECT_NE(trace.find("(INJECTED)"), std::string::npos) << "the fault was never injected";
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
        int status;
    };
    // clang-format off
    const order_case cases[] = {
        {"a new file",        "",    RLIM_INFINITY, 0},
        {"an append",         "2\n", RLIM_INFINITY, 0},
        {"an overwrite",      "1\n", RLIM_INFINITY, 0},
        {"a failed new file", "",    100,           1},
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
        e2e::run_options options = traced({"-y", "-s", "0"});
        options.input = c.keys;
        if (c.size_limit != RLIM_INFINITY)
            options.limits = {{RLIMIT_FSIZE, c.size_limit}};
        e2e::run_result result = e2e::run(folder, options);
        EXPECT_EQ(result.status, c.status);
        std::vector<e2e::system_call> calls = e2e::calls_in(result.err);
        std::vector<std::string> problems;
        e2e::check_removals(calls, problems);
        if (c.status == 0)
            e2e::check_flushes(calls, outputs, c.keys[0] == '\0', problems);
        EXPECT_TRUE(problems.empty()) << testing::PrintToString(problems) << "\n" << result.err;
        if (c.status != 0) {
            EXPECT_FALSE(e2e::exists(path)) << "the failed new file stayed";
            bool removed = false;
            for (const e2e::system_call &call : calls)
                removed = removed || ((call.name == "unlink" || call.name == "unlinkat") &&
                                      e2e::quoted(call) == path && e2e::succeeded(call));
            EXPECT_TRUE(removed) << "the failed new file was not removed by its name";
        }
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

    e2e::meeting met = e2e::append_beside_held(x, held, folder);
    ASSERT_TRUE(met.continued) << "X could not be continued";
    ASSERT_TRUE(met.told) << "Y showed: " << met.shown;
    ASSERT_TRUE(met.waited) << "Y did not wait for the lock";
    const e2e::run_result &first = met.first, &second = met.second;
    EXPECT_EQ(first.status, 1);
    EXPECT_EQ(first.out, banner + e2e::report + "Do suboru VYSLEDOK.TXT sa nepodarilo zapisat.\n");
    EXPECT_FALSE(second.timed_out);
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.out, asked + volba + e2e::lock_wait("VYSLEDOK.TXT"));
    EXPECT_TRUE(e2e::same_entries(e2e::output_files(folder), {{"VYSLEDOK.TXT", e2e::saved}}));
}

} // namespace
