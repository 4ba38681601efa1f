// TextureFont on the real device: the atlas, the layout of the glyph table, the batches, the
// pen, and the states around drawing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "font/forwarding_device.h"
#include "platform/d3dx9.h"
#include "render/TextureFont.h"
#include "support/rendering_device.h"

namespace font_test {
using scanblur_test::Picture;
namespace {

// Opaque yellow with a full red channel. FindInk looks at red alone, so text in this colour on
// black is found even where an edge pixel is faint.
constexpr DWORD kYellow = 0xFFFFFF00;

// Gives each test a new real device with a fresh wrapper around it, so overrides and recorded
// draws do not carry over from one test to the next.
struct FontFixture : ::testing::Test {
  // Must stay declared before the wrapper: members are built in order and destroyed in reverse, so
  // the wrapped pointer is valid for the wrapper's whole life.
  scanblur_test::RenderingDevice real;
  ForwardingDevice device{real.get()};

  // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a device that
  // was not created.
  void SetUp() override { ASSERT_EQ(real.status(), S_OK); }

  // Clears the whole back buffer to black, draws the text in the current viewport and reads
  // the picture back.
  scanblur_test::Picture Render(TextureFont& font, float x, float y, const char* text, DWORD flags = 0,
                                HRESULT* result = nullptr) {
    // Clear touches only the current viewport. The caller's viewport is therefore saved, replaced
    // by the full 512 x 512 one for the clear, and put back before drawing, so a test can draw in
    // a narrower viewport and still start from an all-black picture.
    D3DVIEWPORT9 viewport, whole = {0, 0, 512, 512, 0.0f, 1.0f};
    device.GetViewport(&viewport);
    device.SetViewport(&whole);
    device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device.SetViewport(&viewport);
    device.BeginScene();
    // Drawing has to happen between BeginScene and EndScene. A failing result does not stop the
    // function; it shows up only in the picture or through the optional result pointer.
    HRESULT hr = font.DrawString(x, y, kYellow, text, flags);
    if (result) *result = hr;
    device.EndScene();
    return real.ReadBackBuffer();
  }
};

// The box of pixels with any red in them, or an empty box.
struct InkBox {
  // The start values are an inside-out box: the first ink pixel replaces all four through min and
  // max, and a box without ink keeps right below left.
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  // The comparison is strict because the edges are inclusive: a single column of ink has right
  // equal to left and is not empty.
  bool empty() const { return right < left; }
};
// Scans rows top to bottom inclusive, which lets a test look at one text line at a time. The box
// is still in coordinates of the whole picture, not of the band. A negative bottom means the last
// row, 511 for a picture 512 high.
InkBox FindInk(const Picture& p, int top = 0, int bottom = -1) {
  InkBox box;
  if (bottom < 0) bottom = int(p.height) - 1;
  for (int y = top; y <= bottom; ++y)
    for (int x = 0; x < int(p.width); ++x)
      if ((p.at(x, y) >> 16) & 0xFF) {
        box.left = std::min(box.left, x), box.right = std::max(box.right, x);
        box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y);
      }
  return box;
}

// Cell height of the space in a bold "Arial" GDI font of the given logical height.
LONG GdiCellHeight(int height) {
  // A memory device context is enough here, since the text is only measured and never drawn.
  HDC dc = CreateCompatibleDC(nullptr);
  // A negative height asks GDI for the character height without internal leading. The cell is
  // normally taller than that, so it has to be measured with GetTextExtentPoint32 and cannot be
  // taken from the argument.
  HFONT font = CreateFontA(height, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, VARIABLE_PITCH, "Arial");
  HGDIOBJ previous = SelectObject(dc, font);
  SIZE extent = {0, 0};
  GetTextExtentPoint32A(dc, " ", 1, &extent);
  // The font must be selected out before it is deleted, because GDI objects may not be deleted
  // while a device context uses them.
  SelectObject(dc, previous);
  DeleteObject(font);
  DeleteDC(dc);
  return extent.cy;
}

// The atlas size follows the point size and shrinks to the device's limit; the GDI font is
// -MulDiv(points, 96 x scale, 72) high, which the atlas rows show as the cell height.
TEST_F(FontFixture, AtlasSizeFollowsPointsAndDeviceLimit) {
  struct Case {
    const char* name;
    DWORD points, maxTextureWidth;
    DWORD atlas;
    float scale;
    // Worked out from the formula above: 15 points give 15 x 96 / 72 = 20, and 16 points give
    // 21.33, rounded to 21. For 61 points at half scale it is 61 x 48 / 72 = 40.67, rounded to 41,
    // where full scale gives 81.
    int gdiHeight;
  } cases[] = {
      {"12 points", 12, 0, 256, 1.0f, -16},  {"15 points", 15, 0, 256, 1.0f, -20},
      {"16 points", 16, 0, 512, 1.0f, -21},  {"31 points", 31, 0, 1024, 1.0f, -41},
      {"61 points", 61, 0, 2048, 1.0f, -81}, {"61 points, device limit 1024", 61, 1024, 1024, 0.5f, -41},
  };
  for (const Case& c : cases) {
    // Has to be set before CreateDeviceResources, which reads the caps while it chooses the atlas
    // size.
    device.maxTextureWidth = c.maxTextureWidth;
    TextureFont font("Arial", c.points, FontBold);
    ASSERT_EQ(font.CreateDeviceResources(&device), S_OK) << c.name;
    EXPECT_EQ(font.atlasWidth, c.atlas) << c.name;
    EXPECT_EQ(font.atlasHeight, c.atlas) << c.name;
    // Exact comparison is fine because 1.0 and 0.5 have exact binary values.
    EXPECT_EQ(font.textScale, c.scale) << c.name;
    D3DSURFACE_DESC desc;
    ASSERT_EQ(font.atlas->GetLevelDesc(0, &desc), S_OK);
    EXPECT_EQ(desc.Width, c.atlas) << c.name;
    EXPECT_EQ(desc.Format, D3DFMT_A4R4G4B4) << c.name;
    // Managed textures survive a device reset, which SurvivesADeviceReset relies on.
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED) << c.name;
    EXPECT_EQ(font.atlas->GetLevelCount(), 1u) << c.name;
    // Entry 0 is the space, and each entry holds left, top, right and bottom as fractions of the
    // atlas. Multiplying the difference by the atlas height turns it back into texels.
    float cellHeight = (font.glyphCoords[0][3] - font.glyphCoords[0][1]) * font.atlasHeight;
    // Rounding removes the small error left by storing texel positions as fractions, so whole
    // heights can be compared.
    EXPECT_EQ(LONG(std::lround(cellHeight)), GdiCellHeight(c.gdiHeight)) << c.name;
  }
}

TEST_F(FontFixture, DeviceWithoutCapsBuildsNoAtlas) {
  device.capsFailure = D3DERR_INVALIDCALL;
  TextureFont font("Arial", 12, FontBold);
  // The code from GetDeviceCaps must come back unchanged, and no texture may be left behind.
  EXPECT_EQ(font.CreateDeviceResources(&device), D3DERR_INVALIDCALL);
  EXPECT_EQ(font.atlas, nullptr);
  device.capsFailure = S_OK;
}

// A shrunken atlas rasterises at the lower resolution (a 41-pixel font for 61 points at half
// scale, not 81), and DrawString scales each glyph back up to about its full size.
TEST_F(FontFixture, ShrunkenAtlasDrawsAtFullSize) {
  // Both fonts ask for the same size; only the limit in force when each one is created differs.
  TextureFont full("Arial", 61, 0), half("Arial", 61, 0);
  ASSERT_EQ(full.CreateDeviceResources(&device), S_OK);
  device.maxTextureWidth = 1024;
  ASSERT_EQ(half.CreateDeviceResources(&device), S_OK);
  // The limit matters only while resources are created, so lifting it now does not alter the
  // half-size atlas.
  device.maxTextureWidth = 0;
  float fullLine = (full.glyphCoords[0][3] - full.glyphCoords[0][1]) * full.atlasHeight;
  float halfLine = (half.glyphCoords[0][3] - half.glyphCoords[0][1]) * half.atlasHeight;
  // The expected ratio is about 0.506, not 0.5, because each pixel height is rounded separately.
  // The tolerance covers the further rounding of cell heights.
  EXPECT_NEAR(halfLine / fullLine, 41.0 / 81.0, 0.05);

  ASSERT_EQ(full.AcquireVolatileResources(), S_OK);
  ASSERT_EQ(half.AcquireVolatileResources(), S_OK);
  InkBox a = FindInk(Render(full, 10, 10, "H"));
  InkBox b = FindInk(Render(half, 10, 10, "H"));
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  // At half scale one atlas texel covers two screen pixels, so each edge may shift by a texel;
  // four pixels allow for both edges.
  EXPECT_NEAR(b.right - b.left, a.right - a.left, 4);
  EXPECT_NEAR(b.bottom - b.top, a.bottom - a.top, 4);
}

// Rows that run past the atlas are not checked for; they must only be cut off, never written
// outside the bitmap or the texture (the sanitizer build watches this).
TEST_F(FontFixture, RowsBeyondTheAtlasAreCutOff) {
  device.maxTextureWidth = 512;
  TextureFont font("Arial", 300, FontBold);  // a quarter-scale atlas still needs far more rows than fit
  ASSERT_EQ(font.CreateDeviceResources(&device), S_OK);
  device.maxTextureWidth = 0;
  EXPECT_EQ(font.atlasWidth, 512u);
  // Entry 94 is '~', the last character. A top coordinate above 1 means its whole cell starts
  // below the bottom edge of the texture.
  EXPECT_GT(font.glyphCoords[94][1], 1.0f) << "the last rows lie below the atlas";
  ASSERT_EQ(font.AcquireVolatileResources(), S_OK);
  // Starts as a failure, so the final check passes only if Render really stored the result of
  // DrawString.
  HRESULT result = E_FAIL;
  // These are the last four characters of the table, chosen so that drawing uses the cells most
  // likely to lie outside the atlas. What the picture shows is not checked, only that the call
  // succeeds.
  Render(font, 0, 0, "~}|{", 0, &result);
  EXPECT_EQ(result, S_OK);
}

// Needs no device, because MarginForCellHeight is a static function of the height alone.
TEST(GlyphMargin, IsThreeTenthsOfTheCellHeightRoundedUp) {
  struct Case {
    const char* name;
    LONG cy;
    // For 16 the product is 4.8, which rounds up to 5. For 20 it would be exactly 6 with an exact
    // 0.3, but the slightly larger single-precision factor pushes it to 7.
    DWORD margin;
  } cases[] = {
      {"cy 16", 16, 5},
      {"cy 10: the single-precision 0.3 is slightly above 0.3", 10, 4},
      {"cy 20", 20, 7},
      {"cy 0", 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(TextureFont::MarginForCellHeight(c.cy), c.margin) << c.name;
}

// Cells touch, run left to right within the atlas, and each is the glyph's advance plus one
// margin on each side; the atlas holds white texels whose alpha is the coverage.
TEST_F(FontFixture, GlyphTableAndAtlasTexels) {
  TextureFont font("Arial", 12, FontBold);
  ASSERT_EQ(font.CreateDeviceResources(&device), S_OK);
  const float w = float(font.atlasWidth), h = float(font.atlasHeight);
  float lineHeight = (font.glyphCoords[0][3] - font.glyphCoords[0][1]) * h;
  // The margin must match the height that was really stored, so it is recomputed here from the
  // table.
  EXPECT_EQ(font.glyphMargin, TextureFont::MarginForCellHeight(LONG(lineHeight)));
  EXPECT_EQ(font.glyphCoords[0][0], 0.0f);
  // The table covers the 95 printable characters from 32 to 126; index i belongs to character 32 +
  // i.
  for (int i = 0; i < 95; ++i) {
    const float* cell = font.glyphCoords[i];
    EXPECT_LE(cell[2], 1.0f) << char(32 + i);
    // What remains after both margins is the advance width, which must be positive for each
    // character, the space included.
    EXPECT_GT((cell[2] - cell[0]) * w, 2.0f * font.glyphMargin) << char(32 + i);
    EXPECT_FLOAT_EQ((cell[3] - cell[1]) * h, lineHeight) << char(32 + i);
    if (i == 0) continue;
    // An equal top means the same row, where a cell must start exactly at its left neighbour's
    // right edge. Otherwise a new row has begun.
    if (cell[1] == font.glyphCoords[i - 1][1]) {
      EXPECT_EQ(cell[0], font.glyphCoords[i - 1][2]) << char(32 + i);
    } else {
      EXPECT_EQ(cell[0], 0.0f) << char(32 + i);
      // Rows are one texel further apart than a cell is high, which leaves an empty line between
      // them.
      EXPECT_FLOAT_EQ((cell[1] - font.glyphCoords[i - 1][1]) * h, lineHeight + 1) << char(32 + i);
    }
  }
  EXPECT_GT(font.glyphCoords[94][1], 0.0f) << "95 characters of 12 points wrap onto several rows";

  D3DLOCKED_RECT locked;
  ASSERT_EQ(font.atlas->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), S_OK);
  int ink = 0, opaque = 0;
  for (DWORD y = 0; y < font.atlasHeight; ++y) {
    // Pitch is in bytes and may be larger than the row's texels, so the row offset is added to a
    // byte pointer before the cast to 16-bit texels.
    const WORD* row = reinterpret_cast<const WORD*>(static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch);
    for (DWORD x = 0; x < font.atlasWidth; ++x) {
      WORD t = row[x];
      if (t == 0) continue;
      // In A4R4G4B4 the low twelve bits are red, green and blue, and the top four are alpha. Any
      // texel that is not entirely zero must be pure white.
      ASSERT_EQ(t & 0x0FFF, 0x0FFF) << x << "," << y;
      ++ink;
      opaque += (t >> 12) == 0xF;
    }
  }
  font.atlas->UnlockRect(0);
  EXPECT_GT(ink, 1000);
  EXPECT_GT(opaque, 100);
  // Equality would mean that each inked texel is fully opaque, so the text would have no smoothed
  // edges.
  EXPECT_LT(opaque, ink) << "antialiased edges have partial alpha";
}

TEST_F(FontFixture, CharactersAreDrawnFiftyToABatch) {
  struct Case {
    const char* name;
    std::string text;
    // The expected primitive counts in drawing order, at two triangles per visible glyph: 120
    // characters give 50, 50 and 20 glyphs, hence 100, 100 and 40.
    std::vector<UINT> batches;
  } cases[] = {
      {"empty", "", {}},
      {"spaces only", "    ", {}},
      {"49 characters", std::string(49, 'A'), {98}},
      {"50 characters: drawn inside the loop", std::string(50, 'A'), {100}},
      {"51 characters", std::string(51, 'A'), {100, 2}},
      {"spaces and newlines do not count", std::string(30, 'A') + " \n " + std::string(20, 'B'), {100}},
      {"120 characters", std::string(120, 'x'), {100, 100, 40}},
  };
  TextureFont font("Arial", 12, FontBold);
  ASSERT_EQ(font.CreateDeviceResources(&device), S_OK);
  ASSERT_EQ(font.AcquireVolatileResources(), S_OK);
  for (const Case& c : cases) {
    // Without this the batches of the previous case would be counted again.
    device.draws.clear();
    device.BeginScene();
    EXPECT_EQ(font.DrawString(2, 2, kYellow, c.text.c_str()), S_OK) << c.name;
    device.EndScene();
    std::vector<UINT> counts;
    for (const DrawCall& d : device.draws) {
      EXPECT_EQ(d.type, D3DPT_TRIANGLELIST) << c.name;
      // Each batch starts again at vertex 0; none continues behind the vertices of the one before.
      EXPECT_EQ(d.startVertex, 0u) << c.name;
      counts.push_back(d.primitiveCount);
    }
    // Comparing whole vectors checks the number of batches and their order as well as their sizes.
    EXPECT_EQ(counts, c.batches) << c.name;
  }
}

// Glyphs start at the given x; a newline returns to it one line lower; centring measures only
// the first line and ignores the viewport's origin.
TEST_F(FontFixture, PenPositionsNewlinesAndCentring) {
  TextureFont font("Arial", 12, FontBold);
  ASSERT_EQ(font.CreateDeviceResources(&device), S_OK);
  ASSERT_EQ(font.AcquireVolatileResources(), S_OK);
  const int lineHeight = int(std::lround((font.glyphCoords[0][3] - font.glyphCoords[0][1]) * font.atlasHeight));
  // A cell is wider than the pen step by one margin on each side, so both come off. No division by
  // textScale is needed, because 12 points use an unshrunken atlas with scale 1.
  const float advanceOfH =
      (font.glyphCoords['H' - 32][2] - font.glyphCoords['H' - 32][0]) * font.atlasWidth - 2.0f * font.glyphMargin;

  InkBox one = FindInk(Render(font, 100, 50, "H"));
  ASSERT_FALSE(one.empty());
  EXPECT_NEAR(one.left, 100, 2) << "the visible glyph begins at x";
  EXPECT_GE(one.top, 50);
  EXPECT_LT(one.bottom, 50 + lineHeight);

  InkBox two = FindInk(Render(font, 100, 50, "HH"));
  // Comparing the right edges of "HH" and "H" cancels the blank space inside the glyph, which
  // leaves the pure pen step.
  EXPECT_NEAR(two.right - one.right, advanceOfH, 0.5) << "the pen advances by the GDI advance width";

  Picture lines = Render(font, 100, 50, "HH\nHHHH");
  // The picture is split at the row where the second line begins, so each line gets its own box.
  InkBox first = FindInk(lines, 0, 50 + lineHeight - 1), second = FindInk(lines, 50 + lineHeight, 511);
  EXPECT_EQ(first.left, second.left);
  EXPECT_EQ(second.top - first.top, lineHeight);
  EXPECT_NEAR(second.right - first.right, 2 * advanceOfH, 0.5);

  Picture centred = Render(font, 0, 0, "HH\nHHHH", DrawCenterX | DrawCenterY);
  // Centring places a single line around row 256, so that line ends near 256 plus half its height.
  // The split falls there, and the second line lies below it.
  InkBox c1 = FindInk(centred, 0, 255 + lineHeight / 2), c2 = FindInk(centred, 256 + lineHeight / 2, 511);
  // The sum of the two edges is twice the centre, so 512 stands for a centre at 256 without any
  // halving.
  EXPECT_NEAR(c1.left + c1.right, 512, 3) << "first line centred";
  EXPECT_EQ(c2.left, c1.left) << "second line starts where the first does";
  EXPECT_NEAR(c1.top, (512 - lineHeight) / 2, lineHeight / 2) << "one line centred vertically";

  // The width of 384 puts the centre at 192, an edge sum of 384. If the origin of 64 were added,
  // the centre would be 256 and the sum 512, so the check tells the two apart.
  D3DVIEWPORT9 offset = {64, 0, 384, 512, 0.0f, 1.0f};
  device.SetViewport(&offset);
  // Render puts this viewport back after clearing, so DrawString centres in the narrow one.
  InkBox shifted = FindInk(Render(font, 0, 0, "HH", DrawCenterX));
  D3DVIEWPORT9 full = {0, 0, 512, 512, 0.0f, 1.0f};
  device.SetViewport(&full);
  EXPECT_NEAR(shifted.left + shifted.right, 384, 3) << "centred on the viewport width, without its X";
}

// A glyph's quad covers only its ink, yet the text shows exactly the pixels of the glyphs'
// whole cells drawn under the font's states, point or linear sampled, full or shrunken atlas.
TEST_F(FontFixture, InkQuadsDrawWhatWholeCellsDraw) {
  struct Case {
    const char* name;
    DWORD points;
    UINT maxTextureWidth;  // 0: no limit
    DWORD flags;
  } cases[] = {
      {"point sampled", 12, 0, 0},
      {"linear", 12, 0, DrawFiltered},
      {"shrunken atlas, linear", 40, 512, DrawFiltered},
  };
  std::string text;
  // Starts at 33 because a space has no ink to compare. That leaves 94 characters, drawn below in
  // slices of 24, 24, 24 and 22.
  for (int c = 33; c < 127; ++c) text += static_cast<char>(c);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device.maxTextureWidth = c.maxTextureWidth;
    TextureFont font("Arial", c.points, FontBold);
    ASSERT_EQ(font.CreateDeviceResources(&device), S_OK);
    device.maxTextureWidth = 0;
    ASSERT_EQ(font.AcquireVolatileResources(), S_OK);
    for (size_t first = 0; first < text.size(); first += 24) {
      const std::string part = text.substr(first, 24);
      Picture drawn = Render(font, 3, 7, part.c_str(), c.flags);

      // The cells drawn whole, with the pen as DrawString moves it.
      device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
      device.BeginScene();
      // The caller's states must be captured before the font's are applied; in the other order the
      // Apply further down would restore the font's own states.
      font.savedStateBlock->Capture();
      font.drawStateBlock->Apply();
      device.SetFVF(TextureFont::kScreenFVF);
      device.SetPixelShader(nullptr);
      // Set after the draw block is applied, so that the block cannot overwrite the linear
      // filters.
      if (c.flags & DrawFiltered) {
        device.SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        device.SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
      }
      const float width = float(font.atlasWidth), height = float(font.atlasHeight), margin = float(font.glyphMargin);
      // The pen starts one margin to the left, so the cell's blank margin lies before x and the
      // glyph itself begins at 3.
      float x = 3 - margin;
      const float y = 7;
      for (char ch : part) {
        const float* cell = font.glyphCoords[ch - 32];
        // Converts texels to screen pixels: at a scale of 0.5, a cell 20 texels wide is drawn 40
        // pixels wide.
        const float w = (cell[2] - cell[0]) * width / font.textScale;
        const float h = (cell[3] - cell[1]) * height / font.textScale;
        // Direct3D 9 puts pixel centres at whole coordinates. Moving the quad by half a pixel
        // lines texels up with pixels; without it, linear sampling would blend neighbouring
        // texels.
        const float x0 = x - 0.5f, x1 = x + w - 0.5f, y0 = y - 0.5f, y1 = y + h - 0.5f;
        // Two triangles that share the diagonal from top left to bottom right. The positions are
        // already in screen space, so the fourth value, the reciprocal w, is 1.
        const FontScreenVertex quad[6] = {
            {x0, y1, 0.9f, 1.0f, kYellow, cell[0], cell[3]}, {x0, y0, 0.9f, 1.0f, kYellow, cell[0], cell[1]},
            {x1, y1, 0.9f, 1.0f, kYellow, cell[2], cell[3]}, {x1, y0, 0.9f, 1.0f, kYellow, cell[2], cell[1]},
            {x1, y1, 0.9f, 1.0f, kYellow, cell[2], cell[3]}, {x0, y0, 0.9f, 1.0f, kYellow, cell[0], cell[1]}};
        EXPECT_EQ(device.DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof(FontScreenVertex)), S_OK);
        // Moves by the advance alone, so neighbouring cells overlap by their margins.
        x += w - 2 * margin;
      }
      font.savedStateBlock->Apply();
      device.EndScene();
      Picture cells = real.ReadBackBuffer();

      // Guards the comparison below: two blank pictures would also be equal.
      EXPECT_FALSE(FindInk(drawn).empty()) << part;
      int differing = 0;
      // Each unequal pixel adds one, so a failure reports how many pixels differ.
      for (size_t i = 0; i < drawn.pixels.size() && i < cells.pixels.size(); ++i) differing += drawn.pixels[i] != cells.pixels[i];
      EXPECT_EQ(differing, 0) << part;
    }
  }
}

TEST_F(FontFixture, ControlAndHighBytesAreSkippedWithoutMovingThePen) {
  TextureFont font("Arial", 12, FontBold);
  ASSERT_EQ(font.CreateDeviceResources(&device), S_OK);
  ASSERT_EQ(font.AcquireVolatileResources(), S_OK);
  // The reference picture. If a skipped byte moved the pen, B would land elsewhere and the
  // pictures would differ.
  Picture plain = Render(font, 20, 20, "AB");
  struct Case {
    const char* name;
    // The literals are split after the hex escapes because B is itself a hex digit: written
    // together, the escape would take it in as part of the number.
    const char* text;
  } cases[] = {
      {"tab", "A\tB"},
      {"carriage return", "A\rB"},
      {"escape",
       "A\x1b"
       "B"},
      {"delete",
       "A\x7f"
       "B"},
      {"byte 128",
       "A\x80"
       "B"},
      {"byte 255",
       "A\xff"
       "B"},
  };
  for (const Case& c : cases) {
    Picture p = Render(font, 20, 20, c.text);
    // Compared inside EXPECT_TRUE, so a failure prints the case name and not the contents of two
    // pixel arrays.
    EXPECT_TRUE(p.pixels == plain.pixels) << c.name;
  }
  device.draws.clear();
  device.BeginScene();
  // Text with nothing drawable must not issue an empty batch either.
  font.DrawString(0, 0, kYellow, "\t\x80\x01");
  device.EndScene();
  EXPECT_TRUE(device.draws.empty());
}

// Every state of the font's blocks has the caller's value again after drawing, whatever the
// flags; the vertex format and stream stay as the font set them.
TEST_F(FontFixture, CallerStatesAreRestored) {
  TextureFont font("Arial", 12, FontBold);
  ASSERT_EQ(font.CreateDeviceResources(&device), S_OK);
  ASSERT_EQ(font.AcquireVolatileResources(), S_OK);

  IDirect3DTexture9* callerTexture = nullptr;
  ASSERT_EQ(device.CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &callerTexture, nullptr), S_OK);
  // Values that differ from the font's own.
  const std::pair<D3DRENDERSTATETYPE, DWORD> renderStates[] = {
      {D3DRS_ZENABLE, TRUE},
      {D3DRS_ALPHABLENDENABLE, FALSE},
      {D3DRS_SRCBLEND, D3DBLEND_ONE},
      {D3DRS_DESTBLEND, D3DBLEND_ZERO},
      {D3DRS_ALPHATESTENABLE, FALSE},
      {D3DRS_ALPHAREF, 0x80},
      {D3DRS_ALPHAFUNC, D3DCMP_LESS},
      {D3DRS_FILLMODE, D3DFILL_WIREFRAME},
      {D3DRS_CULLMODE, D3DCULL_CW},
      {D3DRS_STENCILENABLE, TRUE},
      {D3DRS_CLIPPING, FALSE},
      {D3DRS_CLIPPLANEENABLE, 1},
      {D3DRS_VERTEXBLEND, D3DVBF_1WEIGHTS},
      {D3DRS_INDEXEDVERTEXBLENDENABLE, TRUE},
      {D3DRS_FOGENABLE, TRUE},
      {D3DRS_COLORWRITEENABLE, 0x3},
  };
  const std::pair<D3DTEXTURESTAGESTATETYPE, DWORD> stage0[] = {
      {D3DTSS_COLOROP, D3DTOP_ADD},      {D3DTSS_COLORARG1, D3DTA_CURRENT},
      {D3DTSS_COLORARG2, D3DTA_TFACTOR}, {D3DTSS_ALPHAOP, D3DTOP_SELECTARG2},
      {D3DTSS_ALPHAARG1, D3DTA_CURRENT}, {D3DTSS_ALPHAARG2, D3DTA_TFACTOR},
      {D3DTSS_TEXCOORDINDEX, 1},         {D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2},
  };
  const std::pair<D3DTEXTURESTAGESTATETYPE, DWORD> stage1[] = {{D3DTSS_COLOROP, D3DTOP_MODULATE},
                                                               {D3DTSS_ALPHAOP, D3DTOP_MODULATE}};
  // Neither the minification nor the magnification filter may leak out, and DrawFiltered changes
  // both, so the loop below also runs with that flag.
  const std::pair<D3DSAMPLERSTATETYPE, DWORD> sampler0[] = {{D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC},
                                                            {D3DSAMP_MAGFILTER, D3DTEXF_LINEAR},
                                                            {D3DSAMP_MIPFILTER, D3DTEXF_LINEAR}};

  for (DWORD flags : {0u, unsigned(DrawFiltered), unsigned(DrawCenterX | DrawCenterY | DrawFiltered)}) {
    // The caller's values are set again in each round, so a state spoiled under one set of flags
    // cannot affect the result for the next.
    for (auto& s : renderStates) device.SetRenderState(s.first, s.second);
    for (auto& s : stage0) device.SetTextureStageState(0, s.first, s.second);
    for (auto& s : stage1) device.SetTextureStageState(1, s.first, s.second);
    for (auto& s : sampler0) device.SetSamplerState(0, s.first, s.second);
    device.SetTexture(0, callerTexture);

    device.BeginScene();
    EXPECT_EQ(font.DrawString(5, 5, kYellow, "State test", flags), S_OK);
    // The 3D path runs in the same scene. DrawTwoSided is added because it affects culling, one of
    // the states checked afterwards.
    EXPECT_EQ(font.DrawString3D("3D", DrawTwoSided | flags), S_OK);
    device.EndScene();

    DWORD value = 0;
    for (auto& s : renderStates) {
      device.GetRenderState(s.first, &value);
      EXPECT_EQ(value, s.second) << "render state " << s.first << " flags " << flags;
    }
    for (auto& s : stage0) {
      device.GetTextureStageState(0, s.first, &value);
      EXPECT_EQ(value, s.second) << "stage 0 state " << s.first << " flags " << flags;
    }
    for (auto& s : stage1) {
      device.GetTextureStageState(1, s.first, &value);
      EXPECT_EQ(value, s.second) << "stage 1 state " << s.first << " flags " << flags;
    }
    for (auto& s : sampler0) {
      device.GetSamplerState(0, s.first, &value);
      EXPECT_EQ(value, s.second) << "sampler state " << s.first << " flags " << flags;
    }
    // GetTexture adds a reference, which is released below; without that the texture would outlive
    // the test's own Release.
    IDirect3DBaseTexture9* bound = nullptr;
    device.GetTexture(0, &bound);
    EXPECT_EQ(bound, static_cast<IDirect3DBaseTexture9*>(callerTexture));
    if (bound) bound->Release();
  }
  // Unbinding makes the device drop its reference, so the Release that follows can free the
  // texture.
  device.SetTexture(0, nullptr);
  callerTexture->Release();
}

TEST_F(FontFixture, DrawingWithoutResourcesFailsAndTouchesNothing) {
  TextureFont font("Arial", 12, FontBold);
  // The font draws with blending on, so a FALSE that is still there afterwards shows that its
  // states were not left applied.
  device.SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  auto unchanged = [&](const char* when) {
    // Starts at 1, so a failed read cannot be mistaken for the expected FALSE.
    DWORD blend = 1;
    device.GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
    EXPECT_EQ(blend, DWORD(FALSE)) << when;
    EXPECT_TRUE(device.draws.empty()) << when;
  };
  device.BeginScene();
  EXPECT_EQ(font.DrawString(0, 0, kYellow, "text"), E_FAIL);
  EXPECT_EQ(font.DrawStringScaled(0, 0, 0.5f, 0.1f, 0.1f, kYellow, "text"), E_FAIL);
  EXPECT_EQ(font.DrawString3D("text"), E_FAIL);
  unchanged("before CreateDeviceResources");

  ASSERT_EQ(font.CreateDeviceResources(&device), S_OK);
  // The atlas exists at this point, but the vertex buffer and state blocks do not, and drawing
  // needs both groups of resources.
  EXPECT_EQ(font.DrawString(0, 0, kYellow, "text"), E_FAIL);
  unchanged("without volatile resources");

  ASSERT_EQ(font.AcquireVolatileResources(), S_OK);
  // All resources are present here, so the failure can come only from the null text.
  EXPECT_EQ(font.DrawString(0, 0, kYellow, nullptr), E_FAIL);
  EXPECT_EQ(font.ReleaseVolatileResources(), S_OK);
  EXPECT_EQ(font.DrawString(0, 0, kYellow, "text"), E_FAIL);
  unchanged("after ReleaseVolatileResources");

  EXPECT_EQ(font.DestroyDeviceResources(), S_OK);
  EXPECT_EQ(font.DestroyDeviceResources(), S_OK) << "twice is harmless";
  // Releasing is accepted even after everything has been destroyed, so cleanup code need not track
  // how far setup got.
  EXPECT_EQ(font.ReleaseVolatileResources(), S_OK);
  EXPECT_EQ(font.DrawString(0, 0, kYellow, "text"), E_FAIL);
  unchanged("after DestroyDeviceResources");
  device.EndScene();

  EXPECT_EQ(font.AcquireVolatileResources(), E_FAIL) << "no device to create them on";
}

TEST_F(FontFixture, MeasureString) {
  TextureFont font("Arial", 12, FontBold);
  // AcquireVolatileResources is not called: measuring uses only the glyph table, which is ready
  // once the atlas is built.
  ASSERT_EQ(font.CreateDeviceResources(&device), S_OK);
  const float advance =
      (font.glyphCoords['H' - 32][2] - font.glyphCoords['H' - 32][0]) * font.atlasWidth - 2.0f * font.glyphMargin;
  const float line = (font.glyphCoords[0][3] - font.glyphCoords[0][1]) * font.atlasHeight;
  struct Case {
    const char* name;
    const char* text;
    // The width is that of the longest line and the height counts lines: "H\nHHHH\nHH" measures 4
    // advances by 3 lines.
    float width, height;
  } cases[] = {
      {"empty: one line high", "", 0, line},
      {"one line", "HHH", 3 * advance, line},
      {"widest line counts", "H\nHHHH\nHH", 4 * advance, 3 * line},
      {"skipped bytes", "H\t\x80H", 2 * advance, line},
  };
  for (const Case& c : cases) {
    // Starts at -1, so the zero width of the empty string has to be written by the call.
    SIZE size = {-1, -1};
    ASSERT_EQ(font.MeasureString(c.text, &size), S_OK) << c.name;
    // The cast drops the fraction, so sizes are compared as truncated whole pixels, not rounded
    // ones.
    EXPECT_EQ(size.cx, LONG(c.width)) << c.name;
    EXPECT_EQ(size.cy, LONG(c.height)) << c.name;
  }
  SIZE size;
  EXPECT_EQ(font.MeasureString(nullptr, &size), E_FAIL);
  EXPECT_EQ(font.MeasureString("x", nullptr), E_FAIL);
}

// DrawStringScaled sizes the text to the viewport height: a y scale of 0.1 makes lines a tenth
// of the viewport high, starting from the top-left corner at (-1, -1).
TEST_F(FontFixture, ScaledTextFollowsTheViewport) {
  TextureFont font("Arial", 12, FontBold);
  ASSERT_EQ(font.CreateDeviceResources(&device), S_OK);
  ASSERT_EQ(font.AcquireVolatileResources(), S_OK);
  const float lineHeight = (font.glyphCoords[0][3] - font.glyphCoords[0][1]) * font.atlasHeight;
  InkBox plain = FindInk(Render(font, 0, 0, "H"));
  ASSERT_FALSE(plain.empty());

  // Positions run from -1 to 1 across the viewport, so (-1, -1) is the top-left corner and (0, 0)
  // the middle. The clear happens on each call, so the returned box holds only this text.
  auto drawScaled = [&](float x, float y, const char* text, DWORD flags) {
    device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device.BeginScene();
    EXPECT_EQ(font.DrawStringScaled(x, y, 0.5f, 0.1f, 0.1f, kYellow, text, flags), S_OK);
    device.EndScene();
    return FindInk(real.ReadBackBuffer());
  };
  // A y scale of 0.1 in a viewport 512 high gives lines of 51.2 pixels; dividing by the line
  // height in texels gives the enlargement.
  const float factor = 51.2f / lineHeight;  // screen pixels per atlas pixel
  InkBox scaled = drawScaled(-1, -1, "H", 0);
  ASSERT_FALSE(scaled.empty());
  // The tolerance grows with the factor, because an edge that is off by one atlas texel is off by
  // that many screen pixels.
  EXPECT_NEAR(scaled.bottom - scaled.top, (plain.bottom - plain.top) * factor, factor + 1);
  EXPECT_NEAR(scaled.top, plain.top * factor, factor + 1);
  EXPECT_NEAR(scaled.left, plain.left * factor, factor + 1);

  InkBox lines = drawScaled(-1, -1, "H\nH", 0);
  EXPECT_NEAR(lines.bottom - scaled.bottom, 51.2, 1.0)
      << "a newline moves down by the viewport height times the y scale";

  InkBox centred = drawScaled(0, 0, "HHH", DrawCenterX | DrawCenterY);
  EXPECT_NEAR(centred.left + centred.right, 512, 2 * factor + 2);
}

// Model-space text: ten atlas pixels to the unit, centred on the origin with both centring
// flags, front-facing towards -z, and visible from behind only when drawn two-sided.
TEST_F(FontFixture, ModelSpaceTextFacesTheViewerAndCentres) {
  TextureFont font("Arial", 12, FontBold);
  ASSERT_EQ(font.CreateDeviceResources(&device), S_OK);
  ASSERT_EQ(font.AcquireVolatileResources(), S_OK);
  SIZE extent;
  // The extent is in atlas pixels, so dividing it by ten gives the text's size in model units.
  ASSERT_EQ(font.MeasureString("HHHH", &extent), S_OK);

  D3DXMATRIX world, projection;
  D3DXMatrixIdentity(&world);
  // A 90-degree field of view at distance 10 shows 20 units over 512 pixels.
  D3DXMatrixPerspectiveFovLH(&projection, 1.57079637f, 1.0f, 1.0f, 100.0f);
  device.SetTransform(D3DTS_WORLD, &world);
  device.SetTransform(D3DTS_PROJECTION, &projection);
  device.SetRenderState(D3DRS_LIGHTING, FALSE);  // plain white text
  // Looks at the origin from a point on the z axis. A negative eyeZ sees the front of the text and
  // a positive one its back.
  auto drawFrom = [&](float eyeZ, DWORD flags) {
    D3DXMATRIX view;
    D3DXVECTOR3 eye(0, 0, eyeZ), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    device.SetTransform(D3DTS_VIEW, &view);
    device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device.BeginScene();
    EXPECT_EQ(font.DrawString3D("HHHH", flags), S_OK);
    device.EndScene();
    return FindInk(real.ReadBackBuffer());
  };

  InkBox front = drawFrom(-10, DrawCenterX | DrawCenterY);
  ASSERT_FALSE(front.empty());
  // With a half angle of 45 degrees the view reaches 10 units to each side at distance 10, so 20
  // units fill 512 pixels and one unit is 25.6.
  const float pixelsPerUnit = 512.0f / 20.0f;
  EXPECT_NEAR(front.left + front.right, 512, 4);
  // The line's cell is centred, not the ink of the letters, so the ink may sit off the middle by
  // up to half a line height.
  EXPECT_NEAR(front.top + front.bottom, 512, 0.5 * extent.cy / 10.0 * pixelsPerUnit);
  EXPECT_NEAR(front.right - front.left, extent.cx / 10.0 * pixelsPerUnit, 0.5 * pixelsPerUnit);

  InkBox corner = drawFrom(-10, 0);
  // The origin projects to pixel (256, 256). Screen rows count downwards while model y points up,
  // so text above the origin has rows below 256.
  EXPECT_GT(corner.left, 256 - 2) << "uncentred text starts at the origin";
  EXPECT_LT(corner.bottom, 256 + 2) << "and rises above it";

  EXPECT_TRUE(drawFrom(10, DrawCenterX).empty()) << "the back is culled";
  EXPECT_FALSE(drawFrom(10, DrawCenterX | DrawTwoSided).empty());
}

// The life cycle around a reset: the atlas survives, the default-pool buffer and the blocks
// are made again, and drawing works afterwards.
TEST_F(FontFixture, SurvivesADeviceReset) {
  TextureFont font("Arial", 12, FontBold);
  ASSERT_EQ(font.CreateDeviceResources(&device), S_OK);
  ASSERT_EQ(font.AcquireVolatileResources(), S_OK);
  Picture before = Render(font, 10, 10, "Reset");
  // Kept without adding a reference, only to be compared later as a pointer.
  IDirect3DTexture9* atlas = font.atlas;
  // Must come before the reset, which Direct3D 9 refuses while a default-pool buffer or a state
  // block is alive.
  font.ReleaseVolatileResources();
  // A copy, because Reset takes a non-const pointer and may write into the structure.
  D3DPRESENT_PARAMETERS parameters = real.parameters();
  ASSERT_EQ(device.Reset(&parameters), S_OK);
  ASSERT_EQ(font.AcquireVolatileResources(), S_OK);
  // The same pointer shows that the atlas was kept, not built again.
  EXPECT_EQ(font.atlas, atlas);
  Picture after = Render(font, 10, 10, "Reset");
  // Equality down to the pixel also shows that the state blocks and the vertex buffer made after
  // the reset behave as the first ones did.
  EXPECT_TRUE(before.pixels == after.pixels);
}

}  // namespace
}  // namespace font_test
