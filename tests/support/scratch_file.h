// A file with given bytes for tests that hand the program a stream, made
// through the program's own platform calls so that it works on every system.
#pragma once

#include <string>

// A file in the working folder, named after the running test, holding
// content byte for byte; removed at the end of its scope (close it first).
struct scratch_file {
    std::string path;
    explicit scratch_file(const std::string &content);
    ~scratch_file();
    scratch_file(const scratch_file &) = delete;
    scratch_file &operator=(const scratch_file &) = delete;
};

// What a text-mode stream reads from the file at path: "\r\n" as "\n" on
// Windows, the bytes as they are elsewhere.
std::string text_content(const std::string &path);
