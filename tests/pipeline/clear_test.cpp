// Clears: every texel inside the viewport and rectangles gets the encoded value, stencil-only and
// depth-only clears of a combined format keep the other bits, and nothing outside is touched.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pipeline_fixture.h"

namespace scanblur {
namespace pipeline {
namespace {

using testing::Surface;

// One clear and the texel format it runs on. Expected reads color, z and stencil only under their
// matching flag, so the values given for the other parts have no effect on the expected texel.
struct ClearCase {
  // Becomes the generated test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  D3DFORMAT format;
  DWORD flags;
  D3DCOLOR color;
  float z;
  DWORD stencil;
};

// The expected texel: the old one with the cleared parts encoded over it.
std::vector<BYTE> Expected(const ClearCase& c, const BYTE* old) {
  UINT size = BytesPerTexel(c.format);
  std::vector<BYTE> texel(old, old + size);
  if (c.flags & D3DCLEAR_TARGET) {
    // D3DCOLOR packs alpha in the top byte, then red, green and blue, while the encoder takes red
    // first: 0x80FF4020 becomes about {1.0, 0.251, 0.125, 0.502}.
    float rgba[4] = {((c.color >> 16) & 0xFF) / 255.0f, ((c.color >> 8) & 0xFF) / 255.0f, (c.color & 0xFF) / 255.0f,
                     (c.color >> 24) / 255.0f};
    EncodeTexel(c.format, rgba, texel.data());
  }
  // Both encoders write into the copy of the old texel, so whatever bits they leave alone stay as
  // expected old content; with both flags set, the second adds to the first one's result.
  if (c.flags & D3DCLEAR_ZBUFFER) EncodeDepth(c.format, c.z, texel.data());
  if (c.flags & D3DCLEAR_STENCIL) EncodeStencil(c.format, c.stencil, texel.data());
  return texel;
}

class ClearTest : public ::testing::TestWithParam<ClearCase> {};

TEST_P(ClearTest, FillsTheRectanglesWithTheEncodedValue) {
  const ClearCase& c = GetParam();
  // Odd sizes, so that rows are not whole powers of two of texels; the large one is cleared
  // past the caches for formats of 4 bytes or more.
  struct Layout {
    UINT width, height;
    // Right and bottom edges are exclusive. The two rectangles overlap, in the small layout at x
    // 20 to 29 and y 5 to 8, where clearing twice must give the same value as once.
    D3DRECT rects[2];
  } layouts[] = {{37, 70, {{1, 2, 30, 9}, {20, 5, 36, 66}}}, {263, 1200, {{1, 2, 230, 9}, {21, 5, 262, 1190}}}};
  WorkerPool pool(3);
  for (int run = 0; run < 4; ++run) {
    // Runs 0 and 1 use the small layout, 2 and 3 the large one; even runs are serial.
    const Layout& layout = layouts[run / 2];
    const bool serial = run % 2 == 0;
    const UINT width = layout.width, height = layout.height;
    const D3DRECT* rects = layout.rects;
    Surface surface(c.format, width, height);
    // The factor 37 is odd, so the pattern passes through all 256 byte values before repeating,
    // and neighbouring bytes differ (11, 48, 85). A stray write is then unlikely to match what was
    // there.
    for (size_t i = 0; i < surface.bytes.size(); ++i) surface.bytes[i] = static_cast<BYTE>(i * 37 + 11);
    // The copy must be taken after the pattern is written and before the clear, as it supplies the
    // old texels for the comparison.
    const Surface before = surface;
    ClearDescription clear;
    clear.serial = serial;
    // A case clears either colour or depth and stencil, never both, so the one surface is bound to
    // whichever side the flags name.
    bool depth = (c.flags & D3DCLEAR_TARGET) == 0;
    if (depth) clear.depthStencil = surface.View();
    else clear.renderTargets[0] = surface.View();
    clear.viewport = {0, 0, width - 1, height, 0.0f, 1.0f};  // the last column stays
    clear.rects = rects;
    clear.rectCount = 2;
    clear.flags = c.flags;
    clear.color = c.color;
    clear.z = c.z;
    clear.stencil = c.stencil;
    Pipeline pipeline(&pool);
    ASSERT_EQ(pipeline.Clear(clear), D3D_OK);
    UINT size = BytesPerTexel(c.format);
    // Mismatches are counted and reported once per run, not texel by texel.
    int wrong = 0;
    for (UINT y = 0; y < height; ++y) {
      for (UINT x = 0; x < width; ++x) {
        bool inside = false;
        for (int k = 0; k < 2; ++k) {
          const D3DRECT& r = rects[k];
          inside = inside || (static_cast<LONG>(x) >= r.x1 && static_cast<LONG>(x) < r.x2 && static_cast<LONG>(y) >= r.y1 &&
                              static_cast<LONG>(y) < r.y2);
        }
        inside = inside && x < width - 1;
        // The cast only gets past At on a const surface; the texel is just read.
        const BYTE* old = const_cast<Surface&>(before).At(x, y);
        std::vector<BYTE> want = inside ? Expected(c, old) : std::vector<BYTE>(old, old + size);
        if (std::memcmp(surface.At(x, y), want.data(), size) != 0) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0) << c.name << (serial ? " REF " : " HAL ") << width << " x " << height;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Clear, ClearTest,
    ::testing::Values(ClearCase{"FloatTargetToAColour", D3DFMT_A32B32G32R32F, D3DCLEAR_TARGET, 0x80FF4020, 1, 0},
                      ClearCase{"FloatTargetToBlack", D3DFMT_A32B32G32R32F, D3DCLEAR_TARGET, 0x00000000, 1, 0},
                      ClearCase{"Argb8Target", D3DFMT_A8R8G8B8, D3DCLEAR_TARGET, 0xFF123456, 1, 0},
                      ClearCase{"Rgb565Target", D3DFMT_R5G6B5, D3DCLEAR_TARGET, 0xFFFF8000, 1, 0},
                      ClearCase{"Depth16ToOne", D3DFMT_D16, D3DCLEAR_ZBUFFER, 0, 1.0f, 0},
                      ClearCase{"Depth16ToAThird", D3DFMT_D16, D3DCLEAR_ZBUFFER, 0, 1.0f / 3, 0},
                      ClearCase{"Depth24OnlyKeepsTheStencil", D3DFMT_D24S8, D3DCLEAR_ZBUFFER, 0, 0.25f, 0},
                      ClearCase{"StencilOnlyKeepsTheDepth", D3DFMT_D24S8, D3DCLEAR_STENCIL, 0, 1.0f, 0x5A},
                      ClearCase{"DepthAndStencil", D3DFMT_D24S8, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 0.5f, 7}),
    [](const ::testing::TestParamInfo<ClearCase>& info) { return info.param.name; });

}  // namespace
}  // namespace pipeline
}  // namespace scanblur
