// GDI objects and device contexts: the handle table, stock objects, selection, bitmaps and DIB
// sections (32-bit and monochrome), DIB transfers, fills and blits, window and memory DCs.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/win32/kernel.h"
#include "platform/win32/gdi/font.h"
#include "platform/win32/gdi/objects.h"
#include "platform/win32/kernel.h"
#include "platform/win32/wm/core.h"

namespace scanblur {
namespace gdi {
namespace {

// Holds the GDI objects in one handle table and implements the drawing calls that work on them.
// Find turns a handle into an Object, and the Lookup functions also check its kind. A device
// context stores only the handles of its selected bitmap, font, brush and pen, which drawing calls
// resolve afresh. SurfaceOf then gives them the pixels of the window or bitmap, they write with
// clipping, and they set drew, from which FlushWindowDC knows that the backend must be told.
// InitStock has to run before stock handles are used; NewDC and GetStockObject see to that.
enum class Kind { DC, Bitmap, Brush, Pen, Font };

// One table entry, which owns its object. Only the pointer that matches kind is set; the others
// stay null.
struct Object {
  Kind kind = Kind::DC;
  // A stock object survives DeleteObject, may be selected into several DCs at once and isn't
  // counted by GetGuiResources.
  bool stock = false;
  std::unique_ptr<DeviceContext> dc;
  std::unique_ptr<Bitmap> bitmap;
  std::unique_ptr<Brush> brush;
  std::unique_ptr<Pen> pen;
  std::unique_ptr<Font> font;
};

struct Table {
  std::recursive_mutex mutex;
  // A std::map doesn't move its entries, so a pointer from Find stays good while other objects are
  // added, until its own entry is erased.
  std::map<ULONG_PTR, Object> objects;
  // Handles start far above 31, because brush handles from 1 to 31 mean system colours.
  ULONG_PTR next = 0x40000000;
  HGDIOBJ stock[20] = {};
  // Filled one by one by GetSysColorBrush when a colour is first asked for.
  HGDIOBJ sysColorBrushes[32] = {};
  HBITMAP defaultBitmap = nullptr;  // the 1x1 monochrome bitmap of a new memory DC
};

Table& GetTable() {
  static Table* table = new Table;
  return *table;
}

// Takes the object over and gives it the next number, which is not reused later. A device context
// is told its own handle here.
HGDIOBJ Add(Object object) {
  Table& t = GetTable();
  t.next += 4;
  ULONG_PTR handle = t.next;
  if (object.dc) object.dc->handle = reinterpret_cast<HDC>(handle);
  t.objects.emplace(handle, std::move(object));
  return reinterpret_cast<HGDIOBJ>(handle);
}

// Accepts any kind of object, so callers must check kind or the pointer they need. Null and
// deleted handles give null.
Object* Find(HGDIOBJ handle) {
  if (!handle) return nullptr;
  Table& t = GetTable();
  auto it = t.objects.find(reinterpret_cast<ULONG_PTR>(handle));
  return it == t.objects.end() ? nullptr : &it->second;
}

HGDIOBJ MakeBrush(COLORREF color, bool hollow, bool stock) {
  Object o;
  o.kind = Kind::Brush;
  o.stock = stock;
  o.brush = std::make_unique<Brush>();
  o.brush->color = color;
  o.brush->hollow = hollow;
  return Add(std::move(o));
}

HGDIOBJ MakePen(COLORREF color, int style, bool stock) {
  Object o;
  o.kind = Kind::Pen;
  o.stock = stock;
  o.pen = std::make_unique<Pen>();
  o.pen->color = color;
  o.pen->style = style;
  return Add(std::move(o));
}

// Goes through the public CreateFontA, which knows nothing of stock objects, and marks the result
// afterwards.
HGDIOBJ MakeStockFont(int height, int weight, const char* face, bool fixed) {
  HGDIOBJ font = CreateFontA(height, 0, 0, 0, weight, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                             DEFAULT_QUALITY, fixed ? FIXED_PITCH : VARIABLE_PITCH, face);
  if (Object* o = Find(font)) o->stock = true;
  return font;
}

void InitStock() {
  Table& t = GetTable();
  // The white brush is the first slot filled, and so serves as the sign that the set-up has been
  // done.
  if (t.stock[WHITE_BRUSH]) return;
  t.stock[WHITE_BRUSH] = MakeBrush(RGB(255, 255, 255), false, true);
  t.stock[LTGRAY_BRUSH] = MakeBrush(RGB(192, 192, 192), false, true);
  t.stock[GRAY_BRUSH] = MakeBrush(RGB(128, 128, 128), false, true);
  t.stock[DKGRAY_BRUSH] = MakeBrush(RGB(64, 64, 64), false, true);
  t.stock[BLACK_BRUSH] = MakeBrush(RGB(0, 0, 0), false, true);
  t.stock[NULL_BRUSH] = MakeBrush(0, true, true);
  t.stock[WHITE_PEN] = MakePen(RGB(255, 255, 255), PS_SOLID, true);
  t.stock[BLACK_PEN] = MakePen(RGB(0, 0, 0), PS_SOLID, true);
  t.stock[NULL_PEN] = MakePen(0, PS_NULL, true);
  t.stock[DC_BRUSH] = MakeBrush(RGB(255, 255, 255), false, true);
  t.stock[DC_PEN] = MakePen(RGB(0, 0, 0), PS_SOLID, true);
  // The system font is a bold sans-serif face with 16-pixel cells, as the platform's.
  t.stock[SYSTEM_FONT] = MakeStockFont(16, FW_BOLD, "System", false);
  // Some slots share one handle instead of having an object of their own.
  t.stock[DEVICE_DEFAULT_FONT] = t.stock[SYSTEM_FONT];
  // A negative height asks for the character height without the internal leading; a positive one,
  // as for the system font, asks for the cell height.
  t.stock[DEFAULT_GUI_FONT] = MakeStockFont(-11, FW_NORMAL, "MS Shell Dlg", false);
  t.stock[ANSI_VAR_FONT] = MakeStockFont(-11, FW_NORMAL, "MS Sans Serif", false);
  t.stock[ANSI_FIXED_FONT] = MakeStockFont(-13, FW_NORMAL, "Courier New", true);
  t.stock[OEM_FIXED_FONT] = t.stock[ANSI_FIXED_FONT];
  t.stock[SYSTEM_FIXED_FONT] = t.stock[ANSI_FIXED_FONT];
  auto bitmap = std::make_unique<Bitmap>();
  bitmap->width = bitmap->height = 1;
  bitmap->bitsPerPixel = 1;
  bitmap->stride = 2;
  bitmap->storage.assign(2, 0);
  bitmap->bits = bitmap->storage.data();
  t.defaultBitmap = NewBitmap(std::move(bitmap));
  // Marking it stock lets every new memory DC hold this same bitmap, which SelectObject forbids
  // for ordinary ones.
  if (Object* o = Find(t.defaultBitmap)) o->stock = true;
}

// With neither memory nor a window the DC has no bitmap, so SurfaceOf finds no pixels for it. Such
// a DC still answers queries.
HDC NewDC(bool memory, HWND window) {
  InitStock();
  Table& t = GetTable();
  Object o;
  o.kind = Kind::DC;
  o.dc = std::make_unique<DeviceContext>();
  o.dc->memory = memory;
  o.dc->window = window;
  o.dc->font = t.stock[SYSTEM_FONT];
  o.dc->brush = t.stock[WHITE_BRUSH];
  o.dc->pen = t.stock[BLACK_PEN];
  o.dc->bitmap = memory ? t.defaultBitmap : nullptr;
  return reinterpret_cast<HDC>(Add(std::move(o)));
}

// Walks the whole table, as objects keep no count of the DCs that hold them.
bool IsSelectedAnywhere(HGDIOBJ object) {
  for (auto& entry : GetTable().objects) {
    DeviceContext* dc = entry.second.dc.get();
    if (dc && (dc->bitmap == object || dc->font == object || dc->brush == object || dc->pen == object)) return true;
  }
  return false;
}

// Bytes per row, padded to 4: 33 monochrome pixels need 8 bytes, and 10 pixels of 32 bits need 40.
int Stride(int width, int bitsPerPixel) { return ((width * bitsPerPixel + 31) / 32) * 4; }

}  // namespace

DeviceContext* LookupDC(HDC dc) {
  Object* o = Find(dc);
  return o && o->kind == Kind::DC ? o->dc.get() : nullptr;
}
Bitmap* LookupBitmap(HGDIOBJ object) {
  Object* o = Find(object);
  return o && o->kind == Kind::Bitmap ? o->bitmap.get() : nullptr;
}
Brush* LookupBrush(HGDIOBJ object) {
  // Win32 lets a small number stand for a brush, the colour index plus one: handle 6 means colour
  // index 5, COLOR_WINDOW. Such values aren't in the table and must be translated first.
  if (reinterpret_cast<ULONG_PTR>(object) <= 31 && object) object = GetSysColorBrush(static_cast<int>(reinterpret_cast<ULONG_PTR>(object)) - 1);
  Object* o = Find(object);
  return o && o->kind == Kind::Brush ? o->brush.get() : nullptr;
}
Font* LookupFont(HGDIOBJ object) {
  Object* o = Find(object);
  return o && o->kind == Kind::Font ? o->font.get() : nullptr;
}

HBITMAP NewBitmap(std::unique_ptr<Bitmap> bitmap) {
  Object o;
  o.kind = Kind::Bitmap;
  o.bitmap = std::move(bitmap);
  return reinterpret_cast<HBITMAP>(Add(std::move(o)));
}

// Looks the pixels up at the time of the call. Don't keep the result beyond one drawing call,
// since the window may be gone or another bitmap selected by the next one.
Surface SurfaceOf(DeviceContext& dc) {
  Surface s;
  if (dc.window) {
    wm::Window* window = wm::LookupWindow(dc.window);
    // A DC can outlive its window. The surface returned is then empty, and callers find that out
    // through Valid.
    if (!window) return s;
    s.pixels = &wm::ClientPixels(*window, &s.width, &s.height);
    return s;
  }
  Bitmap* bitmap = LookupBitmap(dc.bitmap);
  if (!bitmap) return s;
  s.bitmap = bitmap;
  s.width = bitmap->width;
  s.height = bitmap->height;
  return s;
}

// Falls back to the system font when the selected font can't be found.
std::shared_ptr<FontInstance> FontOf(DeviceContext& dc) {
  Font* font = LookupFont(dc.font);
  if (!font) {
    InitStock();
    font = LookupFont(GetTable().stock[SYSTEM_FONT]);
  }
  return font ? font->instance : nullptr;
}

void FillSurface(Surface& surface, const RECT& rect, COLORREF color) {
  if (!surface.Valid()) return;
  // Clips to the surface, so callers may pass rectangles that lie partly or wholly outside.
  int left = std::max<int>(0, rect.left), top = std::max<int>(0, rect.top);
  int right = std::min<int>(surface.width, rect.right), bottom = std::min<int>(surface.height, rect.bottom);
  DWORD pixel = ToPixel(color);
  for (int y = top; y < bottom; ++y) {
    DWORD* row = surface.Row(y);
    // The max makes a reversed or fully clipped row empty: with left 10 and right 4, nothing is
    // filled.
    std::fill(row + left, row + std::max(left, right), pixel);
  }
}

// Reports the window's pixels to the backend if something was drawn since the last report. It does
// nothing for memory DCs.
void FlushWindowDC(DeviceContext& dc) {
  if (!dc.window || !dc.drew) return;
  // Cleared so that DeleteDC doesn't report the same drawing a second time.
  dc.drew = false;
  if (wm::Window* window = wm::LookupWindow(dc.window)) wm::GetBackend().ClientPixelsChanged(*window);
}

HGDIOBJ CreateFontObject(const LOGFONTA& logFont, std::shared_ptr<FontInstance> instance) {
  Object o;
  o.kind = Kind::Font;
  o.font = std::make_unique<Font>();
  // The description is kept as it was requested, for GetObjectA to hand back.
  o.font->logFont = logFont;
  o.font->instance = std::move(instance);
  return Add(std::move(o));
}

}  // namespace gdi
}  // namespace scanblur

using namespace scanblur::gdi;

// The given DC isn't consulted. The new one starts with the shared 1 by 1 monochrome bitmap, so a
// bitmap must be selected before drawing is useful.
HDC CreateCompatibleDC(HDC) { return NewDC(true, nullptr); }

BOOL DeleteDC(HDC dc) {
  DeviceContext* context = LookupDC(dc);
  if (!context) return FALSE;
  // Must come before the erase, which frees the context. This is what delivers pixels set by
  // SetPixel that no later call has reported.
  FlushWindowDC(*context);
  GetTable().objects.erase(reinterpret_cast<ULONG_PTR>(dc));
  return TRUE;
}

// Each call makes a new DC, which the caller must release. A null window is accepted, but an
// unknown one isn't.
HDC GetDC(HWND window) {
  scanblur::wm::EnsureBackend();
  if (window && !scanblur::wm::LookupWindow(window)) return nullptr;
  return NewDC(false, window);
}

HDC GetWindowDC(HWND window) { return GetDC(window); }

int ReleaseDC(HWND, HDC dc) {
  DeviceContext* context = LookupDC(dc);
  // Memory DCs are refused here and have to go through DeleteDC.
  if (!context || context->memory) return 0;
  DeleteDC(dc);
  return 1;
}

HDC BeginPaint(HWND handle, LPPAINTSTRUCT paint) {
  scanblur::wm::Window* window = scanblur::wm::LookupWindow(handle);
  if (!window || !paint) return nullptr;
  bool erase = window->needsErase;
  // Both flags are cleared before WM_ERASEBKGND is sent, so a flag set again while the handler
  // runs is kept for the next paint.
  window->needsPaint = false;
  window->needsErase = false;
  *paint = PAINTSTRUCT{};
  paint->hdc = GetDC(handle);
  // The whole client area is reported as needing paint, not just a damaged part.
  GetClientRect(handle, &paint->rcPaint);
  paint->fErase = FALSE;
  // fErase is TRUE only when the handler returned zero, meaning that the program still has to draw
  // the background itself.
  if (erase) paint->fErase = SendMessageA(handle, WM_ERASEBKGND, reinterpret_cast<WPARAM>(paint->hdc), 0) ? FALSE : TRUE;
  return paint->hdc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* paint) {
  if (!paint) return FALSE;
  // Releasing the DC also reports any drawing not yet passed to the backend.
  ReleaseDC(nullptr, paint->hdc);
  return TRUE;
}

// Puts the object in the DC and returns the one it replaces. Callers should keep that and select
// it back, because an object can't be deleted while a DC holds it.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  DeviceContext* context = LookupDC(dc);
  if (!context) return nullptr;
  if (reinterpret_cast<ULONG_PTR>(object) <= 31 && object) object = GetSysColorBrush(static_cast<int>(reinterpret_cast<ULONG_PTR>(object)) - 1);
  Object* o = Find(object);
  if (!o) return nullptr;
  HGDIOBJ previous = nullptr;
  switch (o->kind) {
    case Kind::Bitmap:
      // A window's DC draws on the window's own pixels, so it can't take a bitmap.
      if (!context->memory) return nullptr;
      // A bitmap can be selected into one memory DC at a time.
      for (auto& entry : GetTable().objects)
        if (entry.second.dc && entry.second.dc.get() != context && entry.second.dc->bitmap == object && !o->stock)
          return nullptr;
      previous = context->bitmap;
      context->bitmap = object;
      break;
    case Kind::Font: previous = context->font; context->font = object; break;
    case Kind::Brush: previous = context->brush; context->brush = object; break;
    case Kind::Pen: previous = context->pen; context->pen = object; break;
    case Kind::DC: return nullptr;
  }
  return previous;
}

BOOL DeleteObject(HGDIOBJ object) {
  Object* o = Find(object);
  // A device context isn't deleted here, only by DeleteDC or ReleaseDC.
  if (!o || o->kind == Kind::DC) return FALSE;
  // Reports success without removing anything, so programs may delete stock objects and system
  // colour brushes harmlessly.
  if (o->stock) return TRUE;
  // Objects still selected into a DC are not deleted, as on the platform.
  if (IsSelectedAnywhere(object)) return FALSE;
  GetTable().objects.erase(reinterpret_cast<ULONG_PTR>(object));
  return TRUE;
}

HGDIOBJ GetCurrentObject(HDC dc, UINT type) {
  DeviceContext* context = LookupDC(dc);
  if (!context) return nullptr;
  switch (type) {
    case OBJ_BITMAP: return context->bitmap;
    case OBJ_FONT: return context->font;
    case OBJ_BRUSH: return context->brush;
    case OBJ_PEN: return context->pen;
  }
  return nullptr;
}

// Counts the program's live objects, device contexts included. Stock objects are left out, so
// creating them on first use doesn't look like growth.
DWORD GetGuiResources(HANDLE process, DWORD flags) {
  if (process != GetCurrentProcess() || flags != GR_GDIOBJECTS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  DWORD count = 0;
  for (const auto& entry : GetTable().objects)
    if (!entry.second.stock) ++count;
  return count;
}

DWORD GetObjectType(HGDIOBJ object) {
  Object* o = Find(object);
  if (!o) return 0;
  switch (o->kind) {
    case Kind::DC: return o->dc->memory ? OBJ_MEMDC : OBJ_DC;
    case Kind::Bitmap: return OBJ_BITMAP;
    case Kind::Brush: return OBJ_BRUSH;
    case Kind::Pen: return OBJ_PEN;
    case Kind::Font: return OBJ_FONT;
  }
  return 0;
}

int SaveDC(HDC dc) { return LookupDC(dc) ? 1 : 0; }
BOOL RestoreDC(HDC dc, int) { return LookupDC(dc) ? TRUE : FALSE; }
BOOL GdiFlush() { return TRUE; }

int GetDeviceCaps(HDC dc, int index) {
  DeviceContext* context = LookupDC(dc);
  // Only a memory DC takes its colour depth from the selected bitmap; others report 32 bits.
  Bitmap* bitmap = context && context->memory ? LookupBitmap(context->bitmap) : nullptr;
  int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
  switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY: return 96;
    case BITSPIXEL: return bitmap ? bitmap->bitsPerPixel : 32;
    case PLANES: return 1;
    case HORZRES:
    case DESKTOPHORZRES: return width;
    case VERTRES:
    case DESKTOPVERTRES: return height;
    // Converts pixels to millimetres at 96 per inch, with 25.4 mm to the inch: 1920 pixels give
    // 508 mm.
    case HORZSIZE: return MulDiv(width, 254, 960);
    case VERTSIZE: return MulDiv(height, 254, 960);
    case ASPECTX:
    case ASPECTY: return 36;
    // Win32 reports -1 for devices with more than 8 bits per pixel.
    case NUMCOLORS: return -1;
    case SIZEPALETTE: return 0;
    case VREFRESH: return scanblur::wm::GetBackend().RefreshRate();
  }
  return 0;
}

int SetMapMode(HDC dc, int mode) {
  DeviceContext* context = LookupDC(dc);
  // MM_TEXT is 1, so 0 is free to mean failure.
  if (!context || mode < MM_TEXT || mode > MM_ANISOTROPIC) return 0;
  int previous = context->mapMode;
  context->mapMode = mode;  // drawing is in device units whatever the mode
  return previous;
}

int GetMapMode(HDC dc) {
  DeviceContext* context = LookupDC(dc);
  return context ? context->mapMode : 0;
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
  DeviceContext* context = LookupDC(dc);
  if (!context) return CLR_INVALID;
  COLORREF previous = context->textColor;
  // Only the three colour bytes are kept, so a stored colour can't be confused with CLR_INVALID.
  context->textColor = color & 0xFFFFFF;
  return previous;
}
COLORREF GetTextColor(HDC dc) {
  DeviceContext* context = LookupDC(dc);
  return context ? context->textColor : CLR_INVALID;
}
COLORREF SetBkColor(HDC dc, COLORREF color) {
  DeviceContext* context = LookupDC(dc);
  if (!context) return CLR_INVALID;
  COLORREF previous = context->backColor;
  context->backColor = color & 0xFFFFFF;
  return previous;
}
COLORREF GetBkColor(HDC dc) {
  DeviceContext* context = LookupDC(dc);
  return context ? context->backColor : CLR_INVALID;
}
int SetBkMode(HDC dc, int mode) {
  DeviceContext* context = LookupDC(dc);
  // Neither mode has the value 0, which leaves it to signal an error.
  if (!context || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  int previous = context->backMode;
  context->backMode = mode;
  return previous;
}
int GetBkMode(HDC dc) {
  DeviceContext* context = LookupDC(dc);
  return context ? context->backMode : 0;
}
UINT SetTextAlign(HDC dc, UINT align) {
  DeviceContext* context = LookupDC(dc);
  // An alignment of 0 is valid, so failure needs GDI_ERROR instead.
  if (!context) return GDI_ERROR;
  UINT previous = context->textAlign;
  context->textAlign = align;
  return previous;
}
UINT GetTextAlign(HDC dc) {
  DeviceContext* context = LookupDC(dc);
  return context ? context->textAlign : GDI_ERROR;
}

// ---------------------------------------------------------------------------------------------
// Bitmaps

static std::unique_ptr<Bitmap> MakeBitmap(int width, int height, int bitsPerPixel, bool bottomUp) {
  // The size limit also keeps later int arithmetic in range: at most 65536 bytes a row and 2^30
  // bytes in all.
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return nullptr;
  if (bitsPerPixel != 1 && bitsPerPixel != 32) return nullptr;
  auto bitmap = std::make_unique<Bitmap>();
  bitmap->width = width;
  bitmap->height = height;
  bitmap->bitsPerPixel = bitsPerPixel;
  bitmap->bottomUp = bottomUp;
  bitmap->stride = Stride(width, bitsPerPixel);
  bitmap->storage.assign(static_cast<size_t>(bitmap->stride) * static_cast<size_t>(height), 0);
  bitmap->bits = bitmap->storage.data();
  return bitmap;
}

// Makes a bitmap whose pixels the program can write directly. Only uncompressed 32-bit and 1-bit
// formats are taken, and no file mapping.
HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD) {
  // Cleared first, so that every failure below leaves the caller a null pointer.
  if (bits) *bits = nullptr;
  if (!info || section || usage != DIB_RGB_COLORS) return nullptr;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biPlanes != 1) return nullptr;
  if (h.biCompression != BI_RGB || (h.biBitCount != 32 && h.biBitCount != 1)) return nullptr;
  // The most negative LONG has no positive counterpart, so it must be refused before the sign is
  // dropped below.
  if (h.biHeight == 0 || h.biHeight == static_cast<LONG>(0x80000000)) return nullptr;
  int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  // The sign of biHeight gives the row order: -32 means 32 rows stored top-down, 32 means 32 rows
  // stored bottom-up.
  auto bitmap = MakeBitmap(h.biWidth, height, h.biBitCount, h.biHeight > 0);
  if (!bitmap) return nullptr;
  bitmap->dibSection = true;
  bitmap->header = h;
  bitmap->header.biSize = sizeof(BITMAPINFOHEADER);
  bitmap->header.biSizeImage = static_cast<DWORD>(bitmap->storage.size());
  // Read before the bitmap is moved away. The address stays good because only the owning pointer
  // moves, and it ends when the bitmap is deleted.
  void* memory = bitmap->bits;
  HBITMAP handle = NewBitmap(std::move(bitmap));
  if (bits) *bits = memory;
  return handle;
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
  DeviceContext* context = LookupDC(dc);
  // The depth follows the selected bitmap. A fresh memory DC still holds the 1 by 1 monochrome
  // one, so it yields a monochrome bitmap here; pass a window's DC to get 32 bits.
  Bitmap* selected = context && context->memory ? LookupBitmap(context->bitmap) : nullptr;
  int bpp = selected ? selected->bitsPerPixel : 32;
  // A zero size yields a 1 by 1 monochrome bitmap instead of a failure.
  if (width == 0 || height == 0) {
    width = height = 1;
    bpp = 1;
  }
  auto bitmap = MakeBitmap(width, height, bpp, false);
  return bitmap ? NewBitmap(std::move(bitmap)) : nullptr;
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
  if (planes != 1) return nullptr;
  auto bitmap = MakeBitmap(width, height, static_cast<int>(bitsPerPixel), false);
  if (!bitmap) return nullptr;
  if (bits) {
    // Device-dependent rows are WORD aligned.
    int sourceStride = ((width * static_cast<int>(bitsPerPixel) + 15) / 16) * 2;
    const BYTE* source = static_cast<const BYTE*>(bits);
    // The caller's rows are padded to 2 bytes and the bitmap's to 4. For 10 monochrome pixels that
    // is 2 bytes against 4, so only 2 may be read.
    int copy = std::min(sourceStride, bitmap->stride);
    for (int y = 0; y < height; ++y) memcpy(bitmap->Row(y), source + static_cast<size_t>(y) * static_cast<size_t>(sourceStride), static_cast<size_t>(copy));
  }
  return NewBitmap(std::move(bitmap));
}

LONG GetBitmapBits(HBITMAP handle, LONG count, LPVOID bits) {
  Bitmap* bitmap = LookupBitmap(handle);
  if (!bitmap || !bits || count <= 0) return 0;
  int stride = ((bitmap->width * bitmap->bitsPerPixel + 15) / 16) * 2;
  LONG total = 0;
  BYTE* out = static_cast<BYTE*>(bits);
  // Only whole rows are copied: with 4-byte rows and count 5, one row is written and 4 returned.
  for (int y = 0; y < bitmap->height && total + stride <= count; ++y) {
    memcpy(out + total, bitmap->Row(y), static_cast<size_t>(stride));
    total += stride;
  }
  return total;
}

// With a null buffer this returns the size needed; with one that is too small it returns 0 and
// writes nothing.
int GetObjectA(HGDIOBJ object, int count, LPVOID buffer) {
  Object* o = Find(object);
  if (!o) return 0;
  switch (o->kind) {
    case Kind::Bitmap: {
      Bitmap& b = *o->bitmap;
      BITMAP bm{};
      bm.bmType = 0;
      bm.bmWidth = b.width;
      bm.bmHeight = b.height;
      // A DIB section reports its real row size, padded to 4 bytes, since the program can reach
      // its memory. Other bitmaps report the 2-byte padding that GetBitmapBits uses.
      bm.bmWidthBytes = b.dibSection ? b.stride : ((b.width * b.bitsPerPixel + 15) / 16) * 2;
      bm.bmPlanes = 1;
      bm.bmBitsPixel = static_cast<WORD>(b.bitsPerPixel);
      bm.bmBits = b.dibSection ? b.bits : nullptr;
      if (!buffer) return b.dibSection ? sizeof(DIBSECTION) : sizeof(BITMAP);
      // A caller with room for just a BITMAP still gets that much about a DIB section, further
      // down.
      if (b.dibSection && count >= static_cast<int>(sizeof(DIBSECTION))) {
        DIBSECTION ds{};
        ds.dsBm = bm;
        ds.dsBmih = b.header;
        memcpy(buffer, &ds, sizeof(ds));
        return sizeof(DIBSECTION);
      }
      if (count < static_cast<int>(sizeof(BITMAP))) return 0;
      memcpy(buffer, &bm, sizeof(bm));
      return sizeof(BITMAP);
    }
    case Kind::Font:
      if (!buffer) return sizeof(LOGFONTA);
      if (count < static_cast<int>(sizeof(LOGFONTA))) return 0;
      memcpy(buffer, &o->font->logFont, sizeof(LOGFONTA));
      return sizeof(LOGFONTA);
    case Kind::Brush: {
      // Has the layout of a LOGBRUSH, in which style 0 is solid and 1 is hollow.
      struct LogBrush {
        UINT style;
        COLORREF color;
        ULONG_PTR hatch;
      } lb{o->brush->hollow ? 1u : 0u, o->brush->color, 0};
      if (!buffer) return sizeof(lb);
      if (count < static_cast<int>(sizeof(lb))) return 0;
      memcpy(buffer, &lb, sizeof(lb));
      return sizeof(lb);
    }
    default: return 0;
  }
}

// Reads a row of a bitmap as 32-bit pixels (monochrome bits become black and white).
static void ReadRow32(Bitmap& b, int y, DWORD* out) {
  // The output must have room for the bitmap's full width.
  if (b.bitsPerPixel == 32) {
    memcpy(out, b.Row(y), static_cast<size_t>(b.width) * 4);
  } else {
    for (int x = 0; x < b.width; ++x) out[x] = b.Pixel1(x, y) ? 0x00FFFFFF : 0;
  }
}

static void WriteRow32(Bitmap& b, int y, const DWORD* in) {
  if (b.bitsPerPixel == 32) {
    memcpy(b.Row(y), in, static_cast<size_t>(b.width) * 4);
  } else {
    // Light pixels become 1 bits, dark pixels 0 bits.
    for (int x = 0; x < b.width; ++x) {
      DWORD p = in[x];
      // The weights add up to 100, hence the threshold of 128 * 100. Pure green gives 255 * 59 =
      // 15045 and becomes 1; pure red gives 7650 and becomes 0.
      int luminance = ((p >> 16) & 0xFF) * 30 + ((p >> 8) & 0xFF) * 59 + (p & 0xFF) * 11;
      b.SetPixel1(x, y, luminance >= 128 * 100);
    }
  }
}

// Works in two ways: with null bits it describes the bitmap in the header, otherwise it converts
// scan lines to the format the header asks for. The DC is only checked for being valid.
int GetDIBits(HDC dc, HBITMAP handle, UINT startScan, UINT scanLines, LPVOID bits, LPBITMAPINFO info, UINT usage) {
  Bitmap* bitmap = LookupBitmap(handle);
  if (!LookupDC(dc) || !bitmap || !info || usage != DIB_RGB_COLORS) return 0;
  BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biSize < sizeof(BITMAPINFOHEADER)) return 0;
  if (!bits) {
    // Fill in the bitmap's own format.
    h.biWidth = bitmap->width;
    // The positive height describes a bottom-up DIB, so a caller who passes this header back gets
    // bottom-up rows.
    h.biHeight = bitmap->height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(bitmap->bitsPerPixel);
    h.biCompression = BI_RGB;
    h.biSizeImage = static_cast<DWORD>(Stride(bitmap->width, bitmap->bitsPerPixel) * bitmap->height);
    if (bitmap->bitsPerPixel == 1) {
      info->bmiColors[0] = RGBQUAD{0, 0, 0, 0};
    }
    return bitmap->height;
  }
  if (h.biBitCount != 32 && h.biBitCount != 1) return 0;
  if (h.biCompression != BI_RGB || h.biPlanes != 1 || h.biWidth <= 0) return 0;
  int height = bitmap->height;
  bool bottomUp = h.biHeight > 0;
  // The requested width may differ from the bitmap's: extra columns are filled with 0 and missing
  // ones cut off.
  int outWidth = h.biWidth;
  int outStride = Stride(outWidth, h.biBitCount);
  if (startScan >= static_cast<UINT>(height)) return 0;
  // Limits the request to what is left: with 10 rows, a start of 8 and 5 lines wanted, 2 are
  // delivered.
  UINT lines = std::min<UINT>(scanLines, static_cast<UINT>(height) - startScan);
  std::vector<DWORD> row(static_cast<size_t>(bitmap->width));
  BYTE* out = static_cast<BYTE*>(bits);
  for (UINT i = 0; i < lines; ++i) {
    // Scan line n of a bottom-up DIB is bitmap row height - 1 - n; of a top-down DIB, row n.
    UINT scan = startScan + i;
    // With 10 rows, scan 0 of a bottom-up DIB is row 9.
    int y = bottomUp ? height - 1 - static_cast<int>(scan) : static_cast<int>(scan);
    ReadRow32(*bitmap, y, row.data());
    // Placed by i and not by scan, since the caller's buffer begins with line startScan.
    BYTE* dest = out + static_cast<size_t>(i) * static_cast<size_t>(outStride);
    if (h.biBitCount == 32) {
      DWORD* d = reinterpret_cast<DWORD*>(dest);
      for (int x = 0; x < outWidth; ++x) d[x] = x < bitmap->width ? (row[static_cast<size_t>(x)] & 0x00FFFFFF) : 0;
    } else {
      // The loop below only sets bits, so the row has to be zero beforehand.
      memset(dest, 0, static_cast<size_t>(outStride));
      // Here every colour but black becomes a 1 bit, unlike WriteRow32, which goes by brightness.
      for (int x = 0; x < outWidth && x < bitmap->width; ++x)
        if (row[static_cast<size_t>(x)] & 0x00FFFFFF) dest[x >> 3] |= static_cast<BYTE>(0x80 >> (x & 7));
    }
  }
  if (h.biBitCount == 1) {
    info->bmiColors[0] = RGBQUAD{0, 0, 0, 0};
  }
  h.biSizeImage = static_cast<DWORD>(outStride) * lines;
  return static_cast<int>(lines);
}

// Reads scan line 'scan' of a source DIB as 32-bit pixels.
static bool DibRow(const BITMAPINFO* info, const void* bits, UINT scan, std::vector<DWORD>* out) {
  const BITMAPINFOHEADER& h = info->bmiHeader;
  int width = h.biWidth;
  // The source rows must be padded to 4 bytes, as in any DIB.
  int stride = Stride(width, h.biBitCount);
  const BYTE* row = static_cast<const BYTE*>(bits) + static_cast<size_t>(scan) * static_cast<size_t>(stride);
  out->assign(static_cast<size_t>(width), 0);
  if (h.biBitCount == 32) {
    memcpy(out->data(), row, static_cast<size_t>(width) * 4);
  } else if (h.biBitCount == 24) {
    // The bytes are stored blue, green, red, so blue ends up in the low byte of the pixel.
    for (int x = 0; x < width; ++x)
      (*out)[static_cast<size_t>(x)] = row[x * 3] | (row[x * 3 + 1] << 8) | (row[x * 3 + 2] << 16);
  } else if (h.biBitCount == 1) {
    const RGBQUAD* colors = info->bmiColors;
    for (int x = 0; x < width; ++x) {
      // A monochrome bit is an index into the DIB's own two colours, which needn't be black and
      // white.
      const RGBQUAD& c = colors[(row[x >> 3] >> (7 - (x & 7))) & 1];
      (*out)[static_cast<size_t>(x)] = c.rgbBlue | (c.rgbGreen << 8) | (c.rgbRed << 16);
    }
  } else {
    // Other depths aren't supported, and the callers then return 0.
    return false;
  }
  return true;
}

int SetDIBits(HDC, HBITMAP handle, UINT startScan, UINT scanLines, const void* bits, const BITMAPINFO* info, UINT usage) {
  Bitmap* bitmap = LookupBitmap(handle);
  if (!bitmap || !bits || !info || usage != DIB_RGB_COLORS || info->bmiHeader.biCompression != BI_RGB) return 0;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biWidth <= 0 || h.biHeight == 0) return 0;
  int dibHeight = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  bool bottomUp = h.biHeight > 0;
  std::vector<DWORD> row, target(static_cast<size_t>(bitmap->width));
  int done = 0;
  for (UINT i = 0; i < scanLines; ++i) {
    UINT scan = startScan + i;
    // Lines beyond the DIB's stated height end the copy, even if scanLines promises more.
    if (scan >= static_cast<UINT>(dibHeight)) break;
    int y = bottomUp ? dibHeight - 1 - static_cast<int>(scan) : static_cast<int>(scan);
    // Rows are matched from the top of both images, so a taller DIB loses its bottom rows. They
    // aren't counted in the result.
    if (y >= bitmap->height) continue;
    // Uses i and not scan, because the caller's buffer starts with line startScan.
    if (!DibRow(info, bits, i, &row)) return 0;
    // The old row is read first so that, when the DIB is narrower, the pixels to its right keep
    // their values when the whole row is written back.
    ReadRow32(*bitmap, y, target.data());
    for (int x = 0; x < bitmap->width && x < h.biWidth; ++x) target[static_cast<size_t>(x)] = row[static_cast<size_t>(x)];
    WriteRow32(*bitmap, y, target.data());
    ++done;
  }
  return done;
}

// Copies with nearest-neighbour scaling; the raster operation is ignored. Rows and columns outside
// either image are skipped and leave the target as it was.
int StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                  int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD) {
  DeviceContext* context = LookupDC(dc);
  if (!context || !bits || !info || usage != DIB_RGB_COLORS || destWidth == 0 || destHeight == 0 || srcWidth <= 0 ||
      srcHeight <= 0)
    return 0;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biWidth <= 0 || h.biHeight == 0 || h.biCompression != BI_RGB) return 0;
  int dibHeight = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  bool bottomUp = h.biHeight > 0;
  Surface s = SurfaceOf(*context);
  if (!s.Valid()) return 0;
  std::vector<DWORD> row;
  int lastScan = -1;
  for (int dy = 0; dy < std::abs(destHeight); ++dy) {
    // A negative size walks backwards from the starting point: yDest 10 with height -3 fills rows
    // 10, 9 and 8.
    int ty = yDest + (destHeight > 0 ? dy : -dy);
    if (ty < 0 || ty >= s.height) continue;
    // Multiplies in 64 bits, so large sizes don't overflow. Stretching 4 rows to 8, target row 5
    // takes source row 5 * 4 / 8 = 2.
    int sy = ySrc + static_cast<int>(static_cast<long long>(dy) * srcHeight / std::abs(destHeight));
    if (sy < 0 || sy >= dibHeight) continue;
    // sy counts from the top of the image in both row orders.
    int scan = bottomUp ? dibHeight - 1 - sy : sy;
    // When enlarging, neighbouring target rows share a source row, which is then decoded only
    // once.
    if (scan != lastScan) {
      if (!DibRow(info, bits, static_cast<UINT>(scan), &row)) return 0;
      lastScan = scan;
    }
    DWORD* target = s.Row(ty);
    for (int dx = 0; dx < std::abs(destWidth); ++dx) {
      int tx = xDest + (destWidth > 0 ? dx : -dx);
      if (tx < 0 || tx >= s.width) continue;
      int sx = xSrc + static_cast<int>(static_cast<long long>(dx) * srcWidth / std::abs(destWidth));
      if (sx < 0 || sx >= h.biWidth) continue;
      target[tx] = row[static_cast<size_t>(sx)] & 0x00FFFFFF;
    }
  }
  context->drew = true;
  FlushWindowDC(*context);
  return std::abs(destHeight);
}

int SetDIBitsToDevice(HDC dc, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc, UINT startScan,
                      UINT scanLines, const void* bits, const BITMAPINFO* info, UINT usage) {
  if (!info) return 0;
  (void)startScan;
  int w = static_cast<int>(width), h = static_cast<int>(height);
  // Equal source and target sizes make the stretch a plain copy.
  int result = StretchDIBits(dc, xDest, yDest, w, h, xSrc, ySrc, w, h, bits, info, usage, SRCCOPY);
  return result ? static_cast<int>(std::min<UINT>(scanLines, height)) : 0;
}

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int xSrc, int ySrc, DWORD rop) {
  // With equal sizes the scaling below maps every offset to itself.
  return StretchBlt(dest, x, y, width, height, source, xSrc, ySrc, width, height, rop);
}

BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int xSrc, int ySrc, int srcWidth,
                int srcHeight, DWORD rop) {
  DeviceContext* to = LookupDC(dest);
  // Negative sizes are refused, so there is no mirroring here as there is in StretchDIBits.
  if (!to || width <= 0 || height <= 0) return FALSE;
  Surface target = SurfaceOf(*to);
  if (!target.Valid()) return FALSE;
  // These two need no source, so they are handled before the source DC is checked and that may be
  // null.
  if (rop == BLACKNESS || rop == WHITENESS) {
    FillSurface(target, RECT{x, y, x + width, y + height}, rop == BLACKNESS ? 0 : 0xFFFFFF);
    to->drew = true;
    FlushWindowDC(*to);
    return TRUE;
  }
  DeviceContext* from = LookupDC(source);
  if (!from || srcWidth <= 0 || srcHeight <= 0) return FALSE;
  Surface src = SurfaceOf(*from);
  // When the source has no valid surface, its selected bitmap is read bit by bit instead, with 1
  // as white and 0 as black.
  Bitmap* mono = !src.Valid() ? LookupBitmap(from->bitmap) : nullptr;
  if (!src.Valid() && !mono) return FALSE;
  int sw = src.Valid() ? src.width : mono->width, sh = src.Valid() ? src.height : mono->height;
  for (int dy = 0; dy < height; ++dy) {
    int ty = y + dy;
    if (ty < 0 || ty >= target.height) continue;
    int sy = ySrc + static_cast<int>(static_cast<long long>(dy) * srcHeight / height);
    if (sy < 0 || sy >= sh) continue;
    DWORD* row = target.Row(ty);
    for (int dx = 0; dx < width; ++dx) {
      int tx = x + dx;
      if (tx < 0 || tx >= target.width) continue;
      int sx = xSrc + static_cast<int>(static_cast<long long>(dx) * srcWidth / width);
      if (sx < 0 || sx >= sw) continue;
      DWORD s = src.Valid() ? (src.Row(sy)[sx] & 0xFFFFFF) : (mono->Pixel1(sx, sy) ? 0xFFFFFF : 0);
      DWORD& d = row[tx];
      switch (rop) {
        case SRCPAINT: d = (d | s) & 0xFFFFFF; break;
        // Together with SRCPAINT this gives the usual masked drawing: AND with a mask keeps the
        // target where the mask is white and blackens it where it is black, and OR then adds the
        // picture there.
        case SRCAND: d = (d & s) & 0xFFFFFF; break;
        case SRCINVERT: d = (d ^ s) & 0xFFFFFF; break;
        case NOTSRCCOPY: d = ~s & 0xFFFFFF; break;
        // Any operation not listed is treated as a plain copy.
        default: d = s; break;
      }
    }
  }
  to->drew = true;
  FlushWindowDC(*to);
  return TRUE;
}

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
  DeviceContext* context = LookupDC(dc);
  if (!context) return FALSE;
  Surface s = SurfaceOf(*context);
  if (!s.Valid()) return FALSE;
  COLORREF color = rop == BLACKNESS ? 0 : rop == WHITENESS ? 0xFFFFFF : 0;
  if (rop == PATCOPY) {
    Brush* brush = LookupBrush(context->brush);
    // A hollow brush paints nothing, which counts as success.
    if (!brush || brush->hollow) return TRUE;
    color = brush->color;
  }
  FillSurface(s, RECT{x, y, x + width, y + height}, color);
  context->drew = true;
  FlushWindowDC(*context);
  return TRUE;
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color) {
  DeviceContext* context = LookupDC(dc);
  if (!context) return CLR_INVALID;
  Surface s = SurfaceOf(*context);
  if (!s.Valid() || x < 0 || y < 0 || x >= s.width || y >= s.height) return CLR_INVALID;
  s.Row(y)[x] = ToPixel(color);
  // Only notes the change, without telling the backend, so that many single pixels don't cause as
  // many updates. The next drawing call that flushes, or the release of the DC, reports them.
  context->drew = true;
  return color & 0xFFFFFF;
}

COLORREF GetPixel(HDC dc, int x, int y) {
  DeviceContext* context = LookupDC(dc);
  if (!context) return CLR_INVALID;
  Surface s = SurfaceOf(*context);
  if (!s.Valid() || x < 0 || y < 0 || x >= s.width || y >= s.height) return CLR_INVALID;
  DWORD p = s.Row(y)[x];
  // Pixels keep red in the high byte, but a COLORREF keeps it in the low one: the pixel 0x00FF0000
  // is returned as 0x000000FF.
  return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

// ---------------------------------------------------------------------------------------------
// Brushes, pens, shapes

HGDIOBJ GetStockObject(int object) {
  InitStock();
  if (object < 0 || object >= 20) return nullptr;
  // Slots that InitStock leaves unset give null.
  return GetTable().stock[object];
}

HBRUSH CreateSolidBrush(COLORREF color) { return reinterpret_cast<HBRUSH>(MakeBrush(color & 0xFFFFFF, false, false)); }

HPEN CreatePen(int style, int width, COLORREF color) {
  HGDIOBJ pen = MakePen(color & 0xFFFFFF, style, false);
  // MakePen doesn't take a width, so it is set afterwards, and 0 becomes 1. LineTo and Rectangle
  // draw one-pixel lines whatever it says.
  if (Pen* p = Find(pen) ? Find(pen)->pen.get() : nullptr) p->width = std::max(1, width);
  return reinterpret_cast<HPEN>(pen);
}

DWORD GetSysColor(int index) {
  switch (index) {
    case COLOR_WINDOW: return RGB(255, 255, 255);
    case COLOR_WINDOWTEXT:
    case COLOR_BTNTEXT:
    case COLOR_MENUTEXT:
    case COLOR_CAPTIONTEXT: return RGB(0, 0, 0);
    case COLOR_BTNFACE:
    case COLOR_MENU:
    case COLOR_SCROLLBAR: return RGB(240, 240, 240);
    case COLOR_BTNSHADOW: return RGB(160, 160, 160);
    case COLOR_GRAYTEXT: return RGB(109, 109, 109);
    case COLOR_ACTIVECAPTION: return RGB(153, 180, 209);
    case COLOR_INACTIVECAPTION: return RGB(191, 205, 219);
    case COLOR_BACKGROUND: return RGB(0, 0, 0);
    case COLOR_WINDOWFRAME: return RGB(100, 100, 100);
  }
  return RGB(240, 240, 240);
}

HBRUSH GetSysColorBrush(int index) {
  if (index < 0 || index >= 32) return nullptr;
  Table& t = GetTable();
  // Made once per colour and marked stock, so every caller can share the brush and a DeleteObject
  // on it does no harm.
  if (!t.sysColorBrushes[index]) t.sysColorBrushes[index] = MakeBrush(GetSysColor(index), false, true);
  return reinterpret_cast<HBRUSH>(t.sysColorBrushes[index]);
}

int FillRect(HDC dc, const RECT* rect, HBRUSH handle) {
  DeviceContext* context = LookupDC(dc);
  Brush* brush = LookupBrush(handle);
  if (!context || !rect || !brush) return 0;
  // Returns nonzero, as nothing went wrong; there was just nothing to paint.
  if (brush->hollow) return 1;
  Surface s = SurfaceOf(*context);
  FillSurface(s, *rect, brush->color);
  context->drew = true;
  FlushWindowDC(*context);
  return 1;
}

int FrameRect(HDC dc, const RECT* rect, HBRUSH handle) {
  DeviceContext* context = LookupDC(dc);
  Brush* brush = LookupBrush(handle);
  if (!context || !rect || !brush) return 0;
  Surface s = SurfaceOf(*context);
  const RECT& r = *rect;
  FillSurface(s, RECT{r.left, r.top, r.right, r.top + 1}, brush->color);
  // The right and bottom edges are exclusive: for a rectangle from (0, 0) to (10, 5), the lower
  // line is row 4 and the right one column 9.
  FillSurface(s, RECT{r.left, r.bottom - 1, r.right, r.bottom}, brush->color);
  FillSurface(s, RECT{r.left, r.top, r.left + 1, r.bottom}, brush->color);
  FillSurface(s, RECT{r.right - 1, r.top, r.right, r.bottom}, brush->color);
  context->drew = true;
  FlushWindowDC(*context);
  return 1;
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
  DeviceContext* context = LookupDC(dc);
  if (!context) return FALSE;
  Surface s = SurfaceOf(*context);
  Brush* brush = LookupBrush(context->brush);
  // The interior goes first and covers the whole rectangle, so the pen's outline must be drawn
  // after it.
  if (brush && !brush->hollow) FillSurface(s, RECT{left, top, right, bottom}, brush->color);
  Object* penObject = Find(context->pen);
  Pen* pen = penObject ? penObject->pen.get() : nullptr;
  if (pen && pen->style != PS_NULL) {
    FillSurface(s, RECT{left, top, right, top + 1}, pen->color);
    FillSurface(s, RECT{left, bottom - 1, right, bottom}, pen->color);
    FillSurface(s, RECT{left, top, left + 1, bottom}, pen->color);
    FillSurface(s, RECT{right - 1, top, right, bottom}, pen->color);
  }
  context->drew = true;
  FlushWindowDC(*context);
  return TRUE;
}

BOOL MoveToEx(HDC dc, int x, int y, LPPOINT previous) {
  DeviceContext* context = LookupDC(dc);
  if (!context) return FALSE;
  if (previous) *previous = context->position;
  // Nothing is drawn; the position is where the next LineTo begins.
  context->position = POINT{x, y};
  return TRUE;
}

BOOL LineTo(HDC dc, int x, int y) {
  DeviceContext* context = LookupDC(dc);
  if (!context) return FALSE;
  Surface s = SurfaceOf(*context);
  Object* penObject = Find(context->pen);
  Pen* pen = penObject ? penObject->pen.get() : nullptr;
  int x0 = context->position.x, y0 = context->position.y;
  if (pen && pen->style != PS_NULL && s.Valid()) {
    // Bresenham; the last point is not drawn.
    int dx = std::abs(x - x0), dy = -std::abs(y - y0), sx = x0 < x ? 1 : -1, sy = y0 < y ? 1 : -1, err = dx + dy;
    DWORD pixel = ToPixel(pen->color);
    // From (0, 0) to (4, 2) this draws (0, 0), (1, 1), (2, 1) and (3, 2). Leaving the end point
    // out lets a following line start there without drawing it twice.
    while (x0 != x || y0 != y) {
      // Each point is tested by itself, so a line that starts or ends outside the surface still
      // shows its visible part.
      if (x0 >= 0 && y0 >= 0 && x0 < s.width && y0 < s.height) s.Row(y0)[x0] = pixel;
      int e2 = 2 * err;
      if (e2 >= dy) {
        err += dy;
        x0 += sx;
      }
      if (e2 <= dx) {
        err += dx;
        y0 += sy;
      }
    }
  }
  // The position moves even if the pen draws nothing, so a chain of LineTo calls stays connected.
  context->position = POINT{x, y};
  context->drew = true;
  FlushWindowDC(*context);
  return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Rectangles

BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom) {
  if (!rect) return FALSE;
  *rect = RECT{left, top, right, bottom};
  return TRUE;
}
BOOL SetRectEmpty(LPRECT rect) { return SetRect(rect, 0, 0, 0, 0); }
BOOL CopyRect(LPRECT destination, const RECT* source) {
  if (!destination || !source) return FALSE;
  *destination = *source;
  return TRUE;
}
BOOL OffsetRect(LPRECT rect, int dx, int dy) {
  if (!rect) return FALSE;
  rect->left += dx;
  rect->right += dx;
  rect->top += dy;
  rect->bottom += dy;
  return TRUE;
}
BOOL InflateRect(LPRECT rect, int dx, int dy) {
  if (!rect) return FALSE;
  // Each side moves, so the width changes by 2 * dx. With dx -3, 10..20 becomes 13..17; shrinking
  // too far crosses the edges, which IsRectEmpty then reports as empty.
  rect->left -= dx;
  rect->right += dx;
  rect->top -= dy;
  rect->bottom += dy;
  return TRUE;
}
// A reversed rectangle counts as empty, and so does a null pointer.
BOOL IsRectEmpty(const RECT* rect) { return !rect || rect->right <= rect->left || rect->bottom <= rect->top; }
BOOL PtInRect(const RECT* rect, POINT p) {
  // Points on the left and top edges are inside, those on the right and bottom edges outside, so
  // adjoining rectangles don't share a point.
  return rect && p.x >= rect->left && p.x < rect->right && p.y >= rect->top && p.y < rect->bottom;
}
BOOL IntersectRect(LPRECT destination, const RECT* a, const RECT* b) {
  if (!destination || !a || !b) return FALSE;
  // Worked out in a local first, so the destination may be one of the two sources.
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right), std::min(a->bottom, b->bottom)};
  // Rectangles that only touch don't intersect: 0..10 and 10..20 give 10..10, and the destination
  // is set to zeros.
  if (r.right <= r.left || r.bottom <= r.top) {
    *destination = RECT{0, 0, 0, 0};
    return FALSE;
  }
  *destination = r;
  return TRUE;
}
BOOL UnionRect(LPRECT destination, const RECT* a, const RECT* b) {
  if (!destination || !a || !b) return FALSE;
  // An empty rectangle adds nothing, wherever it lies. If both are empty the destination gets a
  // copy of b and the result is FALSE.
  if (IsRectEmpty(a)) {
    *destination = *b;
  } else if (IsRectEmpty(b)) {
    *destination = *a;
  } else {
    *destination = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                        std::max(a->bottom, b->bottom)};
  }
  return !IsRectEmpty(destination);
}
BOOL EqualRect(const RECT* a, const RECT* b) {
  // Compares the coordinates alone, so two empty rectangles at different places aren't equal. A
  // null pointer gives FALSE.
  return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}
