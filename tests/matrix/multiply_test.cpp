// The product: indices, the counts in use, and the rounding of every step.
#include "matrix/matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ios>
#include <vector>

namespace {

// A store filled with a pattern, so that untouched elements show.
matrix_store filled_store()
{
    matrix_store store;
    std::memset(&store, 0x7f, sizeof store);
    return store;
}

// Byte for byte, as the filler was written: an untouched float keeps it.
bool same_bytes(const void *a, const void *b, size_t size)
{
    return std::memcmp(a, b, size) == 0;
}

TEST(Multiply, Example)
{
    matrix_store store = filled_store();
    store.m = 2, store.n = 3, store.r = 3, store.s = 2;
    const float A[2][3] = {{1, 2, 3}, {4, 5, 6}};
    const float B[3][2] = {{7, 8}, {9, 10}, {11, 12}};
    for (int i = 0; i < 2; i++)
        for (int k = 0; k < 3; k++)
            store.A[i][k] = A[i][k];
    for (int k = 0; k < 3; k++)
        for (int j = 0; j < 2; j++)
            store.B[k][j] = B[k][j];
    multiply(store);
    EXPECT_EQ(store.C[0][0], 58.0f);
    EXPECT_EQ(store.C[0][1], 64.0f);
    EXPECT_EQ(store.C[1][0], 139.0f);
    EXPECT_EQ(store.C[1][1], 154.0f);
}

// Rows lie 20 apart: with A[i][k] = 1 for k <= i and B[k][j] = k + 1 + j,
// C[i][j] = (i + 1)(i + 2)/2 + (i + 1) j, all exact in float.
TEST(Multiply, FullCapacity)
{
    matrix_store store = filled_store();
    store.m = store.n = store.r = store.s = capacity;
    for (int i = 0; i < capacity; i++)
        for (int k = 0; k < capacity; k++) {
            store.A[i][k] = k <= i ? 1.0f : 0.0f;
            store.B[i][k] = float(i + 1 + k);
        }
    multiply(store);
    for (int i = 0; i < capacity; i++)
        for (int j = 0; j < capacity; j++) {
            int sum = (i + 1) * (i + 2) / 2 + (i + 1) * j; // (i + 1)(i + 2) is even
            ASSERT_EQ(store.C[i][j], float(sum)) << i << "," << j;
        }
}

// With n = r = 0 every element of the m x s product is 0; nothing outside
// m x s is written.
TEST(Multiply, CountsInUse)
{
    matrix_store store = filled_store();
    store.m = 2, store.n = 0, store.r = 0, store.s = 3;
    matrix_store before = store;
    multiply(store);
    for (int i = 0; i < capacity; i++)
        for (int j = 0; j < capacity; j++) {
            if (i < 2 && j < 3)
                EXPECT_EQ(store.C[i][j], 0.0f) << i << "," << j;
            else
                EXPECT_TRUE(same_bytes(&store.C[i][j], &before.C[i][j], sizeof(float)))
                    << i << "," << j;
        }

    for (int counts : {0, 1}) {
        store = filled_store();
        store.m = counts == 0 ? 0 : 3, store.n = 2, store.r = 2, store.s = counts == 0 ? 3 : 0;
        for (int k = 0; k < 2; k++)
            store.A[0][k] = store.B[k][0] = 1;
        before = store;
        multiply(store);
        EXPECT_TRUE(same_bytes(store.C, before.C, sizeof store.C)) << "m or s zero";
    }
}

// One row of A times one column of B, given as the terms k = 0, 1, ...,
// and the float the product must give: each product rounded to float, then
// added to a float sum, rounding after each addition, in ascending k.
struct rounding_case {
    const char *name;
    std::vector<float> a, b;
    float expected;
};

const float x = 1.0f + 0x1p-12f; // x*x = 1 + 2^-11 + 2^-24, a tie that rounds to 1 + 2^-11

// clang-format off
const rounding_case rounding_cases[] = {
    // 1e8 + 1 rounds back to 1e8 in float (its spacing there is 8).
    {"small term first is lost",         {1.0f, 1e8f, -1e8f},           {1, 1, 1}, 0x0p+0f},
    {"small term in the middle is lost", {1e8f, 1.0f, -1e8f},           {1, 1, 1}, 0x0p+0f},
    // 3 + 3 = 6 is kept, and 1e8 + 6 rounds up to 1e8 + 8; the other way
    // round each 3 is lost.
    {"small terms summed first",         {3.0f, 3.0f, 1e8f},            {1, 1, 1}, 0x1.7d7842p+26f},
    // The rounded product cancels exactly; a fused one leaves 2^-24.
    {"rounded product",                  {-(1.0f + 0x1p-11f), x},       {1, x},    0x0p+0f},
    {"rounded product after a sum",      {0.5f, -(1.5f + 0x1p-11f), x}, {2, 1, x}, 0x1p-1f},
};
// clang-format on

TEST(Multiply, RoundsEveryStepInAscendingOrder)
{
    for (const rounding_case &c : rounding_cases) {
        SCOPED_TRACE(c.name);
        matrix_store store = filled_store();
        int n = int(c.a.size());
        store.m = 1, store.n = n, store.r = n, store.s = 1;
        for (int k = 0; k < n; k++) {
            store.A[0][k] = c.a[k];
            store.B[k][0] = c.b[k];
        }
        multiply(store);
        EXPECT_EQ(store.C[0][0], c.expected)
            << std::hexfloat << store.C[0][0] << ", expected " << c.expected;
    }
}

// Checks of the table above, not of the program: each expected float is the
// ascending float sum, and each wrong way of summing (a double accumulator,
// fused multiply-adds, descending order) misses at least one case, so that
// the table can tell them from the right one.

// volatile keeps every step a separate float operation.
float ascending(const rounding_case &c)
{
    volatile float sum = 0.0f;
    for (size_t k = 0; k < c.a.size(); k++) {
        volatile float product = c.a[k] * c.b[k];
        sum = sum + product;
    }
    return sum;
}

float double_accumulator(const rounding_case &c)
{
    double sum = 0.0;
    for (size_t k = 0; k < c.a.size(); k++)
        sum += double(c.a[k]) * double(c.b[k]);
    return float(sum);
}

float fused(const rounding_case &c)
{
    float sum = 0.0f;
    for (size_t k = 0; k < c.a.size(); k++)
        sum = std::fma(c.a[k], c.b[k], sum);
    return sum;
}

float descending(const rounding_case &c)
{
    volatile float sum = 0.0f;
    for (size_t k = c.a.size(); k-- > 0;) {
        volatile float product = c.a[k] * c.b[k];
        sum = sum + product;
    }
    return sum;
}

TEST(MultiplyTable, TellsTheAscendingFloatSumFromEveryOtherWay)
{
    for (const rounding_case &c : rounding_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ascending(c), c.expected) << std::hexfloat << ascending(c);
    }
    float (*alternatives[])(const rounding_case &) = {double_accumulator, fused, descending};
    const char *names[] = {"double accumulator", "fused multiply-add", "descending order"};
    for (int a = 0; a < 3; a++) {
        bool caught = false;
        for (const rounding_case &c : rounding_cases)
            caught = caught || alternatives[a](c) != c.expected;
        EXPECT_TRUE(caught) << names[a] << " gives every expected float";
    }
}

} // namespace
