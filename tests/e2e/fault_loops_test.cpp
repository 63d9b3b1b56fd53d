// Every fault in turn, and what the program promises under each.
//
// Each run of a small table (runs, below) is traced once with strace, and
// then run again for each of its system calls: once for each error that
// call really meets there (error_table), with that one call failing; once
// killed at it; and, for the dialogue and the final wait typed at a
// terminal, once for each signal a user or a shell sends, delivered at it.
// The old files differ from the report in every byte, one longer than it
// and one shorter, so that any byte written over them shows.
//
// What every one of those runs must show:
// 1. The fault reached it: a row whose fault was never injected fails.
// 2. It ended by itself, within its time.
// 3. Status 0: no message, and the whole report saved (an append: after
//    the old bytes). Status 1: exactly one of its messages, and every file
//    as it was. (A run that could not see VYSLEDOK.TXT may append to it
//    unasked: nothing is lost.)
// 4. Saved means on the disk: each file it wrote flushed after its last
//    write, before its close and before it takes a name; each folder whose
//    entries changed flushed after them, unless the folder cannot be opened
//    or its file system does not flush folders.
// 5. A file removed only while the run holds it open, so that its lock
//    still keeps out another run.
// 6. The terminal's settings as they were, at the end and at each stop.
// 7. Killed at any call: the result file as before or whole (a new file
//    may be left empty); a new file of its own that had not yet taken the
//    name may stay beside it, holding a beginning of the report.
// 8. SIGINT, SIGTERM or SIGHUP end the run by that signal, the result file
//    as before or whole; after SIGTSTP and fg, or a SIGCONT, it goes on,
//    waits for its key and ends with status 0.
// Faults the loops still find and that are not mended are listed in
// known_faults with what each costs: a run that meets one and nothing
// else counts as known, and an entry that no run meets any more fails.
// Each test prints its table of the calls tried and of the runs that
// failed, and keeps it in MATICE_LOOP_TABLES. The strace log's parser, the
// order checks (4, 5) and the typing at the terminal are in trace.h.
#include "harness.h"
#include "texts.h"
#include "trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using files = std::map<std::string, std::string>;

// What the run does with the file that keeps its report.
enum keeping { creates, appends, overwrites, refuses };

// One run of the table. Paths are relative to the program's folder; an
// entry "-> target" is a symbolic link, "/" a folder.
struct loop_run {
    const char *name;
    const char *input; // MATICE.TXT
    std::vector<std::pair<std::string, std::string>> before;
    const char *keys;   // the dialogue's lines, on standard input
    const char *result; // the file that keeps the report
    keeping kind;
};

const char bad_input[] = "2 3\n1 2 3\n4 x 6\n3 2\n7 8\n9 10\n11 12\n";
// Earlier files that differ from the report in every byte, so that any
// byte written over them shows: one longer than the report, so that an
// overwrite cut short shows, and one shorter, which an overwrite makes
// longer.
const std::string old(2 * e2e::saved.size() + 100, '#');
const std::string other(e2e::saved.size() / 3, '@');

// clang-format off
const loop_run runs[] = {
    {"FirstRun",          e2e::example_input, {},                                          "",
        "outputs/VYSLEDOK.TXT", creates},
    {"FirstRunThroughALink", e2e::example_input, {{"kept", "/"},
                                                  {"outputs/VYSLEDOK.TXT", "-> ../kept/report.txt"}}, "",
        "kept/report.txt", creates},
    {"Overwrite",         e2e::example_input, {{"outputs/VYSLEDOK.TXT", old}},              "1\n",
        "outputs/VYSLEDOK.TXT", overwrites},
    {"Append",            e2e::example_input, {{"outputs/VYSLEDOK.TXT", old}},              "2\n",
        "outputs/VYSLEDOK.TXT", appends},
    {"NewName",           e2e::example_input, {{"outputs/VYSLEDOK.TXT", old}},              "3\nnova\n",
        "outputs/nova.txt", creates},
    {"NameThatExistsThen1", e2e::example_input, {{"outputs/VYSLEDOK.TXT", old},
                                                 {"outputs/stara.txt", other}},               "3\nstara\n1\n",
        "outputs/stara.txt", overwrites},
    {"NameThatExistsThen2", e2e::example_input, {{"outputs/VYSLEDOK.TXT", old},
                                                 {"outputs/stara.txt", other}},             "3\nstara\n2\n",
        "outputs/stara.txt", appends},
    {"RefusedInput",      bad_input,          {{"outputs/VYSLEDOK.TXT", old}},              "",
        "outputs/VYSLEDOK.TXT", refuses},
};
// clang-format on

// Names the run in the tests' messages.
void PrintTo(const loop_run &run, std::ostream *out)
{
    *out << run.name;
}

std::string saved_form()
{
    return e2e::native(e2e::saved);
}

// The program's folder as the run finds it: outputs/ and kept/ made again.
void lay_out(const e2e::program_folder &folder, const loop_run &run)
{
    std::error_code error;
    fs::remove_all(folder.root + "/outputs", error);
    fs::remove_all(folder.root + "/kept", error);
    for (const auto &entry : run.before) {
        std::string path = folder.root + "/" + entry.first;
        if (entry.second == "/") {
            fs::create_directories(path, error);
        } else if (entry.second.rfind("-> ", 0) == 0) {
            fs::create_directories(fs::path(path).parent_path(), error);
            fs::create_symlink(entry.second.substr(3), path, error);
        } else {
            e2e::write_file(path, entry.second);
        }
        if (error)
            ADD_FAILURE() << "laying out " << path << ": " << error.message();
    }
}

bool on_terminal(const std::string &path)
{
    return path == "/dev/tty" || path.rfind("/dev/pts/", 0) == 0;
}

// Where a call is made, as far as its errors go.
enum call_place {
    anywhere,
    creating, // an open that may create the file
    console,  // standard input, output or error, or the terminal
    input,    // the input file
    locking,  // fcntl taking a lock
    trying,   // a lock tried without waiting
};

bool is_at(const e2e::system_call &call, call_place place)
{
    std::string path = e2e::descriptor_path(call);
    switch (place) {
    case anywhere:
        return true;
    case creating:
        return call.shown.find("O_CREAT") != std::string::npos;
    case console:
        return call.shown.rfind("0<", 0) == 0 || call.shown.rfind("1<", 0) == 0 ||
               call.shown.rfind("2<", 0) == 0 || on_terminal(path);
    case input:
        return path.find("/inputs/") != std::string::npos;
    case locking:
        return call.shown.find("SETLK") != std::string::npos;
    case trying:
        return call.shown.find("LOCK_NB") != std::string::npos;
    }
    return false;
}

// The errors that a call can meet where the program makes it: a full
// disk, a quota, a size limit, a disk or a terminal gone, a signal, a lock
// nobody serves, a folder that may not be read. The first row of the call
// that holds there counts; calls not named here (memory, signals, clocks)
// do not fail so.
struct error_row {
    const char *names; // blank-separated
    call_place place;
    const char *errors;
};

// clang-format off
const error_row error_table[] = {
    {"open openat",                            creating, "EIO ENOSPC EDQUOT EACCES"},
    {"open openat",                            anywhere, "EIO EACCES"},
    {"mkdir mkdirat",                          anywhere, "EIO ENOSPC EDQUOT EACCES"},
    {"flock",                                  trying,   "EAGAIN ENOLCK EINTR"},
    {"flock",                                  anywhere, "ENOLCK EINTR"},
    {"fcntl",                                  locking,  "ENOLCK EINTR"},
    {"fstat newfstatat stat lstat statx lseek", anywhere, "EIO"},
    {"fallocate",                              anywhere, "ENOSPC EDQUOT EFBIG EOPNOTSUPP EINTR EIO"},
    {"ftruncate truncate",                     anywhere, "EIO EINTR"},
    {"write writev pwrite64 pwritev",          console,  "EIO"},
    {"write writev pwrite64 pwritev",          anywhere, "ENOSPC EDQUOT EFBIG EIO"},
    {"fsync fdatasync",                        anywhere, "EIO ENOSPC EDQUOT"},
    {"close",                                  console,  "EIO EINTR"},
    {"close",                                  input,    "EIO EINTR"},
    {"close",                                  anywhere, "EIO ENOSPC EDQUOT EINTR"},
    {"unlink unlinkat",                        anywhere, "EIO"},
    {"rename renameat renameat2 link linkat",  anywhere, "EIO ENOSPC EDQUOT"},
    {"read",                                   console,  "EIO EINTR"},
    {"read",                                   anywhere, "EIO"},
    {"readlink readlinkat",                    anywhere, "ENOENT EACCES"},
    {"ioctl",                                  anywhere, "EIO"},
};
// clang-format on

std::vector<std::string> words_of(const std::string &text)
{
    std::vector<std::string> words;
    std::istringstream split(text);
    for (std::string word; split >> word;)
        words.push_back(word);
    return words;
}

std::vector<std::string> errors_of(const e2e::system_call &call)
{
    for (const error_row &row : error_table) {
        std::vector<std::string> names = words_of(row.names);
        if (std::find(names.begin(), names.end(), call.name) != names.end() &&
            is_at(call, row.place))
            return words_of(row.errors);
    }
    return {};
}

// The messages of the program, whole.
const std::regex
    message("Subor MATICE\\.TXT[^\n]*\n|Matice sa nedaju nasobit!|"
            "Nepodarila sa zistit cesta k exe-suboru\\.\n|Cesta k exe-suboru je prilis dlha\\.\n|"
            "Subor [^ \n]+ sa nepodarilo otvorit\\.\n|Do suboru [^ \n]+ sa nepodarilo zapisat\\.\n|"
            "\nVstup sa skoncil, vysledok sa neulozil\\.\n");
const std::regex folder_message("_mkdir error: [^\n]*\n");

// out is what a run writes before its end, up to some byte, and then one
// message; or a prefix of it, and the message on standard error.
bool one_message(const std::string &out, const std::string &err, const std::string &base)
{
    size_t common = 0;
    while (common < out.size() && common < base.size() && out[common] == base[common])
        common++;
    if (!err.empty())
        return common == out.size() && std::regex_match(err, folder_message);
    for (size_t at = 0; at <= common; at++)
        if (std::strchr("SDMNC\n", out[at]) != nullptr &&
            std::regex_match(out.begin() + long(at), out.end(), message))
            return true;
    return false;
}

// What the program says while it waits for a lock another program holds:
// no message of a failure.
const std::regex lock_wait("Subor [^ \n]+ pouziva iny program, cakam, kym ho uvolni\\.\n");

std::string without_lock_wait(const std::string &out)
{
    return std::regex_replace(out, lock_wait, "");
}

// What a run left: every entry below the program's folder but the
// executable and the result file, and the result file.
struct left_state {
    files rest;
    bool result_there = false;
    std::string result;
};

left_state state_of(const e2e::program_folder &folder, const loop_run &run)
{
    left_state state;
    state.rest = e2e::snapshot(folder.root, folder.exe);
    state.rest.erase(run.result);
    std::string path = folder.root + "/" + run.result;
    struct stat status;
    state.result_there = lstat(path.c_str(), &status) == 0;
    if (state.result_there && !e2e::read_file(path, state.result))
        state.result = "<unreadable>";
    return state;
}

// The rest as before. A run makes its outputs folder before anything else,
// so a folder made empty where there was none counts as none.
testing::AssertionResult same_rest(files after, const files &before)
{
    auto made = after.find("outputs");
    if (made != after.end() && before.count("outputs") == 0 &&
        made->second.find("<folder>") != std::string::npos)
        after.erase(made);
    return e2e::same_entries(after, before);
}

// Each byte of file is the old file's or the report's at its place: an
// overwrite cut short, never padded or mixed with anything else.
bool from_either(const std::string &file, const std::string &old_file, const std::string &report)
{
    if (file.size() > std::max(old_file.size(), report.size()))
        return false;
    for (size_t i = 0; i < file.size(); i++)
        if (!(i < old_file.size() && file[i] == old_file[i]) &&
            !(i < report.size() && file[i] == report[i]))
            return false;
    return true;
}

// The result file after a whole save.
std::string whole(const loop_run &run, const left_state &before)
{
    return (run.kind == appends ? before.result : "") + saved_form();
}

std::string describe(const left_state &state)
{
    if (!state.result_there)
        return "not there";
    std::ostringstream text;
    text << state.result.size() << " bytes";
    return text.str();
}

// What one traced run did.
struct traced_run {
    e2e::run_result result;
    std::string log;
    bool settings_kept = false;
    bool injected = false; // the trace shows the fault injected
    bool key_typed = false;
    std::vector<std::string> problems; // seen while it ran (a signal loop's stops)
};

// strace as a detached grandchild (-DD): the program keeps the pid the
// harness started, in its process group, so that its system calls, its
// stops and its end are seen as a shell sees them.
std::vector<std::string> strace_words(const std::string &strace, const std::string &log,
                                      const std::string &injection)
{
    std::vector<std::string> words = {strace, "-DD", "-f", "-q", "-y", "-s", "1024", "-o", log};
    if (!injection.empty()) {
        words.push_back("-e");
        words.push_back("inject=" + injection);
    }
    return words;
}

// A run with the dialogue's lines on standard input and the pty as its
// controlling terminal; a key is typed once the program waits for one.
traced_run run_with_key(const e2e::program_folder &folder, const loop_run &run,
                        const std::string &strace, const std::string &log,
                        const std::string &injection)
{
    traced_run traced;
    e2e::run_options options;
    options.prefix = strace_words(strace, log, injection);
    options.input = run.keys;
    options.terminal = true;
    options.timeout = 10;
    e2e::process p;
    e2e::start(p, folder, options);
    if (e2e::wait_for_terminal_read(p, options.timeout)) {
        e2e::type(p, "k");
        traced.key_typed = true;
    }
    traced.result = e2e::finish(p);
    traced.settings_kept = e2e::same_settings(e2e::terminal_settings(p), p.terminal_before);
    traced.log = e2e::whole_trace(log);
    traced.injected = traced.log.find("(INJECTED)") != std::string::npos ||
                      traced.log.find("+++ killed by SIGKILL") != std::string::npos;
    return traced;
}

// A row of a table: one kind of call tried in one run.
struct row {
    std::string run, call, variants;
    int calls = 0, tried = 0, reached = 0, failed = 0, known = 0;
};

struct table {
    std::string title;
    std::vector<row> rows;
    std::vector<std::string> failures, known;
    int calls_listed = 0;

    row &at(const std::string &run, const std::string &call, const std::string &variants)
    {
        for (row &r : rows)
            if (r.run == run && r.call == call)
                return r;
        rows.push_back({run, call, variants});
        return rows.back();
    }
};

// Printed, and kept in MATICE_LOOP_TABLES for the stage to show.
void print(const table &t)
{
    std::ostringstream text;
    text << t.title << " (" << t.calls_listed << " calls in the trace)\n";
    text << "  " << std::left << std::setw(22) << "run" << std::setw(16) << "call" << std::right
         << std::setw(6) << "calls" << std::setw(7) << "runs" << std::setw(9) << "reached"
         << std::setw(8) << "failed" << std::setw(7) << "known"
         << "  with\n";
    int tried = 0, failed = 0, known = 0;
    for (const row &r : t.rows) {
        text << "  " << std::left << std::setw(22) << r.run << std::setw(16) << r.call << std::right
             << std::setw(6) << r.calls << std::setw(7) << r.tried << std::setw(9) << r.reached
             << std::setw(8) << r.failed << std::setw(7) << r.known << "  " << r.variants << "\n";
        tried += r.tried;
        failed += r.failed;
        known += r.known;
    }
    text << "  " << tried << " runs, " << failed << " failed, " << known
         << " with a known fault not mended\n";
    for (const std::string &failure : t.failures)
        text << "  FAILED " << failure << "\n";
    for (const std::string &fault : t.known)
        text << "  KNOWN, NOT MENDED " << fault << "\n";
    std::cout << text.str() << std::flush;
#ifdef MATICE_LOOP_TABLES
    std::error_code error;
    fs::create_directories(MATICE_LOOP_TABLES, error);
    std::string name = t.title;
    std::replace(name.begin(), name.end(), ' ', '-');
    std::replace(name.begin(), name.end(), '/', '-');
    std::ofstream kept(std::string(MATICE_LOOP_TABLES) + "/" + name + ".txt");
    kept << text.str();
#endif
}

// text with the program's folder shown as "..."
std::string shown(std::string text, const e2e::program_folder &folder)
{
    for (size_t at = text.find(folder.root); at != std::string::npos;
         at = text.find(folder.root, at))
        text.replace(at, folder.root.size(), "...");
    return text;
}

// A call as the tables name it: "write #3 (write(3<.../VYSLEDOK.TXT>, ...)".
std::string shown(const e2e::system_call &call, const e2e::program_folder &folder)
{
    static const std::regex working_folder("AT_FDCWD<[^>]*>");
    std::string arguments = std::regex_replace(call.shown, working_folder, "AT_FDCWD");
    return call.name + " #" + std::to_string(call.nth) + " (" + call.name + "(" +
           shown(arguments, folder).substr(0, 60) + "))";
}

std::string joined(const std::vector<std::string> &words)
{
    std::string text;
    for (const std::string &word : words)
        text += (text.empty() ? "" : ",") + word;
    return text;
}

// Faults the loops still find in the program, each with what it costs. A
// run that meets one of them, and nothing else, counts as known rather than
// failed, and each table names them. An entry that no run of its kinds
// meets any more fails the test, so that a mended fault leaves the list.
struct known_fault {
    std::vector<keeping> kinds;
    const char *call;    // the call that fails
    const char *errors;  // with one of these
    const char *problem; // a part of each problem the checks see
    const char *what;    // what it costs
};

const known_fault known_faults[] = {
    {{overwrites},
     "fsync",
     "EIO ENOSPC EDQUOT",
     "status 1, and the result file holds the whole report",
     "the flush of the folder fails once the new file has the old one's name: the old file cannot "
     "be put back; the message says not written, and the file holds the whole new report"},
    {{overwrites},
     "readlink",
     "ENOENT EACCES",
     "status 1, and the result file holds the whole report",
     "the way to the folder cannot be followed for its flush once the new file has the old one's "
     "name: the message says not written, and the file holds the whole new report"},
    {{overwrites},
     "openat",
     "EIO",
     "status 1, and the result file holds the whole report",
     "the folder cannot be opened for its flush once the new file has the old one's name: the "
     "message says not written, and the file holds the whole new report"},
};

// The known fault that explains all of problems, or nullptr.
const known_fault *known_for(keeping kind, const e2e::system_call &call, const std::string &error,
                             const std::vector<std::string> &problems)
{
    for (const known_fault &fault : known_faults) {
        std::vector<std::string> errors = words_of(fault.errors);
        bool applies =
            std::find(fault.kinds.begin(), fault.kinds.end(), kind) != fault.kinds.end() &&
            call.name == fault.call &&
            std::find(errors.begin(), errors.end(), error) != errors.end();
        for (const std::string &problem : problems)
            applies = applies && problem.find(fault.problem) != std::string::npos;
        if (applies)
            return &fault;
    }
    return nullptr;
}

class FaultLoop : public e2e::Traced, public testing::WithParamInterface<loop_run> {
  protected:
    // The run once without a fault: its calls, its console text and what
    // it leaves, for the runs with a fault to be held against.
    void list_calls()
    {
        const loop_run &run = GetParam();
        ASSERT_EQ(e2e::saved.find_first_of("#@"), std::string::npos) << "the old files' bytes";
        folder = e2e::make_program_folder(run.input);
        log = e2e::make_folder() + "/trace.log";
        lay_out(folder, run);
        before = state_of(folder, run);
        traced_run clean = run_with_key(folder, run, strace, log, "");
        ASSERT_FALSE(clean.result.timed_out) << "the run without a fault did not end";
        ASSERT_TRUE(clean.result.exited) << "signal " << clean.result.signal;
        ASSERT_EQ(clean.result.status, run.kind == refuses ? 1 : 0) << clean.result.out;
        ASSERT_EQ(clean.result.err, "");
        left_state after = state_of(folder, run);
        ASSERT_TRUE(same_rest(after.rest, before.rest));
        if (run.kind == refuses)
            ASSERT_EQ(describe(after), describe(before));
        else
            ASSERT_TRUE(after.result_there && after.result == whole(run, before))
                << "the run without a fault left " << describe(after);
        base = clean.result.out;
        if (run.kind == refuses) {
            // What comes before the refusal.
            std::smatch found;
            ASSERT_TRUE(std::regex_search(base, found, message)) << base;
            base.resize(size_t(found.position(0)));
        }
        calls = e2e::calls_in(clean.log);
        ASSERT_FALSE(calls.empty()) << "no calls in the trace:\n" << clean.log;
        // exit_group ends the run whatever happens at it.
        calls.erase(std::remove_if(calls.begin(), calls.end(),
                                   [](const e2e::system_call &call) {
                                       return call.name == "exit_group" || call.name == "execve";
                                   }),
                    calls.end());
    }

    // The checks of one run with a fault; what is wrong, or nothing.
    std::vector<std::string> check_failed_call(const traced_run &traced,
                                               const e2e::system_call &call,
                                               const std::string &error) const
    {
        const loop_run &run = GetParam();
        std::vector<std::string> problems;
        const e2e::run_result &result = traced.result;
        left_state after = state_of(folder, run);
        if (result.timed_out)
            problems.push_back("did not end within its time (waiting for something?)");
        else if (!result.exited)
            problems.push_back(std::string("ended by ") + strsignal(result.signal));
        // A terminal answers EIO once it is hung up, to every call: its
        // settings are nobody's then.
        bool terminal_gone = call.name == "ioctl" && error == "EIO";
        if (!traced.settings_kept && !terminal_gone)
            problems.push_back("the terminal's settings changed");
        bool unasked = result.exited && result.status == 0 && appended_unasked(after);
        testing::AssertionResult rest = same_rest(after.rest, before.rest);
        if (!rest && !unasked)
            problems.push_back(std::string("another file changed: ") + rest.message());
        // A failed write to the console may have been the message itself.
        bool console_write = call.name == "write" &&
                             (call.shown.rfind("1<", 0) == 0 || call.shown.rfind("2<", 0) == 0);
        // A console that could not take the text makes status 1, the
        // report saved all the same.
        bool unshown = console_write && result.exited && result.status == 1 && saved_whole(after);
        if (result.exited && result.status == 0)
            check_saved(result, after, unasked, problems);
        else if (result.exited && result.status == 1 && !unshown)
            check_refused(result, after, console_write, problems);
        else if (result.exited && result.status != 1)
            problems.push_back("status " + std::to_string(result.status));
        std::string result_path = folder.root + "/" + run.result;
        std::vector<e2e::system_call> made_calls = e2e::calls_in(traced.log);
        e2e::check_removals(made_calls, problems);
        if (unasked)
            e2e::check_flushes(made_calls, folder.root + "/outputs", false, problems);
        else if (result.exited && (result.status == 0 || unshown))
            e2e::check_flushes(made_calls, fs::path(result_path).parent_path().string(),
                               !before.result_there, problems);
        return problems;
    }

    // The result file holds the whole report, written over or after the
    // old bytes as the run asked.
    bool saved_whole(const left_state &after) const
    {
        const loop_run &run = GetParam();
        return run.kind != refuses && after.result_there &&
               (after.result == whole(run, before) || after.result == before.result + saved_form());
    }

    // A run that could not see VYSLEDOK.TXT (a failed stat) takes it for
    // not there and appends to it unasked, leaving the file of the dialogue
    // alone: nothing is lost.
    bool appended_unasked(const left_state &after) const
    {
        auto first = before.rest.find("outputs/VYSLEDOK.TXT");
        if (first == before.rest.end() || after.result_there != before.result_there ||
            after.result != before.result)
            return false;
        files expected = before.rest;
        expected[first->first] += saved_form();
        return same_rest(after.rest, expected);
    }

    // Status 0: the whole report saved, and no message. A file it could not
    // see it may have appended to unasked.
    void check_saved(const e2e::run_result &result, const left_state &after, bool unasked,
                     std::vector<std::string> &problems) const
    {
        const loop_run &run = GetParam();
        bool kept =
            unasked || (after.result_there && (after.result == whole(run, before) ||
                                               after.result == before.result + saved_form()));
        if (run.kind == refuses)
            problems.push_back("status 0 for a refused input");
        else if (!kept)
            problems.push_back("status 0, but the result file holds " + describe(after) +
                               " (whole: " + std::to_string(whole(run, before).size()) + ")");
        if (!result.err.empty() || std::regex_search(result.out, message))
            problems.push_back("status 0, but it said: " +
                               result.out.substr(std::min(result.out.size(), base.size())) +
                               result.err);
    }

    // Status 1: the result file as before, and one message.
    void check_refused(const e2e::run_result &result, const left_state &after, bool console_write,
                       std::vector<std::string> &problems) const
    {
        const loop_run &run = GetParam();
        std::string full = whole(run, before);
        if (after.result_there && after.result == full)
            problems.push_back("status 1, and the result file holds the whole report");
        else if (after.result_there && !from_either(after.result, before.result, full))
            problems.push_back("status 1, and the result file holds " + describe(after) +
                               " with bytes that neither the old file nor the report holds there");
        else if (after.result_there != before.result_there || after.result != before.result)
            problems.push_back("status 1, and the result file holds " + describe(after) +
                               ", before " + describe(before));
        if (!console_write && !one_message(without_lock_wait(result.out), result.err, base))
            problems.push_back("status 1 without exactly one message: " +
                               result.out.substr(std::min(result.out.size(), base.size())) +
                               result.err);
    }

    // The result file after a kill: as before, or whole; a file made
    // anew may be left empty; an overwrite may be cut, each byte the old
    // file's or the report's at that place.
    std::vector<std::string> check_killed(const traced_run &traced) const
    {
        const loop_run &run = GetParam();
        std::vector<std::string> problems;
        left_state after = state_of(folder, run);
        if (traced.result.timed_out)
            problems.push_back("did not end within its time");
        // A run killed before its new file took the result's name may leave
        // that file beside it, holding a beginning of the report: nothing
        // of the user's, and the next run removes it.
        files rest = after.rest;
        std::string folder_of_result = fs::path(run.result).parent_path().string() + "/";
        for (auto entry = rest.begin(); entry != rest.end();) {
            std::string content;
            bool left_new = before.rest.count(entry->first) == 0 &&
                            entry->first.rfind(folder_of_result, 0) == 0 &&
                            e2e::read_file(folder.root + "/" + entry->first, content) &&
                            saved_form().rfind(content, 0) == 0;
            entry = left_new ? rest.erase(entry) : std::next(entry);
        }
        testing::AssertionResult same = same_rest(rest, before.rest);
        if (!same)
            problems.push_back(std::string("another file changed: ") + same.message());
        // An overwrite is whole or not at all, a kill at any call included.
        bool as_before = after.result_there == before.result_there && after.result == before.result;
        std::string full = whole(run, before);
        bool kept =
            as_before || (run.kind != refuses && after.result_there && after.result == full);
        if (!kept && run.kind == creates)
            kept = after.result_there && after.result.empty();
        if (!kept)
            problems.push_back("the result file holds " + describe(after) + ", before " +
                               describe(before) + ", whole " + std::to_string(full.size()));
        return problems;
    }

    e2e::program_folder folder;
    std::string log, base;
    left_state before;
    std::vector<e2e::system_call> calls;
};

std::string run_name(const testing::TestParamInfo<loop_run> &info)
{
    return info.param.name;
}

// Each call of each kind that can fail, failing with each of its errors.
TEST_P(FaultLoop, EachCallFails)
{
    ASSERT_NO_FATAL_FAILURE(list_calls());
    const loop_run &run = GetParam();
    table t;
    t.title = std::string("faults ") + run.name;
    t.calls_listed = int(calls.size());
    std::vector<const known_fault *> met;
    for (const e2e::system_call &call : calls) {
        std::vector<std::string> errors = errors_of(call);
        if (errors.empty())
            continue;
        row &r = t.at(run.name, call.name, joined(errors));
        r.calls++;
        for (const std::string &error : errors) {
            lay_out(folder, run);
            std::string injection =
                call.name + ":error=" + error + ":when=" + std::to_string(call.nth);
            traced_run traced = run_with_key(folder, run, strace, log, injection);
            std::vector<std::string> problems = check_failed_call(traced, call, error);
            if (!traced.injected)
                problems.push_back("the fault was never injected");
            r.tried++;
            r.reached += traced.injected ? 1 : 0;
            if (problems.empty())
                continue;
            std::string what = std::string(run.name) + ": " + shown(call, folder) + " " + error +
                               ": " + shown(joined(problems), folder);
            const known_fault *known = known_for(run.kind, call, error, problems);
            if (known != nullptr) {
                r.known++;
                met.push_back(known);
                t.known.push_back(what);
                continue;
            }
            r.failed++;
            t.failures.push_back(what);
            ADD_FAILURE() << what;
        }
    }
    for (const known_fault &fault : known_faults) {
        bool applies =
            std::find(fault.kinds.begin(), fault.kinds.end(), run.kind) != fault.kinds.end();
        if (!applies)
            continue;
        if (std::find(met.begin(), met.end(), &fault) == met.end())
            ADD_FAILURE() << "a known fault is met no more; take it off the list: " << fault.what;
        else
            t.known.push_back(std::string("fault: ") + fault.what);
    }
    print(t);
}

// Killed at each call, whatever its kind.
TEST_P(FaultLoop, KilledAtEachCall)
{
    ASSERT_NO_FATAL_FAILURE(list_calls());
    const loop_run &run = GetParam();
    table t;
    t.title = std::string("kills ") + run.name;
    t.calls_listed = int(calls.size());
    for (const e2e::system_call &call : calls) {
        row &r = t.at(run.name, call.name, "SIGKILL");
        r.calls++;
        lay_out(folder, run);
        std::string injection = call.name + ":signal=KILL:when=" + std::to_string(call.nth);
        traced_run traced = run_with_key(folder, run, strace, log, injection);
        std::vector<std::string> problems = check_killed(traced);
        if (!traced.injected)
            problems.push_back("never killed there");
        r.tried++;
        r.reached += traced.injected ? 1 : 0;
        if (problems.empty())
            continue;
        r.failed++;
        std::string what = std::string(run.name) + ": killed at " + call.name + " #" +
                           std::to_string(call.nth) + ": " + joined(problems);
        t.failures.push_back(what);
        ADD_FAILURE() << what;
    }
    print(t);
}

INSTANTIATE_TEST_SUITE_P(Runs, FaultLoop, testing::ValuesIn(runs), run_name);

// The dialogue typed at the terminal (choice 3, a name that exists, then
// 2), the final wait, a Ctrl+Z there and fg, then the key; the program as
// a shell's foreground job.
const loop_run typed_run = {
    "Typed", e2e::example_input,  {{"outputs/VYSLEDOK.TXT", old}, {"outputs/stara.txt", other}},
    "",      "outputs/stara.txt", appends};

const std::vector<e2e::typed_line> typed_lines = {
    {e2e::volba, "3\n"}, {e2e::name_prompt, "stara\n"}, {e2e::volba, "2\n"}};

// The typed run under strace with injection, typed as a user would.
traced_run drive_typed_run(const e2e::program_folder &folder, const std::string &strace,
                           const std::string &log, const std::string &injection)
{
    e2e::typed_dialogue typed =
        e2e::type_dialogue(folder, strace_words(strace, log, injection), log, typed_lines, 15);
    traced_run traced;
    traced.result = typed.result;
    traced.settings_kept = typed.settings_kept;
    traced.key_typed = typed.key_typed;
    traced.problems = typed.problems;
    traced.log = e2e::whole_trace(log);
    return traced;
}

// The trace shows call made (its name, as often as in the run it came from).
bool made_in(const std::string &log, const e2e::system_call &call)
{
    std::vector<e2e::system_call> calls = e2e::calls_in(log);
    return std::any_of(calls.begin(), calls.end(), [&call](const e2e::system_call &seen) {
        return seen.name == call.name && seen.nth == call.nth;
    });
}

// How often the trace shows signal name delivered by the kernel: injected
// by strace, or typed (Ctrl+Z).
int deliveries(const std::string &log, const std::string &name)
{
    std::string line = "--- SIG" + name + " {si_signo=SIG" + name + ", si_code=SI_KERNEL";
    int count = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
        count++;
    return count;
}

// The checks of a typed run with signal_number delivered: SIGINT, SIGTERM
// and SIGHUP end it by that signal; after SIGTSTP and SIGCONT it goes on,
// waits for its key and ends with status 0.
std::vector<std::string> check_signalled(const traced_run &traced, int signal_number,
                                         const e2e::program_folder &folder,
                                         const left_state &before)
{
    const loop_run &run = typed_run;
    std::vector<std::string> problems = traced.problems;
    const e2e::run_result &result = traced.result;
    bool ends_it = signal_number != SIGTSTP && signal_number != SIGCONT;
    std::string ending = result.exited ? "status " + std::to_string(result.status)
                                       : std::string("ended by ") + strsignal(result.signal);
    if (result.timed_out)
        problems.push_back("did not end within its time");
    else if (ends_it && (result.exited || result.signal != signal_number))
        problems.push_back("did not end by the signal: " + ending);
    else if (!ends_it && !(result.exited && result.status == 0))
        problems.push_back(ending);
    if (!ends_it && !result.timed_out && !traced.key_typed)
        problems.push_back("the wait ended without its key");
    if (!traced.settings_kept)
        problems.push_back("the terminal's settings changed");
    left_state after = state_of(folder, run);
    testing::AssertionResult rest = same_rest(after.rest, before.rest);
    if (!rest)
        problems.push_back(std::string("another file changed: ") + rest.message());
    bool whole_file = after.result_there && after.result == whole(run, before);
    bool as_before = after.result_there && after.result == before.result;
    if (!whole_file && !(ends_it && as_before))
        problems.push_back("the result file holds " + describe(after));
    return problems;
}

class SignalLoop : public e2e::Traced, public testing::WithParamInterface<int> {};

std::string signal_name(const testing::TestParamInfo<int> &info)
{
    return std::string("SIG") + sigabbrev_np(info.param);
}

// Each signal at each call of the dialogue and of the final wait: SIGINT,
// SIGTERM and SIGHUP end the run by that signal, with the terminal as it
// was and the result file as before or whole; SIGTSTP stops it with the
// shell's settings on the terminal, and after fg it goes on; SIGCONT
// changes nothing. A run that goes on saves the whole report, waits for its
// key after each continue, and ends with status 0 and the terminal as it
// was.
TEST_P(SignalLoop, AtEachCallOfTheDialogueAndTheWait)
{
    const int signal_number = GetParam();
    const std::string name = sigabbrev_np(signal_number);
    const loop_run &run = typed_run;
    e2e::program_folder folder = e2e::make_program_folder(run.input);
    std::string log = e2e::make_folder() + "/trace.log";
    lay_out(folder, run);
    left_state before = state_of(folder, run);
    traced_run clean = drive_typed_run(folder, strace, log, "");
    ASSERT_TRUE(clean.result.exited) << "signal " << clean.result.signal << "\n"
                                     << clean.result.echoed;
    ASSERT_EQ(clean.result.status, 0) << clean.result.echoed;
    ASSERT_TRUE(clean.key_typed);
    ASSERT_TRUE(clean.problems.empty()) << joined(clean.problems);
    ASSERT_TRUE(state_of(folder, run).result == whole(run, before));
    std::vector<e2e::system_call> calls = e2e::calls_in(clean.log);
    // The dialogue begins once the input file is read and closed.
    auto begins = std::find_if(calls.begin(), calls.end(), [](const e2e::system_call &call) {
        return call.name == "close" && call.shown.find("/inputs/MATICE.TXT>") != std::string::npos;
    });
    ASSERT_NE(begins, calls.end()) << clean.log;
    table t;
    t.title = "signals " + name;
    t.calls_listed = int(calls.end() - begins - 1);
    for (auto call = begins + 1; call != calls.end(); ++call) {
        if (call->name == "exit_group")
            continue;
        row &r = t.at("Typed", call->name, "SIG" + name);
        r.calls++;
        lay_out(folder, run);
        std::string injection =
            call->name + ":signal=" + name + ":when=" + std::to_string(call->nth);
        traced_run traced = drive_typed_run(folder, strace, log, injection);
        std::vector<std::string> problems = check_signalled(traced, signal_number, folder, before);
        // The signal delivered once more than in the run without it; a stop
        // or a continue that comes on the heels of another takes its place
        // (the kernel drops a pending SIGCONT at a stop, and the other way
        // round), so for those the call made with it is enough.
        bool merged = signal_number == SIGCONT || signal_number == SIGTSTP;
        bool reached = deliveries(traced.log, name) > deliveries(clean.log, name) ||
                       (merged && made_in(traced.log, *call));
        if (!reached)
            problems.push_back("the signal was never delivered there");
        r.tried++;
        r.reached += reached ? 1 : 0;
        if (problems.empty())
            continue;
        r.failed++;
        std::string what =
            "SIG" + name + " at " + shown(*call, folder) + ": " + shown(joined(problems), folder);
        t.failures.push_back(what);
        ADD_FAILURE() << what;
    }
    print(t);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalLoop,
                         testing::Values(SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT), signal_name);

} // namespace
