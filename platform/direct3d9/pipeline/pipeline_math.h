// Small vector and matrix helpers of the pipeline (row vectors, as Direct3D multiplies them).
#pragma once

#include <cmath>
#include <utility>

#include "platform/direct3d9/types.h"

namespace scanblur {
namespace pipeline {

struct Mat4 {
  float m[4][4];
};

inline Mat4 ToMat4(const D3DMATRIX* matrix) {
  Mat4 out;
  if (matrix) {
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) out.m[r][c] = matrix->m[r][c];
  } else {
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) out.m[r][c] = r == c ? 1.0f : 0.0f;
  }
  return out;
}

inline Mat4 Multiply(const Mat4& a, const Mat4& b) {
  Mat4 out;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      out.m[r][c] = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c] + a.m[r][3] * b.m[3][c];
  return out;
}

// v (4 components) times m.
inline void Transform4(const float v[4], const Mat4& m, float out[4]) {
  float x = v[0], y = v[1], z = v[2], w = v[3];
  for (int c = 0; c < 4; ++c) out[c] = x * m.m[0][c] + y * m.m[1][c] + z * m.m[2][c] + w * m.m[3][c];
}

// Point (x, y, z, 1) times m.
inline void TransformPoint(const float v[3], const Mat4& m, float out[4]) {
  for (int c = 0; c < 4; ++c) out[c] = v[0] * m.m[0][c] + v[1] * m.m[1][c] + v[2] * m.m[2][c] + m.m[3][c];
}

// Direction (x, y, z, 0) times the upper 3x3 of m.
inline void TransformDirection(const float v[3], const Mat4& m, float out[3]) {
  for (int c = 0; c < 3; ++c) out[c] = v[0] * m.m[0][c] + v[1] * m.m[1][c] + v[2] * m.m[2][c];
}

inline float Dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

inline void Normalize3(float v[3]) {
  float length = std::sqrt(Dot3(v, v));
  if (length > 0.0f) {
    float inv = 1.0f / length;
    v[0] *= inv;
    v[1] *= inv;
    v[2] *= inv;
  }
}

// Inverse of m; false (and identity) when m is singular.
bool Invert(const Mat4& m, Mat4* out);

inline Mat4 Transpose(const Mat4& m) {
  Mat4 out;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out.m[r][c] = m.m[c][r];
  return out;
}

}  // namespace pipeline
}  // namespace scanblur
