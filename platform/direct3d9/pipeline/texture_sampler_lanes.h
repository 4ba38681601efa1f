// Wide loops for the common 2D fetch: one level, one filter, plain coordinates. Lanes go in
// blocks of eight; a block whose texels all lie inside the level (no addressing needed) runs
// the format's loop, any other lane the per-lane rules, so that both give the same bits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/direct3d9/pipeline/draw_state.h"

namespace scanblur {
namespace pipeline {

// Samples lanes [0, count) of level with filter into out (null components are skipped).
// Lanes with active[lane] == 0 are skipped or may receive any texel of the level.
void SampleLevelLanes(const SamplerState& s, const LevelView& level, DWORD filter, int count, const float* u,
                      const float* v, const uint8_t* active, float* const out[4]);

// Blocks of eight lanes of one level and filter, for a caller that samples the same level block
// after block (the rows of a fixed-function draw): the level's layout is made once, and every
// lane gets the bits SampleLevelLanes gives it.
class LevelBlocks {
 public:
  // False when no block loop serves the level and filter.
  bool Begin(const SamplerState& s, const LevelView& level, DWORD filter);
  // All eight lanes of u and v into out[c][0..7].
  void Sample(const float* u, const float* v, float* const out[4]) const;

  static constexpr size_t kLayoutBytes = 192;

 private:
  alignas(64) unsigned char layout_[kLayoutBytes];
  void (*loop_)() = nullptr;  // the block loop, as the generic function type
  const SamplerState* sampler_ = nullptr;
  const LevelView* level_ = nullptr;
  DWORD filter_ = 0;
};

// The lanes of whole blocks, from lane 0, whose nearest texels of a float level are one run:
// lane i reads the four floats at *first + i * *stride, as SampleLevelLanes would (noting a
// fetch outside the band as it would). 0 when the lanes are no such run.
int FloatTexelRun(const SamplerState& s, const LevelView& level, DWORD filter, int count, const float* u, const float* v,
                  const BYTE** first, ptrdiff_t* stride);

}  // namespace pipeline
}  // namespace scanblur
