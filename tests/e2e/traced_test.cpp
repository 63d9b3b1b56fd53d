// What only the system calls show, seen through strace: the outputs folder
// that cannot be made because the path to it is missing, the report
// leaving in a single write, a failed write cut back before the lock is
// given up, and a lock that cannot be taken.
#include "harness.h"
#include "texts.h"
#include "trace.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/resource.h>

namespace {

using e2e::asked;
using e2e::banner;
using e2e::Traced;
using e2e::volba;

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
        std::string("trace=flock,fcntl,write,writev,ftruncate,truncate,") +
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
    // The open looks at what the name is; the length is measured once the
    // lock is held. The limit lets the first write through in part, and
    // stops the second.
    const std::vector<std::string> expected = {"fstat", "flock",     "fstat", "write",
                                               "write", "ftruncate", "close"};
    ASSERT_EQ(names, expected) << "calls on the file:" << seen;
    EXPECT_EQ(calls[1].second, ", LOCK_EX) = 0");
    EXPECT_NE(calls[2].second.find("size=300,"), std::string::npos) << calls[2].second;
    EXPECT_EQ(calls[5].second, ", 300) = 0");
}

// A lock that cannot be taken (flock fails, as with ENOLCK on a network
// disk without its lock service): nothing is written, the file stays as it
// was, and the run ends with the write message.
TEST_F(Traced, ALockThatCannotBeTakenWritesNothing)
{
    for (const char *keys : {"1\n", "2\n"}) {
        SCOPED_TRACE(keys);
        const std::string old = "an older report\n";
        e2e::program_folder folder = e2e::make_program_folder();
        e2e::write_file(e2e::outputs(folder) + "/VYSLEDOK.TXT", old);
        e2e::run_options options =
            traced({"-o", "/dev/null", "-e", "trace=flock", "-e", "inject=flock:error=ENOLCK"});
        options.input = keys;
        e2e::run_result result = e2e::run(folder, options);
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, asked + volba + "Do suboru VYSLEDOK.TXT sa nepodarilo zapisat.\n");
        EXPECT_TRUE(e2e::same_entries(e2e::output_files(folder), {{"VYSLEDOK.TXT", old}}));
    }
}

} // namespace
