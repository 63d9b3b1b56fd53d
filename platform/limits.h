// Every limit the program has, and how they fit. The buffers main owns are
// sized from these; the static_asserts below, and those beside the texts
// they measure (the messages in app/main.cpp, the report in
// matrix/report.cpp, "outputs/" in folders/resolve_paths.cpp), prove that
// each is enough.
#pragma once

// Every matrix is a fixed array of this many rows and columns.
constexpr int capacity = 20;

// A count or an element is read as a word of at most this many bytes; a
// longer one is refused at the byte past them, so that the memory the
// reading takes stays the same whatever the file holds.
constexpr int number_bytes = 4096;

// The longest report: 1200 numbers of at most 43 characters, and the texts.
constexpr int report_size = 56 * 1024;

// The most bytes the report and its closing line feed take in the file,
// where each line end may be stored as two.
constexpr int stored_report_size = 2 * (report_size + 1);

// Paths hold at most this many characters as the system counts them.
constexpr int path_units = 254;

// Paths are UTF-8 inside the program, and a character the system counts as
// one unit takes at most this many bytes.
constexpr int unit_bytes = 3;
constexpr int path_size = unit_bytes * path_units + 1;

// The executable's folder holds at most folder_units units, so that with
// "outputs/" and the longest file name there (VYSLEDOK.TXT, or a new name of
// 8 characters and ".txt") a path stays within path_units where a letter is
// one unit, as on Windows. Linux counts bytes: there a new name in letters
// of several bytes may pass path_units, and the buffers still hold it (the
// static_asserts below).
constexpr int outputs_units = 8;
constexpr int file_name_units = 12;
constexpr int folder_units = path_units - outputs_units - file_name_units;

// The most bytes pure_output_path holds, its terminator not counted.
constexpr int outputs_path_bytes = unit_bytes * folder_units + outputs_units;

// The new name: at most 8 characters, of at most 4 bytes each.
constexpr int name_characters = 8;
constexpr int name_bytes = 4 * name_characters;

// A typed name of up to 8 characters, ".txt" and the terminator.
constexpr int name_size = name_bytes + 4 + 1;

// Room for the longest message: both counts of a matrix at their widest, an
// element at (capacity,capacity) or a count with the reason of its refusal,
// or a failed write with a new name of name_size - 1 bytes.
constexpr int message_size = 128;

static_assert(outputs_path_bytes + file_name_units < path_size,
              "a file name of 12 ASCII characters fits after the outputs folder");
// The outputs folder at its longest and a new name of name_size bytes fit
// output_file.
static_assert(outputs_path_bytes + name_size <= path_size, "a new name fits output_file");
// Its 8 characters and ".txt" are what the folder's limit leaves a file name.
static_assert(name_characters + 4 <= file_name_units, "a new name fits the path limit");
