#include "platform/d3dx9/texture.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/direct3d9/pipeline/formats.h"
#include "platform/direct3d9/surface.h"
#include "platform/direct3d9/texture.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#endif
#include <stb_image.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace {

// The largest picture the loader decodes: the largest scratch texture, which the device's caps
// do not bound.
constexpr UINT kMaxImageSide = 16384;

using scanblur::d3d9::Surface;
using scanblur::d3d9::Texture;
namespace pipeline = scanblur::pipeline;

// Whole-file reads; false when the file cannot be opened.
bool ReadFile(const char* path, std::vector<unsigned char>* bytes) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  // Chunks are appended to what the vector already holds, so callers pass an empty one.
  unsigned char chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes->insert(bytes->end(), chunk, chunk + got);
  std::fclose(file);
  return true;
}

// Where a JPEG's start-of-image marker ends, or 0 when the bytes are no JPEG. The decoder takes
// any number of fill bytes before the marker.
size_t JpegStart(const std::vector<unsigned char>& bytes) {
  size_t i = 0;
  while (i < bytes.size() && bytes[i] == 0xFF) ++i;
  return i > 0 && i < bytes.size() && bytes[i] == 0xD8 ? i + 1 : 0;
}

D3DXIMAGE_FILEFORMAT FileFormatOf(const std::vector<unsigned char>& bytes) {
  if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return D3DXIFF_BMP;
  if (bytes.size() >= 8 && bytes[0] == 0x89 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G')
    return D3DXIFF_PNG;
  if (JpegStart(bytes)) return D3DXIFF_JPG;
  return D3DXIFF_TGA;
}

// Two faults of the decoder's JPEG tables are refused here. It builds a Huffman table without
// checking that its code counts add up to at most 256 symbols, and writes past the table for one
// that claims more; and it decodes a scan with whatever a table it was never given holds (its
// tables are not cleared), reading far outside them. So every DHT segment must hold whole tables
// of at most 256 symbols, and every scan may use only tables defined before it: a baseline scan
// its DC and AC tables, a progressive scan the DC table for a first DC pass (none to refine one)
// and the AC table for an AC pass.
bool JpegTablesAreSound(const std::vector<unsigned char>& b) {
  // Bytes past the end of the file read as zero to the decoder, so a cut segment still counts.
  auto at = [&](size_t k) -> unsigned { return k < b.size() ? b[k] : 0u; };
  bool defined[2][4] = {};  // [DC, AC][table]
  bool progressive = false;
  size_t i = JpegStart(b);
  while (i + 1 < b.size()) {
    if (b[i] != 0xFF) {  // entropy-coded data between markers
      ++i;
      continue;
    }
    unsigned char marker = b[i + 1];
    if (marker == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // stuffing, TEM, restarts
      i += 2;
      continue;
    }
    if (marker == 0xD9 || i + 3 >= b.size()) break;  // end of image, or nothing left to decode
    size_t length = (static_cast<size_t>(b[i + 2]) << 8) | b[i + 3];
    size_t end = i + 2 + length;
    if (marker == 0xC2) progressive = true;
    if (marker == 0xC4) {
      for (size_t p = i + 4; p < end && p < b.size();) {
        size_t symbols = 0;
        for (size_t k = 1; k <= 16; ++k) symbols += at(p + k);
        if (symbols > 256) return false;
        unsigned tableClass = at(p) >> 4, table = at(p) & 15;
        if (tableClass < 2 && table < 4) defined[tableClass][table] = true;
        p += 17 + symbols;
      }
    }
    if (marker == 0xDA) {
      unsigned components = at(i + 4);
      size_t spectral = i + 5 + 2 * static_cast<size_t>(components);
      unsigned start = at(spectral), refining = at(spectral + 2) >> 4;
      bool usesDc = !progressive || (start == 0 && refining == 0), usesAc = !progressive || start > 0;
      for (unsigned c = 0; c < components; ++c) {
        unsigned dc = at(i + 6 + 2 * c) >> 4, ac = at(i + 6 + 2 * c) & 15;
        if ((usesDc && dc < 4 && !defined[0][dc]) || (usesAc && ac < 4 && !defined[1][ac])) return false;
      }
    }
    if (length < 2 || end > b.size()) break;
    i = end;
  }
  return true;
}

// The decoder makes room for a PNG data chunk of the length its header claims before it reads
// the chunk, so a few bytes claiming gigabytes allocate them. Every data chunk must fit the file.
bool PngDataChunksFit(const std::vector<unsigned char>& b) {
  size_t i = 8;  // after the signature
  while (i + 8 <= b.size()) {
    const size_t length = (static_cast<size_t>(b[i]) << 24) | (static_cast<size_t>(b[i + 1]) << 16) |
                          (static_cast<size_t>(b[i + 2]) << 8) | b[i + 3];
    const bool data = std::memcmp(&b[i + 4], "IDAT", 4) == 0;
    if (data && length > b.size() - (i + 8)) return false;
    if (std::memcmp(&b[i + 4], "IEND", 4) == 0 || length > b.size()) break;
    i += 12 + length;  // length, type, data and check value
  }
  return true;
}

// Whether the decoder may be handed these bytes.
bool IsSafeToDecode(const std::vector<unsigned char>& bytes) {
  switch (FileFormatOf(bytes)) {
    case D3DXIFF_JPG:
      return JpegTablesAreSound(bytes);
    case D3DXIFF_PNG:
      return PngDataChunksFit(bytes);
    default:
      return true;
  }
}

// Whether a whole file of `fileBytes` bytes can encode a picture of the claimed size, by the
// densest encoding of each format: BMP one bit a texel; TGA a run of 128 one-byte texels in two
// bytes; PNG rows of one-bit texels after a filter byte each, deflated at most 1032 to 1; JPEG at
// least one bit for each 8 x 8 block, and subsampling leaves at least one block per 128 texels.
// The decoder pads a cut file with zeros, so a short file would decode to a full-size picture.
bool FileCanHold(D3DXIMAGE_FILEFORMAT format, UINT width, UINT height, size_t fileBytes) {
  const double texels = static_cast<double>(width) * height, bytes = static_cast<double>(fileBytes);
  switch (format) {
    case D3DXIFF_BMP:
      return texels <= bytes * 8;
    case D3DXIFF_TGA:
      return texels <= bytes * 64;
    case D3DXIFF_PNG:
      return static_cast<double>(height) * (1 + (width + 7) / 8) <= bytes * 1032;
    case D3DXIFF_JPG:
      return texels <= bytes * 8 * 128;
    default:
      return true;
  }
}

// The largest texture the device makes in the pool.
void TextureLimits(IDirect3DDevice9* device, D3DPOOL pool, UINT* width, UINT* height) {
  *width = *height = kMaxImageSide;
  D3DCAPS9 caps;
  if (pool == D3DPOOL_SCRATCH || FAILED(device->GetDeviceCaps(&caps))) return;
  *width = caps.MaxTextureWidth < kMaxImageSide ? caps.MaxTextureWidth : kMaxImageSide;
  *height = caps.MaxTextureHeight < kMaxImageSide ? caps.MaxTextureHeight : kMaxImageSide;
}

// A decoded image: rows of (r, g, b, a) floats.
struct Image {
  UINT width = 0;
  UINT height = 0;
  bool hasAlpha = false;
  std::vector<float> rgba;
  float* At(UINT x, UINT y) { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
  const float* At(UINT x, UINT y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

// The level's texels wherever they live: a texture level in any pool, through the device's own
// view (default-pool textures cannot be locked).
bool LevelStorage(Texture* texture, UINT level, BYTE** bits, INT* pitch, UINT* width, UINT* height) {
  // Fails for a missing level or one that is locked.
  Surface* surface = texture->LevelSurface(level);
  if (!surface || surface->IsLocked()) return false;
  // Draws still waiting may use these texels, so they are finished before the raw bits are handed
  // out.
  surface->Owner()->CompleteDeferredDraws();
  *bits = surface->Bits();
  *pitch = surface->Pitch();
  *width = surface->Desc().Width;
  *height = surface->Desc().Height;
  return true;
}

// Scales to any size, either by picking one source texel or by averaging the area a destination
// texel covers. The alpha flag is carried over unchanged.
Image Resample(const Image& source, UINT width, UINT height, bool point) {
  Image out;
  out.width = width;
  out.height = height;
  out.hasAlpha = source.hasAlpha;
  out.rgba.resize(static_cast<size_t>(width) * height * 4);
  float sx = static_cast<float>(source.width) / width, sy = static_cast<float>(source.height) / height;
  for (UINT y = 0; y < height; ++y)
    for (UINT x = 0; x < width; ++x) {
      float* dst = out.At(x, y);
      if (point) {
        // Samples at the centre of the destination texel. Going from 4 to 2 texels, sx is 2, so x
        // = 0 takes texel 1 and x = 1 takes texel 3. The clamp below catches rounding at the far
        // edge.
        UINT px = static_cast<UINT>((x + 0.5f) * sx), py = static_cast<UINT>((y + 0.5f) * sy);
        std::memcpy(dst,
                    source.At(px < source.width ? px : source.width - 1, py < source.height ? py : source.height - 1),
                    4 * sizeof(float));
        continue;
      }
      // Average of the source texels under the destination texel's footprint.
      float x0 = x * sx, x1 = (x + 1) * sx, y0 = y * sy, y1 = (y + 1) * sy;
      float sum[4] = {0, 0, 0, 0}, weight = 0;
      // Texels partly under the footprint count by the part covered. From 3 to 2 texels, sx is
      // 1.5, so the first output weighs texel 0 by 1 and texel 1 by 0.5, and the sum is divided by
      // 1.5.
      for (UINT py = static_cast<UINT>(y0); py < source.height && py < y1; ++py) {
        float wy = std::fmin(y1, py + 1.0f) - std::fmax(y0, static_cast<float>(py));
        for (UINT px = static_cast<UINT>(x0); px < source.width && px < x1; ++px) {
          float w = wy * (std::fmin(x1, px + 1.0f) - std::fmax(x0, static_cast<float>(px)));
          const float* s = source.At(px, py);
          for (int c = 0; c < 4; ++c) sum[c] += s[c] * w;
          weight += w;
        }
      }
      // Dividing by the gathered weight evens out rounding at the borders, and the test avoids a
      // division by zero if nothing was gathered.
      for (int c = 0; c < 4; ++c) dst[c] = weight > 0 ? sum[c] / weight : 0.0f;
    }
  return out;
}

// Writes image.height rows of image.width texels with no check of the target, so the caller must
// have compared the sizes first. Rows are placed by pitch, which may be wider than the texels.
void StoreLevel(const Image& image, D3DFORMAT format, BYTE* bits, INT pitch) {
  for (UINT y = 0; y < image.height; ++y)
    pipeline::EncodeRow(format, reinterpret_cast<const float(*)[4]>(image.At(0, y)), image.width,
                        bits + static_cast<size_t>(y) * pitch);
}

}  // namespace

// Calls the function once per texel of each level and encodes the result in the texture's format.
// If a level cannot be reached, the call fails but levels already filled keep their new contents.
HRESULT WINAPI D3DXFillTexture(LPDIRECT3DTEXTURE9 texture, LPD3DXFILL2D function, LPVOID data) {
  // The cast gives null for a null pointer and for a texture of another implementation, so one
  // test covers both.
  Texture* ours = dynamic_cast<Texture*>(texture);
  if (!ours || !function || !pipeline::IsColorFormat(ours->Format())) return D3DERR_INVALIDCALL;
  UINT texelBytes = pipeline::BytesPerTexel(ours->Format());
  for (UINT level = 0; level < ours->Levels(); ++level) {
    BYTE* bits;
    INT pitch;
    UINT width, height;
    if (!LevelStorage(ours, level, &bits, &pitch, &width, &height)) return D3DERR_INVALIDCALL;
    // The size of one texel in texture coordinates, which changes with each level.
    D3DXVECTOR2 size(1.0f / width, 1.0f / height);
    for (UINT y = 0; y < height; ++y) {
      BYTE* row = bits + static_cast<size_t>(y) * pitch;
      for (UINT x = 0; x < width; ++x) {
        // Texel centres, so a width of 4 gives 0.125, 0.375, 0.625 and 0.875.
        D3DXVECTOR2 coord((x + 0.5f) / width, (y + 0.5f) / height);
        // Cleared for each texel, so a function that sets only some components leaves the others
        // at zero.
        D3DXVECTOR4 value(0, 0, 0, 0);
        function(&value, &coord, &size, data);
        float rgba[4] = {value.x, value.y, value.z, value.w};
        pipeline::EncodeTexel(ours->Format(), rgba, row + x * texelBytes);
      }
    }
  }
  return D3D_OK;
}

// Reads the whole file but decodes only its header. srcInfo is written only on success.
HRESULT WINAPI D3DXGetImageInfoFromFileA(LPCSTR srcFile, D3DXIMAGE_INFO* srcInfo) {
  if (!srcFile || !srcInfo) return D3DERR_INVALIDCALL;
  std::vector<unsigned char> bytes;
  if (!ReadFile(srcFile, &bytes)) return HRESULT_FILE_NOT_FOUND;
  int width = 0, height = 0, components = 0;
  // The decoder takes its length as an int, so larger files are refused before the cast below.
  if (bytes.empty() || bytes.size() > 0x7fffffff || !IsSafeToDecode(bytes) ||
      !stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &components))
    return D3DXERR_INVALIDDATA;
  *srcInfo = {static_cast<UINT>(width),
              static_cast<UINT>(height),
              1,
              1,
              (components == 2 || components == 4) ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8,
              D3DRTYPE_TEXTURE,
              FileFormatOf(bytes)};
  return D3D_OK;
}

namespace {

HRESULT LoadTexture(LPDIRECT3DDEVICE9 device, LPCSTR srcFile, UINT width, UINT height, UINT mipLevels, DWORD usage,
                    D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                    D3DXIMAGE_INFO* srcInfo, LPDIRECT3DTEXTURE9* texture) {
  std::vector<unsigned char> bytes;
  if (!ReadFile(srcFile, &bytes)) return HRESULT_FILE_NOT_FOUND;
  if (bytes.empty() || bytes.size() > 0x7fffffff) return D3DXERR_INVALIDDATA;
  int w = 0, h = 0, components = 0;
  if (!IsSafeToDecode(bytes) ||
      !stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &components) || w <= 0 || h <= 0)
    return D3DXERR_INVALIDDATA;
  // The header's claim is checked before anything is decoded.
  if (!FileCanHold(FileFormatOf(bytes), static_cast<UINT>(w), static_cast<UINT>(h), bytes.size()))
    return D3DXERR_INVALIDDATA;
  UINT maxWidth, maxHeight;
  TextureLimits(device, pool, &maxWidth, &maxHeight);
  if (static_cast<UINT>(w) > maxWidth || static_cast<UINT>(h) > maxHeight) return D3DERR_INVALIDCALL;
  std::unique_ptr<stbi_uc, void (*)(void*)> decoded(
      stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &components, 4), stbi_image_free);
  if (!decoded) return D3DXERR_INVALIDDATA;
  const stbi_uc* pixels = decoded.get();
  Image image;
  image.width = static_cast<UINT>(w);
  image.height = static_cast<UINT>(h);
  image.hasAlpha = components == 2 || components == 4;
  image.rgba.resize(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < image.rgba.size(); i += 4) {
    const stbi_uc* p = pixels + i;
    D3DCOLOR argb = D3DCOLOR_ARGB(p[3], p[0], p[1], p[2]);
    bool keyed = colorKey != 0 && argb == colorKey;
    for (int c = 0; c < 4; ++c) image.rgba[i + c] = keyed ? 0.0f : p[c] / 255.0f;
    if (keyed) image.hasAlpha = true;
  }
  decoded.reset();
  if (srcInfo)
    *srcInfo = {image.width,      image.height,       1, 1, image.hasAlpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8,
                D3DRTYPE_TEXTURE, FileFormatOf(bytes)};

  if (width == 0 || width == D3DX_DEFAULT || width == D3DX_DEFAULT_NONPOW2 || width == D3DX_FROM_FILE)
    width = image.width;
  if (height == 0 || height == D3DX_DEFAULT || height == D3DX_DEFAULT_NONPOW2 || height == D3DX_FROM_FILE)
    height = image.height;
  UINT fullChain = scanblur::d3d9::FullChainLevels(width, height);
  if (mipLevels == D3DX_FROM_FILE) mipLevels = 1;  // our files hold one level
  if (mipLevels == 0 || mipLevels == D3DX_DEFAULT || mipLevels > fullChain) mipLevels = fullChain;
  if (format == D3DFMT_UNKNOWN || format == D3DFMT_FROM_FILE)
    format = image.hasAlpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;

  // Every level is computed before the texture exists, so running out of memory leaks nothing.
  if (width > maxWidth || height > maxHeight) return D3DERR_INVALIDCALL;
  bool pointFilter = (filter & 0xFF) == D3DX_FILTER_NONE || (filter & 0xFF) == D3DX_FILTER_POINT;
  bool pointMips = (mipFilter & 0xFF) == D3DX_FILTER_NONE || (mipFilter & 0xFF) == D3DX_FILTER_POINT;
  std::vector<Image> levels;
  levels.push_back((width == image.width && height == image.height) ? std::move(image)
                                                                    : Resample(image, width, height, pointFilter));
  while (levels.size() < mipLevels) {
    const Image& above = levels.back();
    UINT lw = above.width > 1 ? above.width / 2 : 1, lh = above.height > 1 ? above.height / 2 : 1;
    levels.push_back(Resample(above, lw, lh, pointMips));  // a 2x2 box
  }

  IDirect3DTexture9* created = nullptr;
  HRESULT hr = device->CreateTexture(width, height, mipLevels, usage, format, pool, &created, nullptr);
  if (FAILED(hr)) return hr;
  Texture* ours = dynamic_cast<Texture*>(created);
  for (UINT i = 0; ours && i < ours->Levels() && i < levels.size(); ++i) {
    BYTE* bits;
    INT pitch;
    UINT lw, lh;
    if (!LevelStorage(ours, i, &bits, &pitch, &lw, &lh) || lw != levels[i].width || lh != levels[i].height) {
      ours = nullptr;
      break;
    }
    StoreLevel(levels[i], format, bits, pitch);
  }
  if (!ours) {
    created->Release();
    return D3DERR_INVALIDCALL;
  }
  *texture = created;
  return D3D_OK;
}

}  // namespace

// Clears the output before checking the other arguments, so a failing call leaves null there. The
// palette argument is ignored.
HRESULT WINAPI D3DXCreateTextureFromFileExA(LPDIRECT3DDEVICE9 device, LPCSTR srcFile, UINT width, UINT height,
                                            UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                            DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* srcInfo, PALETTEENTRY*,
                                            LPDIRECT3DTEXTURE9* texture) {
  if (texture) *texture = nullptr;
  if (!device || !srcFile || !texture) return D3DERR_INVALIDCALL;
  try {
    return LoadTexture(device, srcFile, width, height, mipLevels, usage, format, pool, filter, mipFilter, colorKey,
                       srcInfo, texture);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT WINAPI D3DXCreateTextureFromFileA(LPDIRECT3DDEVICE9 device, LPCSTR srcFile, LPDIRECT3DTEXTURE9* texture) {
  // The defaults mean the file's own size, a full mip chain, a format chosen by the alpha,
  // averaging filters and no colour key.
  return D3DXCreateTextureFromFileExA(device, srcFile, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN,
                                      D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, texture);
}

// Converts the chosen area to 8-bit channels in memory and hands it to the image writer in one
// piece.
HRESULT WINAPI D3DXSaveSurfaceToFileA(LPCSTR destFile, D3DXIMAGE_FILEFORMAT destFormat, LPDIRECT3DSURFACE9 srcSurface,
                                      const PALETTEENTRY*, const RECT* srcRect) {
  Surface* surface = dynamic_cast<Surface*>(srcSurface);
  if (!destFile || !surface || surface->IsLocked()) return D3DERR_INVALIDCALL;
  if (destFormat != D3DXIFF_PNG && destFormat != D3DXIFF_BMP && destFormat != D3DXIFF_TGA && destFormat != D3DXIFF_JPG)
    return D3DERR_INVALIDCALL;
  const D3DSURFACE_DESC& desc = surface->Desc();
  if (!pipeline::IsColorFormat(desc.Format)) return D3DERR_INVALIDCALL;
  RECT area = {0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
  if (srcRect) {
    // The rectangle must pass against the surface size, since the row addresses below are computed
    // from it without further checks.
    if (!scanblur::d3d9::IsValidRect(*srcRect, desc.Width, desc.Height)) return D3DERR_INVALIDCALL;
    area = *srcRect;
  }
  int width = area.right - area.left, height = area.bottom - area.top;
  surface->Owner()->CompleteDeferredDraws();
  bool alpha = pipeline::HasAlphaChannel(desc.Format);
  // Formats without alpha are written with three channels, so the file does not claim an alpha the
  // surface lacks.
  int components = alpha ? 4 : 3;
  // One decoded row, used again for each line. It has four floats per texel even when only three
  // are written.
  std::vector<float> row(static_cast<size_t>(width) * 4);
  std::vector<unsigned char> out(static_cast<size_t>(width) * height * components);
  UINT texelBytes = pipeline::BytesPerTexel(desc.Format);
  for (int y = 0; y < height; ++y) {
    // Steps down by pitch and across by texel size: at 4 bytes per texel, left = 10 starts 40
    // bytes into the row.
    const BYTE* source = surface->Bits() + static_cast<size_t>(area.top + y) * surface->Pitch() +
                         static_cast<size_t>(area.left) * texelBytes;
    pipeline::DecodeRow(desc.Format, source, width, reinterpret_cast<float(*)[4]>(row.data()));
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < components; ++c) {
        float v = row[x * 4 + c];
        // Float formats can hold values outside 0 to 1, which would not fit a byte. After
        // clamping, 0.5 becomes 127.5 + 0.5 = 128.
        v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
        out[(static_cast<size_t>(y) * width + x) * components + c] = static_cast<unsigned char>(v * 255.0f + 0.5f);
      }
  }
  int written = 0;
  switch (destFormat) {
    case D3DXIFF_PNG:
      // The last argument is the distance between rows in bytes; the rows in out lie back to back
      // without padding.
      written = stbi_write_png(destFile, width, height, components, out.data(), width * components);
      break;
    case D3DXIFF_BMP:
      written = stbi_write_bmp(destFile, width, height, components, out.data());
      break;
    default:
      written = stbi_write_tga(destFile, width, height, components, out.data());
      break;
  }
  // The writers return zero on failure, for example when the file cannot be opened.
  return written ? D3D_OK : E_FAIL;
}
