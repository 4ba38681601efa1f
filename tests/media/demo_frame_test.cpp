// The real demo object through the real framework on the headless backend: the image its frame
// leaves in the working texture is the CPU filter of the scene it drew, with the program's weight
// map, and the scene it drew is the demo's scene at the frame's time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "demo/FilterDemoApp.h"
#include "font/forwarding_device.h"
#include "media/demo_scene.h"
#include "media/scan_filter_reference.h"
#include "platform/win32/headless.h"

namespace scanblur_test {
namespace {

constexpr int kImage = 512;
constexpr float kFrameTime = 1.25f;  // the saucer a quarter of the way round, clear of the start

FloatImage ReadTarget(IDirect3DDevice9* device, IDirect3DSurface9* target) {
  FloatImage image;
  D3DSURFACE_DESC desc;
  target->GetDesc(&desc);
  IDirect3DSurface9* copy = nullptr;
  if (FAILED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, D3DFMT_A32B32G32R32F, D3DPOOL_SYSTEMMEM,
                                                 &copy, nullptr)))
    return image;
  D3DLOCKED_RECT locked;
  if (SUCCEEDED(device->GetRenderTargetData(target, copy)) &&
      SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
    image = FloatImage((int)desc.Width, (int)desc.Height);
    for (int y = 0; y < image.height; ++y) {
      const float* row = reinterpret_cast<const float*>(static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch);
      for (int x = 0; x < image.width; ++x) image.at(x, y) = {row[x * 4], row[x * 4 + 1], row[x * 4 + 2], row[x * 4 + 3]};
    }
    copy->UnlockRect();
  }
  copy->Release();
  return image;
}

// An X8R8G8B8 render target's pixels, rows top to bottom.
std::vector<DWORD> ReadPixels(IDirect3DDevice9* device, IDirect3DSurface9* target, UINT* width, UINT* height) {
  std::vector<DWORD> pixels;
  D3DSURFACE_DESC desc;
  target->GetDesc(&desc);
  IDirect3DSurface9* copy = nullptr;
  if (FAILED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr)))
    return pixels;
  D3DLOCKED_RECT locked;
  if (SUCCEEDED(device->GetRenderTargetData(target, copy)) &&
      SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
    for (UINT y = 0; y < desc.Height; ++y) {
      const DWORD* row = reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch);
      pixels.insert(pixels.end(), row, row + desc.Width);
    }
    copy->UnlockRect();
    *width = desc.Width;
    *height = desc.Height;
  }
  copy->Release();
  return pixels;
}

// Keeps the render target as it is when the first line of the filter is drawn: the scene as the
// frame drew it, before any filtering.
class SceneSnapshotDevice : public font_test::ForwardingDevice {
 public:
  using ForwardingDevice::ForwardingDevice;
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* vertices, UINT stride) override {
    if (type == D3DPT_LINELIST) {
      if (lineDraws++ == 0) {
        IDirect3DSurface9* target = nullptr;
        if (SUCCEEDED(inner->GetRenderTarget(0, &target))) {
          scene = ReadTarget(inner, target);
          target->Release();
        }
      }
    }
    return ForwardingDevice::DrawPrimitiveUP(type, count, vertices, stride);
  }
  FloatImage scene;
  int lineDraws = 0;
};

// One frame at a fixed time through the demo's own RenderFrame, watched through the device;
// then the working texture and, on the same device, the test's own drawing of the scene.
class OneFrameDemo : public FilterDemoApp {
 public:
  HRESULT RenderFrame() override {
    appTime = kFrameTime;
    SceneSnapshotDevice watcher(device);
    IDirect3DDevice9* real = device;
    device = &watcher;
    HRESULT hr = FilterDemoApp::RenderFrame();
    device = real;
    drawnScene = watcher.scene;
    lineDraws = watcher.lineDraws;
    filtered = ReadTarget(device, sceneSurface);
    IDirect3DSurface9* backBuffer = nullptr;
    if (SUCCEEDED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer))) {
      shown = ReadPixels(device, backBuffer, &shownWidth, &shownHeight);
      DrawExpectedText();
      textAlone = ReadPixels(device, backBuffer, &shownWidth, &shownHeight);
      backBuffer->Release();
    }
    DrawOwnScene();
    PostMessageA(window, WM_CLOSE, 0, 0);
    return hr;
  }

  // The three overlay lines as they should read, alone on black, with the demo's own font.
  void DrawExpectedText() {
    if (FAILED(device->BeginScene())) return;
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    const float bottom = (float)backBufferDesc.Height;
    font->DrawString(2, bottom - 20, 0xFFFFFF00, "'Q' or 'w' keys change the bluring size, now 15.000000", 0);
    font->DrawString(2, bottom - 40, 0xFFFFFF00, deviceDescription, 0);
    font->DrawString(2, bottom - 60, 0xFFFFFF00, statsText, 0);
    device->EndScene();
  }

  void DrawOwnScene() {
    DemoScene scene;
    if (!scene.Load(device)) return;
    IDirect3DSurface9 *savedTarget = nullptr, *savedDepth = nullptr;
    device->GetRenderTarget(0, &savedTarget);
    device->GetDepthStencilSurface(&savedDepth);
    device->SetRenderTarget(0, sceneSurface);
    device->SetDepthStencilSurface(sceneDepth);
    D3DVIEWPORT9 viewport = {0, 0, kImage, kImage, 0.0f, 1.0f};
    device->SetViewport(&viewport);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    scene.Draw(device, kStartView, kFrameTime, true);
    ownScene = ReadTarget(device, sceneSurface);
    device->SetRenderTarget(0, savedTarget);
    device->SetDepthStencilSurface(savedDepth);
    savedTarget->Release();
    savedDepth->Release();
  }

  FloatImage drawnScene, filtered, ownScene;
  int lineDraws = 0;
  std::vector<DWORD> shown, textAlone;  // the frame's back buffer; the expected text alone
  UINT shownWidth = 0, shownHeight = 0;
};

struct Difference {
  double worst = 0, mean = 0;
  int worstX = 0, worstY = 0;
};

Difference Compare(const FloatImage& a, const FloatImage& b) {
  Difference d;
  for (int y = 0; y < kImage; ++y)
    for (int x = 0; x < kImage; ++x)
      for (int k = 0; k < 3; ++k) {
        double e = std::fabs(double(a.at(x, y)[k]) - b.at(x, y)[k]);
        d.mean += e;
        if (e > d.worst) d.worst = e, d.worstX = x, d.worstY = y;
      }
  d.mean /= double(kImage) * kImage * 3;
  return d;
}

class DemoFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    scanblur::headless::Reset();
    pauseDepth = 0;
    fatalErrorShown = false;
    ResetRandomValuesForTesting();  // the weight map of a new process
    char cwd[4096];
    previous = getcwd(cwd, sizeof cwd);
    ASSERT_EQ(chdir(SCANBLUR_SOURCE_DIR "/media"), 0);
  }
  void TearDown() override { ASSERT_EQ(chdir(previous.c_str()), 0); }
  std::string previous;
};

TEST_F(DemoFrame, WorkingTextureHoldsTheFilteredScene) {
  OneFrameDemo app;
  ASSERT_EQ(app.Startup(GetModuleHandleA(nullptr)), S_OK);
  ASSERT_EQ(app.RunLoop(), 0);
  for (const auto& box : scanblur::headless::MessageBoxes()) ADD_FAILURE() << box.text;
  EXPECT_EQ(app.lineDraws, 2 * kImage);
  ASSERT_EQ(app.drawnScene.width, kImage);
  ASSERT_EQ(app.filtered.width, kImage);
  ASSERT_EQ(app.ownScene.width, kImage);

  // The scene: the background and the saucer at the frame's time from the start view.
  Difference scene = Compare(app.drawnScene, app.ownScene);
  EXPECT_LE(scene.worst, 1e-6) << "scene differs at " << scene.worstX << "," << scene.worstY;

  // The filter: columns then rows at radius 15 over that scene, with the first weight map.
  FloatImage expected = app.drawnScene;
  RunScanFilter(expected, DemoWeightMap(), ParamsForSize(16.0f));
  Difference filter = Compare(app.filtered, expected);
  EXPECT_LE(filter.worst, 1e-5) << "filtered image differs at " << filter.worstX << "," << filter.worstY;
  EXPECT_GT(Compare(app.filtered, app.drawnScene).mean, 0.02) << "the blur changes the picture visibly";
}

int Channel(DWORD pixel, int k) { return (int)((pixel >> (16 - 8 * k)) & 0xFF); }  // k: 0 red, 1 green, 2 blue

int ToByte(float value) { return (int)std::lround(std::fmin(1.0f, std::fmax(0.0f, value)) * 255); }

// Bilinear at the point that an inset pixel's centre maps to, with clamped addressing.
float InsetSample(const FloatImage& image, int insetX, int insetY, int channel) {
  const float fu = (float)insetX / 128 * image.width - 0.5f, fv = (float)insetY / 128 * image.height - 0.5f;
  const int x0 = (int)std::floor(fu), y0 = (int)std::floor(fv);
  const float ax = fu - x0, ay = fv - y0;
  auto at = [&](int x, int y) {
    return image.at(std::min(std::max(x, 0), image.width - 1), std::min(std::max(y, 0), image.height - 1))[channel];
  };
  const float top = at(x0, y0) + ax * (at(x0 + 1, y0) - at(x0, y0));
  const float bottom = at(x0, y0 + 1) + ax * (at(x0 + 1, y0 + 1) - at(x0, y0 + 1));
  return top + ay * (bottom - top);
}

// The back buffer of that frame: the working image over the whole target, the working image and
// the weight map as 128-pixel insets at the top left, and the three overlay lines at the bottom.
TEST_F(DemoFrame, BackBufferShowsTheImageTheInsetsAndTheText) {
  OneFrameDemo app;
  ASSERT_EQ(app.Startup(GetModuleHandleA(nullptr)), S_OK);
  ASSERT_EQ(app.RunLoop(), 0);
  ASSERT_EQ(app.shownWidth, (UINT)kImage);
  ASSERT_EQ(app.shownHeight, (UINT)kImage);
  ASSERT_EQ(app.filtered.width, kImage);
  const FloatImage weights = DemoWeightMap();
  const int textTop = kImage - 64;
  int wrongImage = 0, wrongInsets = 0, wrongText = 0, textPixels = 0;
  for (int y = 0; y < kImage; ++y)
    for (int x = 0; x < kImage; ++x) {
      const DWORD pixel = app.shown[(size_t)y * kImage + x];
      if (y >= textTop) {
        const bool yellow = (pixel & 0xFFFFFF) == 0xFFFF00;
        const bool expected = (app.textAlone[(size_t)y * kImage + x] & 0xFFFFFF) == 0xFFFF00;
        wrongText += yellow != expected;
        textPixels += expected;
        continue;
      }
      const bool inset = x < 128 && y < 256;
      for (int k = 0; k < 3; ++k) {
        const float value = !inset ? app.filtered.at(x, y)[k]
                            : y < 128 ? InsetSample(app.filtered, x, y, k)
                                      : InsetSample(weights, x, y - 128, k);
        if (std::abs(Channel(pixel, k) - ToByte(value)) > 1) {
          ++(inset ? wrongInsets : wrongImage);
          break;
        }
      }
    }
  EXPECT_EQ(wrongImage, 0);
  EXPECT_EQ(wrongInsets, 0);
  EXPECT_GT(textPixels, 300);
  EXPECT_EQ(wrongText, 0) << "of " << textPixels << " fully yellow text pixels";
}

}  // namespace
}  // namespace scanblur_test
