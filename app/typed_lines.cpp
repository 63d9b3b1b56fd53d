// The typed lines: a console's characters in text mode, or standard
// input's bytes as they come.
#include "app/typed_lines.h"

#include "platform/platform.h"

#include <cstdio>

namespace {

// The rest of the line, its line feed included, up to size bytes, read a
// byte at a time so that what is typed ahead stays for the next read.
// Returns the number of bytes; last is set when the input ended there.
int read_stdio_line(char *buffer, int size, bool &last)
{
    int length = 0;
    last = false;
    while (length < size) {
        int byte = std::getchar();
        if (byte == EOF) {
            last = true;
            break;
        }
        buffer[length++] = char(byte);
        if (byte == '\n')
            break;
    }
    return length;
}

} // namespace

int console_line(char *bytes, int count, bool &last)
{
    // No byte of a longer UTF-8 character is one of these.
    constexpr char ctrl_z = 0x1A;
    int kept = 0;
    for (int i = 0; i < count; i++) {
        if (bytes[i] == ctrl_z) {
            // A C program's input ends at Ctrl+Z.
            last = true;
            break;
        }
        if (bytes[i] == '\r' && i + 1 < count && bytes[i + 1] == '\n')
            continue;
        bytes[kept++] = bytes[i];
    }
    return kept;
}

bool line_ended(const char *bytes, int count, bool processed)
{
    if (count <= 0)
        return false;
    return bytes[count - 1] == '\n' || (!processed && bytes[count - 1] == '\r');
}

int read_typed(char *buffer, int size, bool &last)
{
    last = false;
    console_input input;
    // A pipe or a file: its bytes through stdio, in text mode.
    if (!input_console(input))
        return read_stdio_line(buffer, size, last);
    int got = size < 4 ? 0 : read_console(input, buffer, size);
    int bytes = console_line(buffer, got, last);
    if (bytes == 0)
        last = true;
    return bytes;
}
