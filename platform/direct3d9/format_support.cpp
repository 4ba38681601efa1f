#include "platform/direct3d9/format_support.h"

#include "platform/direct3d9/pipeline/formats.h"

namespace scanblur {
namespace d3d9 {

bool IsDisplayFormat(D3DFORMAT format) {
  return format == D3DFMT_X8R8G8B8 || format == D3DFMT_R5G6B5 || format == D3DFMT_X1R5G5B5 ||
         format == D3DFMT_A2R10G10B10;
}

D3DFORMAT DisplayFormatOf(D3DFORMAT backBufferFormat) {
  switch (backBufferFormat) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
      return D3DFMT_X8R8G8B8;
    case D3DFMT_R5G6B5:
      return D3DFMT_R5G6B5;
    case D3DFMT_A1R5G5B5:
    case D3DFMT_X1R5G5B5:
      return D3DFMT_X1R5G5B5;
    case D3DFMT_A2R10G10B10:
      return D3DFMT_A2R10G10B10;
    default:
      return D3DFMT_UNKNOWN;
  }
}

bool IsBackBufferFormat(D3DFORMAT format) { return DisplayFormatOf(format) != D3DFMT_UNKNOWN; }

bool IsTextureFormat(D3DFORMAT format) {
  return pipeline::BytesPerTexel(format) > 0 && pipeline::IsColorFormat(format);
}

bool IsRenderTargetFormat(D3DFORMAT format) { return IsTextureFormat(format); }

bool IsDepthStencilFormat(D3DFORMAT format) {
  return pipeline::BytesPerTexel(format) > 0 && pipeline::IsDepthFormat(format);
}

bool IsLockableDepthFormat(D3DFORMAT format) {
  return (format == D3DFMT_D16_LOCKABLE || format == D3DFMT_D32F_LOCKABLE) && IsDepthStencilFormat(format);
}

UINT RowPitch(D3DFORMAT format, UINT width) {
  UINT bytes = pipeline::BytesPerTexel(format) * width;
  UINT pitch = (bytes + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
  // Rows a multiple of 4 KB apart share cache sets, so a walk down a column (the filter's
  // vertical lines) would evict its own texels; one more cache line per row spreads them.
  if (pitch >= 4096 && pitch % 4096 == 0) pitch += 64;
  return pitch;
}

}  // namespace d3d9
}  // namespace scanblur
