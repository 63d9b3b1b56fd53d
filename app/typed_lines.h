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

// The bytes a console gave as text mode gives them, in place: "\r\n"
// becomes "\n", and a Ctrl+Z ends the input there, as for a C program
// (last is set; what came before it counts). Returns the number of bytes
// kept.
int console_line(char *bytes, int count, bool &last);

// A read of a console line (line input) that gave these bytes reached the
// line's end: they end in LF, or, without processed input, where Windows
// ends a line in CR alone, in CR. (wine ends it in CR LF either way.)
bool line_ended(const char *bytes, int count, bool processed);
