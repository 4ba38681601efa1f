// Present: the back buffer in X8R8G8B8 with the device cursor drawn over it.
#include "direct3d9/device_fixture.h"

namespace scanblur {
namespace {

using PresentTest = DeviceTest;

// Rows are taken as packed with no padding, so the index is y * width + x: (63, 11) in a 64-wide
// frame is element 767. Nothing checks the range, so x and y must lie inside the frame.
DWORD PixelAt(const TestDisplayHost::Frame& frame, UINT x, UINT y) { return frame.pixels[y * frame.width + x]; }

TEST_F(PresentTest, ShowsTheBackBufferInTheDeviceWindow) {
  ASSERT_EQ(D3D_OK, device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00336699, 1.0f, 0));
  // D3DRECT corners are x1, y1, x2, y2 with the far edges exclusive, so this band covers rows 10
  // and 11; the checks on (63, 11) and (63, 12) sit on either side of its lower edge.
  D3DRECT band = {0, 10, 64, 12};
  ASSERT_EQ(D3D_OK, device->Clear(1, &band, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0));
  ASSERT_EQ(D3D_OK, device->Present(nullptr, nullptr, nullptr, nullptr));
  ASSERT_EQ(1u, host.frames.size());
  const TestDisplayHost::Frame& frame = host.frames[0];
  EXPECT_EQ(window, frame.window);
  EXPECT_EQ(64u, frame.width);
  EXPECT_EQ(48u, frame.height);
  EXPECT_EQ(0xFF336699u, PixelAt(frame, 0, 0));  // alpha is opaque on screen
  EXPECT_EQ(0xFFFFFFFFu, PixelAt(frame, 63, 11));
  EXPECT_EQ(0xFF336699u, PixelAt(frame, 63, 12));

  IDirect3DSurface9* front = nullptr;
  device->CreateOffscreenPlainSurface(64, 48, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &front, nullptr);
  ASSERT_EQ(D3D_OK, device->GetFrontBufferData(0, front));
  D3DLOCKED_RECT locked;
  front->LockRect(&locked, nullptr, D3DLOCK_READONLY);
  // Pitch counts bytes, so the row offset is added before the cast to DWORD. Row 10 is the first
  // row of the white band, which shows the front buffer holds the presented picture.
  EXPECT_EQ(0xFFFFFFFFu, reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + 10 * locked.Pitch)[5]);
  front->UnlockRect();
  front->Release();

  RECT part = {0, 0, 8, 8};
  EXPECT_EQ(D3DERR_INVALIDCALL, device->Present(&part, nullptr, nullptr, nullptr));  // rectangles need COPY
  // The refused present must not hand a frame to the host, so the count stays at one.
  EXPECT_EQ(1u, host.frames.size());
}

TEST_F(PresentTest, ConvertsSixteenBitBackBuffers) {
  // Pure red and green are the full values of their 5-bit and 6-bit channels, and those widen to
  // exactly 0xFF, so the comparisons below need no tolerance.
  ASSERT_EQ(D3D_OK, Recreate(FullscreenParameters(window, 640, 480, D3DFMT_R5G6B5)));
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
  D3DRECT corner = {0, 0, 1, 1};
  device->Clear(1, &corner, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
  ASSERT_EQ(D3D_OK, device->Present(nullptr, nullptr, nullptr, nullptr));
  ASSERT_EQ(1u, host.frames.size());
  EXPECT_EQ(0xFFFF0000u, PixelAt(host.frames[0], 5, 5));
  EXPECT_EQ(0xFF00FF00u, PixelAt(host.frames[0], 0, 0));
}

// Writes two texels and relies on the rest of the new surface being zero, hence transparent. The
// caller owns the returned reference and must release it.
IDirect3DSurface9* MakeCursorImage(IDirect3DDevice9* device) {
  IDirect3DSurface9* image = nullptr;
  device->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &image, nullptr);
  D3DLOCKED_RECT locked;
  image->LockRect(&locked, nullptr, 0);
  DWORD* row0 = static_cast<DWORD*>(locked.pBits);
  row0[0] = 0xFFFF0000;  // opaque red
  row0[1] = 0x80FFFFFF;  // half-transparent white
  image->UnlockRect();
  return image;
}

TEST_F(PresentTest, TheCursorIsDrawnOverFullscreenFramesWhileShown) {
  ASSERT_EQ(D3D_OK, Recreate(FullscreenParameters(window)));
  IDirect3DSurface9* image = MakeCursorImage(device);
  ASSERT_EQ(D3D_OK, device->SetCursorProperties(1, 1, image));
  // The image is 4 wide, so hot spot columns run from 0 to 3. The two refused calls must leave the
  // first cursor in place, since the frames below still show it.
  EXPECT_EQ(D3DERR_INVALIDCALL, device->SetCursorProperties(4, 0, image));  // hot spot outside
  EXPECT_EQ(D3DERR_INVALIDCALL, device->SetCursorProperties(0, 0, nullptr));
  // ShowCursor returns the previous state, so the first call reports hidden and the second reports
  // shown.
  EXPECT_FALSE(device->ShowCursor(TRUE));
  EXPECT_TRUE(device->ShowCursor(TRUE));

  // Positions are client coordinates of the window, which the host fills with the back buffer.
  struct Case {
    const char* name;
    UINT clientWidth, clientHeight;
    // Each position maps back to back-buffer texel (10, 5). On 1280x1024 the picture is scaled by
    // 2 to 1280x960 with 32-row bars, so (20, 42) gives (10, 5). On 1920x1080 the scale is 2.25
    // with 240-column bars, so (263, 12) gives (10.2, 5.3), which falls in the same texel.
    int x, y;
  } cases[] = {
      {"window the size of the back buffer", 640, 480, 10, 5},
      {"window twice the size", 1280, 960, 20, 10},
      {"a screen of another shape, the picture between bars at the top and bottom", 1280, 1024, 20, 32 + 10},
      {"a wider screen, the picture between bars at the sides", 1920, 1080, 240 + 23, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The window size changes without recreating the device, so the mapping has to follow the
    // client size current at the time.
    host.WindowState(window).width = c.clientWidth;
    host.WindowState(window).height = c.clientHeight;
    device->SetCursorPosition(c.x, c.y, 0);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(D3D_OK, device->Present(nullptr, nullptr, nullptr, nullptr));
    const TestDisplayHost::Frame& shown = host.frames.back();
    EXPECT_EQ(0xFFFF0000u, PixelAt(shown, 9, 4));  // the hot spot (1, 1) sits on back-buffer (10, 5)
    // White at alpha 0x80 over black gives 255 * 128 / 255 = 128, or 0x80 a channel.
    EXPECT_EQ(0xFF808080u, PixelAt(shown, 10, 4));
    EXPECT_EQ(0xFF000000u, PixelAt(shown, 10, 5));  // transparent texels leave the frame alone
  }
  EXPECT_TRUE(device->ShowCursor(FALSE));
  device->Present(nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(0xFF000000u, PixelAt(host.frames.back(), 9, 4));

  // The cursor is composed into the picture, never into the back buffer.
  IDirect3DSurface9* back = nullptr;
  // Texel (9, 4) is where the opaque red one was shown.
  device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
  D3DLOCKED_RECT locked;
  back->LockRect(&locked, nullptr, D3DLOCK_READONLY);
  EXPECT_EQ(0xFF000000u, reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + 4 * locked.Pitch)[9]);
  back->UnlockRect();
  back->Release();
  image->Release();
}

// A fullscreen picture of another shape than the screen is scaled whole and kept in shape, centred.
TEST(FitPicture, TheLargestCentredRectangleOfThePicturesShape) {
  struct Case {
    const char* name;
    UINT width, height, areaWidth, areaHeight;
    // Right and bottom are exclusive. For 1280x1024 in 800x600 the height limits the scale: the
    // width becomes 1280 * 600 / 1024 = 750, leaving 25 columns on either side. For 3x2 in 100x100
    // the height 66.7 rounds to 67, and the 33 spare rows split into 16 above and 17 below.
    RECT expected;
  } cases[] = {
      {"the same size", 800, 600, 800, 600, {0, 0, 800, 600}},
      {"the same shape, larger", 640, 480, 1280, 960, {0, 0, 1280, 960}},
      {"4:3 on 5:4, bars above and below", 640, 480, 1280, 1024, {0, 32, 1280, 992}},
      {"5:4 on 4:3, bars at the sides", 1280, 1024, 800, 600, {25, 0, 775, 600}},
      {"square on 16:9", 512, 512, 1920, 1080, {420, 0, 1500, 1080}},
      {"16:9 on 5:4, larger than the area", 1920, 1080, 1280, 1024, {0, 152, 1280, 872}},
      {"rounded to the nearest pixel", 3, 2, 100, 100, {0, 16, 100, 83}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RECT r = FitPicture(c.width, c.height, c.areaWidth, c.areaHeight);
    EXPECT_EQ(r.left, c.expected.left);
    EXPECT_EQ(r.top, c.expected.top);
    EXPECT_EQ(r.right, c.expected.right);
    EXPECT_EQ(r.bottom, c.expected.bottom);
  }
}

TEST_F(PresentTest, AWindowedDeviceLeavesTheCursorToTheWindowSystem) {
  IDirect3DSurface9* image = MakeCursorImage(device);
  ASSERT_EQ(D3D_OK, device->SetCursorProperties(0, 0, image));
  device->ShowCursor(TRUE);
  device->SetCursorPosition(3, 3, 0);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  device->Present(nullptr, nullptr, nullptr, nullptr);
  // With hot spot (0, 0) the opaque red texel would land exactly here if the device drew the
  // cursor.
  EXPECT_EQ(0xFF000000u, PixelAt(host.frames.back(), 3, 3));
  image->Release();
}

}  // namespace
}  // namespace scanblur
