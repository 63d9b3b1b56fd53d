// Reads the two matrices from the input file.
#include "matrix/matrix.h"

#include "platform/platform.h"

#include <climits>

namespace {

// White space, as fscanf skips it before a number: a number ends there.
bool white_space(int byte)
{
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f' ||
           byte == '\r';
}

// Looks at the byte where the read of a number stopped, and leaves it
// unread. fscanf takes the longest start of a number, so in "3.5.2" or "1,5"
// it stops inside what was meant as one: a number read counts only when
// white space or the end of the file follows it. Otherwise place gets the
// byte, and whether a number was read right before it. A failed read of the
// file is no end of it: the number may have been cut short there.
bool number_ends(FILE *input, bool read, load_place &place)
{
    int next = std::fgetc(input);
    bool looked = next == EOF ? std::ferror(input) == 0 : std::ungetc(next, input) == next;
    if (read && looked && (next == EOF || white_space(next)))
        return true;
    place.stop = looked ? next : EOF;
    place.after_number = read;
    return false;
}

// Reads one count, wide, since "%i" into an int gives no sign of overflow
// and would turn 4294967298 into a plausible 2.
bool read_count(FILE *input, long long &count, load_place &place)
{
    return number_ends(input, std::fscanf(input, "%lli", &count) == 1, place);
}

// Reads a pair of counts, each checked for the byte after it before the
// next is read.
bool read_counts(FILE *input, int &rows, int &columns, load_place &place)
{
    long long wide_rows, wide_columns;
    if (!read_count(input, wide_rows, place) || !read_count(input, wide_columns, place))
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

bool read_elements(FILE *input, float M[capacity][capacity], int rows, int columns,
                   load_place &place)
{
    for (int i = 0; i < rows; i++)
        for (int j = 0; j < columns; j++)
            if (!number_ends(input, std::fscanf(input, "%f", &M[i][j]) == 1, place)) {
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
    if (!read_counts(input, store.m, store.n, place))
        return size_unread;
    if (!fits(store.m, store.n))
        return size_too_large;
    if (!read_elements(input, store.A, store.m, store.n, place))
        return element_unread;

    place = {'B', 0, 0};
    if (!read_counts(input, store.r, store.s, place))
        return size_unread;
    if (!fits(store.r, store.s))
        return size_too_large;
    if (store.n != store.r)
        return not_conformable;
    if (!read_elements(input, store.B, store.r, store.s, place))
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
