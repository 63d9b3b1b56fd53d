// Where the typed lines of the dialogue come from: a console's own
// characters, or standard input's bytes through stdio.
#pragma once

// Reads what the user typed next, as UTF-8, into buffer: the rest of the
// line, its line feed included, up to size bytes. From a console (Windows)
// its own characters, whatever its code page; a Ctrl+Z ends the input
// there, as for a C program, and what came before it counts. Returns the
// number of bytes, 0 at the end of the input or when it cannot be read;
// last is set when the input ends right after them.
int read_typed(char *buffer, int size, bool &last);

// UTF-16 units as UTF-8 into text of size bytes, a lone half of a pair as
// U+FFFD. Returns the number of bytes; 0 when they do not all fit.
int utf16_as_utf8(const char16_t *units, int count, char *text, int size);

// The units of a line read from a console as UTF-8 into buffer, of size
// bytes: "\r\n" becomes "\n" as in text mode, and a Ctrl+Z ends the input
// there, as for a C program (last is set; what came before it counts).
// Changes units; returns the number of bytes.
int console_line(char16_t *units, int count, char *buffer, int size, bool &last);

// A read of a console line (line input) that gave these units, the last
// ones of the read, reached the line's end: they end in LF, or, without
// processed input, where Windows ends a line in CR alone, in CR. (wine ends
// it in CR LF either way.)
bool line_ended(const char16_t *units, int count, bool processed);
