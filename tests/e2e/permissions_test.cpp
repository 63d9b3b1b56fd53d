// Files and folders the program may not read or write, met as an ordinary
// user meets them: the program runs as an unprivileged user who owns the
// program folder, with the modes of each case. Root may read and write
// anything, so these cases need the tests to run as root (as CI does), and
// they rely on Linux's permissions, not an emulator's.
#include "harness.h"
#include "texts.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using e2e::asked;
using e2e::banner;
using e2e::name_prompt;
using e2e::report;
using e2e::saved;
using e2e::volba;

using files = std::map<std::string, std::string>;

// Earlier reports in VYSLEDOK.TXT.
const std::string old = saved + saved;
const std::string input_not_opened = "Subor MATICE.TXT sa nepodarilo otvorit.\n";
const std::string result_not_opened = "Subor VYSLEDOK.TXT sa nepodarilo otvorit.\n";

struct permission_case {
    const char *name;
    mode_t home;                  // the executable's folder
    mode_t input;                 // inputs/MATICE.TXT, the example pair
    std::optional<mode_t> result; // outputs/VYSLEDOK.TXT holding old; none: no outputs/
    mode_t outputs;               // outputs/, when it is there before the run
    std::string keys;
    std::string out;
    int status;
    files after; // every entry of outputs/ afterwards
};

// clang-format off
const permission_case cases[] = {
    {"MATICE.TXT with no permissions", 0755, 0000, std::nullopt, 0, "", banner + input_not_opened, 1, {}},
    {"MATICE.TXT write-only", 0755, 0200, std::nullopt, 0, "", banner + input_not_opened, 1, {}},
    // A result file that cannot be read still exists, and holds reports.
    {"VYSLEDOK.TXT write-only, choice 1", 0755, 0644, 0222, 0755, "1\n", asked + volba, 0, {{"VYSLEDOK.TXT", saved}}},
    {"VYSLEDOK.TXT write-only, choice 2", 0755,
         0644, 0222,         0755, "2\n",       asked + volba, 0, {{"VYSLEDOK.TXT", old + saved}}},
    {"VYSLEDOK.TXT write-only, choice 3", 0755,
         0644, 0222, 0755, "3\nvysl\n", asked + volba + name_prompt, 0, {{"VYSLEDOK.TXT", old}, {"vysl.txt", saved}}},
    {"VYSLEDOK.TXT with no permissions, choice 1", 0755,
         0644, 0000,         0755, "1\n",       asked + volba + result_not_opened, 1, {{"VYSLEDOK.TXT", old}}},
    {"VYSLEDOK.TXT with no permissions, choice 2", 0755,
         0644, 0000,         0755, "2\n",       asked + volba + result_not_opened, 1, {{"VYSLEDOK.TXT", old}}},
    // Appending needs the file, a new name needs the folder.
    {"outputs read-only, choice 2", 0755, 0644, 0644, 0555, "2\n", asked + volba, 0, {{"VYSLEDOK.TXT", old + saved}}},
    {"outputs read-only, choice 3", 0755,
         0644, 0644,
         0555, "3\nvysl\n", asked + volba + name_prompt + "Subor vysl.txt sa nepodarilo otvorit.\n", 1, {{"VYSLEDOK.TXT", old}}},
    // The folder cannot be made, and not for a missing parent: no
    // "_mkdir error", the result file cannot be opened.
    {"executable's folder read-only, no outputs", 0555,
         0644, std::nullopt, 0,    "",          banner + report + result_not_opened, 1, {}},
};
// clang-format on

// The mode bits of path, or -1 when there is nothing there.
int mode_of(const std::string &path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

void set_mode(const std::string &path, mode_t mode)
{
    if (chmod(path.c_str(), mode) != 0)
        ADD_FAILURE() << "chmod " << path << ": " << std::strerror(errno);
}

class Permissions : public testing::Test {
  protected:
    void SetUp() override
    {
        if (e2e::windows_build())
            GTEST_SKIP() << "Linux's permissions; the program is the Windows build";
        if (geteuid() != 0)
            E2E_MISSING("running the program as another user needs the tests to run as root (uid " +
                        std::to_string(geteuid()) + ")");
    }

    // Modes that let anyone remove the scratch folders, whatever a case set.
    void TearDown() override
    {
        for (const std::string &root : made) {
            set_mode(root, 0755);
            for (const auto &entry : e2e::snapshot(root)) {
                std::string path = root + "/" + entry.first;
                struct stat status;
                if (lstat(path.c_str(), &status) == 0 && !S_ISLNK(status.st_mode))
                    set_mode(path, S_ISDIR(status.st_mode) ? 0755 : 0644);
            }
        }
    }

    // A program folder the unprivileged user can reach, and a working
    // folder for its run; its modes are put right at the end.
    e2e::program_folder reachable_folder(std::string &working)
    {
        e2e::program_folder folder = e2e::reachable_program_folder(working);
        if (!folder.root.empty())
            made.push_back(folder.root);
        return folder;
    }

    std::vector<std::string> made;
};

// Hands every entry of the program folder to the unprivileged user.
void give_away(const e2e::program_folder &folder)
{
    std::vector<std::string> paths = {folder.root};
    for (const auto &entry : e2e::snapshot(folder.root))
        paths.push_back(folder.root + "/" + entry.first);
    for (const std::string &path : paths)
        if (lchown(path.c_str(), e2e::unprivileged_id, e2e::unprivileged_id) != 0)
            ADD_FAILURE() << "lchown " << path << ": " << std::strerror(errno);
}

TEST_F(Permissions, Table)
{
    for (const permission_case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string working;
        e2e::program_folder folder = reachable_folder(working);
        if (folder.root.empty())
            E2E_MISSING("the unprivileged user can reach neither the build tree nor a temporary "
                        "folder");
        std::string outputs = e2e::outputs(folder), result_file = outputs + "/VYSLEDOK.TXT";
        if (c.result)
            e2e::write_file(result_file, old);
        give_away(folder);
        set_mode(folder.home + "/inputs/MATICE.TXT", c.input);
        if (c.result) {
            set_mode(result_file, *c.result);
            set_mode(outputs, c.outputs);
        }
        set_mode(folder.home, c.home);
        auto before = e2e::snapshot(folder.root, outputs);
        int outputs_mode = mode_of(outputs), result_mode = mode_of(result_file);

        e2e::run_options options;
        options.input = c.keys;
        options.unprivileged = true;
        options.working_folder = working;
        e2e::run_result run = e2e::run(folder, options);

        EXPECT_FALSE(run.timed_out);
        EXPECT_TRUE(run.exited) << "signal " << run.signal;
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(e2e::output_files(folder), c.after);
        // Nothing else changed: not the other files, not a mode.
        EXPECT_EQ(e2e::snapshot(folder.root, outputs), before);
        EXPECT_EQ(mode_of(folder.home), int(c.home));
        if (c.result) {
            EXPECT_EQ(mode_of(outputs), outputs_mode);
            EXPECT_EQ(mode_of(result_file), result_mode);
        } else {
            // The program makes outputs/ where it may.
            EXPECT_EQ(e2e::exists(outputs), c.home != 0555);
        }
    }
}

} // namespace
