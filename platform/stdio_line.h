// Typed bytes from standard input through stdio, for both systems' read_typed.
#pragma once

// The rest of the line, its line feed included, up to size bytes, read a
// byte at a time so that what is typed ahead stays for the next read.
// Returns the number of bytes; last is set when the input ended there.
int read_stdio_line(char *buffer, int size, bool &last);
