// The little the program needs from the system. posix.cpp and windows.cpp
// provide it; nothing else in the program knows which system it runs on.
#pragma once

#include "platform/limits.h"

#include <cstdio>

// The separator the program puts between folder names.
extern const char separator;

// Characters that a typed file name may not hold, since each of them would
// name a place outside the outputs folder.
extern const char *const folder_characters;

enum exe_outcome { exe_found, exe_no_module, exe_unknown, exe_too_long };

// Writes the running executable's full path, zero-terminated, into path.
// exe_too_long when it does not fit size bytes or the system's own buffer.
exe_outcome executable_path(char *path, int size);

// How many characters the system counts in the first bytes of text.
int path_length(const char *text, int bytes);

// Creates one folder level: 0, or the errno of the failure (ENOENT when the
// path leading to it does not exist, EEXIST when something has that name).
int make_folder(const char *path);

// fopen for the program's paths; a folder is never opened as a file, and
// on Windows neither is a device.
FILE *open_file(const char *path, const char *mode);

// Something that is not a folder has that name, whether or not it can be
// read or written.
bool file_exists(const char *path);

// The file name (UTF-8, no folder) names a device of the system, such as
// NUL or COM1 on Windows, wherever it stands.
bool names_device(const char *name);

// The result file as a run holds it: a descriptor open for writing at any
// place in it, with no line-end conversion.
struct result_file {
    int descriptor = -1;
    bool created = false; // this run's open made the file
};

// Opens path for writing without emptying it, creating it when nothing has
// that name (through a link, the file it points to). false when it cannot
// be opened: a folder, on Windows a device or a file that another program
// holds without sharing.
bool open_result(const char *path, result_file &file);

enum lock_outcome { lock_taken, lock_busy, lock_failed };

// Takes an exclusive lock of the whole file without waiting: lock_busy when
// another program holds it. Closing the file releases it.
lock_outcome try_lock(const result_file &file);

// The same lock, waiting for as long as another program holds it.
bool wait_for_lock(const result_file &file);

enum name_outcome { names_held, names_other, name_unknown };

// Whether path still names the file held: a run that created it may have
// removed it while this one waited for its lock (names_other).
// name_unknown when the system cannot tell.
name_outcome still_named(const result_file &file, const char *path);

// The size in bytes of the file.
bool file_length(const result_file &file, long long &length);

// Writes size bytes of text, whose line ends are "\n", as the system's text
// files keep them, so that the file holds its first start bytes (at most
// old_length, its length) and then the text. The room beyond old_length is
// made before the old bytes from start on are touched; a file longer than
// it needs is cut to its new end. false when any of it fails;
// cut_file(old_length) then puts back what can be put back.
bool write_over(const result_file &file, const char *text, size_t size, long long start,
                long long old_length);

// Cuts the file to its first length bytes.
bool cut_file(const result_file &file, long long length);

// Flushes the file's bytes to the disk, and for a file the run created at
// path, the folder's entry of it.
bool flush_file(const result_file &file, const char *path);

// Closes the file, removing it first when remove is set (path names it; a
// link stays, the file it points to goes); false when the close fails.
bool close_result(result_file &file, const char *path, bool remove);

bool remove_file(const char *path);

// From here on a write past a file-size limit (ulimit -f) fails as one on
// a full disk does, instead of ending the program.
void fail_writes_past_size_limit();

// Reads what the user typed next, as UTF-8, into buffer: the rest of the
// line, its line feed included, up to size bytes. From a console (Windows)
// its own characters, whatever its code page; a Ctrl+Z ends the input
// there, as for a C program, and what came before it counts. Returns the
// number of bytes, 0 at the end of the input or when it cannot be read;
// last is set when the input ends right after them.
int read_typed(char *buffer, int size, bool &last);

// Room for typed bytes once they are UTF-8: a byte becomes at most three.
constexpr int typed_utf8_size(int bytes)
{
    return 3 * bytes;
}

// Typed bytes as UTF-8, into text of size bytes (typed_utf8_size(length) is
// enough). Bytes that are valid UTF-8 stay as they are. Others are, on
// Windows, read in the console's input code page (the OEM one without a
// console), and kept as they are elsewhere or when that fails. Returns the
// length, not terminated.
int typed_as_utf8(const char *bytes, int length, char *text, int size);

// Writes zero-terminated UTF-8 text on standard output so that a console
// shows its letters (on Windows through the console's wide output), as
// bytes when standard output is no console. false when not all of it went.
bool write_text(const char *text);

// Typed input counts as quiet once nothing has come for quiet
// milliseconds; a drain of it stops after most milliseconds all the same.
struct drain_times {
    int quiet, most;
};

// Waits for one key on the terminal itself, without echo and without Enter,
// and discards it. Before the wait and after its key, what is typed is
// dropped until it has been quiet as drain says, and then what is left.
// Returns at once when there is no terminal to ask: no controlling terminal
// (even when standard input is a terminal: it belongs to another session),
// or on Windows neither standard input nor output on a console. On Linux,
// Ctrl+Z stops it with the terminal as it was, and a job in the background
// never changes the terminal's mode.
void read_key(const drain_times &drain);

// Opens each of the standard descriptors 0, 1 and 2 that is closed on the
// system's null device, so that no file the run opens becomes one of them.
// false when one stays closed.
bool open_standard_streams();
