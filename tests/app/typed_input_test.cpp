// Reading the dialogue's entries from typed bytes: characters counted as
// UTF-8, names cut between characters, and the choice read exactly as
// stream extraction of an int reads it.
#include "app/typed_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>

namespace {

// Typed bytes handed out a few at a time, as lines or pieces of them arrive.
struct typed_bytes {
    std::string text;
    size_t at = 0;
    size_t piece = 1000;
};
typed_bytes typed;

int give_typed(char *buffer, int size, bool &last)
{
    size_t count = std::min({typed.piece, size_t(size), typed.text.size() - typed.at});
    std::copy_n(typed.text.data() + typed.at, count, buffer);
    typed.at += count;
    last = false;
    return int(count);
}

typed_input typing(const std::string &text, size_t piece)
{
    typed = typed_bytes{text, 0, piece};
    return typed_input{give_typed, {}, 0, 0, false};
}

// What is typed but not read yet.
std::string unread(const typed_input &input)
{
    return std::string(input.bytes + input.next, input.bytes + input.length) +
           typed.text.substr(typed.at);
}

const size_t pieces[] = {1, 2, 3, 7, 1000};

struct bytes_case {
    const char *name;
    std::string text;
    int characters;
    int bytes; // of the first characters
};

TEST(CharacterBytes, CountsWellFormedSequencesAndLoneBytes)
{
    const bytes_case cases[] = {
        {"letters", "abcdefghij", 8, 8},
        {"fewer than asked", "abc", 8, 3},
        {"nothing", "", 8, 0},
        {"two-byte letters", "a\xc4\x8d\xc4\x8d\xc4\x8d\xc4\x8d\xc4\x8d\xc4\x8d\xc4\x8d\xc4\x8d", 8,
         15},
        {"v-y-acute-sledok", "v\xc3\xbdsledok", 8, 9},
        {"three bytes (euro sign)", "\xe2\x82\xac\xe2\x82\xac", 1, 3},
        {"four bytes (beyond U+FFFF) are one", "\xf0\x9f\x98\x80z", 1, 4},
        {"the highest, U+10FFFF", "\xf4\x8f\xbf\xbfz", 1, 4},
        {"a lone continuation byte", "\x80\x80z", 2, 2},
        {"a lead byte without its continuation", "\xc4z", 1, 1},
        {"a sequence cut by the end", "\xe2\x82", 1, 1},
        {"overlong forms are bytes", "\xc0\xaf\xe0\x80\xaf", 3, 3},
        {"a surrogate is bytes", "\xed\xa0\x80", 1, 1},
        {"beyond U+10FFFF is bytes", "\xf4\x90\x80\x80", 1, 1},
        {"0xF5 and above lead nothing", "\xf5\x80\xff", 2, 2},
        {"a bad third byte", "\xe2\x82z", 1, 1},
        {"latin-1 bytes", "\xe1\xe9\xed", 2, 2},
        {"no character asked", "abc", 0, 0},
    };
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
    const complete_case cases[] = {
        {"whole", "a\xc4\x8d", 3},
        {"half a c-caron", "a\xc4\x8d\xc4", 3},
        {"two thirds of a euro sign", "ab\xe2\x82", 2},
        {"three quarters of U+1F600", "a\xf0\x9f\x98", 1},
        {"a lone byte is no start of anything", "a\xff", 2},
        {"a continuation at the end is complete", "a\x80", 2},
        {"an overlong start is no start", "a\xe0\x80", 3},
        {"nothing", "", 0},
    };
    for (const complete_case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(complete_bytes(c.text.data(), int(c.text.size())), c.complete);
    }
}

struct name_case {
    const char *name;
    std::string typed;
    std::string read;  // the name, or "-" at the end of the input
    std::string after; // what follows the word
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
    const name_case cases[] = {
        {"a word and its line end", "vysl\nrest", "vysl", "\nrest"},
        {"blanks and lines before it", " \t\r\n\v\f\n  q r", "q", " r"},
        {"ten letters keep eight", "abcdefghij\n", "abcdefgh", "\n"},
        {"s-caron-i-s-caron-k-a", "\xc5\xa1i\xc5\xa1ka\n", "\xc5\xa1i\xc5\xa1ka", "\n"},
        {"eight letters of nine bytes", "v\xc3\xbdsledok\n", "v\xc3\xbdsledok", "\n"},
        {"nine two-byte letters keep eight", "a" + sixteen.substr(0, 16) + "\n",
         "a" + sixteen.substr(0, 14), "\n"},
        {"four-byte characters count one",
         "ab\xf0\x9f\x98\x80"
         "cdefgh\n",
         "ab\xf0\x9f\x98\x80"
         "cdefg",
         "\n"},
        {"a character across the 32nd byte", "a" + sixteen + "x", "a" + sixteen.substr(0, 14),
         c_caron + "x"},
        {"eight four-byte characters fill 32 bytes", smileys + "z\n", smileys, "z\n"},
        {"no line end", "q", "q", ""},
        {"only blanks", "  \n\t", "-", ""},
        {"nothing", "", "-", ""},
    };
    for (const name_case &c : cases) {
        for (size_t piece : pieces) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            typed_input input = typing(c.typed, piece);
            char name[name_bytes + 1];
            std::memset(name, '?', sizeof name);
            bool got = read_name(input, name);
            EXPECT_EQ(got ? std::string(name) : "-", c.read);
            if (got) {
                // What follows the word's first 32 bytes may have been read
                // or not; the name never depends on it.
                std::string rest = unread(input);
                EXPECT_EQ(c.typed.substr(c.typed.size() - rest.size()), rest);
                EXPECT_LE(rest.size(), c.typed.size() - c.read.size());
                EXPECT_EQ(c.typed.find(c.read), c.typed.find_first_not_of(" \t\r\n\v\f"));
            }
        }
    }
    // What stays unread after a short word is exactly what followed it.
    for (const name_case &c : cases) {
        if (c.read != "-" && c.typed.size() < 32) {
            SCOPED_TRACE(c.name);
            typed_input input = typing(c.typed, 1000);
            char name[name_bytes + 1];
            ASSERT_TRUE(read_name(input, name));
            EXPECT_EQ(unread(input), c.after);
        }
    }
}

// The dialogue's choice as the program read it with std::cin: the prompts
// it takes, the choice or the end ("end"), and the bytes left for the name.
struct dialogue {
    int prompts = 0;
    std::string outcome;
    std::string rest;
};

dialogue with_cin(const std::string &text)
{
    std::istringstream in(text);
    dialogue d;
    for (;;) {
        d.prompts++;
        int choice;
        if (in >> choice) {
            if (choice >= 1 && choice <= 3) {
                d.outcome = std::to_string(choice);
                break;
            }
            continue;
        }
        if (in.eof()) {
            d.outcome = "end";
            return d;
        }
        in.clear();
        in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
        if (in.eof()) {
            d.outcome = "end";
            return d;
        }
    }
    in.clear();
    d.rest.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return d;
}

dialogue with_read_entry(const std::string &text, size_t piece)
{
    typed_input input = typing(text, piece);
    dialogue d;
    for (;;) {
        d.prompts++;
        int choice = -7;
        entry_outcome outcome = read_entry(input, choice);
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
    d.rest = unread(input);
    return d;
}

// Read in pieces of every size, typed gives the expected dialogue.
void expect_in_any_pieces(const std::string &typed, const dialogue &expected)
{
    for (size_t piece : pieces) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        dialogue read = with_read_entry(typed, piece);
        EXPECT_EQ(read.prompts, expected.prompts);
        EXPECT_EQ(read.outcome, expected.outcome);
        EXPECT_EQ(read.rest, expected.rest);
    }
}

struct choice_case {
    std::string typed;
    int prompts;
    std::string outcome;
};

TEST(ReadEntry, ReadsTheChoiceAsCinDoes)
{
    const choice_case cases[] = {
        {"1\n", 1, "1"},
        {"3 vysl\n", 1, "3"},
        {"+2\n", 1, "2"},
        {"-1\n2\n", 2, "2"},
        {"3abc\n", 1, "3"},
        {"0x3\n1\n", 3, "1"},
        {"2.5\n", 1, "2"},
        {"0002\n", 1, "2"},
        {"abc 3\n1\n", 2, "1"},
        {"7 0 1\n", 3, "1"},
        {"99999999999999999999 3\n2\n", 2, "2"},
        {"4294967298\n2\n", 2, "2"},
        {"2147483647\n-2147483648\n2147483648\n-2147483649\n3\n", 5, "3"},
        {"+\n- 1\n+-2\n2\n", 4, "2"},
        {"\t \r\n\v\f 2", 1, "2"},
        {"2", 1, "2"},
        {"", 1, "end"},
        {"  \n ", 1, "end"},
        {"5\n", 2, "end"},
        {"5", 2, "end"},
        {"nie", 1, "end"},
        {"nie\n", 2, "end"},
        {"+", 1, "end"},
        {"99999999999999999999", 1, "end"},
        {"x\n\n", 2, "end"},
        {std::string("\0"
                     "2\n1\n",
                     5),
         2, "1"},
        {"\xc4\x8d 1\n2\n", 2, "2"},
        {"1\xc4\x8d\n", 1, "1"},
    };
    for (const choice_case &c : cases) {
        dialogue reference = with_cin(c.typed);
        // The table says what the program does, and cin agrees with it.
        SCOPED_TRACE(testing::PrintToString(c.typed));
        EXPECT_EQ(reference.prompts, c.prompts);
        EXPECT_EQ(reference.outcome, c.outcome);
        expect_in_any_pieces(c.typed, reference);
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
        {"before the choice",          mark + "2\n",             1, "2",   "\n"},
        {"before 3 and a name",        mark + "3 vysl\n",        1, "3",   " vysl\n"},
        {"alone",                      mark,                     1, "end", ""},
        {"on a line of its own",       mark + "\n1\n",           1, "1",   "\n"},
        {"a second one is text",       mark + mark + "2\n1\n",    2, "1",   "\n"},
        {"after a first line",         "5\n" + mark + "2\n1\n",   3, "1",   "\n"},
        {"after a blank",              " " + mark + "2\n1\n",     2, "1",   "\n"},
        {"two thirds of one are text", mark.substr(0, 2) + "2\n1\n", 2, "1", "\n"},
    };
    // clang-format on
    for (const mark_case &c : cases) {
        SCOPED_TRACE(c.name);
        expect_in_any_pieces(c.typed, dialogue{c.prompts, c.outcome, c.rest});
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

int types_its_last(char *buffer, int size, bool &last)
{
    static int calls = 0;
    last = true;
    if (calls++ > 0 || size < 1)
        return 0;
    buffer[0] = '3';
    return 1;
}

TEST(ReadEntry, TheEndOfTheInputIsFinal)
{
    typed_input ended = {ends_then_types, {}, 0, 0, false};
    int number = 0;
    EXPECT_EQ(read_entry(ended, number), entry_ended);
    EXPECT_EQ(read_entry(ended, number), entry_ended);

    // Bytes given with the end: they count, and nothing is asked after them.
    typed_input last = {types_its_last, {}, 0, 0, false};
    ASSERT_EQ(read_entry(last, number), entry_number);
    EXPECT_EQ(number, 3);
    EXPECT_EQ(read_entry(last, number), entry_ended);
    char name[name_bytes + 1];
    EXPECT_FALSE(read_name(last, name));
}

} // namespace
