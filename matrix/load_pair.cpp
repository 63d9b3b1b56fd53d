// Reads the two matrices from the input file.
#include "matrix/matrix.h"

#include "platform/platform.h"

#include <climits>

namespace {

// Reads a pair of counts. They are read wide, since "%i" into an int gives
// no sign of overflow and would turn 4294967298 into a plausible 2.
bool read_counts(FILE *input, int &rows, int &columns)
{
    long long wide_rows, wide_columns;
    if (std::fscanf(input, "%lli%lli", &wide_rows, &wide_columns) != 2)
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
            if (std::fscanf(input, "%f", &M[i][j]) != 1) {
                place.row = i + 1;
                place.column = j + 1;
                return false;
            }
    return true;
}

// Notepad's "UTF-8 with BOM" writes these bytes before the text.
constexpr int byte_order_mark[] = {0xEF, 0xBB, 0xBF};

// Passes over the byte order mark at the start of the file. false when the
// file starts with its first byte but not with the whole mark: that byte is
// neither a number nor white space, so the counts cannot be read whatever
// follows, and ungetc could not put back more than one byte.
bool skip_byte_order_mark(FILE *input)
{
    int first = std::fgetc(input);
    if (first != byte_order_mark[0])
        return first == EOF || std::ungetc(first, input) == first;
    return std::fgetc(input) == byte_order_mark[1] && std::fgetc(input) == byte_order_mark[2];
}

} // namespace

load_outcome read_pair(FILE *input, matrix_store &store, load_place &place)
{
    place = {'A', 0, 0};
    if (!skip_byte_order_mark(input) || !read_counts(input, store.m, store.n))
        return size_unread;
    if (!fits(store.m, store.n))
        return size_too_large;
    if (!read_elements(input, store.A, store.m, store.n, place))
        return element_unread;

    place = {'B', 0, 0};
    if (!read_counts(input, store.r, store.s))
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
