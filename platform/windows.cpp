// The system calls behind platform.h on Windows. Paths are UTF-8 inside the
// program and UTF-16 at every call, so a folder such as C:\Users\Kováč\ is
// used as it is: only the wide calls reach it. The key wait is in
// windows_key.cpp.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/platform.h"
#include "platform/console_text.h"

#include <cerrno>
#include <cwchar>
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

const char separator = '\\';
const char *const folder_characters = "\\/:";

namespace {

// The capacity given to GetModuleFileNameW: a path of path_units and its
// terminator.
constexpr DWORD exe_units = path_units + 1;

// A path of path_size UTF-8 bytes never has more UTF-16 units than bytes.
constexpr int wide_size = path_size;

// UTF-8 to UTF-16, terminator included; false for bytes that are no UTF-8.
bool widen(const char *text, wchar_t *wide, int size)
{
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, wide, size) > 0;
}

// The system's handle behind a descriptor of the C runtime, which gives it
// as an integer, to be cast.
HANDLE handle_of(int descriptor)
{
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
}

// The descriptor leads to a file on a disk. Names such as NUL, AUX or COM1
// open a device in any folder; what goes there is lost or leaves the
// machine.
bool on_disk(int descriptor)
{
    HANDLE handle = handle_of(descriptor);
    return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK;
}

} // namespace

exe_outcome executable_path(char *path, int size)
{
    HMODULE handle = GetModuleHandleW(nullptr);
    if (handle == nullptr)
        return exe_no_module;
    wchar_t exePath[exe_units];
    DWORD units = GetModuleFileNameW(handle, exePath, exe_units);
    if (units == 0)
        return exe_unknown;
    // A cut path fills the buffer, and may then have no terminating zero.
    if (units >= exe_units || size < 2)
        return exe_too_long;
    // WC_ERR_INVALID_CHARS: a lone surrogate has no UTF-8 form, and a
    // replacement would name another folder.
    int bytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, exePath, int(units), path,
                                    size - 1, nullptr, nullptr);
    if (bytes <= 0)
        return GetLastError() == ERROR_INSUFFICIENT_BUFFER ? exe_too_long : exe_unknown;
    path[bytes] = '\0';
    return exe_found;
}

int path_length(const char *text, int bytes)
{
    if (bytes <= 0)
        return 0;
    // Windows counts UTF-16 units: two for a character beyond U+FFFF.
    return MultiByteToWideChar(CP_UTF8, 0, text, bytes, nullptr, 0);
}

int create_folder(const char *path)
{
    wchar_t wide[wide_size];
    if (!widen(path, wide, wide_size))
        return EINVAL;
    if (_wmkdir(wide) == 0)
        return 0;
    return errno;
}

FILE *open_file(const char *path, const char *mode)
{
    wchar_t wide[wide_size], wide_mode[8];
    if (!widen(path, wide, wide_size) || !widen(mode, wide_mode, 8)) {
        errno = EINVAL;
        return nullptr;
    }
    // Without 'b' the stream is in text mode: "\n" is stored as "\r\n".
    // Windows refuses to open a folder as a file by itself.
    FILE *stream = _wfopen(wide, wide_mode);
    if (stream == nullptr)
        return nullptr;
    // Such a stream is closed before anything is written to it.
    if (!on_disk(_fileno(stream))) {
        (void)std::fclose(stream);
        errno = ENOENT;
        return nullptr;
    }
    return stream;
}

bool file_exists(const char *path)
{
    // _wstat64 needs no permission to read the file.
    wchar_t wide[wide_size];
    struct _stat64 status;
    return widen(path, wide, wide_size) && _wstat64(wide, &status) == 0 &&
           (status.st_mode & _S_IFDIR) == 0;
}

const bool device_names_everywhere = true;

namespace {

// Writes all size bytes at the descriptor's place.
bool write_all(int descriptor, const char *bytes, size_t size)
{
    while (size > 0) {
        int written = _write(descriptor, bytes, unsigned(size));
        if (written <= 0)
            return false;
        bytes += written;
        size -= size_t(written);
    }
    return true;
}

// Opens the file at wide as the result file: shared with other runs, which
// may remove it too, so that a run can mark a failed new file for removal
// while it still holds it. INVALID_HANDLE_VALUE when it cannot be opened.
HANDLE open_shared(const wchar_t *wide, DWORD access, DWORD disposition)
{
    return CreateFileW(wide, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

// A handle opened without DELETE cannot mark its file for removal.
const bool removal_is_a_right = true;

open_try open_as(const char *path, open_way way, file_access access, result_file &file)
{
    wchar_t wide[wide_size];
    if (!widen(path, wide, wide_size)) {
        errno = EINVAL;
        return try_failed;
    }
    // Windows refuses to open a folder as a file by itself.
    DWORD rights = GENERIC_WRITE | (access.read ? GENERIC_READ : 0) | (access.remove ? DELETE : 0);
    HANDLE handle = open_shared(wide, rights, way == open_existing ? OPEN_EXISTING : CREATE_NEW);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION)
            return try_denied;
        if (error == ERROR_FILE_NOT_FOUND)
            return try_absent;
        if (error == ERROR_FILE_EXISTS)
            return try_taken;
        errno = EACCES;
        return try_failed;
    }
    file.readable = access.read;
    // Binary: the save stores the line ends itself, so that it knows the
    // offset of every byte.
    file.descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), 0);
    if (file.descriptor < 0) {
        (void)CloseHandle(handle);
        return try_failed;
    }
    // Nothing was written to it.
    if (!on_disk(file.descriptor)) {
        (void)_close(file.descriptor);
        file.descriptor = -1;
        errno = ENOENT;
        return try_failed;
    }
    return try_opened;
}

bool dangling_link(const char * /*path*/)
{
    // A name that a new file's open finds taken counts as a file made
    // meanwhile here.
    return false;
}

lock_outcome try_lock(const result_file &file)
{
    HANDLE handle = handle_of(file.descriptor);
    OVERLAPPED from_start = {};
    if (handle == INVALID_HANDLE_VALUE)
        return lock_failed;
    if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                   MAXDWORD, &from_start) != 0)
        return lock_taken;
    return GetLastError() == ERROR_LOCK_VIOLATION ? lock_busy : lock_failed;
}

bool wait_for_lock(const result_file &file)
{
    // Without LOCKFILE_FAIL_IMMEDIATELY it waits for the whole file;
    // closing the descriptor releases it.
    HANDLE handle = handle_of(file.descriptor);
    OVERLAPPED from_start = {};
    return handle != INVALID_HANDLE_VALUE &&
           LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &from_start) != 0;
}

name_outcome still_named(const result_file &file, file_facts &facts)
{
    // A file marked for removal goes at its last close, and one renamed
    // away before it goes (wine shows other handles no mark) has another
    // name: either way, not the file the path names.
    HANDLE handle = handle_of(file.descriptor);
    FILE_STANDARD_INFO standard = {};
    BY_HANDLE_FILE_INFORMATION held = {}, named = {};
    wchar_t wide[wide_size];
    if (handle == INVALID_HANDLE_VALUE ||
        GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) == 0 ||
        GetFileInformationByHandle(handle, &held) == 0 || !widen(file.path, wide, wide_size))
        return name_unknown;
    facts.length = _filelengthi64(file.descriptor);
    if (facts.length < 0)
        return name_unknown;
    facts.plain = on_disk(file.descriptor);
    facts.links = int(held.nNumberOfLinks);
    facts.access_list = false;
    if (standard.DeletePending != 0)
        return name_other;
    HANDLE at_path = open_shared(wide, 0, OPEN_EXISTING);
    if (at_path == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND ? name_other : name_unknown;
    bool known = GetFileInformationByHandle(at_path, &named) != 0;
    (void)CloseHandle(at_path);
    if (!known)
        return name_unknown;
    bool same = named.dwVolumeSerialNumber == held.dwVolumeSerialNumber &&
                named.nFileIndexHigh == held.nFileIndexHigh &&
                named.nFileIndexLow == held.nFileIndexLow;
    return same ? name_held : name_other;
}

bool look_at(const result_file &file, file_facts &facts)
{
    BY_HANDLE_FILE_INFORMATION information = {};
    facts.length = _filelengthi64(file.descriptor);
    if (facts.length < 0 ||
        GetFileInformationByHandle(handle_of(file.descriptor), &information) == 0)
        return false;
    facts.plain = on_disk(file.descriptor);
    facts.links = int(information.nNumberOfLinks);
    facts.access_list = false;
    return true;
}

const bool open_file_names_change = false;

// Each "\n" is "\r\n" in the file, as a text-mode write would store it.
const bool crlf_line_ends = true;

// A file held open keeps its name here (open_file_names_change): the save
// puts no new file in its place, and never asks for these.
file_fault real_path(const char * /*path*/, char (&/*target*/)[full_path_size])
{
    return fault_other;
}

name_outcome names_file(const char * /*path*/, const result_file & /*file*/)
{
    return name_unknown;
}

file_fault rights_of(const result_file & /*file*/, file_rights & /*rights*/)
{
    return fault_other;
}

file_fault give_owner(const result_file & /*file*/, const file_rights & /*rights*/)
{
    return fault_other;
}

file_fault give_mode(const result_file & /*file*/, const file_rights & /*rights*/)
{
    return fault_other;
}

file_fault nameless_file(const char (&/*path*/)[full_path_size], result_file & /*file*/)
{
    return fault_other;
}

file_fault new_file(const char * /*path*/, result_file & /*file*/)
{
    return fault_other;
}

file_fault count_names(const result_file & /*file*/, int & /*names*/)
{
    return fault_other;
}

file_fault give_name(const result_file & /*file*/, const char * /*path*/)
{
    return fault_other;
}

file_fault rename_file(const char * /*from*/, const char * /*to*/)
{
    return fault_other;
}

bool rename_held(const result_file &file, const char *path)
{
    struct {
        FILE_RENAME_INFO info;
        // The new name runs on from info.FileName into this room.
        // cppcheck-suppress unusedStructMember
        wchar_t room[wide_size];
    } rename = {};
    rename.info.ReplaceIfExists = TRUE;
    if (!widen(path, rename.info.FileName, wide_size))
        return false;
    rename.info.FileNameLength = DWORD(std::wcslen(rename.info.FileName) * sizeof(wchar_t));
    return SetFileInformationByHandle(handle_of(file.descriptor), FileRenameInfo, &rename,
                                      sizeof rename) != 0;
}

bool mark_for_removal(const result_file &file)
{
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(handle_of(file.descriptor), FileDispositionInfo, &disposition,
                                      sizeof disposition) != 0;
}

bool read_bytes(const result_file &file, char *bytes, size_t size, long long offset)
{
    if (_lseeki64(file.descriptor, offset, SEEK_SET) != offset)
        return false;
    while (size > 0) {
        int got = _read(file.descriptor, bytes, unsigned(size));
        if (got <= 0)
            return false;
        bytes += got;
        size -= size_t(got);
    }
    return true;
}

bool write_bytes(const result_file &file, const char *bytes, size_t size, long long offset)
{
    return _lseeki64(file.descriptor, offset, SEEK_SET) == offset &&
           write_all(file.descriptor, bytes, size);
}

bool cut_file(const result_file &file, long long length)
{
    return _chsize_s(file.descriptor, length) == 0;
}

bool flush_file(const result_file &file)
{
    // FlushFileBuffers: the bytes and the file's own metadata, its size
    // with them.
    return _commit(file.descriptor) == 0;
}

folder_flush flush_folder(const char * /*path*/)
{
    // The system keeps a folder's entries with the file's own metadata; a
    // folder cannot be flushed by itself.
    return folder_unflushable;
}

bool close_result(result_file &file)
{
    bool closed = _close(file.descriptor) == 0;
    file.descriptor = -1;
    return closed;
}

bool remove_file(const char *path)
{
    wchar_t wide[wide_size];
    return widen(path, wide, wide_size) && _wremove(wide) == 0;
}

namespace {

// A console for the standard handle, or nullptr when it is a pipe, a file
// or a device such as NUL.
HANDLE console(DWORD which)
{
    HANDLE handle = GetStdHandle(which);
    DWORD mode;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || GetConsoleMode(handle, &mode) == 0)
        return nullptr;
    return handle;
}

} // namespace

void fail_writes_past_size_limit()
{
    // Windows sets no limit on the size of a file a program writes.
}

int from_input_code_page(const char *bytes, int length, char *text, int size)
{
    if (length <= 0)
        return 0;
    UINT code_page = GetConsoleCP();
    if (code_page == 0)
        code_page = GetOEMCP();
    wchar_t wide[256];
    int units = MultiByteToWideChar(code_page, 0, bytes, length, wide, 256);
    int converted =
        units > 0 ? WideCharToMultiByte(CP_UTF8, 0, wide, units, text, size, nullptr, nullptr) : 0;
    return converted > 0 ? converted : 0;
}

bool write_text(const char *text)
{
    HANDLE output = console(STD_OUTPUT_HANDLE);
    if (output != nullptr) {
        // Everything before it first; then the text with its letters, its
        // line feeds as the text mode writes them.
        wchar_t wide[256];
        int units = MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, 256);
        if (units > 0 && std::fflush(stdout) == 0) {
            wchar_t shown[2 * 256];
            int kept = 0;
            for (int i = 0; i + 1 < units; i++) {
                if (wide[i] == L'\n')
                    shown[kept++] = L'\r';
                shown[kept++] = wide[i];
            }
            DWORD written = 0;
            return WriteConsoleW(output, shown, DWORD(kept), &written, nullptr) != 0 &&
                   written == DWORD(kept);
        }
    }
    return std::fputs(text, stdout) >= 0;
}

bool input_console(console_input &console)
{
    console.handle = ::console(STD_INPUT_HANDLE);
    console.opened = false;
    return console.handle != nullptr;
}

int console_text(const wchar_t *units, int count, char *text, int size)
{
    // Flags 0: a lone half becomes U+FFFD rather than failing the line.
    int bytes = WideCharToMultiByte(CP_UTF8, 0, units, count, text, size, nullptr, nullptr);
    return bytes > 0 ? bytes : 0;
}

int read_console(const console_input &console, char *text, int size)
{
    // A unit takes at most three bytes; a pair of them four.
    constexpr int most_units = 128;
    wchar_t wide[most_units + 1];
    int units = (size - 1) / 3 < most_units ? (size - 1) / 3 : most_units;
    DWORD got = 0;
    if (ReadConsoleW(console.handle, wide, DWORD(units), &got, nullptr) == 0 || got == 0)
        return 0;
    // The second half of a pair that the buffer's end split off.
    if (int(got) == units && IS_HIGH_SURROGATE(wide[got - 1])) {
        DWORD more = 0;
        if (ReadConsoleW(console.handle, wide + got, 1, &more, nullptr) != 0)
            got += more;
    }
    return console_text(wide, int(got), text, size);
}

bool get_console_mode(const console_input &console, console_mode &mode)
{
    DWORD bits = 0;
    if (console.handle == nullptr || GetConsoleMode(console.handle, &bits) == 0)
        return false;
    mode.bits = bits;
    mode.line_input = (bits & ENABLE_LINE_INPUT) != 0;
    mode.processed = (bits & ENABLE_PROCESSED_INPUT) != 0;
    mode.echo = (bits & ENABLE_ECHO_INPUT) != 0;
    return true;
}

bool set_console_mode(const console_input &console, const console_mode &mode)
{
    DWORD bits = DWORD(mode.bits) & ~DWORD(ENABLE_ECHO_INPUT);
    if (mode.echo)
        bits |= ENABLE_ECHO_INPUT;
    return SetConsoleMode(console.handle, bits) != 0;
}

bool put_enter(const console_input &console)
{
    INPUT_RECORD enter = {};
    enter.EventType = KEY_EVENT;
    enter.Event.KeyEvent.bKeyDown = TRUE;
    enter.Event.KeyEvent.wRepeatCount = 1;
    enter.Event.KeyEvent.wVirtualKeyCode = VK_RETURN;
    enter.Event.KeyEvent.uChar.UnicodeChar = L'\r';
    DWORD written = 0;
    return WriteConsoleInputW(console.handle, &enter, 1, &written) != 0 && written == 1;
}

bool key_console(console_input &console)
{
    console.handle = nullptr;
    console.opened = false;
    // A console that neither standard input nor output is on may be one
    // nobody sees (a terminal without a Windows console of its own gave it
    // to the program), and _getch would wait on it for ever.
    if (::console(STD_INPUT_HANDLE) == nullptr && ::console(STD_OUTPUT_HANDLE) == nullptr)
        return false;
    // The console's input, where _getch reads: standard input, or, when that
    // is a file (matice.exe < answers.txt), the console's own.
    console.handle = ::console(STD_INPUT_HANDLE);
    if (console.handle == nullptr) {
        HANDLE opened =
            CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, 0, nullptr);
        if (opened != INVALID_HANDLE_VALUE) {
            console.handle = opened;
            console.opened = true;
        }
    }
    return true;
}

void close_console(console_input &console)
{
    if (console.opened)
        (void)CloseHandle(console.handle);
    console.handle = nullptr;
    console.opened = false;
}

bool open_standard_streams()
{
    // The C runtime keeps descriptors 0, 1 and 2 for the standard handles
    // even when one is missing (its stream's descriptor is then -2, and
    // writes to it fail): a file opened is never one of them.
    return true;
}
