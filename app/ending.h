// How a run ends: the last key, and the one way a failed run ends.
#pragma once

// Flushes standard output, then waits for one key without echo and discards it.
void wait_for_key();

// Says why the run stops, waits for a key, and ends with status 1. The
// message is UTF-8; a console shows the letters of a name in it.
[[noreturn]] void fail(const char *message);
