// The system calls behind platform.h on Linux: the executable is found
// through /proc/self/exe, which only Linux has. The key wait is in
// linux_key.cpp.
#include "platform/platform.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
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

int create_folder(const char *path)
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

// Devices live in /dev here; a name in the outputs folder is a file.
const bool device_names_everywhere = false;

namespace {

// open, for reading too where the run may read the file.
int open_readable(const char *path, int flags, mode_t mode, result_file &file)
{
    file.readable = true;
    int descriptor = open(path, O_RDWR | flags, mode);
    if (descriptor < 0 && errno == EACCES) {
        file.readable = false;
        descriptor = open(path, O_WRONLY | flags, mode);
    }
    return descriptor;
}

} // namespace

open_outcome open_result(const char *path, result_file &file)
{
    // Opened as it is when it is there, created only when nothing has the
    // name, so that created says whether this run made it.
    // rw for all, less the umask, as fopen creates a file.
    const mode_t mode = S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;
    file.created = false;
    file.path = path;
    file.descriptor = open_readable(path, O_CLOEXEC, 0, file);
    if (file.descriptor < 0 && errno == ENOENT) {
        file.created = true;
        file.descriptor = open_readable(path, O_CREAT | O_EXCL | O_CLOEXEC, mode, file);
        // A link to a file not there yet: O_EXCL refuses to follow it, so
        // the file it points to is created without.
        struct stat link;
        if (file.descriptor < 0 && errno == EEXIST && lstat(path, &link) == 0 &&
            S_ISLNK(link.st_mode))
            file.descriptor = open_readable(path, O_CREAT | O_CLOEXEC, mode, file);
        if (file.descriptor < 0 && errno == EEXIST)
            return file_made_meanwhile;
    }
    // A folder refuses to be opened for writing by itself (EISDIR).
    return file.descriptor >= 0 ? file_opened : file_not_opened;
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

// Whether path names the file whose status is held.
name_outcome named_as(const struct stat &held, const char *path)
{
    struct stat named;
    // Removed, or removed and made again by another run.
    if (stat(path, &named) != 0)
        return errno == ENOENT ? name_other : name_unknown;
    bool same = named.st_dev == held.st_dev && named.st_ino == held.st_ino;
    return same ? name_held : name_other;
}

// Whether path names the file open at descriptor.
name_outcome named_at(int descriptor, const char *path)
{
    struct stat held;
    if (fstat(descriptor, &held) != 0)
        return name_unknown;
    return named_as(held, path);
}

// The facts of the file open at descriptor, from the one fstat into status.
bool facts_of(int descriptor, struct stat &status, file_facts &facts)
{
    if (fstat(descriptor, &status) != 0)
        return false;
    facts.length = status.st_size;
    facts.plain = S_ISREG(status.st_mode);
    facts.links = int(status.st_nlink);
    // An access list is kept as this attribute; without one, or on a file
    // system without them, the call fails.
    facts.access_list = fgetxattr(descriptor, "system.posix_acl_access", nullptr, 0) >= 0;
    return true;
}

} // namespace

name_outcome still_named(const result_file &file, file_facts &facts)
{
    struct stat held;
    if (!facts_of(file.descriptor, held, facts))
        return name_unknown;
    return named_as(held, file.path);
}

bool look_at(const result_file &file, file_facts &facts)
{
    struct stat status;
    return facts_of(file.descriptor, status, facts);
}

namespace {

// The name a new file has while it is not in its place yet: the result
// file's own with this ending, in the same folder. Only a run that holds
// the result file's lock makes it, so no two runs use it at once.
constexpr char new_ending[] = ".matice-new";

// path, a full one, with the new file's ending, into named.
bool with_ending(const char *path, char (&named)[PATH_MAX])
{
    size_t length = std::strlen(path);
    if (length + sizeof new_ending > sizeof named) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(named, path, length);
    std::memcpy(named + length, new_ending, sizeof new_ending);
    return true;
}

// The path of the file path names, where a link leads, into target; with
// the new file's ending when ending is set.
bool real_path(const char *path, char (&target)[PATH_MAX], bool ending)
{
    if (realpath(path, target) == nullptr)
        return false;
    if (!ending)
        return true;
    char plain[PATH_MAX];
    std::memcpy(plain, target, sizeof plain);
    return with_ending(plain, target);
}

// Cuts target, a full path, to its folder; the root folder keeps its
// separator.
bool to_folder(char *target)
{
    char *last = std::strrchr(target, '/');
    if (last == nullptr)
        return false;
    last[last == target ? 1 : 0] = '\0';
    return true;
}

// How a failure of a new file's making or placing counts: no room or a
// failing disk fails the save; anything else only says that this folder
// or its file system takes no such file.
change_outcome failure(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EIO ? change_failed : change_refused;
}

// The path of an open file, for linkat to give it a name.
bool descriptor_path(int descriptor, char (&path)[64])
{
    int length = std::snprintf(path, sizeof path, "/proc/self/fd/%d", descriptor);
    return length > 0 && size_t(length) < sizeof path;
}

} // namespace

change_outcome make_new_file(const result_file &held, result_file &made)
{
    const char *path = held.path;
    struct stat old, status;
    char target[PATH_MAX], folder[PATH_MAX];
    if (fstat(held.descriptor, &old) != 0 || !real_path(path, target, false))
        return failure(errno);
    std::memcpy(folder, target, sizeof folder);
    if (!to_folder(folder))
        return failure(errno);
    made = result_file{};
    made.path = path;
    made.created = true;
    made.readable = false;
    // A file with no name yet, where the file system has such files: a run
    // that ends before it is in place leaves nothing behind.
    made.descriptor = open(folder, O_TMPFILE | O_WRONLY | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (made.descriptor < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        char named[PATH_MAX];
        if (!with_ending(target, named))
            return failure(errno);
        made.descriptor =
            open(named, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    }
    if (made.descriptor < 0)
        return failure(errno);
    // The owner first: a change of owner clears the set-id bits of the mode.
    bool given =
        fstat(made.descriptor, &status) == 0 &&
        ((status.st_uid == old.st_uid && status.st_gid == old.st_gid) ||
         fchown(made.descriptor, old.st_uid, old.st_gid) == 0) &&
        fchmod(made.descriptor, old.st_mode & (S_ISUID | S_ISGID | S_ISVTX | ACCESSPERMS)) == 0;
    if (!given) {
        int error = errno;
        drop_new_file(made);
        return failure(error);
    }
    return change_done;
}

change_outcome put_new_file(const result_file &made)
{
    const char *path = made.path;
    char target[PATH_MAX], named[PATH_MAX], open_file_path[64];
    if (!real_path(path, target, false) || !with_ending(target, named))
        return failure(errno);
    struct stat status;
    // A file without a name gets the new file's name first: rename needs
    // one. (A named new file has it already.)
    if (fstat(made.descriptor, &status) != 0)
        return failure(errno);
    if (status.st_nlink == 0 &&
        (!descriptor_path(made.descriptor, open_file_path) ||
         linkat(AT_FDCWD, open_file_path, AT_FDCWD, named, AT_SYMLINK_FOLLOW) != 0))
        return failure(errno);
    if (rename(named, target) != 0) {
        int error = errno;
        (void)unlink(named);
        return failure(error);
    }
    return change_done;
}

void drop_new_file(result_file &made)
{
    struct stat status;
    char named[PATH_MAX];
    // Only a named new file, and only while it is the one at that name.
    if (fstat(made.descriptor, &status) == 0 && status.st_nlink > 0 &&
        real_path(made.path, named, true)) {
        if (named_at(made.descriptor, named) == name_held)
            (void)unlink(named);
    }
    (void)close(made.descriptor);
    made.descriptor = -1;
}

void remove_left_new_file(const char *path)
{
    char named[PATH_MAX];
    // Nothing there is the usual answer.
    if (real_path(path, named, true))
        (void)unlink(named);
}

long long stored_size(const char * /*text*/, size_t size)
{
    // Line ends are stored as they are.
    return (long long)size;
}

bool write_stored(const result_file &file, const char *text, size_t size, long long start,
                  long long from, long long to)
{
    if (from < start || to > start + (long long)size || from > to)
        return false;
    return write_all(file.descriptor, text + (from - start), size_t(to - from), from);
}

bool read_bytes(const result_file &file, char *bytes, size_t size, long long offset)
{
    while (size > 0) {
        ssize_t got = pread(file.descriptor, bytes, size, off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        size -= size_t(got);
        offset += got;
    }
    return true;
}

bool write_bytes(const result_file &file, const char *bytes, size_t size, long long offset)
{
    return write_all(file.descriptor, bytes, size, offset);
}

bool cut_file(const result_file &file, long long length)
{
    return ftruncate(file.descriptor, off_t(length)) == 0;
}

bool flush_file(const result_file &file)
{
    return fsync(file.descriptor) == 0;
}

folder_flush flush_folder(const char *path)
{
    // The file was just opened through path, so a path that cannot be
    // followed now is a failing disk.
    char target[PATH_MAX];
    if (!real_path(path, target, false) || !to_folder(target))
        return folder_not_flushed;
    // A folder others may write but not read (a drop box) cannot be opened.
    int folder = open(target, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return errno == EACCES || errno == EPERM ? folder_unflushable : folder_not_flushed;
    folder_flush flushed = folder_flushed;
    if (fsync(folder) != 0)
        flushed = errno == EINVAL || errno == ENOTSUP || errno == EOPNOTSUPP ? folder_unflushable
                                                                             : folder_not_flushed;
    // Once flushed, a failing close loses nothing.
    (void)close(folder);
    return flushed;
}

bool close_result(result_file &file, bool remove)
{
    // Only the file held goes: a link to it stays.
    char target[PATH_MAX];
    if (remove && realpath(file.path, target) != nullptr &&
        named_at(file.descriptor, target) == name_held)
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

int from_input_code_page(const char * /*bytes*/, int /*length*/, char * /*text*/, int /*size*/)
{
    // A file name here is bytes: whatever was typed names the file.
    return 0;
}

bool write_text(const char *text)
{
    return std::fputs(text, stdout) >= 0;
}

// Linux has no consoles: a terminal's bytes come through stdio, and the key
// wait opens the terminal itself.
bool input_console(console_input & /*console*/)
{
    return false;
}

int read_console(const console_input & /*console*/, char * /*text*/, int /*size*/)
{
    return 0;
}

bool get_console_mode(const console_input & /*console*/, console_mode & /*mode*/)
{
    return false;
}

bool set_console_mode(const console_input & /*console*/, const console_mode & /*mode*/)
{
    return false;
}

bool put_enter(const console_input & /*console*/)
{
    return false;
}

bool key_console(console_input & /*console*/)
{
    return true;
}

void close_console(console_input & /*console*/)
{
}

bool open_standard_streams()
{
    // In order, so that open gives the lowest descriptor, the closed one.
    for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; descriptor++) {
        if (fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF)
            continue;
        int opened = open("/dev/null", descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened != descriptor) {
            if (opened >= 0)
                (void)close(opened);
            return false;
        }
    }
    return true;
}
