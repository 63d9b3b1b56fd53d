// Reads the two matrices from the input file.
#include "matrix/matrix.h"

#include "platform/platform.h"

#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

// White space separates the numbers: blank, tab, line ends, form feed and
// vertical tab, the bytes fscanf passes over.
bool white_space(int byte)
{
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f' ||
           byte == '\r';
}

// Reads the next word into word, which holds number_bytes and a terminating
// zero: passes over white space, then takes the bytes up to white space or
// the end of the file. True when the word ended there; false when it goes
// on past number_bytes bytes, or the file could not be read to its end, so
// that the word may be cut short. length gets its length; next the byte
// after it, left unread (EOF at the end of the file or on a failed read).
bool read_word(FILE *input, char *word, int &length, int &next)
{
    int byte = std::fgetc(input);
    while (white_space(byte))
        byte = std::fgetc(input);
    length = 0;
    while (byte != EOF && !white_space(byte) && length < number_bytes) {
        word[length++] = char(byte);
        byte = std::fgetc(input);
    }
    word[length] = '\0';
    next = byte;
    if (byte == EOF)
        return std::ferror(input) == 0;
    if (std::ungetc(byte, input) != byte) {
        next = EOF;
        return false;
    }
    return white_space(byte);
}

// The digits a number may hold: after 0x, after a leading 0, or else.
enum digits { hexadecimal, octal, decimal };

bool digit(char byte, digits kind)
{
    if (kind == octal)
        return byte >= '0' && byte <= '7';
    bool decimal_digit = byte >= '0' && byte <= '9';
    if (kind == decimal)
        return decimal_digit;
    return decimal_digit || (byte >= 'a' && byte <= 'f') || (byte >= 'A' && byte <= 'F');
}

char lower(char byte)
{
    return byte >= 'A' && byte <= 'Z' ? char(byte - 'A' + 'a') : byte;
}

// The digits of kind from i on; complete gets the end of each.
int digits_from(const char *word, int length, int i, digits kind, int &complete)
{
    while (i < length && digit(word[i], kind))
        complete = ++i;
    return i;
}

// A refused word is worded by where "%i" would have stopped in it: the
// longest start of the word that is, or could go on to be, a C integer. Its
// length is returned; complete gets the length of the longest start that is
// a whole integer, 0 when there is none.
int integer_start(const char *word, int length, int &complete)
{
    complete = 0;
    int i = word[0] == '+' || word[0] == '-' ? 1 : 0;
    if (i == length || word[i] != '0')
        return digits_from(word, length, i, decimal, complete);
    complete = ++i;
    if (i < length && lower(word[i]) == 'x')
        return digits_from(word, length, i + 1, hexadecimal, complete);
    return digits_from(word, length, i, octal, complete);
}

// How much of name, in lower case, the word holds from i on, in any case.
int name_from(const char *word, int length, int i, const char *name)
{
    while (i < length && *name != '\0' && lower(word[i]) == *name) {
        i++;
        name++;
    }
    return i;
}

// As integer_start from i on, for an infinity or a not-a-number: inf,
// infinity or nan, in any case.
int name_start(const char *word, int length, int i, int &complete)
{
    const char *name = lower(word[i]) == 'i' ? "infinity" : "nan";
    int end = name_from(word, length, i, name);
    if (end - i >= 3)
        complete = end - i == 8 ? end : i + 3;
    return end;
}

// As integer_start, for "%f": a decimal or hexadecimal number with an
// optional exponent, an infinity or a not-a-number.
int float_start(const char *word, int length, int &complete)
{
    complete = 0;
    int i = word[0] == '+' || word[0] == '-' ? 1 : 0;
    if (i < length && (lower(word[i]) == 'i' || lower(word[i]) == 'n'))
        return name_start(word, length, i, complete);
    digits kind = decimal;
    if (i + 1 < length && word[i] == '0' && lower(word[i + 1]) == 'x') {
        complete = i + 1;
        kind = hexadecimal;
        i += 2;
    }
    int start = i;
    i = digits_from(word, length, i, kind, complete);
    bool whole_part = i > start;
    if (i < length && word[i] == '.') {
        i++;
        if (whole_part)
            complete = i;
        start = i;
        i = digits_from(word, length, i, kind, complete);
        whole_part = whole_part || i > start;
    }
    // An exponent, after its letter: a sign, then decimal digits.
    if (!whole_part || i == length || lower(word[i]) != (kind == hexadecimal ? 'p' : 'e'))
        return i;
    i++;
    if (i < length && (word[i] == '+' || word[i] == '-'))
        i++;
    return digits_from(word, length, i, decimal, complete);
}

// Says where a refused word stopped: at the first byte that no number could
// go on with, or, when all of the word could start one, at the byte after
// it. after_number: a whole number came right before that byte.
void place_stop(const char *word, int length, int next, bool integer, load_place &place)
{
    int complete = 0;
    int stop = length == 0 ? 0
               : integer   ? integer_start(word, length, complete)
                           : float_start(word, length, complete);
    place.stop = stop < length ? static_cast<unsigned char>(word[stop]) : next;
    place.after_number = complete > 0;
}

// Reads one count, wide, since a count beyond int must not pass as one: the
// word is taken only when all of it is a C integer, as "%i" reads it, a
// sign and a base prefix allowed (010 is 8, 0x14 is 20).
bool read_count(FILE *input, char *word, long long &count, load_place &place)
{
    int length, next;
    bool ended = read_word(input, word, length, next);
    int complete = 0;
    if (ended && length > 0 && integer_start(word, length, complete) == length &&
        complete == length) {
        count = std::strtoll(word, nullptr, 0);
        return true;
    }
    place_stop(word, length, next, true, place);
    return false;
}

// Reads a pair of counts, each a whole word before the next is read.
bool read_counts(FILE *input, char *word, int &rows, int &columns, load_place &place)
{
    long long wide_rows, wide_columns;
    if (!read_count(input, word, wide_rows, place) || !read_count(input, word, wide_columns, place))
        return false;
    if (wide_rows < INT_MIN || wide_rows > INT_MAX || wide_columns < INT_MIN ||
        wide_columns > INT_MAX)
        return false;
    rows = int(wide_rows);
    columns = int(wide_columns);
    return true;
}

// Rows lie 20 apart, so a count above 20 would place elements outside their
// rows or past the end of the array.
bool fits(int rows, int columns)
{
    return rows <= capacity && columns <= capacity;
}

// Reads one element: a word that strtof takes all of, with the value it
// gives, as "%f" does (beyond the range of float, an infinity or zero).
// strtof also takes a not-a-number with a payload, nan(1), where "%f"
// stops at the parenthesis; the C libraries give it bits of their own.
bool read_element(FILE *input, char *word, float &element, load_place &place)
{
    int length, next;
    bool ended = read_word(input, word, length, next);
    char *end = nullptr;
    float value = std::strtof(word, &end);
    bool payload = std::isnan(value) && length > 0 && word[length - 1] == ')';
    if (ended && length > 0 && end == word + length && !payload) {
        element = value;
        return true;
    }
    place_stop(word, length, next, false, place);
    return false;
}

bool read_elements(FILE *input, char *word, float M[capacity][capacity], int rows, int columns,
                   load_place &place)
{
    for (int i = 0; i < rows; i++)
        for (int j = 0; j < columns; j++)
            if (!read_element(input, word, M[i][j], place)) {
                place.row = i + 1;
                place.column = j + 1;
                return false;
            }
    return true;
}

// Notepad's "UTF-8 with BOM" writes these bytes before the text.
constexpr int byte_order_mark[] = {0xEF, 0xBB, 0xBF};

// UTF-16 starts with its byte order mark: PowerShell 5.1 and Notepad's
// "Unicode" write the little-endian one.
constexpr int utf16_little_endian[] = {0xFF, 0xFE};
constexpr int utf16_big_endian[] = {0xFE, 0xFF};

// What the first bytes of the file hold before the counts.
enum file_start { text_start, utf16_start, no_number_start };

// Passes over the UTF-8 byte order mark at the start of the file, and finds
// the UTF-16 ones. no_number_start when the file starts with the first byte
// of a mark but not with the whole mark: that byte is neither a number nor
// white space, so the counts cannot be read whatever follows, and ungetc
// could not put back more than one byte.
file_start read_file_start(FILE *input)
{
    int first = std::fgetc(input);
    if (first == utf16_little_endian[0] || first == utf16_big_endian[0]) {
        int second = std::fgetc(input);
        bool utf16 = (first == utf16_little_endian[0] && second == utf16_little_endian[1]) ||
                     (first == utf16_big_endian[0] && second == utf16_big_endian[1]);
        return utf16 ? utf16_start : no_number_start;
    }
    if (first != byte_order_mark[0])
        return first == EOF || std::ungetc(first, input) == first ? text_start : no_number_start;
    bool whole = std::fgetc(input) == byte_order_mark[1] && std::fgetc(input) == byte_order_mark[2];
    return whole ? text_start : no_number_start;
}

} // namespace

load_outcome read_pair(FILE *input, matrix_store &store, load_place &place)
{
    place = {'A', 0, 0};
    switch (read_file_start(input)) {
    case text_start:
        break;
    case utf16_start:
        return input_in_utf16;
    case no_number_start:
        return size_unread;
    }
    // Each count and element is read as a word into this; a longer word is
    // refused at its number_bytes + 1st byte.
    char word[number_bytes + 1];
    if (!read_counts(input, word, store.m, store.n, place))
        return size_unread;
    if (!fits(store.m, store.n))
        return size_too_large;
    if (!read_elements(input, word, store.A, store.m, store.n, place))
        return element_unread;

    place = {'B', 0, 0};
    if (!read_counts(input, word, store.r, store.s, place))
        return size_unread;
    if (!fits(store.r, store.s))
        return size_too_large;
    if (store.n != store.r)
        return not_conformable;
    if (!read_elements(input, word, store.B, store.r, store.s, place))
        return element_unread;
    return loaded;
}

load_outcome load_pair(const char *input_file, matrix_store &store, load_place &place)
{
    FILE *input = open_file(input_file, "r");
    if (input == nullptr)
        return input_not_opened;
    load_outcome outcome = read_pair(input, store, place);
    // Nothing was written, so closing cannot lose anything.
    (void)std::fclose(input);
    return outcome;
}
