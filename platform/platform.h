// The little the program needs from the system. posix.cpp and windows.cpp
// provide it; nothing else in the program knows which system it runs on.
#pragma once

#include <cstdio>

// The separator the program puts between folder names.
extern const char separator;

// Characters that a typed file name may not hold, since each of them would
// name a place outside the outputs folder.
extern const char *const folder_characters;

// Paths hold at most this many characters as the system counts them.
constexpr int path_units = 254;

// Paths are UTF-8 inside the program, and a character the system counts as
// one unit takes at most three bytes.
constexpr int path_size = 3 * path_units + 1;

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

// The size in bytes of the file behind an open stream.
bool file_length(FILE *stream, long long &length);

// Cuts the file at path to its first length bytes.
bool cut_file(const char *path, long long length);

bool remove_file(const char *path);

// Waits for one key on the terminal itself, without echo and without Enter,
// and discards it. Returns at once when there is no terminal to ask.
void read_key();
