// Cursors and icons: the built-in monochrome arrow (32 by 32, hot spot at its tip), system icons
// drawn here, icons loaded from icon-group resources, and GetIconInfo's bitmaps.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>

#include "platform/win32/gdi/icons.h"
#include "platform/win32/gdi/objects.h"
#include "platform/win32/kernel.h"
#include "platform/win32/resource_table.h"
#include "platform/win32/user.h"

namespace scanblur {
namespace gdi {
namespace {

// Keeps the program's cursors and icons as IconImage records in one table and hands out plain
// numbers as their handles. The load functions try a built-in image by number, then a cache of
// earlier resource loads, then decode a resource through LoadFromGroup and ParseIconImage; new
// images enter the table through AddIcon. Built-in icons are painted as 32 by 32 ARGB pixels, and
// the arrow is kept as AND and XOR masks. Images marked shared stay in the table for good, because
// the caches keep handing out their handles; CopyIcon makes one that can be destroyed.
struct IconTable {
  std::map<ULONG_PTR, std::unique_ptr<IconImage>> icons;
  std::map<std::pair<int, WORD>, HICON> system;       // (kind, id) -> shared handle
  // Keyed by ResourceKey. Cursors and icons share this map, and only successful loads are entered.
  std::map<std::string, HICON> fromResources;
  // AddIcon adds 4 before use, so the first handle is 0x60000004, in a different range from the
  // GDI objects, which count up from 0x40000000.
  ULONG_PTR next = 0x60000000;
};

// The table is allocated on first use and not deleted, so handles still resolve while other static
// objects are being destroyed at exit.
IconTable& Table() {
  static IconTable* table = new IconTable;
  return *table;
}

// Takes ownership of the image. The counter only moves forward, so a destroyed icon's handle finds
// nothing instead of some newer image.
HICON AddIcon(std::unique_ptr<IconImage> image) {
  IconTable& t = Table();
  t.next += 4;
  t.icons[t.next] = std::move(image);
  return reinterpret_cast<HICON>(t.next);
}

// '#' black, 'o' white, anything else transparent.
const char* const kArrow[] = {
    "#",           "##",          "#o#",         "#oo#",        "#ooo#",        "#oooo#",       "#ooooo#",
    "#oooooo#",    "#ooooooo#",   "#oooooooo#",  "#ooooooooo#", "#oooooo#####", "#ooo#oo#",     "#oo# #oo#",
    "#o#  #oo#",   "##    #oo#",  "#     #oo#",  "       #oo#", "       #oo#",  "        ##",
};

// The id is only recorded: whichever system cursor is asked for, the picture is this arrow. The
// hot spot keeps its default (0, 0), which is the arrow's tip in the first row.
std::unique_ptr<IconImage> MakeArrow(WORD id) {
  auto image = std::make_unique<IconImage>();
  image->isIcon = false;
  image->width = image->height = 32;
  image->monochrome = true;
  // AND 1 with XOR 0 is a transparent pixel, so the part of the square that the drawing doesn't
  // cover needs no further work.
  image->andMask.assign(32 * 32, 1);
  image->xorMask.assign(32 * 32, 0);
  image->systemId = id;
  image->shared = true;
  int rows = static_cast<int>(sizeof(kArrow) / sizeof(kArrow[0]));
  // The rows differ in length, and the inner loop stops at each string's terminating zero. The
  // drawing must stay within 32 rows and 32 columns: a longer row would run on into the next one.
  for (int y = 0; y < rows; ++y)
    for (int x = 0; kArrow[y][x]; ++x) {
      char c = kArrow[y][x];
      if (c != '#' && c != 'o') continue;
      // Clearing the AND bit makes the pixel opaque; the XOR bit then picks white (1) or black
      // (0).
      image->andMask[static_cast<size_t>(y * 32 + x)] = 0;
      image->xorMask[static_cast<size_t>(y * 32 + x)] = c == 'o' ? 1 : 0;
    }
  return image;
}

// Each part must already be within 0..255, since a larger value would spill into its neighbour.
// For example, (255, 200, 30, 30) gives 0xFFC81E1E.
DWORD Argb(int a, int r, int g, int b) {
  return (static_cast<DWORD>(a) << 24) | (static_cast<DWORD>(r) << 16) | (static_cast<DWORD>(g) << 8) | static_cast<DWORD>(b);
}

// Composites src (non-premultiplied ARGB) over dst.
void Over(DWORD& dst, DWORD src, double coverage) {
  // Coverage scales the source alpha, so an opaque colour covering half a pixel acts with alpha
  // 0.5.
  double sa = ((src >> 24) & 0xFF) / 255.0 * coverage;
  if (sa <= 0) return;
  double da = ((dst >> 24) & 0xFF) / 255.0;
  // The colours are weighted by alpha and divided by the result's alpha, which keeps them
  // non-premultiplied. Opaque white at coverage 0.5 gives 0x80FFFFFF over a transparent pixel, and
  // 0xFF808080 over opaque black.
  double oa = sa + da * (1 - sa);
  auto channel = [&](int shift) {
    double s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
    return static_cast<int>(std::lround((s * sa + d * da * (1 - sa)) / (oa > 0 ? oa : 1)));
  };
  dst = Argb(static_cast<int>(std::lround(oa * 255)), channel(16), channel(8), channel(0));
}

// Coverage of a pixel by a shape given as an inside test, sampled 4 by 4.
template <typename Inside>
void Paint(std::vector<DWORD>& pixels, DWORD color, Inside inside) {
  // The size is fixed, so the pixel buffer must hold 32 * 32 entries.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      int hits = 0;
      // The samples lie at 0.125, 0.375, 0.625 and 0.875 in each direction. A pixel with 8 of its
      // 16 samples inside is painted at coverage 0.5, which smooths the edges.
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx)
          if (inside(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4)) ++hits;
      if (hits) Over(pixels[static_cast<size_t>(y * 32 + x)], color, hits / 16.0);
    }
}

// Draws one character of bold sans-serif text, centred at (cx, cy), into the ARGB image.
void PaintSymbol(std::vector<DWORD>& pixels, char symbol, DWORD color, int pixelHeight, double cx, double cy) {
  HDC dc = CreateCompatibleDC(nullptr);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = 32;
  // A negative height makes the rows run top-down, the same order as the icon's pixels. With 32
  // pixels of 4 bytes there is no row padding either, so one index serves both buffers below.
  info.bmiHeader.biHeight = -32;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HFONT font = CreateFontA(-pixelHeight, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                           ANTIALIASED_QUALITY, VARIABLE_PITCH, "Liberation Serif");
  if (dc && bitmap && bits && font) {
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    HGDIOBJ oldFont = SelectObject(dc, font);
    // White text on black makes every colour channel of the result equal to the glyph's coverage,
    // whatever colour the symbol will finally have.
    SetTextColor(dc, RGB(255, 255, 255));
    SetBkColor(dc, RGB(0, 0, 0));
    SIZE size{0, 0};
    GetTextExtentPoint32A(dc, &symbol, 1, &size);
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    // Centre the glyph's ink: ascent minus internal leading approximates a capital's height.
    int inkTop = tm.tmInternalLeading, inkHeight = tm.tmAscent - tm.tmInternalLeading;
    // The text is placed by the top left corner of its cell, so half the advance width is taken
    // off the centre.
    int x = static_cast<int>(std::lround(cx - size.cx / 2.0));
    // The cell starts inkTop above the ink. With cy 19, an ascent of 18 and a leading of 4, the
    // ink is 14 high and should start at 12, so the cell starts at 8.
    int y = static_cast<int>(std::lround(cy - inkHeight / 2.0)) - inkTop;
    ExtTextOutA(dc, x, y, ETO_OPAQUE, nullptr, &symbol, 1, nullptr);
    const DWORD* grey = static_cast<const DWORD*>(bits);
    for (int i = 0; i < 32 * 32; ++i) {
      // The low byte is enough, as the channels are equal.
      int level = static_cast<int>(grey[i] & 0xFF);
      if (level) Over(pixels[static_cast<size_t>(i)], color, level / 255.0);
    }
    // The old objects must go back first, because DeleteObject refuses a bitmap or font that is
    // still selected into a DC.
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
  }
  // Any of the three may have failed to be created. The icon is then left without its symbol, and
  // whatever was created is still released.
  if (font) DeleteObject(font);
  if (bitmap) DeleteObject(bitmap);
  if (dc) DeleteDC(dc);
}

// Paints the shapes back to front, each over the last, on a fully transparent square. An id
// without a case of its own gets the small window.
std::unique_ptr<IconImage> MakeSystemIcon(WORD id) {
  auto image = std::make_unique<IconImage>();
  image->width = image->height = 32;
  image->argb.assign(32 * 32, 0);
  image->systemId = id;
  image->shared = true;
  auto& px = image->argb;
  // The returned test captures its numbers by value, so it stays usable after this call has
  // returned.
  auto circle = [](double cx, double cy, double r) {
    return [=](double x, double y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; };
  };
  switch (id) {
    case 32513: {  // IDI_HAND: a red disc with a white cross
      Paint(px, Argb(255, 200, 30, 30), circle(16, 16, 15));
      // The lighter disc is smaller and one pixel higher, which leaves a dark rim 1.5 pixels thick
      // at the top and 3.5 at the bottom.
      Paint(px, Argb(255, 232, 72, 60), circle(16, 15, 12.5));
      auto bar = [](double ax, double ay, double bx, double by) {
        return [=](double x, double y) {
          // t is how far along the segment the nearest point lies, 0 at a and 1 at b. The two ends
          // must differ, or this divides by zero.
          double vx = bx - ax, vy = by - ay, t = ((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy);
          // Clamping t to the ends gives the bar round caps; without it the bar would be an
          // endless stripe.
          t = std::max(0.0, std::min(1.0, t));
          double dx = x - (ax + t * vx), dy = y - (ay + t * vy);
          return dx * dx + dy * dy <= 2.2 * 2.2;
        };
      };
      Paint(px, Argb(255, 255, 255, 255), bar(10, 10, 22, 22));
      Paint(px, Argb(255, 255, 255, 255), bar(22, 10, 10, 22));
      break;
    }
    case 32515: {  // IDI_EXCLAMATION: a yellow triangle with a black '!'
      auto triangle = [](double x, double y) {
        // Apex (16, 2), base from (1, 29) to (31, 29).
        if (y > 29 || y < 2) return false;
        // The half-width grows from 0 at the apex to 15 at the base. Halfway down, at y = 15.5, it
        // is 7.5, so the row spans 8.5 to 23.5.
        double half = (y - 2) / 27.0 * 15.0;
        return x >= 16 - half && x <= 16 + half;
      };
      Paint(px, Argb(255, 150, 110, 0), triangle);
      // A smaller triangle with its apex at y = 5 and its base at 27.5, so that the darker one
      // shows around it as a border.
      auto inner = [](double x, double y) {
        if (y > 27.5 || y < 5) return false;
        double half = (y - 5) / 22.5 * 12.2;
        return x >= 16 - half && x <= 16 + half;
      };
      Paint(px, Argb(255, 255, 210, 40), inner);
      PaintSymbol(px, '!', Argb(255, 0, 0, 0), 20, 16, 19);
      break;
    }
    case 32516:    // IDI_ASTERISK: a blue disc with a white 'i'
    case 32514: {  // IDI_QUESTION: a blue disc with a white '?'
      Paint(px, Argb(255, 20, 80, 170), circle(16, 16, 15));
      Paint(px, Argb(255, 50, 120, 215), circle(16, 15, 12.5));
      PaintSymbol(px, id == 32516 ? 'i' : '?', Argb(255, 255, 255, 255), 22, 16, 16);
      break;
    }
    default: {  // IDI_APPLICATION and the rest: a small window
      // The right and bottom edges are exclusive, so the title bar ending at y = 10 and the body
      // starting there don't overlap.
      auto rect = [](double l, double t, double r, double b) {
        return [=](double x, double y) { return x >= l && x < r && y >= t && y < b; };
      };
      Paint(px, Argb(255, 60, 60, 60), rect(3, 5, 29, 27));
      Paint(px, Argb(255, 40, 90, 180), rect(4, 6, 28, 10));
      Paint(px, Argb(255, 250, 250, 250), rect(4, 10, 28, 26));
      break;
    }
  }
  return image;
}

}  // namespace

// An icon image (RT_ICON): a BITMAPINFOHEADER with doubled height, the XOR pixels, the AND mask.
std::unique_ptr<IconImage> ParseIconImage(const std::vector<BYTE>& data) {
  if (data.size() < sizeof(BITMAPINFOHEADER)) return nullptr;
  BITMAPINFOHEADER h;
  memcpy(&h, data.data(), sizeof(h));
  // The height limit is twice the width limit because biHeight counts the colour rows and the mask
  // rows together.
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 || h.biWidth > 256 || h.biHeight <= 0 ||
      h.biHeight > 512 || h.biCompression != BI_RGB || h.biBitCount != 32)
    return nullptr;
  // A 32 by 32 icon is stored with biHeight 64.
  int width = h.biWidth, height = h.biHeight / 2;
  size_t colorStride = static_cast<size_t>(width) * 4;
  // Mask rows hold one bit per pixel, padded to 4 bytes: a width of 32 takes 4 bytes, and 48 takes
  // 8.
  size_t maskStride = static_cast<size_t>((width + 31) / 32) * 4;
  // The pixels start after the size the header itself states, which may be larger than the
  // structure read here.
  size_t offset = h.biSize;
  // The mask must be present in full even when an alpha channel makes it unnecessary.
  if (data.size() < offset + colorStride * height + maskStride * height) return nullptr;
  auto image = std::make_unique<IconImage>();
  image->width = width;
  image->height = height;
  image->argb.resize(static_cast<size_t>(width) * height);
  image->shared = true;
  bool anyAlpha = false;
  for (int y = 0; y < height; ++y) {
    // Rows are stored bottom-up, so the first output row comes from the last stored one.
    const BYTE* row = data.data() + offset + colorStride * static_cast<size_t>(height - 1 - y);
    for (int x = 0; x < width; ++x) {
      DWORD p;
      memcpy(&p, row + x * 4, 4);
      image->argb[static_cast<size_t>(y * width + x)] = p;
      anyAlpha = anyAlpha || (p >> 24);
    }
  }
  const BYTE* mask = data.data() + offset + colorStride * height;
  if (!anyAlpha) {
    // No alpha channel: the AND mask decides what is transparent.
    for (int y = 0; y < height; ++y) {
      const BYTE* row = mask + maskStride * static_cast<size_t>(height - 1 - y);
      for (int x = 0; x < width; ++x) {
        // The leftmost pixel is the highest bit of its byte: x = 10 is read from byte 1, shifted
        // right by 5.
        bool transparent = (row[x >> 3] >> (7 - (x & 7))) & 1;
        DWORD& p = image->argb[static_cast<size_t>(y * width + x)];
        p = transparent ? 0 : (p | 0xFF000000);
      }
    }
  }
  return image;
}

namespace {

// Reads a group directory, which is 6 bytes of header and 14 bytes per entry, picks one entry and
// fetches its image as a separate resource. If that image is missing or can't be parsed the load
// fails; the other entries aren't tried.
HICON LoadFromGroup(LPCSTR name, LPCSTR groupType, LPCSTR imageType, bool isIcon) {
  const std::vector<BYTE>* group = FindResourceData(name, groupType);
  if (!group || group->size() < 6) return nullptr;
  const BYTE* g = group->data();
  WORD count = static_cast<WORD>(g[4] | (g[5] << 8));
  if (group->size() < 6 + static_cast<size_t>(count) * 14 || count == 0) return nullptr;
  // The entry closest to 32 by 32.
  int best = -1, bestScore = 1 << 30;
  for (int i = 0; i < count; ++i) {
    const BYTE* e = g + 6 + i * 14;
    // The width is held in one byte, where 0 stands for 256.
    int w = e[0] ? e[0] : 256;
    int score = std::abs(w - 32);
    // On a tie the earlier entry stays: widths of 16 and 48 both score 16, so whichever is listed
    // first is used.
    if (score < bestScore) {
      bestScore = score;
      best = i;
    }
  }
  const BYTE* e = g + 6 + best * 14;
  WORD id = static_cast<WORD>(e[12] | (e[13] << 8));
  const std::vector<BYTE>* data = FindResourceData(MAKEINTRESOURCEA(id), imageType);
  if (!data) return nullptr;
  std::unique_ptr<IconImage> image;
  if (isIcon) {
    image = ParseIconImage(*data);
  } else if (data->size() > 4) {
    std::vector<BYTE> rest(data->begin() + 4, data->end());  // cursors start with their hot spot
    image = ParseIconImage(rest);
    if (image) {
      image->isIcon = false;
      // The hot spot is two little-endian words, x then y, so the bytes 5, 0, 3, 0 mean (5, 3).
      image->hotSpot = POINT{(*data)[0] | ((*data)[1] << 8), (*data)[2] | ((*data)[3] << 8)};
    }
  }
  if (!image) return nullptr;
  return AddIcon(std::move(image));
}

// The prefix keeps cursor 1 ("C:1") apart from icon 1 ("I:1") in their common cache. A numeric
// name is the pointer value itself and must not be read as a string.
std::string ResourceKey(LPCSTR name, bool icon) {
  std::string key = icon ? "I:" : "C:";
  if (IS_INTRESOURCE(name))
    key += std::to_string(reinterpret_cast<ULONG_PTR>(name));
  else
    key += name;
  return key;
}

// Kind 0 is a cursor, anything else an icon. The image is made on the first request, and later
// requests for the same id get the same handle.
HICON SystemImage(int kind, WORD id) {
  IconTable& t = Table();
  auto key = std::make_pair(kind, id);
  auto it = t.system.find(key);
  if (it != t.system.end()) return it->second;
  HICON handle = AddIcon(kind == 0 ? MakeArrow(id) : MakeSystemIcon(id));
  t.system[key] = handle;
  return handle;
}

std::unique_ptr<Bitmap> MonoBitmap(int width, int height) {
  auto b = std::make_unique<Bitmap>();
  b->width = width;
  b->height = height;
  b->bitsPerPixel = 1;
  b->stride = ((width + 31) / 32) * 4;
  b->storage.assign(static_cast<size_t>(b->stride) * static_cast<size_t>(height), 0);
  // Points into the bitmap's own storage, which therefore must not be resized afterwards.
  b->bits = b->storage.data();
  return b;
}

}  // namespace

// The table keeps ownership. The pointer holds until DestroyIcon erases the image, and an unknown
// handle gives null.
const IconImage* LookupIcon(HICON icon) {
  auto& icons = Table().icons;
  auto it = icons.find(reinterpret_cast<ULONG_PTR>(icon));
  return it == icons.end() ? nullptr : it->second.get();
}

std::vector<DWORD> IconPixels(const IconImage& image) {
  if (!image.monochrome) return image.argb;
  std::vector<DWORD> out(static_cast<size_t>(image.width) * image.height, 0);
  for (size_t i = 0; i < out.size(); ++i) {
    if (image.andMask[i]) continue;  // transparent (or inverting, shown as transparent)
    out[i] = image.xorMask[i] ? 0xFFFFFFFF : 0xFF000000;
  }
  return out;
}

}  // namespace gdi
}  // namespace scanblur

using namespace scanblur::gdi;

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR cursorName) {
  if (!cursorName) return nullptr;
  if (IS_INTRESOURCE(cursorName)) {
    WORD id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(cursorName));
    // Numbers in this range are system cursors only when no instance is given; otherwise they are
    // looked up as resources like other names.
    if (!instance && id >= 32512 && id <= 32651) return SystemImage(0, id);
  }
  std::string key = ResourceKey(cursorName, false);
  auto& cache = Table().fromResources;
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  HICON cursor = LoadFromGroup(cursorName, RT_GROUP_CURSOR, RT_CURSOR, false);
  // A failed load isn't remembered, so the next call searches the resources again.
  if (cursor) cache[key] = cursor;
  return cursor;
}

// Follows the same path as LoadCursorA, with a shorter range of system numbers and the icon
// resource types.
HICON LoadIconA(HINSTANCE instance, LPCSTR iconName) {
  if (!iconName) return nullptr;
  if (IS_INTRESOURCE(iconName)) {
    WORD id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(iconName));
    if (!instance && id >= 32512 && id <= 32517) return SystemImage(1, id);
  }
  std::string key = ResourceKey(iconName, true);
  auto& cache = Table().fromResources;
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  HICON icon = LoadFromGroup(iconName, RT_GROUP_ICON, RT_ICON, true);
  if (icon) cache[key] = icon;
  return icon;
}

// The requested size is ignored, and the result is the same cached handle that LoadIconA or
// LoadCursorA returns.
HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int, int, UINT load) {
  if (load & LR_LOADFROMFILE) return nullptr;
  switch (type) {
    case IMAGE_ICON: return LoadIconA(instance, name);
    case IMAGE_CURSOR: return LoadCursorA(instance, name);
  }
  return nullptr;
}

// Builds new bitmaps on each call. They belong to the caller, who has to pass them to
// DeleteObject.
BOOL GetIconInfo(HICON icon, PICONINFO info) {
  const IconImage* image = LookupIcon(icon);
  if (!image || !info) return FALSE;
  info->fIcon = image->isIcon ? TRUE : FALSE;
  // An icon has no stored hot spot, so its centre is reported: (16, 16) for a 32 by 32 icon.
  info->xHotspot = static_cast<DWORD>(image->isIcon ? image->width / 2 : image->hotSpot.x);
  info->yHotspot = static_cast<DWORD>(image->isIcon ? image->height / 2 : image->hotSpot.y);
  int w = image->width, h = image->height;
  if (image->monochrome) {
    // One bitmap twice as tall: the AND mask above, the XOR image below.
    auto mask = MonoBitmap(w, 2 * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        size_t i = static_cast<size_t>(y * w + x);
        mask->SetPixel1(x, y, image->andMask[i] != 0);
        mask->SetPixel1(x, y + h, image->xorMask[i] != 0);
      }
    info->hbmMask = NewBitmap(std::move(mask));
    // A null colour bitmap tells the caller that the mask holds both halves.
    info->hbmColor = nullptr;
    return TRUE;
  }
  auto mask = MonoBitmap(w, h);
  auto color = std::make_unique<Bitmap>();
  color->width = w;
  color->height = h;
  color->bitsPerPixel = 32;
  color->stride = w * 4;
  color->storage.assign(static_cast<size_t>(color->stride) * h, 0);
  color->bits = color->storage.data();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      DWORD p = image->argb[static_cast<size_t>(y * w + x)];
      // A mask bit has no partial transparency, so alpha is cut in the middle: 127 counts as
      // transparent, 128 as opaque. The colour bitmap keeps the exact alpha.
      mask->SetPixel1(x, y, (p >> 24) < 128);
      memcpy(color->Row(y) + x * 4, &p, 4);
    }
  info->hbmMask = NewBitmap(std::move(mask));
  info->hbmColor = NewBitmap(std::move(color));
  return TRUE;
}

// Duplicates the pixels and clears shared, so even a copy of a built-in image is removed by
// DestroyIcon.
HICON CopyIcon(HICON icon) {
  const IconImage* image = LookupIcon(icon);
  if (!image) return nullptr;
  auto copy = std::make_unique<IconImage>(*image);
  copy->shared = false;
  return AddIcon(std::move(copy));
}

HCURSOR CopyCursor(HCURSOR cursor) { return CopyIcon(cursor); }

BOOL DestroyIcon(HICON icon) {
  auto& icons = Table().icons;
  auto it = icons.find(reinterpret_cast<ULONG_PTR>(icon));
  if (it == icons.end()) return FALSE;
  // A shared image reports success but stays, since the system and resource caches would otherwise
  // return a dead handle.
  if (!it->second->shared) icons.erase(it);
  return TRUE;
}

BOOL DestroyCursor(HCURSOR cursor) { return DestroyIcon(cursor); }
