// GDI: fonts through fontconfig and FreeType, text extents and drawing into DIB sections, window
// DCs, and the bitmaps of the built-in arrow cursor and icon 101.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "platform/win32.h"
#include "platform/win32/headless.h"
#include "resources/resource_ids.h"

namespace {

// A negative height asks for an em of that many pixels, a positive one for a cell height. The
// caller owns the font and must select it out of any DC before deleting it.
HFONT MakeFont(int height, int weight, const char* face) {
  return CreateFontA(height, 0, 0, 0, weight, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                     ANTIALIASED_QUALITY, VARIABLE_PITCH, face);
}

// A square 32-bit DIB section selected into its own memory DC, so that a test draws through GDI
// and reads the result through pixels. 32-bit rows need no padding, so pixel x, y is pixels[y *
// size + x].
struct Dib {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ oldBitmap = nullptr;
  DWORD* pixels = nullptr;
  int size = 0;
  explicit Dib(int s) : size(s) {
    dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = s;
    // The negative height makes the rows run top-down. With a positive one row 0 would be the
    // bottom of the picture, and the tests' y coordinates would be mirrored.
    info.bmiHeader.biHeight = -s;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    pixels = static_cast<DWORD*>(bits);
    oldBitmap = SelectObject(dc, bitmap);
  }
  ~Dib() {
    // The bitmap has to leave the DC before it is deleted, because GDI does not delete a bitmap
    // that is still selected. The memory behind pixels goes with the bitmap.
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
};

TEST(Gdi, ArialIsFoundWithThePlatformsCellMetrics) {
  HDC dc = CreateCompatibleDC(nullptr);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 96);
  // 12 points at 96 dots per inch: -MulDiv(12, 96, 72) = -16.
  EXPECT_EQ(-MulDiv(12, GetDeviceCaps(dc, LOGPIXELSY), 72), -16);
  HFONT font = MakeFont(-16, FW_BOLD, "Arial");
  ASSERT_NE(font, nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  char face[64] = "";
  // Reports the face the mapper settled on, not the one asked for: a request for Arial ends at
  // Liberation Sans, so the widths below are measured with that font.
  GetTextFaceA(dc, sizeof(face), face);
  EXPECT_STREQ(face, "Liberation Sans");
  TEXTMETRICA tm{};
  ASSERT_TRUE(GetTextMetricsA(dc, &tm));
  SIZE space{}, wide{}, narrow{}, pair{};
  ASSERT_TRUE(GetTextExtentPoint32A(dc, " ", 1, &space));
  GetTextExtentPoint32A(dc, "W", 1, &wide);
  GetTextExtentPoint32A(dc, "i", 1, &narrow);
  GetTextExtentPoint32A(dc, "Wi", 2, &pair);
  EXPECT_EQ(space.cy, tm.tmAscent + tm.tmDescent);  // cell height
  EXPECT_EQ(space.cy, 18);  // Arial's Windows ascent and descent at a 16-pixel em
  // Tells a proportional face from a fixed-pitch fallback, where both widths would be equal.
  EXPECT_GT(wide.cx, 2 * narrow.cx);
  EXPECT_EQ(pair.cx, wide.cx + narrow.cx);  // advance widths add up
  EXPECT_EQ(space.cx, 4);
  SelectObject(dc, old);
  EXPECT_TRUE(DeleteObject(font));
  DeleteDC(dc);
}

TEST(Gdi, OpaqueTextPaintsItsCellWithAntialiasedGreys) {
  Dib dib(64);
  // The marker's channels differ (0x12, 0x34, 0x56), so a pixel inside the cell that was never
  // painted fails the red-equals-blue check below, and one outside that changed shows up in the
  // count.
  std::fill(dib.pixels, dib.pixels + 64 * 64, 0x00123456);
  HFONT font = MakeFont(-16, FW_BOLD, "Arial");
  HGDIOBJ old = SelectObject(dib.dc, font);
  SetTextColor(dib.dc, RGB(255, 255, 255));
  SetBkColor(dib.dc, RGB(0, 0, 0));
  // Zero is TA_LEFT | TA_TOP | TA_NOUPDATECP, so the point 10, 5 given to ExtTextOutA is the
  // cell's top-left corner. The inCell test depends on that.
  SetTextAlign(dib.dc, 0);
  SIZE cell{};
  GetTextExtentPoint32A(dib.dc, "A", 1, &cell);
  // No rectangle is passed, so the opaque fill covers the text's own cell: x from 10 up to 10 +
  // cell.cx, y from 5 up to 5 + cell.cy.
  ASSERT_TRUE(ExtTextOutA(dib.dc, 10, 5, ETO_OPAQUE, nullptr, "A", 1, nullptr));
  std::set<DWORD> greys;
  int outside = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      DWORD p = dib.pixels[y * 64 + x];
      bool inCell = x >= 10 && x < 10 + cell.cx && y >= 5 && y < 5 + cell.cy;
      if (!inCell) {
        // Stray pixels are counted rather than checked one by one, so a misplaced cell gives one
        // failure and not thousands.
        outside += p != 0x00123456;
        continue;
      }
      EXPECT_EQ((p >> 16) & 0xFF, p & 0xFF);  // white on black: every channel agrees
      greys.insert(p & 0xFF);
    }
  EXPECT_EQ(outside, 0);
  EXPECT_TRUE(greys.count(0));    // background painted
  EXPECT_TRUE(greys.count(255));  // solid stems
  // One-bit rendering would give just the two values 0 and 255; more than four means at least
  // three levels in between.
  EXPECT_GT(greys.size(), 4u);    // and antialiased edges
  SelectObject(dib.dc, old);
  DeleteObject(font);
}

TEST(Gdi, DrawTextPlacesAndMeasures) {
  Dib dib(200);
  HFONT font = MakeFont(-16, FW_NORMAL, "Arial");
  SelectObject(dib.dc, font);
  std::fill(dib.pixels, dib.pixels + 200 * 200, 0x00FFFFFF);
  RECT measure{0, 0, 0, 0};
  // DT_CALCRECT draws nothing. It widens the rectangle to the text and returns the height, so the
  // pixels are still white when the real drawing starts.
  int height = DrawTextA(dib.dc, "Loading... Please wait", -1, &measure, DT_CALCRECT | DT_SINGLELINE);
  SIZE extent{};
  GetTextExtentPoint32A(dib.dc, "Loading... Please wait", 22, &extent);
  EXPECT_EQ(measure.right, extent.cx);
  EXPECT_EQ(height, extent.cy);
  RECT box{0, 0, 200, 200};
  DrawTextA(dib.dc, "Loading... Please wait", -1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  // The ink lies in a band around the middle, centred horizontally.
  int top = 200, bottom = -1, left = 200, right = -1;
  // The bounds start inside out (top 200, bottom -1), so the first dark pixel replaces them all.
  // If nothing was drawn bottom stays -1, which the assertion after the loop catches before the
  // averages are used.
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x)
      if ((dib.pixels[y * 200 + x] & 0xFF) < 128) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
        left = std::min(left, x);
        right = std::max(right, x);
      }
  ASSERT_GE(bottom, 0);
  // DrawTextA centres the cell, not the ink. Ascenders and descenders fill the cell unevenly,
  // hence the wider tolerance vertically than horizontally.
  EXPECT_NEAR((top + bottom) / 2.0, 100, 6);
  EXPECT_NEAR((left + right) / 2.0, 100, 3);
  RECT wrapped{0, 0, 30, 0};  // narrower than any two words
  // At 30 pixels each of the three words gets its own line, so the height is three line heights.
  EXPECT_EQ(DrawTextA(dib.dc, "one two three", -1, &wrapped, DT_CALCRECT | DT_WORDBREAK), 3 * extent.cy);
  EXPECT_EQ(DrawTextA(dib.dc, "&File", -1, &measure, DT_CALCRECT | DT_SINGLELINE), extent.cy);
  DeleteObject(font);
}

TEST(Gdi, WindowDcDrawsIntoTheClientArea) {
  // The pixels are read back through the headless backend, so the test means nothing on another
  // one.
  ASSERT_TRUE(scanblur::headless::IsActive());
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = "Gdi Window";
  RegisterClassA(&wc);
  HWND window = CreateWindowA("Gdi Window", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
  HDC dc = GetDC(window);
  RECT client;
  GetClientRect(window, &client);
  DrawTextA(dc, "Loading... Please wait", -1, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  ReleaseDC(window, dc);
  int w = 0, h = 0;
  scanblur::headless::ClientPixels(window, &w, &h);
  EXPECT_EQ(w, client.right);
  EXPECT_EQ(h, client.bottom);
  // Fetches the pixels anew on each call, so it sees the window's present picture. White
  // background has 255 in the low byte and is not counted; black text is.
  auto darkPixels = [&] {
    int dark = 0;
    for (DWORD p : scanblur::headless::ClientPixels(window, nullptr, nullptr)) dark += (p & 0xFF) < 100;
    return dark;
  };
  EXPECT_GT(darkPixels(), 50);  // the system font's black text
  // Placing the window where it is (as device creation does) keeps the picture; a new size erases it.
  RECT outer;
  GetWindowRect(window, &outer);
  SetWindowPos(window, HWND_NOTOPMOST, outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top, SWP_SHOWWINDOW);
  EXPECT_GT(darkPixels(), 50);
  // The outer size goes from 300 by 200 to 320 by 220. The class brush is white, so an erased
  // client area has no dark pixel left.
  SetWindowPos(window, nullptr, 0, 0, 320, 220, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_EQ(darkPixels(), 0);
  DestroyWindow(window);
}

TEST(Gdi, ArrowCursorIsAMonochromeMaskWithItsHotSpotAtTheTip) {
  HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
  ASSERT_NE(arrow, nullptr);
  EXPECT_EQ(LoadCursorA(nullptr, IDC_ARROW), arrow);  // shared
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(arrow, &info));
  EXPECT_FALSE(info.fIcon);
  EXPECT_EQ(info.xHotspot, 0u);
  EXPECT_EQ(info.yHotspot, 0u);
  // Without a colour bitmap the mask holds both halves, one above the other: 32 rows of AND bits,
  // then 32 rows of XOR bits. That is why it is 64 high for a 32-pixel cursor.
  EXPECT_EQ(info.hbmColor, nullptr);
  BITMAP bm{};
  ASSERT_EQ(GetObjectA(info.hbmMask, sizeof(bm), &bm), static_cast<int>(sizeof(bm)));
  EXPECT_EQ(bm.bmWidth, 32);
  EXPECT_EQ(bm.bmHeight, 64);
  EXPECT_EQ(bm.bmBitsPixel, 1);
  // Read as 32-bit bottom-up rows, as the device cursor conversion does.
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = 32;
  bi.bmiHeader.biHeight = 64;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  std::vector<DWORD> rows(32 * 64);
  HGDIOBJ old = SelectObject(dc, info.hbmMask);
  EXPECT_EQ(GetDIBits(dc, info.hbmMask, 0, 64, rows.data(), &bi, DIB_RGB_COLORS), 64);
  SelectObject(dc, old);
  // The positive biHeight puts the bottom row first, so bitmap row y is at 63 - y. The AND half is
  // on top: point 2, 5 is element 58 * 32 + 2 = 1858.
  auto andBit = [&](int x, int y) { return rows[static_cast<size_t>((63 - y) * 32 + x)] != 0; };
  // XOR row y is bitmap row 32 + y, which lands at 63 - (32 + y) = 31 - y. Point 2, 5 is element
  // 26 * 32 + 2 = 834.
  auto xorBit = [&](int x, int y) { return rows[static_cast<size_t>((31 - y) * 32 + x)] != 0; };
  // The bit pairs decide the pixel: AND 0 with XOR 0 is black, AND 0 with XOR 1 is white, AND 1
  // with XOR 0 leaves the screen as it is.
  EXPECT_FALSE(andBit(0, 0));  // the tip is opaque black
  EXPECT_FALSE(xorBit(0, 0));
  EXPECT_FALSE(andBit(2, 5));  // inside: opaque white
  EXPECT_TRUE(xorBit(2, 5));
  EXPECT_TRUE(andBit(31, 0));  // far corner: transparent
  EXPECT_TRUE(andBit(0, 31));
  // GetIconInfo hands out bitmap copies that the caller must delete. The arrow itself is shared
  // and is not destroyed.
  DeleteObject(info.hbmMask);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
}

TEST(Gdi, IconResourceLoadsAsAColourIcon) {
  HICON icon = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDI_MAIN_ICON));
  ASSERT_NE(icon, nullptr);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(icon, &info));
  EXPECT_TRUE(info.fIcon);
  ASSERT_NE(info.hbmColor, nullptr);
  BITMAP bm{};
  GetObjectA(info.hbmColor, sizeof(bm), &bm);
  EXPECT_EQ(bm.bmWidth, 32);
  EXPECT_EQ(bm.bmHeight, 32);
  EXPECT_EQ(bm.bmBitsPixel, 32);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  EXPECT_EQ(LoadIconA(nullptr, MAKEINTRESOURCEA(9999)), nullptr);
  EXPECT_NE(LoadIconA(nullptr, IDI_APPLICATION), nullptr);
}

TEST(Gdi, BadCallsFailWithoutHarm) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  // A negative width is invalid, unlike a negative height, which only flips the row order.
  info.bmiHeader.biWidth = -5;
  info.bmiHeader.biHeight = 10;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  // Starts out non-null so that the check below proves the failing call clears it.
  void* bits = reinterpret_cast<void*>(1);
  EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
  EXPECT_EQ(bits, nullptr);
  EXPECT_FALSE(GetTextExtentPoint32A(nullptr, "x", 1, nullptr));
  EXPECT_FALSE(ExtTextOutA(reinterpret_cast<HDC>(0x99), 0, 0, 0, nullptr, "x", 1, nullptr));
  EXPECT_EQ(SelectObject(nullptr, GetStockObject(WHITE_BRUSH)), nullptr);
  EXPECT_FALSE(DeleteDC(nullptr));
  // A stock object survives deletion.
  EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_BRUSH)));
  // GetObjectType returns 0 for a handle that is no longer an object.
  EXPECT_NE(GetObjectType(GetStockObject(WHITE_BRUSH)), 0u);
}

}  // namespace
