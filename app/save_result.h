// The result file dialogue: which file keeps the report, and how it is saved.
#pragma once

#include "app/typed_input.h"
#include "folders/resolve_paths.h"
#include "matrix/matrix.h"

// The most bytes the report and its closing line feed take in the file,
// where each line end may be stored as two.
constexpr int stored_report_size = 2 * (report_size + 1);

// The outputs folder at its longest and a new name of name_size bytes fit
// output_file.
static_assert(outputs_path_bytes + name_size <= path_size, "a new name fits output_file");
// Its 8 characters and ".txt" are what the folder's limit leaves a file name.
static_assert(name_characters + 4 <= file_name_units, "a new name fits the path limit");

enum save_outcome {
    saved,
    input_ended,        // the typed input ended at a choice or a name
    name_refused,       // a new name holds a folder separator or names a device
    result_not_opened,  // the file cannot be opened for writing
    result_not_written, // the report is not whole on the disk; the file is put back
};

// Chooses the result file, asking over the typed lines of source when
// output_file exists already, writes the report into it and closes it. The
// file keeps the report (length bytes, as the console shows it) and the
// line feed that closes it, which goes into report[length]. saved means
// flushed to the disk, with the folder's entry where the folder can be
// flushed, and the entry of the outputs folder when outputs_made says this
// run made it. An overwrite puts a new file in the old one's place where
// that keeps all the old one has, and writes over the old bytes otherwise,
// keeping those it replaces in kept. Any other outcome leaves the file as
// it was, where the disk lets the old bytes be put back, but for an
// overwrite whose last flush failed once it was whole: the file then holds
// the whole new report. stored gets the report as the file keeps it, where
// its line ends take two bytes.
// name gets the file's name as the messages give it, VYSLEDOK.TXT or the
// new one with ".txt"; output_file the new path.
save_outcome save_result(char (&report)[report_size + 1], int length,
                         char (&kept)[stored_report_size], char (&stored)[stored_report_size],
                         typed_source source, char *output_file, const char *pure_output_path,
                         bool outputs_made, char (&name)[name_size]);
