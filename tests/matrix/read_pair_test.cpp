// The input file reader: file contents against outcome, counts, values and
// the place of a refusal.
#include "matrix/matrix.h"
#include "platform/platform.h"
#include "support/printers.h"
#include "support/scratch_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Writes small texts to files, runs read_pair on the opened stream and compares what it returned,
// what it stored and which bytes it left behind. Short inputs are rows of one table walked by a
// single loop, while inputs whose text has to be built or whose reads have to fail get loops of
// their own. Store, place and stream are new in each round, so no case depends on the one before
// it. read_pair leaves the stream open, and the order after it matters: the test first reads the
// remaining bytes from that same stream, then closes it. load_pair takes a path instead, so its
// tests hold no stream.
const float inf = INFINITY;
// A NaN is unequal to itself, so an expected value of nan_value has to be compared through same();
// EXPECT_EQ on it would fail even for a correct read.
const float nan_value = NAN;
// Marks a count the test must not look at. It has to stay a value that no row expects as a real
// count, or that row would silently lose its check; the table does hold negative counts such as
// -16 and -2147483648.
const int unchecked = -12345;

// The rows of the table are filled by position, so a field that is added, removed or moved here
// changes the meaning of the rows that follow this order.
struct read_case {
    const char *name;
    // Passed without a length, so a zero byte would end the text early. In the rows a hex escape
    // is closed by starting a new literal, as in "\xBF" "2 3": an escape takes in the hex digits
    // after it, and "\xBF2" would be one overlong escape instead of the mark's last byte and a 2.
    const char *text;
    // Picks the later checks as well: the place is compared just for outcomes that name one.
    load_outcome outcome;
    // Set in pairs: when either count of a matrix cannot be read, the row leaves both unchecked.
    // "2 x 1" therefore says nothing about m, although the 2 was read before the x was refused.
    int m, n, r, s;          // unchecked where the reader need not have set them
    // After a refusal these list what was stored before it: "3 2 1 2 3" announces six elements and
    // expects A = {1, 2, 3}. A list shorter than the matrix is accepted for loaded rows too, and
    // the elements it leaves out go unchecked, so a row for a full read should list them in full.
    std::vector<float> A, B; // row by row, over the counts in use
    // Row and column count from 1, and 0, 0 stands for the size line: "1 2 5 x" would name 1, 2, a
    // bad count 0, 0. A stop of EOF does not by itself mean the file ended. The rows also expect
    // it for a size above 20, for a count beyond int such as 4294967298, and for a broken byte
    // order mark.
    load_place place;        // compared for the refusals that name a place; {} for others
                             // (a stop left out is EOF, after_number false)
    const char *rest;        // what the reader must have left unread
};

// clang-format off
const read_case cases[] = {
    {"example", "2 3\n1 2 3\n4 5 6\n3 2\n7 8\n9 10\n11 12\n",
         loaded,          2,           3,         3,         2, {1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}, {}, "\n"},
    {"one line", "2 3 1 2 3 4 5 6 3 2 7 8 9 10 11 12",
         loaded,          2,           3,         3,         2, {1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}, {}, ""},
    {"tabs and blank lines", "\t2\n\n2\t1 2\r\n3 4 2 1 5\n\n6",
         loaded,          2,           2,         2,         1,           {1, 2, 3, 4}, {5, 6}, {}, ""},
    {"leading zero and hex counts", "02 0x3 1 2 3 4 5 6 0X3 01 7 8 9",
         loaded,          2,           3,         3,         1,           {1, 2, 3, 4, 5, 6}, {7, 8, 9}, {}, ""},
    {"octal count", "010 0 0 02",
         loaded,          8,           0,         0,         2,           {}, {}, {}, ""},
    {"hex count at the capacity", "0x14 0 0 0x14",
         loaded,          20,          0,         0,         20,          {}, {}, {}, ""},
    {"signed counts", "+1 +1 4 +1 -2",
         loaded,          1,           1,         1,         -2,          {4}, {}, {}, ""},
    {"element forms", "1 8 1.5 -2 3e2 .25 inf nan 0x1.8p1 -0X10 8 0",
         loaded,          1,           8,         8, 0, {1.5f, -2, 300, 0.25f, inf, nan_value, 3, -16}, {}, {}, ""},
    {"more element forms", "1 6 +.5e1 -INFINITY NAN 1E-2 5. -0 6 0",
         loaded,          1,           6,         6,         0, {5, -inf, nan_value, 0.01f, 5, -0.0f}, {}, {}, ""},
    // Each as strtof takes all of it: beyond float an infinity or a zero,
    // below its normal range a subnormal.
    {"forms an element may take", "1 13 1e5 0x1p3 .5 5. +1 -0x10 1E-2 INF nan 010 1e39 -1e-50 1e-40 13 0",
         loaded,          1,           13,        13,        0, {1e5f, 8, 0.5f, 5, 1, -16, 0.01f, inf, nan_value, 10, inf, -0.0f, 1e-40f}, {}, {}, ""},
    {"a negative hex count", "-0x10 1 1 -0X10",
         loaded,          -16,         1,         1,         -16,         {}, {}, {}, ""},
    {"nearest float", "1 1 0.1 1 1 16777217",
         loaded,          1,           1,         1,         1,           {0.1f}, {16777216.0f}, {}, ""},
    {"inner counts zero", "2 0 0 3",
         loaded,          2,           0,         0,         3,           {}, {}, {}, ""},
    {"all counts zero", "0 0 0 0 1 2 3",
         loaded,          0,           0,         0,         0,           {}, {}, {}, " 1 2 3"},
    {"m zero", "0 2 2 1 5 6",
         loaded,          0,           2,         2,         1,           {}, {5, 6}, {}, ""},
    {"negative counts read nothing", "-3 2 2 -1 x",
         loaded,          -3,          2,         2,         -1,          {}, {}, {}, " x"},
    {"smallest int", "-2147483648 0 0 -2147483648",
         loaded,          -2147483648, 0,         0,         -2147483648, {}, {}, {}, ""},
    {"nothing after the last element is read", "1 1 5 1 1 7 garbage 9",
         loaded,          1,           1,         1,         1,           {5}, {7}, {}, " garbage 9"},
    // Notepad's byte order mark: skipped at the very start, nowhere else.
    {"byte order mark before the example", "\xEF\xBB\xBF" "2 3\n1 2 3\n4 5 6\n3 2\n7 8\n9 10\n11 12\n",
         loaded,          2,           3,         3,         2, {1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}, {}, "\n"},
    {"byte order mark, a line end, a hex count", "\xEF\xBB\xBF\r\n0x1 1 5 1 1 7",
         loaded,          1,           1,         1,         1,           {5}, {7}, {}, ""},
    {"byte order mark and nothing else", "\xEF\xBB\xBF",
         size_unread,     unchecked,   unchecked, unchecked, unchecked,   {}, {}, {'A', 0, 0}, ""},
    {"byte order mark twice", "\xEF\xBB\xBF\xEF\xBB\xBF" "1 1 5 1 1 7",
         size_unread,     unchecked,   unchecked, unchecked, unchecked,   {}, {}, {'A', 0, 0, 0xEF}, " 1 5 1 1 7"},
    {"byte order mark after a blank", " \xEF\xBB\xBF" "1 1 5 1 1 7",
         size_unread,     unchecked,   unchecked, unchecked, unchecked,   {}, {}, {'A', 0, 0, 0xEF}, " 1 5 1 1 7"},
    {"part of a byte order mark", "\xEF\xBB" "1 1 5 1 1 7",
         size_unread,     unchecked,   unchecked, unchecked, unchecked,   {}, {}, {'A', 0, 0}, nullptr},
    {"a byte order mark with its last byte wrong", "\xEF\xBB\xBE" "1 1 5 1 1 7",
         size_unread,     unchecked,   unchecked, unchecked, unchecked,   {}, {}, {'A', 0, 0}, nullptr},
    {"byte order mark right after the last element of A", "1 1 5\xEF\xBB\xBF" "1 1 7",
         element_unread,  1,           1,         unchecked, unchecked,   {}, {}, {'A', 1, 1, 0xEF, true}, " 1 7"},
    {"byte order mark before an element", "1 2 5 \xEF\xBB\xBF" "6 2 1 7 8",
         element_unread,  1,           2,         unchecked, unchecked,   {5}, {}, {'A', 1, 2, 0xEF}, " 2 1 7 8"},
    // Every number is a word of its own, ended by white space or the end of
    // the file: a word that is not all one number is refused as itself, read
    // to its end with the byte after it left unread. The place names the
    // byte where "%f" or "%i" would have stopped in it.
    {"an element with two full stops", "1 2\n3.5.2\n2 1\n1\n1\n",
         element_unread,  1,           2,         unchecked, unchecked,   {}, {}, {'A', 1, 1, '.', true}, "\n2 1\n1\n1\n"},
    {"a minus inside an element", "1 2 1-2 2 1 1 1",
         element_unread,  1,           2,         unchecked, unchecked,   {}, {}, {'A', 1, 1, '-', true}, " 2 1 1 1"},
    {"a form feed and a vertical tab end numbers", "1\f1\v5\f1 1\v7\f",
         loaded,          1,           1,         1,         1,           {5}, {7}, {}, "\f"},
    {"the second count of B a decimal", "1 2 1 2 2 1.0 3 4",
         size_unread,     1,           2,         unchecked, unchecked,   {1, 2}, {}, {'B', 0, 0, '.', true}, " 3 4"},
    {"the first count a decimal", "2.0 3.0 1 2 3 4 5 6",
         size_unread,     unchecked,   unchecked, unchecked, unchecked,   {}, {}, {'A', 0, 0, '.', true}, " 3.0 1 2 3 4 5 6"},
    {"counts as numpy's savetxt writes them", "2.000000000000000000e+00 1.000000000000000000e+00\n",
         size_unread,     unchecked,   unchecked, unchecked, unchecked,   {}, {}, {'A', 0, 0, '.', true}, nullptr},
    {"a count that starts with a full stop is not read", ".5 1 1",
         size_unread,     unchecked,   unchecked, unchecked, unchecked,   {}, {}, {'A', 0, 0, '.'}, " 1 1"},
    {"an octal count with an 8", "08 1 1 1 1 1 1 1 1 1",
         size_unread,     unchecked,   unchecked, unchecked, unchecked,   {}, {}, {'A', 0, 0, '8', true}, " 1 1 1 1 1 1 1 1 1"},
    {"a semicolon right after the last element of B", "2 3\n1 2 3\n4 5 6\n3 2\n7 8\n9 10\n11 12;\n",
         element_unread,  2,           3,         3,         2, {1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11}, {'B', 3, 2, ';', true}, "\n"},
    {"a semicolon after a blank after B is not read", "1 1 2 1 1 3 ;x",
         loaded,          1,           1,         1,         1,           {2}, {3}, {}, " ;x"},
    // The start of a number that is not all of it: an exponent or a
    // hexadecimal prefix with nothing after it. The place is the byte after
    // the word, where the reading would have gone on.
    {"an element with a dangling exponent", "1 2 1e 1 2 1 1 1",
         element_unread,  1,           2,         unchecked, unchecked,   {}, {}, {'A', 1, 1, ' ', true}, " 1 2 1 1 1"},
    {"a dangling exponent sign at the end of the file", "1 1 2 1 1 1E-",
         element_unread,  1,           1,         1,         1,           {2}, {}, {'B', 1, 1, EOF, true}, ""},
    {"a dangling binary exponent before a line end", "1 1 2 1 1 0x1.8p\n",
         element_unread,  1,           1,         1,         1,           {2}, {}, {'B', 1, 1, '\n', true}, "\n"},
    {"a dangling exponent before a comma", "1 1 1e,5 1 1 2",
         element_unread,  1,           1,         unchecked, unchecked,   {}, {}, {'A', 1, 1, ',', true}, " 1 1 2"},
    // strtof takes a payload that "%f" does not, with bits of each library's own.
    {"a not-a-number with a payload", "1 2 nan nan(1) 2 1 1 1",
         element_unread,  1,           2,         unchecked, unchecked,   {nan_value}, {}, {'A', 1, 2, '(', true}, " 2 1 1 1"},
    {"a hex prefix as a count", "2 0x 0 2",
         size_unread,     unchecked,   unchecked, unchecked, unchecked,   {}, {}, {'A', 0, 0, ' ', true}, " 0 2"},
    {"a signed hex prefix as the last count", "1 0 0 -0X",
         size_unread,     1,           0,         unchecked, unchecked,   {}, {}, {'B', 0, 0, EOF, true}, ""},
    {"a hex prefix as an element", "1 1 0x 1 1 2",
         element_unread,  1,           1,         unchecked, unchecked,   {}, {}, {'A', 1, 1, ' ', true}, " 1 1 2"},
    // A decimal comma, as the first case of the same rule: a comma where the
    // reading stopped, after a number or where none could be read.
    {"decimal commas, tab separated", "2\t2\n1,5\t2\n3\t4,25\n2\t2\n1\t0\n0\t1\n",
         element_unread,  2,           2,         unchecked, unchecked,   {}, {}, {'A', 1, 1, ',', true}, "\t2\n3\t4,25\n2\t2\n1\t0\n0\t1\n"},
    {"a comma as the first byte of an element", "1 1\n,5 1 1 7",
         element_unread,  1,           1,         unchecked, unchecked,   {}, {}, {'A', 1, 1, ','}, " 1 1 7"},
    {"a sign before a comma", "1 1 -,5 1 1 7",
         element_unread,  1,           1,         unchecked, unchecked,   {}, {}, {'A', 1, 1, ','}, " 1 1 7"},
    {"a comma inside the start of a name", "1 1 in,5 1 1 7",
         element_unread,  1,           1,         unchecked, unchecked,   {}, {}, {'A', 1, 1, ','}, " 1 1 7"},
    {"a semicolon is no comma", "1 2 1.5;2 2 1 1 1",
         element_unread,  1,           2,         unchecked, unchecked,   {}, {}, {'A', 1, 1, ';', true}, " 2 1 1 1"},
    {"a comma between the counts", "2,3 1 2 3 4 5 6",
         size_unread,     unchecked,   unchecked, unchecked, unchecked,   {}, {}, {'A', 0, 0, ',', true}, " 1 2 3 4 5 6"},
    {"counts in a CSV line", "2,3,\n1,2,3,\n4,5,6,\n",
         size_unread,     unchecked,   unchecked, unchecked, unchecked,   {}, {}, {'A', 0, 0, ',', true}, "\n1,2,3,\n4,5,6,\n"},
    {"a comma right after the last element of A", "1 1 2,5 1 1 3",
         element_unread,  1,           1,         unchecked, unchecked,   {}, {}, {'A', 1, 1, ',', true}, " 1 1 3"},
    {"a count beyond int before a comma: the comma first", "1 4294967298,5 1",
         size_unread,     unchecked,   unchecked, unchecked, unchecked,   {}, {}, {'A', 0, 0, ',', true}, " 1"},
    {"a comma right after the last element of B", "1 1 2 1 1 0,5",
         element_unread,  1,           1,         1,         1,           {2}, {}, {'B', 1, 1, ',', true}, ""},
    {"a comma after a blank after the last element of B", "1 1 2 1 1 3 ,5",
         loaded,          1,           1,         1,         1,           {2}, {3}, {}, " ,5"},
    {"a comma right after the last count of a B without elements", "1 0 0 2,5",
         size_unread,     1,           0,         unchecked, unchecked,   {}, {}, {'B', 0, 0, ',', true}, ""},
    // A UTF-16 byte order mark at the very start; a lone FF or FE is no number.
    {"UTF-16 little endian", "\xFF\xFE",
         input_in_utf16,  unchecked,   unchecked, unchecked, unchecked,   {}, {}, {}, nullptr},
    {"UTF-16 big endian", "\xFE\xFF" "1 1 5 1 1 7",
         input_in_utf16,  unchecked,   unchecked, unchecked, unchecked,   {}, {}, {}, nullptr},
    {"a lone FF", "\xFF" "1 1 5 1 1 7",
         size_unread,     unchecked,   unchecked, unchecked, unchecked,   {}, {}, {'A', 0, 0}, nullptr},
    {"a lone FE", "\xFE",
         size_unread,     unchecked,   unchecked, unchecked, unchecked,   {}, {}, {'A', 0, 0}, ""},
    {"FF twice before a comma", "\xFF\xFF,5 1 1 5 1 1 7",
         size_unread,     unchecked,   unchecked, unchecked, unchecked,   {}, {}, {'A', 0, 0}, nullptr},
    {"UTF-16 after the UTF-8 byte order mark", "\xEF\xBB\xBF\xFF\xFE" "1 1 5 1 1 7",
         size_unread,     unchecked,   unchecked, unchecked, unchecked,   {}, {}, {'A', 0, 0, 0xFF}, " 1 5 1 1 7"},
    {"2x3 by 2x3", "2 3 1 2 3 4 5 6 2 3 7 8 9 10 11 12",
         not_conformable, 2,           3,         2,         3, {1, 2, 3, 4, 5, 6}, {}, {}, " 7 8 9 10 11 12"},
    {"1x1 by 0x0", "1 1 5 0 0",
         not_conformable, 1,           1,         0,         0,           {5}, {}, {}, ""},
    {"A rows above 20", "25 3 1 2 3",
         size_too_large,  25,          3,         unchecked, unchecked,   {}, {}, {'A', 0, 0}, " 1 2 3"},
    {"A columns above 20", "3 0x15 1",
         size_too_large,  3,           21,        unchecked, unchecked,   {}, {}, {'A', 0, 0}, " 1"},
    {"A with a negative count and one above 20", "-1 21 1",
         size_too_large,  -1,          21,        unchecked, unchecked,   {}, {}, {'A', 0, 0}, " 1"},
    {"A count far above int", "2147483647 1 1",
         size_too_large,  2147483647,  1,         unchecked, unchecked,   {}, {}, {'A', 0, 0}, " 1"},
    {"B rows above 20", "1 1 5 21 1 7",
         size_too_large,  1,           1,         21,        1,           {5}, {}, {'B', 0, 0}, " 7"},
    {"B too large before the conformability check", "1 1 5 25 3 7",
         size_too_large,  1,           1,         25,        3,           {5}, {}, {'B', 0, 0}, " 7"},
    {"A count beyond int wraps to 2 with %i", "4294967298 1 1 2",
         size_unread,     unchecked,   unchecked, unchecked, unchecked,   {}, {}, {'A', 0, 0}, " 1 2"},
    {"A count beyond long long", "1 99999999999999999999 1",
         size_unread,     unchecked,   unchecked, unchecked, unchecked,   {}, {}, {'A', 0, 0}, " 1"},
    {"A count below int", "-2147483649 1",
         size_unread,     unchecked,   unchecked, unchecked, unchecked,   {}, {}, {'A', 0, 0}, ""},
    {"A count a word", "dva 3",
         size_unread,     unchecked,   unchecked, unchecked, unchecked,   {}, {}, {'A', 0, 0, 'd'}, " 3"},
    {"A second count a word", "2 x 1",
         size_unread,     unchecked,   unchecked, unchecked, unchecked,   {}, {}, {'A', 0, 0, 'x'}, " 1"},
    {"empty file", "",
         size_unread,     unchecked,   unchecked, unchecked, unchecked,   {}, {}, {'A', 0, 0}, ""},
    {"only white space", " \n\t\n",
         size_unread,     unchecked,   unchecked, unchecked, unchecked,   {}, {}, {'A', 0, 0}, ""},
    {"one count", "2",
         size_unread,     unchecked,   unchecked, unchecked, unchecked,   {}, {}, {'A', 0, 0}, ""},
    {"B count beyond int", "1 1 5 1 4294967298 7",
         size_unread,     1,           1,         unchecked, unchecked,   {5}, {}, {'B', 0, 0}, " 7"},
    {"B counts missing", "1 1 5",
         size_unread,     1,           1,         unchecked, unchecked,   {5}, {}, {'B', 0, 0}, ""},
    {"B count a word", "1 1 5 one 1",
         size_unread,     1,           1,         unchecked, unchecked,   {5}, {}, {'B', 0, 0, 'o'}, " 1"},
    {"A element a word", "2 3 1 2 3 4 5 x 3 1",
         element_unread,  2,           3,         unchecked, unchecked,   {1, 2, 3, 4, 5}, {}, {'A', 2, 3, 'x'}, " 3 1"},
    {"A first element a word", "1 1 abc",
         element_unread,  1,           1,         unchecked, unchecked,   {}, {}, {'A', 1, 1, 'a'}, ""},
    {"A ends early", "3 2 1 2 3",
         element_unread,  3,           2,         unchecked, unchecked,   {1, 2, 3}, {}, {'A', 2, 2}, ""},
    {"B ends early", "1 2 5 6 2 3 7 8 9 10",
         element_unread,  1,           2,         2,         3,           {5, 6}, {7, 8, 9, 10}, {'B', 2, 2}, ""},
    {"B element a word", "1 1 5 1 2 7 x",
         element_unread,  1,           1,         1,         2,           {5}, {7}, {'B', 1, 2, 'x'}, ""},
};
// clang-format on

// Equal as stored: the same value, the same sign of zero, or both NaN.
bool same(float actual, float expected)
{
    // The first test is on the expected value, so a NaN where a number was expected falls through
    // to the comparison below and fails there. Which NaN it is, by sign or payload, does not
    // matter.
    if (std::isnan(expected))
        return std::isnan(actual);
    // -0.0f == 0.0f is true, so the sign bit is compared as well. Without it the elements "-0" and
    // "-1e-50", both expected as -0.0f, would also pass if the reader lost the sign.
    return actual == expected && std::signbit(actual) == std::signbit(expected);
}

// Compares the listed values with the top left part of M, whose rows lie capacity apart whatever
// the number of columns in use. It returns void because the ASSERT inside needs that; a failed
// ASSERT leaves this function alone, and the caller goes on with its other checks.
void expect_elements(const float M[capacity][capacity], int rows, int columns,
                     const std::vector<float> &expected, char name)
{
    // The values read before a refusal, and every value of a full read.
    int count = rows > 0 && columns > 0 ? rows * columns : 0;
    // Keeps the loop inside the counts in use and away from a division by zero: with columns 0 the
    // count is 0, so a non-empty list stops here before e / columns is worked out. Both counts had
    // to be positive for a product above, since -3 times -1 would otherwise pass for three
    // elements.
    ASSERT_LE(int(expected.size()), count > 0 ? count : 0) << name;
    // Runs over the expected values, not over the matrix, which is what lets a refused read be
    // checked up to the point where it stopped.
    for (int e = 0; e < int(expected.size()); e++) {
        // Turns the position in the list into row and column: with 3 columns, e = 4 gives i = 1, j
        // = 1, reported as (2,2) in the numbering from 1 that load_place uses.
        int i = e / columns, j = e % columns;
        // An EXPECT, so one wrong element does not hide the ones after it. The values are printed
        // by hand because same() gives just true or false.
        EXPECT_TRUE(same(M[i][j], expected[e]))
            << name << "(" << i + 1 << "," << j + 1 << ") = " << M[i][j] << ", expected "
            << expected[e];
    }
}

// Needs no order among the rows. Apart from the stream that must open, the checks here are
// EXPECTs, so a wrong row is reported in full and the loop goes on to the next one.
TEST(ReadPair, Table)
{
    for (const read_case &c : cases) {
        // Adds the row's name to any failure up to the end of this round, including those raised
        // inside expect_elements, where the row is not known.
        SCOPED_TRACE(c.name);
        // Declared before the stream and alive until the end of the round, so it outlasts the
        // fclose below.
        scratch_file file(c.text);
        FILE *input = open_file(file.path.c_str(), "r");
        // Ends the whole test, as no row can be judged without a stream.
        ASSERT_NE(input, nullptr);

        // The store is not cleared by the reader; a pattern shows what it set.
        matrix_store store;
        // Where int has 4 bytes, an unset count reads 0x7f7f7f7f = 2139062143, which no row
        // expects. An unset float is about 3.4e38, finite and therefore not mistaken for an
        // expected NaN or infinity.
        std::memset(&store, 0x7f, sizeof store);
        // Starts from values that a refusal must replace: no row expects '?' or -1. after_number
        // begins as true, so it is the rows expecting false that show it being set.
        load_place place = {'?', -1, -1, '?', true};
        // The stream has to be at its very start here, since a byte order mark counts there and
        // nowhere else.
        load_outcome outcome = read_pair(input, store, place);

        // Does not stop the round on a mismatch: the counts, the place and the unread bytes that
        // follow tell where the reading went another way.
        EXPECT_EQ(outcome, c.outcome);
        // Tested one count at a time, though the rows leave them out in pairs, so a row may also
        // name a single count.
        if (c.m != unchecked) {
            EXPECT_EQ(store.m, c.m);
        }
        if (c.n != unchecked) {
            EXPECT_EQ(store.n, c.n);
        }
        if (c.r != unchecked) {
            EXPECT_EQ(store.r, c.r);
        }
        if (c.s != unchecked) {
            EXPECT_EQ(store.s, c.s);
        }
        // Elements can be placed only when both counts are known, because the column count turns
        // list positions into rows. A row such as "B counts missing" still has its A checked here
        // while B is passed over below.
        if (c.m != unchecked && c.n != unchecked) {
            expect_elements(store.A, store.m, store.n, c.A, 'A');
        }
        // Also reached when B was never read: "2x3 by 2x3" has counts 2 and 3 for B but an empty
        // list, so no element is compared, and the unread text " 7 8 9 10 11 12" shows that the
        // reader stopped after the counts.
        if (c.r != unchecked && c.s != unchecked) {
            expect_elements(store.B, store.r, store.s, c.B, 'B');
        }
        // What remains are refusals of a count, a size or an element. For the outcomes left out,
        // the {} in the table is a filler and not an expectation.
        if (c.outcome != loaded && c.outcome != not_conformable && c.outcome != input_in_utf16) {
            EXPECT_EQ(place.matrix, c.place.matrix);
            EXPECT_EQ(place.row, c.place.row);
            EXPECT_EQ(place.column, c.place.column);
            // The byte is expected as a value from 0 to 255, the way fgetc gives it: 0xEF must
            // arrive as 239. As a negative char it would differ from the table and could be
            // confused with EOF.
            EXPECT_EQ(place.stop, c.place.stop);
            // Tells a word that began as a number from one that never was: "1,5" stops at the
            // comma with true, ",5" and "-,5" stop at a comma with false. A bare "0x" or "1e"
            // counts as begun.
            EXPECT_EQ(place.after_number, c.place.after_number);
        }
        // Null where the row makes no claim about how far the reader went, as after part of a byte
        // order mark or a UTF-16 one.
        if (c.rest != nullptr) {
            // Read through the same FILE, so bytes still in its buffer or pushed back with ungetc
            // count as unread, as they should.
            std::string rest;
            // ch is an int so that a byte 0xFF stays distinct from EOF and does not cut the rest
            // short.
            for (int ch; (ch = std::fgetc(input)) != EOF;)
                rest += char(ch);
            // Checks both directions. For "1 2 1-2 2 1 1 1" the rest is " 2 1 1 1": the refused
            // word is gone to its end, and the blank after it is still there.
            EXPECT_EQ(rest, c.rest);
        }
        EXPECT_EQ(std::fclose(input), 0);
    }
}

// A word of number_bytes bytes is read; one byte more and it is refused at
// that byte, with nothing after it read.
TEST(ReadPair, LongWords)
{
    // One byte short of the limit, so zeros + "7" is a word of exactly number_bytes bytes and "0"
    // + zeros + "7" one of number_bytes + 1. Leading zeros keep the values simple: the element is
    // still 7, and a count, read as octal because of them, is still 1.
    const std::string zeros(number_bytes - 1, '0');
    // Far beyond the range of float, yet the refusal expected is for the length: a short word out
    // of range, like 1e39 in the table, is loaded as an infinity. The length must stay above
    // number_bytes, or substr below would throw or leave no byte to stop at.
    const std::string digits(100000, '1');
    // Holds std::string where read_case has plain pointers, because these texts are put together
    // at run time from number_bytes.
    struct long_case {
        const char *name;
        std::string text;
        load_outcome outcome;
        float a;          // A(1,1) after loaded
        load_place place; // for a refusal
        std::string rest; // what the reader must have left unread
    };
    // At the limit the stop is the first byte not taken, so it appears twice in a row: as the stop
    // '7' and again at the front of the rest, "7 1 1 2". This differs from a shorter bad word,
    // which is read to its end before the refusal.
    const long_case long_cases[] = {
        {"an element of number_bytes bytes", "1 1 " + zeros + "7 1 1 2", loaded, 7, {}, ""},
        {"an element one byte longer",
         "1 1 0" + zeros + "7 1 1 2",
         element_unread,
         0,
         {'A', 1, 1, '7', true},
         "7 1 1 2"},
        {"a count of number_bytes bytes", zeros + "1 1 7 1 1 2", loaded, 7, {}, ""},
        {"a count one byte longer",
         "0" + zeros + "1 1 7 1 1 2",
         size_unread,
         0,
         {'A', 0, 0, '1', true},
         "1 1 7 1 1 2"},
        {"a comma past the limit keeps its reason",
         "1 1 0" + zeros + ",5 1 1 2",
         element_unread,
         0,
         {'A', 1, 1, ',', true},
         ",5 1 1 2"},
        {"an element of 100,000 digits",
         "1 1 " + digits + " 1 1 2",
         element_unread,
         0,
         {'A', 1, 1, '1', true},
         digits.substr(number_bytes) + " 1 1 2"},
    };
    for (const long_case &c : long_cases) {
        SCOPED_TRACE(c.name);
        scratch_file file(c.text);
        FILE *input = open_file(file.path.c_str(), "r");
        ASSERT_NE(input, nullptr);
        // Not filled with a pattern, since just m and A(1,1) are looked at, and those after a full
        // read.
        matrix_store store;
        load_place place;
        EXPECT_EQ(read_pair(input, store, place), c.outcome);
        if (c.outcome == loaded) {
            // Matters most for the count of number_bytes bytes, where m is the long word itself.
            EXPECT_EQ(store.m, 1);
            EXPECT_EQ(store.A[0][0], c.a);
        } else {
            // The place tells the two reasons apart: a digit past the limit is reported as that
            // digit, a comma there still as a comma.
            EXPECT_EQ(place.matrix, c.place.matrix);
            EXPECT_EQ(place.row, c.place.row);
            EXPECT_EQ(place.column, c.place.column);
            EXPECT_EQ(place.stop, c.place.stop);
            EXPECT_EQ(place.after_number, c.place.after_number);
        }
        // Gathered for loaded cases too, where an empty rest shows that the last element was
        // reached.
        std::string rest;
        for (int ch; (ch = std::fgetc(input)) != EOF;)
            rest += char(ch);
        EXPECT_EQ(rest, c.rest);
        EXPECT_EQ(std::fclose(input), 0);
    }
}

#ifdef __GLIBC__
// A stream over text whose reads fail once the text is used up, as a disk
// or a network share can fail in the middle of a file (glibc's
// fopencookie; elsewhere no test makes a read fail).
struct failing_text {
    // A cursor into text owned by the caller; it moves forward with each read, so one failing_text
    // serves one stream.
    const char *text;
    size_t left;
};

// The read function of a cookie stream: it gives the number of bytes delivered, 0 for the end of
// the file or -1 for an error. Returning 0 once the text is used up would turn the case into an
// ordinary end of file.
ssize_t read_then_fail(void *cookie, char *buffer, size_t size)
{
    auto *source = static_cast<failing_text *>(cookie);
    // Checked before anything is copied, so the text is handed out in full first, and further
    // calls fail again.
    if (source->left == 0) {
        errno = EIO;
        return -1;
    }
    // At most what was asked for. A short text normally fits the stream's buffer and arrives in
    // one call, so the failure comes when the reader looks for the byte after the last number.
    size_t taken = size < source->left ? size : source->left;
    std::memcpy(buffer, source->text, taken);
    source->text += taken;
    source->left -= taken;
    return ssize_t(taken);
}

// A read that fails right after a number is no end of the file: the number
// may have been cut short there, so it is refused, never taken as it is.
TEST(ReadPair, AFailedReadAfterANumberRefusesIt)
{
    // Has no list of values or unread bytes: after the failure there is nothing left to read.
    struct failing_case {
        const char *text;
        load_outcome outcome;
        load_place place;
    };
    // The first text would load from an ordinary file, where the end after 7 completes the number.
    // In the second the failure falls on B's first count, hence after_number true; the table's
    // "one count", which really ends after its 2, expects false because there the second count is
    // missing.
    const failing_case cases[] = {
        {"1 1 5 1 1 7", element_unread, {'B', 1, 1, EOF, true}},
        {"1 1 5 1", size_unread, {'B', 0, 0, EOF, true}},
    };
    for (const failing_case &c : cases) {
        SCOPED_TRACE(c.text);
        // The stream keeps a pointer to source, so source must live until the fclose at the end of
        // the round.
        failing_text source = {c.text, std::strlen(c.text)};
        // Just the read function is given. With no close function, fclose leaves source alone,
        // which suits a local variable.
        FILE *input = fopencookie(&source, "r", {read_then_fail, nullptr, nullptr, nullptr});
        ASSERT_NE(input, nullptr);
        matrix_store store;
        load_place place;
        EXPECT_EQ(read_pair(input, store, place), c.outcome);
        EXPECT_EQ(place.matrix, c.place.matrix);
        EXPECT_EQ(place.row, c.place.row);
        EXPECT_EQ(place.column, c.place.column);
        // EOF stands for a byte that could not be had, whether by the end of the file or by an
        // error; the outcome and after_number carry the difference.
        EXPECT_EQ(place.stop, c.place.stop);
        EXPECT_EQ(place.after_number, c.place.after_number);
        EXPECT_EQ(std::fclose(input), 0);
    }
}
#endif

// Rows lie 20 apart: a full 20 x 20 pair lands element by element.
TEST(ReadPair, FullCapacity)
{
    // The same pair of counts serves A and B, which also makes the two conformable.
    const std::string counts = std::to_string(capacity) + " " + std::to_string(capacity);
    std::string text = counts;
    // The values 0 to 399 are distinct and exact in float, so an element stored in the wrong row
    // or column shows up as another number.
    for (int e = 0; e < capacity * capacity; e++)
        text += " " + std::to_string(e);
    text += " " + counts;
    // B gets the negated values, so that elements landing in the wrong matrix are noticed; just
    // the first, 0, is alike in both.
    for (int e = 0; e < capacity * capacity; e++)
        text += " " + std::to_string(-e);
    scratch_file file(text);
    FILE *input = open_file(file.path.c_str(), "r");
    ASSERT_NE(input, nullptr);
    matrix_store store;
    load_place place;
    // Stops here on a refusal, since the elements compared below would then not have been set.
    ASSERT_EQ(read_pair(input, store, place), loaded);
    EXPECT_EQ(std::fclose(input), 0);
    EXPECT_TRUE(store.m == capacity && store.n == capacity && store.r == capacity &&
                store.s == capacity);
    for (int i = 0; i < capacity; i++)
        for (int j = 0; j < capacity; j++) {
            // A[1][0] must be 20 and A[19][19] 399. An ASSERT, so a wrong layout gives one message
            // instead of hundreds.
            ASSERT_EQ(store.A[i][j], float(i * capacity + j)) << i << "," << j;
            // For the first element the expected value is -0.0f while the text said 0.
            // EXPECT-style equality treats the two zeros as equal; same() would refuse it here.
            ASSERT_EQ(store.B[i][j], -float(i * capacity + j)) << i << "," << j;
        }
}

// The outcome is the whole check: store and place are there because load_pair takes them, and
// nothing is asked of their contents.
TEST(LoadPair, InputNotOpened)
{
    matrix_store store;
    load_place place;
    // The folder itself is missing, so the open fails whatever the current directory is.
    EXPECT_EQ(load_pair("/nonexistent-folder/MATICE.TXT", store, place), input_not_opened);
    // A folder in the file's place opens for reading on Linux, but is no file.
    EXPECT_EQ(load_pair("/", store, place), input_not_opened);
}

// Goes through the path to the values, to show that load_pair reads the file it was given and
// passes the pair on. The forms of the numbers are left to the table above.
TEST(LoadPair, ReadsTheNamedFile)
{
    // Read as A of 1 x 2 with 3 and 4, then B of 2 x 1 with 5 and 6. The two elements checked
    // below are the last of each matrix, one lying along a row and the other down a column.
    scratch_file file("1 2 3 4 2 1 5 6");
    matrix_store store;
    load_place place;
    EXPECT_EQ(load_pair(file.path.c_str(), store, place), loaded);
    EXPECT_EQ(store.A[0][1], 4.0f);
    EXPECT_EQ(store.B[1][0], 6.0f);
}

} // namespace
