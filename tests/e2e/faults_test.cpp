// The program under faults: a full disk, a file-size limit, odd things where
// its files belong, huge and binary input, signals during the final wait,
// and many copies appending at once. Each case checks the console bytes, the
// exit status and what is left on disk.
#include "harness.h"
#include "texts.h"
#include "trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using e2e::asked;
using e2e::banner;
using e2e::menu;
using e2e::name_prompt;
using e2e::report;
using e2e::saved;
using e2e::volba;

const std::string not_written = "Do suboru VYSLEDOK.TXT sa nepodarilo zapisat.\n";
// Earlier reports in VYSLEDOK.TXT, which no failure may touch: longer than
// the report, and unlike it in every byte.
const std::string old(2 * saved.size() + 100, '#');

using files = std::map<std::string, std::string>;

files native(const files &entries)
{
    files converted;
    for (const auto &entry : entries)
        converted[entry.first] = e2e::native(entry.second);
    return converted;
}

// Checks one finished run: console bytes, status, nothing on standard error.
void expect_run(const e2e::run_result &result, const std::string &out, int status)
{
    EXPECT_FALSE(result.timed_out);
    EXPECT_TRUE(result.exited) << "signal " << result.signal;
    EXPECT_EQ(result.out, e2e::native(out));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, status);
}

// A save that fails before the report is whole on the disk leaves every
// file as it was, and ends with the write message; a file the run created
// is gone again. One row for each fault, in the column of its kind:
// - a full device: the result file a link to /dev/full;
// - a size limit, with SIGXFSZ at its default as a shell leaves it after
//   ulimit -f: the program itself lets the write fail with EFBIG;
// - a full disk: a tmpfs on outputs/ as large as the old files and the new
//   report need (and a little more), filled by another file (a quota on a
//   school network refuses the same way); the widest report;
// - a call that fails (strace): a lock that cannot be taken (ENOLCK, as on
//   a network disk without its lock service), no room or a quota at the
//   write, the write failing, the flush to the disk failing. The fault
//   must show as injected in the trace: a row whose call the save no longer
//   makes fails.
enum fault_kind { full_device, size_limit, full_disk, failing_call };

struct failed_save {
    const char *name;
    fault_kind fault;
    const char *injected; // a failing call: strace's inject=
    rlim_t limit;         // a size limit: the limit; RLIM_INFINITY: none
    std::string keys;
    // outputs/ before the run: "-> target" a link, "<longer>" and
    // "<shorter>" files longer and shorter than the report, unlike it in
    // every byte, and any other text itself.
    files before;
    const char *file; // the file the report would go to
};

const std::string hashes(300, '#'); // longer than the report, which a limit of 400 or 100 cuts into
const files vysledok_longer = {{"VYSLEDOK.TXT", "<longer>"}};
const files both_shorter = {{"VYSLEDOK.TXT", "<shorter>"}, {"vysl.txt", "<shorter>"}};
const files both_longer = {{"VYSLEDOK.TXT", "<longer>"}, {"vysl.txt", "<longer>"}};
const files to_dev_full = {{"VYSLEDOK.TXT", "-> /dev/full"}};

// clang-format off
const failed_save failed_saves[] = {
    {"full device, overwrite",  full_device, "", RLIM_INFINITY, "1\n", to_dev_full, "VYSLEDOK.TXT"},
    {"full device, append",     full_device, "", RLIM_INFINITY, "2\n", to_dev_full, "VYSLEDOK.TXT"},
    {"full device, choice 3",   full_device, "", RLIM_INFINITY, "3\nplny\n1\n",
         {{"VYSLEDOK.TXT", "-> /dev/full"}, {"plny.txt", "-> /dev/full"}, {"keep", "<longer>"}}, "plny.txt"},
    // The new file is removed again.
    {"size limit, first run",   size_limit, "", 100, "", {}, "VYSLEDOK.TXT"},
    {"size limit 0, first run", size_limit, "", 0,   "", {}, "VYSLEDOK.TXT"},
    // A failed append is cut back: the earlier reports stay byte for byte.
    {"size limit, append",      size_limit, "", 400, "2\n", {{"VYSLEDOK.TXT", hashes}}, "VYSLEDOK.TXT"},
    {"size limit, new name",    size_limit, "", 100, "3 vysl\n", {{"VYSLEDOK.TXT", hashes}}, "vysl.txt"},
    // A failed overwrite keeps the old bytes, whether the report is longer
    // than them or shorter.
    {"size limit, choice 1",    size_limit, "", saved.size() / 2, "1\n",
         {{"VYSLEDOK.TXT", "<longer>"}, {"keep", "<longer>"}}, "VYSLEDOK.TXT"},
    {"size limit, choice 1 over a shorter file", size_limit, "", saved.size() / 2, "1\n",
         {{"VYSLEDOK.TXT", "<shorter>"}}, "VYSLEDOK.TXT"},
    {"size limit, choice 1 over more", size_limit, "", 100, "1\n", {{"VYSLEDOK.TXT", hashes}}, "VYSLEDOK.TXT"},
    {"size limit, choice 3 that exists, then 1", size_limit, "", saved.size() / 2, "3\nvysl\n1\n", both_longer, "vysl.txt"},
    {"full disk, a new file",   full_disk, "", RLIM_INFINITY, "", {}, "VYSLEDOK.TXT"},
    {"full disk, choice 1 over a shorter file", full_disk, "", RLIM_INFINITY, "1\n", both_shorter, "VYSLEDOK.TXT"},
    {"full disk, choice 2",     full_disk, "", RLIM_INFINITY, "2\n", both_shorter, "VYSLEDOK.TXT"},
    {"full disk, choice 3 that exists, 1", full_disk, "", RLIM_INFINITY, "3\nvysl\n1\n", both_shorter, "vysl.txt"},
    {"full disk, choice 3, a new name", full_disk, "", RLIM_INFINITY, "3\nnovy\n", both_shorter, "novy.txt"},
    {"lock, choice 1",          failing_call, "flock:error=ENOLCK", RLIM_INFINITY, "1\n", both_shorter, "VYSLEDOK.TXT"},
    {"lock, choice 2",          failing_call, "flock:error=ENOLCK", RLIM_INFINITY, "2\n", both_shorter, "VYSLEDOK.TXT"},
    {"lock, choice 3 that exists, 1", failing_call, "flock:error=ENOLCK", RLIM_INFINITY, "3\nvysl\n1\n", both_shorter, "vysl.txt"},
    {"lock, a new file",        failing_call, "flock:error=ENOLCK", RLIM_INFINITY, "", {}, "VYSLEDOK.TXT"},
    {"no room, choice 1",       failing_call, "pwrite64:error=ENOSPC:when=1", RLIM_INFINITY, "1\n", both_shorter, "VYSLEDOK.TXT"},
    {"quota, choice 3 that exists, 1", failing_call, "pwrite64:error=EDQUOT:when=1", RLIM_INFINITY, "3\nvysl\n1\n", both_shorter, "vysl.txt"},
    {"first write, choice 1",   failing_call, "pwrite64:error=EIO:when=1", RLIM_INFINITY, "1\n", both_longer, "VYSLEDOK.TXT"},
    {"first write, choice 3 that exists, 1", failing_call, "pwrite64:error=EIO:when=1", RLIM_INFINITY, "3\nvysl\n1\n", both_shorter, "vysl.txt"},
    {"first write, a new file", failing_call, "pwrite64:error=ENOSPC:when=1", RLIM_INFINITY, "", {}, "VYSLEDOK.TXT"},
    {"flush, choice 1",         failing_call, "fsync:error=EIO:when=1", RLIM_INFINITY, "1\n", both_longer, "VYSLEDOK.TXT"},
    {"flush, choice 2",         failing_call, "fsync:error=EIO:when=1", RLIM_INFINITY, "2\n", both_shorter, "VYSLEDOK.TXT"},
    {"flush, a new file",       failing_call, "fsync:error=EIO:when=1", RLIM_INFINITY, "", {}, "VYSLEDOK.TXT"},
};
// clang-format on

// Why a row cannot run here, "" when it can; missing when what it lacks is
// a tool or a right that CI must have.
std::string cannot_run(const failed_save &c, std::string &strace, bool &missing)
{
    missing = true;
    if (c.fault == full_disk)
        return geteuid() == 0 ? "" : "mounting a tmpfs needs root";
    missing = false;
    if (e2e::windows_build())
        return "/dev/full, RLIMIT_FSIZE and strace are Linux's";
    if (c.fault != failing_call)
        return "";
    if (e2e::prefixed())
        return "strace would follow the emulator, not the program";
    std::string why;
    strace = e2e::strace_path(why);
    missing = !why.empty();
    return why;
}

// A tmpfs on outputs/ with room for the old files and the report, filled up
// by one more file, which joins before.
void fill_a_small_disk(const std::string &outputs, files &before, size_t report_size)
{
    size_t needed = report_size;
    for (const auto &file : before)
        needed += file.second.size();
    const size_t page = 4096;
    std::string size = "size=" + std::to_string((needed / page + 4) * page);
    ASSERT_EQ(mount("tmpfs", outputs.c_str(), "tmpfs", 0, size.c_str()), 0) << std::strerror(errno);
    for (const auto &file : before)
        e2e::write_file(outputs + "/" + file.first, file.second);
    // The rest of the room goes to one file, written until the disk is full.
    FILE *fill = std::fopen((outputs + "/plny").c_str(), "wb");
    EXPECT_NE(fill, nullptr);
    const std::string block(512, 'f');
    while (fill != nullptr && std::fwrite(block.data(), 1, block.size(), fill) == block.size() &&
           std::fflush(fill) == 0) {
    }
    if (fill != nullptr)
        (void)std::fclose(fill);
    std::string held;
    EXPECT_TRUE(e2e::read_file(outputs + "/plny", held));
    before["plny"] = held;
}

// The old files of a row, for a report of report_size bytes.
files old_files(const failed_save &c, size_t report_size)
{
    files before;
    for (const auto &file : c.before) {
        const std::string &value = file.second;
        if (value == "<longer>")
            before[file.first] = std::string(2 * report_size, '#');
        else if (value == "<shorter>")
            before[file.first] = std::string(report_size / 3, '#');
        else
            before[file.first] = value;
    }
    return before;
}

// Files and links in outputs/ as before names them.
void lay_out(const std::string &outputs, const files &before)
{
    for (const auto &file : before) {
        if (file.second.rfind("-> ", 0) == 0) {
            EXPECT_EQ(symlink(file.second.substr(3).c_str(), (outputs + "/" + file.first).c_str()),
                      0);
        } else {
            e2e::write_file(outputs + "/" + file.first, file.second);
        }
    }
}

// What the run shows: the report, the dialogue, the write message.
std::string shown_by(const failed_save &c, const std::string &shown_report)
{
    std::string out = banner + shown_report;
    if (c.before.count("VYSLEDOK.TXT") != 0)
        out += menu + volba;
    if (c.keys.rfind('3', 0) == 0)
        out += name_prompt;
    if (std::string(c.file) != "VYSLEDOK.TXT" && c.before.count(c.file) != 0)
        out += e2e::menu_about(c.file) + volba;
    return out + "Do suboru " + c.file + " sa nepodarilo zapisat.\n";
}

// The run of a row: its keys, under its limit, under strace with its fault.
e2e::run_options options_for(const failed_save &c, const std::string &strace,
                             const std::string &log)
{
    e2e::run_options options;
    if (c.fault == failing_call) {
        std::string call(c.injected, std::strchr(c.injected, ':'));
        options = e2e::traced(
            strace, {"-o", log, "-e", "trace=" + call, "-e", std::string("inject=") + c.injected});
    }
    options.input = c.keys;
    if (c.limit != RLIM_INFINITY)
        options.limits = {{RLIMIT_FSIZE, c.limit}};
    return options;
}

TEST(Faults, FailedSave)
{
    const std::string wide_input = e2e::fixture("wide-pair.txt");
    const std::string wide_report = e2e::fixture("wide-report.txt");
    std::vector<std::string> skipped;
    for (const failed_save &c : failed_saves) {
        SCOPED_TRACE(c.name);
        std::string strace;
        bool missing = false;
        std::string why = cannot_run(c, strace, missing);
        if (!why.empty()) {
            if (missing && e2e::under_ci())
                ADD_FAILURE() << why << "; CI must have it";
            skipped.push_back(std::string(c.name) + " (" + why + ")");
            continue;
        }
        bool wide = c.fault == full_disk;
        const std::string shown_report = wide ? wide_report : report;
        const std::string saved_report = e2e::native(shown_report + "\n");
        e2e::program_folder folder =
            wide ? e2e::make_program_folder(wide_input.c_str()) : e2e::make_program_folder();
        const std::string outputs = e2e::outputs(folder);
        // A prefix such as valgrind writes files of its own as it starts (a
        // copy of the command line, as long as the executable's path), which
        // a lower limit stops before the program runs.
        if (c.fault == size_limit && e2e::prefixed() && c.limit < folder.exe.size() + 2) {
            skipped.push_back(std::string(c.name) + " (the limit would stop the prefix)");
            continue;
        }
        files before = old_files(c, saved_report.size());
        ASSERT_EQ(mkdir(outputs.c_str(), 0777), 0);
        if (c.fault == full_disk) {
            ASSERT_NO_FATAL_FAILURE(fill_a_small_disk(outputs, before, saved_report.size()));
        } else {
            lay_out(outputs, before);
        }
        auto around = e2e::snapshot(folder.root, outputs);

        std::string log = e2e::make_folder() + "/trace.log";
        expect_run(e2e::run(folder, options_for(c, strace, log)), shown_by(c, shown_report), 1);
        EXPECT_TRUE(e2e::same_entries(e2e::output_files(folder), before));
        EXPECT_TRUE(e2e::same_entries(e2e::snapshot(folder.root, outputs), around));
        if (c.fault == failing_call) {
            std::string trace;
            EXPECT_TRUE(e2e::read_file(log, trace) && trace.find("(INJECTED)") != std::string::npos)
                << "the fault was never injected";
        }
        if (c.fault == full_disk) {
            EXPECT_EQ(umount2(outputs.c_str(), MNT_DETACH), 0) << std::strerror(errno);
        }
    }
    for (const std::string &row : skipped)
        std::cout << "skipped: " << row << "\n";
}

// VYSLEDOK.TXT as a symbolic link the user made to a file not there yet:
// the report goes to that file, and when its write fails, that file goes
// again and the link stays.
TEST(Faults, ALinkToAFileNotThereYetStays)
{
    if (e2e::windows_build())
        GTEST_SKIP() << "symbolic links and RLIMIT_FSIZE are Linux's";
    // The report stopped at its last byte: a prefix such as valgrind
    // writes small files of its own under the same limit.
    for (rlim_t size_limit : {RLIM_INFINITY, rlim_t(saved.size() - 1)}) {
        bool fails = size_limit != RLIM_INFINITY;
        SCOPED_TRACE(fails ? "the write fails" : "the write goes through");
        e2e::program_folder folder = e2e::make_program_folder();
        const std::string target = folder.root + "/elsewhere/kept.txt";
        ASSERT_EQ(mkdir((folder.root + "/elsewhere").c_str(), 0777), 0);
        ASSERT_EQ(mkdir(e2e::outputs(folder).c_str(), 0777), 0);
        ASSERT_EQ(symlink(target.c_str(), (e2e::outputs(folder) + "/VYSLEDOK.TXT").c_str()), 0);
        e2e::run_options options;
        if (fails)
            options.limits = {{RLIMIT_FSIZE, size_limit}};
        expect_run(e2e::run(folder, options), banner + report + (fails ? not_written : ""),
                   fails ? 1 : 0);
        EXPECT_TRUE(
            e2e::same_entries(e2e::output_files(folder), {{"VYSLEDOK.TXT", "-> " + target}}));
        std::string kept;
        EXPECT_EQ(e2e::read_file(target, kept), !fails);
        if (!fails) {
            EXPECT_EQ(kept, saved);
        }
    }
}

// VYSLEDOK.TXT as a link to /dev/null: the report goes there, but it cannot
// be flushed to a disk, so it is not saved, and the link stays.
TEST(Faults, ALinkToADeviceIsNoSavedReport)
{
    if (e2e::windows_build())
        GTEST_SKIP() << "symbolic links to /dev are Linux's";
    for (const char *keys : {"1\n", "2\n"}) {
        SCOPED_TRACE(keys);
        e2e::program_folder folder = e2e::make_program_folder();
        ASSERT_EQ(mkdir(e2e::outputs(folder).c_str(), 0777), 0);
        ASSERT_EQ(symlink("/dev/null", (e2e::outputs(folder) + "/VYSLEDOK.TXT").c_str()), 0);
        e2e::run_options options;
        options.input = keys;
        expect_run(e2e::run(folder, options), asked + volba + not_written, 1);
        EXPECT_TRUE(
            e2e::same_entries(e2e::output_files(folder), {{"VYSLEDOK.TXT", "-> /dev/null"}}));
    }
}

// Where a file is expected there is a folder: it is never opened as a file.
TEST(Faults, FolderNamedLikeTheResultFile)
{
    struct folder_case {
        const char *name;
        std::string folder; // made in outputs/
        bool existed;       // VYSLEDOK.TXT holds old before the run
        std::string keys;
        std::string out;
        files after;
    };
    // clang-format off
    const folder_case cases[] = {
        // A folder VYSLEDOK.TXT is no existing result file: no menu.
        {"VYSLEDOK.TXT",             "VYSLEDOK.TXT",
             false, "1\n", banner + report + "Subor VYSLEDOK.TXT sa nepodarilo otvorit.\n", {{"VYSLEDOK.TXT", "<folder>"}}},
        {"the new name of choice 3", "dir.txt",
             true, "3\ndir\n", asked + volba + name_prompt + "Subor dir.txt sa nepodarilo otvorit.\n", {{"VYSLEDOK.TXT", old}, {"dir.txt", "<folder>"}}},
    };
    // clang-format on
    for (const folder_case &c : cases) {
        SCOPED_TRACE(c.name);
        e2e::program_folder folder = e2e::make_program_folder();
        e2e::write_file(e2e::outputs(folder) + "/" + c.folder + "/inside", "x");
        if (c.existed)
            e2e::write_file(e2e::outputs(folder) + "/VYSLEDOK.TXT", e2e::native(old));
        e2e::run_options options;
        options.input = c.keys;
        expect_run(e2e::run(folder, options), c.out, 1);
        EXPECT_TRUE(e2e::same_entries(e2e::output_files(folder), native(c.after)));
        std::string inside;
        EXPECT_TRUE(e2e::read_file(e2e::outputs(folder) + "/" + c.folder + "/inside", inside));
        EXPECT_EQ(inside, "x");
    }
}

// Bytes of no text at all, the same on every run.
std::string garbage(size_t size)
{
    std::string bytes(size, '\0');
    unsigned state = 12345;
    for (char &byte : bytes) {
        state = state * 1103515245 + 12345;
        byte = char(state >> 16);
    }
    return bytes;
}

TEST(Faults, BinaryInputFile)
{
    struct garbage_case {
        const char *name;
        std::string input;
        std::string message;
    };
    // clang-format off
    const garbage_case cases[] = {
        {"garbage",    "\xff" + garbage(65536), "Subor MATICE.TXT: rozmer matice A sa nepodarilo precitat.\n"},
        {"zero bytes", std::string(4096, '\0'), "Subor MATICE.TXT: rozmer matice A sa nepodarilo precitat.\n"},
        {"counts, then garbage", "2 2\n\xfe" + garbage(65536),
             "Subor MATICE.TXT: prvok A(1,1) sa nepodarilo precitat.\n"},
    };
    // clang-format on
    for (const garbage_case &c : cases) {
        SCOPED_TRACE(c.name);
        e2e::program_folder folder = e2e::make_program_folder(nullptr);
        e2e::write_file(folder.home + "/inputs/MATICE.TXT", c.input);
        expect_run(e2e::run(folder), banner + c.message, 1);
        EXPECT_TRUE(e2e::same_entries(e2e::output_files(folder), files{}));
    }
}

// The first pair of a 100 MB file is all the program reads of it: the run
// ends with its report, and strace shows how much of the file was read.
// (Under an emulator strace would follow the emulator: only the report.)
TEST(Faults, HugeInputFileIsReadOnlyAsFarAsNeeded)
{
    e2e::program_folder folder = e2e::make_program_folder(nullptr);
    std::string input = std::string(e2e::example_input) + "\n";
    // Digits, so that a reader going on would take them as one huge number.
    input.resize(size_t(100) * 1024 * 1024, '9');
    const std::string path = folder.home + "/inputs/MATICE.TXT";
    e2e::write_file(path, input);
    input.clear();

    std::string why, strace = e2e::prefixed() ? "" : e2e::strace_path(why);
    std::string log = e2e::make_folder() + "/trace.log";
    e2e::run_options options;
    if (!strace.empty())
        options = e2e::traced(
            strace, {"-y", "-s", "0", "-o", log, "-e", "trace=read,readv,pread64,preadv,preadv2"});
    expect_run(e2e::run(folder, options), banner + report, 0);
    EXPECT_TRUE(e2e::same_entries(e2e::output_files(folder), native({{"VYSLEDOK.TXT", saved}})));
    if (e2e::prefixed())
        return;
    if (strace.empty())
        E2E_MISSING(why + ": how much was read is not checked");
    std::string trace;
    ASSERT_TRUE(e2e::read_file(log, trace));
    e2e::file_calls reads =
        e2e::calls_on(trace, {"read", "readv", "pread64", "preadv", "preadv2"}, path);
    EXPECT_GE(reads.calls, 1);
    EXPECT_LE(reads.bytes, 64 * 1024)
        << "read " << reads.bytes << " bytes in " << reads.calls << " calls";
}

// A signal while the program waits for its key on a terminal ends it, and
// what it saved before the wait is whole: the console text, and an append
// that is complete on disk. (linux_test.cpp checks the terminal's settings.)
TEST(Faults, SignalDuringTheFinalWaitLosesNothing)
{
    if (e2e::windows_build())
        GTEST_SKIP() << "signals and pseudo-terminals are Linux's";
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal_number));
        e2e::program_folder folder = e2e::make_program_folder();
        e2e::write_file(e2e::outputs(folder) + "/VYSLEDOK.TXT", old);
        e2e::run_options options;
        options.input = "2\n";
        options.terminal = true;
        e2e::process p;
        e2e::start(p, folder, options);
        EXPECT_TRUE(e2e::wait_for_raw_terminal(p, 10)) << "the program never waited for a key";
        EXPECT_EQ(kill(p.pid, signal_number), 0);
        e2e::run_result result = e2e::finish(p);
        EXPECT_FALSE(result.timed_out);
        EXPECT_FALSE(result.exited) << "status " << result.status;
        EXPECT_EQ(result.signal, signal_number);
        EXPECT_EQ(result.out, asked + volba);
        EXPECT_TRUE(
            e2e::same_entries(e2e::output_files(folder), (files{{"VYSLEDOK.TXT", old + saved}})));
    }
}

// A 20 x 20 pair of wide numbers: a report of some 25 kB, several times
// what one buffered write of the C library takes.
std::string wide_pair()
{
    std::string input;
    for (int matrix = 0; matrix < 2; matrix++) {
        input += "20 20\n";
        for (int i = 0; i < 20; i++) {
            for (int j = 0; j < 20; j++)
                input += std::to_string(1000000000000LL * (i + 1) + j) + " ";
            input += "\n";
        }
    }
    return input;
}

// Starts one copy for each entry of keys, all at once, and sees each of
// them end with status 0. Returns how many of them ran: with many starts at
// once wine now and then ends one with status 1 before the program has
// written a byte (its banner always comes first), with earlier builds too;
// such a start is no run of the program. Most copies must run all the
// same: the tests below fail when fewer than enough_of() of them did.
int run_at_once(const e2e::program_folder &folder, const std::vector<std::string> &keys)
{
    std::vector<std::unique_ptr<e2e::process>> runs;
    for (const std::string &typed : keys) {
        e2e::run_options options;
        options.input = typed;
        runs.push_back(std::make_unique<e2e::process>());
        e2e::start(*runs.back(), folder, options);
    }
    int ran = 0;
    for (auto &p : runs) {
        e2e::run_result result = e2e::finish(*p);
        EXPECT_FALSE(result.timed_out);
        if (e2e::windows_build() && result.status == 1 && result.out.empty() &&
            result.err.empty()) {
            std::cout << "wine ended a start before the program wrote anything\n";
            continue;
        }
        ran++;
        EXPECT_EQ(result.status, 0)
            << "the run ended with: "
            << result.out.substr(std::min(result.out.size(), result.out.rfind("Volba=")));
    }
    return ran;
}

// Three quarters of the copies started: that many must have run, or the
// race was hardly tried. On Linux every start runs.
int enough_of(int started)
{
    return e2e::windows_build() ? started - started / 4 : started;
}

// Twenty copies started at once in one folder, each appending: twenty
// whole reports after the first, none mixed into another. The race may miss
// a split write; Traced.TheReportLeavesInOneWrite counts the writes.
TEST(Faults, TwentyConcurrentAppends)
{
    std::string input = wide_pair();
    e2e::program_folder folder = e2e::make_program_folder(input.c_str());
    e2e::run_result first = e2e::run(folder);
    ASSERT_EQ(first.status, 0);
    std::string one;
    ASSERT_TRUE(e2e::read_file(e2e::outputs(folder) + "/VYSLEDOK.TXT", one));
    ASSERT_GT(one.size(), 20000u);
    const std::string empty_line = e2e::native("\n\n");
    ASSERT_EQ(one.substr(one.size() - empty_line.size()), empty_line);

    const int copies = 20;
    int ran = run_at_once(folder, std::vector<std::string>(copies, "2\n"));
    EXPECT_GE(ran, enough_of(copies)) << "only " << ran << " of " << copies << " copies ran";
    std::string all;
    ASSERT_TRUE(e2e::read_file(e2e::outputs(folder) + "/VYSLEDOK.TXT", all));
    std::string expected;
    for (int i = 0; i <= ran; i++)
        expected += one;
    EXPECT_EQ(all.size(), expected.size());
    EXPECT_TRUE(all == expected) << "the reports are mixed or incomplete";
}

// Ten copies at once, two overwriting among eight appending, round after
// round: every round leaves whole reports only, at least the one the last
// overwrite wrote. On Windows a text-mode write goes out in pieces, so a
// run that wrote without the lock would mix its report into another's.
// The rounds end after 20 seconds, whichever count they reached (80 take
// some 11 s under wine, 1 s on Linux).
TEST(Faults, OverwritesAmongConcurrentAppends)
{
    std::string input = wide_pair();
    e2e::program_folder folder = e2e::make_program_folder(input.c_str());
    ASSERT_EQ(e2e::run(folder).status, 0);
    const std::string path = e2e::outputs(folder) + "/VYSLEDOK.TXT";
    std::string one;
    ASSERT_TRUE(e2e::read_file(path, one));

    const int copies = 10, rounds = 80;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int round = 0, ran = 0;
    for (; round < rounds && std::chrono::steady_clock::now() < until; round++) {
        SCOPED_TRACE("round " + std::to_string(round + 1));
        e2e::write_file(path, one);
        std::vector<std::string> keys(copies, "2\n");
        keys[3] = keys[7] = "1\n";
        ran += run_at_once(folder, keys);
        std::string all;
        ASSERT_TRUE(e2e::read_file(path, all));
        size_t reports = all.size() / one.size();
        bool whole = all.size() % one.size() == 0 && reports >= 1 && reports <= copies - 1;
        for (size_t i = 0; whole && i < reports; i++)
            whole = all.compare(i * one.size(), one.size(), one) == 0;
        ASSERT_TRUE(whole) << "the file of " << all.size()
                           << " bytes is no row of whole reports of " << one.size();
    }
    RecordProperty("rounds", round);
    EXPECT_GE(ran, enough_of(round * copies))
        << "only " << ran << " of " << round * copies << " copies ran, in " << round << " rounds";
}

} // namespace
