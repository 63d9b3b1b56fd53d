// Starts the real executable and collects what it does; see harness.h.
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves declaring it to the program; glibc declares it as well.
extern char **environ; // NOLINT(readability-redundant-declaration)

namespace e2e {

namespace fs = std::filesystem;

const char example_input[] = "2 3\n1 2 3\n4 5 6\n3 2\n7 8\n9 10\n11 12\n";

namespace {

std::string environment_value(const char *name, const char *fallback)
{
    const char *value = std::getenv(name);
    return value != nullptr && value[0] != '\0' ? value : fallback;
}

std::string executable()
{
#ifdef MATICE_BUILT_EXE
    return environment_value("MATICE_EXE", MATICE_BUILT_EXE);
#else
    return environment_value("MATICE_EXE", "");
#endif
}

std::vector<std::string> emulator()
{
    std::vector<std::string> words;
    std::istringstream text(environment_value("MATICE_EMULATOR", ""));
    for (std::string word; text >> word;)
        words.push_back(word);
    return words;
}

std::string line_end()
{
    std::string value = environment_value("MATICE_LINE_END", "lf");
    return value == "crlf" || value == "\r\n" ? "\r\n" : "\n";
}

double now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

#ifndef MATICE_TEST_TIMEOUT
#define MATICE_TEST_TIMEOUT 60
#endif
// The time all runs of one test may take together: well within CTest's
// limit for the test, which then still ends with its own messages.
constexpr double test_time = MATICE_TEST_TIMEOUT * 2.0 / 3.0;

// Seconds left of the running test's time for runs. A test's time starts
// with its first run.
double test_time_left()
{
    static const testing::TestInfo *test = nullptr;
    static double started = 0;
    const testing::TestInfo *current = testing::UnitTest::GetInstance()->current_test_info();
    if (current != test) {
        test = current;
        started = now();
    }
    return started + test_time - now();
}

bool keep_folders()
{
    return std::getenv("MATICE_KEEP") != nullptr;
}

// The folder of the running test's temporary folders: one a test, below the
// build tree, emptied when the test makes its first folder, so that a test
// killed by CTest leaves nothing behind for the next run to trip over.
std::string test_scratch()
{
#ifdef MATICE_E2E_SCRATCH
    fs::path base = MATICE_E2E_SCRATCH;
#else
    fs::path base = fs::temp_directory_path() / "matice-e2e";
#endif
    const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = test == nullptr ? "outside-tests"
                                       : std::string(test->test_suite_name()) + "." + test->name();
    std::replace(name.begin(), name.end(), '/', '_');
    return (base / name).string();
}

// The folders the tests made that are still to be removed.
std::vector<std::string> &made_scratch()
{
    static std::vector<std::string> folders;
    return folders;
}

std::string scratch_folder()
{
    std::string folder = test_scratch();
    std::vector<std::string> &made = made_scratch();
    if (std::find(made.begin(), made.end(), folder) == made.end()) {
        std::error_code error;
        fs::remove_all(folder, error);
        fs::create_directories(folder, error);
        // The program sees its folder with links resolved; so should the tests.
        fs::path resolved = fs::canonical(folder, error);
        if (error) {
            ADD_FAILURE() << "making " << folder << ": " << error.message();
            return "";
        }
        // Others may pass through it: a run as another user reaches its folder.
        fs::permissions(resolved, fs::perms(0755), error);
        made.push_back(folder);
    }
    return fs::canonical(folder).string();
}

class cleanup : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo & /*test*/) override
    {
        if (keep_folders())
            return;
        std::error_code error;
        for (const std::string &folder : made_scratch())
            fs::remove_all(folder, error);
        made_scratch().clear();
    }
};

const bool cleanup_listening = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new cleanup);
    return true;
}();

std::string new_temporary(const char *prefix)
{
    std::string folder = scratch_folder();
    if (folder.empty())
        return ""; // reported when it was made
    std::string pattern = folder + "/" + prefix + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp " << pattern << ": " << std::strerror(errno);
        return "";
    }
    return name.data();
}

void make_folders(const std::string &path)
{
    std::error_code error;
    fs::create_directories(path, error);
    if (error)
        ADD_FAILURE() << "mkdir " << path << ": " << error.message();
}

// Lets every user pass through the folder at path; its other bits stay.
void add_search_permission(const std::string &path)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0 ||
        chmod(path.c_str(), (status.st_mode & 07777) | S_IXUSR | S_IXGRP | S_IXOTH) != 0)
        ADD_FAILURE() << "chmod " << path << ": " << std::strerror(errno);
}

void set_nonblocking(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

void close_fd(int &fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

const char cut_note[] = "\n[e2e harness: cut here, the program wrote more]\n";

// Reads what fd has now into text; closes fd at its end. Past output_cap
// bytes the rest is read and dropped, and text says so.
void drain(int &fd, std::string &text, bool &cut)
{
    char buffer[65536];
    while (fd >= 0) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) {
            // A text longer than output_cap has been cut and says so.
            bool noted = text.size() > output_cap;
            size_t room = noted ? 0 : output_cap - text.size();
            text.append(buffer, std::min(room, size_t(got)));
            if (!noted && size_t(got) > room) {
                cut = true;
                text += cut_note;
            }
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else if (got < 0 && errno == EAGAIN) {
            return;
        } else {
            // End of file; or EIO from a terminal master nobody holds.
            close_fd(fd);
        }
    }
}

void write_pending(process &p)
{
    while (p.input >= 0 && !p.pending.empty()) {
        ssize_t put = write(p.input, p.pending.data(), p.pending.size());
        if (put > 0) {
            p.pending.erase(0, size_t(put));
        } else if (put < 0 && errno == EINTR) {
            continue;
        } else if (put < 0 && errno == EAGAIN) {
            return;
        } else {
            p.pending.clear(); // the program closed its standard input
        }
    }
    if (p.pending.empty() && !p.keep_input_open)
        close_fd(p.input);
}

void record_end(process &p, int wait_status)
{
    p.ended = true;
    p.result.exited = WIFEXITED(wait_status);
    p.result.status = p.result.exited ? WEXITSTATUS(wait_status) : -1;
    p.result.signal = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
    // What it wrote before its end is in the pipes already; children it may
    // have left holding them (an emulator's services) are not waited for.
    drain(p.output, p.result.out, p.result.cut);
    drain(p.error, p.result.err, p.result.cut);
    if (p.master >= 0)
        drain(p.master, p.result.echoed, p.result.cut);
}

// Moves bytes between the pipes and the program until it ends or until.
void pump(process &p, double until)
{
    while (!p.ended && p.pid > 0) {
        pollfd fds[4];
        int count = 0;
        if (p.input >= 0 && !p.pending.empty())
            fds[count++] = {p.input, POLLOUT, 0};
        if (p.output >= 0)
            fds[count++] = {p.output, POLLIN, 0};
        if (p.error >= 0)
            fds[count++] = {p.error, POLLIN, 0};
        if (p.master >= 0)
            fds[count++] = {p.master, POLLIN, 0};
        double left = until - now();
        int wait_ms = left <= 0 ? 0 : left > 0.01 ? 10 : int(left * 1000) + 1;
        if (poll(fds, nfds_t(count), wait_ms) < 0 && errno != EINTR)
            ADD_FAILURE() << "poll: " << std::strerror(errno);
        write_pending(p);
        drain(p.output, p.result.out, p.result.cut);
        drain(p.error, p.result.err, p.result.cut);
        if (p.master >= 0)
            drain(p.master, p.result.echoed, p.result.cut);
        int wait_status;
        if (waitpid(p.pid, &wait_status, WNOHANG) == p.pid)
            record_end(p, wait_status);
        if (now() >= until)
            return;
    }
}

std::vector<char *> pointers(std::vector<std::string> &texts)
{
    std::vector<char *> list;
    list.reserve(texts.size() + 1);
    for (std::string &text : texts)
        list.push_back(text.data());
    list.push_back(nullptr);
    return list;
}

// The test's environment with the given "NAME=value" entries put in.
std::vector<std::string> child_environment(const std::vector<std::string> &changes)
{
    std::vector<std::string> entries;
    for (char **entry = environ; *entry != nullptr; entry++)
        entries.push_back(*entry);
    for (const std::string &change : changes) {
        std::string name = change.substr(0, change.find('=') + 1);
        bool replaced = false;
        for (std::string &entry : entries)
            if (entry.compare(0, name.size(), name) == 0) {
                entry = change;
                replaced = true;
            }
        if (!replaced)
            entries.push_back(change);
    }
    return entries;
}

void say(const char *text)
{
    ssize_t ignored = write(2, text, std::strlen(text));
    (void)ignored;
}

// Ends with the test: a run must not outlive a test killed by CTest.
void end_with(pid_t parent)
{
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
        _exit(126);
}

// The job of run_as_job, in the child: a process group of its own, which a
// foreground job takes the terminal for with SIGTTOU held, as shells do.
[[noreturn]] void become_job(char *const argv[], char *const envp[], int terminal, bool foreground,
                             pid_t shell)
{
    end_with(shell);
    if (setpgid(0, 0) != 0)
        _exit(126);
    if (foreground) {
        sigset_t held, was;
        sigemptyset(&held);
        sigaddset(&held, SIGTTOU);
        if (sigprocmask(SIG_BLOCK, &held, &was) != 0 || tcsetpgrp(terminal, getpid()) != 0 ||
            sigprocmask(SIG_SETMASK, &was, nullptr) != 0)
            _exit(126);
    }
    execve(argv[0], argv, envp);
    say("e2e harness: exec failed\n");
    _exit(127);
}

// Set by SIGUSR1 while the leader of a foreground job is stopped: bg.
volatile sig_atomic_t background_asked = 0;

void ask_background(int /*signal_number*/)
{
    background_asked = 1;
}

// A stopped background job is killed and reported, and this process ends
// with 125. A stopped foreground job stops this process as well, until the
// test continues it as fg would, and is continued with it; or as bg would,
// once the test has asked for it (to_background), with the terminal taken
// back first as a shell does.
void job_stopped(pid_t job, int stop, bool foreground, int terminal)
{
    if (foreground) {
        (void)kill(getpid(), SIGSTOP);
        if (background_asked != 0) {
            background_asked = 0;
            sigset_t held, was;
            sigemptyset(&held);
            sigaddset(&held, SIGTTOU);
            if (sigprocmask(SIG_BLOCK, &held, &was) != 0 || tcsetpgrp(terminal, getpgrp()) != 0 ||
                sigprocmask(SIG_SETMASK, &was, nullptr) != 0)
                say("e2e harness: the terminal could not be taken back\n");
        }
        (void)kill(-job, SIGCONT);
        return;
    }
    say(stop == SIGTTOU   ? "e2e harness: the job was stopped by SIGTTOU\n"
        : stop == SIGTTIN ? "e2e harness: the job was stopped by SIGTTIN\n"
                          : "e2e harness: the job was stopped\n");
    kill(job, SIGKILL);
    int status;
    waitpid(job, &status, 0);
    _exit(125);
}

// What a shell does for "program &", or for a foreground "program": the
// program in a new process group, and this process waiting for it. It ends
// as the job ends.
[[noreturn]] void run_as_job(char *const argv[], char *const envp[], int terminal, bool foreground)
{
    pid_t shell = getpid();
    if (std::signal(SIGUSR1, ask_background) == SIG_ERR)
        _exit(126);
    pid_t job = fork();
    if (job < 0)
        _exit(126);
    if (job == 0)
        become_job(argv, envp, terminal, foreground, shell);
    // Both set the group, so it is there before either goes on.
    setpgid(job, job);
    for (;;) {
        int status;
        if (waitpid(job, &status, WUNTRACED) < 0) {
            if (errno == EINTR)
                continue;
            _exit(126);
        }
        if (WIFSTOPPED(status))
            job_stopped(job, WSTOPSIG(status), foreground, terminal);
        if (WIFEXITED(status))
            _exit(WEXITSTATUS(status));
        if (WIFSIGNALED(status)) {
            // Ends by the job's signal, as the job did; should the default
            // action not come back, the status 126 below tells.
            (void)std::signal(WTERMSIG(status), SIG_DFL);
            kill(getpid(), WTERMSIG(status));
            _exit(126);
        }
    }
}

// Nothing but the three streams and keep (the terminal, closed at exec): a
// descriptor the test program inherited is none the program opened, and
// valgrind's --track-fds would name it.
void close_inherited(int keep)
{
    for (int fd = 3; fd < 1024; fd++)
        if (fd != keep)
            close(fd);
}

// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void become_program(const run_options &options, int in, int out, int err, int slave,
                                 const char *folder, char *const argv[], char *const envp[],
                                 pid_t parent)
{
    end_with(parent);
    setsid();
    // The pty becomes the controlling terminal of the new session.
    if (slave >= 0 && !options.no_controlling_terminal && ioctl(slave, TIOCSCTTY, 0) != 0)
        _exit(126);
    int streams[] = {in, out, err};
    for (int stream : options.on_terminal)
        if (slave >= 0 && stream >= 0 && stream < 3)
            streams[stream] = slave;
    for (int stream = 0; stream < 3; stream++)
        if (dup2(streams[stream], stream) < 0)
            _exit(126);
    const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ, SIGTTOU, SIGTTIN};
    for (int signal_number : signals)
        if (std::signal(signal_number, SIG_DFL) == SIG_ERR)
            _exit(126);
    for (int signal_number : options.ignored_signals)
        if (std::signal(signal_number, SIG_IGN) == SIG_ERR)
            _exit(126);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (const auto &limit : options.limits) {
        rlimit value = {limit.second, limit.second};
        if (setrlimit(limit.first, &value) != 0)
            _exit(126);
    }
    // Groups first: once the user is dropped, they could not be changed.
    if (options.unprivileged &&
        (setgroups(0, nullptr) != 0 ||
         setresgid(unprivileged_id, unprivileged_id, unprivileged_id) != 0 ||
         setresuid(unprivileged_id, unprivileged_id, unprivileged_id) != 0))
        _exit(126);
    if (chdir(folder) != 0)
        _exit(126);
    close_inherited(slave);
    if ((options.background || options.foreground) && slave >= 0)
        run_as_job(argv, envp, slave, options.foreground);
    execve(argv[0], argv, envp);
    say("e2e harness: exec failed\n");
    _exit(127);
}

} // namespace

std::string native(const std::string &text)
{
    std::string end = line_end(), converted;
    for (char c : text)
        if (c == '\n')
            converted += end;
        else
            converted += c;
    return converted;
}

std::string exe_name()
{
    std::string path = executable();
    return path.substr(path.rfind('/') + 1);
}

bool prefixed()
{
    return !emulator().empty();
}

bool under_ci()
{
    const char *ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

bool windows_build()
{
    std::string name = exe_name();
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0;
}

bool names_ignore_case()
{
    return windows_build();
}

namespace {

// An ELF executable for arm64: its e_machine, two bytes at offset 18 in the
// executable's byte order (little endian), is 183.
bool arm64_build()
{
    std::ifstream file(executable(), std::ios::binary);
    char header[20] = {};
    return file.read(header, sizeof header) && std::memcmp(header, "\177ELF", 4) == 0 &&
           static_cast<unsigned char>(header[18]) == 183 && header[19] == 0;
}

} // namespace

std::string processor_nan(const std::string &text)
{
    if (!windows_build() && !arm64_build())
        return text;
    std::string shown = text;
    for (size_t at = shown.find("-nan"); at != std::string::npos; at = shown.find("-nan", at))
        shown[at] = ' ';
    return shown;
}

program_folder make_program_folder(const char *input, const std::string &place)
{
    program_folder folder;
    folder.root = new_temporary("matice-e2e-");
    folder.home = place.empty() ? folder.root : folder.root + "/" + place;
    if (!place.empty())
        make_folders(folder.home);
    folder.exe = folder.home + "/" + exe_name();
    std::string program;
    if (!read_file(executable(), program))
        ADD_FAILURE() << "cannot read the executable " << executable() << " (set MATICE_EXE)";
    write_file(folder.exe, program);
    if (chmod(folder.exe.c_str(), 0755) != 0)
        ADD_FAILURE() << "chmod " << folder.exe << ": " << std::strerror(errno);
    if (input != nullptr)
        write_file(folder.home + "/inputs/MATICE.TXT", input);
    return folder;
}

std::string make_folder()
{
    return new_temporary("matice-e2e-cwd-");
}

bool reachable_by_all(const std::string &folder)
{
    for (std::string at = folder; !at.empty(); at.resize(at.rfind('/'))) {
        struct stat status;
        if (stat(at.c_str(), &status) != 0 || (status.st_mode & S_IXOTH) == 0)
            return false;
    }
    return true;
}

program_folder reachable_program_folder(std::string &working)
{
    program_folder folder = make_program_folder();
    if (reachable_by_all(folder.root.substr(0, folder.root.rfind('/'))))
        return folder;
    std::error_code error;
    std::string base = fs::temp_directory_path(error) / "matice-e2e-XXXXXX";
    if (error || mkdtemp(base.data()) == nullptr)
        return {};
    made_scratch().push_back(base);
    std::string root = base + "/program";
    working = base + "/working";
    fs::copy(folder.root, root, fs::copy_options::recursive, error);
    if (error || !fs::create_directory(working, error) || chmod(base.c_str(), 0755) != 0 ||
        chmod(working.c_str(), 0755) != 0 || !reachable_by_all(base))
        return {};
    return {root, root + folder.home.substr(folder.root.size()),
            root + folder.exe.substr(folder.root.size())};
}

process::~process()
{
    if (pid > 0 && !ended) {
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    close_fd(input);
    close_fd(output);
    close_fd(error);
    close_fd(master);
    close_fd(slave);
}

namespace {

// Fails the test for terminal options that cannot go together.
bool terminal_options_fit(const run_options &options)
{
    if (!options.on_terminal.empty() && !options.terminal) {
        ADD_FAILURE() << "streams on the terminal need a terminal";
        return false;
    }
    if (options.no_controlling_terminal &&
        (options.on_terminal.empty() || options.background || options.foreground)) {
        ADD_FAILURE() << "a terminal that controls nothing is only some standard streams";
        return false;
    }
    return true;
}

} // namespace

void start(process &p, const program_folder &folder, const run_options &options)
{
    // A program that closes its standard input early must not end the test.
    if (std::signal(SIGPIPE, SIG_IGN) == SIG_ERR) {
        ADD_FAILURE() << "signal: " << std::strerror(errno);
        return;
    }
    if (options.unprivileged && geteuid() != 0) {
        ADD_FAILURE() << "an unprivileged run needs the tests to run as root";
        return;
    }
    if (!terminal_options_fit(options))
        return;
    const std::vector<int> &streams = options.on_terminal;
    bool typed = std::find(streams.begin(), streams.end(), 0) != streams.end();
    p.shown_on_terminal = std::find(streams.begin(), streams.end(), 1) != streams.end();
    if (typed && !options.input.empty()) {
        ADD_FAILURE() << "standard input is the terminal: type the input there";
        return;
    }
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return;
    }
    if (options.terminal) {
        if (openpty(&p.master, &p.slave, nullptr, nullptr, nullptr) != 0) {
            ADD_FAILURE() << "openpty: " << std::strerror(errno);
            return;
        }
        fcntl(p.master, F_SETFD, FD_CLOEXEC);
        fcntl(p.slave, F_SETFD, FD_CLOEXEC);
        termios settings;
        tcgetattr(p.slave, &settings);
        if (options.terminal_setup)
            options.terminal_setup(settings);
        if (tcsetattr(p.slave, TCSANOW, &settings) != 0)
            ADD_FAILURE() << "tcsetattr: " << std::strerror(errno);
        p.terminal_before = terminal_settings(p);
        if (!options.terminal_input.empty())
            type(p, options.terminal_input);
    }

    std::vector<std::string> words = options.prefix, after = emulator();
    words.insert(words.end(), after.begin(), after.end());
    words.push_back(folder.exe);
    words.insert(words.end(), options.arguments.begin(), options.arguments.end());
    std::vector<std::string> entries = child_environment(options.environment);
    std::vector<char *> argv = pointers(words), envp = pointers(entries);
    std::string working = options.working_folder.empty() ? make_folder() : options.working_folder;
    if (options.unprivileged)
        for (const std::string &path : {folder.root, working})
            add_search_permission(path);

    pid_t parent = getpid();
    p.pid = fork();
    if (p.pid == 0)
        become_program(options, in[0], out[1], err[1], p.slave, working.c_str(), argv.data(),
                       envp.data(), parent);
    close(in[0]);
    close(out[1]);
    close(err[1]);
    p.input = in[1];
    p.output = out[0];
    p.error = err[0];
    if (p.pid < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return;
    }
    set_nonblocking(p.input);
    set_nonblocking(p.output);
    set_nonblocking(p.error);
    if (p.master >= 0)
        set_nonblocking(p.master);
    p.pending = options.input;
    p.keep_input_open = options.keep_input_open;
    double left = test_time_left();
    p.deadline_is_the_tests = left < options.timeout;
    p.deadline = now() + std::min(options.timeout, std::max(left, 0.0));
    write_pending(p);
}

bool still_running_after(process &p, double seconds)
{
    pump(p, std::min(now() + seconds, p.deadline));
    return !p.ended;
}

namespace {

// The call the process sleeps in; false while it runs or once it has ended.
bool current_call(pid_t pid, system_call &call)
{
    std::string shown;
    if (!read_file("/proc/" + std::to_string(pid) + "/syscall", shown))
        return false;
    // "0 0x3 0x7ffd... ...": the number, then the arguments in hexadecimal.
    std::istringstream words(shown);
    if (!(words >> call.number))
        return false;
    for (unsigned long &argument : call.arguments) {
        std::string word;
        if (!(words >> word))
            return false;
        argument = std::strtoul(word.c_str(), nullptr, 16);
    }
    return true;
}

} // namespace

bool calls_shown(std::string &why)
{
    system_call call;
    if (current_call(getpid(), call) && call.number >= 0)
        return true;
    why = "/proc/PID/syscall does not show the call a program sleeps in";
    return false;
}

bool wait_for_call(process &p, double seconds,
                   const std::function<bool(const system_call &)> &wanted)
{
    return wait_for_call_of(p, p.pid, seconds, wanted);
}

bool wait_for_call_of(process &p, pid_t pid, double seconds,
                      const std::function<bool(const system_call &)> &wanted)
{
    double until = std::min(now() + seconds, p.deadline);
    for (;;) {
        system_call call;
        if (!p.ended && current_call(pid, call) && wanted(call))
            return true;
        if (p.ended || now() >= until)
            return false;
        pump(p, std::min(now() + 0.02, until));
    }
}

namespace {

// The process that reads the key: the one watched, a foreground job's own
// (its group has the terminal, and its leader is the program), or the run's.
pid_t key_reader(const process &p)
{
    if (p.watched > 0)
        return p.watched;
    pid_t group = p.master >= 0 ? tcgetpgrp(p.master) : -1;
    return group > 0 && group != getpgid(p.pid) ? group : p.pid;
}

} // namespace

bool wait_for_terminal_read(process &p, double seconds)
{
    pid_t pid = key_reader(p);
    std::string proc = "/proc/" + std::to_string(pid);
    return wait_for_call_of(p, pid, seconds, [&proc](const system_call &call) {
        long fd = -1;
        if (call.number == SYS_read) {
            fd = long(call.arguments[0]);
        } else if (call.number == SYS_ppoll && call.arguments[2] == 0) {
            // With a time limit (its third argument) it drains what is
            // typed; the wait for the key has none.
            // The first descriptor polled, from the program's own memory.
            int memory = open((proc + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
            pollfd first = {};
            bool got = memory >= 0 && pread(memory, &first, sizeof first,
                                            off_t(call.arguments[0])) == ssize_t(sizeof first);
            if (memory >= 0)
                close(memory);
            if (got)
                fd = first.fd;
        }
        if (fd < 0)
            return false;
        // What the descriptor leads to.
        std::error_code error;
        std::string path = fs::read_symlink(proc + "/fd/" + std::to_string(fd), error).string();
        return path.rfind("/dev/pts/", 0) == 0 || path == "/dev/tty";
    });
}

bool wait_for_raw_terminal(process &p, double seconds)
{
    double until = std::min(now() + seconds, p.deadline);
    for (;;) {
        termios settings = terminal_settings(p);
        if ((settings.c_lflag & (ICANON | ECHO)) == 0 && settings.c_cc[VMIN] >= 1) {
            // The program flushed its output before it changed the terminal,
            // so all of it is in the pipes now: take it before returning.
            drain(p.output, p.result.out, p.result.cut);
            drain(p.error, p.result.err, p.result.cut);
            // It drains what is typed first; a key is taken once it
            // sleeps in the wait itself, where /proc shows that.
            std::string why;
            return !calls_shown(why) || wait_for_terminal_read(p, std::max(until - now(), 0.0));
        }
        if (p.ended || now() >= until)
            return false;
        pump(p, std::min(now() + 0.02, until));
    }
}

bool wait_for_shown(process &p, const std::string &bytes, double seconds)
{
    double until = std::min(now() + seconds, p.deadline);
    for (;;) {
        const std::string &shown = p.shown_on_terminal ? p.result.echoed : p.result.out;
        size_t at = shown.find(bytes, p.shown);
        if (at != std::string::npos) {
            p.shown = at + bytes.size();
            return true;
        }
        if (p.ended || now() >= until)
            return false;
        pump(p, std::min(now() + 0.02, until));
    }
}

void answer(process &p, const std::string &bytes, bool close)
{
    p.pending += bytes;
    p.keep_input_open = !close;
    write_pending(p);
}

void type(process &p, const std::string &keys)
{
    if (write(p.master, keys.data(), keys.size()) != ssize_t(keys.size()))
        ADD_FAILURE() << "typing on the terminal: " << std::strerror(errno);
}

bool wait_for_stop(process &p, double seconds)
{
    double until = std::min(now() + seconds, p.deadline);
    for (;;) {
        int wait_status;
        if (!p.ended && waitpid(p.pid, &wait_status, WUNTRACED | WNOHANG) == p.pid) {
            if (WIFSTOPPED(wait_status))
                return true;
            record_end(p, wait_status);
        }
        if (p.ended || now() >= until)
            return false;
        pump(p, std::min(now() + 0.02, until));
    }
}

void resume(process &p)
{
    if (kill(p.pid, SIGCONT) != 0)
        ADD_FAILURE() << "SIGCONT: " << std::strerror(errno);
}

void to_background(process &p)
{
    if (kill(p.pid, SIGUSR1) != 0)
        ADD_FAILURE() << "SIGUSR1: " << std::strerror(errno);
    resume(p);
}

pid_t foreground_group(const process &p)
{
    pid_t group = tcgetpgrp(p.master);
    if (group < 0)
        ADD_FAILURE() << "tcgetpgrp: " << std::strerror(errno);
    return group;
}

termios terminal_settings(const process &p)
{
    termios settings;
    std::memset(&settings, 0, sizeof settings);
    if (tcgetattr(p.master, &settings) != 0)
        ADD_FAILURE() << "tcgetattr: " << std::strerror(errno);
    return settings;
}

std::string unread_terminal_input(process &p)
{
    termios settings;
    std::string unread;
    if (tcgetattr(p.slave, &settings) != 0)
        return "<no terminal>";
    // Lines not ended are readable once the terminal is non-canonical.
    settings.c_lflag &= ~tcflag_t(ICANON);
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    tcsetattr(p.slave, TCSANOW, &settings);
    char buffer[256];
    for (ssize_t got; (got = read(p.slave, buffer, sizeof buffer)) > 0;)
        unread.append(buffer, size_t(got));
    return unread;
}

run_result finish(process &p)
{
    if (p.pid > 0) {
        pump(p, p.deadline);
        if (!p.ended) {
            kill(-p.pid, SIGKILL);
            kill(p.pid, SIGKILL);
            int wait_status;
            waitpid(p.pid, &wait_status, 0);
            record_end(p, wait_status);
            p.result.timed_out = true;
            if (p.deadline_is_the_tests)
                ADD_FAILURE() << "a run was killed: the test's " << test_time
                              << " s for its runs are used up";
        }
    }
    if (p.result.cut)
        ADD_FAILURE() << "the program wrote more than " << output_cap
                      << " bytes to a stream; the rest was dropped";
    close_fd(p.input);
    close_fd(p.output);
    close_fd(p.error);
    return p.result;
}

run_result run(const program_folder &folder, const run_options &options)
{
    process p;
    start(p, folder, options);
    return finish(p);
}

bool same_settings(const termios &a, const termios &b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

std::string fixture(const std::string &name)
{
#ifdef MATICE_E2E_FIXTURES
    std::string path = std::string(MATICE_E2E_FIXTURES) + "/" + name;
#else
    std::string path = "tests/e2e/fixtures/" + name;
#endif
    std::string content;
    if (!read_file(path, content))
        ADD_FAILURE() << "cannot read the fixture " << path;
    return content;
}

// With read(2), not a stream: a file of /proc whose process has ended
// fails its read (ESRCH), which is an answer here, where a stream would
// throw.
bool read_file(const std::string &path, std::string &content)
{
    int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    content.clear();
    char buffer[65536];
    ssize_t got;
    while ((got = read(file, buffer, sizeof buffer)) != 0) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        content.append(buffer, size_t(got));
    }
    close(file);
    return got == 0;
}

void write_file(const std::string &path, const std::string &content)
{
    fs::path parent = fs::path(path).parent_path();
    if (!parent.empty())
        make_folders(parent.string());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file.write(content.data(), std::streamsize(content.size())) || !file.flush())
        ADD_FAILURE() << "writing " << path << ": " << std::strerror(errno);
}

std::string outputs(const program_folder &folder)
{
    return folder.home + "/outputs";
}

namespace {

// One entry as snapshot and output_files show it.
std::string describe(const fs::path &path, fs::file_type type)
{
    if (type == fs::file_type::directory)
        return "<folder>";
    std::error_code error;
    if (type == fs::file_type::symlink)
        return "-> " + fs::read_symlink(path, error).string();
    std::string content;
    if (!read_file(path.string(), content))
        return "<unreadable>";
    return content;
}

void walk(const fs::path &folder, const std::string &relative, const std::string &except,
          std::map<std::string, std::string> &entries)
{
    std::error_code error;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder, error)) {
        const fs::path &path = entry.path();
        std::string shown = relative + path.filename().string();
        if (path == except)
            continue;
        fs::file_status status = entry.symlink_status(error);
        if (error)
            continue;
        // The mode is part of the entry: a program must not change it either.
        entries[shown] = std::to_string(int(status.type())) + " " +
                         std::to_string(int(status.permissions())) + " " +
                         describe(path, status.type());
        if (status.type() == fs::file_type::directory)
            walk(path, shown + "/", except, entries);
    }
}

} // namespace

std::map<std::string, std::string> output_files(const program_folder &folder)
{
    std::map<std::string, std::string> files;
    std::error_code error;
    for (const fs::directory_entry &entry : fs::directory_iterator(outputs(folder), error)) {
        fs::file_status status = entry.symlink_status(error);
        if (!error)
            files[entry.path().filename().string()] = describe(entry.path(), status.type());
    }
    return files;
}

std::map<std::string, std::string> snapshot(const std::string &folder, const std::string &except)
{
    std::map<std::string, std::string> entries;
    walk(folder, "", except, entries);
    return entries;
}

bool exists(const std::string &path)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

namespace {

// Up to 40 bytes of text from at, quoted, with unprintable bytes escaped.
std::string excerpt(const std::string &text, size_t at)
{
    if (at >= text.size())
        return "the end";
    std::string shown = "\"";
    for (char c : text.substr(at, 40)) {
        auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            shown += "\\n";
        } else if (c == '\r') {
            shown += "\\r";
        } else if (byte < 0x20 || byte >= 0x7f || c == '"' || c == '\\') {
            const char digits[] = "0123456789abcdef";
            shown += std::string("\\x") + digits[byte >> 4] + digits[byte & 15];
        } else {
            shown += c;
        }
    }
    return shown + (at + 40 < text.size() ? "\"..." : "\"");
}

} // namespace

testing::AssertionResult same_entries(const std::map<std::string, std::string> &actual,
                                      const std::map<std::string, std::string> &expected)
{
    auto a = actual.begin(), e = expected.begin();
    for (; a != actual.end() || e != expected.end(); ++a, ++e) {
        if (e == expected.end() || (a != actual.end() && a->first < e->first))
            return testing::AssertionFailure()
                   << "an entry more: " << a->first << ", " << a->second.size() << " bytes";
        if (a == actual.end() || e->first < a->first)
            return testing::AssertionFailure()
                   << "an entry missing: " << e->first << ", " << e->second.size() << " bytes";
        if (a->second != e->second) {
            size_t at = 0;
            while (at < a->second.size() && at < e->second.size() && a->second[at] == e->second[at])
                at++;
            return testing::AssertionFailure()
                   << a->first << ": " << a->second.size() << " bytes, expected "
                   << e->second.size() << "; from byte " << at << " it holds "
                   << excerpt(a->second, at) << ", expected " << excerpt(e->second, at);
        }
    }
    return testing::AssertionSuccess();
}

} // namespace e2e
