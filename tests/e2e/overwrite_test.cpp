// An overwrite keeps what the user has: a new file takes the old one's place
// only where it keeps its names, owner, group, mode and rights; elsewhere
// the old bytes are written over, and put back when the save fails. Runs
// that meet at the result file, and a run killed before its new file is in
// place, lose nobody's report.
#include "harness.h"
#include "texts.h"
#include "trace.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

using e2e::asked;
using e2e::banner;
using e2e::report;
using e2e::saved;
using e2e::volba;

using files = std::map<std::string, std::string>;

const std::string not_written = "Do suboru VYSLEDOK.TXT sa nepodarilo zapisat.\n";

// Old reports that differ from the new one in every byte, shorter and
// longer than it.
const std::string shorter(100, '#');
const std::string longer(2000, '#');

// The name a new file has between its making and its place.
const std::string new_name = "VYSLEDOK.TXT.matice-new";

struct stat status_of(const std::string &path)
{
    struct stat status = {};
    if (stat(path.c_str(), &status) != 0)
        ADD_FAILURE() << "stat " << path << ": " << std::strerror(errno);
    return status;
}

// The file carries an access control list.
bool has_access_list(const std::string &path)
{
    return getxattr(path.c_str(), "system.posix_acl_access", nullptr, 0) >= 0;
}

// Lets the unprivileged user read and write path through an access list
// (setfacl -m u:65534:rw), in the form the system keeps it: a version, then
// entries of a tag, the rights and an id, in the order of their tags.
void give_access_list(const std::string &path)
{
    struct entry {
        uint16_t tag, rights;
        uint32_t id;
    };
    const uint32_t version = 2, nobody_else = 0xffffffffU;
    const entry entries[] = {{0x01, 6, nobody_else},          // the owner
                             {0x02, 6, e2e::unprivileged_id}, // the user
                             {0x04, 4, nobody_else},          // the group
                             {0x10, 6, nobody_else},          // the mask
                             {0x20, 4, nobody_else}};         // others
    std::string value(reinterpret_cast<const char *>(&version), sizeof version);
    value.append(reinterpret_cast<const char *>(entries), sizeof entries);
    EXPECT_EQ(setxattr(path.c_str(), "system.posix_acl_access", value.data(), value.size(), 0), 0)
        << path << ": " << std::strerror(errno);
}

class Overwrite : public testing::Test {
  protected:
    void SetUp() override
    {
        if (e2e::windows_build())
            GTEST_SKIP() << "Linux's owners, modes and links; the program is the Windows build";
        if (geteuid() != 0)
            E2E_MISSING("files of other users need the tests to run as root");
    }
};

// What a replacement would lose, and the one right it would keep: each case
// makes outputs/ and VYSLEDOK.TXT (or where it leads), the run chooses 1,
// and the file the name leads to holds the new report with its owner,
// group, mode and link count as they were; a link at the name stays.
struct kept_case {
    const char *name;
    bool unprivileged;
    std::function<void(const std::string &outputs)> make;
};

void make_file(const std::string &path, unsigned uid, unsigned gid, mode_t mode)
{
    e2e::write_file(path, longer);
    EXPECT_EQ(chown(path.c_str(), uid, gid), 0) << path;
    EXPECT_EQ(chmod(path.c_str(), mode), 0) << path;
}

void make_outputs(const std::string &outputs, mode_t mode)
{
    EXPECT_EQ(mkdir(outputs.c_str(), 0755), 0);
    EXPECT_EQ(chmod(outputs.c_str(), mode), 0);
}

TEST_F(Overwrite, KeepsWhatTheOldFileHas)
{
    // clang-format off
    const kept_case cases[] = {
        {"two names", false, [](const std::string &outputs) {
             make_outputs(outputs, 0755);
             make_file(outputs + "/VYSLEDOK.TXT", 0, 0, 0644);
             EXPECT_EQ(link((outputs + "/VYSLEDOK.TXT").c_str(), (outputs + "/kopia.txt").c_str()), 0);
         }},
        {"another user's file", true, [](const std::string &outputs) {
             make_outputs(outputs, 0777);
             make_file(outputs + "/VYSLEDOK.TXT", 0, 0, 0666);
         }},
        {"another group", true, [](const std::string &outputs) {
             make_outputs(outputs, 0777);
             make_file(outputs + "/VYSLEDOK.TXT", e2e::unprivileged_id, 0, 0666);
         }},
        {"another user's file in a sticky folder", true, [](const std::string &outputs) {
             make_outputs(outputs, 01777);
             make_file(outputs + "/VYSLEDOK.TXT", 0, 0, 0666);
         }},
        {"mode 0600", true, [](const std::string &outputs) {
             make_outputs(outputs, 0755);
             EXPECT_EQ(chown(outputs.c_str(), e2e::unprivileged_id, e2e::unprivileged_id), 0);
             make_file(outputs + "/VYSLEDOK.TXT", e2e::unprivileged_id, e2e::unprivileged_id, 0600);
         }},
        {"mode 0751", false, [](const std::string &outputs) {
             make_outputs(outputs, 0755);
             make_file(outputs + "/VYSLEDOK.TXT", 0, 0, 0751);
         }},
        {"an access list", false, [](const std::string &outputs) {
             make_outputs(outputs, 0755);
             make_file(outputs + "/VYSLEDOK.TXT", 0, 0, 0644);
             give_access_list(outputs + "/VYSLEDOK.TXT");
         }},
        {"a link at the name", false, [](const std::string &outputs) {
             make_outputs(outputs, 0755);
             std::string real = outputs + "/../skutocny";
             EXPECT_EQ(mkdir(real.c_str(), 0755), 0);
             make_file(real + "/vysledok", 0, 0, 0640);
             EXPECT_EQ(symlink("../skutocny/vysledok", (outputs + "/VYSLEDOK.TXT").c_str()), 0);
         }},
    };
    // clang-format on
    for (const kept_case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string working;
        e2e::program_folder folder = e2e::reachable_program_folder(working);
        ASSERT_FALSE(folder.root.empty()) << "no folder the unprivileged user can reach";
        const std::string outputs = e2e::outputs(folder), path = outputs + "/VYSLEDOK.TXT";
        c.make(outputs);
        struct stat before = status_of(path), name_before;
        ASSERT_EQ(lstat(path.c_str(), &name_before), 0);
        bool listed_before = has_access_list(path);
        e2e::run_options options;
        options.input = "1\n";
        options.unprivileged = c.unprivileged;
        options.working_folder = working;
        e2e::run_result result = e2e::run(folder, options);
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, asked + volba);
        std::string content;
        ASSERT_TRUE(e2e::read_file(path, content));
        EXPECT_TRUE(content == saved) << "the file holds " << content.size() << " bytes";
        struct stat after = status_of(path), name_after;
        ASSERT_EQ(lstat(path.c_str(), &name_after), 0);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_nlink, before.st_nlink);
        EXPECT_EQ(S_ISLNK(name_after.st_mode), S_ISLNK(name_before.st_mode));
        EXPECT_EQ(has_access_list(path), listed_before);
        if (std::string(c.name) == "two names") {
            std::string other;
            ASSERT_TRUE(e2e::read_file(outputs + "/kopia.txt", other));
            EXPECT_TRUE(other == saved) << "the other name holds " << other.size() << " bytes";
        }
        EXPECT_FALSE(e2e::exists(outputs + "/" + new_name));
    }
}

} // namespace

// outputs/ that others may write but not read (mode 0733, a drop box): the
// folder cannot be opened to be flushed, and the flushed report is saved.
TEST_F(Overwrite, ADropBoxFolderTakesTheReport)
{
    std::string working;
    e2e::program_folder folder = e2e::reachable_program_folder(working);
    ASSERT_FALSE(folder.root.empty()) << "no folder the unprivileged user can reach";
    const std::string outputs = e2e::outputs(folder);
    make_outputs(outputs, 0733);
    e2e::run_options options;
    options.unprivileged = true;
    options.working_folder = working;
    e2e::run_result result = e2e::run(folder, options);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, banner + report);
    EXPECT_TRUE(e2e::same_entries(e2e::output_files(folder), {{"VYSLEDOK.TXT", saved}}));
}

// The process strace started, whose children are the traced program.
pid_t traced_child(pid_t tracer)
{
    std::ifstream children("/proc/" + std::to_string(tracer) + "/task/" + std::to_string(tracer) +
                           "/children");
    pid_t child = -1;
    if (!(children >> child))
        return -1;
    return child;
}

// Collects output until strace's log holds text: strace writes it only
// once the event it tells of has happened. False after seconds, or when
// the run ended first.
bool wait_for_log(e2e::process &p, const std::string &log, const std::string &text, double seconds)
{
    for (int i = 0; i < int(seconds / 0.01); i++) {
        std::string content;
        if (e2e::read_file(log, content) && content.find(text) != std::string::npos)
            return true;
        if (!e2e::still_running_after(p, 0.01))
            return false;
    }
    return false;
}

class Meeting : public e2e::Traced {};

// A run killed between the making of its new file and its rename leaves
// the old file whole and the new one under its own name; the next run
// that takes the lock removes it.
TEST_F(Meeting, ANewFileLeftByAKilledRunIsRemoved)
{
    e2e::program_folder folder = e2e::make_program_folder();
    const std::string outputs = e2e::outputs(folder);
    e2e::write_file(outputs + "/VYSLEDOK.TXT", longer);
    e2e::run_options killed = traced({"-o", "/dev/null", "-e", "trace=rename,renameat,renameat2",
                                      "-e", "inject=rename,renameat,renameat2:signal=SIGKILL"});
    killed.input = "1\n";
    e2e::run_result first = e2e::run(folder, killed);
    EXPECT_FALSE(first.timed_out);
    files left = e2e::output_files(folder);
    ASSERT_EQ(left.count(new_name), 1U) << "no new file left";
    EXPECT_TRUE(left[new_name] == saved);
    EXPECT_TRUE(left["VYSLEDOK.TXT"] == longer);

    e2e::run_options next;
    next.input = "2\n";
    e2e::run_result second = e2e::run(folder, next);
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.out, asked + volba);
    EXPECT_TRUE(e2e::same_entries(e2e::output_files(folder), {{"VYSLEDOK.TXT", longer + saved}}));
}

// A save that fails leaves the old file byte for byte, whether a new file
// was to replace it or, for a file with a second name, its bytes are
// written over in place (the part past its end first, the rest kept and
// written back): at each call that can fail, over a shorter and a longer
// old report. The run says so and ends with status 1; no new file stays.
struct failed_case {
    const char *name;
    const char *injected; // strace's inject= for the fault
    bool in_place;        // a second name keeps the file in place
    const std::string *old;
    rlim_t limit = 0; // a size limit (ulimit -f) instead of a fault, or 0
};

// clang-format off
const failed_case failed_cases[] = {
    // The first open of the outputs folder makes the new file.
    {"new file: not made",            "openat:error=ENOSPC:when=1",     false, &longer},
    {"new file: no room",             "pwrite64:error=ENOSPC",           false, &shorter},
    {"new file: quota",               "pwrite64:error=EDQUOT",           false, &longer},
    {"new file: its flush",           "fsync:error=EIO:when=1",          false, &shorter},
    {"new file: its name",            "linkat:error=ENOSPC",             false, &longer},
    {"new file: the rename",          "rename,renameat,renameat2:error=EIO", false, &shorter},
    {"in place: the part past the end", "pwrite64:error=ENOSPC:when=1",  true,  &shorter},
    {"in place: the bytes over the old", "pwrite64:error=ENOSPC:when=2", true,  &shorter},
    {"in place: the only write",      "pwrite64:error=ENOSPC:when=1",    true,  &longer},
    {"in place: reading what it replaces", "pread64:error=EIO:when=1",   true,  &shorter},
    {"in place: the flush, shorter",  "fsync:error=EIO:when=1",          true,  &shorter},
    {"in place: the flush, longer",   "fsync:error=EIO:when=1",          true,  &longer},
    {"in place: the cut",             "ftruncate:error=EIO:when=1",      true,  &longer},
    // The part past the old end goes in part, then the limit stops it.
    {"in place: a size limit",        "",                                true,  &shorter, 150},
    {"new file: a size limit",        "",                                false, &shorter, 150},
};
// clang-format on

TEST_F(Meeting, AFailedOverwriteLeavesTheOldFile)
{
    for (const failed_case &c : failed_cases) {
        SCOPED_TRACE(c.name);
        e2e::program_folder folder = e2e::make_program_folder();
        const std::string outputs = e2e::outputs(folder);
        files before = {{"VYSLEDOK.TXT", *c.old}};
        e2e::write_file(outputs + "/VYSLEDOK.TXT", *c.old);
        if (c.in_place) {
            ASSERT_EQ(link((outputs + "/VYSLEDOK.TXT").c_str(), (outputs + "/kopia.txt").c_str()),
                      0);
            before["kopia.txt"] = *c.old;
        }
        std::string injected = c.injected;
        std::string calls = injected.substr(0, injected.find(':'));
        std::string log = e2e::make_folder() + "/trace.log";
        e2e::run_options options;
        // Only the calls on the result file, or for an open on the outputs
        // folder, are counted: a sanitizer's runtime makes calls of its own.
        std::string only = c.in_place ? outputs + "/VYSLEDOK.TXT" : outputs;
        if (c.limit == 0 && (c.in_place || calls == "openat"))
            options =
                traced({"-o", log, "-P", only, "-e", "trace=" + calls, "-e", "inject=" + injected});
        else if (c.limit == 0)
            options = traced({"-o", log, "-e", "trace=" + calls, "-e", "inject=" + injected});
        else
            options.limits = {{RLIMIT_FSIZE, c.limit}};
        options.input = "1\n";
        e2e::run_result result = e2e::run(folder, options);
        std::string trace;
        if (c.limit == 0) {
            ASSERT_TRUE(e2e::read_file(log, trace));
            EXPECT_NE(trace.find("(INJECTED)"), std::string::npos) << "never injected:\n" << trace;
        }
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, asked + volba + not_written);
        EXPECT_TRUE(e2e::same_entries(e2e::output_files(folder), before));
    }
}

// An overwrite that ends exactly at a size limit (ulimit -f) is allowed,
// whichever way it goes; one byte less would refuse it.
TEST_F(Meeting, AnOverwriteEndingAtTheSizeLimitIsSaved)
{
    for (bool in_place : {false, true}) {
        SCOPED_TRACE(in_place ? "in place" : "a new file");
        e2e::program_folder folder = e2e::make_program_folder();
        const std::string outputs = e2e::outputs(folder);
        e2e::write_file(outputs + "/VYSLEDOK.TXT", shorter);
        files after = {{"VYSLEDOK.TXT", saved}};
        if (in_place) {
            ASSERT_EQ(link((outputs + "/VYSLEDOK.TXT").c_str(), (outputs + "/kopia.txt").c_str()),
                      0);
            after["kopia.txt"] = saved;
        }
        e2e::run_options options;
        options.input = "1\n";
        options.limits = {{RLIMIT_FSIZE, rlim_t(saved.size())}};
        e2e::run_result result = e2e::run(folder, options);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, asked + volba);
        EXPECT_TRUE(e2e::same_entries(e2e::output_files(folder), after));
    }
}

// Waits until strace has stopped a traced run with SIGSTOP right after the
// call it injected the signal into. Returns the stopped program's pid, or -1.
pid_t hold_at_call(e2e::process &p, const std::string &log)
{
    if (!wait_for_log(p, log, "--- stopped by SIGSTOP ---", 10))
        return -1;
    return traced_child(p.pid);
}

// Run X creates VYSLEDOK.TXT and is held before it takes the lock; run Y
// finds the file, appends its report and ends with status 0; X goes on,
// and its write fails (no room). X must not take the file, with Y's
// report, away with it: it made the file, but someone wrote into it.
TEST_F(Meeting, AFailingFirstRunLeavesAReportWrittenMeanwhile)
{
    e2e::program_folder folder = e2e::make_program_folder();
    std::string log = e2e::make_folder() + "/trace.log";
    // The open of VYSLEDOK.TXT as it is, then its creation.
    const std::string path = e2e::outputs(folder) + "/VYSLEDOK.TXT";
    e2e::run_options failing =
        traced({"-o", log, "-P", path, "-e", "trace=openat,pwrite64", "-e",
                "inject=openat:signal=SIGSTOP:when=2", "-e", "inject=pwrite64:error=ENOSPC"});
    e2e::process x;
    e2e::start(x, folder, failing);
    pid_t held = hold_at_call(x, log);
    ASSERT_GT(held, 0) << "X was never held after its open";
    ASSERT_TRUE(e2e::exists(path)) << "X made no file";

    e2e::run_options appending;
    appending.input = "2\n";
    e2e::run_result second = e2e::run(folder, appending);
    ASSERT_EQ(kill(held, SIGCONT), 0);
    e2e::run_result first = e2e::finish(x);
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.out, asked + volba);
    EXPECT_EQ(first.status, 1);
    EXPECT_EQ(first.out, banner + report + not_written);
    EXPECT_TRUE(e2e::same_entries(e2e::output_files(folder), {{"VYSLEDOK.TXT", saved}}));
}

// Two first runs at once: X finds no file, and is held right after its
// first open of the name failed; Y makes the file and saves its report. X
// goes on: its creation finds the file there, it opens it as it is, and
// both reports are saved.
TEST_F(Meeting, TwoFirstRunsAtOnceBothSave)
{
    e2e::program_folder folder = e2e::make_program_folder();
    std::string log = e2e::make_folder() + "/trace.log";
    e2e::run_options first_options =
        traced({"-o", log, "-P", e2e::outputs(folder) + "/VYSLEDOK.TXT", "-e", "trace=openat", "-e",
                "inject=openat:signal=SIGSTOP:when=1"});
    e2e::process x;
    e2e::start(x, folder, first_options);
    pid_t held = hold_at_call(x, log);
    ASSERT_GT(held, 0) << "X was never held after its open";
    std::string trace;
    ASSERT_TRUE(e2e::read_file(log, trace));
    EXPECT_NE(trace.find("VYSLEDOK.TXT\", O_RDWR|O_CLOEXEC) = -1 ENOENT"), std::string::npos)
        << trace;

    e2e::run_result second = e2e::run(folder);
    ASSERT_EQ(kill(held, SIGCONT), 0);
    e2e::run_result first = e2e::finish(x);
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.out, banner + report);
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.out, banner + report);
    EXPECT_TRUE(e2e::same_entries(e2e::output_files(folder), {{"VYSLEDOK.TXT", saved + saved}}));
}

// While a run waits for the lock, the file is removed and another made at
// its name: once it has the lock, the run finds the name leading to
// another file, opens that, and its report is there.
TEST(Locked, AFileMadeAnewWhileARunWaitsGetsItsReport)
{
    if (e2e::windows_build())
        GTEST_SKIP() << "Linux's locks and /proc; the program is the Windows build";
    std::string why;
    if (!e2e::calls_shown(why))
        E2E_MISSING(why);
    e2e::program_folder folder = e2e::make_program_folder();
    const std::string path = e2e::outputs(folder) + "/VYSLEDOK.TXT";
    e2e::write_file(path, longer);
    int held = open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    e2e::run_options options;
    options.input = "2\n";
    e2e::process p;
    e2e::start(p, folder, options);
    bool told = e2e::wait_for_shown(p, asked + volba + e2e::lock_wait("VYSLEDOK.TXT"), 10);
    bool waited = e2e::wait_for_call(
        p, 10, [](const e2e::system_call &call) { return call.number == SYS_flock; });
    EXPECT_EQ(unlink(path.c_str()), 0);
    e2e::write_file(path, shorter);
    EXPECT_EQ(close(held), 0);
    ASSERT_TRUE(told) << "it did not say that it waits; it showed: " << p.result.out;
    ASSERT_TRUE(waited) << "it did not wait for the lock";
    e2e::run_result result = e2e::finish(p);
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(e2e::same_entries(e2e::output_files(folder), {{"VYSLEDOK.TXT", shorter + saved}}));
}

// Runs a command with its output thrown away; its exit status, or -1.
int run_command(const std::vector<std::string> &words)
{
    std::vector<char *> arguments;
    arguments.reserve(words.size() + 1);
    for (const std::string &word : words)
        arguments.push_back(const_cast<char *>(word.c_str()));
    arguments.push_back(nullptr);
    pid_t child = fork();
    if (child == 0) {
        int null = open("/dev/null", O_RDWR);
        if (null >= 0 && dup2(null, 0) >= 0 && dup2(null, 1) >= 0 && dup2(null, 2) >= 0)
            execvp(arguments[0], arguments.data());
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A btrfs image mounted at a folder for as long as it lives.
struct mounted_btrfs {
    std::string folder;
    bool mounted = false;
    std::string why; // what failed when not mounted

    mounted_btrfs(const std::string &image, const std::string &at, const std::string &size)
        : folder(at)
    {
        if (run_command({"truncate", "-s", size, image}) != 0)
            why = "truncate could not make the image";
        else if (run_command({"mkfs.btrfs", "-q", image}) != 0)
            why = "mkfs.btrfs (btrfs-progs) could not make a btrfs";
        else if (run_command({"mount", "-o", "loop", image, at}) != 0)
            why = "a btrfs image could not be mounted on a loop device";
        else
            mounted = true;
    }
    ~mounted_btrfs()
    {
        if (mounted && run_command({"umount", folder}) != 0)
            ADD_FAILURE() << "umount " << folder;
    }
    mounted_btrfs(const mounted_btrfs &) = delete;
    mounted_btrfs &operator=(const mounted_btrfs &) = delete;
};

// Fills the file system of folder, the last of it with files of one block
// of 4 KiB each, then frees blocks of them: btrfs frees an extent only
// once nothing uses any of it. Everything is on the disk before the run.
void fill_but(const std::string &folder, int blocks)
{
    const std::string block(4096, '\0');
    // All but the last MiB in one file, then block by block until
    // nothing is left.
    struct statvfs room;
    ASSERT_EQ(statvfs(folder.c_str(), &room), 0);
    long long most = (long long)room.f_bavail * (long long)room.f_frsize - 1024LL * 1024;
    int filler = open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(filler, 0);
    for (long long written = 0; written < most; written += (long long)block.size())
        ASSERT_EQ(write(filler, block.data(), block.size()), ssize_t(block.size()));
    EXPECT_EQ(syncfs(filler), 0);
    EXPECT_EQ(close(filler), 0);
    // A flush of the file system gives back room it held back for writes:
    // rounds until one finds no more.
    int made = 0;
    for (int before = -1; made != before;) {
        before = made;
        for (bool more = true; more;) {
            std::string name = folder + "/block" + std::to_string(made);
            int one = open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            more = one >= 0 && write(one, block.data(), block.size()) == ssize_t(block.size());
            if (one >= 0) {
                EXPECT_EQ(close(one), 0);
            }
            if (more) {
                made++;
            } else if (one >= 0) {
                EXPECT_EQ(unlink(name.c_str()), 0) << name;
            }
        }
        int own = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        EXPECT_GE(own, 0);
        EXPECT_EQ(syncfs(own), 0);
        EXPECT_EQ(close(own), 0);
    }
    ASSERT_GE(made, blocks) << "too few blocks to free";
    for (int i = 0; i < blocks; i++)
        EXPECT_EQ(unlink((folder + "/block" + std::to_string(i)).c_str()), 0);
    int own = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_GE(own, 0);
    EXPECT_EQ(syncfs(own), 0);
    EXPECT_EQ(close(own), 0);
}

// outputs/ on a full btrfs, which writes every changed block anew (a
// write over old bytes needs room too): with 0 to 5 blocks of 4 KiB free,
// the 20 x 20 report over 40,000 bytes of older text leaves the old file
// byte for byte and says so, or the whole new one with status 0. Choice 1
// and choice 2.
TEST_F(Overwrite, AFullBtrfsKeepsTheOldFileOrTheWholeNewOne)
{
    std::string input;
    ASSERT_TRUE(e2e::read_file(MATICE_BENCH_PAIR, input));
    std::string old;
    for (int i = 0; old.size() < 40000; i++)
        old += char('!' + i % 50);
    // The new report, as a first run on another disk saves it.
    e2e::program_folder plain = e2e::make_program_folder(input.c_str());
    ASSERT_EQ(e2e::run(plain).status, 0);
    std::string fresh;
    ASSERT_TRUE(e2e::read_file(e2e::outputs(plain) + "/VYSLEDOK.TXT", fresh));
    int each[2] = {0, 0}; // runs saved, runs refused
    for (int blocks = 0; blocks <= 5; blocks++) {
        for (const char *keys : {"1\n", "2\n"}) {
            SCOPED_TRACE(std::to_string(blocks) + " blocks free, choice " + keys[0]);
            e2e::program_folder folder = e2e::make_program_folder(input.c_str());
            const std::string outputs = e2e::outputs(folder);
            ASSERT_EQ(mkdir(outputs.c_str(), 0755), 0);
            mounted_btrfs disk(e2e::make_folder() + "/btrfs.img", outputs, "256M");
            if (!disk.mounted)
                E2E_MISSING(disk.why);
            const std::string path = outputs + "/VYSLEDOK.TXT";
            e2e::write_file(path, old);
            fill_but(outputs, blocks);
            e2e::run_options options;
            options.input = keys;
            e2e::run_result result = e2e::run(folder, options);
            EXPECT_FALSE(result.timed_out);
            std::string content;
            ASSERT_TRUE(e2e::read_file(path, content));
            if (result.status == 0) {
                each[0]++;
                std::string expected = keys[0] == '2' ? old + fresh : fresh;
                EXPECT_TRUE(content == expected) << "saved, and the file holds " << content.size()
                                                 << " bytes, not " << expected.size();
            } else {
                each[1]++;
                EXPECT_EQ(result.status, 1);
                EXPECT_TRUE(content == old)
                    << "not saved, and the file holds " << content.size() << " bytes";
                EXPECT_NE(result.out.find(not_written), std::string::npos);
            }
        }
    }
    std::cout << each[0] << " runs saved, " << each[1] << " refused\n";
}

// The flush of a folder's entries fails a save only when the disk fails
// (EIO), not where the file system flushes no folders (EINVAL, as vboxsf
// answers): a first run (its file, the outputs folder it made, then the
// executable's folder) and an overwrite (the new file, then its folder).
// Once the new file is in place, a failed flush leaves the whole report.
struct folder_case {
    const char *name;
    const char *injected;
    bool exists; // VYSLEDOK.TXT holds longer before the run (choice 1)
    int status;
    files after;
};

TEST_F(Meeting, OnlyTheDiskFailsAFolderFlush)
{
    // clang-format off
    const folder_case cases[] = {
        {"a first run, no folder flushes",       "fsync:error=EINVAL:when=2..3", false, 0, {{"VYSLEDOK.TXT", saved}}},
        {"a first run, outputs/ fails",          "fsync:error=EIO:when=2",       false, 1, {}},
        {"a first run, the program's folder fails", "fsync:error=EIO:when=3",    false, 1, {}},
        {"an overwrite, no folder flushes",      "fsync:error=EOPNOTSUPP:when=2",   true,  0, {{"VYSLEDOK.TXT", saved}}},
        {"an overwrite, the folder fails",       "fsync:error=EIO:when=2",       true,  1, {{"VYSLEDOK.TXT", saved}}},
    };
    // clang-format on
    for (const folder_case &c : cases) {
        SCOPED_TRACE(c.name);
        e2e::program_folder folder = e2e::make_program_folder();
        if (c.exists)
            e2e::write_file(e2e::outputs(folder) + "/VYSLEDOK.TXT", longer);
        std::string log = e2e::make_folder() + "/trace.log";
        e2e::run_options options =
            traced({"-o", log, "-e", "trace=fsync", "-e", std::string("inject=") + c.injected});
        options.input = c.exists ? "1\n" : "";
        e2e::run_result result = e2e::run(folder, options);
        std::string trace;
        ASSERT_TRUE(e2e::read_file(log, trace));
        EXPECT_NE(trace.find("(INJECTED)"), std::string::npos) << "never injected:\n" << trace;
        EXPECT_EQ(result.status, c.status);
        std::string shown = c.exists ? asked + volba : banner + report;
        EXPECT_EQ(result.out, c.status == 0 ? shown : shown + not_written);
        EXPECT_TRUE(e2e::same_entries(e2e::output_files(folder), c.after));
    }
}

// Run X overwrites and is held before its new file takes the name, with
// the old file's lock held; run Y chooses 2 and waits for that lock. Once
// X's new file is in place, Y finds the name leading to it, opens it, and
// appends there: both reports are in the file.
TEST_F(Meeting, ARunWaitingForAReplacedFileAppendsToTheNewOne)
{
    std::string why;
    if (!e2e::calls_shown(why))
        E2E_MISSING(why);
    e2e::program_folder folder = e2e::make_program_folder();
    const std::string path = e2e::outputs(folder) + "/VYSLEDOK.TXT";
    e2e::write_file(path, longer);
    std::string log = e2e::make_folder() + "/trace.log";
    e2e::run_options overwriting =
        traced({"-o", log, "-e", "trace=linkat", "-e", "inject=linkat:signal=SIGSTOP:when=1"});
    overwriting.input = "1\n";
    e2e::process x;
    e2e::start(x, folder, overwriting);
    pid_t held = hold_at_call(x, log);
    ASSERT_GT(held, 0) << "X was never held before its rename";

    e2e::meeting met = e2e::append_beside_held(x, held, folder);
    ASSERT_TRUE(met.continued) << "X could not be continued";
    ASSERT_TRUE(met.told) << "Y showed: " << met.shown;
    ASSERT_TRUE(met.waited) << "Y did not wait for the lock";
    const e2e::run_result &first = met.first, &second = met.second;
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(second.status, 0);
    EXPECT_TRUE(e2e::same_entries(e2e::output_files(folder), {{"VYSLEDOK.TXT", saved + saved}}));
}
