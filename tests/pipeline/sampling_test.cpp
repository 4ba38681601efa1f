// Texture addressing, filtering and level selection through the sampler programs use.
#include <gtest/gtest.h>

#include <cmath>

#include "pipeline_fixture.h"
#include "platform/direct3d9/pipeline/draw_state.h"
#include "platform/direct3d9/pipeline/texture_sampler.h"

namespace scanblur {
namespace pipeline {
namespace {

using testing::Scene;
using testing::Texture;

// Samples slot 0 once at (u, v) with the given derivatives and returns red.
float SampleRed(Scene& scene, const TextureView& view, float u, float v, float ddx = 0.0f, float ddy = 0.0f,
                SampleKind kind = SampleKind::Tex2D, float w = 0.0f) {
  // The draw is a single point at the origin, because its geometry plays no part in the result. It
  // exists only so that BuildDrawState has a description from which to derive the sampler state
  // that DrawSamplers reads.
  float vertex[3] = {0, 0, 0};
  DrawDescription& d = scene.Describe(D3DPT_POINTLIST, 1, vertex, sizeof vertex, 12, D3DFVF_XYZ);
  // Only the address of the view is stored here, so the caller's view and its texel memory must
  // outlive the sampling below.
  d.textures[0] = &view;
  DrawState state;
  EXPECT_TRUE(BuildDrawState(d, &state));
  DrawSamplers samplers(&state, 0, kPixelSamplers);
  float out[4][kShaderLanes];
  float cu[1] = {u}, cv[1] = {v}, cw[1] = {w}, dx[1] = {ddx}, dy[1] = {ddy}, zero[1] = {0};
  SampleRequest r = {};
  r.sampler = 0;
  r.kind = kind;
  r.lodMode = LodMode::Implicit;
  r.count = 1;
  r.coord[0] = cu;
  r.coord[1] = cv;
  r.coord[2] = cw;
  // With both derivatives zero, the ddx and ddy pointers stay null from the value initialisation
  // above, so the addressing and filtering tests sample without derivatives. Otherwise only u
  // changes across the screen, and v gets explicit zeros.
  if (ddx != 0.0f || ddy != 0.0f) {
    r.ddx[0] = dx;
    r.ddx[1] = zero;
    r.ddy[0] = dy;
    r.ddy[1] = zero;
  }
  // All four channels need a destination although only red is returned. With a count of 1, only
  // lane 0 of each row is meaningful.
  for (int c = 0; c < 4; ++c) r.out[c] = out[c];
  samplers.Sample(r);
  return out[0][0];
}

// The name also becomes the generated test's name, so it must be unique and hold only characters
// that gtest accepts there, which excludes spaces.
struct AddressCase {
  const char* name;
  DWORD mode;
  float u;
  float red;  // the texel of a 4 x 1 texture whose texel i holds i; 9 is the border
};

class AddressTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(AddressTest, PicksTheTexel) {
  const AddressCase& c = GetParam();
  Scene scene(4, 4);
  // A float format stores the texel indices 0 to 3 exactly, which lets the test compare with
  // EXPECT_EQ instead of a tolerance.
  Texture texture(D3DFMT_A32B32G32R32F, 4, 1);
  for (UINT x = 0; x < 4; ++x) {
    float rgba[4] = {static_cast<float>(x), 0, 0, 1};
    texture.levels[0].Write(x, 0, rgba);
  }
  scene.samplerStates[0][D3DSAMP_ADDRESSU] = c.mode;
  scene.samplerStates[0][D3DSAMP_ADDRESSV] = D3DTADDRESS_CLAMP;
  scene.samplerStates[0][D3DSAMP_BORDERCOLOR] = 0xFF0000FF;  // blue: red reads 0
  float red = SampleRed(scene, texture.view, c.u, 0.5f);
  // 9 lies outside the stored values 0 to 3, so it can mark a border case. The blue border gives
  // red 0, which texel 0 would give as well, so this check alone can't tell them apart.
  EXPECT_EQ(red, c.red == 9 ? 0.0f : c.red) << c.name;
  if (c.red == 9) {
    // The border colour itself.
    Scene borderScene(4, 4);
    // The same coordinate with a red border must now read 1. No single texel can satisfy both
    // checks, so passing both shows that the value follows the border colour. The v mode is left
    // alone, since v = 0.5 is inside the texture.
    borderScene.samplerStates[0][D3DSAMP_ADDRESSU] = c.mode;
    borderScene.samplerStates[0][D3DSAMP_BORDERCOLOR] = 0xFFFF0000;
    EXPECT_EQ(SampleRed(borderScene, texture.view, c.u, 0.5f), 1.0f) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Sampling, AddressTest,
                         ::testing::Values(AddressCase{"InsideAnyMode", D3DTADDRESS_WRAP, 0.6f, 2},
                                           AddressCase{"TexelCentreIsExact", D3DTADDRESS_CLAMP, 0.125f, 0},
                                           AddressCase{"LeftEdgeOfTexelOne", D3DTADDRESS_CLAMP, 0.25f, 1},
                                           AddressCase{"WrapAbove", D3DTADDRESS_WRAP, 1.1f, 0},
                                           AddressCase{"WrapBelow", D3DTADDRESS_WRAP, -0.1f, 3},
                                           AddressCase{"WrapFarBelow", D3DTADDRESS_WRAP, -2.6f, 1},
                                           AddressCase{"MirrorAbove", D3DTADDRESS_MIRROR, 1.1f, 3},
                                           AddressCase{"MirrorSecondPeriod", D3DTADDRESS_MIRROR, 1.6f, 1},
                                           AddressCase{"MirrorBelow", D3DTADDRESS_MIRROR, -0.1f, 0},
                                           AddressCase{"ClampAbove", D3DTADDRESS_CLAMP, 1.6f, 3},
                                           AddressCase{"ClampBelow", D3DTADDRESS_CLAMP, -5.0f, 0},
                                           AddressCase{"BorderAbove", D3DTADDRESS_BORDER, 1.1f, 9},
                                           AddressCase{"BorderBelow", D3DTADDRESS_BORDER, -0.1f, 9},
                                           AddressCase{"MirrorOnceBelow", D3DTADDRESS_MIRRORONCE, -0.3f, 1},
                                           AddressCase{"MirrorOnceAboveClamps", D3DTADDRESS_MIRRORONCE, 1.6f, 3},
                                           AddressCase{"NotANumberStaysInside", D3DTADDRESS_CLAMP, NAN, 0}),
                         [](const ::testing::TestParamInfo<AddressCase>& info) { return info.param.name; });

// Texel centres sit at half-integer positions, so the blend position is u * 4 - 0.5. For u =
// 0.1875 that is 0.25, giving 0.75 * 0 + 0.25 * 1 = 0.25. At u = 0 it is -0.5, whose left
// neighbour clamps to texel 0, so the result stays 0. Between the rows, texels 1 and 11 average to
// 6.
TEST(Sampling, LinearFilterWeighsTheFourNearestTexels) {
  struct Case {
    const char* name;
    float u, v, red;
  } cases[] = {
      {"texel centre", 1.5f / 4, 0.5f / 2, 1.0f},
      {"halfway between two texels", 0.25f, 0.5f / 2, 0.5f},
      {"quarter way", 0.125f + 0.0625f, 0.5f / 2, 0.25f},
      {"between rows", 1.5f / 4, 0.5f, 1.0f + 0.5f * 10.0f},  // row 1 holds i + 10
      {"clamped left edge", 0.0f, 0.5f / 2, 0.0f},
  };
  Texture texture(D3DFMT_A32B32G32R32F, 4, 2);
  for (UINT y = 0; y < 2; ++y)
    for (UINT x = 0; x < 4; ++x) {
      float rgba[4] = {static_cast<float>(x + 10 * y), 0, 0, 1};
      texture.levels[0].Write(x, y, rgba);
    }
  for (const Case& c : cases) {
    Scene scene(4, 4);
    // Both filters are set because no derivatives are passed, so the result does not depend on
    // whether the sampler counts this as magnification or minification.
    scene.samplerStates[0][D3DSAMP_MAGFILTER] = D3DTEXF_LINEAR;
    scene.samplerStates[0][D3DSAMP_MINFILTER] = D3DTEXF_LINEAR;
    scene.samplerStates[0][D3DSAMP_ADDRESSU] = D3DTADDRESS_CLAMP;
    scene.samplerStates[0][D3DSAMP_ADDRESSV] = D3DTADDRESS_CLAMP;
    EXPECT_NEAR(SampleRed(scene, texture.view, c.u, c.v), c.red, 1e-5f) << c.name;
  }
}

// The expected level is log2(ddx * 8) plus the bias, kept between the max mip level and the last
// level, 3. A footprint of 2.828427 texels is 2^1.5, so level 1.5 blends levels 1 and 2 equally. A
// footprint of 64 texels asks for level 6 and stops at 3.
TEST(Sampling, LevelOfDetailFollowsDerivativesBiasAndLimits) {
  struct Case {
    const char* name;
    DWORD mipFilter;
    float ddx;  // texture-space derivative of u per pixel
    DWORD maxMipLevel;
    float bias;
    float red;  // level l holds l
  } cases[] = {
      {"magnified uses level 0", D3DTEXF_POINT, 1.0f / 16, 0, 0.0f, 0},
      {"one texel per pixel is level 0", D3DTEXF_POINT, 1.0f / 8, 0, 0.0f, 0},
      {"two texels per pixel is level 1", D3DTEXF_POINT, 2.0f / 8, 0, 0.0f, 1},
      {"eight texels per pixel is level 3", D3DTEXF_POINT, 8.0f / 8, 0, 0.0f, 3},
      {"beyond the last level stays there", D3DTEXF_POINT, 64.0f / 8, 0, 0.0f, 3},
      {"no mip filter keeps the top level", D3DTEXF_NONE, 4.0f / 8, 0, 0.0f, 0},
      {"linear mip filter blends levels", D3DTEXF_LINEAR, 2.828427f / 8, 0, 0.0f, 1.5f},
      {"max mip level limits the detail", D3DTEXF_POINT, 1.0f / 8, 2, 0.0f, 2},
      {"bias adds to the level", D3DTEXF_POINT, 2.0f / 8, 0, 1.0f, 2},
  };
  Texture texture(D3DFMT_A32B32G32R32F, 8, 8, 4);
  // Each level has one constant colour, so red reveals the level or blend chosen, whatever the
  // coordinate or the filter within a level.
  for (UINT l = 0; l < 4; ++l) {
    float rgba[4] = {static_cast<float>(l), 0, 0, 1};
    texture.levels[l].Fill(rgba);
  }
  for (const Case& c : cases) {
    Scene scene(4, 4);
    scene.samplerStates[0][D3DSAMP_MIPFILTER] = c.mipFilter;
    scene.samplerStates[0][D3DSAMP_MAXMIPLEVEL] = c.maxMipLevel;
    // Sampler states are DWORDs, so the bias travels as the bit pattern of the float. A numeric
    // conversion would turn 1.0 into the integer 1, which reads back as a tiny float near zero.
    scene.samplerStates[0][D3DSAMP_MIPMAPLODBIAS] = testing::FloatBits(c.bias);
    EXPECT_NEAR(SampleRed(scene, texture.view, 0.3f, 0.3f, c.ddx, 0.0f), c.red, 1e-4f) << c.name;
  }
}

// The component with the largest magnitude and its sign choose the face, in the Direct3D order +x,
// -x, +y, -y, +z, -z. The directions are not unit length, and their smaller components are nonzero
// so that the choice needs a real comparison.
TEST(Sampling, CubeFacesFollowTheMajorAxis) {
  struct Case {
    const char* name;
    float x, y, z;
    int face;
  } cases[] = {{"+x", 1, 0.2f, -0.3f, 0}, {"-x", -1, 0.1f, 0.1f, 1}, {"+y", 0.2f, 1, 0.3f, 2},
               {"-y", 0.1f, -1, 0.1f, 3}, {"+z", 0.3f, -0.2f, 1, 4}, {"-z", 0.1f, 0.1f, -1, 5}};
  std::vector<testing::Surface> faces;
  for (int f = 0; f < 6; ++f) {
    faces.emplace_back(D3DFMT_A32B32G32R32F, 2, 2);
    float rgba[4] = {static_cast<float>(f), 0, 0, 1};
    faces.back().Fill(rgba);
  }
  TextureView view;
  view.type = D3DRTYPE_CUBETEXTURE;
  view.format = D3DFMT_A32B32G32R32F;
  view.levelCount = 1;
  // The views are filled only after all six surfaces exist, because growing the vector can move
  // its elements. Levels are indexed by face first, then by mip level.
  for (int f = 0; f < 6; ++f) view.levels[f][0] = {2, 2, 1, faces[f].Pitch(), 0, faces[f].bytes.data()};
  for (const Case& c : cases) {
    Scene scene(4, 4);
    float vertex[3] = {0, 0, 0};
    DrawDescription& d = scene.Describe(D3DPT_POINTLIST, 1, vertex, sizeof vertex, 12, D3DFVF_XYZ);
    d.textures[0] = &view;
    DrawState state;
    ASSERT_TRUE(BuildDrawState(d, &state));
    DrawSamplers samplers(&state, 0, kPixelSamplers);
    float out[4][kShaderLanes];
    float x[1] = {c.x}, y[1] = {c.y}, z[1] = {c.z};
    // Everything not set below stays zero, so this request uses sampler 0 and has no derivatives.
    SampleRequest r = {};
    r.kind = SampleKind::Cube;
    r.count = 1;
    r.coord[0] = x;
    r.coord[1] = y;
    r.coord[2] = z;
    for (int k = 0; k < 4; ++k) r.out[k] = out[k];
    samplers.Sample(r);
    EXPECT_EQ(out[0][0], static_cast<float>(c.face)) << c.name;
  }
}

TEST(Sampling, VolumeSlicesAndMissingTextures) {
  std::vector<float> texels(2 * 2 * 4 * 4);
  for (int z = 0; z < 4; ++z)
    for (int i = 0; i < 4; ++i) texels[(z * 4 + i) * 4] = static_cast<float>(z);
  TextureView view;
  view.type = D3DRTYPE_VOLUMETEXTURE;
  view.format = D3DFMT_A32B32G32R32F;
  view.levelCount = 1;
  // Each texel takes 16 bytes, so a row of two is 32 bytes and a slice of two rows is 64. The view
  // points into the vector, which must not be resized while it is in use.
  view.levels[0][0] = {2, 2, 4, 32, 64, reinterpret_cast<BYTE*>(texels.data())};
  Scene scene(4, 4);
  // The slice is w * 4 rounded down: 0.6 gives 2.4 and slice 2, while 0.1 gives 0.4 and slice 0.
  EXPECT_EQ(SampleRed(scene, view, 0.5f, 0.5f, 0, 0, SampleKind::Tex3D, 0.6f), 2.0f);
  EXPECT_EQ(SampleRed(scene, view, 0.5f, 0.5f, 0, 0, SampleKind::Tex3D, 0.1f), 0.0f);
  // A 2D fetch of a volume reads as missing: (0, 0, 0, 1).
  EXPECT_EQ(SampleRed(scene, view, 0.5f, 0.5f), 0.0f);
}

TEST(Sampling, EightBitTexelsDecodeThroughTheirFormat) {
  Texture texture(D3DFMT_A8R8G8B8, 2, 1);
  // The first texel has alpha 0x80, red 0xFF, green 0x40 and blue 0, so reading the wrong channel
  // cannot produce the expected 255 / 255 = 1.
  DWORD texel[2] = {0x80FF4000, 0x00000000};
  // Copying raw bytes bypasses the surface's Write, so the test depends only on how the sampler
  // decodes the format.
  std::memcpy(texture.levels[0].bytes.data(), texel, sizeof texel);
  Scene scene(4, 4);
  EXPECT_FLOAT_EQ(SampleRed(scene, texture.view, 0.25f, 0.5f), 1.0f);
  EXPECT_FLOAT_EQ(SampleRed(scene, texture.view, 0.75f, 0.5f), 0.0f);
}

}  // namespace
}  // namespace pipeline
}  // namespace scanblur
