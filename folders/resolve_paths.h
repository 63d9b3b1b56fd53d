// Finds the executable's folder and builds the paths the program uses there.
#pragma once

#include "platform/platform.h"

// The executable's folder holds at most folder_units units, so that with
// "outputs/" and the longest file name there (VYSLEDOK.TXT, or a new name of
// 8 characters and ".txt") a path stays within path_units where a letter is
// one unit, as on Windows. Linux counts bytes: there a new name in letters
// of several bytes may pass path_units, and the buffers still hold it (the
// static_asserts in app/save_result.h).
constexpr int outputs_units = 8;
constexpr int file_name_units = 12;
constexpr int folder_units = path_units - outputs_units - file_name_units;

// The most bytes pure_output_path holds, its terminator not counted.
constexpr int outputs_path_bytes = unit_bytes * folder_units + outputs_units;

static_assert(outputs_path_bytes + file_name_units < path_size,
              "a file name of 12 ASCII characters fits after the outputs folder");

enum paths_outcome {
    paths_ready,
    exe_no_handle,     // the system gave no handle for the running program
    exe_path_unknown,  // the system could not tell where the executable is
    exe_path_too_long, // its folder leaves no room for the longest path
    outputs_no_parent, // the outputs folder's parent does not exist
};

// What resolve_paths found: the outcome, and for outputs_no_parent the
// system's error number of the folder's creation.
struct paths_result {
    paths_outcome outcome = paths_ready;
    int error = 0;
};

// Fills input_file (folder/inputs/input_name), output_file
// (folder/outputs/output_name) and pure_output_path (folder/outputs/, with
// its separator), each of path_size bytes, and creates the outputs folder;
// outputs_made says whether this call made it. Only paths_ready leaves the
// paths filled in.
paths_result resolve_paths(const char *input_name, char *input_file, const char *output_name,
                           char *output_file, char *pure_output_path, bool &outputs_made);
