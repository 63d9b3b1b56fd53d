// The typed lines: a console's UTF-16 units made UTF-8 in text mode, or
// standard input's bytes as they come.
#include "app/typed_lines.h"

#include "platform/platform.h"

#include <cstdio>

namespace {

// The halves of a pair of UTF-16 units, which together name a character
// beyond U+FFFF.
constexpr char16_t high_first = 0xD800, low_first = 0xDC00, low_last = 0xDFFF;
constexpr char32_t beyond_units = 0x10000, replacement = 0xFFFD;
constexpr int half_bits = 10;

bool high_half(char16_t unit)
{
    return unit >= high_first && unit < low_first;
}

bool low_half(char16_t unit)
{
    return unit >= low_first && unit <= low_last;
}

// The UTF-8 form of a character: the ends of the ranges of one, two and
// three bytes, the first byte's mark, and each later byte's six bits.
constexpr char32_t one_byte_end = 0x80, two_bytes_end = 0x800, three_bytes_end = 0x10000;
constexpr unsigned char two_mark = 0xC0, three_mark = 0xE0, four_mark = 0xF0;
constexpr unsigned char continuation = 0x80, continuation_mask = 0x3F;
constexpr int continuation_bits = 6;

// Writes character as UTF-8 at text[at], when it fits size bytes. Returns
// the bytes it takes, or 0 when it does not fit.
int put_utf8(char32_t character, char *text, int at, int size)
{
    int length = character < one_byte_end      ? 1
                 : character < two_bytes_end   ? 2
                 : character < three_bytes_end ? 3
                                               : 4;
    if (at + length > size)
        return 0;
    constexpr unsigned char marks[] = {0, 0, two_mark, three_mark, four_mark};
    for (int i = length - 1; i > 0; i--) {
        text[at + i] = char(continuation | (character & continuation_mask));
        character >>= continuation_bits;
    }
    text[at] = char(marks[length] | character);
    return length;
}

// The rest of the line, its line feed included, up to size bytes, read a
// byte at a time so that what is typed ahead stays for the next read.
// Returns the number of bytes; last is set when the input ended there.
int read_stdio_line(char *buffer, int size, bool &last)
{
    int length = 0;
    last = false;
    while (length < size) {
        int byte = std::getchar();
        if (byte == EOF) {
            last = true;
            break;
        }
        buffer[length++] = char(byte);
        if (byte == '\n')
            break;
    }
    return length;
}

} // namespace

int utf16_as_utf8(const char16_t *units, int count, char *text, int size)
{
    int length = 0;
    for (int i = 0; i < count; i++) {
        char32_t character = units[i];
        if (high_half(units[i]) && i + 1 < count && low_half(units[i + 1])) {
            character = beyond_units + (char32_t(units[i] - high_first) << half_bits) +
                        char32_t(units[i + 1] - low_first);
            i++;
        } else if (high_half(units[i]) || low_half(units[i])) {
            character = replacement;
        }
        int bytes = put_utf8(character, text, length, size);
        if (bytes == 0)
            return 0;
        length += bytes;
    }
    return length;
}

int console_line(char16_t *units, int count, char *buffer, int size, bool &last)
{
    constexpr char16_t ctrl_z = 0x1A;
    int kept = 0;
    for (int i = 0; i < count; i++) {
        if (units[i] == ctrl_z) {
            // A C program's input ends at Ctrl+Z.
            last = true;
            break;
        }
        if (units[i] == u'\r' && i + 1 < count && units[i + 1] == u'\n')
            continue;
        units[kept++] = units[i];
    }
    return utf16_as_utf8(units, kept, buffer, size);
}

bool line_ended(const char16_t *units, int count, bool processed)
{
    if (count <= 0)
        return false;
    return units[count - 1] == u'\n' || (!processed && units[count - 1] == u'\r');
}

int read_typed(char *buffer, int size, bool &last)
{
    last = false;
    console_input input;
    // A pipe or a file: its bytes through stdio, in text mode.
    if (!input_console(input))
        return read_stdio_line(buffer, size, last);
    // A unit takes at most three bytes; a pair of them four.
    constexpr int most_units = 128;
    char16_t units[most_units + 1];
    if (size < 4) {
        last = true;
        return 0;
    }
    int wanted = (size - 1) / 3 < most_units ? (size - 1) / 3 : most_units;
    int got = read_console(input, units, wanted);
    if (got == 0) {
        last = true;
        return 0;
    }
    // The second half of a pair that the buffer's end split off.
    if (got == wanted && high_half(units[got - 1]))
        got += read_console(input, units + got, 1);
    int bytes = console_line(units, got, buffer, size, last);
    if (bytes == 0)
        last = true;
    return bytes;
}
