// How a line read from a Windows console becomes typed bytes: shared by
// windows.cpp and its tests.
#pragma once

// The units of a line read from a console as UTF-8 into buffer, of size
// bytes: "\r\n" becomes "\n" as in text mode, and a Ctrl+Z ends the input
// there, as for a C program (last is set; what came before it counts).
// Changes wide; returns the number of bytes.
int console_line(wchar_t *wide, int units, char *buffer, int size, bool &last);

// A read of a console line (line input) that gave these units, the last
// ones of the read, reached the line's end: they end in LF, or, without
// processed input, where Windows ends a line in CR alone, in CR. (wine ends
// it in CR LF either way.)
bool line_ended(const wchar_t *units, int count, bool processed);
