// The lock of the result file, on every system: while another program holds
// it, a run says so and waits, and the file stays as it was until the lock
// is given up.
#include "harness.h"
#include "texts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using e2e::asked;
using e2e::native;
using e2e::volba;

// Another program's lock of outputs/file, as a second run writing its
// report holds it: on Linux this test's own flock; for the Windows build
// under wine hold_file.exe with "lock" (MATICE_HOLD_FILE), which locks all
// of the file until its standard input ends.
struct held_lock {
    int descriptor = -1;
    e2e::process holder;
};

// Takes the lock; false with why when it cannot.
bool hold_lock(held_lock &lock, const e2e::program_folder &folder, const std::string &file,
               std::string &why)
{
    if (!e2e::windows_build()) {
        const std::string path = e2e::outputs(folder) + "/" + file;
        lock.descriptor = open(path.c_str(), O_RDWR | O_CLOEXEC);
        why = "the test could not lock " + path;
        return lock.descriptor >= 0 && flock(lock.descriptor, LOCK_EX) == 0;
    }
    e2e::program_folder holding = folder;
    holding.exe = std::getenv("MATICE_HOLD_FILE");
    e2e::run_options hold;
    hold.arguments = {"outputs\\" + file, "30", "lock"};
    hold.working_folder = folder.home;
    hold.keep_input_open = true;
    hold.timeout = 60;
    e2e::start(lock.holder, holding, hold);
    bool held = e2e::wait_for_shown(lock.holder, "holding", 20);
    why = "hold_file.exe did not lock the file: " + lock.holder.result.err;
    return held;
}

// Gives the lock up; false when that failed.
bool let_go(held_lock &lock)
{
    if (lock.descriptor >= 0) {
        int descriptor = lock.descriptor;
        lock.descriptor = -1;
        return close(descriptor) == 0;
    }
    if (close(lock.holder.input) != 0)
        return false;
    lock.holder.input = -1;
    return e2e::finish(lock.holder).status == 0;
}

// The program waits in a call that takes a lock (flock, or fcntl with
// F_SETLKW), as /proc shows it; false when it ends or seconds pass first.
bool waits_for_a_lock(e2e::process &p, double seconds)
{
    return e2e::wait_for_call(p, seconds, [](const e2e::system_call &call) {
        unsigned long command = call.arguments[1];
        return call.number == SYS_flock ||
               (call.number == SYS_fcntl && (command == F_SETLKW || command == F_OFD_SETLKW));
    });
}

struct locked_case {
    const char *name;
    std::string keys;
    std::string file; // the file locked, beside VYSLEDOK.TXT
    std::string out;
    std::string after;
};

// Each file the run may write holds earlier reports. The run says that it
// waits and leaves the file as it was (an overwrite does not empty it
// before it holds the lock); once the lock is given up, after the message
// has come, it writes its report. Where /proc shows it (the Linux build),
// the run is seen waiting in the lock's call.
TEST(Lock, WaitsWhileTheResultFileIsLocked)
{
    std::string why;
    bool calls = !e2e::windows_build();
    if (calls && !e2e::calls_shown(why))
        E2E_MISSING(why);
    const char *holder = std::getenv("MATICE_HOLD_FILE");
    if (!calls && (holder == nullptr || holder[0] == '\0'))
        E2E_MISSING("MATICE_HOLD_FILE names no hold_file.exe");
    const std::string old(300, 'o');
    const std::string other = e2e::name_prompt + e2e::menu_about("vysl.txt") + volba;
    // clang-format off
    const locked_case cases[] = {
        {"choice 1", "1\n", "VYSLEDOK.TXT", asked + volba + e2e::lock_wait("VYSLEDOK.TXT"), native(e2e::saved)},
        {"choice 2", "2\n", "VYSLEDOK.TXT", asked + volba + e2e::lock_wait("VYSLEDOK.TXT"), old + native(e2e::saved)},
        {"choice 3, a name that exists, then 1", "3\nvysl\n1\n", "vysl.txt",
             asked + volba + other + e2e::lock_wait("vysl.txt"), native(e2e::saved)},
    };
    // clang-format on
    for (const locked_case &c : cases) {
        SCOPED_TRACE(c.name);
        e2e::program_folder folder = e2e::make_program_folder();
        e2e::write_file(e2e::outputs(folder) + "/VYSLEDOK.TXT", old);
        e2e::write_file(e2e::outputs(folder) + "/vysl.txt", old);
        held_lock lock;
        ASSERT_TRUE(hold_lock(lock, folder, c.file, why)) << why;
        e2e::run_options options;
        options.input = c.keys;
        options.timeout = 40;
        e2e::process p;
        e2e::start(p, folder, options);
        bool told = e2e::wait_for_shown(p, native(c.out), 30);
        bool waited = !calls || waits_for_a_lock(p, 10);
        std::string meanwhile;
        EXPECT_TRUE(e2e::read_file(e2e::outputs(folder) + "/" + c.file, meanwhile));
        EXPECT_TRUE(let_go(lock)) << "the lock was not given up cleanly";
        EXPECT_TRUE(told) << "it did not say that it waits; it showed: " << p.result.out;
        EXPECT_TRUE(waited) << "it did not wait for the lock";
        EXPECT_TRUE(meanwhile == old)
            << "while waiting, the file held " << meanwhile.size() << " bytes";
        e2e::run_result result = e2e::finish(p);
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, native(c.out));
        std::map<std::string, std::string> after = {{"VYSLEDOK.TXT", old}, {"vysl.txt", old}};
        after[c.file] = c.after;
        EXPECT_TRUE(e2e::same_entries(e2e::output_files(folder), after));
    }
}

} // namespace
