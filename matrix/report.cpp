// The report of A, B and C, as the console shows it and the result file keeps it.
#include "matrix/matrix.h"

#include <cfloat>
#include <cstdio>
#include <cstring>

namespace {

// "%8.2f" of -FLT_MAX: a sign, 39 digits, the point and two decimals.
constexpr int widest_number = 1 + (FLT_MAX_10_EXP + 1) + 3;
// The texts around the matrices, and three characters around each of the
// 60 rows of A, B and C at their largest.
constexpr int widest_report = int(sizeof "Z textoveho suboru sa nacitali 2 matice.\n\nA:\nB:"
                                         "\nVysledna matica C=A*B je:\n\n") +
                              3 * capacity * (capacity * widest_number + 3);
static_assert(widest_report <= report_size, "the widest report fits its buffer");

// Appends to text at length; false when it does not fit. A plain copy: a
// formatted print of "%s" costs more than the text it copies.
bool append(char *text, int size, int &length, const char *piece)
{
    int written = int(std::strlen(piece));
    if (written >= size - length)
        return false;
    std::memcpy(text + length, piece, size_t(written) + 1);
    length += written;
    return true;
}

bool append_row(char *text, int size, int &length, const float *row, int columns)
{
    for (int j = 0; j < columns; j++) {
        int written = std::snprintf(text + length, size - length, "%8.2f", double(row[j]));
        if (written < 0 || written >= size - length)
            return false;
        length += written;
    }
    return true;
}

// Rows of A and B follow their heading on its line, later rows are indented
// by two blanks to stand under the first.
bool append_factor(char *text, int size, int &length, const float M[capacity][capacity], int rows,
                   int columns)
{
    for (int i = 0; i < rows; i++)
        if (!append_row(text, size, length, M[i], columns) || !append(text, size, length, "\n  "))
            return false;
    return true;
}

} // namespace

int compose_report(const matrix_store &store, char *text, int size)
{
    int length = 0;
    text[0] = '\0';
    bool whole = append(text, size, length, "Z textoveho suboru sa nacitali 2 matice.\n\nA:") &&
                 append_factor(text, size, length, store.A, store.m, store.n) &&
                 append(text, size, length, "\nB:") &&
                 append_factor(text, size, length, store.B, store.r, store.s) &&
                 append(text, size, length, "\nVysledna matica C=A*B je:\n\n");
    for (int i = 0; whole && i < store.m; i++)
        whole = append(text, size, length, "  ") &&
                append_row(text, size, length, store.C[i], store.s) &&
                append(text, size, length, "\n");
    return whole ? length : -1;
}
