// Finds the executable's folder and builds the paths the program uses there.
#pragma once

// Fills input_file (folder/inputs/input_name), output_file
// (folder/outputs/output_name) and pure_output_path (folder/outputs/, with
// its separator), each of path_size bytes, and creates the outputs folder.
// Returns only on success; every failure ends the program.
void resolve_paths(const char *input_name, char *input_file, const char *output_name,
                   char *output_file, char *pure_output_path);
