// The product C = A*B.
#include "matrix/matrix.h"

// Each product and each partial sum is rounded to single precision on its
// own, in ascending k: the build forbids fused multiply-adds, which would
// round once and change the last digits.
void multiply(matrix_store &store)
{
    for (int i = 0; i < store.m; i++)
        for (int j = 0; j < store.s; j++) {
            float sum = 0.0f;
            for (int k = 0; k < store.n; k++) {
                float product = store.A[i][k] * store.B[k][j];
                sum = sum + product;
            }
            store.C[i][j] = sum;
        }
}
