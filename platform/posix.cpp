// The system calls behind platform.h on Linux: the executable is found
// through /proc/self/exe, which only Linux has.
#include "platform/platform.h"
#include "platform/stdio_line.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

const char separator = '/';
const char *const folder_characters = "/";

exe_outcome executable_path(char *path, int size)
{
    ssize_t length = readlink("/proc/self/exe", path, size);
    if (length <= 0)
        return exe_unknown;
    // readlink doesn't null-terminate, and a full buffer may have been cut.
    if (length >= size)
        return exe_too_long;
    path[length] = '\0';
    return exe_found;
}

int path_length(const char * /*text*/, int bytes)
{
    return bytes;
}

int make_folder(const char *path)
{
    // rwx for all, less the umask, as mkdir(1) does.
    if (mkdir(path, S_IRWXU | S_IRWXG | S_IRWXO) == 0)
        return 0;
    return errno;
}

FILE *open_file(const char *path, const char *mode)
{
    FILE *stream = std::fopen(path, mode);
    if (stream == nullptr)
        return nullptr;
    // fopen opens a folder for reading here, where Windows refuses it.
    struct stat status;
    if (fstat(fileno(stream), &status) != 0 || S_ISDIR(status.st_mode)) {
        // Only opened to look, so closing cannot lose anything.
        (void)std::fclose(stream);
        errno = EISDIR;
        return nullptr;
    }
    return stream;
}

bool file_exists(const char *path)
{
    // stat needs no permission on the file itself, only on its folders.
    struct stat status;
    return stat(path, &status) == 0 && !S_ISDIR(status.st_mode);
}

bool names_device(const char * /*name*/)
{
    // Devices live in /dev here; a name in the outputs folder is a file.
    return false;
}

bool open_result(const char *path, result_file &file)
{
    // Opened as it is when it is there, created only when nothing has the
    // name, so that created says whether this run made it. When another
    // run creates it between the two opens, the first is tried again.
    const int tries = 8;
    // rw for all, less the umask, as fopen creates a file.
    const mode_t mode = S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;
    for (int i = 0; i < tries; i++) {
        file.created = false;
        file.descriptor = open(path, O_WRONLY | O_CLOEXEC);
        if (file.descriptor < 0 && errno == ENOENT) {
            file.created = true;
            file.descriptor = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            // A link to a file not there yet: O_EXCL refuses to follow it,
            // so the file it points to is created without.
            struct stat link;
            if (file.descriptor < 0 && errno == EEXIST && lstat(path, &link) == 0 &&
                S_ISLNK(link.st_mode))
                file.descriptor = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, mode);
            if (file.descriptor < 0 && errno == EEXIST)
                continue;
        }
        // A folder refuses O_WRONLY by itself (EISDIR).
        return file.descriptor >= 0;
    }
    return false;
}

lock_outcome try_lock(const result_file &file)
{
    while (flock(file.descriptor, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return lock_busy;
        if (errno != EINTR)
            return lock_failed;
    }
    return lock_taken;
}

bool wait_for_lock(const result_file &file)
{
    // A signal may cut the wait short.
    while (flock(file.descriptor, LOCK_EX) != 0)
        if (errno != EINTR)
            return false;
    return true;
}

namespace {

// The file that path names (through its links) is the one behind the
// descriptor.
bool names_descriptor(const char *path, int descriptor)
{
    struct stat named, held;
    return stat(path, &named) == 0 && fstat(descriptor, &held) == 0 &&
           named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

// Writes all size bytes at offset, going on after a part.
bool write_all(int descriptor, const char *bytes, size_t size, long long offset)
{
    while (size > 0) {
        ssize_t written = pwrite(descriptor, bytes, size, off_t(offset));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= size_t(written);
        offset += written;
    }
    return true;
}

// A size limit (ulimit -f) lets a write through up to the limit and
// refuses the rest: a file that would end past it is refused before a byte
// goes.
bool within_size_limit(long long end)
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return false;
    if (limit.rlim_cur != RLIM_INFINITY && rlim_t(end) > limit.rlim_cur) {
        errno = EFBIG;
        return false;
    }
    return true;
}

// Blocks for the file to grow from old_length to end bytes, without changing its
// length: a full disk or a quota refuses them here, before anything is
// written. EOPNOTSUPP when the file system cannot do it.
bool make_room(int descriptor, long long old_length, long long end)
{
    int result = 0;
    do
        result =
            fallocate(descriptor, FALLOC_FL_KEEP_SIZE, off_t(old_length), off_t(end - old_length));
    while (result != 0 && errno == EINTR);
    if (result != 0 && errno == ENOSYS)
        errno = EOPNOTSUPP;
    return result == 0;
}

} // namespace

bool still_named(const result_file &file, const char *path)
{
    return names_descriptor(path, file.descriptor);
}

bool file_length(const result_file &file, long long &length)
{
    struct stat status;
    if (fstat(file.descriptor, &status) != 0)
        return false;
    length = status.st_size;
    return true;
}

bool write_over(const result_file &file, const char *text, size_t size, long long start,
                long long old_length)
{
    long long end = start + (long long)size;
    // The bytes that go from start in the one write; all of them, unless
    // the part past the old end had to go first.
    size_t first = size;
    if (start < old_length && !within_size_limit(end))
        return false;
    if (start < old_length && end > old_length && !make_room(file.descriptor, old_length, end)) {
        if (errno != EOPNOTSUPP)
            return false;
        // Without a reservation the part past the old end is written first:
        // when that fails, the old bytes are untouched.
        first = size_t(old_length - start);
        if (!write_all(file.descriptor, text + first, size - first, old_length))
            return false;
    }
    if (!write_all(file.descriptor, text, first, start))
        return false;
    return end >= old_length || ftruncate(file.descriptor, off_t(end)) == 0;
}

bool cut_file(const result_file &file, long long length)
{
    return ftruncate(file.descriptor, off_t(length)) == 0;
}

bool flush_file(const result_file &file, const char *path)
{
    if (fsync(file.descriptor) != 0)
        return false;
    if (!file.created)
        return true;
    // The new entry is in the folder of the file itself, where a link led.
    char target[PATH_MAX];
    if (realpath(path, target) == nullptr)
        return false;
    char *last = std::strrchr(target, '/');
    if (last == nullptr)
        return false;
    // The root folder keeps its separator.
    last[last == target ? 1 : 0] = '\0';
    int folder = open(target, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return false;
    bool flushed = fsync(folder) == 0;
    return close(folder) == 0 && flushed;
}

bool close_result(result_file &file, const char *path, bool remove)
{
    // Removed while the lock is still held, so that a run waiting for it
    // finds the path naming another file and opens again. Only the file
    // held goes: a link to it stays.
    char target[PATH_MAX];
    if (remove && realpath(path, target) != nullptr && names_descriptor(target, file.descriptor))
        (void)unlink(target);
    bool closed = close(file.descriptor) == 0;
    file.descriptor = -1;
    return closed;
}

bool remove_file(const char *path)
{
    return std::remove(path) == 0;
}

void fail_writes_past_size_limit()
{
    // SIGXFSZ would end the program in the middle of a write; ignored, the
    // write fails with EFBIG and the file can be put back.
    (void)std::signal(SIGXFSZ, SIG_IGN);
}

int read_typed(char *buffer, int size, bool &last)
{
    return read_stdio_line(buffer, size, last);
}

int typed_as_utf8(const char *bytes, int length, char *text, int size)
{
    // A file name here is bytes: whatever was typed names the file.
    int kept = length < size ? length : size;
    std::memcpy(text, bytes, kept);
    return kept;
}

bool write_text(const char *text)
{
    return std::fputs(text, stdout) >= 0;
}

namespace {

// The terminal as it was before the wait, and as the wait sets it, so that
// a signal can put either back. A signal handler sees nothing but statics.
int tty = -1;
struct termios saved, waiting;

// Sets the terminal's mode, unless the program is a background job then:
// the terminal would stop it for trying.
void set_mode(const struct termios &mode)
{
    if (tcgetpgrp(tty) == getpgrp())
        tcsetattr(tty, TCSANOW, &mode);
}

void restore_and_raise(int signal_number)
{
    tcsetattr(tty, TCSANOW, &saved);
    // SA_RESETHAND has put the default action back; it ends the program
    // once this handler returns.
    (void)raise(signal_number);
}

void catch_again(int signal_number);

// Ctrl+Z: the terminal as it was while the program is stopped, stopped as
// by default (SA_RESETHAND has put the default back), then caught again and
// the wait's mode again. In a group that no shell can continue the stop is
// dropped, and the wait just goes on.
void restore_and_stop(int signal_number)
{
    int was = errno;
    set_mode(saved);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, signal_number);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    // Returns once the program is continued.
    (void)kill(getpid(), signal_number);
    catch_again(signal_number);
    set_mode(waiting);
    errno = was;
}

// Continued after any stop (Ctrl+Z, SIGSTOP, a read in the background): the
// shell has put its own mode on the terminal, so the wait's mode again.
void wait_again(int /*signal_number*/)
{
    int was = errno;
    set_mode(waiting);
    errno = was;
}

struct caught_signal {
    int signal_number;
    void (*handler)(int);
    bool once; // SA_RESETHAND: the default action is back as the handler starts
};

const caught_signal caught[] = {
    {SIGINT, restore_and_raise, true}, {SIGTERM, restore_and_raise, true},
    {SIGHUP, restore_and_raise, true}, {SIGQUIT, restore_and_raise, true},
    {SIGTSTP, restore_and_stop, true}, {SIGCONT, wait_again, false},
};
constexpr int caught_count = int(sizeof caught / sizeof caught[0]);
struct sigaction before[caught_count];

// Puts the handler of caught[i] in place, unless the caller ignored that
// signal (nohup): it stays ignored.
void catch_one(int i)
{
    if (before[i].sa_handler == SIG_IGN)
        return;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = caught[i].handler;
    if (caught[i].once)
        action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(caught[i].signal_number, &action, nullptr);
}

void catch_again(int signal_number)
{
    for (int i = 0; i < caught_count; i++)
        if (caught[i].signal_number == signal_number)
            catch_one(i);
}

void catch_signals()
{
    for (int i = 0; i < caught_count; i++) {
        sigaction(caught[i].signal_number, nullptr, &before[i]);
        catch_one(i);
    }
}

// The terminal as it was and the caller's handlers back. The signals wait
// meanwhile, so that none of them finds the one without the other.
void restore_and_release()
{
    sigset_t held, was;
    sigemptyset(&held);
    for (const caught_signal &signal : caught)
        sigaddset(&held, signal.signal_number);
    sigprocmask(SIG_BLOCK, &held, &was);
    tcsetattr(tty, TCSANOW, &saved);
    for (int i = 0; i < caught_count; i++)
        sigaction(caught[i].signal_number, &before[i], nullptr);
    sigprocmask(SIG_SETMASK, &was, nullptr);
}

} // namespace

void read_key()
{
    // No controlling terminal (cron, CI, a service): nobody can press a key.
    tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0)
        return;
    // A background job would be stopped by the terminal; it cannot get a key.
    if (tcgetpgrp(tty) != getpgrp() || tcgetattr(tty, &saved) != 0) {
        close(tty);
        tty = -1;
        return;
    }
    waiting = saved;
    waiting.c_lflag &= ~(ICANON | ECHO);
    waiting.c_cc[VMIN] = 1;
    waiting.c_cc[VTIME] = 0;
    catch_signals();
    // TCSANOW keeps what was typed before the wait: it counts as the key.
    if (tcsetattr(tty, TCSANOW, &waiting) == 0) {
        // One read takes all the bytes of one key, such as an arrow's three.
        char key[32];
        while (read(tty, key, sizeof key) < 0 && errno == EINTR) {
        }
    }
    restore_and_release();
    close(tty);
    tty = -1;
}
