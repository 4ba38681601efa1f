// Texel encodings of every surface format the device supports.
//
// Colour texels decode to (r, g, b, a) floats: unorm channels are v / max, missing colour
// channels read 1 (R16F gives (r, 1, 1, 1)), a missing alpha reads 1, luminance formats give
// (l, l, l, a), A8 gives (0, 0, 0, a). Encoding a unorm channel stores
// round-to-nearest(clamp(x, 0, 1) * max); float formats keep the value (R16F rounds to half).
// Luminance encodes from red; channels a format lacks are dropped.
//
// Depth formats hold depth in [0, 1] (unorm, or float for D32F_LOCKABLE and D24FS8) and an
// optional stencil; see DepthBits / StencilBits.
#pragma once

#include <cstdint>

#include "platform/direct3d9/pipeline/lane_math.h"
#include "platform/direct3d9/types.h"

namespace scanblur {
namespace pipeline {

// Bytes per texel; 0 when the format is not one we support.
UINT BytesPerTexel(D3DFORMAT format);
bool IsColorFormat(D3DFORMAT format);
bool IsDepthFormat(D3DFORMAT format);
bool IsFloatFormat(D3DFORMAT format);  // colour formats with float channels
bool HasAlphaChannel(D3DFORMAT format);
UINT DepthBits(D3DFORMAT format);
UINT StencilBits(D3DFORMAT format);

void DecodeTexel(D3DFORMAT format, const void* texel, float rgba[4]);
void EncodeTexel(D3DFORMAT format, const float rgba[4], void* texel);

// Whole rows of count texels.
void DecodeRow(D3DFORMAT format, const void* texels, UINT count, float (*rgba)[4]);
void EncodeRow(D3DFORMAT format, const float (*rgba)[4], UINT count, void* texels);

// Converts count texels from one colour format to another (through float). Returns false,
// writing nothing, when either format is not a supported colour format.
bool ConvertRow(D3DFORMAT sourceFormat, const void* source, D3DFORMAT targetFormat, void* target, UINT count);

// Depth/stencil texels. Depth is clamped to [0, 1] on encode; EncodeDepth keeps the stencil bits,
// EncodeStencil keeps the depth bits.
float DecodeDepth(D3DFORMAT format, const void* texel);
void EncodeDepth(D3DFORMAT format, float depth, void* texel);
DWORD DecodeStencil(D3DFORMAT format, const void* texel);
void EncodeStencil(D3DFORMAT format, DWORD stencil, void* texel);

// The stored integer of a depth value: what depth tests compare. Unorm formats give
// round(clamp(z) * max), float formats their bit pattern (ordered like the values for z >= 0).
uint32_t QuantizeDepth(D3DFORMAT format, float depth);
uint32_t ReadDepthKey(D3DFORMAT format, const void* texel);

// QuantizeDepth of the 16- and 24-bit unorm formats, inline for lane loops.
inline uint32_t QuantizeDepth16(float z) { return static_cast<uint32_t>(UnormLane(z, 65535.0f)); }
inline uint32_t QuantizeDepth24(float z) {
  return static_cast<uint32_t>(static_cast<int32_t>(static_cast<double>(SaturateLane(z)) * 16777215.0 + 0.5));
}

// The key width of the depth formats whose keys the early depth tests read: 16 for D16, 24 for
// D24X8 / D24S8 / D24X4S4 (keys in the top 24 bits of the word), 0 for the others.
inline int EarlyDepthKeyBits(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE: return 16;
    case D3DFMT_D24X8:
    case D3DFMT_D24S8:
    case D3DFMT_D24X4S4: return 24;
    default: return 0;
  }
}

// QuantizeDepth of count depths of D16 or D24X8 / D24S8 / D24X4S4 (bits 16 or 24).
void QuantizeDepthLanes(int bits, const float* depth, int count, uint32_t* keys);

// Half-precision helpers (round to nearest even), shared with vertex fetch.
uint16_t FloatToHalf(float value);
float HalfToFloat(uint16_t half);

}  // namespace pipeline
}  // namespace scanblur
