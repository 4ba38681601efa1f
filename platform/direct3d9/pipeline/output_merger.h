// Output merging: depth and stencil tests with their writes, blending, the colour write mask
// and the write through the target's format.
#pragma once

#include <cstdint>

#include "platform/direct3d9/pipeline/draw_state.h"

namespace scanblur {
namespace pipeline {

// Tests count lanes at (x, y) with depth z; clears covered where a test fails and applies the
// stencil operations and the depth write of every covered lane.
void DepthStencilTest(const DrawState& state, int count, const int16_t* x, const int16_t* y, const float* z, bool front,
                      uint8_t* covered);

// A target's colours for a batch: rows r, g, b, a of kShaderLanes lanes.
typedef const float (*ColorRows)[kShaderLanes];

// What the caller knows of where a batch's lanes lie: lane i at (x[0] + i, y[0]) (Row) or
// (x[0], y[0] + i) (Column), as an axis-aligned line's pixels are placed; Unknown: anywhere.
enum class LaneSpan : uint8_t { Unknown, Row, Column };

// Writes the covered lanes' colours (colors[target][component][lane]) into the targets.
void WriteColors(const DrawState& state, int count, const int16_t* x, const int16_t* y, const uint8_t* covered,
                 const ColorRows* colors, LaneSpan span = LaneSpan::Unknown);

// Alpha test of COLOR0's alpha against D3DRS_ALPHAREF (8-bit comparison).
void AlphaTest(const DrawState& state, int count, const float* alpha, uint8_t* covered);

}  // namespace pipeline
}  // namespace scanblur
