// The matrix store, the input file reader, the product and the report.
#pragma once

#include <cstdio>

// Every matrix is a fixed array of this many rows and columns.
constexpr int capacity = 20;

// A count or an element is read as a word of at most this many bytes; a
// longer one is refused at the byte past them, so that the memory the
// reading takes stays the same whatever the file holds.
constexpr int number_bytes = 4096;

// The longest report: 1200 numbers of at most 43 characters, and the texts
// (the static_assert in matrix/report.cpp proves it).
constexpr int report_size = 56 * 1024;

// A is m x n, B is r x s, C = A*B is m x s. The counts are kept as read;
// only the elements inside them carry meaning.
struct matrix_store {
    float A[capacity][capacity];
    float B[capacity][capacity];
    float C[capacity][capacity];
    int m, n, r, s;
};

enum load_outcome {
    loaded,
    input_not_opened,
    not_conformable,
    input_in_utf16, // the file starts with a UTF-16 byte order mark
    size_unread,    // a count is missing, not all of its word a C integer, or beyond int
    size_too_large, // a count above the capacity
    element_unread, // an element is missing, or not all of its word a number
};

// Where the reader stopped on a refusal: the matrix ('A' or 'B') and, for an
// element, its row and column counted from 1. stop: the byte of the refused
// word where "%i" or "%f" would have stopped, or the byte after the word
// when all of it could start a number (EOF at the end of the file, or when
// no byte is to blame); after_number: a whole number came right before it.
struct load_place {
    char matrix;
    int row, column;
    int stop = EOF;
    bool after_number = false;
};

// Reads the pair from the file at input_file and closes it.
load_outcome load_pair(const char *input_file, matrix_store &store, load_place &place);

// Reads the pair from an open stream, a word for each number (a word longer
// than number_bytes only up to the byte past them); reads nothing after the
// word it ends with but a look at the byte right after it, which stays
// unread.
load_outcome read_pair(FILE *input, matrix_store &store, load_place &place);

// C = A*B in single precision, each sum in ascending k.
void multiply(matrix_store &store);

// Writes the report, as the console shows it, into text and returns its
// length, or -1 when it does not fit.
int compose_report(const matrix_store &store, char *text, int size);
