// A console's typed units as the dialogue's bytes: UTF-16 made UTF-8 as
// the system's own conversion makes it, CR LF made LF, a Ctrl+Z ending the
// input, and where a read of a line has reached its end.
#include "app/typed_lines.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct utf8_case {
    const char *name;
    std::u16string units;
    std::string bytes;
};

// What WideCharToMultiByte(CP_UTF8, 0, ...) gives, a lone half of a pair as
// U+FFFD; tests/platform compares the two on Windows.
TEST(Utf16AsUtf8, GivesTheUtf8FormOfEachCharacter)
{
    // clang-format off
    const utf8_case cases[] = {
        {"ASCII",                          u"Volba 3",            "Volba 3"},
        {"a NUL unit",                     std::u16string(1, 0),  std::string(1, '\0')},
        {"c-caron, s-caron, y-acute",      u"\u010d\u0161\u00fd", "\xc4\x8d\xc5\xa1\xc3\xbd"},
        {"the last of one byte and two",   u"\u007f\u07ff",       "\x7f\xdf\xbf"},
        {"the first of three bytes",       u"\u0800",             "\xe0\xa0\x80"},
        {"the euro sign and U+FFFF",       u"\u20ac\uffff",       "\xe2\x82\xac\xef\xbf\xbf"},
        {"a pair: U+1F600",                u"\xd83d\xde00",       "\xf0\x9f\x98\x80"},
        {"the first and last pairs",       u"\xd800\xdc00\xdbff\xdfff",
                                           "\xf0\x90\x80\x80\xf4\x8f\xbf\xbf"},
        {"a lone high half at the end",    u"a\xd83d",            "a\xef\xbf\xbd"},
        {"a high half before a letter",    u"\xd83d" u"a",        "\xef\xbf\xbd" "a"},
        {"a lone low half",                u"\xde00" u"a",        "\xef\xbf\xbd" "a"},
        {"halves the wrong way round",     u"\xde00\xd83d",       "\xef\xbf\xbd\xef\xbf\xbd"},
        {"two high halves, then a low",    u"\xd83d\xd83d\xde00", "\xef\xbf\xbd\xf0\x9f\x98\x80"},
        {"nothing",                        u"",                   ""},
    };
    // clang-format on
    for (const utf8_case &c : cases) {
        SCOPED_TRACE(c.name);
        char text[64];
        int length = utf16_as_utf8(c.units.data(), int(c.units.size()), text, sizeof text);
        EXPECT_EQ(std::string(text, size_t(length > 0 ? length : 0)), c.bytes);
    }
}

struct fit_case {
    const char *name;
    std::u16string units;
    int size, length;
};

// Bytes that do not all fit give none, as the system's conversion gives
// none; bytes that just fit are all there.
TEST(Utf16AsUtf8, GivesNothingWhenTheBytesDoNotFit)
{
    // clang-format off
    const fit_case cases[] = {
        {"letters that fit",              u"ab\u010d",     4, 4},
        {"one byte too many",             u"ab\u010d",     3, 0},
        {"a pair that fits",              u"\xd83d\xde00", 4, 4},
        {"a pair without room",           u"\xd83d\xde00", 3, 0},
        {"U+FFFD without room",           u"a\xd83d",      3, 0},
    };
    // clang-format on
    for (const fit_case &c : cases) {
        SCOPED_TRACE(c.name);
        char text[8];
        EXPECT_EQ(utf16_as_utf8(c.units.data(), int(c.units.size()), text, c.size), c.length);
    }
}

struct console_case {
    const char *name;
    std::u16string typed; // as the console gives it
    std::string bytes;
    bool last;
};

TEST(ConsoleLine, GivesTheLineAsUtf8InTextMode)
{
    // clang-format off
    const console_case cases[] = {
        {"a line", u"3 vysl\r\n", "3 vysl\n", false},
        {"s-caron and a-acute", u"\x0161i\x0161ka \x00e1\r\n", "\xc5\xa1i\xc5\xa1ka \xc3\xa1\n", false},
        {"a pair of units is one character", u"\xd83d\xde00\r\n", "\xf0\x9f\x98\x80\n", false},
        {"a lone half of a pair", u"a\xd83d", "a\xef\xbf\xbd", false},
        {"a line cut after its CR", u"abc\r", "abc\r", false},
        {"a CR inside the line stays", u"a\rb\r\n", "a\rb\n", false},
        {"an empty line", u"\r\n", "\n", false},
        {"Ctrl+Z and Enter end the input", u"\x1a\r\n", "", true},
        {"what comes before Ctrl+Z counts", u"3\x1a" u"abc\r\n", "3", true},
    };
    // clang-format on
    for (const console_case &c : cases) {
        SCOPED_TRACE(c.name);
        std::u16string units = c.typed;
        char buffer[64];
        bool last = false;
        int bytes = console_line(units.data(), int(units.size()), buffer, sizeof buffer, last);
        EXPECT_EQ(std::string(buffer, size_t(bytes > 0 ? bytes : 0)), c.bytes);
        EXPECT_EQ(last, c.last);
    }
}

struct line_end_case {
    const char *name;
    std::u16string read; // the units a read of the console gave
    bool processed;      // the console's processed input
    bool ended;
};

// Windows ends a line read without processed input in CR alone, wine in CR
// LF; with processed input a CR that ends a read is followed by its LF.
TEST(LineEnded, ByLfOrWithoutProcessedInputByCr)
{
    // clang-format off
    const line_end_case cases[] = {
        {"CR LF",                             u"abc\r\n", true,  true},
        {"CR LF without processed input",     u"abc\r\n", false, true},
        {"CR alone without processed input",  u"abc\r",   false, true},
        {"CR before its LF comes",            u"abc\r",   true,  false},
        {"a part of a long line",             u"abc",     true,  false},
        {"a part without processed input",    u"abc",     false, false},
        {"nothing",                           u"",        false, false},
    };
    // clang-format on
    for (const line_end_case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(line_ended(c.read.data(), int(c.read.size()), c.processed), c.ended);
    }
}

} // namespace
