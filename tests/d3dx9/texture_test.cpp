/*
 * Exercises the D3DX texture functions on the device that the DeviceTest fixture provides: filling
 * a texture through a callback, saving surfaces, and loading or inspecting picture files. The
 * round-trip tests draw a small known picture, save it to the temporary folder, load it back and
 * read single texels to compare with the drawn values. The tests of malformed input build files
 * byte by byte, or damage valid ones, and check both the returned code and whether a texture came
 * out. Several tests write all their cases to one path in turn, so a case must be loaded before
 * the next is written, and the file is removed at the end.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "direct3d9/device_fixture.h"
#include "platform/d3dx9.h"
#include "platform/direct3d9/pipeline/formats.h"

namespace scanblur {
namespace {

using TextureFileTest = DeviceTest;

// The arguments of one fill callback: the texel's centre (u, v) and its extent (du, dv), both as
// fractions of the level's size.
struct FillCall {
  float u, v, du, dv;
};

// Fill callback that logs its arguments in the vector `data` points to, so `data` must be a live
// std::vector<FillCall>. Red and green return the coordinates, so a stored texel tells where it
// was computed; blue and alpha are constants that show a swapped or lost channel.
void WINAPI RecordAndFill(D3DXVECTOR4* out, const D3DXVECTOR2* coord, const D3DXVECTOR2* size, LPVOID data) {
  auto* calls = static_cast<std::vector<FillCall>*>(data);
  calls->push_back({coord->x, coord->y, size->x, size->y});
  *out = D3DXVECTOR4(coord->x, coord->y, 0.25f, 0.5f);
}

TEST_F(TextureFileTest, FillTextureVisitsEveryTexelInOrderAndConvertsTheValues) {
  struct Case {
    const char* name;
    D3DFORMAT format;
    D3DPOOL pool;
  } cases[] = {
      {"managed bytes", D3DFMT_A8R8G8B8, D3DPOOL_MANAGED},
      {"default-pool floats", D3DFMT_A32B32G32R32F, D3DPOOL_DEFAULT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3D_OK, device->CreateTexture(4, 2, 0, 0, c.format, c.pool, &texture, nullptr));
    std::vector<FillCall> calls;
    ASSERT_EQ(D3D_OK, D3DXFillTexture(texture, RecordAndFill, &calls));
    // Levels 4x2, 2x1 and 1x1: eleven calls, level by level, row by row, left to right.
    ASSERT_EQ(11u, calls.size());
    // Coordinates are texel centres, not corners: on the 4x2 level texel (0, 0) lies at 0.5 / 4 =
    // 0.125 across and 0.5 / 2 = 0.25 down.
    EXPECT_FLOAT_EQ(0.125f, calls[0].u);
    EXPECT_FLOAT_EQ(0.25f, calls[0].v);
    EXPECT_FLOAT_EQ(0.375f, calls[1].u);
    // Call 4 is the first texel of the second row, so u starts over while v moves on to 1.5 / 2 =
    // 0.75.
    EXPECT_FLOAT_EQ(0.125f, calls[4].u);
    EXPECT_FLOAT_EQ(0.75f, calls[4].v);
    EXPECT_FLOAT_EQ(0.25f, calls[0].du);
    EXPECT_FLOAT_EQ(0.5f, calls[0].dv);
    EXPECT_FLOAT_EQ(0.25f, calls[8].u);  // level 1 starts at call 8
    EXPECT_FLOAT_EQ(0.5f, calls[8].du);
    // Call 10 is the single texel of the 1x1 level: its centre is 0.5 and it spans the whole
    // picture.
    EXPECT_FLOAT_EQ(0.5f, calls[10].u);
    EXPECT_FLOAT_EQ(1.0f, calls[10].du);

    // The value of texel (1, 1) of level 0, read through a read-back copy for the default pool.
    IDirect3DSurface9* level = nullptr;
    texture->GetSurfaceLevel(0, &level);
    // A managed texture can be locked directly, so `copy` is just another name for `level` and
    // holds no reference of its own.
    IDirect3DSurface9* copy = level;
    // A default-pool texture without dynamic usage cannot be locked, and GetRenderTargetData reads
    // only from render targets. The level therefore goes first to a render target and then to a
    // system-memory surface of the same size and format, which can be locked.
    if (c.pool == D3DPOOL_DEFAULT) {
      IDirect3DSurface9* target = nullptr;
      device->CreateRenderTarget(4, 2, c.format, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr);
      device->CreateOffscreenPlainSurface(4, 2, c.format, D3DPOOL_SYSTEMMEM, &copy, nullptr);
      ASSERT_EQ(D3D_OK, device->StretchRect(level, nullptr, target, nullptr, D3DTEXF_NONE));
      ASSERT_EQ(D3D_OK, device->GetRenderTargetData(target, copy));
      target->Release();
    }
    D3DLOCKED_RECT locked;
    ASSERT_EQ(D3D_OK, copy->LockRect(&locked, nullptr, D3DLOCK_READONLY));
    float rgba[4];
    // One pitch down and one texel across is texel (1, 1). Its centre is 1.5 / 4 = 0.375 and 1.5 /
    // 2 = 0.75, the red and green expected below.
    pipeline::DecodeTexel(c.format, static_cast<BYTE*>(locked.pBits) + locked.Pitch + pipeline::BytesPerTexel(c.format),
                          rgba);
    copy->UnlockRect();
    // A byte channel is off by at most half a step: 0.375 * 255 = 95.625 is stored as 96, which
    // reads back as about 0.3765. The extra 0.01 leaves room for float error. The four float
    // values are exact in binary, so no tolerance is needed there.
    float tolerance = c.format == D3DFMT_A8R8G8B8 ? 0.51f / 255 : 0.0f;  // rounding to the nearest byte
    EXPECT_NEAR(0.375f, rgba[0], tolerance);
    EXPECT_NEAR(0.75f, rgba[1], tolerance);
    EXPECT_NEAR(0.25f, rgba[2], tolerance);
    EXPECT_NEAR(0.5f, rgba[3], tolerance);
    // Only the separate read-back surface has its own reference; releasing `copy` when it is
    // `level` would release the level twice.
    if (copy != level) copy->Release();
    level->Release();
    texture->Release();
  }
  // The data pointer is null as well, so the call has to fail before the callback runs, which
  // would otherwise push into a null vector.
  EXPECT_EQ(D3DERR_INVALIDCALL, D3DXFillTexture(nullptr, RecordAndFill, nullptr));
}

// A 4x2 picture with distinct texels, saved and loaded back.
IDirect3DSurface9* MakePicture(IDirect3DDevice9* device, D3DFORMAT format) {
  // The caller owns the returned surface and must release it. The format must have 32 bits per
  // texel, because the texels are written as DWORDs.
  IDirect3DSurface9* surface = nullptr;
  device->CreateOffscreenPlainSurface(4, 2, format, D3DPOOL_SYSTEMMEM, &surface, nullptr);
  D3DLOCKED_RECT locked;
  surface->LockRect(&locked, nullptr, 0);
  // Rows are reached through the pitch, since they may be padded. Blue alone tells the texels
  // apart, running from 10 to 17. Texel (2, 1), for example, gets alpha 175, red 120, green 200
  // and blue 16.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x)
      reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x] =
          D3DCOLOR_ARGB(255 - 40 * x, 60 * x, 200 * y, 10 + x + 4 * y);
  surface->UnlockRect();
  return surface;
}

// Reads one texel as a raw DWORD, so it suits only 32-bit formats in a pool that can be locked. A
// failed lock returns a marker value instead of stopping the test, and then shows up as a wrong
// texel in the caller's comparison.
DWORD TexelOf(IDirect3DTexture9* texture, UINT level, UINT x, UINT y) {
  D3DLOCKED_RECT locked;
  if (FAILED(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY))) return 0xDEADBEEF;
  DWORD value = reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x];
  texture->UnlockRect(level);
  return value;
}

TEST_F(TextureFileTest, SavedPicturesLoadBackWithABoxFilteredChain) {
  struct Case {
    const char* name;
    D3DXIMAGE_FILEFORMAT fileFormat;
    D3DFORMAT surfaceFormat;
    D3DFORMAT loadedFormat;
  } cases[] = {
      {"png with alpha", D3DXIFF_PNG, D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8},
      {"opaque png", D3DXIFF_PNG, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8},
      {"bmp", D3DXIFF_BMP, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8},
      {"tga with alpha", D3DXIFF_TGA, D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both format numbers are in the name because PNG is used twice. The name has no extension, so
    // the file type can only be recognised from the content.
    std::string path = ::testing::TempDir() + "scanblur_texture_" + std::to_string(c.fileFormat) + "_" +
                       std::to_string(c.surfaceFormat);
    IDirect3DSurface9* picture = MakePicture(device, c.surfaceFormat);
    ASSERT_EQ(D3D_OK, D3DXSaveSurfaceToFileA(path.c_str(), c.fileFormat, picture, nullptr, nullptr));
    picture->Release();

    D3DXIMAGE_INFO info;
    ASSERT_EQ(D3D_OK, D3DXGetImageInfoFromFileA(path.c_str(), &info));
    EXPECT_EQ(4u, info.Width);
    EXPECT_EQ(2u, info.Height);
    EXPECT_EQ(c.fileFormat, info.ImageFileFormat);

    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3D_OK, D3DXCreateTextureFromFileA(device, path.c_str(), &texture));
    // The plain load builds the full chain: 4x2, 2x1 and 1x1.
    ASSERT_EQ(3u, texture->GetLevelCount());
    D3DSURFACE_DESC desc;
    texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(c.loadedFormat, desc.Format);
    EXPECT_EQ(D3DPOOL_MANAGED, desc.Pool);
    // The top byte of an X8R8G8B8 texel has no defined meaning, so it is left out of the
    // comparison.
    DWORD alphaMask = c.loadedFormat == D3DFMT_A8R8G8B8 ? 0xFFFFFFFF : 0x00FFFFFF;
    EXPECT_EQ(D3DCOLOR_ARGB(255 - 40 * 2, 120, 200, 16) & alphaMask, TexelOf(texture, 0, 2, 1) & alphaMask);
    // Level 1 texel 1 is the mean of level-0 texels (2..3, 0..1).
    DWORD mean = TexelOf(texture, 1, 1, 0);
    // Red is 120 and 180 in columns 2 and 3, mean 150; green is 0 and 200 in the two rows, mean
    // 100; blue is 12, 13, 16 and 17, mean 14.5. The tolerance of 1 accepts rounding either way.
    EXPECT_NEAR((120 + 180) / 2.0, (mean >> 16) & 0xFF, 1.0);
    EXPECT_NEAR(100, (mean >> 8) & 0xFF, 1.0);
    EXPECT_NEAR((12 + 13 + 16 + 17) / 4.0, mean & 0xFF, 1.0);
    texture->Release();
    std::remove(path.c_str());
  }
}

TEST_F(TextureFileTest, JpegPicturesLoadOpaque) {
  // A white 4x2 picture with a red texel at (0, 0) and a blue one at (2, 1).
  std::string path = std::string(SCANBLUR_SOURCE_DIR) + "/tests/d3dx9/four_by_two.jpg";
  IDirect3DTexture9* texture = nullptr;
  D3DXIMAGE_INFO info;
  // Zero sizes and the unknown format leave both to the file. D3DX_FROM_FILE takes the level count
  // from it too, so a JPEG, which stores a single picture, gives one level and no generated chain.
  ASSERT_EQ(D3D_OK, D3DXCreateTextureFromFileExA(device, path.c_str(), 0, 0, D3DX_FROM_FILE, 0, D3DFMT_UNKNOWN,
                                                 D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, &info, nullptr,
                                                 &texture));
  EXPECT_EQ(D3DXIFF_JPG, info.ImageFileFormat);
  D3DSURFACE_DESC desc;
  texture->GetLevelDesc(0, &desc);
  EXPECT_EQ(D3DFMT_X8R8G8B8, desc.Format);
  EXPECT_EQ(4u, desc.Width);
  EXPECT_EQ(2u, desc.Height);
  EXPECT_EQ(1u, texture->GetLevelCount());
  // Lossy: the red texel is mostly red, the far corner mostly white.
  DWORD red = TexelOf(texture, 0, 0, 0), white = TexelOf(texture, 0, 3, 0);
  // The whole picture fits in one 8x8 JPEG block, so compression can spread the red and blue
  // texels into their neighbours. The limits are wide for that reason and only tell the colours
  // apart.
  EXPECT_GT((red >> 16) & 0xFF, 150u);
  EXPECT_LT(red & 0xFF, 150u);
  EXPECT_GT(white & 0xFF, 150u);
  EXPECT_GT((white >> 8) & 0xFF, 150u);
  texture->Release();
}

TEST_F(TextureFileTest, TheProgramsTexturesLoad) {
  for (const char* name : {"brick.png", "grass.png", "paving.png", "roof.png"}) {
    SCOPED_TRACE(name);
    std::string path = std::string(SCANBLUR_SOURCE_DIR) + "/media/" + name;
    D3DXIMAGE_INFO info;
    ASSERT_EQ(D3D_OK, D3DXGetImageInfoFromFileA(path.c_str(), &info));
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3D_OK, D3DXCreateTextureFromFileA(device, path.c_str(), &texture));
    D3DSURFACE_DESC desc;
    texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(info.Width, desc.Width);
    EXPECT_EQ(info.Height, desc.Height);
    // A full chain halves the larger side until it reaches 1, so a 256x128 picture would have 9
    // levels.
    UINT largest = desc.Width > desc.Height ? desc.Width : desc.Height, levels = 1;
    while (largest > 1) largest >>= 1, ++levels;
    EXPECT_EQ(levels, texture->GetLevelCount());
    texture->Release();
  }
}

TEST_F(TextureFileTest, MissingAndBrokenFilesFailCleanly) {
  // A non-null start value, never dereferenced, shows that a failed load itself writes null to the
  // output.
  IDirect3DTexture9* texture = reinterpret_cast<IDirect3DTexture9*>(1);
  // 0x80070002 is the Win32 "file not found" error as an HRESULT.
  EXPECT_EQ(static_cast<HRESULT>(0x80070002), D3DXCreateTextureFromFileA(device, "no/such/file.png", &texture));
  EXPECT_EQ(nullptr, texture);
  std::string path = ::testing::TempDir() + "scanblur_broken.png";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  // The PNG signature is correct, so the file passes for a PNG by its first eight bytes and must
  // fail on what follows them.
  const char junk[] = "\x89PNG\r\n\x1a\n this is not a picture";
  std::fwrite(junk, 1, sizeof junk, file);
  std::fclose(file);
  EXPECT_EQ(D3DXERR_INVALIDDATA, D3DXCreateTextureFromFileA(device, path.c_str(), &texture));
  EXPECT_EQ(nullptr, texture);
  D3DXIMAGE_INFO info;
  EXPECT_EQ(D3DXERR_INVALIDDATA, D3DXGetImageInfoFromFileA(path.c_str(), &info));
  std::remove(path.c_str());
  // The file has already been removed, so this code also requires the null device to be reported
  // ahead of the missing file.
  EXPECT_EQ(D3DERR_INVALIDCALL, D3DXCreateTextureFromFileA(nullptr, path.c_str(), &texture));

  // A bitmap header that claims 20000 x 20000 texels, with no pixels behind it: refused at once
  // instead of decoding 400 million texels of nothing.
  const unsigned char huge[54] = {'B', 'M', 54, 0,    0,    0, 0, 0,    0,    0, 54, 0, 0, 0,  40,
                                  0,   0,   0,  0x20, 0x4E, 0, 0, 0x20, 0x4E, 0, 0,  1, 0, 24, 0};
  file = std::fopen(path.c_str(), "wb");
  std::fwrite(huge, 1, sizeof huge, file);
  std::fclose(file);
  ASSERT_EQ(D3D_OK, D3DXGetImageInfoFromFileA(path.c_str(), &info));  // the header itself is well formed
  // The header stores sizes low byte first: 0x20, 0x4E is 0x4E20, or 20000.
  EXPECT_EQ(20000u, info.Width);
  EXPECT_EQ(D3DXERR_INVALIDDATA, D3DXCreateTextureFromFileA(device, path.c_str(), &texture));
  EXPECT_EQ(nullptr, texture);
  std::remove(path.c_str());
}

// Opening for writing empties an existing file, so a shorter case leaves no bytes of a longer one
// behind it.
void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

// A grey JPEG of the given size: a quantisation table, one-code Huffman tables of the given classes
// (0x00 DC table 0, 0x10 AC table 0: category 0 and end of block), and one scan over the given
// spectral range through table 0 of each kind, 16 bytes long.
std::vector<unsigned char> GreyJpeg(int width, int height, unsigned char frame = 0xC0,
                                    std::vector<unsigned char> tables = {0x00, 0x10}, unsigned char start = 0,
                                    unsigned char end = 63) {
  // Start marker, then the quantisation table segment. Its length 0x43 = 67 counts the two length
  // bytes, the table number and the 64 entries, which are added next, all 1.
  std::vector<unsigned char> b = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
  b.resize(b.size() + 64, 1);
  // The frame header: `frame` is the marker's second byte, 0xC0 for baseline and 0xC2 for
  // progressive. It gives 8 bits per sample, then height before width, high byte first, and one
  // component that uses quantisation table 0.
  b.insert(b.end(), {0xFF, frame, 0x00, 0x0B, 0x08, static_cast<unsigned char>(height >> 8),
                     static_cast<unsigned char>(height), static_cast<unsigned char>(width >> 8),
                     static_cast<unsigned char>(width), 0x01, 0x01, 0x11, 0x00});
  // Each table has a single code, one bit long, for symbol 0. That code is a 0 bit, so the zero
  // bytes of the scan decode as valid codes.
  for (unsigned char tableClass : tables)
    b.insert(b.end(), {0xFF, 0xC4, 0x00, 0x14, tableClass, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00});
  b.insert(b.end(), {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, start, end, 0x00});
  // These 16 bytes are 128 bits however large the claimed picture is, which lets a caller choose a
  // size the scan cannot cover.
  b.resize(b.size() + 16, 0x00);
  b.insert(b.end(), {0xFF, 0xD9});
  return b;
}

// Headers that claim more texels than the device holds in a texture, or than the bytes behind them
// can encode, are refused before anything is decoded: such files decoded to gigabytes of nothing.
TEST_F(TextureFileTest, ClaimedSizesAreCheckedAgainstTheDeviceAndTheFile) {
  // TGA: uncompressed true colour, 24 bits, the given size, then `pixelBytes` bytes.
  auto tga = [](int width, int height, size_t pixelBytes) {
    // With the six bytes added next this makes the 18-byte TGA header, so four pixel bytes give a
    // 22-byte file. Type 2 is uncompressed true colour.
    std::vector<unsigned char> b = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    b.insert(b.end(), {static_cast<unsigned char>(width), static_cast<unsigned char>(width >> 8),
                       static_cast<unsigned char>(height), static_cast<unsigned char>(height >> 8), 24, 0});
    b.resize(b.size() + pixelBytes, 0x40);
    return b;
  };
  // BMP: 24 bits, the given size, a 54-byte header and nothing behind it.
  auto bmp = [](int width, int height) {
    std::vector<unsigned char> b = {'B', 'M', 54, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0};
    // Each size is a four-byte field, low byte first. Only the two low bytes are filled, enough
    // for sizes up to 65535.
    for (int v : {width, height}) b.insert(b.end(), {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8), 0, 0});
    b.insert(b.end(), {1, 0, 24, 0});
    b.resize(54, 0);
    return b;
  };
  // The 4097-wide TGA has all its pixel bytes, so only the device's limit can refuse it, with a
  // different code. The 16384-wide one breaks both rules and must report the missing data. In 8x8
  // blocks, 4096 x 4096 is 262144 for the JPEG's 128 scan bits, while 128 x 64 is 128.
  const struct {
    const char* name;
    std::vector<unsigned char> bytes;
    HRESULT expected;
  } cases[] = {
      {"22 bytes claiming 16384 x 16384", tga(16384, 16384, 4), D3DXERR_INVALIDDATA},
      {"21 bytes claiming 11519 x 8237", tga(11519, 8237, 3), D3DXERR_INVALIDDATA},
      {"one row wider than the device's textures", tga(4097, 1, 4097 * 3), D3DERR_INVALIDCALL},
      {"uncompressed TGA cut short", tga(4096, 4096, 1000), D3DXERR_INVALIDDATA},
      {"BMP header without its rows", bmp(4096, 4096), D3DXERR_INVALIDDATA},
      {"JPEG whose scan cannot cover its blocks", GreyJpeg(4096, 4096), D3DXERR_INVALIDDATA},
      {"the same JPEG at a size its scan covers", GreyJpeg(128, 64), D3D_OK},
      {"a whole small TGA", tga(64, 32, 64 * 32 * 3), D3D_OK},
  };
  std::string path = ::testing::TempDir() + "scanblur_claims";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(path, c.bytes);
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(c.expected, D3DXCreateTextureFromFileA(device, path.c_str(), &texture));
    // A texture must come out exactly when the load succeeds.
    EXPECT_EQ(c.expected == D3D_OK, texture != nullptr);
    if (texture) texture->Release();
  }

  // A picture wider than the device's textures is refused even where a smaller texture is asked
  // for; the scratch pool, which is not bound by the device, takes it.
  IDirect3DSurface9* wide = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateOffscreenPlainSurface(8192, 1, D3DFMT_X8R8G8B8, D3DPOOL_SCRATCH, &wide, nullptr));
  ASSERT_EQ(D3D_OK, D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_PNG, wide, nullptr, nullptr));
  wide->Release();
  IDirect3DTexture9* texture = nullptr;
  EXPECT_EQ(D3DERR_INVALIDCALL, D3DXCreateTextureFromFileExA(device, path.c_str(), 64, 1, 1, 0, D3DFMT_UNKNOWN,
                                                             D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr,
                                                             nullptr, &texture));
  if (texture) texture->Release();
  // The pointer is cleared so that the release after the next load cannot act on a texture left
  // from this one.
  texture = nullptr;
  EXPECT_EQ(D3D_OK, D3DXCreateTextureFromFileExA(device, path.c_str(), 0, 0, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_SCRATCH,
                                                 D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &texture));
  if (texture) texture->Release();

  // A PNG whose data chunk claims 2 GB: the decoder would make room for it before reading it.
  const std::vector<unsigned char> lyingChunk = {
      0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',                                          // signature
      0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 4, 0, 0, 0, 2, 8, 2, 0, 0, 0, 0, 0, 0, 0,  // 4 x 2 RGB
      0x80, 0, 0, 0, 'I', 'D', 'A', 'T', 0x78, 0xDA, 0x63, 0x60};                          // 2 GB of data
  // The chunk length is stored high byte first, so 0x80000000 is 2147483648 bytes, and only four
  // follow. Reading the picture's information has to refuse this file too, not just the full load.
  WriteBytes(path, lyingChunk);
  D3DXIMAGE_INFO info;
  EXPECT_EQ(D3DXERR_INVALIDDATA, D3DXGetImageInfoFromFileA(path.c_str(), &info));
  texture = nullptr;
  EXPECT_EQ(D3DXERR_INVALIDDATA, D3DXCreateTextureFromFileA(device, path.c_str(), &texture));

  // A flat picture compresses far, and still loads.
  IDirect3DSurface9* flat = nullptr;
  // A limit on texels per file byte has to leave room for this: 1048576 texels from a file that is
  // small because they are all alike.
  ASSERT_EQ(D3D_OK, device->CreateOffscreenPlainSurface(1024, 1024, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &flat, nullptr));
  ASSERT_EQ(D3D_OK, D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_PNG, flat, nullptr, nullptr));
  flat->Release();
  texture = nullptr;
  EXPECT_EQ(D3D_OK, D3DXCreateTextureFromFileA(device, path.c_str(), &texture));
  if (texture) texture->Release();
  std::remove(path.c_str());
}

// Huffman tables that claim more than 256 symbols, whole and cut off by the end of the file: the
// decoder would write past its table (the sanitizer run sees it), so they are refused first.
TEST_F(TextureFileTest, OversizedJpegTablesAreRefused) {
  // The segment length 0x0213 = 531 agrees with its content: 2 length bytes, 1 for the table class
  // and number, 16 counts and 512 symbols. Only the symbol count is out of range, so checking the
  // length alone would not find it.
  std::vector<unsigned char> table = {0xFF, 0xD8, 0xFF, 0xC4, 0x02, 0x13, 0x00};
  for (int i = 0; i < 16; ++i) table.push_back(0x20);  // 16 x 32 = 512 symbols
  // `table` stays as it is, ending right after the counts, and serves as the cut-off case; `whole`
  // adds the symbols and the end marker.
  std::vector<unsigned char> whole = table;
  whole.resize(whole.size() + 512, 0x01);
  whole.insert(whole.end(), {0xFF, 0xD9});
  std::vector<unsigned char> filled = whole;
  filled.insert(filled.begin(), {0xFF, 0xFF});  // the decoder skips fill bytes before the start marker
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
  } cases[] = {{"whole table", whole}, {"table cut by the end of the file", table}, {"after fill bytes", filled}};
  std::string path = ::testing::TempDir() + "scanblur_tables.jpg";
  for (const Case& c : cases) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(c.bytes.data(), 1, c.bytes.size(), file);
    std::fclose(file);
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(D3DXERR_INVALIDDATA, D3DXCreateTextureFromFileA(device, path.c_str(), &texture)) << c.name;
    D3DXIMAGE_INFO info;
    EXPECT_EQ(D3DXERR_INVALIDDATA, D3DXGetImageInfoFromFileA(path.c_str(), &info)) << c.name;
  }
  std::remove(path.c_str());
}

// The decoder does not clear its Huffman tables: a scan through a table the file never defined
// reads far outside it, so such files are refused, and files whose scans use only what they define
// still load.
TEST_F(TextureFileTest, ScansThroughUndefinedHuffmanTablesAreRefused) {
  std::vector<unsigned char> found;
  {
    // The path is joined from string literals, so SCANBLUR_SOURCE_DIR must be a literal too.
    std::FILE* file = std::fopen(SCANBLUR_SOURCE_DIR "/tests/fuzz/texture_seeds/crash-jpeg-undefined-ac-table.jpg", "rb");
    ASSERT_NE(file, nullptr);
    // The buffer is cut down to what was read. A seed longer than 4096 bytes would be shortened
    // here without notice.
    found.resize(4096);
    found.resize(std::fread(found.data(), 1, found.size(), file));
    std::fclose(file);
  }
  // The spectral range decides which tables a progressive scan needs: 0 to 0 reads only DC
  // coefficients, 1 to 63 only AC ones. A baseline scan reads both kinds, so leaving out either
  // table must be refused.
  const struct {
    const char* name;
    std::vector<unsigned char> bytes;
    HRESULT expected;
  } cases[] = {
      {"the fuzzer's colour picture without AC table 0", found, D3DXERR_INVALIDDATA},
      {"baseline scan without its AC table", GreyJpeg(16, 16, 0xC0, {0x00}), D3DXERR_INVALIDDATA},
      {"baseline scan without its DC table", GreyJpeg(16, 16, 0xC0, {0x10}), D3DXERR_INVALIDDATA},
      {"baseline scan with both", GreyJpeg(16, 16, 0xC0, {0x00, 0x10}), D3D_OK},
      {"progressive DC pass needs no AC table", GreyJpeg(16, 16, 0xC2, {0x00}, 0, 0), D3D_OK},
      {"progressive AC pass without its AC table", GreyJpeg(16, 16, 0xC2, {0x00}, 1, 63), D3DXERR_INVALIDDATA},
  };
  std::string path = ::testing::TempDir() + "scanblur_scans.jpg";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(path, c.bytes);
    D3DXIMAGE_INFO info;
    // The information call must give the same verdict as the load, so the table check cannot be
    // left to the decoding step.
    EXPECT_EQ(c.expected, D3DXGetImageInfoFromFileA(path.c_str(), &info));
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(c.expected, D3DXCreateTextureFromFileA(device, path.c_str(), &texture));
    if (texture) texture->Release();
  }
  std::remove(path.c_str());
}

// Damaged copies of valid pictures of each kind: every load either succeeds or fails with a code.
TEST_F(TextureFileTest, DamagedPicturesNeverCrashTheLoader) {
  // Three pictures are saved here and the JPEG comes from the source tree, which makes four
  // originals.
  std::vector<std::vector<unsigned char>> originals;
  for (D3DXIMAGE_FILEFORMAT format : {D3DXIFF_PNG, D3DXIFF_BMP, D3DXIFF_TGA}) {
    std::string path = ::testing::TempDir() + "scanblur_original";
    IDirect3DSurface9* picture = MakePicture(device, D3DFMT_A8R8G8B8);
    ASSERT_EQ(D3D_OK, D3DXSaveSurfaceToFileA(path.c_str(), format, picture, nullptr, nullptr));
    picture->Release();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    std::vector<unsigned char> bytes(4096);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    std::fclose(file);
    originals.push_back(bytes);
  }
  {
    std::FILE* file = std::fopen((std::string(SCANBLUR_SOURCE_DIR) + "/tests/d3dx9/four_by_two.jpg").c_str(), "rb");
    std::vector<unsigned char> bytes(4096);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    std::fclose(file);
    originals.push_back(bytes);
  }
  std::string path = ::testing::TempDir() + "scanblur_damaged";
  // The fixed seed repeats the same sequence of damage on each run, so a failure can be
  // reproduced.
  unsigned state = 12345;
  // A linear congruential generator that relies on unsigned wrap-around. The low 8 bits are
  // dropped because they repeat after short periods.
  auto next = [&] { return state = state * 1103515245u + 12345u, state >> 8; };
  int loaded = 0, refused = 0;
  for (const std::vector<unsigned char>& original : originals)
    for (int round = 0; round < 150; ++round) {
      std::vector<unsigned char> bytes = original;
      // Every third round shortens the file, possibly to nothing. The loop below therefore tests
      // for an empty vector, where the modulo would divide by zero.
      if (round % 3 == 0) bytes.resize(next() % bytes.size());  // truncated
      // Overwrites one to four bytes at random places. A new byte can equal the old one or land
      // where it does no harm, so some rounds may still load.
      for (int flips = 1 + next() % 4; flips > 0 && !bytes.empty(); --flips)
        bytes[next() % bytes.size()] = static_cast<unsigned char>(next());
      std::FILE* file = std::fopen(path.c_str(), "wb");
      std::fwrite(bytes.data(), 1, bytes.size(), file);
      std::fclose(file);
      IDirect3DTexture9* texture = nullptr;
      HRESULT hr = D3DXCreateTextureFromFileA(device, path.c_str(), &texture);
      if (SUCCEEDED(hr)) {
        ASSERT_NE(nullptr, texture);
        texture->Release();
        ++loaded;
      } else {
        // Whatever the error code, a failed load must leave no texture behind.
        EXPECT_EQ(nullptr, texture);
        ++refused;
      }
    }
  std::remove(path.c_str());
  // At least one refusal shows that the damage really reaches the loader's checks.
  EXPECT_GT(refused, 0);
  // Four originals times 150 rounds.
  EXPECT_EQ(600, loaded + refused);
}

TEST_F(TextureFileTest, ExtendedLoadResizesAndKeysOutAColour) {
  std::string path = ::testing::TempDir() + "scanblur_keyed.png";
  IDirect3DSurface9* picture = MakePicture(device, D3DFMT_X8R8G8B8);
  ASSERT_EQ(D3D_OK, D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_PNG, picture, nullptr, nullptr));
  picture->Release();
  IDirect3DTexture9* texture = nullptr;
  D3DXIMAGE_INFO info;
  // The key includes alpha. The picture is saved from an X8R8G8B8 surface, so its texels load with
  // alpha 255 and not the values MakePicture wrote to the top byte.
  D3DCOLOR key = D3DCOLOR_ARGB(255, 0, 0, 10);  // texel (0, 0) as opaque A8R8G8B8
  ASSERT_EQ(D3D_OK, D3DXCreateTextureFromFileExA(device, path.c_str(), 8, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                 D3DX_FILTER_POINT, D3DX_DEFAULT, key, &info, nullptr, &texture));
  // The information describes the file, 4 wide, not the 8 x 4 texture that was asked for.
  EXPECT_EQ(4u, info.Width);
  D3DSURFACE_DESC desc;
  texture->GetLevelDesc(0, &desc);
  EXPECT_EQ(8u, desc.Width);
  EXPECT_EQ(1u, texture->GetLevelCount());
  // Each source texel becomes a 2x2 square, so (1, 1) still comes from source (0, 0). A keyed
  // texel turns into transparent black, all four channels zero.
  EXPECT_EQ(0u, TexelOf(texture, 0, 1, 1));  // the keyed texel, doubled by point filtering
  // Column 2 comes from source texel (1, 0): red 60, green 0, blue 11, untouched by the key.
  EXPECT_EQ(D3DCOLOR_ARGB(255, 60, 0, 11), TexelOf(texture, 0, 2, 0));
  texture->Release();
  std::remove(path.c_str());
}

}  // namespace
}  // namespace scanblur
