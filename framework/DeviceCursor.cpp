/*
 * Turns a window cursor into a 32-bit surface and gives it to the Direct3D device. The icon's mask
 * and colour bitmaps are read into memory as bottom-up rows, then merged into a top-down surface
 * with alpha, optionally with a small mark in the top-left corner. Every exit goes through one
 * cleanup routine that frees whatever has been acquired so far.
 */
#include "framework/DeviceCursor.h"

#include <vector>

namespace {

// Five rows of twelve pixels, read from bit 15 down.
const WORD kMarkRows[5] = {0xCCC0, 0xA2A0, 0xA4A0, 0xA2A0, 0xCCC0};

// Reads `rows` rows of a bitmap as 32-bit bottom-up DIB rows; false when no context is to be had.
bool ReadBitmapRows(HDC screen, HBITMAP bitmap, LONG width, LONG maskHeight, UINT rows, HDC* memory,
                    std::vector<DWORD>* pixels) {
  *memory = CreateCompatibleDC(screen);
  // The context goes back through the pointer, and the caller has to delete it.
  if (!*memory) return false;
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = maskHeight;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  HGDIOBJ previous = SelectObject(*memory, bitmap);
  GetDIBits(*memory, bitmap, 0, rows, pixels->data(), &info, DIB_RGB_COLORS);
  // The bitmap must be deselected before the caller's cleanup, since DeleteObject fails on a
  // bitmap still selected into a context.
  SelectObject(*memory, previous);
  return true;
}

}  // namespace

HRESULT SetDeviceCursorFromIcon(IDirect3DDevice9* device, HCURSOR cursor, BOOL addMark) {
  // Early exits report this value unless they store a more specific one first.
  HRESULT result = E_FAIL;
  ICONINFO iconInfo = {};
  HDC screen = nullptr, maskMemory = nullptr, colourMemory = nullptr;
  IDirect3DSurface9* surface = nullptr;
  std::vector<DWORD> maskRows, colourRows;

  // Relies on every handle starting out null, so it can run at any stage. The two icon bitmaps are
  // copies made by GetIconInfo and belong to this function.
  auto cleanUp = [&] {
    if (iconInfo.hbmMask) DeleteObject(iconInfo.hbmMask);
    if (iconInfo.hbmColor) DeleteObject(iconInfo.hbmColor);
    if (screen) ReleaseDC(nullptr, screen);
    if (maskMemory) DeleteDC(maskMemory);
    if (colourMemory) DeleteDC(colourMemory);
    if (surface) surface->Release();
    return result;
  };

  if (!device || !GetIconInfo(cursor, &iconInfo)) return cleanUp();

  BITMAP maskBitmap = {};
  if (GetObjectA(iconInfo.hbmMask, sizeof maskBitmap, &maskBitmap) == 0) return cleanUp();
  const LONG width = maskBitmap.bmWidth;
  const LONG maskHeight = maskBitmap.bmHeight;
  const bool monochrome = iconInfo.hbmColor == nullptr;
  // A monochrome cursor stacks two masks in one bitmap, the AND mask above the XOR mask, so a mask
  // 64 rows high describes a cursor 32 rows high.
  const LONG height = monochrome ? (LONG)((DWORD)maskHeight / 2) : maskHeight;
  if (width <= 0 || height <= 0) return cleanUp();

  HRESULT hr = device->CreateOffscreenPlainSurface((UINT)width, (UINT)height, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH,
                                                   &surface, nullptr);
  if (FAILED(hr)) {
    result = hr;
    return cleanUp();
  }

  maskRows.assign((size_t)width * (size_t)maskHeight, 0);
  screen = GetDC(nullptr);
  if (!ReadBitmapRows(screen, iconInfo.hbmMask, width, maskHeight, (UINT)maskHeight, &maskMemory, &maskRows)) {
    result = E_FAIL;
    return cleanUp();
  }
  if (!monochrome) {
    colourRows.assign((size_t)width * (size_t)height, 0);
    if (!ReadBitmapRows(screen, iconInfo.hbmColor, width, maskHeight, (UINT)height, &colourMemory, &colourRows)) {
      result = E_FAIL;
      return cleanUp();
    }
  }

  D3DLOCKED_RECT locked = {};
  hr = surface->LockRect(&locked, nullptr, 0);
  if (FAILED(hr) || !locked.pBits) {
    result = FAILED(hr) ? hr : E_FAIL;
    return cleanUp();
  }

  for (LONG y = 0; y < height; ++y) {
    // Rows are stepped by the pitch, which may be larger than width times four bytes.
    DWORD* out = (DWORD*)((BYTE*)locked.pBits + (size_t)y * (size_t)locked.Pitch);
    // Rows are stored bottom-up. With a monochrome mask of 64 rows and y = 0, the colour comes
    // from stored row 31, the top of the XOR half, and the mask from stored row 63, the top of the
    // AND half.
    const DWORD* colourRow = monochrome ? &maskRows[(size_t)(height - 1 - y) * width]
                                        : &colourRows[(size_t)(height - 1 - y) * width];
    const DWORD* maskRow = monochrome ? &maskRows[(size_t)(maskHeight - 1 - y) * width]
                                      : &maskRows[(size_t)(height - 1 - y) * width];
    for (LONG x = 0; x < width; ++x) {
      // A zero mask pixel shows the colour at full opacity; any other becomes fully transparent,
      // whatever its colour.
      DWORD pixel = maskRow[x] == 0 ? (colourRow[x] | 0xFF000000) : 0;
      // Column 0 tests bit 15 and column 11 tests bit 4. The range checks come first because they
      // guard the table index and the shift. The OR also makes a transparent pixel opaque grey.
      if (addMark && x < 12 && y < 5 && (kMarkRows[y] & (1u << (15 - x)))) pixel |= 0xFF808080;
      out[x] = pixel;
    }
  }
  surface->UnlockRect();

  hr = device->SetCursorProperties(iconInfo.xHotspot, iconInfo.yHotspot, surface);
  result = FAILED(hr) ? hr : S_OK;
  return cleanUp();
}
