// HAL holds runs of one-line draws back and draws them later. Every other way of reading or
// writing the texels (locks, copies, fills, clears, Present, D3DX) sees the lines drawn, and
// the pictures are REF's, which draws each line when it is called.
#include <cstring>
#include <functional>
#include <vector>

#include "direct3d9/device_fixture.h"
#include "platform/d3dx9.h"

namespace scanblur {
namespace {

// The layout has to match kLineFvf: four floats of already transformed position, then one pair of
// texture coordinates, 24 bytes in all. Its size is the stride passed to DrawPrimitiveUP.
struct LineVertex {
  float x, y, z, rhw;
  float u, v;
};
const DWORD kLineFvf = D3DFVF_XYZRHW | D3DFVF_TEX1;

constexpr UINT kWidth = 64, kHeight = 48;  // the fixture's back buffer

// Steps by Pitch because rows may be padded, and stores pixel (x, y) at index y * Width + x. The
// top byte is masked off because X8 gives it no meaning and the pictures are compared exactly.
// Expects a 32-bit format. A failed lock gives an empty vector, which the tests' size checks turn
// into a failure.
std::vector<DWORD> ReadSurface(IDirect3DSurface9* surface) {
  D3DSURFACE_DESC desc;
  surface->GetDesc(&desc);
  std::vector<DWORD> pixels;
  D3DLOCKED_RECT locked;
  if (FAILED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY))) return pixels;
  for (UINT y = 0; y < desc.Height; ++y) {
    const DWORD* row = reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch);
    for (UINT x = 0; x < desc.Width; ++x) pixels.push_back(row[x] & 0x00FFFFFF);
  }
  surface->UnlockRect();
  return pixels;
}

void FillSurface(IDirect3DSurface9* surface, DWORD color) {
  D3DSURFACE_DESC desc;
  surface->GetDesc(&desc);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(D3D_OK, surface->LockRect(&locked, nullptr, 0));
  for (UINT y = 0; y < desc.Height; ++y)
    for (UINT x = 0; x < desc.Width; ++x)
      reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x] = color;
  surface->UnlockRect();
}

// A device drawing textured column lines into its back buffer or a render-target texture.
struct LineDevice {
  // Borrowed, with no reference added, so a LineDevice has to be destroyed before its device is
  // released or recreated.
  IDirect3DDevice9* device;
  IDirect3DTexture9* paint = nullptr;   // 4 x 4, what the lines sample
  IDirect3DTexture9* canvas = nullptr;  // a render-target texture the size of the back buffer
  IDirect3DSurface9* back = nullptr;
  IDirect3DSurface9* target = nullptr;  // where the lines go
  // Sources that a case fills before the lines (filling them locks them, which draws the lines).
  IDirect3DSurface9* source = nullptr;
  IDirect3DTexture9* sourceTexture = nullptr;

  LineDevice(IDirect3DDevice9* d, bool intoTexture) : device(d) {
    device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &paint, nullptr);
    device->CreateTexture(kWidth, kHeight, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &canvas, nullptr);
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    // `target` owns a reference of its own in both modes. For the back buffer it is the same
    // surface as `back`, hence the AddRef below; the destructor releases both.
    if (intoTexture) canvas->GetSurfaceLevel(0, &target);
    else (target = back)->AddRef();
    Paint(0);
    device->SetRenderTarget(0, target);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    // The vertices carry no colour, so stage 0 passes the texel through unchanged and the paint's
    // colours appear as they are in the picture.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTexture(0, paint);
    device->SetFVF(kLineFvf);
    // Has to follow SetRenderTarget, so that it clears the surface the lines go to. The colour is
    // the background that the test later compares pixel (0, 0) with.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00102030, 1.0f, 0);
  }
  ~LineDevice() {
    // The device lets go of the paint and the canvas before they are released, which is why `back`
    // must still be alive here. The sources stay null in cases that do not need them.
    device->SetTexture(0, nullptr);
    device->SetRenderTarget(0, back);
    for (IUnknown* object : {static_cast<IUnknown*>(paint), static_cast<IUnknown*>(canvas),
                             static_cast<IUnknown*>(back), static_cast<IUnknown*>(target),
                             static_cast<IUnknown*>(source), static_cast<IUnknown*>(sourceTexture)})
      if (object) object->Release();
  }

  // The paint's texels, different for every seed.
  void Paint(DWORD seed) {
    D3DLOCKED_RECT locked;
    ASSERT_EQ(D3D_OK, paint->LockRect(0, &locked, nullptr, 0));
    // Red follows the column and the seed, green the row, blue the seed. Texel (1, 2) is
    // 0xFF3C781E for seed 0 (60, 120, 30) and 0xFF967846 for seed 1 (150, 120, 70), so a line
    // drawn with the wrong paint shows up.
    for (UINT y = 0; y < 4; ++y)
      for (UINT x = 0; x < 4; ++x)
        reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x] =
            0xFF000000u | ((x * 60 + seed * 90) & 0xFF) << 16 | ((y * 60) & 0xFF) << 8 | ((seed * 40 + 30) & 0xFF);
    paint->UnlockRect(0);
  }

  // One draw per column line, top to bottom, each in its own scene.
  void Columns(UINT from, UINT to) {
    for (UINT x = from; x < to; ++x) {
      // Aims at the centre of texel column x % 4, away from the borders where rounding could pick
      // a neighbour: x = 5 gives (1 + 0.5) / 4 = 0.375, column 1. Down the line v runs from 0 to 1
      // and crosses all four rows.
      float u = ((x % 4) + 0.5f) / 4.0f;
      LineVertex line[2] = {{static_cast<float>(x), 0, 0.5f, 1, u, 0}, {static_cast<float>(x), kHeight, 0.5f, 1, u, 1}};
      device->BeginScene();
      // The vertices live on the stack for one iteration, so a line that is held back cannot keep
      // pointing at them.
      EXPECT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_LINELIST, 1, line, sizeof(LineVertex)));
      device->EndScene();
    }
  }
};

struct CompletionCase {
  // Becomes part of the test's name, so it must be unique and made of letters and digits.
  const char* name;
  bool intoTexture;  // the lines go into `canvas` rather than the back buffer
  std::function<void(LineDevice&)> prepare;  // before the lines
  // After 16 lines: the call that must see them (or come after them), and what is read back.
  std::function<std::vector<DWORD>(LineDevice&)> act;
};

class LineRunCompletionTest : public DeviceTest, public ::testing::WithParamInterface<CompletionCase> {};

TEST_P(LineRunCompletionTest, CallsSeeTheLinesDrawn) {
  const CompletionCase& c = GetParam();
  std::vector<DWORD> pictures[2];
  for (D3DDEVTYPE type : {D3DDEVTYPE_REF, D3DDEVTYPE_HAL}) {
    D3DPRESENT_PARAMETERS p = WindowedParameters(window, kWidth, kHeight);
    ASSERT_EQ(D3D_OK, Recreate(p, type));
    LineDevice lines(device, c.intoTexture);
    if (c.prepare) c.prepare(lines);
    lines.Columns(0, 16);
    // REF goes to index 0 and HAL to index 1. `lines` is destroyed at the end of the iteration,
    // before the next Recreate replaces the device it borrows.
    pictures[type == D3DDEVTYPE_HAL] = c.act(lines);
  }
  // Checked first because two empty pictures would compare equal and pictures[0][0] would be out
  // of range. Column 0 samples paint texel (0, 0), which is 0x00001E for seed 0 and so differs
  // from the clear colour.
  ASSERT_EQ(pictures[0].size(), static_cast<size_t>(kWidth) * kHeight) << c.name;
  EXPECT_NE(pictures[0][0], 0x00102030u) << c.name << ": REF drew no line";
  EXPECT_TRUE(pictures[0] == pictures[1]) << c.name << ": HAL differs from REF";
}

// Two HAL devices share the workers: a run that one device streams is completed by the other's
// next job on them (here its own run), and neither loses or mixes lines.
TEST_F(LineRunCompletionTest, DevicesSharingTheWorkersKeepTheirRuns) {
  HWND otherWindow = host.AddWindow(kWidth, kHeight);
  std::vector<DWORD> pictures[2][2];  // [HAL][device]
  for (D3DDEVTYPE type : {D3DDEVTYPE_REF, D3DDEVTYPE_HAL}) {
    D3DPRESENT_PARAMETERS p = WindowedParameters(window, kWidth, kHeight);
    ASSERT_EQ(D3D_OK, Recreate(p, type));
    D3DPRESENT_PARAMETERS q = WindowedParameters(otherWindow, kWidth, kHeight);
    IDirect3DDevice9* other = nullptr;
    ASSERT_EQ(D3D_OK, d3d->CreateDevice(0, type, otherWindow, D3DCREATE_HARDWARE_VERTEXPROCESSING, &q, &other));
    {
      LineDevice first(device, false), second(other, true);
      // Seed 2 gives blue 110 where the first device's seed 0 gives 30, so a line that landed on
      // the wrong device would be visible.
      second.Paint(2);
      // The devices take turns with eight lines each, from opposite sides: at x = 0 the first
      // draws columns 0 to 7 and the second 56 to 63, at x = 56 the reverse. Both end with all 64
      // columns covered.
      for (UINT x = 0; x < kWidth; x += 8) {
        first.Columns(x, x + 8);
        second.Columns(kWidth - x - 8, kWidth - x);
      }
      const bool hal = type == D3DDEVTYPE_HAL;
      pictures[hal][0] = ReadSurface(first.target);
      pictures[hal][1] = ReadSurface(second.target);
    }
    // Returns 0 because the block above has ended and both LineDevices have released their
    // resources, which hold the device.
    EXPECT_EQ(0u, other->Release());
  }
  for (int d = 0; d < 2; ++d) {
    ASSERT_EQ(pictures[0][d].size(), static_cast<size_t>(kWidth) * kHeight);
    EXPECT_TRUE(pictures[0][d] == pictures[1][d]) << "device " << d << ": HAL differs from REF";
  }
  EXPECT_FALSE(pictures[0][0] == pictures[0][1]) << "the two devices drew alike: the case shows nothing";
}

// A system-memory surface of the back buffer's size and format.
IDirect3DSurface9* SystemSurface(IDirect3DDevice9* device, D3DFORMAT format) {
  IDirect3DSurface9* surface = nullptr;
  device->CreateOffscreenPlainSurface(kWidth, kHeight, format, D3DPOOL_SYSTEMMEM, &surface, nullptr);
  return surface;
}

std::vector<DWORD> ReadAndRelease(IDirect3DSurface9* surface) {
  std::vector<DWORD> pixels = ReadSurface(surface);
  surface->Release();
  return pixels;
}

IDirect3DSurface9* SystemSurface(IDirect3DDevice9* device) { return SystemSurface(device, D3DFMT_X8R8G8B8); }

// Right and bottom are exclusive, so this covers columns 0 to 7, half of the 16 lines. A write
// through it has to replace those and leave columns 8 to 15 as lines, which tests the order and
// the extent together.
const RECT kLeft = {0, 0, 8, static_cast<LONG>(kHeight)};

INSTANTIATE_TEST_SUITE_P(
    LineRuns, LineRunCompletionTest,
    ::testing::Values(
        CompletionCase{"ReadOnlyLock", false, nullptr, [](LineDevice& l) { return ReadSurface(l.target); }},
        CompletionCase{"GetRenderTargetData", false, nullptr,
                       [](LineDevice& l) {
                         IDirect3DSurface9* copy = SystemSurface(l.device);
                         EXPECT_EQ(D3D_OK, l.device->GetRenderTargetData(l.target, copy));
                         // These eight lines come after the copy and must be absent from it. A
                         // copy carried out too late would show 24 columns instead of 16.
                         l.Columns(16, 24);
                         return ReadAndRelease(copy);
                       }},
        CompletionCase{"StretchRect", false, nullptr,
                       [](LineDevice& l) {
                         IDirect3DSurface9* other = nullptr;
                         l.device->CreateRenderTarget(kWidth, kHeight, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE,
                                                      &other, nullptr);
                         EXPECT_EQ(D3D_OK, l.device->StretchRect(l.target, nullptr, other, nullptr, D3DTEXF_NONE));
                         l.Columns(16, 24);
                         return ReadAndRelease(other);
                       }},
        CompletionCase{"PresentThenFrontBufferData", false, nullptr,
                       [](LineDevice& l) {
                         EXPECT_EQ(D3D_OK, l.device->Present(nullptr, nullptr, nullptr, nullptr));
                         IDirect3DSurface9* front = SystemSurface(l.device, D3DFMT_A8R8G8B8);
                         EXPECT_EQ(D3D_OK, l.device->GetFrontBufferData(0, front));
                         return ReadAndRelease(front);
                       }},
        CompletionCase{"ColorFill", false, nullptr,
                       [](LineDevice& l) {
                         // The fill has to land on top of the lines. If the held lines were drawn
                         // after it, they would paint over columns 0 to 7 again.
                         EXPECT_EQ(D3D_OK, l.device->ColorFill(l.target, &kLeft, 0xFFFF0000));
                         return ReadSurface(l.target);
                       }},
        CompletionCase{"Clear", false, nullptr,
                       [](LineDevice& l) {
                         D3DRECT left = {0, 0, 8, static_cast<LONG>(kHeight)};
                         EXPECT_EQ(D3D_OK, l.device->Clear(1, &left, D3DCLEAR_TARGET, 0x0000FF00, 1.0f, 0));
                         return ReadSurface(l.target);
                       }},
        CompletionCase{"UpdateSurface", false,
                       [](LineDevice& l) {
                         l.source = SystemSurface(l.device);
                         FillSurface(l.source, 0x000000FF);
                       },
                       [](LineDevice& l) {
                         EXPECT_EQ(D3D_OK, l.device->UpdateSurface(l.source, &kLeft, l.target, nullptr));
                         return ReadSurface(l.target);
                       }},
        CompletionCase{"UpdateTexture", true,
                       [](LineDevice& l) {
                         l.device->CreateTexture(kWidth, kHeight, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                 &l.sourceTexture, nullptr);
                         IDirect3DSurface9* level = nullptr;
                         l.sourceTexture->GetSurfaceLevel(0, &level);
                         FillSurface(level, 0x00FF00FF);
                         level->Release();
                       },
                       [](LineDevice& l) {
                         // Replaces the whole canvas, the first 16 lines included, so columns 0 to
                         // 15 must show the source colour. The next eight lines are drawn over it
                         // and must survive.
                         EXPECT_EQ(D3D_OK, l.device->UpdateTexture(l.sourceTexture, l.canvas));
                         l.Columns(16, 24);
                         return ReadSurface(l.target);
                       }},
        CompletionCase{"LockOfTheSampledTexture", true, nullptr,
                       [](LineDevice& l) {
                         // Columns 0 to 15 were issued with seed 0 and must keep its colours,
                         // while columns 16 to 31 use seed 1. Lines drawn too late would sample
                         // the new texels.
                         l.Paint(1);
                         l.Columns(16, 32);
                         return ReadSurface(l.target);
                       }},
        CompletionCase{"FillOfTheSampledTexture", true, nullptr,
                       [](LineDevice& l) {
                         // `at` is the texel's centre in texture coordinates: texel (0, 0) of the
                         // 4 x 4 paint gets (0.125, 0.125), so red 0.125, green 0.875 and blue
                         // 0.5, unlike the seed 0 texels.
                         auto fill = [](D3DXVECTOR4* out, const D3DXVECTOR2* at, const D3DXVECTOR2*, LPVOID) {
                           *out = D3DXVECTOR4(at->x, 1.0f - at->y, 0.5f, 1.0f);
                         };
                         EXPECT_EQ(D3D_OK, D3DXFillTexture(l.paint, fill, nullptr));
                         l.Columns(16, 32);
                         return ReadSurface(l.target);
                       }}),
    [](const ::testing::TestParamInfo<CompletionCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace scanblur
