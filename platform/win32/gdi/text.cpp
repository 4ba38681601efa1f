// Text: extents, metrics, ExtTextOutA / TextOutA (antialiased glyphs blended in the text colour,
// the cell painted in the background colour) and DrawTextA with its formatting flags.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/kernel.h"
#include "platform/win32/gdi/font.h"
#include "platform/win32/gdi/objects.h"

namespace scanblur {
namespace gdi {
namespace {

// Measures and draws single-byte strings with the font selected into a device context. Each entry
// point resolves the handle through LookupDC and the font through FontOf, and returns zero or
// FALSE if either is lacking. A string's width is the plain sum of its character advances, with no
// kerning, so layout and drawing agree while both use the same advances. ExtTextOutA and DrawTextA
// work in the same order: fill the background, blend glyphs over it in DrawGlyphs, set the
// context's drew flag, then flush.
int TextWidth(FontInstance& font, const char* text, int count) {
  int width = 0;
  for (int i = 0; i < count; ++i) width += font.Advance(static_cast<unsigned char>(text[i]));
  return width;
}

// Mixes each 8-bit channel linearly, with coverage 0 keeping the pixel and 255 replacing it.
// Adding 127 before dividing rounds to nearest: old 200, new 100, coverage 64 gives (38200 + 6400
// + 127) / 255 = 175, where plain truncation would give 174.
void Blend(DWORD& pixel, DWORD color, int coverage) {
  if (coverage <= 0) return;
  if (coverage >= 255) {
    pixel = color;
    return;
  }
  auto mix = [&](int shift) {
    int d = static_cast<int>((pixel >> shift) & 0xFF), s = static_cast<int>((color >> shift) & 0xFF);
    return static_cast<DWORD>((d * (255 - coverage) + s * coverage + 127) / 255) << shift;
  };
  pixel = mix(16) | mix(8) | mix(0);
}

// Draws glyphs with their cell's top-left corner at (x, y).
void DrawGlyphs(Surface& s, FontInstance& font, int x, int y, const char* text, int count, const INT* dx, DWORD color,
                const RECT* clip) {
  // The clip starts as the whole surface and can only shrink, so a caller's rectangle that reaches
  // past the surface cannot cause writes outside its rows.
  int clipLeft = 0, clipTop = 0, clipRight = s.width, clipBottom = s.height;
  if (clip) {
    clipLeft = std::max<int>(clipLeft, clip->left);
    clipTop = std::max<int>(clipTop, clip->top);
    clipRight = std::min<int>(clipRight, clip->right);
    clipBottom = std::min<int>(clipBottom, clip->bottom);
  }
  // Glyph tops are measured upwards from the baseline, hence the subtraction below. With y = 10,
  // an ascent of 12 and a glyph top of 9, the baseline is 22 and the first glyph row lands on 13.
  int baseline = y + font.Ascent();
  int pen = x;
  for (int i = 0; i < count; ++i) {
    // The cast keeps characters from 0x80 up positive where char is signed; without it they would
    // turn into negative codes.
    const Glyph& g = font.GlyphFor(static_cast<unsigned char>(text[i]));
    int gx = pen + g.left, gy = baseline - g.top;
    for (int row = 0; row < g.height; ++row) {
      int ty = gy + row;
      if (ty < clipTop || ty >= clipBottom) continue;
      DWORD* line = s.Row(ty);
      const BYTE* cov = g.coverage.data() + static_cast<size_t>(row) * static_cast<size_t>(g.width);
      for (int col = 0; col < g.width; ++col) {
        int tx = gx + col;
        if (tx < clipLeft || tx >= clipRight) continue;
        Blend(line[tx], color, cov[col]);
      }
    }
    // A dx array replaces the font's advances entirely, so it must hold at least count entries.
    pen += dx ? dx[i] : g.advance;
  }
}

// Removes '&' prefixes: "&&" stays one '&'.
std::string StripPrefixes(const std::string& text) {
  // "a&&b&c" becomes "a&bc". A lone '&' at the very end is dropped as well.
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      if (i + 1 < text.size() && text[i + 1] == '&') {
        out.push_back('&');
        ++i;
      }
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

// Pads with spaces to the next multiple of 8 characters, taking the output length so far as the
// column. "ab\tc" gets 6 spaces, which puts c in column 8; a tab already on a multiple of 8 adds a
// full 8.
std::string ExpandTabs(const std::string& text, FontInstance& font) {
  (void)font;
  std::string out;
  for (char c : text) {
    if (c == '\t') {
      size_t spaces = 8 - (out.size() % 8);
      out.append(spaces, ' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace
}  // namespace gdi
}  // namespace scanblur

using namespace scanblur::gdi;

// A null text is accepted when count is 0; the result is then zero wide but still one font height
// tall.
BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, LPSIZE size) {
  DeviceContext* context = LookupDC(dc);
  if (!context || !size || count < 0 || (count && !text)) return FALSE;
  auto font = FontOf(*context);
  if (!font) return FALSE;
  size->cx = TextWidth(*font, text, count);
  size->cy = font->Height();
  return TRUE;
}

BOOL GetTextExtentPointA(HDC dc, LPCSTR text, int count, LPSIZE size) { return GetTextExtentPoint32A(dc, text, count, size); }

// With a null buffer the result is the size needed, terminator included. Otherwise it is the
// number of characters copied, without the terminator: a five-letter name and a count of 4 store
// three letters and return 3.
int GetTextFaceA(HDC dc, int count, LPSTR faceName) {
  DeviceContext* context = LookupDC(dc);
  if (!context) return 0;
  auto font = FontOf(*context);
  if (!font) return 0;
  const std::string& name = font->FamilyName();
  if (!faceName) return static_cast<int>(name.size()) + 1;
  // Must come before the subtraction below, which would wrap to a huge size for a count of 0.
  if (count <= 0) return 0;
  size_t n = std::min(name.size(), static_cast<size_t>(count) - 1);
  memcpy(faceName, name.data(), n);
  faceName[n] = 0;
  return static_cast<int>(n);
}

BOOL GetTextMetricsA(HDC dc, LPTEXTMETRICA metrics) {
  DeviceContext* context = LookupDC(dc);
  if (!context || !metrics) return FALSE;
  auto font = FontOf(*context);
  if (!font) return FALSE;
  *metrics = TEXTMETRICA{};
  metrics->tmHeight = font->Height();
  metrics->tmAscent = font->Ascent();
  metrics->tmDescent = font->Descent();
  metrics->tmInternalLeading = font->InternalLeading();
  metrics->tmAveCharWidth = font->AverageWidth();
  metrics->tmMaxCharWidth = font->MaxWidth();
  // A LOGFONT weight of 0 means "don't care", so it is reported as normal weight.
  metrics->tmWeight = font->LogFont().lfWeight ? font->LogFont().lfWeight : FW_NORMAL;
  metrics->tmDigitizedAspectX = metrics->tmDigitizedAspectY = 96;
  metrics->tmFirstChar = 0x20;
  metrics->tmLastChar = 0xFF;
  metrics->tmDefaultChar = 0x1F;
  metrics->tmBreakChar = 0x20;
  metrics->tmItalic = font->LogFont().lfItalic;
  metrics->tmPitchAndFamily = static_cast<BYTE>(0x06 | (font->LogFont().lfPitchAndFamily & 0xF0));  // TrueType, variable
  metrics->tmCharSet = font->LogFont().lfCharSet;
  return TRUE;
}

BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count, const INT* dx) {
  DeviceContext* context = LookupDC(dc);
  if (!context || (count && !text)) return FALSE;
  auto font = FontOf(*context);
  if (!font) return FALSE;
  Surface s = SurfaceOf(*context);
  if (!s.Valid()) return TRUE;  // nothing to draw on: the call succeeds without effect
  int n = static_cast<int>(std::min<UINT>(count, 0x7FFFFFFF));
  int width = 0;
  for (int i = 0; i < n; ++i) width += dx ? dx[i] : font->Advance(static_cast<unsigned char>(text[i]));
  int height = font->Height();
  UINT align = context->textAlign;
  // With TA_UPDATECP the x and y arguments are ignored and the text starts at the context's
  // current position.
  if (align & TA_UPDATECP) {
    x = context->position.x;
    y = context->position.y;
  }
  int left = x, top = y;
  // Horizontal alignment is a two-bit field in which TA_CENTER includes the TA_RIGHT bit, so the
  // masked value is compared whole instead of testing single bits.
  switch (align & TA_CENTER) {
    case TA_CENTER: left = x - width / 2; break;
    case TA_RIGHT: left = x - width; break;
  }
  // TA_BASELINE contains the TA_BOTTOM bit, so it has to be tested first; the other way round,
  // baseline text would be placed as bottom-aligned.
  if ((align & TA_BASELINE) == TA_BASELINE)
    top = y - font->Ascent();
  else if (align & TA_BOTTOM)
    top = y - height;
  // Left-aligned text leaves the position at its right edge and right-aligned text at its left
  // edge, so the next string continues from there.
  if (align & TA_UPDATECP) context->position.x = (align & TA_CENTER) == TA_RIGHT ? left : left + width;

  const RECT* clip = (options & ETO_CLIPPED) ? rect : nullptr;
  if ((options & ETO_OPAQUE) && rect) FillSurface(s, *rect, context->backColor);
  // An opaque background mode paints the text cell even without ETO_OPAQUE. The rectangle fill
  // above depends on the option alone, whatever the mode.
  if (context->backMode == OPAQUE || ((options & ETO_OPAQUE) && !rect)) {
    RECT cell{left, top, left + width, top + height};
    // When the cell and the clip do not overlap, the result is an empty rectangle.
    if (clip) IntersectRect(&cell, &cell, clip);
    FillSurface(s, cell, context->backColor);
  }
  // ToPixel is needed because a COLORREF keeps red in its low byte, while the surface keeps it in
  // bits 16 to 23.
  DrawGlyphs(s, *font, left, top, text, n, dx, ToPixel(context->textColor), clip);
  context->drew = true;
  FlushWindowDC(*context);
  return TRUE;
}

BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int count) {
  // A negative count would turn into a huge unsigned one in the call below.
  if (count < 0) return FALSE;
  return ExtTextOutA(dc, x, y, 0, nullptr, text, static_cast<UINT>(count), nullptr);
}

int DrawTextA(HDC dc, LPCSTR text, int count, LPRECT rect, UINT format) {
  DeviceContext* context = LookupDC(dc);
  if (!context || !text || !rect) return 0;
  auto font = FontOf(*context);
  if (!font) return 0;
  // Any negative count means zero-terminated text. A given count is an upper limit, as strnlen
  // stops at an earlier terminator.
  std::string all = count < 0 ? std::string(text) : std::string(text, strnlen(text, static_cast<size_t>(count)));
  // Prefixes go first, because a removed '&' shifts the columns from which tabs are expanded.
  if (!(format & DT_NOPREFIX)) all = StripPrefixes(all);
  if (format & DT_EXPANDTABS) all = ExpandTabs(all, *font);

  // Lines: broken at line breaks (unless single-line) and, with DT_WORDBREAK, between words.
  std::vector<std::string> lines;
  int maxWidth = rect->right - rect->left;
  auto widthOf = [&](const std::string& s) { return TextWidth(*font, s.data(), static_cast<int>(s.size())); };
  auto addLine = [&](const std::string& line) {
    if (!(format & DT_WORDBREAK) || (format & DT_SINGLELINE)) {
      lines.push_back(line);
      return;
    }
    std::string current;
    size_t i = 0;
    while (i < line.size()) {
      size_t end = line.find(' ', i);
      std::string word = line.substr(i, end == std::string::npos ? std::string::npos : end - i);
      std::string candidate = current.empty() ? word : current + " " + word;
      // Greedy wrapping: with a width of 50, two words of 30 go on separate lines. A word wider
      // than the rectangle is not split; it is accepted while the line is still empty.
      if (!current.empty() && widthOf(candidate) > maxWidth) {
        lines.push_back(current);
        current = word;
      } else {
        current = candidate;
      }
      if (end == std::string::npos) break;
      i = end + 1;
    }
    // Runs for an empty line too, so blank lines in the text keep their height.
    lines.push_back(current);
  };
  if (format & DT_SINGLELINE) {
    std::string flat;
    for (char c : all) flat.push_back(c == '\n' || c == '\r' ? ' ' : c);
    addLine(flat);
  } else {
    size_t start = 0;
    // Goes one step past the end so that the last line is added without a closing line break.
    // "a\r\nb" yields "a" and "b", the '\r' being trimmed from the first.
    for (size_t i = 0; i <= all.size(); ++i) {
      if (i == all.size() || all[i] == '\n') {
        std::string line = all.substr(start, i - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        addLine(line);
        start = i + 1;
      }
    }
  }
  int lineHeight = font->Height();
  int totalHeight = lineHeight * static_cast<int>(lines.size());
  // Measuring only: left and top stay, right and bottom are moved to fit the text, and nothing is
  // drawn.
  if (format & DT_CALCRECT) {
    int widest = 0;
    for (auto& line : lines) widest = std::max(widest, widthOf(line));
    rect->right = rect->left + widest;
    rect->bottom = rect->top + totalHeight;
    return totalHeight;
  }
  Surface s = SurfaceOf(*context);
  int y = rect->top;
  // Vertical placement applies to single-line text alone. In a rectangle 40 high, a line of 16
  // centred starts 12 below the top.
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER)
      y = rect->top + ((rect->bottom - rect->top) - lineHeight) / 2;
    else if (format & DT_BOTTOM)
      y = rect->bottom - lineHeight;
  }
  const RECT* clip = (format & DT_NOCLIP) ? nullptr : rect;
  if (s.Valid()) {
    for (auto& line : lines) {
      int w = widthOf(line);
      int x = rect->left;
      if (format & DT_CENTER)
        x = rect->left + (maxWidth - w) / 2;
      else if (format & DT_RIGHT)
        x = rect->right - w;
      // The background covers just the width of each line, not the full width of the rectangle.
      if (context->backMode == OPAQUE) {
        RECT cell{x, y, x + w, y + lineHeight};
        if (clip) IntersectRect(&cell, &cell, clip);
        FillSurface(s, cell, context->backColor);
      }
      DrawGlyphs(s, *font, x, y, line.data(), static_cast<int>(line.size()), nullptr, ToPixel(context->textColor), clip);
      y += lineHeight;
    }
    context->drew = true;
    FlushWindowDC(*context);
  }
  if ((format & DT_SINGLELINE) && (format & (DT_VCENTER | DT_BOTTOM))) return (y - rect->top);
  return totalHeight;
}
