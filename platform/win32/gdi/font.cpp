// Fonts: fontconfig finds the face for a logical font ("Arial" finds its metric twin Liberation
// Sans), FreeType renders antialiased glyphs; cell metrics follow the platform (ascent and descent
// from the face's Windows metrics, em height from a negative lfHeight, cell height from a positive one).
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_SYNTHESIS_H

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "platform/win32/gdi/font.h"
#include "platform/win32/kernel.h"

namespace scanblur {
namespace gdi {
namespace {

// Turns a LOGFONTA into a sized FreeType face and hands out its glyphs as grey bitmaps.
// CreateFontA fills a LOGFONTA and passes it to CreateFontIndirectA, where FontInstance::Create
// finds a file through fontconfig, opens it and works out the cell metrics before the instance
// gets a font handle. Glyphs are rendered later, on first use, and kept in the instance. The
// FreeType library is one object for the process, so this mutex is held while faces are opened,
// loaded from or closed. GlyphFor takes its instance mutex first and this one second, and new code
// must keep that order.
std::mutex libraryMutex;

// A failed start is kept as null for the life of the process, not tried again.
FT_Library Library() {
  static FT_Library library = [] {
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib)) lib = nullptr;
    return lib;
  }();
  return library;
}

// Faces that the platform's dialogs and system font name, mapped to what a Linux desktop has.
std::string FamilyFor(const char* face) {
  // Matching ignores case, and a null or empty face counts as an alias, so "" and "Tahoma" both
  // give Liberation Sans. A name outside the lists goes on to fontconfig unchanged.
  std::string name = face ? face : "";
  std::string lower;
  for (char c : name) lower.push_back(static_cast<char>(tolower(static_cast<unsigned char>(c))));
  static const char* const sansAliases[] = {"", "system", "ms shell dlg", "ms shell dlg 2", "ms sans serif",
                                            "microsoft sans serif", "tahoma", "segoe ui", "ms ui gothic", "verdana"};
  for (const char* alias : sansAliases)
    if (lower == alias) return "Liberation Sans";
  if (lower == "fixedsys" || lower == "terminal" || lower == "lucida console") return "Liberation Mono";
  return name;
}

// The bold and italic results describe the face that was found, which may differ from what was
// asked; Create uses the difference to decide on synthetic styles.
bool FindFontFile(const LOGFONTA& lf, std::string* path, int* index, bool* isBold, bool* isItalic, std::string* family) {
  static std::mutex fcMutex;
  std::lock_guard<std::mutex> lock(fcMutex);
  static bool initialised = FcInit();
  if (!initialised) return false;
  std::string wanted = FamilyFor(lf.lfFaceName);
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return false;
  if (!wanted.empty()) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(wanted.c_str()));
  if ((lf.lfPitchAndFamily & 3) == FIXED_PITCH || (lf.lfPitchAndFamily & 0xF0) == FF_MODERN)
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("monospace"));
  else if ((lf.lfPitchAndFamily & 0xF0) == FF_ROMAN)
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("serif"));
  else
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
  int weight = lf.lfWeight ? static_cast<int>(lf.lfWeight) : FW_NORMAL;
  FcPatternAddInteger(pattern, FC_WEIGHT, weight >= 600 ? FC_WEIGHT_BOLD : weight >= 500 ? FC_WEIGHT_MEDIUM : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, lf.lfItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  // fontconfig needs both substitutions, in this order, before FcFontMatch; without them the
  // configured aliases and defaults would not take part in the match.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return false;
  FcChar8* file = nullptr;
  bool ok = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file;
  if (ok) {
    *path = reinterpret_cast<const char*>(file);
    int i = 0;
    FcPatternGetInteger(match, FC_INDEX, 0, &i);
    *index = i;
    int w = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
    FcPatternGetInteger(match, FC_WEIGHT, 0, &w);
    FcPatternGetInteger(match, FC_SLANT, 0, &slant);
    *isBold = w >= FC_WEIGHT_DEMIBOLD;
    *isItalic = slant != FC_SLANT_ROMAN;
    FcChar8* name = nullptr;
    if (FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch && name) *family = reinterpret_cast<const char*>(name);
  }
  FcPatternDestroy(match);
  return ok;
}

}  // namespace

std::shared_ptr<FontInstance> FontInstance::Create(const LOGFONTA& logFont) {
  std::string path, family;
  int index = 0;
  bool bold = false, italic = false;
  if (!FindFontFile(logFont, &path, &index, &bold, &italic, &family)) return nullptr;
  std::lock_guard<std::mutex> lock(libraryMutex);
  FT_Library library = Library();
  if (!library) return nullptr;
  FT_Face face = nullptr;
  if (FT_New_Face(library, path.c_str(), index, &face) || !face) return nullptr;
  if (!FT_IS_SCALABLE(face)) {
    FT_Done_Face(face);
    return nullptr;
  }
  std::shared_ptr<FontInstance> font(new FontInstance);
  font->logFont_ = logFont;
  font->face_ = face;
  font->family_ = family;
  int weight = logFont.lfWeight ? static_cast<int>(logFont.lfWeight) : FW_NORMAL;
  // A bold or slanted look is synthesised only when it was asked for and the found face lacks it;
  // a face that is already bold would otherwise be thickened twice.
  font->emboldenSynthetic_ = weight >= 600 && !bold;
  font->obliqueSynthetic_ = logFont.lfItalic && !italic;
  font->monochrome_ = logFont.lfQuality == NONANTIALIASED_QUALITY;

  // Windows metrics of the face: the cell is winAscent + winDescent em units high.
  double unitsPerEm = face->units_per_EM ? face->units_per_EM : 2048;
  double ascender = face->ascender, descender = -face->descender;
  if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2))) {
    if (os2->usWinAscent + os2->usWinDescent > 0) {
      ascender = os2->usWinAscent;
      descender = os2->usWinDescent;
    }
  }
  // Example with 2048 units per em, ascent 1800 and descent 500: a height of 16 gives em = 16 *
  // 2048 / 2300 = 14.25 pixels, and so a cell of 16, ascent 13, descent 3 and internal leading 2.
  // A height of -16 gives em = 16, and so a cell of 18, ascent 14, descent 4 and leading 2.
  double em;
  LONG height = logFont.lfHeight;
  if (height < 0)
    em = -static_cast<double>(height);
  else if (height > 0)
    em = height * unitsPerEm / (ascender + descender);
  else
    em = 16.0 * unitsPerEm / (ascender + descender);  // the platform's default: 16-pixel cells
  em = std::min(em, 2000.0);
  double scale = em / unitsPerEm;
  int cell = static_cast<int>(std::lround((ascender + descender) * scale));
  font->ascent_ = static_cast<int>(std::lround(ascender * scale));
  // Descent is what the rounded cell leaves after the rounded ascent, so the two add up to the
  // cell; rounding each alone could be a pixel off.
  font->descent_ = std::max(0, cell - font->ascent_);
  font->internalLeading_ = std::max(0, cell - static_cast<int>(std::lround(em)));
  FT_Size_RequestRec request{};
  request.type = FT_SIZE_REQUEST_TYPE_NOMINAL;
  request.width = 0;
  request.height = static_cast<FT_Long>(std::lround(em * 64));
  if (FT_Request_Size(face, &request)) {
    FT_Done_Face(face);
    font->face_ = nullptr;
    return nullptr;
  }
  font->maxWidth_ = static_cast<int>(std::lround((face->bbox.xMax - face->bbox.xMin) * scale));
  // Average character width as the platform computes it for Latin fonts: 'x' advance as a fallback.
  int average = 0;
  if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2))) average = static_cast<int>(std::lround(os2->xAvgCharWidth * scale));
  font->averageWidth_ = average;
  // A missing table, or an average that rounds to zero or below, falls back to half the em and at
  // least 1, so callers get a positive width.
  if (font->averageWidth_ <= 0) font->averageWidth_ = std::max(1, static_cast<int>(std::lround(em / 2)));
  return font;
}

FontInstance::~FontInstance() {
  std::lock_guard<std::mutex> lock(libraryMutex);
  if (face_) FT_Done_Face(static_cast<FT_Face>(face_));
}

// Renders a character once and serves later calls from the map. The reference stays good for the
// life of the instance, since map nodes do not move and no entry is erased. A glyph that fails to
// load or lies below 0x20 is stored too, empty and with no advance, so it is not tried again.
const Glyph& FontInstance::GlyphFor(unsigned char ch) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = glyphs_.find(ch);
  if (it != glyphs_.end()) return it->second;
  Glyph glyph;
  FT_Face face = static_cast<FT_Face>(face_);
  std::lock_guard<std::mutex> libLock(libraryMutex);
  // 8-bit text is Windows-1252; the C1 range maps to its typographic characters.
  static const unsigned short cp1252[32] = {0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                            0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                            0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};
  // Byte 0x80 becomes U+20AC, the euro sign; bytes outside 0x80 to 0x9F are their own code point.
  // A 0 in the table leaves glyph index 0, the face's missing-character glyph.
  FT_ULong code = ch >= 0x80 && ch < 0xA0 ? cp1252[ch - 0x80] : ch;
  FT_UInt index = code ? FT_Get_Char_Index(face, code) : 0;
  FT_Int32 flags = FT_LOAD_DEFAULT | (monochrome_ ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL);
  if (face && ch >= 0x20 && !FT_Load_Glyph(face, index, flags)) {
    FT_GlyphSlot slot = face->glyph;
    // Both work on the outline, so they come before rendering, and the advance is read after them
    // because emboldening widens it.
    if (emboldenSynthetic_) FT_GlyphSlot_Embolden(slot);
    if (obliqueSynthetic_) FT_GlyphSlot_Oblique(slot);
    // Rounds 26.6 fixed point to the nearest pixel: 480 units (7.5 pixels) give 8 and 479 give 7.
    glyph.advance = static_cast<int>((slot->advance.x + 32) >> 6);
    if (!FT_Render_Glyph(slot, monochrome_ ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL)) {
      const FT_Bitmap& bitmap = slot->bitmap;
      glyph.left = slot->bitmap_left;
      glyph.top = slot->bitmap_top;
      glyph.width = static_cast<int>(bitmap.width);
      glyph.height = static_cast<int>(bitmap.rows);
      // The slot is reused by the next load on this face, so the pixels are copied out, packed
      // without row padding.
      glyph.coverage.assign(static_cast<size_t>(glyph.width) * static_cast<size_t>(glyph.height), 0);
      for (int y = 0; y < glyph.height; ++y) {
        const unsigned char* row = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
        for (int x = 0; x < glyph.width; ++x) {
          BYTE value;
          // Mono bitmaps hold eight pixels a byte, leftmost in the high bit: x = 10 tests 0x20 in
          // byte 1. They are widened to 0 or 255 so that readers see one format.
          if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO)
            value = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
          else
            value = row[x];
          glyph.coverage[static_cast<size_t>(y) * static_cast<size_t>(glyph.width) + static_cast<size_t>(x)] = value;
        }
      }
    }
  }
  return glyphs_.emplace(ch, std::move(glyph)).first->second;
}

}  // namespace gdi
}  // namespace scanblur

using namespace scanblur::gdi;

HFONT CreateFontIndirectA(const LOGFONTA* font) {
  if (!font) return nullptr;
  LOGFONTA lf = *font;
  // The copy is ended at its last byte, whatever the caller left there, so the name can be read as
  // a C string.
  lf.lfFaceName[LF_FACESIZE - 1] = 0;
  std::shared_ptr<FontInstance> instance = FontInstance::Create(lf);
  if (!instance) return nullptr;
  return reinterpret_cast<HFONT>(CreateFontObject(lf, std::move(instance)));
}

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outputPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCSTR faceName) {
  LOGFONTA lf{};
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  lf.lfItalic = static_cast<BYTE>(italic ? 1 : 0);
  lf.lfUnderline = static_cast<BYTE>(underline ? 1 : 0);
  lf.lfStrikeOut = static_cast<BYTE>(strikeOut ? 1 : 0);
  lf.lfCharSet = static_cast<BYTE>(charSet);
  lf.lfOutPrecision = static_cast<BYTE>(outputPrecision);
  lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
  lf.lfQuality = static_cast<BYTE>(quality);
  lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
  // lstrcpynA cuts a long name to LF_FACESIZE - 1 characters and ends it; a null name leaves the
  // zeroed field empty, which FamilyFor maps to the sans-serif face.
  if (faceName) lstrcpynA(lf.lfFaceName, faceName, LF_FACESIZE);
  return CreateFontIndirectA(&lf);
}

// fontconfig keeps its configuration's allocations for the life of the process; the leak checker
// of sanitizer builds is told so (the hook is read only when the checker is linked in).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
