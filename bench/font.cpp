// One overlay line of text against one full-screen textured quad, on the same 512 x 512 HAL
// device. Each iteration is one scene and ends by reading one back-buffer pixel, so the time
// includes the device finishing the work.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "platform/direct3d9.h"
#include "platform/direct3d9/display_host.h"
#include "render/TextureFont.h"

namespace {

// A made-up handle. It is only compared, here in IsWindow, and no real window stands behind it.
HWND const kWindow = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x5000));

// A display that exists only as answers: a focused 512 x 512 window on a 1024 x 768 desktop.
// Presented frames are dropped, so no window system takes part in the timings.
class BenchDisplay : public scanblur::DisplayHost {
 public:
  const char* AdapterDescription() override { return "Benchmark display"; }
  D3DDISPLAYMODE CurrentMode() override { return {1024, 768, 60, D3DFMT_X8R8G8B8}; }
  std::vector<D3DDISPLAYMODE> Modes() override { return {CurrentMode()}; }
  bool IsWindow(HWND window) override { return window == kWindow; }
  bool GetClientSize(HWND, UINT* w, UINT* h) override {
    *w = *h = 512;
    return true;
  }
  bool IsMinimized(HWND) override { return false; }
  bool HasFocus(HWND) override { return true; }
  void SetFullscreen(HWND, bool) override {}
  void PresentFrame(HWND, const DWORD*, UINT, UINT, UINT) override {}
};

// Owns the display and the device in an order that matters: the display is registered before
// Direct3D is created and removed only after all device objects are released.
struct BenchDevice {
  BenchDisplay display;
  IDirect3D9* direct3d = nullptr;
  IDirect3DDevice9* device = nullptr;
  IDirect3DSurface9* backBuffer = nullptr;

  BenchDevice() {
    scanblur::SetDisplayHost(&display);
    direct3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS p;
    // Fields not set below must be zero, which in this structure selects the defaults.
    std::memset(&p, 0, sizeof p);
    p.BackBufferWidth = p.BackBufferHeight = 512;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.BackBufferCount = 1;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.hDeviceWindow = kWindow;
    p.Windowed = TRUE;
    p.EnableAutoDepthStencil = TRUE;
    p.AutoDepthStencilFormat = D3DFMT_D16;
    // Finish locks the back buffer, and Direct3D 9 allows that only if this flag was given at
    // creation.
    p.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    if (direct3d)
      direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, kWindow, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p,
                             &device);
    // On failure the pointers stay null, so the benchmarks test device before using anything else.
    if (device) device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
  }
  ~BenchDevice() {
    if (backBuffer) backBuffer->Release();
    if (device) device->Release();
    if (direct3d) direct3d->Release();
    scanblur::SetDisplayHost(nullptr);
  }
  // Reading a pixel waits until the scene's draws are done.
  void Finish() {
    D3DLOCKED_RECT locked;
    RECT one = {0, 0, 1, 1};
    if (SUCCEEDED(backBuffer->LockRect(&locked, &one, D3DLOCK_READONLY))) {
      // The volatile read, handed to DoNotOptimize, keeps the compiler from dropping the access.
      benchmark::DoNotOptimize(*static_cast<volatile DWORD*>(locked.pBits));
      backBuffer->UnlockRect();
    }
  }
};

const char kLine[] = "'Q' or 'w' keys change the bluring size, now 15.000000 (ok).";  // 60 characters
// sizeof includes the terminating zero, hence 61. The check keeps results comparable if the text
// is edited.
static_assert(sizeof kLine == 61, "a 60-character line");

void BM_DrawStringLine(benchmark::State& state) {
  BenchDevice bench;
  if (!bench.device) return state.SkipWithError("no device");
  // Declared after bench, so the font is destroyed while the device still exists.
  TextureFont font("Arial", 12, FontBold);
  // The device resources come first, and the second step is not tried if they fail.
  if (FAILED(font.CreateDeviceResources(bench.device)) || FAILED(font.AcquireVolatileResources()))
    return state.SkipWithError("no font");
  for (auto _ : state) {
    bench.device->BeginScene();
    font.DrawString(2.0f, 492.0f, 0xFFFFFF00, kLine, 0);
    bench.device->EndScene();
    // Without the wait the loop would time only the submission of the text, not its drawing.
    bench.Finish();
  }
}
BENCHMARK(BM_DrawStringLine)->Unit(benchmark::kMicrosecond);

void BM_TexturedQuad512(benchmark::State& state) {
  BenchDevice bench;
  if (!bench.device) return state.SkipWithError("no device");
  IDirect3DDevice9* d = bench.device;
  IDirect3DTexture9* texture = nullptr;
  if (FAILED(d->CreateTexture(512, 512, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr)))
    return state.SkipWithError("no texture");
  D3DLOCKED_RECT locked;
  if (SUCCEEDED(texture->LockRect(0, &locked, nullptr, 0))) {
    // x fills bits 15 to 23, y bits 7 to 15 and their exclusive-or the low byte, combined with OR
    // where they overlap. Texel (2, 4) becomes 0xFF010206.
    for (int y = 0; y < 512; ++y)
      for (int x = 0; x < 512; ++x)
        reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x] =
            0xFF000000 | (x << 15) | (y << 7) | ((x ^ y) & 0xFF);
    texture->UnlockRect(0);
  }
  // Direct3D 9 has pixel centres at whole coordinates, so the quad starts at -0.5. Pixel 0 then
  // samples u = 0.5 / 512, the centre of texel 0, and texels map one to one.
  struct Vertex {
    float x, y, z, rhw, u, v;
  } quad[4] = {{-0.5f, -0.5f, 0, 1, 0, 0},
               {511.5f, -0.5f, 0, 1, 1, 0},
               {511.5f, 511.5f, 0, 1, 1, 1},
               {-0.5f, 511.5f, 0, 1, 0, 1}};
  // The device has an automatic depth buffer, so depth testing must be turned off to time
  // texturing alone.
  d->SetRenderState(D3DRS_ZENABLE, FALSE);
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  d->SetTexture(0, texture);
  d->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  for (auto _ : state) {
    d->BeginScene();
    d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(Vertex));
    d->EndScene();
    bench.Finish();
  }
  // Unbinds the texture so that the device no longer refers to it when the last line gives up this
  // function's reference.
  d->SetTexture(0, nullptr);
  texture->Release();
}
BENCHMARK(BM_TexturedQuad512)->Unit(benchmark::kMicrosecond);

}  // namespace
