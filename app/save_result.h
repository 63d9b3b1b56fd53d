// The result file dialogue.
#pragma once

#include "matrix/matrix.h"

// Chooses the result file (asking when output_file exists already), writes
// the report into it and closes it. On any failure it ends the program;
// a file it could not write completely is put back as it was.
void save_result(const matrix_store &store, char *output_file, const char *pure_output_path);
