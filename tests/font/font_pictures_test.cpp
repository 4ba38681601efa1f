// A line drawn by TextureFont against FreeType's own rendering of the same glyphs, placed at the
// pen positions of the font's glyph table; and a screenshot of the demo's overlay to look at.
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#if __has_include(<ft2build.h>)
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#define SCANBLUR_HAVE_FREETYPE_HEADERS 1
#endif

#include "font/forwarding_device.h"
#include "render/TextureFont.h"
#include "support/rendering_device.h"

namespace font_test {
namespace {

using scanblur_test::Picture;
using scanblur_test::RenderingDevice;

constexpr DWORD kYellow = 0xFFFFFF00;

#ifdef SCANBLUR_HAVE_FREETYPE_HEADERS
Picture DrawLine(RenderingDevice& real, TextureFont& font, float x, float y, const char* text) {
  IDirect3DDevice9* device = real.get();
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  device->BeginScene();
  font.DrawString(x, y, kYellow, text, 0);
  device->EndScene();
  return real.ReadBackBuffer();
}

// The file fontconfig picks for a pattern such as "Arial:bold".
std::string MatchFontFile(const char* pattern) {
  std::string file;
  FcPattern* p = FcNameParse(reinterpret_cast<const FcChar8*>(pattern));
  FcConfigSubstitute(nullptr, p, FcMatchPattern);
  FcDefaultSubstitute(p);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, p, &result);
  FcChar8* path = nullptr;
  if (match && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) file = reinterpret_cast<char*>(path);
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(p);
  return file;
}

#endif

TEST(FontPictures, LineMatchesFreeTypeGlyphsAtThePenPositions) {
#ifndef SCANBLUR_HAVE_FREETYPE_HEADERS
  GTEST_SKIP() << "the FreeType headers are not on the tests' include path";
#else
  RenderingDevice real;
  ASSERT_EQ(real.status(), S_OK);
  TextureFont font("Arial", 12, FontBold);
  ASSERT_EQ(font.CreateDeviceResources(real.get()), S_OK);
  ASSERT_EQ(font.AcquireVolatileResources(), S_OK);
  const char* text = "Scan blur 15.000000 fps: Hello, World!";
  const int penX0 = 2, top = 20;
  Picture drawn = DrawLine(real, font, float(penX0), float(top), text);

  std::string file = MatchFontFile("Arial:bold");
  ASSERT_FALSE(file.empty());
  FT_Library library;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face;
  ASSERT_EQ(FT_New_Face(library, file.c_str(), 0, &face), 0) << file;
  ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, 16), 0);  // GDI height -16: a 16-pixel em
  // GDI places the cell's top at y; the baseline lies the face's Windows ascent below it.
  const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  ASSERT_NE(os2, nullptr);
  const int ascent = int(std::lround(os2->usWinAscent * 16.0 / face->units_per_EM));

  // Expected picture: the 8-bit coverage keeps its top four bits in the atlas, and yellow at
  // that alpha over black gives red = green = 17 per level.
  std::vector<int> expected(drawn.width * drawn.height, 0);
  float pen = float(penX0);
  for (const char* p = text; *p; ++p) {
    const float* cell = font.glyphCoords[*p - 32];
    if (*p != ' ' && FT_Load_Char(face, FT_ULong(*p), FT_LOAD_RENDER) == 0) {
      const FT_Bitmap& bitmap = face->glyph->bitmap;
      int left = int(pen) + face->glyph->bitmap_left, baseline = top + ascent;
      for (unsigned row = 0; row < bitmap.rows; ++row)
        for (unsigned column = 0; column < bitmap.width; ++column) {
          int x = left + int(column), y = baseline - face->glyph->bitmap_top + int(row);
          if (x < 0 || y < 0 || x >= int(drawn.width) || y >= int(drawn.height)) continue;
          int level = bitmap.buffer[row * bitmap.pitch + column] >> 4;
          int& e = expected[y * drawn.width + x];
          e = std::max(e, level * 17);
        }
    }
    pen += (cell[2] - cell[0]) * font.atlasWidth - 2.0f * font.glyphMargin;
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);

  int inked = 0, far = 0;
  long difference = 0;
  for (UINT y = 0; y < drawn.height; ++y)
    for (UINT x = 0; x < drawn.width; ++x) {
      int red = (drawn.at(x, y) >> 16) & 0xFF, green = (drawn.at(x, y) >> 8) & 0xFF, blue = drawn.at(x, y) & 0xFF;
      EXPECT_EQ(red, green);
      EXPECT_EQ(blue, 0);
      int e = expected[y * drawn.width + x];
      if (e == 0 && red == 0) continue;
      ++inked;
      difference += std::abs(red - e);
      if (std::abs(red - e) > 17) ++far;
    }
  ASSERT_GT(inked, 200);
  EXPECT_EQ(far, 0) << "of " << inked << " inked pixels, these differ by more than one alpha level";
  EXPECT_LT(double(difference) / inked, 1.0);
#endif
}

// The demo's three overlay lines, saved for a look (tests/font/overlay.png in the build folder).
TEST(FontPictures, OverlayScreenshot) {
  RenderingDevice real;
  ASSERT_EQ(real.status(), S_OK);
  TextureFont font("Arial", 12, FontBold);
  ASSERT_EQ(font.CreateDeviceResources(real.get()), S_OK);
  ASSERT_EQ(font.AcquireVolatileResources(), S_OK);
  IDirect3DDevice9* device = real.get();
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF404080, 1.0f, 0);
  device->BeginScene();
  font.DrawString(2, 452, kYellow, "60.00 fps (512x512), X8R8G8B8 (D16)");
  font.DrawString(2, 472, kYellow, "HAL (hw vp): scanblur CPU rasteriser");
  font.DrawString(2, 492, kYellow, "'Q' or 'w' keys change the bluring size, now 15.000000");
  font.DrawString(0, 0, 0xFFFFFFFF, "Centred\nsecond line", DrawCenterX | DrawCenterY);
  font.DrawStringScaled(-1, -1, 0.5f, 0.05f, 0.05f, 0xFF80FF80, "Scaled to the viewport");
  device->EndScene();
  Picture shot = real.ReadBackBuffer();
  std::string path = std::string(SCANBLUR_BINARY_DIR) + "/tests/font-overlay.png";
  ASSERT_TRUE(scanblur_test::WritePng(path, shot)) << path;
  int yellow = 0;
  for (DWORD p : shot.pixels) yellow += (p & 0xFFFF00) == 0xFFFF00;
  EXPECT_GT(yellow, 300);
}

}  // namespace
}  // namespace font_test
