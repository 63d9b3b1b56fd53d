// Reading the dialogue's entries from typed bytes: characters counted as
// UTF-8, names cut between characters, and the choice read through the
// stream library over typed lines, however they arrive.
#include "app/typed_input.h"
#include "support/printers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <istream>
#include <iterator>
#include <string>

namespace {

// How typed bytes arrive: in pieces of a few bytes, or a line at a time as
// a console or a pipe gives it; the end of the input comes as a read that
// gives nothing, or with the last bytes, as a Ctrl+Z in a console ends it.
struct arrival {
    const char *name;
    size_t piece; // the most bytes one read gives
    bool lines;   // a read ends after a line feed
    bool last;    // the read that gives the last bytes says so
};

// clang-format off
const arrival arrivals[] = {
    {"pieces of 1",                      1,    false, false},
    {"pieces of 2",                      2,    false, false},
    {"pieces of 3",                      3,    false, false},
    {"pieces of 7, the end with them",   7,    false, true},
    {"all at once",                      1000, false, false},
    {"a line a read",                    1000, true,  false},
    {"a line a read, the end with them", 1000, true,  true},
};
// clang-format on

// Typed bytes handed out as they arrive.
struct typed_bytes {
    std::string text;
    size_t at = 0;
    arrival how = arrivals[0];
};
typed_bytes typed;

int give_typed(char *buffer, int size, bool &last)
{
    size_t count = std::min({typed.how.piece, size_t(size), typed.text.size() - typed.at});
    size_t line_end = typed.text.find('\n', typed.at);
    if (typed.how.lines && line_end != std::string::npos)
        count = std::min(count, line_end + 1 - typed.at);
    std::copy_n(typed.text.data() + typed.at, count, buffer);
    typed.at += count;
    last = typed.how.last && typed.at == typed.text.size();
    return int(count);
}

// A stream over the bytes set by type().
struct typed_stream {
    typed_streambuf buffer{give_typed};
    std::istream input{&buffer};
};

void type(const std::string &text, const arrival &how)
{
    typed = typed_bytes{text, 0, how};
}

// What is typed but not read yet.
std::string unread(std::istream &input)
{
    input.clear();
    return {std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
}

struct bytes_case {
    const char *name;
    std::string text;
    int characters;
    int bytes; // of the first characters
};

TEST(CharacterBytes, CountsWellFormedSequencesAndLoneBytes)
{
    // clang-format off
    const bytes_case cases[] = {
        {"letters",                              "abcdefghij",            8, 8},
        {"fewer than asked",                     "abc",                   8, 3},
        {"nothing",                              "",                      8, 0},
        {"two-byte letters",                     "a\xc4\x8d\xc4\x8d\xc4\x8d\xc4\x8d\xc4\x8d\xc4\x8d\xc4\x8d\xc4\x8d",
                                                                          8, 15},
        {"v-y-acute-sledok",                     "v\xc3\xbdsledok",       8, 9},
        {"three bytes (euro sign)",              "\xe2\x82\xac\xe2\x82\xac", 1, 3},
        {"four bytes (beyond U+FFFF) are one",   "\xf0\x9f\x98\x80z",     1, 4},
        {"the highest, U+10FFFF",                "\xf4\x8f\xbf\xbfz",     1, 4},
        {"a lone continuation byte",             "\x80\x80z",             2, 2},
        {"a lead byte without its continuation", "\xc4z",                 1, 1},
        {"a sequence cut by the end",            "\xe2\x82",              1, 1},
        {"overlong forms are bytes",             "\xc0\xaf\xe0\x80\xaf",  3, 3},
        {"a surrogate is bytes",                 "\xed\xa0\x80",          1, 1},
        {"beyond U+10FFFF is bytes",             "\xf4\x90\x80\x80",      1, 1},
        {"0xF5 and above lead nothing",          "\xf5\x80\xff",          2, 2},
        {"a bad third byte",                     "\xe2\x82z",             1, 1},
        {"latin-1 bytes",                        "\xe1\xe9\xed",          2, 2},
        {"no character asked",                   "abc",                   0, 0},
    };
    // clang-format on
    for (const bytes_case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(character_bytes(c.text.data(), int(c.text.size()), c.characters), c.bytes);
    }
}

struct complete_case {
    const char *name;
    std::string text;
    int complete;
};

TEST(CompleteBytes, DropsOnlyAnUnfinishedSequenceAtTheEnd)
{
    // clang-format off
    const complete_case cases[] = {
        {"whole",                                 "a\xc4\x8d",     3},
        {"half a c-caron",                        "a\xc4\x8d\xc4", 3},
        {"two thirds of a euro sign",             "ab\xe2\x82",    2},
        {"three quarters of U+1F600",             "a\xf0\x9f\x98", 1},
        {"a lone byte is no start of anything",   "a\xff",         2},
        {"a continuation at the end is complete", "a\x80",         2},
        {"an overlong start is no start",         "a\xe0\x80",     3},
        {"nothing",                               "",              0},
    };
    // clang-format on
    for (const complete_case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(complete_bytes(c.text.data(), int(c.text.size())), c.complete);
    }
}

struct name_case {
    const char *name;
    std::string typed;
    std::string read;  // the name, or "-" at the end of the input
    std::string after; // unread then: what follows the word, or a long word past its 32nd byte
};

TEST(ReadName, TakesTheFirstWordCutAtEightCharacters)
{
    const std::string c_caron = "\xc4\x8d";
    std::string sixteen;
    for (int i = 0; i < 16; i++)
        sixteen += c_caron;
    std::string smileys;
    for (int i = 0; i < 8; i++)
        smileys += "\xf0\x9f\x98\x80";
    const std::string smiley = "\xf0\x9f\x98\x80";
    // clang-format off
    const name_case cases[] = {
        {"a word and its line end",          "vysl\nrest",                  "vysl",                         "\nrest"},
        {"blanks and lines before it",       " \t\r\n\v\f\n  q r",          "q",                            " r"},
        {"ten letters keep eight",           "abcdefghij\n",                "abcdefgh",                     "\n"},
        {"s-caron-i-s-caron-k-a",            "\xc5\xa1i\xc5\xa1ka\n",       "\xc5\xa1i\xc5\xa1ka",          "\n"},
        {"eight letters of nine bytes",      "v\xc3\xbdsledok\n",           "v\xc3\xbdsledok",              "\n"},
        {"nine two-byte letters keep eight", "a" + sixteen.substr(0, 16) + "\n",
                                                                            "a" + sixteen.substr(0, 14),    "\n"},
        {"four-byte characters count one",   "ab" + smiley + "cdefgh\n",    "ab" + smiley + "cdefg",        "\n"},
        {"a character across the 32nd byte", "a" + sixteen + "x",           "a" + sixteen.substr(0, 14),    c_caron.substr(1) + "x"},
        {"eight four-byte characters fill 32 bytes",
                                             smileys + "z\n",               smileys,                        "z\n"},
        {"a word of 100,000 bytes",          std::string(100000, 'a') + "\n", "aaaaaaaa",                  std::string(100000 - 32, 'a') + "\n"},
        {"a word and a Windows line end",    "vysl\r\nrest",                "vysl",                         "\r\nrest"},
        {"a word and a vertical tab",        "vysl\vrest",                  "vysl",                         "\vrest"},
        {"a word and a form feed",           "vysl\frest",                  "vysl",                         "\frest"},
        {"no line end",                      "q",                           "q",                            ""},
        {"only blanks",                      "  \n\t",                      "-",                            ""},
        {"nothing",                          "",                            "-",                            ""},
    };
    // clang-format on
    for (const name_case &c : cases) {
        for (const arrival &how : arrivals) {
            SCOPED_TRACE(std::string(c.name) + ", " + how.name);
            type(c.typed, how);
            typed_stream stream;
            char name[name_bytes + 1];
            std::memset(name, '?', sizeof name);
            bool got = read_name(stream.input, name);
            EXPECT_EQ(got ? std::string(name) : "-", c.read);
            if (!got)
                continue;
            // Of a long word only its first 32 bytes are read; the name
            // never depends on what follows them.
            size_t asked = typed.at;
            std::string rest = unread(stream.input);
            EXPECT_EQ(c.typed.substr(c.typed.size() - rest.size()), rest);
            // A byte at a time, the source shows how far the word was read:
            // to the byte after it, but never beyond its first 32 bytes.
            size_t taken = c.typed.size() - rest.size();
            size_t word_bytes = taken - c.typed.find_first_not_of(" \t\r\n\v\f");
            if (how.piece == 1) {
                EXPECT_EQ(asked, word_bytes == 32 ? taken : std::min(taken + 1, c.typed.size()));
            }
            // What stays unread is what followed the word, or of a word
            // longer than 32 bytes, the rest of it.
            EXPECT_EQ(rest, c.after);
        }
    }
}

// The dialogue's choice: the prompts it takes, the choice or the end
// ("end"), and the bytes left for the name.
struct dialogue {
    int prompts = 0;
    std::string outcome;
    std::string rest;
};

dialogue with_read_entry(const std::string &text, const arrival &how)
{
    type(text, how);
    typed_stream stream;
    dialogue d;
    for (;;) {
        d.prompts++;
        int choice = -7;
        entry_outcome outcome = read_entry(stream.input, choice);
        if (outcome == entry_ended) {
            d.outcome = "end";
            return d;
        }
        if (outcome == entry_not_a_number) {
            EXPECT_EQ(choice, -7) << "a refused entry leaves the number alone";
            continue;
        }
        if (choice >= 1 && choice <= 3) {
            d.outcome = std::to_string(choice);
            break;
        }
    }
    d.rest = unread(stream.input);
    return d;
}

// However the bytes arrive, typed gives the expected dialogue.
void expect_in_any_arrival(const std::string &typed, const dialogue &expected)
{
    for (const arrival &how : arrivals) {
        SCOPED_TRACE(how.name);
        dialogue read = with_read_entry(typed, how);
        EXPECT_EQ(read.prompts, expected.prompts);
        EXPECT_EQ(read.outcome, expected.outcome);
        EXPECT_EQ(read.rest, expected.rest);
    }
}

struct choice_case {
    std::string typed;
    int prompts;
    std::string outcome, rest;
};

// As `std::cin >> choice` reads it: blanks, a sign, decimal digits; a word
// or a number beyond int takes the rest of its line with it.
TEST(ReadEntry, ReadsTheChoiceAsCinDoes)
{
    // clang-format off
    const choice_case cases[] = {
        {"1\n",                                                  1, "1",   "\n"},
        {"3 vysl\n",                                             1, "3",   " vysl\n"},
        {"+2\n",                                                 1, "2",   "\n"},
        {"-1\n2\n",                                              2, "2",   "\n"},
        {"3abc\n",                                               1, "3",   "abc\n"},
        {"0x3\n1\n",                                             3, "1",   "\n"},
        {"2.5\n",                                                1, "2",   ".5\n"},
        {"0002\n",                                               1, "2",   "\n"},
        {"abc 3\n1\n",                                           2, "1",   "\n"},
        {"7 0 1\n",                                              3, "1",   "\n"},
        {"99999999999999999999 3\n2\n",                          2, "2",   "\n"},
        {"4294967298\n2\n",                                      2, "2",   "\n"},
        {"2147483647\n-2147483648\n2147483648\n-2147483649\n3\n", 5, "3",   "\n"},
        {"-2147483649 2\n3\n",                                   2, "3",   "\n"},
        {"+\n- 1\n+-2\n2\n",                                     4, "2",   "\n"},
        {"\t \r\n\v\f 2",                                        1, "2",   ""},
        {"2",                                                    1, "2",   ""},
        {"",                                                     1, "end", ""},
        {"  \n ",                                                1, "end", ""},
        {"5\n",                                                  2, "end", ""},
        {"5",                                                    2, "end", ""},
        {"nie",                                                  1, "end", ""},
        {"nie\n",                                                2, "end", ""},
        {"+",                                                    1, "end", ""},
        {"99999999999999999999",                                 1, "end", ""},
        {"x\n\n",                                                2, "end", ""},
        {std::string("\0" "2\n1\n", 5),                          2, "1",   "\n"},
        {"\xc4\x8d 1\n2\n",                                      2, "2",   "\n"},
        {"1\xc4\x8d\n",                                          1, "1",   "\xc4\x8d\n"},
    };
    // clang-format on
    for (const choice_case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.typed));
        expect_in_any_arrival(c.typed, dialogue{c.prompts, c.outcome, c.rest});
    }
}

struct mark_case {
    const char *name;
    std::string typed;
    int prompts;
    std::string outcome, rest;
};

// Notepad's "UTF-8 with BOM" starts the typed input with EF BB BF: passed
// over there, typed text anywhere else, however the bytes arrive.
TEST(ReadEntry, PassesAByteOrderMarkAtTheVeryStartOnly)
{
    const std::string mark = "\xEF\xBB\xBF";
    // clang-format off
    const mark_case cases[] = {
        {"before the choice",          mark + "2\n",                 1, "2",   "\n"},
        {"before 3 and a name",        mark + "3 vysl\n",            1, "3",   " vysl\n"},
        {"alone",                      mark,                         1, "end", ""},
        {"on a line of its own",       mark + "\n1\n",               1, "1",   "\n"},
        {"a second one is text",       mark + mark + "2\n1\n",       2, "1",   "\n"},
        {"after a first line",         "5\n" + mark + "2\n1\n",      3, "1",   "\n"},
        {"after a blank",              " " + mark + "2\n1\n",        2, "1",   "\n"},
        {"two thirds of one are text", mark.substr(0, 2) + "2\n1\n", 2, "1",   "\n"},
    };
    // clang-format on
    for (const mark_case &c : cases) {
        SCOPED_TRACE(c.name);
        expect_in_any_arrival(c.typed, dialogue{c.prompts, c.outcome, c.rest});
    }
}

// Answers saved as UTF-16 (PowerShell 5.1's "2" > file) start with FF FE or
// FE FF: refused before anything is read from them, however the bytes
// arrive; those bytes anywhere else, or one of them alone, are typed text.
int refusals = 0;
void note_refusal()
{
    refusals++;
}

struct utf16_case {
    const char *name;
    std::string typed;
    bool refused;
};

TEST(ReadEntry, RefusesUtf16AtTheVeryStartOnly)
{
    // clang-format off
    const utf16_case cases[] = {
        {"little endian",      std::string("\xFF\xFE" "2\0\r\0\n\0", 8), true},
        {"big endian",         std::string("\xFE\xFF\0" "2\0\r\0\n", 8), true},
        {"the mark alone",     "\xFF\xFE",                                   true},
        {"after a first line", "5\n\xFF\xFE" "2\n",                          false},
        {"FF alone",           "\xFF" "2\n",                                 false},
        {"FE twice",           "\xFE\xFE" "2\n",                             false},
    };
    // clang-format on
    for (const utf16_case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const arrival &how : arrivals) {
            SCOPED_TRACE(how.name);
            // Typed text ends in a 1, which the dialogue then takes.
            type(c.refused ? c.typed : c.typed + "1\n", how);
            refusals = 0;
            typed_streambuf buffer(give_typed, note_refusal);
            std::istream input(&buffer);
            int number = 0;
            entry_outcome outcome = read_entry(input, number);
            while (outcome != entry_ended && !(outcome == entry_number && number == 1))
                outcome = read_entry(input, number);
            EXPECT_EQ(refusals, c.refused ? 1 : 0);
            EXPECT_EQ(outcome, c.refused ? entry_ended : entry_number);
        }
    }
}

// The end is final: a source is not asked again once it has ended.
int ends_then_types(char *buffer, int size, bool &last)
{
    static int calls = 0;
    last = false;
    if (calls++ == 0 || size < 2)
        return 0;
    buffer[0] = '1';
    buffer[1] = '\n';
    return 2;
}

// Says the input ends with its 3, and would give " 1" if asked again.
int types_its_last(char *buffer, int size, bool &last)
{
    static int calls = 0;
    last = calls == 0;
    if (size < 2)
        return 0;
    if (calls++ == 0) {
        buffer[0] = '3';
        return 1;
    }
    buffer[0] = ' ';
    buffer[1] = '1';
    return 2;
}

TEST(ReadEntry, TheEndOfTheInputIsFinal)
{
    typed_streambuf ended_buffer(ends_then_types);
    std::istream ended(&ended_buffer);
    int number = 0;
    EXPECT_EQ(read_entry(ended, number), entry_ended);
    ended.clear();
    EXPECT_EQ(read_entry(ended, number), entry_ended);

    // Bytes given with the end: they count, and nothing is asked after them.
    typed_streambuf last_buffer(types_its_last);
    std::istream last(&last_buffer);
    ASSERT_EQ(read_entry(last, number), entry_number);
    EXPECT_EQ(number, 3);
    last.clear();
    EXPECT_EQ(read_entry(last, number), entry_ended);
    last.clear();
    char name[name_bytes + 1];
    EXPECT_FALSE(read_name(last, name));
}

} // namespace
