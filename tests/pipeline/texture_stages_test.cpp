// The fixed-function texture stage cascade.
#include <gtest/gtest.h>

#include <functional>

#include "pipeline_fixture.h"

namespace scanblur {
namespace pipeline {
namespace {

using testing::Scene;
using testing::ScreenVertex;
using testing::Texture;

// Maps an 8-bit channel to the 0..1 range by dividing by 255, so C(128) is about 0.50196 and not
// 0.5. The expected formulas must use these exact quotients, because the comparison allows an
// error of only 1e-6.
float C(int v) { return v / 255.0f; }

// Diffuse 0x80402010 (a 128, r 64, g 32, b 16); texture (0.5, 0.25, 1, 0.75); factor 0x40FF8000.
const float kD[4] = {C(64), C(32), C(16), C(128)};
// Index order is r, g, b, a in kD, kT and kF, while the packed D3DCOLOR constants hold alpha in
// the top byte. Index 3 is therefore the alpha wherever a formula below blends or adds by it.
const float kT[4] = {0.5f, 0.25f, 1.0f, 0.75f};
// Has to match the 0x40FF8000 that the test body writes to D3DRS_TEXTUREFACTOR: 0xFF red gives 1,
// 0x80 green gives 128/255, 0x00 blue gives 0 and 0x40 alpha gives 64/255.
const float kF[4] = {1.0f, C(128), 0.0f, C(64)};

// One row of the table: a change to the default states and a formula for the pixel it should give.
// A state that set leaves alone keeps the fixture's default, and some expectations depend on those
// defaults.
struct StageCase {
  const char* name;
  // The first argument is indexed as [stage][state], the second by render state. Both point
  // straight into the scene's arrays, so the writes must come before the draw.
  std::function<void(DWORD (*)[D3DTSS_MAX_VALUE], DWORD* rs)> set;
  // Called once for each channel, 0 to 3, and must return the final value, with any clamping
  // already applied.
  std::function<float(int channel)> expected;
};

class StageTest : public ::testing::TestWithParam<StageCase> {};

// Mirrors the clamp to 0..1 on a stage's result, so formulas can be written unclamped: ADD in blue
// gives 1 + 16/255, which becomes 1, and ADDSIGNED in green gives 0.25 + 32/255 - 0.5, which
// becomes 0.
float Sat(float x) { return x < 0 ? 0 : x > 1 ? 1 : x; }

// Draws one quad over the whole 4x4 target with the same colour and texture coordinate at every
// corner. Interpolation then has nothing to vary, and a single pixel shows the output of the stage
// arithmetic.
TEST_P(StageTest, ComputesTheStageOutput) {
  const StageCase& c = GetParam();
  Scene scene(4, 4);
  // A float format holds 0.5, 0.25, 1 and 0.75 exactly. An 8-bit texture would round them by more
  // than the 1e-6 tolerance.
  Texture texture(D3DFMT_A32B32G32R32F, 1, 1);
  texture.levels[0].Fill(kT);
  scene.renderStates[D3DRS_TEXTUREFACTOR] = 0x40FF8000;
  // Runs after the texture factor is stored, so a case can rely on the factor or replace it.
  c.set(scene.stageStates, scene.renderStates);
  // Direct3D 9 puts pixel centres at whole coordinates, so corners at -0.5 and 3.5 cover pixels 0
  // to 3 exactly. The texture coordinate 0.5, 0.5 is the middle of the single texel.
  ScreenVertex v[4] = {{-0.5f, -0.5f, 0.5f, 1, 0x80402010, 0.5f, 0.5f}, {3.5f, -0.5f, 0.5f, 1, 0x80402010, 0.5f, 0.5f},
                       {3.5f, 3.5f, 0.5f, 1, 0x80402010, 0.5f, 0.5f}, {-0.5f, 3.5f, 0.5f, 1, 0x80402010, 0.5f, 0.5f}};
  DrawDescription& d = scene.Describe(D3DPT_TRIANGLEFAN, 2, v, sizeof v, sizeof(ScreenVertex), testing::kScreenFvf);
  // The same texture is bound to stages 0 and 1, so D3DTA_TEXTURE means kT in either stage of the
  // two-stage cases.
  d.textures[0] = &texture.view;
  d.textures[1] = &texture.view;
  Pipeline pipeline(nullptr);
  ASSERT_EQ(pipeline.Draw(d), D3D_OK);
  float rgba[4];
  // Pixel (1, 1) lies on the diagonal that the two fan triangles share. Both carry the same
  // constant attributes, so the value does not depend on which of them covers it.
  scene.target.Read(1, 1, rgba);
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(rgba[k], c.expected(k), 1e-6f) << c.name << " channel " << k;
}

// Stage 0 colour op over (arg1 TEXTURE, arg2 DIFFUSE); alpha selects diffuse.
StageCase ColorOp(const char* name, DWORD op, std::function<float(int)> rgb) {
  // The lambdas capture op and rgb by value because the StageCase outlives this call. The formula
  // is asked for channels 0 to 2 only and is clamped here, while alpha is expected to be the
  // unchanged diffuse alpha.
  return {name,
          [op](DWORD(*ts)[D3DTSS_MAX_VALUE], DWORD*) {
            ts[0][D3DTSS_COLOROP] = op;
            ts[0][D3DTSS_COLORARG1] = D3DTA_TEXTURE;
            ts[0][D3DTSS_COLORARG2] = D3DTA_DIFFUSE;
            // Fixes the alpha result at 128/255 for every operation, so a colour operation that
            // also disturbed alpha would show up in channel 3.
            ts[0][D3DTSS_ALPHAOP] = D3DTOP_SELECTARG1;
            ts[0][D3DTSS_ALPHAARG1] = D3DTA_DIFFUSE;
          },
          [rgb](int k) { return k < 3 ? Sat(rgb(k)) : kD[3]; }};
}

// Each case name becomes part of the test name, so it must be unique and made of letters and
// digits. At stage 0 the current colour is still the diffuse colour, which is why
// BlendCurrentAlpha has the same formula as BlendDiffuseAlpha.
INSTANTIATE_TEST_SUITE_P(
    TextureStages, StageTest,
    ::testing::Values(
        ColorOp("SelectArg1", D3DTOP_SELECTARG1, [](int k) { return kT[k]; }),
        ColorOp("SelectArg2", D3DTOP_SELECTARG2, [](int k) { return kD[k]; }),
        ColorOp("Modulate", D3DTOP_MODULATE, [](int k) { return kT[k] * kD[k]; }),
        ColorOp("Modulate2x", D3DTOP_MODULATE2X, [](int k) { return 2 * kT[k] * kD[k]; }),
        ColorOp("Modulate4x", D3DTOP_MODULATE4X, [](int k) { return 4 * kT[k] * kD[k]; }),
        ColorOp("AddSaturates", D3DTOP_ADD, [](int k) { return kT[k] + kD[k]; }),
        ColorOp("AddSigned", D3DTOP_ADDSIGNED, [](int k) { return kT[k] + kD[k] - 0.5f; }),
        ColorOp("AddSigned2x", D3DTOP_ADDSIGNED2X, [](int k) { return 2 * (kT[k] + kD[k] - 0.5f); }),
        ColorOp("Subtract", D3DTOP_SUBTRACT, [](int k) { return kT[k] - kD[k]; }),
        ColorOp("AddSmooth", D3DTOP_ADDSMOOTH, [](int k) { return kT[k] + kD[k] - kT[k] * kD[k]; }),
        ColorOp("BlendDiffuseAlpha", D3DTOP_BLENDDIFFUSEALPHA, [](int k) { return kT[k] * kD[3] + kD[k] * (1 - kD[3]); }),
        ColorOp("BlendTextureAlpha", D3DTOP_BLENDTEXTUREALPHA, [](int k) { return kT[k] * kT[3] + kD[k] * (1 - kT[3]); }),
        ColorOp("BlendFactorAlpha", D3DTOP_BLENDFACTORALPHA, [](int k) { return kT[k] * kF[3] + kD[k] * (1 - kF[3]); }),
        ColorOp("BlendCurrentAlpha", D3DTOP_BLENDCURRENTALPHA, [](int k) { return kT[k] * kD[3] + kD[k] * (1 - kD[3]); }),
        ColorOp("ModulateAlphaAddColor", D3DTOP_MODULATEALPHA_ADDCOLOR, [](int k) { return kT[k] + kT[3] * kD[k]; }),
        ColorOp("ModulateInvAlphaAddColor", D3DTOP_MODULATEINVALPHA_ADDCOLOR, [](int k) { return kT[k] + (1 - kT[3]) * kD[k]; }),
        ColorOp("ModulateColorAddAlpha", D3DTOP_MODULATECOLOR_ADDALPHA, [](int k) { return kT[k] * kD[k] + kT[3]; }),
        StageCase{"DotProduct3FillsAlphaToo",
                  [](DWORD(*ts)[D3DTSS_MAX_VALUE], DWORD*) {
                    // The alpha operation is not set, because this colour operation writes its
                    // scalar to all four channels. With each argument reduced by 0.5, the sum is 0
                    // - 0.0005 - 0.25, and four times that is about -1.002, which clamps to 0.
                    ts[0][D3DTSS_COLOROP] = D3DTOP_DOTPRODUCT3;
                    ts[0][D3DTSS_COLORARG1] = D3DTA_TEXTURE;
                    ts[0][D3DTSS_COLORARG2] = D3DTA_TFACTOR;
                  },
                  [](int) {
                    return Sat(4 * ((kT[0] - 0.5f) * (kF[0] - 0.5f) + (kT[1] - 0.5f) * (kF[1] - 0.5f) + (kT[2] - 0.5f) * (kF[2] - 0.5f)));
                  }},
        StageCase{"MultiplyAddAndLerp",
                  [](DWORD(*ts)[D3DTSS_MAX_VALUE], DWORD*) {
                    // Computes arg0 + arg1 * arg2. Red is 64/255 + 0.5 * 1, about 0.751, and blue
                    // stays at 16/255 because the factor's blue is 0.
                    ts[0][D3DTSS_COLOROP] = D3DTOP_MULTIPLYADD;
                    ts[0][D3DTSS_COLORARG0] = D3DTA_DIFFUSE;
                    ts[0][D3DTSS_COLORARG1] = D3DTA_TEXTURE;
                    ts[0][D3DTSS_COLORARG2] = D3DTA_TFACTOR;
                    // Here arg0 is the weight: arg0 * arg1 + (1 - arg0) * arg2. That gives 0.75 *
                    // 64/255 + 0.25 * 128/255 = 80/255, and swapping arg1 and arg2 would give
                    // 112/255.
                    ts[0][D3DTSS_ALPHAOP] = D3DTOP_LERP;
                    ts[0][D3DTSS_ALPHAARG0] = D3DTA_TEXTURE;
                    ts[0][D3DTSS_ALPHAARG1] = D3DTA_TFACTOR;
                    ts[0][D3DTSS_ALPHAARG2] = D3DTA_DIFFUSE;
                  },
                  [](int k) { return k < 3 ? Sat(kD[k] + kT[k] * kF[k]) : kT[3] * kF[3] + (1 - kT[3]) * kD[3]; }},
        StageCase{"ComplementAndAlphaReplicate",
                  [](DWORD(*ts)[D3DTSS_MAX_VALUE], DWORD*) {
                    ts[0][D3DTSS_COLOROP] = D3DTOP_MODULATE;
                    // The modifier flags are combined with the source. COMPLEMENT turns the
                    // texture into (0.5, 0.75, 0), and ALPHAREPLICATE on the other argument puts
                    // 128/255 in all three colour channels, so red is about 0.251 and blue is 0.
                    ts[0][D3DTSS_COLORARG1] = D3DTA_TEXTURE | D3DTA_COMPLEMENT;
                    ts[0][D3DTSS_COLORARG2] = D3DTA_DIFFUSE | D3DTA_ALPHAREPLICATE;
                    ts[0][D3DTSS_ALPHAOP] = D3DTOP_SELECTARG1;
                    ts[0][D3DTSS_ALPHAARG1] = D3DTA_TFACTOR | D3DTA_COMPLEMENT;
                  },
                  [](int k) { return k < 3 ? (1 - kT[k]) * kD[3] : 1 - kF[3]; }},
        StageCase{"SecondStageAddsToCurrent",
                  [](DWORD(*ts)[D3DTSS_MAX_VALUE], DWORD*) {
                    // No alpha state is set in either stage. Stage 0 by default selects the
                    // texture's alpha and stage 1 passes it on, so the expected alpha is 0.75
                    // although the colour starts from diffuse.
                    ts[0][D3DTSS_COLOROP] = D3DTOP_SELECTARG1;
                    ts[0][D3DTSS_COLORARG1] = D3DTA_DIFFUSE;
                    ts[1][D3DTSS_COLOROP] = D3DTOP_ADD;
                    ts[1][D3DTSS_COLORARG1] = D3DTA_CURRENT;
                    ts[1][D3DTSS_COLORARG2] = D3DTA_TEXTURE;
                  },
                  [](int k) { return k < 3 ? Sat(kD[k] + kT[k]) : kT[3]; }},
        // A stage that writes the current colour reads it too: its alpha before the colour
        // changes, and (the dot product of alpha) the colour before this stage's result.
        StageCase{"SecondStageBlendsByTheCurrentAlpha",
                  [](DWORD(*ts)[D3DTSS_MAX_VALUE], DWORD*) {
                    ts[0][D3DTSS_COLOROP] = D3DTOP_SELECTARG1;
                    ts[0][D3DTSS_COLORARG1] = D3DTA_TEXTURE;
                    ts[0][D3DTSS_ALPHAOP] = D3DTOP_SELECTARG1;
                    ts[0][D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
                    // The blend weight must be the 0.75 left by stage 0. Red is then 64/255 * 0.75
                    // + 0.5 * 0.25, about 0.313. Had this stage's alpha operation stored its 0.376
                    // first, red would come out near 0.406.
                    ts[1][D3DTSS_COLOROP] = D3DTOP_BLENDCURRENTALPHA;
                    ts[1][D3DTSS_COLORARG1] = D3DTA_DIFFUSE;
                    ts[1][D3DTSS_COLORARG2] = D3DTA_CURRENT;
                    ts[1][D3DTSS_ALPHAOP] = D3DTOP_MODULATE;
                    ts[1][D3DTSS_ALPHAARG1] = D3DTA_CURRENT;
                    ts[1][D3DTSS_ALPHAARG2] = D3DTA_DIFFUSE;
                  },
                  [](int k) { return k < 3 ? kD[k] * kT[3] + kT[k] * (1 - kT[3]) : kT[3] * kD[3]; }},
        StageCase{"AlphaDotProductReadsTheColourBeforeTheStage",
                  [](DWORD(*ts)[D3DTSS_MAX_VALUE], DWORD*) {
                    ts[0][D3DTSS_COLOROP] = D3DTOP_SELECTARG1;
                    ts[0][D3DTSS_COLORARG1] = D3DTA_TEXTURE;
                    ts[1][D3DTSS_COLOROP] = D3DTOP_SELECTARG1;
                    ts[1][D3DTSS_COLORARG1] = D3DTA_DIFFUSE;
                    // CURRENT must still be stage 0's texture colour, whose dot product with the
                    // factor clamps to 0. If the diffuse colour selected by this same stage were
                    // read instead, the result would be about 0.374.
                    ts[1][D3DTSS_ALPHAOP] = D3DTOP_DOTPRODUCT3;
                    ts[1][D3DTSS_ALPHAARG1] = D3DTA_CURRENT;
                    ts[1][D3DTSS_ALPHAARG2] = D3DTA_TFACTOR;
                  },
                  [](int k) {
                    return k < 3 ? kD[k]
                                 : Sat(4 * ((kT[0] - 0.5f) * (kF[0] - 0.5f) + (kT[1] - 0.5f) * (kF[1] - 0.5f) +
                                            (kT[2] - 0.5f) * (kF[2] - 0.5f)));
                  }},
        StageCase{"ProcessingStopsAtTheFirstDisabledStage",
                  [](DWORD(*ts)[D3DTSS_MAX_VALUE], DWORD*) {
                    ts[0][D3DTSS_COLOROP] = D3DTOP_SELECTARG1;
                    ts[0][D3DTSS_COLORARG1] = D3DTA_DIFFUSE;
                    ts[0][D3DTSS_ALPHAOP] = D3DTOP_SELECTARG1;
                    ts[0][D3DTSS_ALPHAARG1] = D3DTA_DIFFUSE;
                    // Ends the cascade here. Stage 2 is set up to return the factor, so if it
                    // still ran, red would be 1 and not 64/255.
                    ts[1][D3DTSS_COLOROP] = D3DTOP_DISABLE;
                    ts[2][D3DTSS_COLOROP] = D3DTOP_SELECTARG1;
                    ts[2][D3DTSS_COLORARG1] = D3DTA_TFACTOR;
                  },
                  [](int k) { return kD[k]; }},
        StageCase{"FirstStageDisabledGivesDiffuse",
                  [](DWORD(*ts)[D3DTSS_MAX_VALUE], DWORD*) { ts[0][D3DTSS_COLOROP] = D3DTOP_DISABLE; },
                  [](int k) { return kD[k]; }},
        StageCase{"TempRegisterKeepsAResult",
                  [](DWORD(*ts)[D3DTSS_MAX_VALUE], DWORD*) {
                    ts[0][D3DTSS_COLOROP] = D3DTOP_SELECTARG1;
                    ts[0][D3DTSS_COLORARG1] = D3DTA_TFACTOR;
                    // Sends stage 0's result to TEMP and leaves CURRENT untouched. Stage 1 can
                    // then multiply the two: green is 128/255 * 32/255, about 0.063.
                    ts[0][D3DTSS_RESULTARG] = D3DTA_TEMP;
                    ts[1][D3DTSS_COLOROP] = D3DTOP_MODULATE;
                    ts[1][D3DTSS_COLORARG1] = D3DTA_TEMP;
                    ts[1][D3DTSS_COLORARG2] = D3DTA_CURRENT;  // still the diffuse colour
                    ts[1][D3DTSS_ALPHAOP] = D3DTOP_SELECTARG1;
                    ts[1][D3DTSS_ALPHAARG1] = D3DTA_CURRENT;
                  },
                  [](int k) { return k < 3 ? kF[k] * kD[k] : kD[3]; }},
        // The diffuse colour read only in passing: the stages must still be given it.
        StageCase{"AlphaDisabledCarriesTheDiffuseAlphaOn",
                  [](DWORD(*ts)[D3DTSS_MAX_VALUE], DWORD*) {
                    ts[0][D3DTSS_COLOROP] = D3DTOP_SELECTARG1;
                    ts[0][D3DTSS_COLORARG1] = D3DTA_TEXTURE;
                    // With the alpha operation off, the alpha of CURRENT passes through. At stage
                    // 0 that is the diffuse 128/255, not the texture's 0.75.
                    ts[0][D3DTSS_ALPHAOP] = D3DTOP_DISABLE;
                  },
                  [](int k) { return k < 3 ? kT[k] : kD[3]; }},
        StageCase{"ResultOnlyInTempLeavesTheDiffuseColour",
                  [](DWORD(*ts)[D3DTSS_MAX_VALUE], DWORD*) {
                    ts[0][D3DTSS_COLOROP] = D3DTOP_SELECTARG1;
                    ts[0][D3DTSS_COLORARG1] = D3DTA_TEXTURE;
                    ts[0][D3DTSS_ALPHAOP] = D3DTOP_SELECTARG1;
                    ts[0][D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
                    // The pixel is taken from CURRENT after the last stage. Nothing writes CURRENT
                    // here, so it keeps its starting value, the diffuse colour, in all four
                    // channels.
                    ts[0][D3DTSS_RESULTARG] = D3DTA_TEMP;
                  },
                  [](int k) { return kD[k]; }},
        StageCase{"BumpMappingPassesTheCurrentColourOn",
                  [](DWORD(*ts)[D3DTSS_MAX_VALUE], DWORD*) {
                    // The colour operation yields no colour of its own, yet the stage's alpha
                    // operation still runs, so rgb is diffuse while alpha becomes 0.75.
                    ts[0][D3DTSS_COLOROP] = D3DTOP_BUMPENVMAP;
                    ts[0][D3DTSS_ALPHAOP] = D3DTOP_SELECTARG1;
                    ts[0][D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
                  },
                  [](int k) { return k < 3 ? kD[k] : kT[3]; }},
        StageCase{"SpecularAddsAfterTheStages",
                  [](DWORD(*ts)[D3DTSS_MAX_VALUE], DWORD* rs) {
                    ts[0][D3DTSS_COLOROP] = D3DTOP_SELECTARG1;
                    ts[0][D3DTSS_COLORARG1] = D3DTA_TEXTURE;
                    rs[D3DRS_SPECULARENABLE] = TRUE;
                  },
                  // Without a specular element the vertex specular is black.
                  [](int k) { return k < 3 ? kT[k] : kT[3]; }}),
    [](const ::testing::TestParamInfo<StageCase>& info) { return info.param.name; });

// No texture is bound and no state is changed, so this covers the defaults as well as the value
// that a missing texture supplies.
TEST(TextureStages, UnboundTextureReadsWhite) {
  Scene scene(4, 4);
  ScreenVertex v[4] = {{-0.5f, -0.5f, 0.5f, 1, 0x80402010, 0, 0}, {3.5f, -0.5f, 0.5f, 1, 0x80402010, 0, 0},
                       {3.5f, 3.5f, 0.5f, 1, 0x80402010, 0, 0}, {-0.5f, 3.5f, 0.5f, 1, 0x80402010, 0, 0}};
  // The default stage 0 is MODULATE(TEXTURE, CURRENT): an untextured mesh shows its colour.
  Pipeline pipeline(nullptr);
  ASSERT_EQ(pipeline.Draw(scene.Describe(D3DPT_TRIANGLEFAN, 2, v, sizeof v, sizeof(ScreenVertex), testing::kScreenFvf)), D3D_OK);
  // White times the diffuse red is 64/255. A missing texture read as black would give 0.
  EXPECT_FLOAT_EQ(scene.target.Channel(1, 1, 0), kD[0]);
  EXPECT_FLOAT_EQ(scene.target.Channel(1, 1, 3), 1.0f);  // SELECTARG1 of the white texture's alpha
}

}  // namespace
}  // namespace pipeline
}  // namespace scanblur
