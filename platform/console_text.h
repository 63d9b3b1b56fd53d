// How a console's units become the program's UTF-8: shared by windows.cpp
// and its tests.
#pragma once

// units UTF-16 units as UTF-8 into text of size bytes, a lone half of a
// pair as U+FFFD. Returns the number of bytes, 0 when they do not fit.
int console_text(const wchar_t *units, int count, char *text, int size);
