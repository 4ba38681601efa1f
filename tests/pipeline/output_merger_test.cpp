// Blending, alpha test, depth and stencil, write masks, through whole draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "pipeline_fixture.h"
#include "platform/direct3d9/pipeline/output_merger.h"

namespace scanblur {
namespace pipeline {
namespace {

using testing::Scene;
using testing::ScreenVertex;

// A 4 x 4 square of one colour at depth z over the whole 4 x 4 target.
struct Square {
  // The corners sit half a pixel outside the pixel centres, which Direct3D 9 puts at whole
  // coordinates. Edges at -0.5 and 3.5 therefore enclose centres 0 to 3 in both directions, and no
  // edge passes through a centre. The order is top-left, top-right, bottom-right, bottom-left,
  // clockwise on a screen with y pointing down; the two-sided stencil case relies on this when it
  // swaps two corners.
  ScreenVertex v[4];
  Square(DWORD color, float z = 0.5f) {
    v[0] = {-0.5f, -0.5f, z, 1, color, 0, 0};
    v[1] = {3.5f, -0.5f, z, 1, color, 0, 0};
    v[2] = {3.5f, 3.5f, z, 1, color, 0, 0};
    v[3] = {-0.5f, 3.5f, z, 1, color, 0, 0};
  }
};

// Selects the vertex colour unchanged for both colour and alpha in stage 0, so the value reaching
// the output merger is exactly the one given to Square and expected results can be worked out by
// hand.
void DiffuseOnly(Scene& scene) {
  scene.stageStates[0][D3DTSS_COLOROP] = D3DTOP_SELECTARG1;
  scene.stageStates[0][D3DTSS_COLORARG1] = D3DTA_DIFFUSE;
  scene.stageStates[0][D3DTSS_ALPHAOP] = D3DTOP_SELECTARG1;
  scene.stageStates[0][D3DTSS_ALPHAARG1] = D3DTA_DIFFUSE;
}

// Draws the four corners as a fan of two triangles. The vertices are passed by pointer into s, so
// a temporary Square in the caller's expression is fine: it lives until the whole expression,
// including Draw, has finished.
HRESULT DrawSquare(Scene& scene, Pipeline& pipeline, const Square& s) {
  return pipeline.Draw(scene.Describe(D3DPT_TRIANGLEFAN, 2, s.v, sizeof s.v, sizeof(ScreenVertex), testing::kScreenFvf));
}

// Converts an 8-bit channel value to its normalised float, for example 64 to about 0.251, so
// expectations can be written in the same units as the source colour's bytes.
float C(int v) { return v / 255.0f; }

// One blend setup with its result. The name becomes part of the gtest name, so it must be unique
// in the list and hold only letters, digits and underscores.
struct BlendCase {
  const char* name;
  // Edits the render states after the test has enabled blending. A case can therefore rely on
  // blending being on, or switch it off again as WriteMaskKeepsChannels does.
  std::function<void(DWORD*)> set;
  float expected[4];
};

class BlendTest : public ::testing::TestWithParam<BlendCase> {};

// Destination (0.2, 0.4, 0.6, 0.8); source 0x80FF4000 = (1, 64/255, 0, 128/255).
TEST_P(BlendTest, CombinesSourceAndDestination) {
  const BlendCase& c = GetParam();
  Scene scene(4, 4);
  DiffuseOnly(scene);
  float destination[4] = {0.2f, 0.4f, 0.6f, 0.8f};
  // The destination must be in place before the draw, since the blend reads it back. Its four
  // channels all differ, so a factor taken from the wrong channel changes the result.
  scene.target.Fill(destination);
  scene.renderStates[D3DRS_ALPHABLENDENABLE] = TRUE;
  c.set(scene.renderStates);
  Pipeline pipeline(nullptr);
  ASSERT_EQ(DrawSquare(scene, pipeline, Square(0x80FF4000)), D3D_OK);
  float rgba[4];
  scene.target.Read(1, 2, rgba);
  // The tolerance absorbs rounding differences between the expected expressions and the blend's
  // own order of float operations.
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(rgba[k], c.expected[k], 1e-6f) << c.name << " channel " << k;
}

// Source alpha of 0x80FF4000, about 0.50196 and not exactly one half, which is why the expected
// values are written as expressions in kSa.
const float kSa = C(128);

INSTANTIATE_TEST_SUITE_P(
    OutputMerger, BlendTest,
    ::testing::Values(
        BlendCase{"OneZeroReplaces", [](DWORD*) {}, {1, C(64), 0, kSa}},
        BlendCase{"SourceAlphaOver",
                  [](DWORD* rs) {
                    // Red gives 1 * 0.50196 + 0.2 * 0.49804, about 0.6016. Alpha goes through the
                    // same factors as colour here, so source alpha is multiplied by itself.
                    rs[D3DRS_SRCBLEND] = D3DBLEND_SRCALPHA;
                    rs[D3DRS_DESTBLEND] = D3DBLEND_INVSRCALPHA;
                  },
                  {kSa + 0.2f * (1 - kSa), C(64) * kSa + 0.4f * (1 - kSa), 0.6f * (1 - kSa), kSa * kSa + 0.8f * (1 - kSa)}},
        BlendCase{"AddOneOne",
                  [](DWORD* rs) { rs[D3DRS_DESTBLEND] = D3DBLEND_ONE; },
                  {1.2f, C(64) + 0.4f, 0.6f, kSa + 0.8f}},  // a float target does not clamp
        BlendCase{"DestColorTimesSource",
                  [](DWORD* rs) {
                    // The source is scaled per channel by the destination and the destination term
                    // drops out: green is 0.251 * 0.4, and alpha uses destination alpha, 0.502 *
                    // 0.8.
                    rs[D3DRS_SRCBLEND] = D3DBLEND_DESTCOLOR;
                    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
                  },
                  {0.2f, C(64) * 0.4f, 0, kSa * 0.8f}},
        BlendCase{"InverseDestAlpha",
                  [](DWORD* rs) {
                    // Destination alpha is 0.8, so the source weighs 0.2 and the destination 0.8:
                    // red is 1 * 0.2 + 0.2 * 0.8 = 0.36.
                    rs[D3DRS_SRCBLEND] = D3DBLEND_INVDESTALPHA;
                    rs[D3DRS_DESTBLEND] = D3DBLEND_DESTALPHA;
                  },
                  {0.2f + 0.2f * 0.8f, C(64) * 0.2f + 0.4f * 0.8f, 0.6f * 0.8f, kSa * 0.2f + 0.8f * 0.8f}},
        BlendCase{"SourceAlphaSaturate",
                  [](DWORD* rs) {
                    rs[D3DRS_SRCBLEND] = D3DBLEND_SRCALPHASAT;
                    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
                  },
                  {0.2f, C(64) * 0.2f, 0, kSa}},  // min(As, 1 - Ad) = 0.2; alpha factor 1
        BlendCase{"BothSourceAlphaOverridesTheDestination",
                  [](DWORD* rs) {
                    // BOTHSRCALPHA sets both factors, source alpha and its inverse. The ZERO given
                    // for the destination must be ignored, so the expected values equal those of
                    // SourceAlphaOver; if ZERO were honoured, red would be 0.502 instead of 0.602.
                    rs[D3DRS_SRCBLEND] = D3DBLEND_BOTHSRCALPHA;
                    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
                  },
                  {kSa + 0.2f * (1 - kSa), C(64) * kSa + 0.4f * (1 - kSa), 0.6f * (1 - kSa), kSa * kSa + 0.8f * (1 - kSa)}},
        BlendCase{"BlendFactor",
                  [](DWORD* rs) {
                    // With a factor of 1 in red and 0 elsewhere, red comes wholly from the source
                    // and the other three channels wholly from the destination, which shows that
                    // the factor is applied per channel.
                    rs[D3DRS_SRCBLEND] = D3DBLEND_BLENDFACTOR;
                    rs[D3DRS_DESTBLEND] = D3DBLEND_INVBLENDFACTOR;
                    rs[D3DRS_BLENDFACTOR] = 0x00FF0000;  // r 1, g 0, b 0, a 0
                  },
                  {1, 0.4f, 0.6f, 0.8f}},
        BlendCase{"ReverseSubtract",
                  [](DWORD* rs) {
                    // Destination minus source: red is 0.2 - 1 = -0.8. The negative result is
                    // expected to survive because the target is float.
                    rs[D3DRS_DESTBLEND] = D3DBLEND_ONE;
                    rs[D3DRS_BLENDOP] = D3DBLENDOP_REVSUBTRACT;
                  },
                  {0.2f - 1, 0.4f - C(64), 0.6f, 0.8f - kSa}},
        BlendCase{"Subtract",
                  [](DWORD* rs) {
                    // Source minus destination, the opposite order to the case above: blue is 0 -
                    // 0.6 = -0.6, again stored without clamping.
                    rs[D3DRS_DESTBLEND] = D3DBLEND_ONE;
                    rs[D3DRS_BLENDOP] = D3DBLENDOP_SUBTRACT;
                  },
                  {1 - 0.2f, C(64) - 0.4f, -0.6f, kSa - 0.8f}},
        BlendCase{"MinIgnoresFactors",
                  [](DWORD* rs) {
                    // A zero source factor would turn every minimum into 0 if it were applied, so
                    // the expected red of 0.2 proves that MIN works on the unscaled colours. The
                    // Max case checks the same for the destination: green stays 0.4.
                    rs[D3DRS_SRCBLEND] = D3DBLEND_ZERO;
                    rs[D3DRS_BLENDOP] = D3DBLENDOP_MIN;
                  },
                  {0.2f, C(64), 0, kSa}},
        BlendCase{"Max", [](DWORD* rs) { rs[D3DRS_BLENDOP] = D3DBLENDOP_MAX; }, {1, 0.4f, 0.6f, 0.8f}},
        BlendCase{"SeparateAlpha",
                  [](DWORD* rs) {
                    // Colour keeps its replace behaviour while alpha takes factors of its own.
                    // Source alpha is dropped and destination alpha kept, so only the fourth
                    // channel stays at the old 0.8.
                    rs[D3DRS_SEPARATEALPHABLENDENABLE] = TRUE;
                    rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ZERO;
                    rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ONE;
                  },
                  {1, C(64), 0, 0.8f}},
        BlendCase{"WriteMaskKeepsChannels",
                  [](DWORD* rs) {
                    // Undoes the blend enable made by the test body, so this case checks the mask
                    // alone: red and alpha are replaced, green and blue keep the destination's 0.4
                    // and 0.6.
                    rs[D3DRS_ALPHABLENDENABLE] = FALSE;
                    rs[D3DRS_COLORWRITEENABLE] = D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_ALPHA;
                  },
                  {1, 0.4f, 0.6f, kSa}}),
    [](const ::testing::TestParamInfo<BlendCase>& info) { return info.param.name; });

TEST(OutputMerger, UnormTargetsClampAndRound) {
  Scene scene(4, 4, D3DFMT_A8R8G8B8);
  DiffuseOnly(scene);
  // 0.5 * 255 is 127.5, which is stored as 128; the sums checked below start from that rounded
  // byte, not from 0.5.
  float destination[4] = {0.5f, 0.5f, 0.5f, 0.5f};
  scene.target.Fill(destination);  // 128 each
  scene.renderStates[D3DRS_ALPHABLENDENABLE] = TRUE;
  scene.renderStates[D3DRS_DESTBLEND] = D3DBLEND_ONE;
  Pipeline pipeline(nullptr);
  ASSERT_EQ(DrawSquare(scene, pipeline, Square(0x40C00001)), D3D_OK);
  DWORD texel;
  // Reads the packed texel as a little-endian DWORD, with alpha in the top byte and blue in the
  // lowest. The sums 192, 255, 128 and 129 thus appear as C0, FF, 80 and 81.
  std::memcpy(&texel, scene.target.At(2, 2), 4);
  // a 64 + 128, r 192 + 128 clamps to 255, g 0 + 128, b 1 + 128.
  EXPECT_EQ(texel, 0xC0FF8081u);
}

// Read-back writes into 8-bit targets give what the float target's result encodes to, for
// destinations that hold the same k / 255 values.
TEST(OutputMerger, EightBitReadBackMatchesTheFloatTargetEncoded) {
  struct Case {
    const char* name;
    std::function<void(DWORD*)> set;
  } cases[] = {{"SourceAlpha",
                [](DWORD* rs) {
                  rs[D3DRS_SRCBLEND] = D3DBLEND_SRCALPHA;
                  rs[D3DRS_DESTBLEND] = D3DBLEND_INVSRCALPHA;
                }},
               {"SourceAlphaWithOtherAlphaFactors",
                [](DWORD* rs) {
                  rs[D3DRS_SRCBLEND] = D3DBLEND_SRCALPHA;
                  rs[D3DRS_DESTBLEND] = D3DBLEND_INVSRCALPHA;
                  rs[D3DRS_SEPARATEALPHABLENDENABLE] = TRUE;
                  rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
                  rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
                }},
               {"SourceAlphaGreenMasked",
                [](DWORD* rs) {
                  rs[D3DRS_SRCBLEND] = D3DBLEND_SRCALPHA;
                  rs[D3DRS_DESTBLEND] = D3DBLEND_INVSRCALPHA;
                  // Red is 1, green 2, blue 4 and alpha 8, so 0xD enables everything except green.
                  rs[D3DRS_COLORWRITEENABLE] = 0xD;
                }},
               {"DestColor",
                [](DWORD* rs) {
                  rs[D3DRS_SRCBLEND] = D3DBLEND_DESTCOLOR;
                  rs[D3DRS_DESTBLEND] = D3DBLEND_SRCCOLOR;
                }},
               {"MaskWithoutBlend", [](DWORD* rs) {
                  // Turns off the blending that the loop enabled before calling set. The
                  // destination must still be read, because the three masked channels have to keep
                  // their old bytes.
                  rs[D3DRS_ALPHABLENDENABLE] = FALSE;
                  rs[D3DRS_COLORWRITEENABLE] = D3DCOLORWRITEENABLE_BLUE;
                }}};
  for (D3DFORMAT format : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8}) {
    for (const Case& c : cases) {
      // The sources have alpha 128, 51 and 255, so both partial weights and the fully opaque end
      // are covered.
      for (DWORD source : {0x80FF4000u, 0x3312C0FFu, 0xFF000001u}) {
        Scene bytes(4, 4, format), floats(4, 4);
        // Both scenes get identical states, so any difference in the results comes from the target
        // format and its write path.
        for (Scene* scene : {&bytes, &floats}) {
          DiffuseOnly(*scene);
          scene->renderStates[D3DRS_ALPHABLENDENABLE] = TRUE;
          c.set(scene->renderStates);
        }
        for (UINT y = 0; y < 4; ++y)
          for (UINT x = 0; x < 4; ++x) {
            // Gives each pixel its own texel. Alpha is 37x + 61y and may wrap past 255, which is
            // well defined for unsigned values; with n = 4x + y, red is n, green 3n and blue 5n,
            // at most 75, so no channel carries into the next. Pixel (1, 2) gets alpha 159 and
            // colour (6, 18, 30).
            uint32_t texel = 0x01000000u * (37 * x + 61 * y) + 0x10305u * (x * 4 + y);
            std::memcpy(bytes.target.At(x, y), &texel, 4);
            float rgba[4];
            // The float scene starts from the decoded bytes, not from ideal values, so both draws
            // blend against the same destination.
            DecodeTexel(format, &texel, rgba);
            floats.target.Write(x, y, rgba);
          }
        Pipeline pipeline(nullptr);
        ASSERT_EQ(DrawSquare(bytes, pipeline, Square(source)), D3D_OK);
        ASSERT_EQ(DrawSquare(floats, pipeline, Square(source)), D3D_OK);
        for (UINT y = 0; y < 4; ++y)
          for (UINT x = 0; x < 4; ++x) {
            float rgba[4];
            floats.target.Read(x, y, rgba);
            uint32_t expected, got;
            // Quantises the float result once, at the very end. The whole DWORD is then compared,
            // including the top byte that X8R8G8B8 does not use.
            EncodeTexel(format, rgba, &expected);
            std::memcpy(&got, bytes.target.At(x, y), 4);
            EXPECT_EQ(got, expected) << c.name << " format " << format << " source " << std::hex << source << " at "
                                     << x << ", " << y;
          }
      }
    }
  }
}

TEST(OutputMerger, AlphaTestComparesEightBitAlpha) {
  // The test reads as alpha, function, reference: LESS with reference 100 and alpha 99 passes.
  // Rows at, just above and just below the reference catch swapped operands and off-by-one
  // rounding.
  struct Case {
    const char* name;
    DWORD func, reference, alpha;
    bool drawn;
  } cases[] = {{"GreaterEqualAtTheReference", D3DCMP_GREATEREQUAL, 8, 8, true},
               {"GreaterEqualBelow", D3DCMP_GREATEREQUAL, 8, 7, false},
               {"GreaterAtTheReference", D3DCMP_GREATER, 8, 8, false},
               {"Less", D3DCMP_LESS, 100, 99, true},
               {"Equal", D3DCMP_EQUAL, 42, 42, true},
               {"NotEqual", D3DCMP_NOTEQUAL, 42, 42, false},
               {"LessEqualAtTheReference", D3DCMP_LESSEQUAL, 8, 8, true},
               {"LessEqualAbove", D3DCMP_LESSEQUAL, 8, 9, false},
               {"Always", D3DCMP_ALWAYS, 255, 0, true},
               {"Never", D3DCMP_NEVER, 0, 255, false}};
  for (const Case& c : cases) {
    Scene scene(4, 4);
    DiffuseOnly(scene);
    float clear[4] = {0, 0, 0, 0};
    scene.target.Fill(clear);
    scene.renderStates[D3DRS_ALPHATESTENABLE] = TRUE;
    scene.renderStates[D3DRS_ALPHAFUNC] = c.func;
    scene.renderStates[D3DRS_ALPHAREF] = c.reference;
    Pipeline pipeline(nullptr);
    // White with the case's alpha in the top byte, for instance 0x07FFFFFF for alpha 7. Red
    // therefore ends as exactly 1 if the pixel was drawn and stays at the cleared 0 if it was
    // rejected.
    ASSERT_EQ(DrawSquare(scene, pipeline, Square((c.alpha << 24) | 0xFFFFFF)), D3D_OK);
    EXPECT_EQ(scene.target.Channel(1, 1, 0), c.drawn ? 1.0f : 0.0f) << c.name;
  }
}

TEST(OutputMerger, DepthFunctionsAndWrites) {
  // The stored depth is 0.5 before every draw, and the new z is the left operand: GREATER with
  // 0.75 passes. depthAfter differs from 0.5 only when the test passes and writing is enabled.
  struct Case {
    const char* name;
    DWORD func;
    bool write;
    float z;
    bool drawn;
    float depthAfter;
  } cases[] = {{"LessEqualNearer", D3DCMP_LESSEQUAL, true, 0.25f, true, 0.25f},
               {"LessEqualSame", D3DCMP_LESSEQUAL, true, 0.5f, true, 0.5f},
               {"LessSame", D3DCMP_LESS, true, 0.5f, false, 0.5f},
               {"LessEqualFarther", D3DCMP_LESSEQUAL, true, 0.75f, false, 0.5f},
               {"GreaterFarther", D3DCMP_GREATER, true, 0.75f, true, 0.75f},
               {"AlwaysWithoutWrite", D3DCMP_ALWAYS, false, 0.75f, true, 0.5f},
               {"NeverKeepsEverything", D3DCMP_NEVER, true, 0.1f, false, 0.5f}};
  for (D3DFORMAT format : {D3DFMT_D16, D3DFMT_D24S8, D3DFMT_D32F_LOCKABLE}) {
    for (const Case& c : cases) {
      Scene scene(4, 4);
      DiffuseOnly(scene);
      scene.AddDepth(format);
      float clear[4] = {0, 0, 0, 0};
      scene.target.Fill(clear);
      // Fills through the format's own encoding, since the three formats store depth as 16-bit,
      // 24-bit and float values.
      for (UINT y = 0; y < 4; ++y)
        for (UINT x = 0; x < 4; ++x) EncodeDepth(format, 0.5f, scene.depth.At(x, y));
      scene.renderStates[D3DRS_ZFUNC] = c.func;
      scene.renderStates[D3DRS_ZWRITEENABLE] = c.write;
      Pipeline pipeline(nullptr);
      ASSERT_EQ(DrawSquare(scene, pipeline, Square(0xFFFFFFFF, c.z)), D3D_OK);
      EXPECT_EQ(scene.target.Channel(2, 1, 0), c.drawn ? 1.0f : 0.0f) << c.name << " " << format;
      // The tolerance allows for quantisation; one D16 step is about 0.000015, far below the 0.25
      // between the depths used.
      EXPECT_NEAR(DecodeDepth(format, scene.depth.At(2, 1)), c.depthAfter, 1e-4f) << c.name << " " << format;
    }
  }
}

// The stored key is QuantizeDepth's exactly (also for depths outside [0, 1]), and a depth write
// with stencil off keeps the stencil byte, whether the test runs on the batch (ALWAYS) or early
// as the pixels are found (LESSEQUAL against the far plane passes everywhere too).
TEST(OutputMerger, DepthWritesStoreTheQuantizedKeyAndKeepTheStencil) {
  for (DWORD func : {D3DCMP_ALWAYS, D3DCMP_LESSEQUAL}) {
    for (D3DFORMAT format : {D3DFMT_D16, D3DFMT_D24S8, D3DFMT_D24X8}) {
      for (float z : {0.0f, 0.3337f, 0.99999f, 1.5f, -0.25f}) {
        Scene scene(4, 4);
        DiffuseOnly(scene);
        scene.AddDepth(format);
        for (UINT y = 0; y < 4; ++y)
          for (UINT x = 0; x < 4; ++x) {
            // Starts every pixel at the far plane with a recognisable stencil byte. A depth write
            // that replaces the whole 32-bit value without keeping the stencil bits would lose
            // 0xA5.
            EncodeDepth(format, 1.0f, scene.depth.At(x, y));
            EncodeStencil(format, 0xA5, scene.depth.At(x, y));
          }
        scene.renderStates[D3DRS_ZFUNC] = func;
        Pipeline pipeline(nullptr);
        ASSERT_EQ(DrawSquare(scene, pipeline, Square(0xFFFFFFFF, z)), D3D_OK);
        EXPECT_EQ(ReadDepthKey(format, scene.depth.At(1, 2)), QuantizeDepth(format, z)) << func << " " << format << " " << z;
        // Only D24S8 has stencil bits. For the other two formats the stencil is expected to read
        // as 0 even though 0xA5 was passed in above.
        EXPECT_EQ(DecodeStencil(format, scene.depth.At(1, 2)), format == D3DFMT_D24S8 ? 0xA5u : 0u) << func << " " << format << " " << z;
      }
    }
  }
}

// Plain colour writes of whole batches into 8-bit targets store what EncodeTexel stores, in
// every lane (vector body and scalar tail), and leave uncovered lanes' texels alone.
TEST(OutputMerger, BatchWritesMatchTheTexelEncoding) {
  // Special values come first: NaN, both infinities, negative zero, values outside [0, 1], and
  // points half a step from each end of the 8-bit range.
  std::vector<float> values = {std::nanf(""), INFINITY, -INFINITY, -0.0f, 1.0f, 2.0f, -1.0f, 0.5f / 255.0f, 1.0f - 0.5f / 255.0f};
  // Steps of half an 8-bit level: even i lands on k / 255, odd i on the rounding boundary between
  // two levels, such as 1 / 510 between 0 and 1. The nudge of up to 4e-7 puts some values just to
  // one side, and the ends of the range run below 0 and above 1.
  for (int i = -10; i <= 520; ++i) values.push_back(i / 510.0f + 1.0e-7f * (i % 5));
  for (D3DFORMAT format : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8}) {
    const int width = 64;
    std::vector<uint32_t> texels(width, 0x12345678u);
    // WriteColors is called directly here, without a Pipeline, so the test fills in the target
    // description, its kind and the write mask itself.
    DrawState state;
    state.targetCount = 1;
    state.targets[0].format = format;
    state.targets[0].width = width;
    state.targets[0].height = 1;
    state.targets[0].pitch = width * 4;
    state.targets[0].bits = reinterpret_cast<BYTE*>(texels.data());
    state.targetKind[0] = TargetKind::Argb8;
    state.writeMask[0] = 0xF;
    // 61 is odd, so a full batch leaves a remainder for any power-of-two vector width. The 540
    // values make eight batches of 61 and a last one of 52.
    for (size_t start = 0; start < values.size(); start += 61) {
      int count = static_cast<int>(std::min<size_t>(61, values.size() - start));
      alignas(64) float colors[4][kShaderLanes] = {};
      int16_t x[kShaderLanes], y[kShaderLanes] = {};
      uint8_t covered[kShaderLanes];
      for (int lane = 0; lane < count; ++lane) {
        x[lane] = static_cast<int16_t>(lane);
        // Leaves lanes 5, 18, 31, 44 and 57 uncovered, so the gaps fall at different positions
        // within a vector.
        covered[lane] = lane % 13 != 5;
        // The offset of 97 per channel puts different values in the four channels of one lane,
        // which exposes channels that are swapped or converted with a neighbour's value.
        for (int c = 0; c < 4; ++c) colors[c][lane] = values[(start + lane + 97 * c) % values.size()];
      }
      // Restores the pattern before each batch, so an uncovered lane's texel can be checked
      // against it and nothing remains from the previous batch.
      std::fill(texels.begin(), texels.end(), 0x12345678u);
      ColorRows rows[kMaxRenderTargets] = {colors};
      WriteColors(state, count, x, y, covered, rows);
      for (int lane = 0; lane < count; ++lane) {
        float rgba[4] = {colors[0][lane], colors[1][lane], colors[2][lane], colors[3][lane]};
        uint32_t expected = 0x12345678u;
        if (covered[lane]) EncodeTexel(format, rgba, &expected);
        ASSERT_EQ(texels[lane], expected) << format << " lane " << lane << " of batch at " << start;
      }
    }
  }
}

// Batches of the shapes the rasteriser makes (2 x 2 quads, lines) and of shapes that only look
// like them: every covered lane's texel written through the target's encoding, nothing else.
struct LayoutCase {
  // Used in the gtest name as well as in failure messages, so it needs to be unique and free of
  // spaces.
  const char* name;
  int count;
  // Maps a lane to its texel. Positions must stay inside the 72 x 70 target and be distinct within
  // a batch, because the check expects every covered lane's colour to remain visible.
  std::function<void(int lane, int* x, int* y)> place;
  int uncovered;  // a lane left uncovered, or -1
};

class WriteLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

// Builds the expected surface with one Write per covered lane, then hands the same lanes to
// WriteColors as a single batch and compares the two surfaces byte for byte.
TEST_P(WriteLayoutTest, WritesEachCoveredLaneOnly) {
  const LayoutCase& c = GetParam();
  for (D3DFORMAT format : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A32B32G32R32F}) {
    testing::Surface target(format, 72, 70);
    const float background[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    target.Fill(background);
    testing::Surface expected = target;
    DrawState state;
    state.targetCount = 1;
    state.targets[0] = target.View();
    // The kind and the float flag have to agree with the format, as nothing else derives them for
    // this direct call.
    state.targetKind[0] = format == D3DFMT_A32B32G32R32F ? TargetKind::Float4 : TargetKind::Argb8;
    state.targetIsFloat[0] = format == D3DFMT_A32B32G32R32F;
    state.writeMask[0] = 0xF;
    alignas(64) float colors[4][kShaderLanes] = {};
    int16_t x[kShaderLanes] = {}, y[kShaderLanes] = {};
    uint8_t covered[kShaderLanes] = {};
    for (int lane = 0; lane < c.count; ++lane) {
      int px, py;
      c.place(lane, &px, &py);
      x[lane] = static_cast<int16_t>(px);
      y[lane] = static_cast<int16_t>(py);
      covered[lane] = lane != c.uncovered;
      // All values are k / 255 with k at most 250, and neighbouring lanes differ: lane 0 holds 0
      // to 3, lane 1 holds 4 to 7. A colour written to a neighbour's texel is therefore noticed.
      for (int k = 0; k < 4; ++k) colors[k][lane] = static_cast<float>((lane * 4 + k) % 251) / 255.0f;
      float rgba[4] = {colors[0][lane], colors[1][lane], colors[2][lane], colors[3][lane]};
      if (covered[lane]) expected.Write(px, py, rgba);
    }
    ColorRows rows[kMaxRenderTargets] = {colors};
    WriteColors(state, c.count, x, y, covered, rows);
    // Walks the whole surface and not just the batch's texels, so a write that spills into a gap,
    // an uncovered lane or the area around the shape fails too.
    for (UINT py = 0; py < target.height; ++py)
      for (UINT px = 0; px < target.width; ++px)
        ASSERT_EQ(std::memcmp(target.At(px, py), expected.At(px, py), BytesPerTexel(format)), 0)
            << c.name << " format " << format << " texel (" << px << ", " << py << ")";
  }
}

// Lane of a quad (top-left, top-right, bottom-left, bottom-right) of an 8 x 8 block at (ox, oy).
void InBlock(int lane, int ox, int oy, int* x, int* y) {
  // Four quads fit in a row of the block, so quads 0 to 3 fill its top two pixel rows. Lane 13 is
  // quad 3, top-right: x = ox + 6 + 1 and y = oy, which makes (15, 0) the hole of the second case.
  int quad = lane / 4;
  *x = ox + (quad % 4) * 2 + (lane & 1);
  *y = oy + (quad / 4) * 2 + ((lane >> 1) & 1);
}

// Each regular shape is paired with near misses: a hole leaves a lane uncovered, a gap shifts
// later lanes by one texel, and reversed rows or columns run backwards. RowWithAGap puts lane 19
// at x 19 and lane 20 at x 21. The 13-lane batch ends inside a quad, and x = 71 and y = 69 touch
// the target's last column and row.
INSTANTIATE_TEST_SUITE_P(
    OutputMerger, WriteLayoutTest,
    ::testing::Values(
        LayoutCase{"QuadsOfABlock", 64, [](int l, int* x, int* y) { InBlock(l, 3, 5, x, y); }, -1},
        LayoutCase{"QuadsOfABlockWithAHole", 64, [](int l, int* x, int* y) { InBlock(l, 8, 0, x, y); }, 13},
        LayoutCase{"QuadsOfAShortBatch", 13, [](int l, int* x, int* y) { InBlock(l, 0, 2, x, y); }, -1},
        LayoutCase{"QuadsOnTwoQuadRows", 64,
                   [](int l, int* x, int* y) {  // quads in pairs, one above the other
                     // Quad 0 goes to (0, 0), quad 1 to (0, 2) and quad 2 to (2, 0). Consecutive
                     // quads thus alternate between two quad rows, unlike in InBlock, where four
                     // in a row share one.
                     int quad = l / 4;
                     *x = (quad / 2) * 2 + (l & 1);
                     *y = (quad % 2) * 2 + ((l >> 1) & 1);
                   },
                   -1},
        LayoutCase{"Row", 64, [](int l, int* x, int* y) { *x = l + 1, *y = 9; }, -1},
        LayoutCase{"RowWithAHole", 64, [](int l, int* x, int* y) { *x = l, *y = 0; }, 20},
        LayoutCase{"RowWithAGap", 64, [](int l, int* x, int* y) { *x = l + (l >= 20), *y = 3; }, -1},
        LayoutCase{"RowRightToLeft", 64, [](int l, int* x, int* y) { *x = 70 - l, *y = 1; }, -1},
        LayoutCase{"Column", 64, [](int l, int* x, int* y) { *x = 7, *y = l + 2; }, -1},
        LayoutCase{"ColumnWithAHole", 64, [](int l, int* x, int* y) { *x = 71, *y = l; }, 42},
        LayoutCase{"ColumnWithAGap", 64, [](int l, int* x, int* y) { *x = 0, *y = l + (l >= 12); }, -1},
        LayoutCase{"ColumnBottomToTop", 61, [](int l, int* x, int* y) { *x = 30, *y = 69 - l; }, -1},
        LayoutCase{"Diagonal", 60, [](int l, int* x, int* y) { *x = l, *y = l / 2; }, 31}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return info.param.name; });

TEST(OutputMerger, StencilOperationsAndTwoSidedMode) {
  // The reference is the left operand and the stored 5 the right: GREATER with 9 passes, LESS with
  // 9 fails. The operation then follows the outcome: fail, zfail when only depth fails, or pass.
  // Inverting 0x05 gives 0xFA.
  struct Case {
    const char* name;
    DWORD func, ref, pass, fail, zfail;
    bool depthFails;
    bool twoSided;
    bool drawn;
    DWORD stencilAfter;  // starts at 5
  } cases[] = {{"ReplaceOnPass", D3DCMP_ALWAYS, 9, D3DSTENCILOP_REPLACE, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, false, false, true, 9},
               {"EqualFailsAndZeroes", D3DCMP_EQUAL, 4, D3DSTENCILOP_KEEP, D3DSTENCILOP_ZERO, D3DSTENCILOP_KEEP, false, false, false, 0},
               {"DepthFailIncrements", D3DCMP_ALWAYS, 0, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, D3DSTENCILOP_INCR, true, false, false, 6},
               {"LessComparesTheReferenceToTheStencil", D3DCMP_LESS, 9, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, false, false, false, 5},
               {"InvertOnPass", D3DCMP_GREATER, 9, D3DSTENCILOP_INVERT, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, false, false, true, 0xFA},
               // The square is counter-clockwise on the screen: two-sided mode uses the CCW operations.
               {"TwoSidedUsesTheBackOperations", D3DCMP_ALWAYS, 9, D3DSTENCILOP_REPLACE, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, false, true, true, 6}};
  for (const Case& c : cases) {
    Scene scene(4, 4);
    DiffuseOnly(scene);
    scene.AddDepth(D3DFMT_D24S8);
    float clear[4] = {0, 0, 0, 0};
    scene.target.Fill(clear);
    for (UINT y = 0; y < 4; ++y)
      for (UINT x = 0; x < 4; ++x) {
        EncodeDepth(D3DFMT_D24S8, 0.5f, scene.depth.At(x, y));
        EncodeStencil(D3DFMT_D24S8, 5, scene.depth.At(x, y));
      }
    DWORD* rs = scene.renderStates;
    rs[D3DRS_STENCILENABLE] = TRUE;
    rs[D3DRS_STENCILFUNC] = c.func;
    rs[D3DRS_STENCILREF] = c.ref;
    rs[D3DRS_STENCILPASS] = c.pass;
    rs[D3DRS_STENCILFAIL] = c.fail;
    rs[D3DRS_STENCILZFAIL] = c.zfail;
    // Without this, the square wound the other way could be culled before it reaches the stencil
    // test.
    rs[D3DRS_CULLMODE] = D3DCULL_NONE;
    if (c.twoSided) {
      rs[D3DRS_TWOSIDEDSTENCILMODE] = TRUE;
      // The counter-clockwise side increments while the ordinary pass operation replaces with 9. A
      // result of 6 therefore shows the back operations ran, and 9 would show the front ones.
      rs[D3DRS_CCW_STENCILFUNC] = D3DCMP_ALWAYS;
      rs[D3DRS_CCW_STENCILPASS] = D3DSTENCILOP_INCRSAT;
    }
    Pipeline pipeline(nullptr);
    // Against the stored 0.5, a depth of 0.75 is farther and fails the depth test, while 0.25 is
    // nearer and passes.
    Square square(0xFFFFFFFF, c.depthFails ? 0.75f : 0.25f);
    if (c.twoSided) std::swap(square.v[1], square.v[3]);  // wound the other way on the screen
    ASSERT_EQ(DrawSquare(scene, pipeline, square), D3D_OK);
    EXPECT_EQ(scene.target.Channel(1, 1, 0), c.drawn ? 1.0f : 0.0f) << c.name;
    EXPECT_EQ(DecodeStencil(D3DFMT_D24S8, scene.depth.At(1, 1)), c.stencilAfter) << c.name;
  }
}

TEST(OutputMerger, ScissorLimitsTheDraw) {
  Scene scene(4, 4);
  DiffuseOnly(scene);
  float clear[4] = {0, 0, 0, 0};
  scene.target.Fill(clear);
  scene.renderStates[D3DRS_SCISSORTESTENABLE] = TRUE;
  Pipeline pipeline(nullptr);
  Square square(0xFFFFFFFF);
  // Describe returns a reference, so the scissor rectangle can be set on the description before
  // drawing. DrawSquare offers no such chance, hence the direct call to Draw.
  DrawDescription& d = scene.Describe(D3DPT_TRIANGLEFAN, 2, square.v, sizeof square.v, sizeof(ScreenVertex), testing::kScreenFvf);
  // Left, top, right, bottom, with right and bottom exclusive: only pixels (1, 1) and (2, 1) may
  // be drawn.
  d.scissorRect = {1, 1, 3, 2};
  ASSERT_EQ(pipeline.Draw(d), D3D_OK);
  // Checks all 16 pixels, so both a scissor that is one pixel too large and one that is too small
  // are caught.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(scene.target.Channel(x, y, 0), (x >= 1 && x < 3 && y == 1) ? 1.0f : 0.0f) << x << "," << y;
}

}  // namespace
}  // namespace pipeline
}  // namespace scanblur
