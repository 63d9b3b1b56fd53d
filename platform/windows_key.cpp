// The key wait behind platform.h on Windows: one key through _getch, with
// what the console holds typed dropped before it and after.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/platform.h"

#include <conio.h>

namespace {

// _getch gives an arrow or a function key as two values, the first 0 or this.
constexpr int extended_key = 0xE0;

// Drops the key events the console holds until none has come for
// drain.quiet milliseconds, or for at most drain.most: a paste arrives in
// pieces, and a flush drops only what has come. nullptr: there is no
// console.
void drop_typed(HANDLE input, const drain_times &drain)
{
    if (input == nullptr)
        return;
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        ULONGLONG spent = GetTickCount64() - start;
        if (spent >= ULONGLONG(drain.most))
            break;
        ULONGLONG left = ULONGLONG(drain.most) - spent;
        DWORD quiet = left < ULONGLONG(drain.quiet) ? DWORD(left) : DWORD(drain.quiet);
        // The input handle is signalled while the console holds events.
        if (WaitForSingleObject(input, quiet) != WAIT_OBJECT_0 ||
            FlushConsoleInputBuffer(input) == 0)
            break;
    }
    (void)FlushConsoleInputBuffer(input);
}

} // namespace

void read_key(const console_input &console, const drain_times &drain)
{
    // What was typed before the report was on the screen is dropped, so the
    // key is one pressed after it.
    drop_typed(console.handle, drain);
    // An arrow or a function key comes as two values; both belong to the
    // one key.
    int key = _getch();
    if (key == 0 || key == extended_key)
        _getch();
    // The rest of a paste is dropped, not left for cmd to run.
    drop_typed(console.handle, drain);
}
