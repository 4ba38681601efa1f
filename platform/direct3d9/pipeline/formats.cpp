/*
 * Translates texels between their stored Direct3D 9 layouts and four floats (red, green, blue,
 * alpha), and depth values between floats and unsigned integer keys. Colour access first asks a
 * table of packed integer layouts, then a switch for the remaining colour formats, and finally
 * hands depth formats to the depth functions. Row conversion runs each texel through the float
 * form unless a plain byte copy does the same job. Depth is quantized to a key before it is stored
 * next to any stencil bits, and reading a texel's key back gives a value on the same scale. No
 * function keeps state between calls, and a format outside the switches gets a neutral result
 * instead of an error.
 */
#include "platform/direct3d9/pipeline/formats.h"

#include <cmath>
#include <cstring>

namespace scanblur {
namespace pipeline {
namespace {

// The order of the comparisons matters: x > 0 is false for NaN, so NaN takes the zero branch and
// never reaches a float-to-integer cast.
inline float Saturate(float x) { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }  // NaN gives 0

// Rounds to nearest by adding a half before truncation: 0.5 with max 255 gives 127.5 + 0.5 = 128.
// The arithmetic is in float, which holds 24 significant bits, so this suits channels of up to 16
// bits; wider depth values take other paths.
inline uint32_t ToUnorm(float x, uint32_t max) { return static_cast<uint32_t>(Saturate(x) * max + 0.5f); }

inline float FromUnorm(uint32_t v, uint32_t max) { return static_cast<float>(v) / static_cast<float>(max); }

// Copying through memcpy allows a texel at any address and avoids aliasing trouble. The value
// arrives in the machine's byte order.
inline uint32_t Load32(const void* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline uint16_t Load16(const void* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline void Store32(void* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline void Store16(void* p, uint16_t v) { std::memcpy(p, &v, 2); }

// Packed unorm layouts: shift and bit count of r, g, b, a (a count 0: no alpha).
struct Packed {
  // Shifts count from the lowest bit of the loaded word. For X formats aShift still tells where
  // the unused bits start although aBits is 0; aShift 0 together with aBits 0 means the colour
  // channels fill the whole word, as in R5G6B5.
  int rShift, rBits, gShift, gBits, bShift, bBits, aShift, aBits, bytes;
};

// Returns false and leaves the layout unset for a format that isn't a packed word, which is how
// the texel functions know to go on to their own switch.
bool PackedLayout(D3DFORMAT format, Packed* layout) {
  switch (format) {
    case D3DFMT_A8R8G8B8: *layout = {16, 8, 8, 8, 0, 8, 24, 8, 4}; return true;
    case D3DFMT_X8R8G8B8: *layout = {16, 8, 8, 8, 0, 8, 24, 0, 4}; return true;
    case D3DFMT_A8B8G8R8: *layout = {0, 8, 8, 8, 16, 8, 24, 8, 4}; return true;
    case D3DFMT_X8B8G8R8: *layout = {0, 8, 8, 8, 16, 8, 24, 0, 4}; return true;
    case D3DFMT_A2R10G10B10: *layout = {20, 10, 10, 10, 0, 10, 30, 2, 4}; return true;
    case D3DFMT_A2B10G10R10: *layout = {0, 10, 10, 10, 20, 10, 30, 2, 4}; return true;
    case D3DFMT_R5G6B5: *layout = {11, 5, 5, 6, 0, 5, 0, 0, 2}; return true;
    case D3DFMT_X1R5G5B5: *layout = {10, 5, 5, 5, 0, 5, 15, 0, 2}; return true;
    case D3DFMT_A1R5G5B5: *layout = {10, 5, 5, 5, 0, 5, 15, 1, 2}; return true;
    case D3DFMT_A4R4G4B4: *layout = {8, 4, 4, 4, 0, 4, 12, 4, 2}; return true;
    case D3DFMT_X4R4G4B4: *layout = {8, 4, 4, 4, 0, 4, 12, 0, 2}; return true;
    default: return false;
  }
}

// A shift by 32 is undefined for a 32-bit value, so a full-width mask is a case of its own.
inline uint32_t Mask(int bits) { return bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1u); }

void DecodePacked(const Packed& p, uint32_t v, float rgba[4]) {
  rgba[0] = FromUnorm((v >> p.rShift) & Mask(p.rBits), Mask(p.rBits));
  rgba[1] = FromUnorm((v >> p.gShift) & Mask(p.gBits), Mask(p.gBits));
  rgba[2] = FromUnorm((v >> p.bShift) & Mask(p.bBits), Mask(p.bBits));
  // Without alpha bits the texel is opaque whatever its X bits hold. The test also avoids dividing
  // by Mask(0), which is 0.
  rgba[3] = p.aBits ? FromUnorm((v >> p.aShift) & Mask(p.aBits), Mask(p.aBits)) : 1.0f;
}

// Each channel is saturated and rounded to its own width, so it cannot spill into its neighbour.
// Opaque red in R5G6B5 becomes 31 << 11 = 0xF800.
uint32_t EncodePacked(const Packed& p, const float rgba[4]) {
  uint32_t v = (ToUnorm(rgba[0], Mask(p.rBits)) << p.rShift) | (ToUnorm(rgba[1], Mask(p.gBits)) << p.gShift) |
               (ToUnorm(rgba[2], Mask(p.bBits)) << p.bShift);
  // Unused X bits are written as ones.
  int aBits = p.bytes * 8 - p.aShift;
  // The X fill covers everything from aShift to the top of the word: 32 - 24 = 8 bits for
  // X8R8G8B8, or 0xFF000000. The aShift > 0 condition keeps R5G6B5 out, where the same sum would
  // give 16 bits and overwrite the colour.
  if (p.aBits) v |= ToUnorm(rgba[3], Mask(p.aBits)) << p.aShift;
  else if (aBits > 0 && p.aShift > 0) v |= Mask(aBits) << p.aShift;
  return v;
}

// 24-bit unsigned float of D24FS8: 4 exponent bits (bias 15), 20 mantissa bits.
uint32_t FloatToFloat20e4(float z) {
  z = Saturate(z);
  // Zero has to leave early: frexp returns mantissa 0 for it, and the normal path would then cast
  // a negative number to unsigned.
  if (z == 0.0f) return 0;
  int exponent;
  float mantissa = std::frexp(z, &exponent);  // z = mantissa * 2^exponent, mantissa in [0.5, 1)
  int e = exponent - 1 + 15;                   // z = (2 * mantissa) * 2^(exponent - 1)
  if (e <= 0) {                                // denormal: m / 2^20 * 2^-14
    uint32_t m = static_cast<uint32_t>(std::ldexp(z, 14 + 20) + 0.5f);
    return m;  // may round up into the first normal value, which is the right encoding
  }
  // Doubling the mantissa moves it to [1, 2), and the leading 1 is dropped because the exponent
  // implies it. For z = 0.75, frexp gives 0.75 and exponent 0, so e = 14, m = 0.5 * 2^20 = 0x80000
  // and the result is 0xE80000.
  uint32_t m = static_cast<uint32_t>((mantissa * 2.0f - 1.0f) * 1048576.0f + 0.5f);
  uint32_t bits = (static_cast<uint32_t>(e) << 20) + m;  // a carry out of m bumps the exponent
  return bits > 0xFFFFFFu ? 0xFFFFFFu : bits;
}

// Inverse of FloatToFloat20e4. Exponent 0 has no implied leading 1 and counts in units of 2^-34;
// otherwise 0xF00000 has e = 15 and m = 0 and gives exactly 1.0.
float Float20e4ToFloat(uint32_t bits) {
  uint32_t e = (bits >> 20) & 0xF;
  uint32_t m = bits & 0xFFFFF;
  if (e == 0) return std::ldexp(static_cast<float>(m), -14 - 20);
  return std::ldexp(1.0f + static_cast<float>(m) / 1048576.0f, static_cast<int>(e) - 15);
}

}  // namespace

// Rounds to nearest, ties to even, working on the bits alone. The magnitude is sorted from largest
// to smallest: NaN and infinity, overflow, half denormals, then normal values.
uint16_t FloatToHalf(float value) {
  uint32_t f;
  std::memcpy(&f, &value, 4);
  uint32_t sign = (f >> 16) & 0x8000u;
  uint32_t absBits = f & 0x7FFFFFFFu;
  // Every NaN becomes one quiet NaN pattern, so its payload is lost, but the sign stays.
  if (absBits >= 0x7F800000u) return static_cast<uint16_t>(sign | (absBits > 0x7F800000u ? 0x7E00u : 0x7C00u));
  // 0x477FF000 is 65520, midway between the largest half, 65504, and 65536; the tie goes to even,
  // hence to infinity.
  if (absBits >= 0x477FF000u) return static_cast<uint16_t>(sign | 0x7C00u);  // rounds to infinity
  if (absBits < 0x38800000u) {                                                // half denormal or zero
    // Below 2^-25, half of the smallest denormal, everything rounds to a zero that keeps its sign.
    // This also limits the shift below to 14..24, within the width of the word.
    if (absBits < 0x33000000u) return static_cast<uint16_t>(sign);
    uint32_t exponent = absBits >> 23;
    uint32_t mantissa = (absBits & 0x7FFFFFu) | 0x800000u;
    // value = mantissa * 2^(exponent - 150) and the half denormal unit is 2^-24.
    int shift = 126 - static_cast<int>(exponent);
    uint32_t half = mantissa >> shift;
    uint32_t rest = mantissa & ((1u << shift) - 1u);
    uint32_t halfway = 1u << (shift - 1);
    // Rounding up from 0x3FF gives 0x400, which is already the encoding of the smallest normal
    // half.
    if (rest > halfway || (rest == halfway && (half & 1u))) ++half;
    return static_cast<uint16_t>(sign | half);
  }
  // Subtracting 112 << 23 changes the exponent bias from 127 to 15, and the shift drops 13
  // mantissa bits. 1.0 is 0x3F800000, leaving 0x07800000, which shifts to 0x3C00.
  uint32_t half = ((absBits - 0x38000000u) >> 13);
  uint32_t rest = absBits & 0x1FFFu;
  // A carry out of the mantissa correctly raises the exponent, and it cannot reach infinity
  // because values from 65520 up have already returned.
  if (rest > 0x1000u || (rest == 0x1000u && (half & 1u))) ++half;
  return static_cast<uint16_t>(sign | half);
}

// Exact for every finite half, since a float has room for all of them. Denormals go through ldexp
// because they become normal floats.
float HalfToFloat(uint16_t half) {
  uint32_t sign = static_cast<uint32_t>(half & 0x8000u) << 16;
  uint32_t exponent = (half >> 10) & 0x1Fu;
  uint32_t mantissa = half & 0x3FFu;
  uint32_t f;
  if (exponent == 0) {
    if (mantissa == 0) {
      f = sign;
    } else {
      float v = std::ldexp(static_cast<float>(mantissa), -24);
      std::memcpy(&f, &v, 4);
      f |= sign;
    }
  } else if (exponent == 31) {
    // Infinity has mantissa 0 and stays infinity; a NaN keeps its payload in the upper mantissa
    // bits.
    f = sign | 0x7F800000u | (mantissa << 13);
  } else {
    // 112 is the difference of the biases: 0x3C00 has exponent 15, which becomes 127, and so gives
    // 1.0.
    f = sign | ((exponent + 112) << 23) | (mantissa << 13);
  }
  float out;
  std::memcpy(&out, &f, 4);
  return out;
}

// Zero means the format is not handled here. IsColorFormat relies on that, so adding a format to
// this switch also makes ConvertRow accept it unless DepthBits lists it.
UINT BytesPerTexel(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_A32B32G32R32F: return 16;
    case D3DFMT_A16B16G16R16F:
    case D3DFMT_G32R32F:
    case D3DFMT_A16B16G16R16: return 8;
    case D3DFMT_R32F:
    case D3DFMT_G16R16F:
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8:
    case D3DFMT_A2R10G10B10:
    case D3DFMT_A2B10G10R10:
    case D3DFMT_G16R16:
    case D3DFMT_D32:
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_D24X4S4:
    case D3DFMT_D32F_LOCKABLE:
    case D3DFMT_D24FS8: return 4;
    case D3DFMT_R8G8B8: return 3;
    case D3DFMT_R16F:
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
    case D3DFMT_A8L8:
    case D3DFMT_L16:
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE:
    case D3DFMT_D15S1: return 2;
    case D3DFMT_A8:
    case D3DFMT_L8: return 1;
    default: return 0;
  }
}

bool IsDepthFormat(D3DFORMAT format) { return DepthBits(format) != 0; }

bool IsColorFormat(D3DFORMAT format) { return BytesPerTexel(format) != 0 && !IsDepthFormat(format); }

bool IsFloatFormat(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_A32B32G32R32F:
    case D3DFMT_A16B16G16R16F:
    case D3DFMT_R32F:
    case D3DFMT_G32R32F:
    case D3DFMT_R16F:
    case D3DFMT_G16R16F: return true;
    default: return false;
  }
}

// X formats are absent because their top bits carry no alpha, even though EncodePacked fills them
// with ones.
bool HasAlphaChannel(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_A32B32G32R32F:
    case D3DFMT_A16B16G16R16F:
    case D3DFMT_A8R8G8B8:
    case D3DFMT_A8B8G8R8:
    case D3DFMT_A2R10G10B10:
    case D3DFMT_A2B10G10R10:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_A8:
    case D3DFMT_A8L8:
    case D3DFMT_A16B16G16R16: return true;
    default: return false;
  }
}

// Any nonzero answer also classes the format as depth through IsDepthFormat, so a new depth format
// must be listed here as well as in the key functions.
UINT DepthBits(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE: return 16;
    case D3DFMT_D15S1: return 15;
    case D3DFMT_D24X8:
    case D3DFMT_D24S8:
    case D3DFMT_D24X4S4:
    case D3DFMT_D24FS8: return 24;
    case D3DFMT_D32:
    case D3DFMT_D32F_LOCKABLE: return 32;
    default: return 0;
  }
}

UINT StencilBits(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_D15S1: return 1;
    case D3DFMT_D24S8:
    case D3DFMT_D24FS8: return 8;
    case D3DFMT_D24X4S4: return 4;
    default: return 0;
  }
}

// Channels the format lacks read as 1, except that A8 has black colour. Luminance is copied to
// red, green and blue. The texel may sit at any address.
void DecodeTexel(D3DFORMAT format, const void* texel, float rgba[4]) {
  const BYTE* b = static_cast<const BYTE*>(texel);
  Packed packed;
  if (PackedLayout(format, &packed)) {
    DecodePacked(packed, packed.bytes == 4 ? Load32(b) : Load16(b), rgba);
    return;
  }
  switch (format) {
    case D3DFMT_A32B32G32R32F: std::memcpy(rgba, b, 16); return;
    case D3DFMT_G32R32F:
      std::memcpy(rgba, b, 8);
      rgba[2] = rgba[3] = 1.0f;
      return;
    case D3DFMT_R32F:
      std::memcpy(rgba, b, 4);
      rgba[1] = rgba[2] = rgba[3] = 1.0f;
      return;
    case D3DFMT_A16B16G16R16F:
      for (int c = 0; c < 4; ++c) rgba[c] = HalfToFloat(Load16(b + 2 * c));
      return;
    case D3DFMT_G16R16F:
      rgba[0] = HalfToFloat(Load16(b));
      rgba[1] = HalfToFloat(Load16(b + 2));
      rgba[2] = rgba[3] = 1.0f;
      return;
    case D3DFMT_R16F:
      rgba[0] = HalfToFloat(Load16(b));
      rgba[1] = rgba[2] = rgba[3] = 1.0f;
      return;
    case D3DFMT_R8G8B8:
      // The bytes lie in memory as blue, green, red.
      rgba[0] = FromUnorm(b[2], 255);
      rgba[1] = FromUnorm(b[1], 255);
      rgba[2] = FromUnorm(b[0], 255);
      rgba[3] = 1.0f;
      return;
    case D3DFMT_A8:
      rgba[0] = rgba[1] = rgba[2] = 0.0f;
      rgba[3] = FromUnorm(b[0], 255);
      return;
    case D3DFMT_L8:
      rgba[0] = rgba[1] = rgba[2] = FromUnorm(b[0], 255);
      rgba[3] = 1.0f;
      return;
    case D3DFMT_A8L8:
      rgba[0] = rgba[1] = rgba[2] = FromUnorm(b[0], 255);
      rgba[3] = FromUnorm(b[1], 255);
      return;
    case D3DFMT_L16:
      rgba[0] = rgba[1] = rgba[2] = FromUnorm(Load16(b), 65535);
      rgba[3] = 1.0f;
      return;
    case D3DFMT_G16R16:
      rgba[0] = FromUnorm(Load16(b), 65535);
      rgba[1] = FromUnorm(Load16(b + 2), 65535);
      rgba[2] = rgba[3] = 1.0f;
      return;
    case D3DFMT_A16B16G16R16:
      for (int c = 0; c < 4; ++c) rgba[c] = FromUnorm(Load16(b + 2 * c), 65535);
      return;
    default:
      // A depth texel reads as its depth in all three colour channels; its stencil bits are
      // ignored.
      if (IsDepthFormat(format)) {
        float z = DecodeDepth(format, texel);
        rgba[0] = rgba[1] = rgba[2] = z;
        rgba[3] = 1.0f;
        return;
      }
      rgba[0] = rgba[1] = rgba[2] = 0.0f;
      rgba[3] = 1.0f;
      return;
  }
}

// Float formats store values unclamped, while integer formats saturate them. Channels without a
// place are dropped, and luminance takes red alone, not a weighted sum.
void EncodeTexel(D3DFORMAT format, const float rgba[4], void* texel) {
  BYTE* b = static_cast<BYTE*>(texel);
  Packed packed;
  if (PackedLayout(format, &packed)) {
    uint32_t v = EncodePacked(packed, rgba);
    if (packed.bytes == 4) Store32(b, v);
    else Store16(b, static_cast<uint16_t>(v));
    return;
  }
  switch (format) {
    case D3DFMT_A32B32G32R32F: std::memcpy(b, rgba, 16); return;
    case D3DFMT_G32R32F: std::memcpy(b, rgba, 8); return;
    case D3DFMT_R32F: std::memcpy(b, rgba, 4); return;
    case D3DFMT_A16B16G16R16F:
      for (int c = 0; c < 4; ++c) Store16(b + 2 * c, FloatToHalf(rgba[c]));
      return;
    case D3DFMT_G16R16F:
      Store16(b, FloatToHalf(rgba[0]));
      Store16(b + 2, FloatToHalf(rgba[1]));
      return;
    case D3DFMT_R16F: Store16(b, FloatToHalf(rgba[0])); return;
    case D3DFMT_R8G8B8:
      b[2] = static_cast<BYTE>(ToUnorm(rgba[0], 255));
      b[1] = static_cast<BYTE>(ToUnorm(rgba[1], 255));
      b[0] = static_cast<BYTE>(ToUnorm(rgba[2], 255));
      return;
    case D3DFMT_A8: b[0] = static_cast<BYTE>(ToUnorm(rgba[3], 255)); return;
    case D3DFMT_L8: b[0] = static_cast<BYTE>(ToUnorm(rgba[0], 255)); return;
    case D3DFMT_A8L8:
      b[0] = static_cast<BYTE>(ToUnorm(rgba[0], 255));
      b[1] = static_cast<BYTE>(ToUnorm(rgba[3], 255));
      return;
    case D3DFMT_L16: Store16(b, static_cast<uint16_t>(ToUnorm(rgba[0], 65535))); return;
    case D3DFMT_G16R16:
      Store16(b, static_cast<uint16_t>(ToUnorm(rgba[0], 65535)));
      Store16(b + 2, static_cast<uint16_t>(ToUnorm(rgba[1], 65535)));
      return;
    case D3DFMT_A16B16G16R16:
      for (int c = 0; c < 4; ++c) Store16(b + 2 * c, static_cast<uint16_t>(ToUnorm(rgba[c], 65535)));
      return;
    default:
      // Red supplies the depth. An unknown format leaves the texel untouched.
      if (IsDepthFormat(format)) EncodeDepth(format, rgba[0], texel);
      return;
  }
}

void DecodeRow(D3DFORMAT format, const void* texels, UINT count, float (*rgba)[4]) {
  const BYTE* b = static_cast<const BYTE*>(texels);
  UINT size = BytesPerTexel(format);
  if (format == D3DFMT_A32B32G32R32F) {
    std::memcpy(rgba, b, static_cast<size_t>(count) * 16);
    return;
  }
  // The index is widened before multiplying so that a large offset cannot wrap in 32 bits.
  for (UINT i = 0; i < count; ++i) DecodeTexel(format, b + static_cast<size_t>(i) * size, rgba[i]);
}

void EncodeRow(D3DFORMAT format, const float (*rgba)[4], UINT count, void* texels) {
  BYTE* b = static_cast<BYTE*>(texels);
  UINT size = BytesPerTexel(format);
  if (format == D3DFMT_A32B32G32R32F) {
    std::memcpy(b, rgba, static_cast<size_t>(count) * 16);
    return;
  }
  for (UINT i = 0; i < count; ++i) EncodeTexel(format, rgba[i], b + static_cast<size_t>(i) * size);
}

// Returns false, with the target untouched, if either format is a depth format or unknown.
bool ConvertRow(D3DFORMAT sourceFormat, const void* source, D3DFORMAT targetFormat, void* target, UINT count) {
  if (!IsColorFormat(sourceFormat) || !IsColorFormat(targetFormat)) return false;
  UINT sourceSize = BytesPerTexel(sourceFormat);
  UINT targetSize = BytesPerTexel(targetFormat);
  if (sourceFormat == targetFormat) {
    // Copying bytes keeps X bits and NaN payloads that a trip through floats would change. Only
    // this branch allows the two rows to overlap.
    std::memmove(target, source, static_cast<size_t>(count) * sourceSize);
    return true;
  }
  const BYTE* from = static_cast<const BYTE*>(source);
  BYTE* to = static_cast<BYTE*>(target);
  for (UINT i = 0; i < count; ++i) {
    float rgba[4];
    DecodeTexel(sourceFormat, from + static_cast<size_t>(i) * sourceSize, rgba);
    EncodeTexel(targetFormat, rgba, to + static_cast<size_t>(i) * targetSize);
  }
  return true;
}

// Keys of one format grow with depth, so they can be compared as unsigned integers. Keys of
// different formats are on different scales and must not be mixed.
uint32_t QuantizeDepth(D3DFORMAT format, float depth) {
  float z = Saturate(depth);
  switch (format) {
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE: return QuantizeDepth16(z);
    case D3DFMT_D15S1: return ToUnorm(z, 0x7FFF);
    case D3DFMT_D24X8:
    case D3DFMT_D24S8:
    case D3DFMT_D24X4S4: return QuantizeDepth24(z);
    // Double is needed because 4294967295 is not a float; it would round to 2^32 and depth 1.0
    // would overflow. Here 1.0 gives 4294967295.5, cut to 0xFFFFFFFF.
    case D3DFMT_D32: return static_cast<uint32_t>(static_cast<double>(z) * 4294967295.0 + 0.5);
    case D3DFMT_D32F_LOCKABLE: {
      uint32_t bits;
      z += 0.0f;  // no negative zero
      // Non-negative floats sort the same way as their bit patterns: 0.5 is 0x3F000000, below 1.0
      // at 0x3F800000.
      std::memcpy(&bits, &z, 4);
      return bits;
    }
    case D3DFMT_D24FS8: return FloatToFloat20e4(z);
    default: return 0;
  }
}

// Any bits value other than 16 is treated as 24. The vector loops take whole groups and the scalar
// loops continue from the same lane, so a count of 10 in the 24-bit AVX2 path does 8 and then 2.
void QuantizeDepthLanes(int bits, const float* depth, int count, uint32_t* keys) {
  int lane = 0;
  int32_t* out = reinterpret_cast<int32_t*>(keys);
  if (bits == 16) {
#if defined(__SSE2__)
    for (; lane + kVectorLanes <= count; lane += kVectorLanes) StoreLanes(out + lane, UnormLanes(LoadLanes(depth + lane), 65535.0f));
#endif
    for (; lane < count; ++lane) keys[lane] = QuantizeDepth16(depth[lane]);
    return;
  }
#if defined(__AVX2__)
  const __m256d scale = _mm256_set1_pd(16777215.0), half = _mm256_set1_pd(0.5);
  for (; lane + 4 <= count; lane += 4) {
    // _mm_max_ps returns its second operand when one is NaN, so the zero has to stay second for
    // NaN to become 0, as in Saturate.
    __m256d z = _mm256_cvtps_pd(_mm_min_ps(_mm_max_ps(_mm_loadu_ps(depth + lane), _mm_setzero_ps()), _mm_set1_ps(1.0f)));
    // In float, 16777215 + 0.5 would round to 16777216 and need a 25th bit; double keeps the half,
    // and truncation gives 0xFFFFFF.
    z = _mm256_add_pd(_mm256_mul_pd(z, scale), half);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + lane), _mm256_cvttpd_epi32(z));
  }
#endif
  for (; lane < count; ++lane) keys[lane] = QuantizeDepth24(depth[lane]);
}

// Strips the stencil or X bits stored below the depth, giving the same scale as QuantizeDepth, so
// a stored key and a new one compare directly.
uint32_t ReadDepthKey(D3DFORMAT format, const void* texel) {
  switch (format) {
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE: return Load16(texel);
    case D3DFMT_D15S1: return Load16(texel) >> 1;
    case D3DFMT_D24X8:
    case D3DFMT_D24S8:
    case D3DFMT_D24X4S4:
    case D3DFMT_D24FS8: return Load32(texel) >> 8;
    case D3DFMT_D32:
    case D3DFMT_D32F_LOCKABLE: return Load32(texel);
    default: return 0;
  }
}

float DecodeDepth(D3DFORMAT format, const void* texel) {
  uint32_t key = ReadDepthKey(format, texel);
  switch (format) {
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE: return FromUnorm(key, 0xFFFF);
    case D3DFMT_D15S1: return FromUnorm(key, 0x7FFF);
    case D3DFMT_D24X8:
    case D3DFMT_D24S8:
    case D3DFMT_D24X4S4: return static_cast<float>(key / 16777215.0);
    // A 32-bit key can have more digits than a float holds, so the division is in double and only
    // the quotient is rounded to float.
    case D3DFMT_D32: return static_cast<float>(key / 4294967295.0);
    case D3DFMT_D32F_LOCKABLE: {
      float z;
      std::memcpy(&z, &key, 4);
      return z;
    }
    case D3DFMT_D24FS8: return Float20e4ToFloat(key);
    default: return 0.0f;
  }
}

// Where depth shares its word, the texel is read first and its low bits put back. In D24S8, depth
// 1.0 over stencil 5 stores 0xFFFFFF05.
void EncodeDepth(D3DFORMAT format, float depth, void* texel) {
  uint32_t key = QuantizeDepth(format, depth);
  switch (format) {
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE: Store16(texel, static_cast<uint16_t>(key)); return;
    case D3DFMT_D15S1: Store16(texel, static_cast<uint16_t>((key << 1) | (Load16(texel) & 1u))); return;
    case D3DFMT_D24X8:
    case D3DFMT_D24S8:
    case D3DFMT_D24X4S4:
    case D3DFMT_D24FS8: Store32(texel, (key << 8) | (Load32(texel) & 0xFFu)); return;
    case D3DFMT_D32:
    case D3DFMT_D32F_LOCKABLE: Store32(texel, key); return;
    default: return;
  }
}

DWORD DecodeStencil(D3DFORMAT format, const void* texel) {
  switch (format) {
    case D3DFMT_D15S1: return Load16(texel) & 1u;
    case D3DFMT_D24S8:
    case D3DFMT_D24FS8: return Load32(texel) & 0xFFu;
    case D3DFMT_D24X4S4: return Load32(texel) & 0xFu;
    default: return 0;
  }
}

// Replaces the stencil and keeps the depth bits. Values too large for the format lose their high
// bits.
void EncodeStencil(D3DFORMAT format, DWORD stencil, void* texel) {
  switch (format) {
    case D3DFMT_D15S1: Store16(texel, static_cast<uint16_t>((Load16(texel) & ~1u) | (stencil & 1u))); return;
    case D3DFMT_D24S8:
    case D3DFMT_D24FS8: Store32(texel, (Load32(texel) & ~0xFFu) | (stencil & 0xFFu)); return;
    // The whole low byte is cleared, so the four unused bits become zero: stencil 0x1F is stored
    // as 0x0F.
    case D3DFMT_D24X4S4: Store32(texel, (Load32(texel) & ~0xFFu) | (stencil & 0xFu)); return;
    default: return;
  }
}

}  // namespace pipeline
}  // namespace scanblur
