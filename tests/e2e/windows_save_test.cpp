// The Windows build's save under wine, seen through strace on the wine
// process: the report flushed before its close, a link to a device
// refused, a failed new file that never takes another run's report, and a
// failed overwrite put back.
#include "harness.h"
#include "texts.h"
#include "trace.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using e2e::asked;
using e2e::banner;
using e2e::native;
using e2e::report;
using e2e::saved;
using e2e::volba;

class WindowsSave : public testing::Test {
  protected:
    void SetUp() override
    {
        if (!e2e::windows_build() || native("\n") != "\r\n")
            GTEST_SKIP() << "for the Windows build under wine (MATICE_EMULATOR, MATICE_LINE_END)";
        std::string why;
        strace = e2e::strace_path(why);
        if (strace.empty())
            E2E_MISSING(why);
    }
    // A run of wine under strace -f, its log in log.
    e2e::run_options traced(const std::string &log, const std::vector<std::string> &words) const
    {
        e2e::run_options options;
        options.prefix = {strace, "-f", "-qq", "-o", log};
        options.prefix.insert(options.prefix.end(), words.begin(), words.end());
        return options;
    }
    std::string strace;
};

// The lines of a log of strace -f -y naming path, in their order.
std::vector<std::string> lines_on(const std::string &log, const std::string &path)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < log.size()) {
        size_t end = log.find('\n', at);
        if (end == std::string::npos)
            end = log.size();
        std::string line = log.substr(at, end - at);
        if (line.find("<" + path + ">") != std::string::npos)
            lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

// Each way of saving flushes the file (an fsync of wine's descriptor of
// it) after its last write and before its close.
TEST_F(WindowsSave, TheReportIsFlushedBeforeTheClose)
{
    struct flush_case {
        const char *name;
        const char *keys; // nullptr: no file before the run
    };
    const flush_case cases[] = {{"a new file", nullptr}, {"choice 1", "1\n"}, {"choice 2", "2\n"}};
    for (const flush_case &c : cases) {
        SCOPED_TRACE(c.name);
        e2e::program_folder folder = e2e::make_program_folder();
        const std::string path = e2e::outputs(folder) + "/VYSLEDOK.TXT";
        if (c.keys != nullptr)
            e2e::write_file(path, native("old\n"));
        std::string log = e2e::make_folder() + "/trace.log";
        e2e::run_options options =
            traced(log, {"-y", "-s", "0", "-e", "trace=write,pwrite64,fsync,fdatasync,close"});
        options.input = c.keys == nullptr ? "" : c.keys;
        e2e::run_result result = e2e::run(folder, options);
        EXPECT_EQ(result.status, 0);
        std::string trace;
        ASSERT_TRUE(e2e::read_file(log, trace));
        std::vector<std::string> lines = lines_on(trace, path);
        int last_write = -1, flush = -1, close = -1;
        for (int i = 0; i < int(lines.size()); i++) {
            const std::string &line = lines[size_t(i)];
            bool writes = line.find("write(") != std::string::npos ||
                          line.find("write64(") != std::string::npos;
            if (writes)
                last_write = i;
            if (line.find("fsync(") != std::string::npos ||
                line.find("fdatasync(") != std::string::npos)
                flush = i;
            if (line.find("close(") != std::string::npos)
                close = i;
        }
        std::string seen;
        for (const std::string &line : lines)
            seen += "\n  " + line;
        EXPECT_GE(last_write, 0) << seen;
        EXPECT_GT(flush, last_write) << "no flush after the last write:" << seen;
        EXPECT_GT(close, flush) << "no close after the flush:" << seen;
    }
}

// A link at the name that leads to a device (made from Linux) is no file
// on a disk: wine shows no file there, so no menu comes, the open is
// refused, and the link stays.
TEST_F(WindowsSave, ALinkToADeviceIsNoSavedReport)
{
    e2e::program_folder folder = e2e::make_program_folder();
    ASSERT_EQ(mkdir(e2e::outputs(folder).c_str(), 0777), 0);
    ASSERT_EQ(symlink("/dev/null", (e2e::outputs(folder) + "/VYSLEDOK.TXT").c_str()), 0);
    e2e::run_options options;
    options.input = "1\n";
    e2e::run_result result = e2e::run(folder, options);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, native(banner + report + "Subor VYSLEDOK.TXT sa nepodarilo otvorit.\n"));
    EXPECT_TRUE(e2e::same_entries(e2e::output_files(folder), {{"VYSLEDOK.TXT", "-> /dev/null"}}));
}

// Run X makes VYSLEDOK.TXT and its first write fails (no room); strace
// holds it there, with the file made and locked. Run Y finds the file,
// chooses 2 and says that it waits for the lock. X goes on: its file goes
// before its lock does, Y finds the name free, makes the file anew, and
// its report is saved.
TEST_F(WindowsSave, AFailingRunNeverTakesAnothersReportWithIt)
{
    e2e::program_folder folder = e2e::make_program_folder();
    const std::string path = e2e::outputs(folder) + "/VYSLEDOK.TXT";
    std::string log = e2e::make_folder() + "/trace.log";
    e2e::run_options failing = traced(log, {"-P", path, "-e", "trace=write", "-e",
                                            "inject=write:error=ENOSPC:signal=SIGSTOP:when=1"});
    e2e::process x;
    e2e::start(x, folder, failing);
    pid_t held = -1;
    for (int i = 0; i < 3000 && held < 0; i++) {
        std::string trace;
        size_t at = e2e::read_file(log, trace) ? trace.find("--- stopped by SIGSTOP ---")
                                               : std::string::npos;
        if (at != std::string::npos)
            held = pid_t(std::stol(trace.substr(trace.rfind('\n', at) + 1)));
        else
            ASSERT_TRUE(e2e::still_running_after(x, 0.01)) << "X ended: " << x.result.out;
    }
    ASSERT_GT(held, 0) << "X was never held at its write";
    ASSERT_TRUE(e2e::exists(path));

    e2e::run_options appending;
    appending.input = "2\n";
    e2e::process y;
    e2e::start(y, folder, appending);
    bool told = e2e::wait_for_shown(y, native(asked + volba + e2e::lock_wait("VYSLEDOK.TXT")), 30);
    ASSERT_EQ(kill(held, SIGCONT), 0);
    e2e::run_result first = e2e::finish(x);
    e2e::run_result second = e2e::finish(y);
    ASSERT_TRUE(told) << "Y showed: " << y.result.out;
    EXPECT_EQ(first.status, 1);
    EXPECT_EQ(first.out,
              native(banner + report + "Do suboru VYSLEDOK.TXT sa nepodarilo zapisat.\n"));
    EXPECT_EQ(second.status, 0);
    EXPECT_TRUE(e2e::same_entries(e2e::output_files(folder), {{"VYSLEDOK.TXT", native(saved)}}));
}

// Windows overwrites in place: a failure after the part past the old end
// was written, or after the old bytes were written over, writes the kept
// bytes back and cuts the file to its old length (wine's cut itself is the
// server's, which strace on the program does not see), over a shorter and a
// longer old report that differ from the new one in every byte.
TEST_F(WindowsSave, AFailedOverwriteLeavesTheOldFile)
{
    const std::string shorter(100, '#'), longer(2000, '#');
    struct failed_case {
        const char *name;
        const char *injected; // on the file's descriptor in wine
        const std::string *old;
    };
    // clang-format off
    const failed_case cases[] = {
        {"the bytes over the old",  "write:error=ENOSPC:when=2",  &shorter},
        {"the flush before the cut", "fsync:error=EIO:when=1",   &longer},
    };
    // clang-format on
    for (const failed_case &c : cases) {
        SCOPED_TRACE(c.name);
        e2e::program_folder folder = e2e::make_program_folder();
        const std::string path = e2e::outputs(folder) + "/VYSLEDOK.TXT";
        e2e::write_file(path, *c.old);
        std::string injected = c.injected;
        std::string log = e2e::make_folder() + "/trace.log";
        e2e::run_options options =
            traced(log, {"-P", path, "-e", "trace=" + injected.substr(0, injected.find(':')), "-e",
                         "inject=" + injected});
        options.input = "1\n";
        e2e::run_result result = e2e::run(folder, options);
        std::string trace;
        ASSERT_TRUE(e2e::read_file(log, trace));
        EXPECT_NE(trace.find("(INJECTED)"), std::string::npos) << "never injected:\n" << trace;
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out,
                  native(asked + volba + "Do suboru VYSLEDOK.TXT sa nepodarilo zapisat.\n"));
        EXPECT_TRUE(e2e::same_entries(e2e::output_files(folder), {{"VYSLEDOK.TXT", *c.old}}));
    }
}

} // namespace
