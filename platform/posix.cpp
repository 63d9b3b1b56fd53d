// The system calls behind platform.h on Linux and other POSIX systems.
#include "platform/platform.h"
#include "platform/stdio_line.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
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

bool lock_file(FILE *stream)
{
    // flock, which waits for the lock; a signal may cut the wait short.
    while (flock(fileno(stream), LOCK_EX) != 0)
        if (errno != EINTR)
            return false;
    return true;
}

bool file_length(FILE *stream, long long &length)
{
    struct stat status;
    if (fstat(fileno(stream), &status) != 0)
        return false;
    length = status.st_size;
    return true;
}

bool cut_stream(FILE *stream, long long length)
{
    return ftruncate(fileno(stream), off_t(length)) == 0;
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

int typed_text(const char *bytes, int length, char *text, int size)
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

// The terminal as it was before the wait, so that a signal can put it back.
// A signal handler sees nothing but statics.
int tty = -1;
struct termios saved;

const int caught[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction before[sizeof caught / sizeof caught[0]];

void restore_and_raise(int signal_number)
{
    tcsetattr(tty, TCSANOW, &saved);
    // SA_RESETHAND has put the default action back; it ends the program
    // once this handler returns.
    (void)raise(signal_number);
}

void catch_signals()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = restore_and_raise;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < int(sizeof caught / sizeof caught[0]); i++) {
        sigaction(caught[i], nullptr, &before[i]);
        // A signal the caller chose to ignore (nohup) stays ignored.
        if (before[i].sa_handler != SIG_IGN)
            sigaction(caught[i], &action, nullptr);
    }
}

void release_signals()
{
    for (int i = 0; i < int(sizeof caught / sizeof caught[0]); i++)
        sigaction(caught[i], &before[i], nullptr);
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
    struct termios raw = saved;
    raw.c_lflag &= ~(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    catch_signals();
    // TCSANOW keeps what was typed before the wait: it counts as the key.
    if (tcsetattr(tty, TCSANOW, &raw) == 0) {
        // One read takes all the bytes of one key, such as an arrow's three.
        char key[32];
        while (read(tty, key, sizeof key) < 0 && errno == EINTR) {
        }
        tcsetattr(tty, TCSANOW, &saved);
    }
    release_signals();
    close(tty);
    tty = -1;
}
