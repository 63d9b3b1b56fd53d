// What a console gives as the dialogue's bytes: CR LF made LF, a Ctrl+Z
// ending the input, and where a read of a line has reached its end.
#include "app/typed_lines.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct console_case {
    const char *name;
    std::string typed; // as the console gives it, in UTF-8
    std::string bytes;
    bool last;
};

TEST(ConsoleLine, GivesTheLineInTextMode)
{
    // clang-format off
    const console_case cases[] = {
        {"a line", "3 vysl\r\n", "3 vysl\n", false},
        {"s-caron and a-acute", "\xc5\xa1i\xc5\xa1ka \xc3\xa1\r\n", "\xc5\xa1i\xc5\xa1ka \xc3\xa1\n", false},
        {"a character of four bytes", "\xf0\x9f\x98\x80\r\n", "\xf0\x9f\x98\x80\n", false},
        {"a line cut after its CR", "abc\r", "abc\r", false},
        {"a CR inside the line stays", "a\rb\r\n", "a\rb\n", false},
        {"an empty line", "\r\n", "\n", false},
        {"Ctrl+Z and Enter end the input", "\x1a\r\n", "", true},
        {"what comes before Ctrl+Z counts", "3\x1a" "abc\r\n", "3", true},
    };
    // clang-format on
    for (const console_case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = c.typed;
        bool last = false;
        int kept = console_line(bytes.data(), int(bytes.size()), last);
        EXPECT_EQ(bytes.substr(0, size_t(kept)), c.bytes);
        EXPECT_EQ(last, c.last);
    }
}

struct line_end_case {
    const char *name;
    std::string read; // the bytes a read of the console gave
    bool processed;   // the console's processed input
    bool ended;
};

// Windows ends a line read without processed input in CR alone, wine in CR
// LF; with processed input a CR that ends a read is followed by its LF.
TEST(LineEnded, ByLfOrWithoutProcessedInputByCr)
{
    // clang-format off
    const line_end_case cases[] = {
        {"CR LF",                             "abc\r\n", true,  true},
        {"CR LF without processed input",     "abc\r\n", false, true},
        {"CR alone without processed input",  "abc\r",   false, true},
        {"CR before its LF comes",            "abc\r",   true,  false},
        {"a part of a long line",             "abc",     true,  false},
        {"a part without processed input",    "abc",     false, false},
        {"nothing",                           "",        false, false},
    };
    // clang-format on
    for (const line_end_case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(line_ended(c.read.data(), int(c.read.size()), c.processed), c.ended);
    }
}

} // namespace
