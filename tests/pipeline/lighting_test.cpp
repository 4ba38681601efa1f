// The fixed-function lighting model against hand computations. The triangle's vertices lie on a
// circle around the axis of every light used, so each vertex is lit alike and the centre pixel
// shows the per-vertex result.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "pipeline_fixture.h"

namespace scanblur {
namespace pipeline {
namespace {

using testing::Scene;

// Field order follows the vertex format flags: position, normal, then colour. The colour comes
// last so that the first 24 bytes alone are a valid vertex without one.
struct LitVertex {
  float x, y, z, nx, ny, nz;
  DWORD color;
};

constexpr float kPi = 3.14159265358979f;

// One row of the table: set changes the scene after the common defaults are in place, normal goes
// to all three vertices, and expected is the red, green and blue of the centre pixel.
struct LightCase {
  const char* name;
  std::function<void(Scene&)> set;
  float normal[3];
  float expected[3];
  // Packed as ARGB, so 0xFF0080FF expects red 0, green 128/255 and blue 1. As 0 means absent, a
  // case cannot test transparent black as a vertex colour.
  DWORD vertexColor = 0;  // 0: the vertex has no diffuse colour
};

D3DCOLORVALUE Gray(float v) { return {v, v, v, 1.0f}; }

class LightingTest : public ::testing::TestWithParam<LightCase> {};

// Draws one triangle with the case's normal and reads back a covered pixel. With all three corners
// lit alike, interpolation cannot change the colour, so the pixel can be compared with the value
// of a single vertex.
TEST_P(LightingTest, MatchesTheModel) {
  const LightCase& c = GetParam();
  Scene scene(16, 16);
  scene.renderStates[D3DRS_LIGHTING] = TRUE;
  scene.renderStates[D3DRS_CULLMODE] = D3DCULL_NONE;
  // The stage hands on the lit vertex colour unchanged, so no texture takes part in the result.
  scene.stageStates[0][D3DTSS_COLOROP] = D3DTOP_SELECTARG1;
  scene.stageStates[0][D3DTSS_COLORARG1] = D3DTA_DIFFUSE;
  scene.lights[0] = DefaultLight();
  // Zeroed first, so ambient, emissive and specular add nothing unless a case sets them.
  scene.material = {};
  // Three different values make swapped channels visible.
  scene.material.Diffuse = {0.5f, 0.25f, 1.0f, 1.0f};
  int lights = 1;
  c.set(scene);
  // Must follow c.set: a case asks for no light at all by zeroing the type.
  if (scene.lights[0].Type == 0) lights = 0;
  LitVertex v[3];
  for (int i = 0; i < 3; ++i) {
    // Corners at 90, 210 and 330 degrees, each 0.5 from the z axis and centred on it.
    float angle = kPi / 2 + i * 2 * kPi / 3;
    v[i] = {0.5f * std::cos(angle), 0.5f * std::sin(angle), 0.0f, c.normal[0], c.normal[1], c.normal[2], c.vertexColor};
  }
  DWORD fvf = D3DFVF_XYZ | D3DFVF_NORMAL | (c.vertexColor ? D3DFVF_DIFFUSE : 0);
  // 24 bytes are the six floats of position and normal; with the colour the stride is 28. It has
  // to agree with the fvf chosen above.
  UINT stride = c.vertexColor ? sizeof(LitVertex) : 24;
  std::vector<BYTE> bytes(3 * stride);
  // Copies just the first stride bytes of each vertex, which closes the gap an absent colour would
  // leave between elements of v.
  for (int i = 0; i < 3; ++i) std::memcpy(bytes.data() + i * stride, &v[i], stride);
  scene.Describe(D3DPT_TRIANGLELIST, 1, bytes.data(), static_cast<UINT>(bytes.size()), stride, fvf);
  scene.Light(lights);
  Pipeline pipeline(nullptr);
  ASSERT_EQ(pipeline.Draw(scene.draw), D3D_OK);
  float rgba[4];
  scene.target.Read(8, 8, rgba);
  // The tolerance is far below one 8-bit step (about 0.0039). Alpha is not compared.
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(rgba[k], c.expected[k], 1e-4f) << c.name << " channel " << k;
}

// Point and spot lights sit at (0, 0, -2); the vertices are 0.5 from the axis.
const float kDistance = std::sqrt(4.25f);
// About 0.970, or 14.04 degrees. As the spot's direction is (0, 0, 1), this is also the cosine of
// a vertex's angle off the spot axis, which SpotFactor relies on.
const float kCosine = 2.0f / kDistance;  // between the normal (0, 0, -1) and the light

// Terms not set here stay zero, including ambient, specular and the other attenuation factors.
// Attenuation0 of 1 alone means no loss with distance, and the range of 100 is well past the
// vertices at 2.06.
D3DLIGHT9 PositionalLight(D3DLIGHTTYPE type) {
  D3DLIGHT9 light = {};
  light.Type = type;
  light.Diffuse = Gray(1.0f);
  light.Position = {0, 0, -2};
  light.Direction = {0, 0, 1};
  light.Range = 100.0f;
  light.Attenuation0 = 1.0f;
  return light;
}

// Expected spot intensity at the test's vertices. For (10, 40, 2) the cosines are 0.996 and 0.940,
// so the ratio is about 0.54 and its square 0.29.
float SpotFactor(float thetaDegrees, float phiDegrees, float falloff) {
  // Dividing by 360 rather than 180 halves the angles: they are given as whole cones, but compared
  // from the axis.
  float cosTheta = std::cos(thetaDegrees * kPi / 360), cosPhi = std::cos(phiDegrees * kPi / 360);
  // Both early returns keep the base of pow between 0 and 1.
  if (kCosine > cosTheta) return 1.0f;
  if (kCosine <= cosPhi) return 0.0f;
  return std::pow((kCosine - cosPhi) / (cosTheta - cosPhi), falloff);
}

// Expected colours are worked out by hand: for AngledNormal the cosine is 0.8, giving 0.8 * (0.5,
// 0.25, 1). The names become test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Lighting, LightingTest,
    ::testing::Values(
        LightCase{"DefaultLightOnAFaceTowardsTheViewer", [](Scene&) {}, {0, 0, -1}, {0.5f, 0.25f, 1.0f}},
        LightCase{"DefaultLightOnABackFaceIsDark", [](Scene&) {}, {0, 0, 1}, {0, 0, 0}},
        LightCase{"AngledNormal", [](Scene&) {}, {0, -0.6f, -0.8f}, {0.4f, 0.2f, 0.8f}},
        LightCase{"LongNormalsScaleUnlessNormalized",
                  [](Scene& s) { s.material.Diffuse = Gray(0.25f); }, {0, 0, -2}, {0.5f, 0.5f, 0.5f}},
        LightCase{"NormalizeNormals",
                  [](Scene& s) {
                    // A normal of length 2 would double this to 0.5, as in the case before;
                    // normalizing keeps 0.25. Both stay below 1, where clamping would hide the
                    // difference.
                    s.material.Diffuse = Gray(0.25f);
                    s.renderStates[D3DRS_NORMALIZENORMALS] = TRUE;
                  },
                  {0, 0, -2}, {0.25f, 0.25f, 0.25f}},
        LightCase{"GlobalAmbientTimesMaterialAmbient",
                  [](Scene& s) {
                    // 0x40 is 64, scaled per channel by the material. The case's normal is at
                    // right angles to the light, so diffuse adds nothing.
                    s.renderStates[D3DRS_AMBIENT] = 0x00404040;
                    s.material.Ambient = {1.0f, 0.5f, 0.0f, 1.0f};
                  },
                  {1, 0, 0}, {64 / 255.0f, 32 / 255.0f, 0}},
        LightCase{"EmissiveAddsWithoutLight",
                  [](Scene& s) {
                    // Makes the test draw with zero lights; emissive and global ambient must still
                    // add up, for red 0.1 + 0.5 * 128/255, about 0.351.
                    s.lights[0].Type = static_cast<D3DLIGHTTYPE>(0);
                    s.material.Emissive = {0.1f, 0.2f, 0.3f, 1.0f};
                    s.material.Ambient = Gray(0.5f);
                    s.renderStates[D3DRS_AMBIENT] = 0x00808080;
                  },
                  {0, 0, -1}, {0.1f + 0.5f * 128 / 255, 0.2f + 0.5f * 128 / 255, 0.3f + 0.5f * 128 / 255}},
        LightCase{"PointLightAttenuatesWithDistance",
                  [](Scene& s) {
                    s.lights[0] = PositionalLight(D3DLIGHT_POINT);
                    // Leaves 1/distance as the attenuation: 0.970 / 2.06 is about 0.471.
                    s.lights[0].Attenuation0 = 0.0f;
                    s.lights[0].Attenuation1 = 1.0f;
                    s.material.Diffuse = Gray(1.0f);
                  },
                  {0, 0, -1}, {kCosine / kDistance, kCosine / kDistance, kCosine / kDistance}},
        LightCase{"PointLightQuadraticAttenuation",
                  [](Scene& s) {
                    s.lights[0] = PositionalLight(D3DLIGHT_POINT);
                    s.lights[0].Attenuation0 = 0.5f;
                    // The divisor is 0.5 + 0.25 * 4.25 = 1.5625, giving about 0.621.
                    s.lights[0].Attenuation2 = 0.25f;
                    s.material.Diffuse = Gray(1.0f);
                  },
                  {0, 0, -1},
                  {kCosine / (0.5f + 0.25f * 4.25f), kCosine / (0.5f + 0.25f * 4.25f), kCosine / (0.5f + 0.25f * 4.25f)}},
        LightCase{"PointLightBeyondItsRange",
                  [](Scene& s) {
                    s.lights[0] = PositionalLight(D3DLIGHT_POINT);
                    // Just short of the vertices' distance of 2.06.
                    s.lights[0].Range = 2.0f;
                    // Ambient light would show here if the range cut off the diffuse part alone.
                    s.lights[0].Ambient = Gray(1.0f);
                    s.material.Diffuse = Gray(1.0f);
                    s.material.Ambient = Gray(1.0f);
                  },
                  {0, 0, -1}, {0, 0, 0}},
        LightCase{"SpotLightBetweenItsCones",
                  [](Scene& s) {
                    s.lights[0] = PositionalLight(D3DLIGHT_SPOT);
                    // Half angles of 5 and 20 degrees put the vertices, at 14.04, between the
                    // cones.
                    s.lights[0].Theta = 10 * kPi / 180;
                    s.lights[0].Phi = 40 * kPi / 180;
                    s.lights[0].Falloff = 2.0f;
                    s.material.Diffuse = Gray(1.0f);
                  },
                  {0, 0, -1},
                  {kCosine * SpotFactor(10, 40, 2), kCosine * SpotFactor(10, 40, 2), kCosine * SpotFactor(10, 40, 2)}},
        LightCase{"SpotLightInsideItsInnerCone",
                  [](Scene& s) {
                    s.lights[0] = PositionalLight(D3DLIGHT_SPOT);
                    // The inner half angle of 20 degrees takes in the vertices, so the cosine
                    // alone remains.
                    s.lights[0].Theta = 40 * kPi / 180;
                    s.lights[0].Phi = 60 * kPi / 180;
                    s.material.Diffuse = Gray(1.0f);
                  },
                  {0, 0, -1}, {kCosine, kCosine, kCosine}},
        LightCase{"SpotLightOutsideItsOuterCone",
                  [](Scene& s) {
                    s.lights[0] = PositionalLight(D3DLIGHT_SPOT);
                    // The outer half angle of 10 degrees leaves the vertices dark.
                    s.lights[0].Theta = 10 * kPi / 180;
                    s.lights[0].Phi = 20 * kPi / 180;
                    s.material.Diffuse = Gray(1.0f);
                  },
                  {0, 0, -1}, {0, 0, 0}},
        LightCase{"VertexColourIsTheDiffuseMaterial", [](Scene&) {}, {0, 0, -1}, {0, 128 / 255.0f, 1.0f}, 0xFF0080FF},
        LightCase{"ColorVertexOffKeepsTheMaterial",
                  [](Scene& s) { s.renderStates[D3DRS_COLORVERTEX] = FALSE; }, {0, 0, -1}, {0.5f, 0.25f, 1.0f}, 0xFF0080FF},
        LightCase{"SpecularAddsWhenEnabled",
                  [](Scene& s) {
                    s.renderStates[D3DRS_SPECULARENABLE] = TRUE;
                    // With a fixed view direction the halfway vector equals the normal at each
                    // vertex, so the power term is 1 and the result is the material's 0.5. A local
                    // viewer would make it depend on position.
                    s.renderStates[D3DRS_LOCALVIEWER] = FALSE;
                    s.lights[0].Specular = Gray(1.0f);
                    s.material.Diffuse = Gray(0.0f);
                    s.material.Specular = Gray(0.5f);
                    s.material.Power = 10.0f;
                  },
                  {0, 0, -1}, {0.5f, 0.5f, 0.5f}},
        LightCase{"SpecularAloneIsStillLit",  // the stages read no diffuse colour, only the specular sum
                  [](Scene& s) {
                    // The stage yields black from the zero texture factor, leaving the specular
                    // sum as the whole picture.
                    s.stageStates[0][D3DTSS_COLORARG1] = D3DTA_TFACTOR;
                    s.renderStates[D3DRS_TEXTUREFACTOR] = 0;
                    s.renderStates[D3DRS_SPECULARENABLE] = TRUE;
                    s.renderStates[D3DRS_LOCALVIEWER] = FALSE;
                    s.lights[0].Specular = Gray(1.0f);
                    // White, so diffuse light leaking into the result would push it above 0.5.
                    s.material.Diffuse = Gray(1.0f);
                    s.material.Specular = Gray(0.5f);
                    s.material.Power = 10.0f;
                  },
                  {0, 0, -1}, {0.5f, 0.5f, 0.5f}},
        LightCase{"SpecularOffByDefault",
                  [](Scene& s) {
                    // Light and material both have specular, but the render state is left alone;
                    // with diffuse black, anything above zero would come from specular.
                    s.lights[0].Specular = Gray(1.0f);
                    s.material.Diffuse = Gray(0.0f);
                    s.material.Specular = Gray(0.5f);
                  },
                  {0, 0, -1}, {0, 0, 0}}),
    [](const ::testing::TestParamInfo<LightCase>& info) { return info.param.name; });

// Sets neither a light nor D3DRS_LIGHTING, so it depends on the state Scene starts with. The
// vertices carry no normal.
TEST(Lighting, LightingOffPassesVertexColoursThrough) {
  Scene scene(16, 16);
  scene.renderStates[D3DRS_CULLMODE] = D3DCULL_NONE;
  scene.stageStates[0][D3DTSS_COLOROP] = D3DTOP_SELECTARG1;
  scene.stageStates[0][D3DTSS_COLORARG1] = D3DTA_DIFFUSE;
  struct V {
    float x, y, z;
    DWORD color;
  } v[3] = {{0, 0.5f, 0, 0xFF336699}, {-0.5f, -0.5f, 0, 0xFF336699}, {0.5f, -0.5f, 0, 0xFF336699}};
  Pipeline pipeline(nullptr);
  ASSERT_EQ(pipeline.Draw(scene.Describe(D3DPT_TRIANGLELIST, 1, v, sizeof v, sizeof(V), D3DFVF_XYZ | D3DFVF_DIFFUSE)), D3D_OK);
  float rgba[4];
  scene.target.Read(8, 8, rgba);
  // 0x33, 0x66 and 0x99 are 0.2, 0.4 and 0.6. The comparison allows a few units in the last place,
  // so interpolating three equal colours must return them almost exactly.
  EXPECT_FLOAT_EQ(rgba[0], 0x33 / 255.0f);
  EXPECT_FLOAT_EQ(rgba[1], 0x66 / 255.0f);
  EXPECT_FLOAT_EQ(rgba[2], 0x99 / 255.0f);
}

}  // namespace
}  // namespace pipeline
}  // namespace scanblur
