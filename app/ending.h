// How a run ends: the last key, and the one way a failed run ends.
#pragma once

// Flushes standard output, then waits for one key without echo and discards
// it. What is typed before the wait and what comes with its key, a paste
// arriving in pieces too, is dropped, not left for the shell.
void wait_for_key();

// Everything written to standard output got there: false once a write or
// its flush failed, such as on a full disk or a closed console.
bool console_written();

// Says why the run stops, waits for a key, and ends with status 1. The
// message is UTF-8; a console shows the letters of a name in it.
[[noreturn]] void fail(const char *message);
