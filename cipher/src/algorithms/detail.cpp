#include "detail.h"

#include <utility>

namespace cipher::algorithms {

bool gfInvertMatrix(const uint8_t* m, uint8_t* inverse, int n, unsigned poly) noexcept {
    uint8_t a[8][16] = {};
    if (n > 8) return false;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            a[i][j] = m[i * n + j];
            a[i][n + j] = i == j;
        }
    for (int col = 0; col < n; ++col) {
        int pivot = col;
        while (pivot < n && a[pivot][col] == 0) ++pivot;
        if (pivot == n) return false;
        if (pivot != col)
            for (int j = 0; j < 2 * n; ++j) std::swap(a[pivot][j], a[col][j]);
        // scale the pivot row by the inverse of the pivot (found by search: 255 candidates)
        uint8_t inv = 1;
        while (gfMul(a[col][col], inv, poly) != 1) ++inv;
        for (int j = 0; j < 2 * n; ++j) a[col][j] = gfMul(a[col][j], inv, poly);
        for (int i = 0; i < n; ++i) {
            if (i == col || a[i][col] == 0) continue;
            const uint8_t f = a[i][col];
            for (int j = 0; j < 2 * n; ++j) a[i][j] ^= gfMul(f, a[col][j], poly);
        }
    }
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) inverse[i * n + j] = a[i][n + j];
    return true;
}

}  // namespace cipher::algorithms
