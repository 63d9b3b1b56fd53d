// How long a path the program handles: the system's limit, as Windows counts
// it, and the bytes such a path takes inside the program. The program's own
// limits are kept where they are used (the matrices and the report in
// matrix/matrix.h, the outputs folder in folders/resolve_paths.h, the new
// name in app/typed_input.h, the save in app/save_result.h), each with the
// static_asserts that prove its buffers enough.
#pragma once

// Paths hold at most this many characters as the system counts them.
constexpr int path_units = 254;

// Paths are UTF-8 inside the program, and a character the system counts as
// one unit takes at most this many bytes.
constexpr int unit_bytes = 3;
constexpr int path_size = unit_bytes * path_units + 1;
