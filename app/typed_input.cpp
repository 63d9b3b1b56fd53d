// Reading the dialogue's entries from typed bytes through the stream library.
#include "app/typed_input.h"

#include "app/ending.h"
#include "platform/platform.h"

#include <cstring>
#include <iostream>
#include <limits>
#include <locale>

namespace {

// The well-formed UTF-8 sequences by their first byte: their length and the
// range of their second byte; every later byte is 0x80 to 0xBF.
struct sequence_form {
    unsigned char first_low, first_high, length, second_low, second_high;
};
constexpr sequence_form forms[] = {
    {0xC2, 0xDF, 2, 0x80, 0xBF}, {0xE0, 0xE0, 3, 0xA0, 0xBF}, // no overlong forms
    {0xE1, 0xEC, 3, 0x80, 0xBF}, {0xED, 0xED, 3, 0x80, 0x9F}, // no surrogates
    {0xEE, 0xEF, 3, 0x80, 0xBF}, {0xF0, 0xF0, 4, 0x90, 0xBF},
    {0xF1, 0xF3, 4, 0x80, 0xBF}, {0xF4, 0xF4, 4, 0x80, 0x8F}, // nothing beyond U+10FFFF
};
constexpr unsigned char ascii_end = 0x80, continuation_low = 0x80, continuation_high = 0xBF;

// The length of the UTF-8 sequence that starts at text[0], or 0 when no
// well-formed one starts there. ready holds the number of bytes available;
// an unfinished sequence gives its negative length so far.
int sequence_length(const unsigned char *text, int ready)
{
    if (text[0] < ascii_end)
        return 1;
    for (const sequence_form &form : forms) {
        if (text[0] < form.first_low || text[0] > form.first_high)
            continue;
        for (int i = 1; i < form.length; i++) {
            if (i >= ready)
                return -i;
            unsigned char low = i == 1 ? form.second_low : continuation_low;
            unsigned char high = i == 1 ? form.second_high : continuation_high;
            if (text[i] < low || text[i] > high)
                return 0;
        }
        return form.length;
    }
    return 0;
}

// Notepad's "UTF-8 with BOM" and PowerShell's UTF-8 start with this mark;
// UTF-16 with one of the others, little endian or big.
constexpr char byte_order_mark[] = "\xEF\xBB\xBF";
constexpr int mark_length = 3;
constexpr char utf16_little[] = "\xFF\xFE", utf16_big[] = "\xFE\xFF";
constexpr int utf16_mark_length = 2;

// The length bytes are a part of a mark, too few to tell.
bool part_of_a_mark(const char *bytes, int length)
{
    auto starts = [&](const char *mark, int size) {
        return length < size && std::memcmp(bytes, mark, size_t(length)) == 0;
    };
    return starts(byte_order_mark, mark_length) || starts(utf16_little, utf16_mark_length) ||
           starts(utf16_big, utf16_mark_length);
}

bool utf16_marked(const char *bytes, int length)
{
    return length >= utf16_mark_length &&
           (std::memcmp(bytes, utf16_little, utf16_mark_length) == 0 ||
            std::memcmp(bytes, utf16_big, utf16_mark_length) == 0);
}

} // namespace

int character_bytes(const char *text, int length, int characters)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(text);
    int at = 0;
    for (int counted = 0; counted < characters && at < length; counted++) {
        int sequence = sequence_length(bytes + at, length - at);
        at += sequence > 0 ? sequence : 1;
    }
    return at;
}

int complete_bytes(const char *text, int length)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(text);
    // An unfinished sequence starts at most three bytes before the end.
    for (int start = length > 3 ? length - 3 : 0; start < length; start++) {
        if (sequence_length(bytes + start, length - start) < 0)
            return start;
    }
    return length;
}

int typed_as_utf8(const char *bytes, int length, char *text, int size)
{
    if (length <= 0)
        return 0;
    const auto *unsigned_bytes = reinterpret_cast<const unsigned char *>(bytes);
    bool well_formed = true;
    for (int at = 0; well_formed && at < length;) {
        int sequence = sequence_length(unsigned_bytes + at, length - at);
        well_formed = sequence > 0;
        at += sequence;
    }
    if (!well_formed) {
        int converted = from_input_code_page(bytes, length, text, size);
        if (converted > 0)
            return converted;
    }
    int kept = length < size ? length : size;
    std::memcpy(text, bytes, size_t(kept));
    return kept;
}

typed_streambuf::int_type typed_streambuf::underflow()
{
    // A read that holds only the byte order mark leaves nothing to give yet.
    while (gptr() == egptr()) {
        if (ended)
            return traits_type::eof();
        // What was written must be seen before anyone types.
        std::cout.flush();
        bool last = false;
        int length = source(bytes, int(sizeof bytes), last);
        // A read that gives nothing ends the input.
        if (length <= 0) {
            ended = true;
            return traits_type::eof();
        }
        int start = 0;
        if (!started) {
            started = true;
            // A byte order mark at the very start of the input is passed
            // over, as in MATICE.TXT, and UTF-16 refused, nothing of it
            // taken for an answer; a first read that holds only a part of a
            // mark reads on.
            while (!last && part_of_a_mark(bytes, length)) {
                int more = source(bytes + length, int(sizeof bytes) - length, last);
                if (more <= 0)
                    last = true;
                else
                    length += more;
            }
            if (utf16_marked(bytes, length)) {
                refuse();
                ended = true;
                return traits_type::eof();
            }
            if (length >= mark_length && std::memcmp(bytes, byte_order_mark, mark_length) == 0)
                start = mark_length;
        }
        ended = last;
        setg(bytes, bytes + start, bytes + length);
    }
    return traits_type::to_int_type(*gptr());
}

void refuse_utf16_input()
{
    fail("\nVstup je v kodovani UTF-16, ulozte ho ako UTF-8 alebo ANSI. Vysledok sa neulozil.\n");
}

entry_outcome read_entry(std::istream &input, int &number)
{
    // Beyond int, extraction stores the largest or smallest int and fails:
    // that is no number either.
    int typed = 0;
    if (input >> typed) {
        number = typed;
        return entry_number;
    }
    // A failed extraction at the end of the input is its end.
    if (input.eof())
        return entry_ended;
    // The rest of the line, its line feed included, is discarded.
    input.clear();
    input.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    return input.eof() ? entry_ended : entry_not_a_number;
}

bool read_name(std::istream &input, char *name)
{
    // Blanks and line ends before the word are skipped, as extraction skips
    // them, and the word ends at the next one.
    input >> std::ws;
    int byte = input.peek();
    if (byte == std::istream::traits_type::eof())
        return false;
    const std::locale blanks = input.getloc();
    // Every byte of the first 8 characters lies in the word's first
    // name_bytes bytes, in whatever form it was typed.
    char word[name_bytes];
    int length = 0;
    while (byte != std::istream::traits_type::eof() && !std::isspace(char(byte), blanks) &&
           length < name_bytes) {
        word[length++] = char(input.get());
        if (length < name_bytes)
            byte = input.peek();
    }
    // A sequence cut short by that limit lies beyond the eighth character;
    // left whole it would make the word look like no UTF-8.
    if (length == name_bytes)
        length = complete_bytes(word, length);
    char text[typed_utf8_size(name_bytes)];
    int text_length = typed_as_utf8(word, length, text, int(sizeof text));
    int kept = character_bytes(text, text_length, name_characters);
    std::memcpy(name, text, kept);
    name[kept] = '\0';
    return true;
}
