/*
 * Inverts a 4x4 matrix by Gauss-Jordan elimination in double precision: the source stands beside
 * an identity in one 4x8 array, and the row steps that reduce the left half to identity turn the
 * right half into the inverse.
 */
#include "platform/direct3d9/pipeline/pipeline_math.h"

namespace scanblur {
namespace pipeline {

bool Invert(const Mat4& source, Mat4* out) {
  double a[4][8];
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      a[r][c] = source.m[r][c];
      a[r][c + 4] = r == c ? 1.0 : 0.0;
    }
  }
  for (int col = 0; col < 4; ++col) {
    // Taking the largest remaining entry of the column as pivot limits rounding error; below 1e-20
    // the matrix counts as singular.
    int pivot = col;
    for (int r = col + 1; r < 4; ++r)
      if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
    if (std::fabs(a[pivot][col]) < 1e-20) {
      *out = ToMat4(nullptr);
      return false;
    }
    if (pivot != col)
      for (int c = 0; c < 8; ++c) std::swap(a[pivot][c], a[col][c]);
    double inv = 1.0 / a[col][col];
    for (int c = 0; c < 8; ++c) a[col][c] *= inv;
    for (int r = 0; r < 4; ++r) {
      if (r == col) continue;
      double f = a[r][col];
      if (f == 0.0) continue;
      for (int c = 0; c < 8; ++c) a[r][c] -= f * a[col][c];
    }
  }
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out->m[r][c] = static_cast<float>(a[r][c + 4]);
  return true;
}

}  // namespace pipeline
}  // namespace scanblur
