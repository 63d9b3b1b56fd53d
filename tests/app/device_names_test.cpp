// The names Windows keeps for devices, by the part before the first dot.
#include "app/device_names.h"

#include <gtest/gtest.h>

namespace {

struct device_case {
    const char *name;
    bool device;
};

// Windows keeps these names for devices, whatever follows the first dot.
TEST(NamesDevice, ByThePartBeforeTheFirstDot)
{
    // clang-format off
    const device_case cases[] = {
        {"nul",                 true},
        {"NUL.txt",             true},
        {"Nul.x.txt",           true},
        {"con.txt",             true},
        {"conin$.txt",          true},
        {"CONOUT$",             true},
        {"prn.txt",             true},
        {"aux.txt",             true},
        {"com0.txt",            true},
        {"COM1",                true},
        {"com9.txt",            true},
        {"lpt0.txt",            true},
        {"LPT9.txt",            true},
        {"com\xc2\xb9.txt",     true},
        {"COM\xc2\xb2",         true},
        {"lpt\xc2\xb3.txt",     true},
        {"console.txt",         false},
        {"nulx.txt",            false},
        {"xnul.txt",            false},
        {"conin.txt",           false},
        {"com10.txt",           false},
        {"com.txt",             false},
        {"lpt.txt",             false},
        {"comx.txt",            false},
        // A superscript 4 and an acute accent are no port numbers.
        {"com\xe2\x81\xb4.txt", false},
        {"com\xc2\xb4.txt",     false},
        {"com\xc2\xb9" "0.txt", false},
        {".nul.txt",            false},
        {"",                    false},
    };
    // clang-format on
    for (const device_case &c : cases)
        EXPECT_EQ(device_name(c.name), c.device) << c.name;
}

} // namespace
