// The little the program needs from the system. linux.cpp with linux_key.cpp,
// and windows.cpp with windows_key.cpp, provide it; nothing else in the
// program knows which system it runs on.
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
int create_folder(const char *path);

// fopen for the program's paths; a folder is never opened as a file, and
// on Windows neither is a device.
FILE *open_file(const char *path, const char *mode);

// Something that is not a folder has that name, whether or not it can be
// read or written.
bool file_exists(const char *path);

// The system keeps names such as NUL or COM1 for devices in every folder.
extern const bool device_names_everywhere;

// The result file as a run holds it: a descriptor open for writing at any
// place in it, and for reading where the run may read it, with no line-end
// conversion.
struct result_file {
    int descriptor = -1;
    const char *path = nullptr; // the path it was opened at, which the run owns
    bool created = false;       // this run's open made the file
    bool readable = false;      // its bytes can be read back
};

// file_not_opened: a folder, on Windows a device or a file that another
// program holds without sharing. file_made_meanwhile: nothing had the name,
// and another program made the file before this open could; nothing is open.
enum open_outcome { file_opened, file_not_opened, file_made_meanwhile };

// How open_as opens a path: the file there, a new file where nothing has
// the name, or the file a link points to, made where it is not there yet.
enum open_way { open_existing, open_new, open_through_link };

// What the run asks to do with the file besides writing it.
struct file_access {
    bool read, remove;
};

// The system grants the right to remove a file that is open apart from the
// right to write it (Windows); elsewhere the folder decides.
extern const bool removal_is_a_right;

// try_denied: the access asked for is refused, or another program that
// holds the file does not share it. try_absent: nothing has the name.
// try_taken: a new file's name is taken. try_failed: anything else, such as
// a folder, or on Windows a device, at the path.
enum open_try { try_opened, try_denied, try_absent, try_taken, try_failed };

// Opens path once, as way says and with access, without emptying it, into
// file's descriptor; file.readable says whether access.read was asked.
open_try open_as(const char *path, open_way way, file_access access, result_file &file);

// path is a link to a file that is not there, which a new file's open
// (open_new) does not follow.
bool dangling_link(const char *path);

enum lock_outcome { lock_taken, lock_busy, lock_failed };

// Takes an exclusive lock of the whole file without waiting: lock_busy when
// another program holds it. Closing the file releases it.
lock_outcome try_lock(const result_file &file);

// The same lock, waiting for as long as another program holds it.
bool wait_for_lock(const result_file &file);

// The file held as a save needs it: its length, and what a new file put in
// its place would not keep.
struct file_facts {
    long long length = 0;
    bool plain = false;       // a file of bytes on a disk, not a device
    int links = 0;            // the names it has
    bool access_list = false; // rights beyond its mode
};

enum name_outcome { name_held, name_other, name_unknown };

// Whether its path still names the file held: a run may have removed it, or
// put another file in its place, while this one waited for its lock
// (name_other). name_unknown when the system cannot tell. facts gets what
// look_at gives, from the same look at the file.
name_outcome still_named(const result_file &file, file_facts &facts);

// The facts alone; false when the system cannot give them.
bool look_at(const result_file &file, file_facts &facts);

// Why a call that makes, names or removes a file failed.
enum file_fault {
    fault_none,
    fault_no_room,     // the disk, or the user's quota, is full
    fault_disk,        // the disk failed
    fault_unsupported, // the file system has no such file
    fault_other,       // refused: the rights, the name or the folder
};

// The system's text files end each line in "\r\n", as its text mode
// stores a "\n".
extern const bool crlf_line_ends;

// The name of a file that programs hold open can be removed, or given to
// another file, at once. Where it cannot (Windows), a file held open is
// renamed away and goes at its last close (rename_held, mark_for_removal),
// and the calls from real_path to rename_file are never made.
extern const bool open_file_names_change;

// Room for the full path real_path gives, terminator included.
constexpr int full_path_size = 4096;

// The full path of the file path names, where a link leads, into target.
file_fault real_path(const char *path, char (&target)[full_path_size]);

// Whether path names the file open in file.
name_outcome names_file(const char *path, const result_file &file);

// The owner, group and mode of a file, as another file can be given them.
struct file_rights {
    unsigned owner = 0, group = 0, mode = 0;
};

file_fault rights_of(const result_file &file, file_rights &rights);

// Gives file the owner and group of rights, where they differ from its
// own; and their mode.
file_fault give_owner(const result_file &file, const file_rights &rights);
file_fault give_mode(const result_file &file, const file_rights &rights);

// Opens a new file with no name, for writing, in the folder that holds the
// file at path, a full path: fault_unsupported where the file system has
// no such files.
file_fault nameless_file(const char (&path)[full_path_size], result_file &file);

// Creates a new file at path, for writing, where nothing has that name.
file_fault new_file(const char *path, result_file &file);

// The number of names the file open in file has.
file_fault count_names(const result_file &file, int &names);

// Gives the file with no name that file holds the name path.
file_fault give_name(const result_file &file, const char *path);

// Puts the file at from in the place of the one at to, in one step.
file_fault rename_file(const char *from, const char *to);

// Renames the file held to path, replacing what has that name; false when
// the system cannot.
bool rename_held(const result_file &file, const char *path);

// Marks the file held to go at its last close; false when the system
// cannot, or the file was opened without the right to remove it.
bool mark_for_removal(const result_file &file);

// Reads, and writes, size bytes at offset as they are.
bool read_bytes(const result_file &file, char *bytes, size_t size, long long offset);
bool write_bytes(const result_file &file, const char *bytes, size_t size, long long offset);

// Cuts the file to its first length bytes.
bool cut_file(const result_file &file, long long length);

// Flushes the file's bytes and size to the disk.
bool flush_file(const result_file &file);

enum folder_flush {
    folder_flushed,
    folder_unflushable, // cannot be opened to flush, or its file system flushes no folders
    folder_not_flushed, // the disk failed
};

// Flushes to the disk the entries of the folder that holds the file path
// names (where a link leads). A path that ends in a separator names a
// folder: then the folder that holds it.
folder_flush flush_folder(const char *path);

// Closes the file, which gives up its lock; false when the close fails.
bool close_result(result_file &file);

bool remove_file(const char *path);

// From here on a write past a file-size limit (ulimit -f) fails as one on
// a full disk does, instead of ending the program.
void fail_writes_past_size_limit();

// A console's input, where the system has consoles (Windows): handle is the
// system's, nullptr when there is none; opened when the program opened it
// for itself, to be closed.
struct console_input {
    void *handle = nullptr;
    bool opened = false;
};

// Standard input's console. false when standard input is none: a pipe, a
// file or a device, and on Linux always.
bool input_console(console_input &console);

// Reads what the console gives next, as UTF-8 into text of size bytes (at
// least 4): with line input, no further than the line's end, and never half
// of a character. Returns the number of bytes, 0 when it cannot be read or
// gives none.
int read_console(const console_input &console, char *text, int size);

// A console input's mode: all its bits as the system keeps them, and the
// three the program looks at.
struct console_mode {
    unsigned long bits = 0;
    bool line_input = false; // a read returns at the line's end
    bool processed = false;  // Ctrl+C is a signal, and Enter ends a line in CR LF
    bool echo = false;       // what is typed shows
};

// false when the console has no mode to give (no console).
bool get_console_mode(const console_input &console, console_mode &mode);

// Sets the mode's bits, but echo on or off as echo says.
bool set_console_mode(const console_input &console, const console_mode &mode);

// Puts one press of Enter into the console's input, as if it were typed.
bool put_enter(const console_input &console);

// Room for typed bytes once they are UTF-8: a byte becomes at most three.
constexpr int typed_utf8_size(int bytes)
{
    return 3 * bytes;
}

// Typed bytes read in the input's code page, where the system has one (on
// Windows the console's input code page, the OEM one without a console),
// as UTF-8 into text of size bytes (typed_utf8_size(length) is enough).
// Returns the length, not terminated; 0 when there is no such code page
// or the bytes cannot be read in it.
int from_input_code_page(const char *bytes, int length, char *text, int size);

// Writes zero-terminated UTF-8 text on standard output so that a console
// shows its letters (on Windows through the console's wide output), as
// bytes when standard output is no console. false when not all of it went.
bool write_text(const char *text);

// Typed input counts as quiet once nothing has come for quiet
// milliseconds; a drain of it stops after most milliseconds all the same.
struct drain_times {
    int quiet, most;
};

// The console the last key is read from (Windows): standard input when it
// is a console, or else the console's own input. false when there is no
// terminal to ask: neither standard input nor output on a console. Linux's
// key wait finds its terminal itself: true, with no console.
bool key_console(console_input &console);

// Closes the console when key_console opened it.
void close_console(console_input &console);

// Waits for one key on the terminal itself, without echo and without Enter,
// and discards it. Before the wait and after its key, what is typed is
// dropped until it has been quiet as drain says, and then what is left.
// On Windows the key comes from the console key_console found. On Linux it
// returns at once when there is no terminal to ask: no controlling terminal
// (even when standard input is a terminal: it belongs to another session);
// Ctrl+Z stops it with the terminal as it was, and a job in the background
// never changes the terminal's mode.
void read_key(const console_input &console, const drain_times &drain);

// Opens each of the standard descriptors 0, 1 and 2 that is closed on the
// system's null device, so that no file the run opens becomes one of them.
// false when one stays closed.
bool open_standard_streams();
