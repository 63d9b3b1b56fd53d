// Finds the executable's folder and builds the paths the program uses there.
#pragma once

#include "platform/platform.h"

// The executable's folder holds at most folder_units units, so that with
// "outputs/" and the longest file name there (VYSLEDOK.TXT, or a new name of
// 8 characters and ".txt") a path stays within path_units.
constexpr int outputs_units = 8;
constexpr int file_name_units = 12;
constexpr int folder_units = path_units - outputs_units - file_name_units;

// The most bytes pure_output_path holds, its terminator not counted.
constexpr int outputs_path_bytes = unit_bytes * folder_units + outputs_units;

enum paths_outcome {
    paths_ready,
    exe_no_handle,     // the system gave no handle for the running program
    exe_path_unknown,  // the system could not tell where the executable is
    exe_path_too_long, // its folder leaves no room for the longest path
    outputs_no_parent, // the outputs folder's parent does not exist; errno says so
};

// Fills input_file (folder/inputs/input_name), output_file
// (folder/outputs/output_name) and pure_output_path (folder/outputs/, with
// its separator), each of path_size bytes, and creates the outputs folder.
// Only paths_ready leaves the paths filled in.
paths_outcome resolve_paths(const char *input_name, char *input_file, const char *output_name,
                            char *output_file, char *pure_output_path);
