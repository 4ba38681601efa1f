/*
 * Builds a table of homogeneous clip planes from the draw state and cuts polygons and line
 * segments against it. A vertex's outcode has one bit per plane, and ClipPolygon and ClipLine take
 * a mask with the same numbering and skip planes whose bit is clear. Outcode and Distance must
 * therefore agree exactly on the sign of a distance, and Outcode repeats Distance's arithmetic
 * term by term for that reason.
 */
#include "platform/direct3d9/pipeline/clipper.h"

#include <algorithm>
#include <cstring>

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace scanblur {
namespace pipeline {

Clipper::Clipper(const DrawState& state, int stride) : planeCount_(0), stride_(stride) {
  // Appends a plane; the order of the calls fixes each plane's outcode bit. Disabled user planes
  // still take a slot, so bit numbers do not depend on clipPlaneMask and the w plane is always
  // last.
  auto add = [&](float a, float b, float c, float d) {
    planes_[planeCount_][0] = a;
    planes_[planeCount_][1] = b;
    planes_[planeCount_][2] = c;
    planes_[planeCount_][3] = d;
    ++planeCount_;
  };
  add(0, 0, 1, 0);             // near: z >= 0
  add(0, 0, -1, 1);            // far: z <= w
  add(1, 0, 0, kGuardBand);    // x >= -g w
  add(-1, 0, 0, kGuardBand);   // x <= g w
  add(0, 1, 0, kGuardBand);    // y >= -g w
  add(0, -1, 0, kGuardBand);   // y <= g w
  for (int p = 0; p < kMaxClipPlanes; ++p) {
    if (state.clipPlaneMask & (1u << p)) add(state.clipPlanes[p][0], state.clipPlanes[p][1], state.clipPlanes[p][2], state.clipPlanes[p][3]);
    else add(0, 0, 0, 1);  // never clips
  }
  add(0, 0, 0, 1);  // w > 0: handled as w >= tiny below
  std::memset(planeLanes_, 0, sizeof planeLanes_);
  std::memset(margin_, 0, sizeof margin_);
  for (int i = 0; i < planeCount_; ++i)
    for (int c = 0; c < 4; ++c) planeLanes_[c][i] = planes_[i][c];
  // Must equal the constant Distance subtracts for the last plane, or the vector outcode would
  // disagree with the clipping.
  margin_[planeCount_ - 1] = 1e-7f;
}

float Clipper::Distance(int plane, const float* p) const {
  const float* q = planes_[plane];
  float d = q[0] * p[0] + q[1] * p[1] + q[2] * p[2] + q[3] * p[3];
  if (plane == planeCount_ - 1) d -= 1e-7f;
  return d;
}

uint32_t Clipper::Outcode(const float* p) const {
#if defined(__AVX2__)
  // Distance's arithmetic for 8 planes at a time, in the same order (d - 0 is d, sign and all).
  const __m256 x = _mm256_set1_ps(p[0]), y = _mm256_set1_ps(p[1]), z = _mm256_set1_ps(p[2]), w = _mm256_set1_ps(p[3]);
  uint32_t outside = 0;
  for (int base = 0; base < kPlaneLanes; base += 8) {
    __m256 d = _mm256_add_ps(_mm256_mul_ps(_mm256_load_ps(planeLanes_[0] + base), x), _mm256_mul_ps(_mm256_load_ps(planeLanes_[1] + base), y));
    d = _mm256_add_ps(d, _mm256_mul_ps(_mm256_load_ps(planeLanes_[2] + base), z));
    d = _mm256_add_ps(d, _mm256_mul_ps(_mm256_load_ps(planeLanes_[3] + base), w));
    d = _mm256_sub_ps(d, _mm256_load_ps(margin_ + base));
    outside |= static_cast<uint32_t>(_mm256_movemask_ps(_mm256_cmp_ps(d, _mm256_setzero_ps(), _CMP_LT_OQ))) << base;
  }
  return outside & ((1u << planeCount_) - 1u);
#else
  // Distance's arithmetic, written out so that the loop runs without calls or branches.
  const float x = p[0], y = p[1], z = p[2], w = p[3];
  uint32_t code = 0;
  const int last = planeCount_ - 1;
  for (int i = 0; i < last; ++i) {
    const float* q = planes_[i];
    float d = q[0] * x + q[1] * y + q[2] * z + q[3] * w;
    code |= static_cast<uint32_t>(d < 0.0f) << i;
  }
  const float* q = planes_[last];
  float d = q[0] * x + q[1] * y + q[2] * z + q[3] * w;
  d -= 1e-7f;
  return code | static_cast<uint32_t>(d < 0.0f) << last;
#endif
}

// Cuts against one plane after another, each pass reading the pointers the last one produced.
// Surviving input vertices are passed on by pointer, so out may refer to rows of both in and
// storage, and both must outlive it. The input count may not exceed kMaxClipVertices.
int Clipper::ClipPolygon(const float* const* in, int count, uint32_t mask, float* storage, const float** out) const {
  const float* bufferA[kMaxClipVertices];
  const float* bufferB[kMaxClipVertices];
  const float** current = bufferA;
  const float** next = bufferB;
  for (int i = 0; i < count; ++i) current[i] = in[i];
  int used = 0;
  for (int plane = 0; plane < planeCount_ && count > 0; ++plane) {
    if (!(mask & (1u << plane))) continue;
    int produced = 0;
    for (int i = 0; i < count; ++i) {
      const float* a = current[i];
      const float* b = current[(i + 1) % count];
      float da = Distance(plane, a), db = Distance(plane, b);
      if (da >= 0.0f && produced < kMaxClipVertices) next[produced++] = a;
      if ((da >= 0.0f) != (db >= 0.0f) && produced < kMaxClipVertices && used < kClipStorageVertices) {
        // Interpolate from the inside vertex so that shared edges clip identically.
        const float* inside = da >= 0.0f ? a : b;
        const float* outside = da >= 0.0f ? b : a;
        float di = da >= 0.0f ? da : db, dout = da >= 0.0f ? db : da;
        // The inside distance is at least 0 and the outside one below 0, so the divisor is
        // positive. With di = 3 and dout = -1, t is 0.75, measured from the inside vertex.
        float t = di / (di - dout);
        float* v = storage + static_cast<size_t>(used++) * stride_;
        for (int k = 0; k < stride_; ++k) v[k] = inside[k] + t * (outside[k] - inside[k]);
        next[produced++] = v;
      }
    }
    const float** swap = current;
    current = next;
    next = swap;
    count = produced;
  }
  for (int i = 0; i < count; ++i) out[i] = current[i];
  return count < 3 ? 0 : count;
}

// Narrows the range [0, 1] along a-b plane by plane. With da = -1 and db = 3 the segment enters at
// -1 / -4 = 0.25, which raises lo; with the signs swapped it leaves at 0.75, which lowers hi.
bool Clipper::ClipLine(const float* a, const float* b, uint32_t mask, float* t0, float* t1) const {
  float lo = 0.0f, hi = 1.0f;
  for (int plane = 0; plane < planeCount_; ++plane) {
    if (!(mask & (1u << plane))) continue;
    float da = Distance(plane, a), db = Distance(plane, b);
    if (da < 0.0f && db < 0.0f) return false;
    if (da < 0.0f) lo = std::max(lo, da / (da - db));
    else if (db < 0.0f) hi = std::min(hi, da / (da - db));
  }
  *t0 = lo;
  *t1 = hi;
  // A segment reduced to a single point counts as nothing left. The early return above leaves t0
  // and t1 unwritten, so read them only after true.
  return lo < hi;
}

}  // namespace pipeline
}  // namespace scanblur
