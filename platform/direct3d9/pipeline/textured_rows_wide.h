// TexturedRows on sixteen lanes (AVX-512, chosen at run time): a block's rows two at a time, the
// upper row in lanes 0..7 and the lower in lanes 8..15, each lane with the very operations of the
// eight-lane rows, so that the pixels are the same bit for bit; footprints that the sixteen-lane
// bilinear loop does not take go to the eight-lane one, a row at a time.
#pragma once

#include "platform/direct3d9/pipeline/textured_rows.h"

namespace scanblur {
namespace pipeline {

#if defined(__AVX2__)
#define SCANBLUR_WIDE_LANES __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl")))
#else
#define SCANBLUR_WIDE_LANES
#endif

struct WideRows {
  // Whether this build and processor have the sixteen-lane rows (RuntimeVectorLanes is 16).
  static bool Available();
  // TexturedRows::Shade for rows that Begin gave to the wide lanes; only where Available.
  SCANBLUR_WIDE_LANES static void Shade(const TexturedRows& rows, int x, int y0, int y1, const unsigned* masks);
};

}  // namespace pipeline
}  // namespace scanblur
