// The report layout, as the console shows it.
#include "matrix/matrix.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using rows = std::vector<std::vector<float>>;

// Feeds the last case of the table, where an infinite product cell must print as "inf",
// right-aligned in the same eight columns as a number.
const float inf = INFINITY;

// A store with the given factors and product; counts from their shapes.
matrix_store store_of(const rows &A, int n, const rows &B, int s, const rows &C)
{
    matrix_store store;
    // Every byte is set first, so a cell outside the given shape holds about 3.4e38 as a float. If
    // the report read one by mistake, a huge number would show instead of a harmless-looking zero.
    std::memset(&store, 0x7f, sizeof store);
    // n and s are passed in because a list without rows has no width to measure: "m zero" gives A
    // as {} with n = 2. C must be m by s, since its own shape is not recorded.
    store.m = int(A.size()), store.n = n, store.r = int(B.size()), store.s = s;
    for (size_t i = 0; i < A.size(); i++)
        for (size_t j = 0; j < A[i].size(); j++)
            store.A[i][j] = A[i][j];
    for (size_t i = 0; i < B.size(); i++)
        for (size_t j = 0; j < B[i].size(); j++)
            store.B[i][j] = B[i][j];
    for (size_t i = 0; i < C.size(); i++)
        for (size_t j = 0; j < C[i].size(); j++)
            store.C[i][j] = C[i][j];
    return store;
}

std::string composed(const matrix_store &store)
{
    std::vector<char> text(report_size);
    int length = compose_report(store, text.data(), int(text.size()));
    // A negative length means the text did not fit. The marker matches no expected report, so the
    // caller's comparison fails with a readable reason.
    if (length < 0)
        return "<did not fit>";
    // The returned length leaves out the terminator, and no zero byte may sit inside the text.
    EXPECT_EQ(size_t(length), std::strlen(text.data()));
    return std::string(text.data(), length);
}

struct report_case {
    const char *name;
    matrix_store store;
    const char *factors, *product; // the rows of A and B, and of C, as shown
};

// The console form: the factors and the product between the fixed texts.
std::string console_form(const report_case &c)
{
    return std::string("Z textoveho suboru sa nacitali 2 matice.\n\n") + c.factors +
           "Vysledna matica C=A*B je:\n\n" + c.product;
}

// clang-format off
const report_case report_cases[] = {
    {"two by two",                              store_of({{1, 2}, {3, 4}}, 2, {{5}, {6}}, 1, {{17}, {39}}),
     "A:    1.00    2.00\n      3.00    4.00\n  \nB:    5.00\n      6.00\n  \n",
     "     17.00\n     39.00\n"},
    {"m zero",                                  store_of({}, 2, {{5}, {6}}, 1, {}),
     "A:\nB:    5.00\n      6.00\n  \n",
     ""},
    {"n and r zero",                            store_of({{}, {}}, 0, {}, 1, {{0}, {0}}),
     "A:\n  \n  \nB:\n",
     "      0.00\n      0.00\n"},
    {"negative, 0.1, rounding of two decimals", store_of({{-2.5f, 0.1f, 0.125f, -0.001f}}, 4, {{1}, {0.375f}, {2}, {3}}, 1, {{-999.994f}}),
     "A:   -2.50    0.10    0.12   -0.00\n  \nB:    1.00\n      0.38\n      2.00\n      3.00\n  \n",
     "   -999.99\n"},
    {"one million widens its column",           store_of({{1e6f, 1}, {2, 3}}, 2, {{-1e6f, 4}}, 2, {{1e6f, -12345678}, {inf, 5}}),
     "A:1000000.00    1.00\n      2.00    3.00\n  \nB:-1000000.00    4.00\n  \n",
     "  1000000.00-12345678.00\n       inf    5.00\n"},
};
// clang-format on

TEST(Report, ConsoleForm)
{
    for (const report_case &c : report_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(composed(c.store), console_form(c));
    }
}

// The widest report: 1200 numbers of 43 characters each fit the buffer.
TEST(Report, WidestReportFits)
{
    matrix_store store;
    store.m = store.n = store.r = store.s = capacity;
    for (int i = 0; i < capacity; i++)
        for (int j = 0; j < capacity; j++)
            store.A[i][j] = store.B[i][j] = store.C[i][j] = -FLT_MAX;
    char number[64];
    int number_length = std::snprintf(number, sizeof number, "%8.2f", double(-FLT_MAX));
    ASSERT_EQ(number_length, 43);
    std::string text = composed(store);
    // The texts, then 3 * capacity rows of capacity numbers, each row with 2
    // characters and its line end around it.
    size_t fixed = std::strlen("Z textoveho suboru sa nacitali 2 matice.\n\nA:") +
                   std::strlen("\nB:") + std::strlen("\nVysledna matica C=A*B je:\n\n");
    EXPECT_EQ(text.size(), fixed + size_t(3 * capacity) * size_t(capacity * number_length + 3));
}

TEST(Report, TooSmallBufferIsRefused)
{
    const report_case &c = report_cases[0];
    size_t length = console_form(c).size();
    // One byte more than the text, for the terminator. That size is just enough; announcing one
    // byte less for the same buffer must give -1.
    std::vector<char> text(length + 1);
    EXPECT_EQ(compose_report(c.store, text.data(), int(length + 1)), int(length));
    EXPECT_EQ(compose_report(c.store, text.data(), int(length)), -1);
}

} // namespace
