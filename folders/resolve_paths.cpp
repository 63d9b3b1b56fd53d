// Finds the executable's folder and builds the paths the program uses there.
#include "folders/resolve_paths.h"

#include "platform/platform.h"

#include <cerrno>
#include <cstring>

static_assert(int(sizeof "outputs/") - 1 == outputs_units, "outputs_units counts \"outputs/\"");

paths_result resolve_paths(const char *input_name, char *input_file, const char *output_name,
                           char *output_file, char *pure_output_path, bool &outputs_made)
{
    char current_path[path_size];
    switch (executable_path(current_path, sizeof current_path)) {
    case exe_found:
        break;
    case exe_no_module:
        return {exe_no_handle};
    case exe_unknown:
        return {exe_path_unknown};
    case exe_too_long:
        return {exe_path_too_long};
    }

    // The folder ends after the last separator; without one, paths are
    // relative to the working folder.
    const char *last = std::strrchr(current_path, separator);
    int folder_bytes = last == nullptr ? 0 : int(last - current_path) + 1;
    if (path_length(current_path, folder_bytes) > folder_units)
        return {exe_path_too_long};
    current_path[folder_bytes] = '\0';

    // The length check above leaves room for every composed path, and a
    // cut one would name another file.
    const int lengths[] = {
        std::snprintf(input_file, path_size, "%sinputs%c%s", current_path, separator, input_name),
        std::snprintf(pure_output_path, path_size, "%soutputs%c", current_path, separator),
        std::snprintf(output_file, path_size, "%s%s", pure_output_path, output_name),
    };
    for (int length : lengths)
        if (length < 0 || length >= path_size)
            return {exe_path_too_long};

    // An outputs folder that exists already, or a file in its place, is no
    // reason to stop here: opening the result file decides later.
    int failure = create_folder(pure_output_path);
    outputs_made = failure == 0;
    if (failure == ENOENT)
        return {outputs_no_parent, failure};
    return {paths_ready};
}
