// Typed bytes from standard input through stdio.
#include "platform/stdio_line.h"

#include <cstdio>

int read_stdio_line(char *buffer, int size, bool &last)
{
    int length = 0;
    last = false;
    while (length < size) {
        // The result stays an int until the EOF test, so a typed byte 0xFF, 255, is not taken for
        // the end.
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
