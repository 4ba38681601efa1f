/*
 * Checks how an icon or cursor handle is turned into a device cursor, by reading back the pixels,
 * hot spot and surface reference counts that a fake device recorded. Converted runs one conversion
 * of the system arrow and keeps the result for the tests to inspect. The arrow covers the
 * monochrome case and the stamped mark, while an icon from the program's resources covers the
 * colour case. The last test forces failures and checks that no cursor is set.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "framework/DeviceCursor.h"
#include "framework/FakeDevice.h"

namespace {

const WORD kMark[5] = {0xCCC0, 0xA2A0, 0xA4A0, 0xA2A0, 0xCCC0};
// The range checks come first, so a y past the table is never used as an index. Bit 15 is the
// leftmost column: x = 0 tests 0x8000 and x = 11 tests 0x0010.
bool InMark(UINT x, UINT y) { return x < 12 && y < 5 && (kMark[y] & (1u << (15 - x))); }

struct Converted {
  FakeDevice device{D3DPRESENT_PARAMETERS{}, nullptr};
  HRESULT result;
  ICONINFO info = {};
  explicit Converted(BOOL addMark, bool lockFails = false) {
    HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
    // Must be set before the conversion, which runs within this constructor.
    device.surfaceLockFails = lockFails;
    result = SetDeviceCursorFromIcon(&device, arrow, addMark);
    // GetIconInfo hands out bitmap copies that the caller must delete. After this the handles in
    // info are stale, and the tests read just its hot spot.
    if (GetIconInfo(arrow, &info)) {
      if (info.hbmMask) DeleteObject(info.hbmMask);
      if (info.hbmColor) DeleteObject(info.hbmColor);
    }
  }
  // Rows are packed at the cursor's width, so in a 32-wide cursor the pixel (3, 2) is at index 67.
  // Meaningful only after a conversion that set a cursor.
  DWORD At(UINT x, UINT y) const { return device.cursorPixels[y * device.cursorDesc.Width + x]; }
};

TEST(DeviceCursor, MonochromeArrowBecomesA32BitCursorWithItsHotSpot) {
  Converted c(FALSE);
  ASSERT_EQ(c.result, S_OK);
  ASSERT_TRUE(c.device.cursorSet);
  EXPECT_EQ(c.device.cursorDesc.Format, D3DFMT_A8R8G8B8);
  EXPECT_EQ(c.device.cursorDesc.Pool, D3DPOOL_SCRATCH);
  // The arrow's mask bitmap holds two halves; the cursor is one half tall.
  EXPECT_EQ(c.device.cursorDesc.Width, 32u);
  EXPECT_EQ(c.device.cursorDesc.Height, 32u);
  EXPECT_EQ(c.device.cursorHotX, c.info.xHotspot);
  EXPECT_EQ(c.device.cursorHotY, c.info.yHotspot);
  // Every surface the conversion made was released.
  for (auto& surface : c.device.surfaces) EXPECT_EQ(surface->references, 0u);
}

TEST(DeviceCursor, ImageFromLowerHalfTransparencyFromUpperHalf) {
  Converted c(FALSE);
  ASSERT_EQ(c.result, S_OK);
  int opaque = 0, transparent = 0, white = 0, black = 0;
  double opaqueRows = 0;
  for (UINT y = 0; y < 32; ++y)
    for (UINT x = 0; x < 32; ++x) {
      const DWORD pixel = c.At(x, y);
      // A transparent pixel must be zero in its colour bits too; a pixel with colour but no alpha
      // fails the opacity check below.
      if (pixel == 0) {
        ++transparent;
        continue;
      }
      EXPECT_EQ(pixel >> 24, 0xFFu) << "partly transparent at " << x << "," << y;
      ++opaque;
      opaqueRows += y;
      if (pixel == 0xFFFFFFFF) ++white;
      if (pixel == 0xFF000000) ++black;
    }
  // An arrow: a white body with a black outline, hanging from its tip at the top left, the
  // rest of the square transparent.
  EXPECT_GT(white, 0);
  EXPECT_GT(black, 0);
  EXPECT_GT(transparent, opaque);
  // The mean row of the opaque pixels. An upright arrow has its weight in the upper half of the 32
  // rows; a flipped one would average above 16.
  EXPECT_LT(opaqueRows / opaque, 16.0) << "image upside down";
  EXPECT_EQ(c.At(31, 31), 0u);
}

TEST(DeviceCursor, MarkIsStampedEvenWhereTransparent) {
  Converted plain(FALSE), marked(TRUE);
  ASSERT_EQ(marked.result, S_OK);
  int markedTransparent = 0;
  for (UINT y = 0; y < 32; ++y)
    for (UINT x = 0; x < 32; ++x) {
      SCOPED_TRACE(testing::Message() << x << "," << y);
      const DWORD before = plain.At(x, y);
      if (InMark(x, y)) {
        // The OR forces full alpha and sets the top bit of each colour channel: transparent 0 and
        // black 0xFF000000 both become 0xFF808080, while white stays 0xFFFFFFFF.
        EXPECT_EQ(marked.At(x, y), before | 0xFF808080);
        if (before == 0) ++markedTransparent;
      } else {
        EXPECT_EQ(marked.At(x, y), before);
      }
    }
  EXPECT_GT(markedTransparent, 0) << "the mark should reach beyond the arrow";
}

// Bottom-up 32-bit rows of a bitmap, turned to rows top to bottom.
std::vector<DWORD> TopDownRows(HBITMAP bitmap, LONG width, LONG height) {
  std::vector<DWORD> bottomUp((size_t)width * height), rows((size_t)width * height);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  // A positive height asks GetDIBits for bottom-up rows. At 32 bits per pixel the rows need no
  // padding, so width * height values hold the bitmap.
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  HDC memory = CreateCompatibleDC(nullptr);
  GetDIBits(memory, bitmap, 0, (UINT)height, bottomUp.data(), &info, DIB_RGB_COLORS);
  DeleteDC(memory);
  // Flips the row order: with a height of 32, output row 0 is copied from input row 31.
  for (LONG y = 0; y < height; ++y)
    std::copy_n(&bottomUp[(size_t)(height - 1 - y) * width], width, &rows[(size_t)y * width]);
  return rows;
}

// A colour icon (the program's own, 101): its colours where its mask is clear, upright.
TEST(DeviceCursor, ColourIconKeepsItsColoursWhereTheMaskIsClear) {
  HICON icon = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(101));
  ASSERT_NE(icon, nullptr);
  ICONINFO info = {};
  ASSERT_TRUE(GetIconInfo(icon, &info));
  ASSERT_NE(info.hbmColor, nullptr);
  BITMAP bitmap = {};
  ASSERT_NE(GetObjectA(info.hbmColor, sizeof bitmap, &bitmap), 0);
  const LONG width = bitmap.bmWidth, height = bitmap.bmHeight;
  const std::vector<DWORD> colour = TopDownRows(info.hbmColor, width, height);
  const std::vector<DWORD> mask = TopDownRows(info.hbmMask, width, height);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);

  FakeDevice device{D3DPRESENT_PARAMETERS{}, nullptr};
  ASSERT_EQ(SetDeviceCursorFromIcon(&device, icon, FALSE), S_OK);
  ASSERT_EQ(device.cursorDesc.Width, (UINT)width);
  ASSERT_EQ(device.cursorDesc.Height, (UINT)height);
  int wrong = 0, shown = 0, distinctColours = 0;
  DWORD firstColour = 0;
  for (LONG y = 0; y < height; ++y)
    for (LONG x = 0; x < width; ++x) {
      const size_t i = (size_t)y * width + x;
      // The top byte of a 32-bit DIB pixel carries no colour, so it is masked off. A black mask
      // pixel means the icon's colour shows there.
      const bool clear = (mask[i] & 0xFFFFFF) == 0;
      const DWORD expected = clear ? (colour[i] | 0xFF000000) : 0;
      wrong += device.cursorPixels[i] != expected;
      if (!clear) continue;
      // The first visible pixel becomes the reference colour; later visible pixels are counted
      // when they differ from it.
      if (shown++ == 0) firstColour = expected;
      distinctColours += expected != firstColour;
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(shown, 0);
  EXPECT_GT(distinctColours, 0) << "an icon of one colour would not show where the colours come from";
}

TEST(DeviceCursor, FailuresInstallNothing) {
  Converted lockFails(TRUE, true);
  EXPECT_TRUE(FAILED(lockFails.result));
  EXPECT_FALSE(lockFails.device.cursorSet);
  // Even when the lock fails midway, the surfaces made so far must have been released.
  for (auto& surface : lockFails.device.surfaces) EXPECT_EQ(surface->references, 0u);

  FakeDevice device{D3DPRESENT_PARAMETERS{}, nullptr};
  EXPECT_EQ(SetDeviceCursorFromIcon(&device, nullptr, TRUE), E_FAIL);
  EXPECT_FALSE(device.cursorSet);
}

}  // namespace
