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
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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

bool reachable_by_all(const std::string &folder)
{
    for (std::string at = folder; !at.empty(); at = at.substr(0, at.rfind('/'))) {
        struct stat status;
        if (stat(at.c_str(), &status) != 0 || (status.st_mode & S_IXOTH) == 0)
            return false;
    }
    return true;
}

// A program folder that the unprivileged user can reach: below the build
// tree, or a copy in the system's temporary folder when a folder above the
// tree is closed to others. Empty root when neither works.
e2e::program_folder reachable_folder()
{
    e2e::program_folder folder = e2e::make_program_folder();
    if (reachable_by_all(folder.root.substr(0, folder.root.rfind('/'))))
        return folder;
    std::error_code error;
    std::string base = std::filesystem::temp_directory_path(error) / "matice-e2e-XXXXXX";
    if (error || mkdtemp(base.data()) == nullptr || chmod(base.c_str(), 0755) != 0)
        return {};
    std::string root = base + "/program";
    std::filesystem::copy(folder.root, root, std::filesystem::copy_options::recursive, error);
    if (error || !reachable_by_all(base))
        return {};
    return {root, root + folder.home.substr(folder.root.size()),
            root + folder.exe.substr(folder.root.size())};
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
    const unsigned nobody = e2e::unprivileged_id;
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
        {"another group", true, [nobody](const std::string &outputs) {
             make_outputs(outputs, 0777);
             make_file(outputs + "/VYSLEDOK.TXT", nobody, 0, 0666);
         }},
        {"another user's file in a sticky folder", true, [](const std::string &outputs) {
             make_outputs(outputs, 01777);
             make_file(outputs + "/VYSLEDOK.TXT", 0, 0, 0666);
         }},
        {"mode 0600", true, [nobody](const std::string &outputs) {
             make_outputs(outputs, 0755);
             EXPECT_EQ(chown(outputs.c_str(), nobody, nobody), 0);
             make_file(outputs + "/VYSLEDOK.TXT", nobody, nobody, 0600);
         }},
        {"mode 0751", false, [](const std::string &outputs) {
             make_outputs(outputs, 0755);
             make_file(outputs + "/VYSLEDOK.TXT", 0, 0, 0751);
         }},
        {"an access list", false, [](const std::string &outputs) {
             make_outputs(outputs, 0755);
             make_file(outputs + "/VYSLEDOK.TXT", 0, 0, 0644);
             std::string command = "setfacl -m u:" + std::to_string(e2e::unprivileged_id) +
                                   ":rw " + outputs + "/VYSLEDOK.TXT";
             EXPECT_EQ(std::system(command.c_str()), 0) << command;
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
        e2e::program_folder folder = reachable_folder();
        ASSERT_FALSE(folder.root.empty()) << "no folder the unprivileged user can reach";
        const std::string outputs = e2e::outputs(folder), path = outputs + "/VYSLEDOK.TXT";
        c.make(outputs);
        struct stat before = status_of(path), name_before;
        ASSERT_EQ(lstat(path.c_str(), &name_before), 0);
        bool listed_before = has_access_list(path);
        e2e::run_options options;
        options.input = "1\n";
        options.unprivileged = c.unprivileged;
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
    e2e::program_folder folder = reachable_folder();
    ASSERT_FALSE(folder.root.empty()) << "no folder the unprivileged user can reach";
    const std::string outputs = e2e::outputs(folder);
    make_outputs(outputs, 0733);
    e2e::run_options options;
    options.unprivileged = true;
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
    // MATICE.TXT, VYSLEDOK.TXT, then the new file.
    {"new file: not made",            "openat:error=ENOSPC:when=3",     false, &longer},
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
        if (c.limit == 0)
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
