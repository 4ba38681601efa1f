// Fixed-function details beyond lighting: texture coordinate transforms and generation, fog,
// point sprites, fill and shade modes, vertex blending.
#include <gtest/gtest.h>

#include <cmath>

#include "pipeline_fixture.h"

namespace scanblur {
namespace pipeline {
namespace {

using testing::Scene;
using testing::ScreenVertex;
using testing::Texture;

// A 4 x 4 texture whose texel (x, y) holds red x / 4, green y / 4 (the stages saturate).
Texture IndexTexture() {
  Texture texture(D3DFMT_A32B32G32R32F, 4, 4);
  // The largest value written is 3 / 4, so saturating stages leave each index intact. Quarters are
  // exact in binary, which lets the tests compare with EXPECT_EQ once Texel has multiplied by 4.
  for (UINT y = 0; y < 4; ++y)
    for (UINT x = 0; x < 4; ++x) {
      float rgba[4] = {x / 4.0f, y / 4.0f, 0, 1};
      texture.levels[0].Write(x, y, rgba);
    }
  return texture;
}

// The texel index a pixel shows.
float Texel(Scene& scene, int x, int y, int channel) { return scene.target.Channel(x, y, channel) * 4.0f; }

// Stage 0 passes the texture colour through alone, so vertex colours cannot tint the texel index a
// test reads back. Culling is off because the covering triangles are drawn without regard to
// winding.
void TextureOnly(Scene& scene) {
  scene.stageStates[0][D3DTSS_COLOROP] = D3DTOP_SELECTARG1;
  scene.stageStates[0][D3DTSS_COLORARG1] = D3DTA_TEXTURE;
  scene.renderStates[D3DRS_CULLMODE] = D3DCULL_NONE;
}

// The third coordinate q counts only when the FVF declares D3DFVF_TEXCOORDSIZE3. With
// D3DFVF_TEXCOORDSIZE2 it is stepped over as part of the stride.
struct TexVertex {
  float x, y, z;
  float u, v, q;
};

// A clip-space triangle over the whole 8 x 8 target with one texture coordinate set.
std::vector<TexVertex> Cover(float u, float v, float q) {
  // The slanted edge just touches the corner (1, -1): at y = -1 it has come back to x = 3 - 4 / 2
  // = 1. Equal coordinates at all three vertices leave nothing to interpolate, so any pixel can be
  // probed.
  return {{-3, 3, 0.5f, u, v, q}, {3, 3, 0.5f, u, v, q}, {-3, -9, 0.5f, u, v, q}};
}

TEST(FixedFunction, TextureTransformTranslatesTwoDimensionalCoordinatesWithRowThree) {
  Scene scene(8, 8);
  TextureOnly(scene);
  Texture texture = IndexTexture();
  scene.stageStates[0][D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_COUNT2;
  // A two-component coordinate enters the matrix as (u, v, 1, 0), so row three carries the
  // translation instead of row four. The results, 0.375 * 4 = 1.5 and 0.625 * 4 = 2.5, are texel
  // centres, well away from a rounding edge.
  scene.textureTransforms[0]._31 = 0.25f;  // u + 0.25
  scene.textureTransforms[0]._32 = 0.5f;   // v + 0.5
  auto v = Cover(0.125f, 0.125f, 0);
  DrawDescription& d = scene.Describe(D3DPT_TRIANGLELIST, 1, v.data(), static_cast<UINT>(v.size() * sizeof(TexVertex)),
                                      sizeof(TexVertex), D3DFVF_XYZ | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE2(0));
  d.streams[0].stride = sizeof(TexVertex);
  // The description keeps a pointer to the view, so the texture has to outlive the Draw call.
  d.textures[0] = &texture.view;
  Pipeline pipeline(nullptr);
  ASSERT_EQ(pipeline.Draw(d), D3D_OK);
  EXPECT_EQ(Texel(scene, 4, 4, 0), 1.0f);  // u 0.375: texel 1
  EXPECT_EQ(Texel(scene, 4, 4, 1), 2.0f);  // v 0.625: texel 2
}

TEST(FixedFunction, ProjectedCoordinatesDivideByTheLastComponent) {
  Scene scene(8, 8);
  TextureOnly(scene);
  Texture texture = IndexTexture();
  // With three components and the projected flag, the third is the divisor: 1.5 / 2 = 0.75 and 2.5
  // / 2 = 1.25. Times 4, and after the wrap, these fall exactly on the lower edges of texels 3 and
  // 1, so the expected values hold for point sampling; a linear filter would mix in the
  // neighbours.
  scene.stageStates[0][D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_COUNT3 | D3DTTFF_PROJECTED;
  auto v = Cover(1.5f, 2.5f, 2.0f);  // (0.75, 1.25) after the divide: texel 3, wrapped row 1
  DrawDescription& d = scene.Describe(D3DPT_TRIANGLELIST, 1, v.data(), static_cast<UINT>(v.size() * sizeof(TexVertex)),
                                      sizeof(TexVertex), D3DFVF_XYZ | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0));
  d.textures[0] = &texture.view;
  Pipeline pipeline(nullptr);
  ASSERT_EQ(pipeline.Draw(d), D3D_OK);
  EXPECT_EQ(Texel(scene, 4, 4, 0), 3.0f);
  EXPECT_EQ(Texel(scene, 4, 4, 1), 1.0f);
}

// Lookups that read more than two coordinate components through the stages: the third picks
// the volume slice or, with the first two, the cube face.
TEST(FixedFunction, StagesReadTheThirdCoordinateOfVolumesAndCubes) {
  std::vector<float> slices(2 * 2 * 4 * 4, 0.0f);  // 2 x 2 x 4 volume: slice z is red z / 4
  // A slice has 4 texels of 4 floats, so (z * 4 + i) * 4 is the red float of texel i in slice z; z
  // = 2, i = 1 gives 36. The other channels stay zero.
  for (int z = 0; z < 4; ++z)
    for (int i = 0; i < 4; ++i) slices[(z * 4 + i) * 4] = z / 4.0f;
  TextureView volume;
  volume.type = D3DRTYPE_VOLUMETEXTURE;
  volume.format = D3DFMT_A32B32G32R32F;
  volume.levelCount = 1;
  // After width, height and depth come the row and slice pitch in bytes: 2 texels of 16 bytes make
  // 32, and 2 rows make 64. The view points into slices, which must stay alive and unresized
  // during the draws.
  volume.levels[0][0] = {2, 2, 4, 32, 64, reinterpret_cast<BYTE*>(slices.data())};
  std::vector<testing::Surface> faces;  // face f is red f / 8
  for (int f = 0; f < 6; ++f) {
    faces.emplace_back(D3DFMT_A32B32G32R32F, 2, 2);
    float rgba[4] = {f / 8.0f, 0, 0, 1};
    faces.back().Fill(rgba);
  }
  TextureView cube;
  cube.type = D3DRTYPE_CUBETEXTURE;
  cube.format = D3DFMT_A32B32G32R32F;
  cube.levelCount = 1;
  // The byte pointers are taken only once all six faces are in the vector, because growing it may
  // relocate the surfaces and leave earlier pointers dangling. The index f follows the D3D face
  // order +X, -X, +Y, -Y, +Z, -Z.
  for (int f = 0; f < 6; ++f) cube.levels[f][0] = {2, 2, 1, faces[f].Pitch(), 0, faces[f].bytes.data()};
  struct Case {
    const char* name;
    const TextureView* texture;
    float u, v, w;
    // For the volume, w picks the slice: 0.6 * 4 = 2.4 is slice 2 and 0.9 * 4 = 3.6 is slice 3.
    // For the cube, the component of largest magnitude picks the face: (0.1, 0.2, -1) points to
    // -Z, index 5, and (0.2, 1, 0.3) to +Y, index 2.
    float red;
  } cases[] = {{"VolumeSlice2", &volume, 0.5f, 0.5f, 0.6f, 2 / 4.0f},
               {"VolumeSlice3", &volume, 0.25f, 0.75f, 0.9f, 3 / 4.0f},
               {"CubeMinusZ", &cube, 0.1f, 0.2f, -1.0f, 5 / 8.0f},
               {"CubePlusY", &cube, 0.2f, 1.0f, 0.3f, 2 / 8.0f}};
  for (const Case& c : cases) {
    Scene scene(8, 8);
    TextureOnly(scene);
    auto v = Cover(c.u, c.v, c.w);
    DrawDescription& d = scene.Describe(D3DPT_TRIANGLELIST, 1, v.data(), static_cast<UINT>(v.size() * sizeof(TexVertex)),
                                        sizeof(TexVertex), D3DFVF_XYZ | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0));
    d.textures[0] = c.texture;
    Pipeline pipeline(nullptr);
    ASSERT_EQ(pipeline.Draw(d), D3D_OK) << c.name;
    // Quarters and eighths are exact floats, so strict equality works here.
    EXPECT_EQ(scene.target.Channel(4, 4, 0), c.red) << c.name;
  }
}

// The vertex stage keeps no choice of the draw before: a draw that leaves the vertex colours
// unread is followed by one that reads them, on the same pipeline and on both vertex paths.
TEST(FixedFunction, VertexColoursReadAfterADrawThatLeftThemOut) {
  Texture texture = IndexTexture();
  struct LitTexVertex {
    float x, y, z;
    DWORD color;
    float u, v;
  } world[3] = {{-3, 3, 0.5f, 0xFF336699, 0, 0}, {3, 3, 0.5f, 0xFF336699, 0, 0}, {-3, -9, 0.5f, 0xFF336699, 0, 0}};
  // Red and blue are swapped against the world triangle's 0xFF336699, so a colour left over from
  // the first draw cannot pass for the one the second draw should read.
  ScreenVertex screen[3] = {{-1, -1, 0.5f, 1, 0xFF996633, 0, 0}, {17, -1, 0.5f, 1, 0xFF996633, 0, 0},
                            {-1, 17, 0.5f, 1, 0xFF996633, 0, 0}};
  for (bool pretransformed : {false, true}) {
    Scene scene(8, 8);
    TextureOnly(scene);
    scene.renderStates[D3DRS_LIGHTING] = TRUE;  // lit colours the texture-only draw never reads
    // One pipeline serves both draws of an iteration; a new one for the second draw would have no
    // earlier choice to carry over, and the test would prove nothing.
    Pipeline pipeline(nullptr);
    DrawDescription& first = scene.Describe(D3DPT_TRIANGLELIST, 1, world, sizeof world, sizeof(LitTexVertex),
                                            D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    first.textures[0] = &texture.view;
    ASSERT_EQ(pipeline.Draw(first), D3D_OK);
    // With lighting off the vertex's own diffuse colour reaches the stage unchanged.
    // D3DTOP_SELECTARG1 is still set from TextureOnly, so changing the first argument is enough to
    // switch from texture to colour.
    scene.renderStates[D3DRS_LIGHTING] = FALSE;
    scene.stageStates[0][D3DTSS_COLORARG1] = D3DTA_DIFFUSE;
    DrawDescription& second =
        pretransformed ? scene.Describe(D3DPT_TRIANGLELIST, 1, screen, sizeof screen, sizeof(ScreenVertex), testing::kScreenFvf)
                       : scene.Describe(D3DPT_TRIANGLELIST, 1, world, sizeof world, sizeof(LitTexVertex),
                                        D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    ASSERT_EQ(pipeline.Draw(second), D3D_OK);
    // Green is 0x66 in both vertex colours and could not tell them apart, so only red and blue are
    // checked.
    EXPECT_FLOAT_EQ(scene.target.Channel(4, 4, 0), (pretransformed ? 0x99 : 0x33) / 255.0f) << pretransformed;
    EXPECT_FLOAT_EQ(scene.target.Channel(4, 4, 2), (pretransformed ? 0x33 : 0x99) / 255.0f) << pretransformed;
  }
}

TEST(FixedFunction, CameraSpacePositionGeneratesCoordinates) {
  Scene scene(8, 8);
  TextureOnly(scene);
  Texture texture = IndexTexture();
  // The vertices carry a position and no texture coordinates. This flag makes the stage take the
  // camera-space position as its coordinate, so the texel shown depends on where the pixel lies.
  scene.stageStates[0][D3DTSS_TEXCOORDINDEX] = D3DTSS_TCI_CAMERASPACEPOSITION;
  scene.view._41 = 2.0f;  // camera space = position + (2, 0, 0): u grows by 2, wraps back
  struct V {
    float x, y, z;
  } v[3] = {{-3, 3, 0.5f}, {3, 3, 0.5f}, {-3, -9, 0.5f}};
  scene.view._41 = 0.0f;
  scene.world[0]._41 = 0.0f;
  DrawDescription& d = scene.Describe(D3DPT_TRIANGLELIST, 1, v, sizeof v, sizeof(V), D3DFVF_XYZ);
  d.textures[0] = &texture.view;
  Pipeline pipeline(nullptr);
  ASSERT_EQ(pipeline.Draw(d), D3D_OK);
  // Pixel (6, 2): clip x = (6 - 4) / 4 = 0.5, y = (4 - 2) / 4 = 0.5; u 0.5 is texel 2, v 0.5 texel 2.
  EXPECT_EQ(Texel(scene, 6, 2, 0), 2.0f);
  EXPECT_EQ(Texel(scene, 6, 2, 1), 2.0f);
  // Pixel (1, 6): x -0.75 wraps to texel 1, y -0.5 wraps to texel 2.
  EXPECT_EQ(Texel(scene, 1, 6, 0), 1.0f);
  EXPECT_EQ(Texel(scene, 1, 6, 1), 2.0f);
}

TEST(FixedFunction, FogBlendsTowardsTheFogColour) {
  struct Case {
    const char* name;
    DWORD vertexMode, tableMode;
    float start, end, z;
    // White has red 1 and the fog has red 0, so the red result is the fog factor itself. Linear
    // fog is (end - z) / (end - start): (0.75 - 0.5) / 0.5 = 0.5 for the table case, while (1 -
    // 0.5) / 0.4 = 1.25 clamps to 1 before the start. The exponential case expects a density of 1.
    float expected;  // red of a white surface under blue fog
  } cases[] = {{"LinearVertexFogHalfway", D3DFOG_LINEAR, D3DFOG_NONE, 0.0f, 1.0f, 0.5f, 0.5f},
               {"LinearVertexFogBeforeTheStart", D3DFOG_LINEAR, D3DFOG_NONE, 0.6f, 1.0f, 0.5f, 1.0f},
               {"LinearTableFogOnDepth", D3DFOG_NONE, D3DFOG_LINEAR, 0.25f, 0.75f, 0.5f, 0.5f},
               {"ExpTableFog", D3DFOG_NONE, D3DFOG_EXP, 0.0f, 1.0f, 0.5f, std::exp(-0.5f)}};
  for (const Case& c : cases) {
    Scene scene(8, 8);
    scene.stageStates[0][D3DTSS_COLOROP] = D3DTOP_SELECTARG1;
    scene.stageStates[0][D3DTSS_COLORARG1] = D3DTA_DIFFUSE;
    scene.renderStates[D3DRS_CULLMODE] = D3DCULL_NONE;
    scene.renderStates[D3DRS_FOGENABLE] = TRUE;
    scene.renderStates[D3DRS_FOGVERTEXMODE] = c.vertexMode;
    scene.renderStates[D3DRS_FOGTABLEMODE] = c.tableMode;
    // Render states are DWORDs, so float settings travel as their bit patterns; a plain conversion
    // of 0.25 to an integer would store 0.
    scene.renderStates[D3DRS_FOGSTART] = testing::FloatBits(c.start);
    scene.renderStates[D3DRS_FOGEND] = testing::FloatBits(c.end);
    scene.renderStates[D3DRS_FOGCOLOR] = 0x000000FF;
    // All three vertices share the case's z, so the fog factor is the same over the whole
    // triangle, whether it is computed per vertex or per pixel.
    struct V {
      float x, y, z;
      DWORD color;
    } v[3] = {{-3, 3, c.z, 0xFFFFFFFF}, {3, 3, c.z, 0xFFFFFFFF}, {-3, -9, c.z, 0xFFFFFFFF}};
    Pipeline pipeline(nullptr);
    ASSERT_EQ(pipeline.Draw(scene.Describe(D3DPT_TRIANGLELIST, 1, v, sizeof v, sizeof(V), D3DFVF_XYZ | D3DFVF_DIFFUSE)), D3D_OK);
    float rgba[4];
    scene.target.Read(4, 4, rgba);
    EXPECT_NEAR(rgba[0], c.expected, 1e-5f) << c.name;
    EXPECT_NEAR(rgba[2], 1.0f, 1e-5f) << c.name;  // white and blue agree on blue
  }
}

TEST(FixedFunction, PointSpritesSpanTheTextureOverTheSquare) {
  Scene scene(8, 8);
  TextureOnly(scene);
  Texture texture = IndexTexture();
  scene.renderStates[D3DRS_POINTSPRITEENABLE] = TRUE;
  scene.renderStates[D3DRS_POINTSIZE] = testing::FloatBits(4.0f);
  // The vertex's own coordinates must be ignored: 0.9 * 4 = 3.6 would show texel 3 at every pixel
  // of the sprite. Centre 4 and size 4 put the edges at 2 and 6.
  ScreenVertex v = {4.0f, 4.0f, 0.5f, 1.0f, 0xFFFFFFFF, 0.9f, 0.9f};
  // There is a single vertex, so sizeof v is both the buffer size and the stride.
  DrawDescription& d = scene.Describe(D3DPT_POINTLIST, 1, &v, sizeof v, sizeof v, testing::kScreenFvf);
  d.textures[0] = &texture.view;
  Pipeline pipeline(nullptr);
  ASSERT_EQ(pipeline.Draw(d), D3D_OK);
  // The square spans [2, 6): pixel 2 + k samples texel k in both directions.
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(Texel(scene, 2 + k, 3, 0), static_cast<float>(k)) << k;
    EXPECT_EQ(Texel(scene, 3, 2 + k, 1), static_cast<float>(k)) << k;
  }
}

TEST(FixedFunction, WireframeDrawsEdgesAndFlatShadingTheFirstColour) {
  struct Case {
    const char* name;
    DWORD fill, shade;
  } cases[] = {{"Wireframe", D3DFILL_WIREFRAME, D3DSHADE_GOURAUD}, {"Flat", D3DFILL_SOLID, D3DSHADE_FLAT}};
  for (const Case& c : cases) {
    Scene scene(8, 8);
    scene.stageStates[0][D3DTSS_COLOROP] = D3DTOP_SELECTARG1;
    scene.stageStates[0][D3DTSS_COLORARG1] = D3DTA_DIFFUSE;
    scene.renderStates[D3DRS_FILLMODE] = c.fill;
    scene.renderStates[D3DRS_SHADEMODE] = c.shade;
    // Clearing alpha to 0 lets the wireframe case recognise an untouched pixel, since the vertices
    // are opaque.
    float clear[4] = {0, 0, 0, 0};
    scene.target.Fill(clear);
    // Each vertex has one pure primary, so a pixel's channels tell which vertices contributed to
    // it. The order is clockwise on screen, which D3DCULL_CCW keeps.
    ScreenVertex v[3] = {{1, 1, 0.5f, 1, 0xFFFF0000, 0, 0}, {7, 1, 0.5f, 1, 0xFF00FF00, 0, 0}, {1, 7, 0.5f, 1, 0xFF0000FF, 0, 0}};
    Pipeline pipeline(nullptr);
    ASSERT_EQ(pipeline.Draw(scene.Describe(D3DPT_TRIANGLELIST, 1, v, sizeof v, sizeof(ScreenVertex), testing::kScreenFvf)), D3D_OK);
    if (c.fill == D3DFILL_WIREFRAME) {
      // The top edge runs from red to green and Gouraud shading mixes them: pixel 3 is (3 - 1) /
      // 6, a third of the way along. Summing the two channels accepts any mix; the left edge does
      // the same with red and blue.
      EXPECT_GT(scene.target.Channel(3, 1, 0) + scene.target.Channel(3, 1, 1), 0.0f) << "top edge";
      EXPECT_GT(scene.target.Channel(1, 3, 0) + scene.target.Channel(1, 3, 2), 0.0f) << "left edge";
      EXPECT_EQ(scene.target.Channel(2, 2, 3), 0.0f) << "interior";
    } else {
      // The slanted edge is x + y = 8. Stopping below 7 keeps the probes clear of it, so the fill
      // rule there does not matter. Gouraud shading would lower red away from the first vertex, so
      // a constant 1 proves flat shading.
      for (int y = 1; y < 6; ++y)
        for (int x = 1; x + y < 7; ++x) {
          EXPECT_EQ(scene.target.Channel(x, y, 0), 1.0f) << x << "," << y;
          EXPECT_EQ(scene.target.Channel(x, y, 1), 0.0f) << x << "," << y;
        }
    }
  }
}

TEST(FixedFunction, VertexBlendingWeighsTwoWorldMatrices) {
  Scene scene(8, 8);
  scene.stageStates[0][D3DTSS_COLOROP] = D3DTOP_SELECTARG1;
  scene.stageStates[0][D3DTSS_COLORARG1] = D3DTA_DIFFUSE;
  // One stored weight blends two matrices: the second takes what is left, 1 - 0.5 = 0.5.
  scene.renderStates[D3DRS_VERTEXBLEND] = D3DVBF_1WEIGHTS;
  scene.renderStates[D3DRS_CULLMODE] = D3DCULL_NONE;
  scene.world[1]._41 = 1.0f;  // the second matrix moves right by half the target
  // D3DFVF_XYZB1 expects the weight directly after the position and before the colour, so the
  // order of these fields matters.
  struct V {
    float x, y, z, weight;
    DWORD color;
  } v[3] = {{-1, 1, 0.5f, 0.5f, 0xFFFFFFFF}, {0, 1, 0.5f, 0.5f, 0xFFFFFFFF}, {-1, -1, 0.5f, 0.5f, 0xFFFFFFFF}};
  Pipeline pipeline(nullptr);
  // Weight 0.5 on world 0 and the rest on world 1: the triangle moves a quarter of the target.
  ASSERT_EQ(pipeline.Draw(scene.Describe(D3DPT_TRIANGLELIST, 1, v, sizeof v, sizeof(V), D3DFVF_XYZB1 | D3DFVF_DIFFUSE)), D3D_OK);
  // The top row spans clip x -1 to 0, moved by 0.5 to -0.5 and 0.5, which is pixels [2, 6). World
  // 0 alone would light pixels 0 to 3 and world 1 alone 4 to 7, so these four probes rule out
  // both.
  EXPECT_EQ(scene.target.Channel(0, 0, 0), 0.0f);
  EXPECT_EQ(scene.target.Channel(2, 0, 0), 1.0f);
  EXPECT_EQ(scene.target.Channel(5, 0, 0), 1.0f);
  EXPECT_EQ(scene.target.Channel(6, 0, 0), 0.0f);
}

}  // namespace
}  // namespace pipeline
}  // namespace scanblur
