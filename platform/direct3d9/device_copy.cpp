// Copies between surfaces and textures: UpdateSurface, UpdateTexture, GetRenderTargetData,
// StretchRect and ColorFill.
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/direct3d9/cube_texture.h"
#include "platform/direct3d9/device.h"
#include "platform/direct3d9/pipeline/formats.h"
#include "platform/direct3d9/texture.h"

namespace scanblur {
namespace d3d9 {

namespace {

// Rects here are half-open: right and bottom lie one past the last texel, so a 64 by 32 surface
// gives {0, 0, 64, 32} and width is simply right minus left.
RECT WholeRect(const Surface* surface) {
  return {0, 0, static_cast<LONG>(surface->Desc().Width), static_cast<LONG>(surface->Desc().Height)};
}

// Copies a block of texels between two views of the same format.
void CopyTexels(const BYTE* source, INT sourcePitch, BYTE* dest, INT destPitch, UINT rowBytes, UINT rows) {
  // Each row start is computed from its own pitch, so padding at the end of a row is neither read
  // nor written. The product is widened to size_t first, which keeps large offsets out of 32-bit
  // arithmetic. memmove tolerates a row overlapping its own destination, but rows still run top to
  // bottom, so callers keep vertically overlapping areas away.
  for (UINT y = 0; y < rows; ++y)
    std::memmove(dest + static_cast<size_t>(y) * destPitch, source + static_cast<size_t>(y) * sourcePitch, rowBytes);
}

// Coordinates must be non-negative and inside the surface, because they are cast to size_t without
// a check. With a pitch of 256 and 4 bytes per texel, (3, 2) lies 2 * 256 + 3 * 4 = 524 bytes in.
BYTE* TexelAddress(const Surface* surface, LONG x, LONG y) {
  return surface->Bits() + static_cast<size_t>(y) * surface->Pitch() +
         static_cast<size_t>(x) * pipeline::BytesPerTexel(surface->Desc().Format);
}

// Strict comparisons fit half-open rects: {0, 0, 4, 4} and {4, 0, 8, 4} share an edge but no
// texel, so they do not overlap.
bool RectsOverlap(const RECT& a, const RECT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

}  // namespace

// The shared back end of UpdateSurface, GetRenderTargetData and StretchRect. Callers validate
// pools, locks and bounds first. Both rects must be non-empty and lie inside their surfaces: the
// scaling below divides by the destination size and clamps to the source size minus one.
HRESULT Device::CopyRect(Surface* source, const RECT& s, Surface* dest, const RECT& d, D3DTEXTUREFILTERTYPE filter) {
  // Comes before any texel is touched; a draw still pending could otherwise read or write these
  // surfaces out of order with the copy.
  CompleteDeferredDraws();
  D3DFORMAT sourceFormat = source->Desc().Format, destFormat = dest->Desc().Format;
  UINT sourceWidth = s.right - s.left, sourceHeight = s.bottom - s.top;
  UINT destWidth = d.right - d.left, destHeight = d.bottom - d.top;
  // With equal format and size the bytes are copied unchanged and the filter has no say. Depth
  // surfaces rely on this branch: StretchRect admits them only as whole surfaces of one format and
  // size, so they never reach the colour conversion.
  if (sourceFormat == destFormat && sourceWidth == destWidth && sourceHeight == destHeight) {
    CopyTexels(TexelAddress(source, s.left, s.top), source->Pitch(), TexelAddress(dest, d.left, d.top), dest->Pitch(),
               sourceWidth * pipeline::BytesPerTexel(sourceFormat), sourceHeight);
    return D3D_OK;
  }
  // From here on each texel passes through four floats, which is meaningful only for colour
  // formats on both sides.
  if (!pipeline::IsColorFormat(sourceFormat) || !pipeline::IsColorFormat(destFormat)) return D3DERR_INVALIDCALL;
  // One allocation holds two decoded source rows of four floats per texel; row1 starts right after
  // row0. The point path uses only the first.
  std::vector<float> rows(static_cast<size_t>(sourceWidth) * 4 * 2);
  std::vector<float> out(static_cast<size_t>(destWidth) * 4);
  float(*row0)[4] = reinterpret_cast<float(*)[4]>(rows.data());
  float(*row1)[4] = row0 + sourceWidth;
  float(*result)[4] = reinterpret_cast<float(*)[4]>(out.data());
  float scaleX = static_cast<float>(sourceWidth) / destWidth, scaleY = static_cast<float>(sourceHeight) / destHeight;
  for (UINT y = 0; y < destHeight; ++y) {
    // Maps the centre of the destination texel into source space, then steps back half a texel so
    // whole numbers fall on source centres. Shrinking 4 rows to 2 gives scaleY 2 and fy 0.5 for y
    // = 0, an even blend of rows 0 and 1.
    float fy = (y + 0.5f) * scaleY - 0.5f;
    if (filter == D3DTEXF_LINEAR) {
      // Enlarging puts the outer centres outside the source: 2 rows to 4 gives fy -0.25 for y = 0.
      // Clamping repeats the edge row, and it also has to precede the cast, since a negative float
      // has no valid unsigned value.
      float clamped = fy < 0.0f ? 0.0f : fy;
      UINT y0 = static_cast<UINT>(clamped);
      if (y0 >= sourceHeight) y0 = sourceHeight - 1;
      // On the last row the second sample is the row itself, so whatever wy is, the blend yields
      // that row. For 2 rows to 4, y = 3 gives fy 1.25 and both samples are row 1.
      UINT y1 = y0 + 1 < sourceHeight ? y0 + 1 : y0;
      float wy = clamped - y0;
      if (wy > 1.0f) wy = 1.0f;
      pipeline::DecodeRow(sourceFormat, TexelAddress(source, s.left, s.top + y0), sourceWidth, row0);
      pipeline::DecodeRow(sourceFormat, TexelAddress(source, s.left, s.top + y1), sourceWidth, row1);
      for (UINT x = 0; x < destWidth; ++x) {
        // The same centre mapping and edge clamps as for rows, applied to columns.
        float fx = (x + 0.5f) * scaleX - 0.5f;
        if (fx < 0.0f) fx = 0.0f;
        UINT x0 = static_cast<UINT>(fx);
        if (x0 >= sourceWidth) x0 = sourceWidth - 1;
        UINT x1 = x0 + 1 < sourceWidth ? x0 + 1 : x0;
        float wx = fx - x0;
        if (wx > 1.0f) wx = 1.0f;
        for (int c = 0; c < 4; ++c) {
          // Blends across within each of the two rows first, then between the two results,
          // separately for each of the four channels.
          float top = row0[x0][c] + (row0[x1][c] - row0[x0][c]) * wx;
          float bottom = row1[x0][c] + (row1[x1][c] - row1[x0][c]) * wx;
          result[x][c] = top + (bottom - top) * wy;
        }
      }
    } else {
      // Point sampling takes the texel that contains the mapped centre, so there is no half-texel
      // step back. Shrinking 4 rows to 2 picks rows 1 and 3; enlarging 2 to 4 picks 0, 0, 1, 1.
      UINT sy = static_cast<UINT>((y + 0.5f) * scaleY);
      // Guards against float rounding that lands exactly on the source size.
      if (sy >= sourceHeight) sy = sourceHeight - 1;
      pipeline::DecodeRow(sourceFormat, TexelAddress(source, s.left, s.top + sy), sourceWidth, row0);
      for (UINT x = 0; x < destWidth; ++x) {
        UINT sx = static_cast<UINT>((x + 0.5f) * scaleX);
        if (sx >= sourceWidth) sx = sourceWidth - 1;
        std::memcpy(result[x], row0[sx], sizeof result[x]);
      }
    }
    // The row is written before the next source row is read. That works on a single surface only
    // because StretchRect refuses overlapping rects there.
    pipeline::EncodeRow(destFormat, result, destWidth, TexelAddress(dest, d.left, d.top + y));
  }
  return D3D_OK;
}

// Formats must match and the destination rect takes its size from the source rect, so CopyRect
// always ends in its plain byte copy. The pool test also means the two surfaces can never be the
// same one.
HRESULT Device::UpdateSurface(IDirect3DSurface9* sourceSurface, const RECT* sourceRect,
                              IDirect3DSurface9* destinationSurface, const POINT* destPoint) {
  Surface* source = AsSurface(sourceSurface, this);
  Surface* dest = AsSurface(destinationSurface, this);
  if (!source || !dest || source->Desc().Pool != D3DPOOL_SYSTEMMEM || dest->Desc().Pool != D3DPOOL_DEFAULT ||
      source->Desc().Format != dest->Desc().Format || source->IsDepthStencil() || dest->IsDepthStencil() ||
      source->IsLocked() || dest->IsLocked())
    return D3DERR_INVALIDCALL;
  RECT s = sourceRect ? *sourceRect : WholeRect(source);
  if (!IsValidRect(s, source->Desc().Width, source->Desc().Height)) return D3DERR_INVALIDCALL;
  POINT at = destPoint ? *destPoint : POINT{0, 0};
  // The point only moves the area: a 64 by 32 source rect placed at (16, 8) becomes {16, 8, 80,
  // 40}. Bounds are checked on this result, so a copy that would stick out is refused, not
  // clipped.
  RECT d = {at.x, at.y, at.x + (s.right - s.left), at.y + (s.bottom - s.top)};
  if (!IsValidRect(d, dest->Desc().Width, dest->Desc().Height)) return D3DERR_INVALIDCALL;
  return CopyRect(source, s, dest, d, D3DTEXF_NONE);
}

HRESULT Device::UpdateTexture(IDirect3DBaseTexture9* sourceTexture, IDirect3DBaseTexture9* destinationTexture) {
  // dynamic_cast turns a null argument into null, so the test below covers missing textures as
  // well as foreign ones.
  TextureBase* source = dynamic_cast<TextureBase*>(sourceTexture);
  TextureBase* dest = dynamic_cast<TextureBase*>(destinationTexture);
  if (!source || !dest || source->Owner() != this || dest->Owner() != this || source->Pool() != D3DPOOL_SYSTEMMEM ||
      dest->Pool() != D3DPOOL_DEFAULT || source->ResourceType() != dest->ResourceType() ||
      source->Format() != dest->Format())
    return D3DERR_INVALIDCALL;
  // The source level whose size matches the destination's first level.
  const pipeline::LevelView& top = dest->Level(0, 0);
  // The source may carry larger levels than the destination; these are skipped. A 256-texel source
  // with 9 levels and a 64-texel destination with 7 give first = 2, leaving exactly 7 levels to
  // copy.
  UINT first = 0;
  while (first < source->Levels() &&
         (source->Level(0, first).width != top.width || source->Level(0, first).height != top.height ||
          source->Level(0, first).depth != top.depth))
    ++first;
  // The first test must come first: it covers the case where no level matched, and it keeps the
  // unsigned subtraction meaningful.
  if (first >= source->Levels() || source->Levels() - first < dest->Levels()) return D3DERR_INVALIDCALL;
  CompleteDeferredDraws();
  UINT texelBytes = pipeline::BytesPerTexel(dest->Format());
  for (UINT face = 0; face < dest->Faces(); ++face)
    for (UINT level = 0; level < dest->Levels(); ++level) {
      const pipeline::LevelView& from = source->Level(face, first + level);
      const pipeline::LevelView& to = dest->Level(face, level);
      // Each slice is copied with its own side's slice and row pitch, as the two textures may be
      // laid out differently. Extents come from the destination level.
      for (UINT slice = 0; slice < to.depth; ++slice)
        CopyTexels(from.bits + static_cast<size_t>(slice) * from.slicePitch, from.rowPitch,
                   to.bits + static_cast<size_t>(slice) * to.slicePitch, to.rowPitch, to.width * texelBytes, to.height);
    }
  return D3D_OK;
}

// Size and format must agree exactly, so this readback never scales or converts; CopyRect takes
// its byte path.
HRESULT Device::GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destSurface) {
  Surface* source = AsSurface(renderTarget, this);
  Surface* dest = AsSurface(destSurface, this);
  if (!source || !dest || source == dest || !source->IsRenderTarget() || dest->Desc().Pool != D3DPOOL_SYSTEMMEM ||
      source->Desc().Format != dest->Desc().Format || source->Desc().Width != dest->Desc().Width ||
      source->Desc().Height != dest->Desc().Height || dest->IsLocked())
    return D3DERR_INVALIDCALL;
  return CopyRect(source, WholeRect(source), dest, WholeRect(dest), D3DTEXF_NONE);
}

HRESULT Device::StretchRect(IDirect3DSurface9* sourceSurface, const RECT* sourceRect, IDirect3DSurface9* destSurface,
                            const RECT* destRect, D3DTEXTUREFILTERTYPE filter) {
  Surface* source = AsSurface(sourceSurface, this);
  Surface* dest = AsSurface(destSurface, this);
  if (!source || !dest || source->Desc().Pool != D3DPOOL_DEFAULT || dest->Desc().Pool != D3DPOOL_DEFAULT)
    return D3DERR_INVALIDCALL;
  // None and point behave alike, since CopyRect tests only for linear.
  if (filter != D3DTEXF_NONE && filter != D3DTEXF_POINT && filter != D3DTEXF_LINEAR) return D3DERR_INVALIDCALL;
  // The destination is a render target or a plain surface, never a level of an ordinary texture.
  if (dest->Container() && !dest->IsRenderTarget()) return D3DERR_INVALIDCALL;
  if (source->IsLocked() || dest->IsLocked()) return D3DERR_INVALIDCALL;
  RECT s = sourceRect ? *sourceRect : WholeRect(source);
  RECT d = destRect ? *destRect : WholeRect(dest);
  if (!IsValidRect(s, source->Desc().Width, source->Desc().Height) ||
      !IsValidRect(d, dest->Desc().Width, dest->Desc().Height))
    return D3DERR_INVALIDCALL;
  // Copying within one surface is allowed as long as the areas are disjoint, because CopyRect
  // keeps no copy of the whole source.
  if (source == dest && RectsOverlap(s, d)) return D3DERR_INVALIDCALL;
  if (source->IsDepthStencil() || dest->IsDepthStencil()) {
    // Depth copies: whole surfaces of one format and size, outside a scene.
    if (inScene_ || !source->IsDepthStencil() || !dest->IsDepthStencil() || sourceRect || destRect ||
        source->Desc().Format != dest->Desc().Format || source->Desc().Width != dest->Desc().Width ||
        source->Desc().Height != dest->Desc().Height)
      return D3DERR_INVALIDCALL;
  }
  return CopyRect(source, s, dest, d, filter);
}

HRESULT Device::ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) {
  Surface* target = AsSurface(surface, this);
  if (!target || target->Desc().Pool != D3DPOOL_DEFAULT || target->IsDepthStencil() || target->IsLocked() ||
      (target->Container() && !target->IsRenderTarget()))
    return D3DERR_INVALIDCALL;
  RECT area = rect ? *rect : WholeRect(target);
  if (!IsValidRect(area, target->Desc().Width, target->Desc().Height)) return D3DERR_INVALIDCALL;
  // D3DCOLOR packs alpha in the top byte, then red, green and blue, while the encoder is given red
  // first. 0x80FF0000 becomes {1, 0, 0, 128 / 255}.
  float rgba[4] = {((color >> 16) & 0xFF) / 255.0f, ((color >> 8) & 0xFF) / 255.0f, (color & 0xFF) / 255.0f,
                   (color >> 24) / 255.0f};
  CompleteDeferredDraws();
  D3DFORMAT format = target->Desc().Format;
  UINT texelBytes = pipeline::BytesPerTexel(format);
  // Sixteen bytes hold the widest case, four 32-bit floats. The colour is encoded once and the
  // bytes repeated, so the conversion cost does not grow with the area.
  BYTE texel[16];
  pipeline::EncodeTexel(format, rgba, texel);
  for (LONG y = area.top; y < area.bottom; ++y) {
    BYTE* row = TexelAddress(target, area.left, y);
    for (LONG x = area.left; x < area.right; ++x, row += texelBytes) std::memcpy(row, texel, texelBytes);
  }
  return D3D_OK;
}

}  // namespace d3d9
}  // namespace scanblur
