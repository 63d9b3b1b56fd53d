// What a fuzz target does with a broken property.
#pragma once

#include <cstdio>
#include <cstdlib>

// A broken property is a finding: say which and abort, so libFuzzer keeps
// the input. The abort is the finding; the message only says which.
inline void require(bool holds, const char *property)
{
    if (holds)
        return;
    (void)std::fprintf(stderr, "broken property: %s\n", property);
    std::abort();
}
