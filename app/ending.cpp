// The final keystroke and the one way a failed run ends.
#include "app/ending.h"

#include "app/typed_lines.h"
#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace {

// A paste arrives in pieces some milliseconds apart: it has ended once
// nothing came for 50 ms. A terminal that never stops sending is given up
// on after 2 s.
constexpr drain_times paste_drain = {50, 2000};

// The rest of a line that the dialogue left unread (a name longer than it
// reads) stays with the console for its next reader, cmd, and no flush of
// the input drops it: it is read away here, to its line end. An Enter put
// into the input first ends that read at once when no such rest is there;
// echo is off meanwhile, so nothing of it shows.
void drop_unread_line(const console_input &console)
{
    console_mode mode;
    if (!get_console_mode(console, mode) || !mode.line_input)
        return;
    console_mode quiet = mode;
    quiet.echo = false;
    if (!set_console_mode(console, quiet))
        return;
    if (put_enter(console)) {
        char rest[3 * 128 + 1];
        int got = 0;
        do
            got = read_console(console, rest, int(sizeof rest));
        while (got > 0 && !line_ended(rest, got, mode.processed));
    }
    (void)set_console_mode(console, mode);
}

} // namespace

void wait_for_key()
{
    // Everything shown must be on the screen while the program waits. A
    // console that cannot take it leaves nobody to tell.
    std::cout.flush();
    (void)std::fflush(stdout);
    console_input console;
    if (!key_console(console))
        return;
    // The rest of a line the dialogue left unread goes first; the key wait
    // drops what else was typed before it.
    drop_unread_line(console);
    read_key(console, paste_drain);
    close_console(console);
}

bool console_written()
{
    std::cout.flush();
    bool flushed = std::fflush(stdout) == 0;
    return flushed && std::cout.good() && std::ferror(stdout) == 0;
}

void fail(const char *message)
{
    // After what is on its way already, and so that a console shows the
    // letters of a typed name. Nobody is left to tell of a failure.
    std::cout.flush();
    (void)write_text(message);
    wait_for_key();
    std::exit(1);
}
