// The final keystroke and the one way a failed run ends.
#include "app/ending.h"

#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace {

// A paste arrives in pieces some milliseconds apart: it has ended once
// nothing came for 50 ms. A terminal that never stops sending is given up
// on after 2 s.
constexpr drain_times paste_drain = {50, 2000};

} // namespace

void wait_for_key()
{
    // Everything shown must be on the screen while the program waits. A
    // console that cannot take it leaves nobody to tell.
    std::cout.flush();
    (void)std::fflush(stdout);
    read_key(paste_drain);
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
