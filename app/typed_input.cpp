// Reading the dialogue's entries from typed bytes.
#include "app/typed_input.h"

#include "platform/platform.h"

#include <climits>
#include <cstring>
#include <iostream>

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

bool blank(int byte)
{
    // The white space of the "C" locale, as stream extraction skips it.
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f' ||
           byte == '\r';
}

// Notepad's "UTF-8 with BOM" and PowerShell's UTF-8 start with this mark.
constexpr char byte_order_mark[] = "\xEF\xBB\xBF";
constexpr int mark_length = 3;

// The next typed bytes into input, up to its size; at the end, ended.
void fill(typed_input &input)
{
    // What was written must be seen before anyone types.
    std::cout.flush();
    // Only the first read finds nothing read yet: one that reads nothing
    // ends the input.
    bool first = input.length == 0;
    bool last = false;
    input.length = input.source(input.bytes, int(sizeof input.bytes), last);
    input.next = 0;
    if (input.length <= 0) {
        input.length = 0;
        input.ended = true;
        return;
    }
    // A byte order mark at the very start of the input is passed over, as
    // in MATICE.TXT; a first read that holds only a part of it reads on.
    while (first && !last && input.length < mark_length &&
           std::memcmp(input.bytes, byte_order_mark, size_t(input.length)) == 0) {
        int more =
            input.source(input.bytes + input.length, int(sizeof input.bytes) - input.length, last);
        if (more <= 0)
            last = true;
        else
            input.length += more;
    }
    if (first && input.length >= mark_length &&
        std::memcmp(input.bytes, byte_order_mark, mark_length) == 0)
        input.next = mark_length;
    input.ended = last;
}

// The next typed byte, read when the line so far is used up; -1 at the end.
int peek(typed_input &input)
{
    while (input.next >= input.length) {
        if (input.ended)
            return -1;
        fill(input);
    }
    return static_cast<unsigned char>(input.bytes[input.next]);
}

constexpr int decimal_base = 10;

int skip_blanks(typed_input &input)
{
    int byte = peek(input);
    while (byte >= 0 && blank(byte)) {
        input.next++;
        byte = peek(input);
    }
    return byte;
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

entry_outcome read_entry(typed_input &input, int &number)
{
    int byte = skip_blanks(input);
    if (byte < 0)
        return entry_ended;
    bool negative = byte == '-';
    if (byte == '+' || byte == '-') {
        input.next++;
        byte = peek(input);
    }
    bool digits = false, too_large = false;
    long long value = 0;
    while (byte >= '0' && byte <= '9') {
        digits = true;
        value = value * decimal_base + (byte - '0');
        // All the digits are read, as extraction reads them, whatever the value.
        if (value > 1LL + INT_MAX) {
            too_large = true;
            value = 1LL + INT_MAX;
        }
        input.next++;
        byte = peek(input);
    }
    if (negative)
        value = -value;
    if (digits && !too_large && value >= INT_MIN && value <= INT_MAX) {
        number = int(value);
        return entry_number;
    }
    // A failed extraction at the end of the input is its end.
    if (byte < 0)
        return entry_ended;
    // The rest of the line, its line feed included, is discarded.
    while (byte >= 0 && byte != '\n') {
        input.next++;
        byte = peek(input);
    }
    if (byte < 0)
        return entry_ended;
    input.next++;
    return entry_not_a_number;
}

bool read_name(typed_input &input, char *name)
{
    int byte = skip_blanks(input);
    if (byte < 0)
        return false;
    // Every byte of the first 8 characters lies in the word's first
    // name_bytes bytes, in whatever form it was typed.
    char word[name_bytes];
    int length = 0;
    while (byte >= 0 && !blank(byte) && length < name_bytes) {
        word[length++] = char(byte);
        input.next++;
        if (length < name_bytes)
            byte = peek(input);
    }
    // A sequence cut short by that limit lies beyond the eighth character;
    // left whole it would make the word look like no UTF-8.
    if (length == name_bytes)
        length = complete_bytes(word, length);
    char text[typed_text_size(name_bytes)];
    int text_length = typed_text(word, length, text, int(sizeof text));
    int kept = character_bytes(text, text_length, name_characters);
    std::memcpy(name, text, kept);
    name[kept] = '\0';
    return true;
}
