// Internal: GDI objects (device contexts, bitmaps, brushes, pens, fonts) and the surfaces they draw on.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/gdi.h"
#include "platform/win32/user.h"

namespace scanblur {
namespace gdi {

class FontInstance;

struct Bitmap {
  int width = 0;
  int height = 0;
  int bitsPerPixel = 32;  // 1 or 32
  bool dibSection = false;
  bool bottomUp = false;  // row 0 of the memory is the bottom row
  int stride = 0;         // bytes per memory row
  std::vector<BYTE> storage;
  BYTE* bits = nullptr;
  BITMAPINFOHEADER header{};

  BYTE* Row(int y) { return bits + static_cast<size_t>(bottomUp ? height - 1 - y : y) * static_cast<size_t>(stride); }
  bool Pixel1(int x, int y) { return (Row(y)[x >> 3] >> (7 - (x & 7))) & 1; }
  void SetPixel1(int x, int y, bool on) {
    BYTE& b = Row(y)[x >> 3];
    BYTE bit = static_cast<BYTE>(0x80 >> (x & 7));
    b = on ? static_cast<BYTE>(b | bit) : static_cast<BYTE>(b & ~bit);
  }
};

struct Brush {
  COLORREF color = 0;
  bool hollow = false;
};

struct Pen {
  COLORREF color = 0;
  int style = PS_SOLID;
  int width = 1;
};

struct Font {
  LOGFONTA logFont{};
  std::shared_ptr<FontInstance> instance;
};

struct DeviceContext {
  bool memory = false;
  HWND window = nullptr;  // window DCs draw into the window's client pixels
  HDC handle = nullptr;
  HGDIOBJ bitmap = nullptr;
  HGDIOBJ font = nullptr;
  HGDIOBJ brush = nullptr;
  HGDIOBJ pen = nullptr;
  COLORREF textColor = RGB(0, 0, 0);
  COLORREF backColor = RGB(255, 255, 255);
  int backMode = OPAQUE;
  UINT textAlign = TA_LEFT | TA_TOP;
  int mapMode = MM_TEXT;
  POINT position{0, 0};
  bool drew = false;
};

// A 32-bit X8R8G8B8 drawing target, row by row top-down.
struct Surface {
  int width = 0;
  int height = 0;
  Bitmap* bitmap = nullptr;          // memory DCs
  std::vector<DWORD>* pixels = nullptr;  // window DCs (top-down, width DWORDs a row)
  DWORD* Row(int y) {
    if (pixels) return pixels->data() + static_cast<size_t>(y) * static_cast<size_t>(width);
    return reinterpret_cast<DWORD*>(bitmap->Row(y));
  }
  bool Valid() const { return width > 0 && height > 0 && (pixels || (bitmap && bitmap->bitsPerPixel == 32)); }
};

DeviceContext* LookupDC(HDC dc);
Bitmap* LookupBitmap(HGDIOBJ object);
Brush* LookupBrush(HGDIOBJ object);
Font* LookupFont(HGDIOBJ object);
// The surface a DC draws on (invalid when nothing drawable is selected).
Surface SurfaceOf(DeviceContext& dc);
// The font selected into a DC (the system font by default).
std::shared_ptr<FontInstance> FontOf(DeviceContext& dc);
HBITMAP NewBitmap(std::unique_ptr<Bitmap> bitmap);
void FillSurface(Surface& surface, const RECT& rect, COLORREF color);
// Marks a window DC's drawing as finished, so the backend shows it.
void FlushWindowDC(DeviceContext& dc);

inline DWORD ToPixel(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

}  // namespace gdi
}  // namespace scanblur
