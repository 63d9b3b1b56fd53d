// How a line read from a Windows console becomes typed bytes: shared by
// windows.cpp and its tests.
#pragma once

// The units of a line read from a console as UTF-8 into buffer, of size
// bytes: "\r\n" becomes "\n" as in text mode, and a Ctrl+Z ends the input
// there, as for a C program (last is set; what came before it counts).
// Changes wide; returns the number of bytes.
int console_line(wchar_t *wide, int units, char *buffer, int size, bool &last);
