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

// Removing a file is the folder's to allow.
const bool removal_is_a_right = false;

open_try open_as(const char *path, open_way way, file_access access, result_file &file)
{
    // rw for all, less the umask, as fopen creates a file.
    const mode_t mode = S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;
    int flags = O_CLOEXEC | (access.read ? O_RDWR : O_WRONLY);
    if (way == open_new)
        flags |= O_CREAT | O_EXCL;
    else if (way == open_through_link)
        flags |= O_CREAT;
    file.readable = access.read;
    file.descriptor = open(path, flags, way == open_existing ? 0 : mode);
    if (file.descriptor >= 0)
        return try_opened;
    if (errno == EACCES)
        return try_denied;
    if (errno == ENOENT)
        return try_absent;
    // A folder refuses to be opened for writing by itself (EISDIR).
    return errno == EEXIST ? try_taken : try_failed;
}

bool dangling_link(const char *path)
{
    // O_EXCL refuses to follow a link, even to a file not there yet.
    struct stat link;
    return lstat(path, &link) == 0 && S_ISLNK(link.st_mode);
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

// The fault an errno tells of.
file_fault fault_of(int error)
{
    if (error == ENOSPC || error == EDQUOT)
        return fault_no_room;
    return error == EIO ? fault_disk : fault_other;
}

// The path of an open file, for linkat to give it a name.
bool descriptor_path(int descriptor, char (&path)[64])
{
    int length = std::snprintf(path, sizeof path, "/proc/self/fd/%d", descriptor);
    return length > 0 && size_t(length) < sizeof path;
}

} // namespace

const bool open_file_names_change = true;

// Line ends are stored as they are.
const bool crlf_line_ends = false;

static_assert(full_path_size == PATH_MAX, "realpath fills PATH_MAX bytes");

file_fault real_path(const char *path, char (&target)[full_path_size])
{
    return realpath(path, target) != nullptr ? fault_none : fault_of(errno);
}

name_outcome names_file(const char *path, const result_file &file)
{
    return named_at(file.descriptor, path);
}

file_fault rights_of(const result_file &file, file_rights &rights)
{
    struct stat status;
    if (fstat(file.descriptor, &status) != 0)
        return fault_of(errno);
    rights.owner = status.st_uid;
    rights.group = status.st_gid;
    rights.mode = status.st_mode & (S_ISUID | S_ISGID | S_ISVTX | ACCESSPERMS);
    return fault_none;
}

file_fault give_owner(const result_file &file, const file_rights &rights)
{
    struct stat status;
    bool given = fstat(file.descriptor, &status) == 0 &&
                 ((status.st_uid == rights.owner && status.st_gid == rights.group) ||
                  fchown(file.descriptor, rights.owner, rights.group) == 0);
    return given ? fault_none : fault_of(errno);
}

file_fault give_mode(const result_file &file, const file_rights &rights)
{
    return fchmod(file.descriptor, rights.mode) == 0 ? fault_none : fault_of(errno);
}

file_fault nameless_file(const char (&path)[full_path_size], result_file &file)
{
    char folder[PATH_MAX];
    std::memcpy(folder, path, sizeof folder);
    if (!to_folder(folder))
        return fault_of(errno);
    file.descriptor = open(folder, O_TMPFILE | O_WRONLY | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (file.descriptor >= 0)
        return fault_none;
    // Older kernels, and file systems without such files, say so in these.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
        return fault_unsupported;
    return fault_of(errno);
}

file_fault new_file(const char *path, result_file &file)
{
    file.descriptor =
        open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    return file.descriptor >= 0 ? fault_none : fault_of(errno);
}

file_fault count_names(const result_file &file, int &names)
{
    struct stat status;
    if (fstat(file.descriptor, &status) != 0)
        return fault_of(errno);
    names = int(status.st_nlink);
    return fault_none;
}

file_fault give_name(const result_file &file, const char *path)
{
    char open_file_path[64];
    if (!descriptor_path(file.descriptor, open_file_path))
        return fault_other;
    bool named = linkat(AT_FDCWD, open_file_path, AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0;
    return named ? fault_none : fault_of(errno);
}

file_fault rename_file(const char *from, const char *to)
{
    return rename(from, to) == 0 ? fault_none : fault_of(errno);
}

bool rename_held(const result_file & /*file*/, const char * /*path*/)
{
    // Names change here at once (open_file_names_change): never asked.
    return false;
}

bool mark_for_removal(const result_file & /*file*/)
{
    return false;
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
    if (real_path(path, target) != fault_none || !to_folder(target))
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

bool close_result(result_file &file)
{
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
