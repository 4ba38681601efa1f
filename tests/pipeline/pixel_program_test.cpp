// Pixel and vertex programs through the shader contract: semantics, VPOS and VFACE, quads for
// derivatives, discard, depth output, several targets, vertex programs.
#include <gtest/gtest.h>

#include "pipeline_fixture.h"
#include "platform/shader/compiler.h"

namespace scanblur {
namespace pipeline {
namespace {

using testing::FunctionProgram;
using testing::Scene;
using testing::ScreenVertex;

// Runs small draws on an 8 x 8 target and compares texels, or the returned HRESULT, with values
// worked out by hand. The pixel tests draw the quad from Square with a program that writes its
// inputs or derived values as colour, so a wrong register, lane or level shows up as a wrong
// number. The vertex program tests let texture stage 0 pass the diffuse colour on to the target.
// The others check index and vertex reads beyond the data, huge counts and draws that must be
// refused. Where stale memory matters, one Pipeline is kept for two draws.
struct Vertex {
  float x, y, z, rhw;
  float u0, v0, u1, v1;
};
constexpr DWORD kFvf = D3DFVF_XYZRHW | D3DFVF_TEX2;

// An 8 x 8 square: texture set 0 runs 0..1 across it, set 1 holds (7, 9).
std::vector<Vertex> Square(bool clockwise = true) {
  // Direct3D 9 puts pixel centres at whole coordinates, so edges at -0.5 and 7.5 enclose centres 0
  // to 7 and none lies on an outer edge. u at pixel x is then (x + 0.5) / 8.
  std::vector<Vertex> v = {{-0.5f, -0.5f, 0.5f, 1, 0, 0, 7, 9},
                           {7.5f, -0.5f, 0.5f, 1, 1, 0, 7, 9},
                           {7.5f, 7.5f, 0.5f, 1, 1, 1, 7, 9},
                           {-0.5f, 7.5f, 0.5f, 1, 0, 1, 7, 9}};
  // Exchanging two opposite corners reverses the winding of both fan triangles, while the area and
  // the coordinates at each corner stay the same.
  if (!clockwise) std::swap(v[1], v[3]);
  return v;
}

HRESULT Draw(Scene& scene, Pipeline& pipeline, const ShaderProgram* program, const std::vector<Vertex>& v, bool serial = false) {
  // The description keeps a pointer to v's data, so v must live until pipeline.Draw returns.
  // Describe resets the description, so the program and the serial flag go in after it.
  DrawDescription& d = scene.Describe(D3DPT_TRIANGLEFAN, 2, v.data(), static_cast<UINT>(v.size() * sizeof(Vertex)), sizeof(Vertex), kFvf);
  d.pixelProgram = program;
  d.serial = serial;
  return pipeline.Draw(d);
}

TEST(PixelProgram, InputsArriveBySemanticAndPosition) {
  // Registers are deliberately out of semantic order.
  FunctionProgram program(ShaderStage::Pixel,
                          {{D3DDECLUSAGE_TEXCOORD, 1, 0}, {D3DDECLUSAGE_POSITION, 0, 2}, {D3DDECLUSAGE_TEXCOORD, 0, 1}},
                          {{D3DDECLUSAGE_COLOR, 0, 0}}, [](ShaderBatch& b) {
                            // Arrays are indexed by register, component and lane. If registers
                            // were taken from list order, register 2 would be TEXCOORD0 and green
                            // would hold u0 instead of x.
                            for (int lane = 0; lane < b.count; ++lane) {
                              b.outputs[0][0][lane] = b.inputs[0][0][lane] * 100 + b.inputs[0][1][lane];  // 709
                              b.outputs[0][1][lane] = b.inputs[2][0][lane];                           // x
                              b.outputs[0][2][lane] = b.inputs[2][1][lane];                           // y
                              b.outputs[0][3][lane] = b.inputs[1][0][lane];                           // u0
                            }
                          });
  Scene scene(8, 8);
  Pipeline pipeline(nullptr);
  ASSERT_EQ(Draw(scene, pipeline, &program, Square()), D3D_OK);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      float rgba[4];
      scene.target.Read(x, y, rgba);
      // 7 * 100 + 9. Interpolated values get a tolerance; positions are whole numbers and compared
      // exactly.
      EXPECT_FLOAT_EQ(rgba[0], 709.0f);
      EXPECT_EQ(rgba[1], static_cast<float>(x));
      EXPECT_EQ(rgba[2], static_cast<float>(y));
      EXPECT_NEAR(rgba[3], (x + 0.5f) / 8, 1e-6f);
    }
}

TEST(PixelProgram, QuadsGiveDerivativesInLaneOrder) {
  // With derivatives the lanes come as 2x2 quads: top-left, top-right, bottom-left, bottom-right.
  FunctionProgram program(ShaderStage::Pixel, {{D3DDECLUSAGE_TEXCOORD, 0, 0}, {D3DDECLUSAGE_POSITION, 0, 1}},
                          {{D3DDECLUSAGE_COLOR, 0, 0}}, [](ShaderBatch& b) {
                            EXPECT_TRUE(b.quads);
                            EXPECT_EQ(b.count % 4, 0);
                            for (int base = 0; base < b.count; base += 4) {
                              // Right minus left in the top row, and below it bottom minus top in
                              // the left column. u and v each run from 0 to 1 over 8 pixels, so
                              // both differences are 1/8.
                              float ddx = b.inputs[0][0][base + 1] - b.inputs[0][0][base];
                              float ddy = b.inputs[0][1][base + 2] - b.inputs[0][1][base];
                              // Register 1 is the pixel position: the second and fourth lanes must
                              // lie one column to the right, the third and fourth one row down.
                              bool layout = b.inputs[1][0][base + 1] == b.inputs[1][0][base] + 1 &&
                                            b.inputs[1][1][base + 2] == b.inputs[1][1][base] + 1 &&
                                            b.inputs[1][0][base + 3] == b.inputs[1][0][base] + 1 &&
                                            b.inputs[1][1][base + 3] == b.inputs[1][1][base] + 1;
                              for (int k = 0; k < 4; ++k) {
                                b.outputs[0][0][base + k] = ddx;
                                b.outputs[0][1][base + k] = ddy;
                                b.outputs[0][2][base + k] = layout ? 1.0f : 0.0f;
                                b.outputs[0][3][base + k] = 1.0f;
                              }
                            }
                          },
                          /*derivatives=*/true);
  Scene scene(8, 8);
  Pipeline pipeline(nullptr);
  for (bool serial : {true, false}) {
    ASSERT_EQ(Draw(scene, pipeline, &program, Square(), serial), D3D_OK);
    float rgba[4];
    scene.target.Read(3, 5, rgba);
    EXPECT_FLOAT_EQ(rgba[0], 1.0f / 8);
    EXPECT_FLOAT_EQ(rgba[1], 1.0f / 8);
    EXPECT_EQ(rgba[2], 1.0f);
  }
}

TEST(PixelProgram, FaceDiscardDepthAndSeveralTargets) {
  FunctionProgram program(ShaderStage::Pixel, {{kUsageFace, 0, 0}, {D3DDECLUSAGE_POSITION, 0, 1}},
                          {{D3DDECLUSAGE_COLOR, 0, 0}, {D3DDECLUSAGE_COLOR, 1, 1}, {D3DDECLUSAGE_DEPTH, 0, 2}},
                          [](ShaderBatch& b) {
                            for (int lane = 0; lane < b.count; ++lane) {
                              float x = b.inputs[1][0][lane];
                              for (int c = 0; c < 4; ++c) {
                                b.outputs[0][c][lane] = b.inputs[0][0][lane];  // +1 front, -1 back
                                b.outputs[1][c][lane] = 2.0f;
                              }
                              b.outputs[2][0][lane] = x / 8;  // depth grows to the right
                              // Column 0's depth is 0 / 8 = 0, which would pass the depth test, so
                              // only this mark can keep it out.
                              if (x == 0) b.killed[lane] = 1;
                            }
                          });
  program.SetDiscard(true);
  for (bool clockwise : {true, false}) {
    Scene scene(8, 8);
    scene.AddDepth(D3DFMT_D32F_LOCKABLE);
    // Both windings must reach the program, so neither may be culled.
    scene.renderStates[D3DRS_CULLMODE] = D3DCULL_NONE;
    float clear[4] = {0, 0, 0, 0};
    scene.target.Fill(clear);
    testing::Surface second(D3DFMT_A32B32G32R32F, 8, 8);
    second.Fill(clear);
    // AddDepth leaves zeros, against which LESSEQUAL would reject x / 8 for columns 1 to 7.
    for (UINT y = 0; y < 8; ++y)
      for (UINT x = 0; x < 8; ++x) EncodeDepth(D3DFMT_D32F_LOCKABLE, 0.5f, scene.depth.At(x, y));
    Pipeline pipeline(nullptr);
    auto v = Square(clockwise);
    DrawDescription& d = scene.Describe(D3DPT_TRIANGLEFAN, 2, v.data(), static_cast<UINT>(v.size() * sizeof(Vertex)), sizeof(Vertex), kFvf);
    d.pixelProgram = &program;
    // Set after Describe, which fills only target 0; this is why the Draw helper is not used here.
    d.renderTargets[1] = second.View();
    ASSERT_EQ(pipeline.Draw(d), D3D_OK);
    for (int x = 0; x < 8; ++x) {
      // Column 0 is discarded; the program's depth passes LESSEQUAL 0.5 up to x = 4.
      bool drawn = x > 0 && x <= 4;
      // The vertices' own depth is 0.5, equal to the stored value, so without the program's depth
      // columns 5 to 7 would be drawn too. At x = 4, 4 / 8 = 0.5 still passes; at x = 5, 0.625
      // fails. Rejected columns must keep the cleared colour in both targets and 0.5 in depth.
      EXPECT_EQ(scene.target.Channel(x, 3, 0), drawn ? (clockwise ? 1.0f : -1.0f) : 0.0f) << x;
      EXPECT_EQ(second.Channel(x, 3, 0), drawn ? 2.0f : 0.0f) << x;
      EXPECT_FLOAT_EQ(DecodeDepth(D3DFMT_D32F_LOCKABLE, scene.depth.At(x, 3)), drawn ? x / 8.0f : 0.5f) << x;
    }
  }
}

TEST(PixelProgram, UnboundSamplerReadsZeroWithOpaqueAlpha) {
  FunctionProgram program(ShaderStage::Pixel, {{D3DDECLUSAGE_TEXCOORD, 0, 0}}, {{D3DDECLUSAGE_COLOR, 0, 0}},
                          [](ShaderBatch& b) {
                            // Zeroing first gives the fields not set below a defined value. The
                            // coordinate and result pointers go straight to the register arrays,
                            // so the fetch lands in the output without a copy.
                            SampleRequest r = {};
                            r.sampler = 3;
                            r.kind = SampleKind::Tex2D;
                            r.count = b.count;
                            r.coord[0] = b.inputs[0][0];
                            r.coord[1] = b.inputs[0][1];
                            for (int c = 0; c < 4; ++c) r.out[c] = b.outputs[0][c];
                            b.sampler->Sample(r);
                          });
  Scene scene(8, 8);
  // Neither 0 nor 1, so the expected texel cannot be what was there before the draw.
  float clear[4] = {5, 5, 5, 5};
  scene.target.Fill(clear);
  Pipeline pipeline(nullptr);
  // Describe makes a fresh description and no texture is set on it, so sampler 3 has nothing
  // bound.
  ASSERT_EQ(Draw(scene, pipeline, &program, Square()), D3D_OK);
  float rgba[4];
  scene.target.Read(2, 2, rgba);
  EXPECT_EQ(rgba[0], 0.0f);
  EXPECT_EQ(rgba[3], 1.0f);
}

// A compiled program's implicit fetch picks its level from the quad's derivatives where the
// sampler mipmaps, and reads the first level where it does not (derivatives then go unused).
TEST(PixelProgram, CompiledFetchChoosesTheLevelFromQuadDerivatives) {
  std::string messages;
  auto program = shader::CompileProgram("sampler2D s : register(s0);\n"
                                        "float4 Main(float2 uv : TEXCOORD0) : COLOR { return tex2D(s, uv); }\n",
                                        "fetch.fx", "Main", "ps_2_0", &messages);
  ASSERT_TRUE(program) << messages;
  // 32 x 32 texels over the 8 x 8 square: four texels a pixel, level 2; each level holds its index.
  testing::Texture texture(D3DFMT_A32B32G32R32F, 32, 32, 3);
  for (UINT l = 0; l < 3; ++l) {
    // An evenly filled level gives its index wherever it is sampled, so the red read back names
    // the level used.
    float rgba[4] = {float(l), float(l), float(l), 1.0f};
    texture.levels[l].Fill(rgba);
  }
  const struct {
    const char* name;
    DWORD mipFilter;
    float level;
  } cases[] = {{"Mipmapped", D3DTEXF_POINT, 2.0f}, {"NotMipmapped", D3DTEXF_NONE, 0.0f}};
  for (const auto& c : cases) {
    Scene scene(8, 8);
    // Only the mip filter differs between the cases: log2(32 / 8) = 2 is chosen with point
    // mipmapping, and level 0 is read with none.
    scene.samplerStates[0][D3DSAMP_MIPFILTER] = c.mipFilter;
    Pipeline pipeline(nullptr);
    const std::vector<Vertex> square = Square();
    DrawDescription& d = scene.Describe(D3DPT_TRIANGLEFAN, 2, square.data(), 4 * sizeof(Vertex), sizeof(Vertex), kFvf);
    d.pixelProgram = program.get();
    d.textures[0] = &texture.view;
    ASSERT_EQ(pipeline.Draw(d), D3D_OK);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        float rgba[4];
        scene.target.Read(x, y, rgba);
        ASSERT_EQ(rgba[0], c.level) << c.name << " at (" << x << ", " << y << ")";
      }
  }
}

// Quads are left out only where no derivative can matter: a draw still gets them for ddx, and
// for a fetch through any sampler whose level of detail matters, not only the first.
TEST(PixelProgram, QuadsWhereADerivativeMatters) {
  // 32 x 32 texels over the 8 x 8 square: four texels a pixel, level 2; each level holds its index.
  testing::Texture texture(D3DFMT_A32B32G32R32F, 32, 32, 3);
  for (UINT l = 0; l < 3; ++l) {
    float rgba[4] = {float(l), float(l), float(l), 1.0f};
    texture.levels[l].Fill(rgba);
  }
  // Red adds up the terms, a fetch being worth the level it read. First case: s0 without mipmaps
  // gives 0 and s1 gives 2. Second: 0 plus 8 times ddx(uv.x) = 1/8 makes 1. Third: tex2Dlod names
  // level 1 itself and s0 adds 0, so no derivative is needed.
  const struct {
    const char* name;
    const char* body;
    DWORD mipFilter[2];
    float expected;
  } cases[] = {
      {"MipmappedSecondSampler", "return tex2D(s0, uv) + tex2D(s1, uv);", {D3DTEXF_NONE, D3DTEXF_POINT}, 2.0f},
      {"DdxBesideAPlainFetch", "return tex2D(s0, uv) + ddx(uv.x) * 8;", {D3DTEXF_NONE, D3DTEXF_NONE}, 1.0f},
      {"ExplicitLevelOnly", "return tex2Dlod(s1, float4(uv, 0, 1)) + tex2D(s0, uv);", {D3DTEXF_NONE, D3DTEXF_POINT}, 1.0f},
  };
  for (const auto& c : cases) {
    std::string messages;
    // Compiled for shader model 3 because ps_2_0 has no tex2Dlod.
    auto program = shader::CompileProgram(std::string("sampler2D s0 : register(s0);\nsampler2D s1 : register(s1);\n"
                                                      "float4 Main(float2 uv : TEXCOORD0) : COLOR { ") +
                                              c.body + " }\n",
                                          "quads.fx", "Main", "ps_3_0", &messages);
    ASSERT_TRUE(program) << c.name << ": " << messages;
    for (bool serial : {true, false}) {
      Scene scene(8, 8);
      // Each slot gets its own filter while both are given the same texture below, so a difference
      // between s0 and s1 comes from the sampler state alone.
      for (int slot = 0; slot < 2; ++slot) scene.samplerStates[slot][D3DSAMP_MIPFILTER] = c.mipFilter[slot];
      Pipeline pipeline(nullptr);
      const std::vector<Vertex> square = Square();
      DrawDescription& d = scene.Describe(D3DPT_TRIANGLEFAN, 2, square.data(), 4 * sizeof(Vertex), sizeof(Vertex), kFvf);
      d.pixelProgram = program.get();
      d.textures[0] = d.textures[1] = &texture.view;
      d.serial = serial;
      ASSERT_EQ(pipeline.Draw(d), D3D_OK);
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
          float rgba[4];
          scene.target.Read(x, y, rgba);
          ASSERT_FLOAT_EQ(rgba[0], c.expected) << c.name << (serial ? " (serial)" : "") << " at (" << x << ", " << y << ")";
        }
    }
  }
}

TEST(VertexProgram, PositionsAndOutputsByDeclaration) {
  // Vertex program: position from a FLOAT2 + SHORT2N declaration, colour passed to COLOR0.
  FunctionProgram vertex(ShaderStage::Vertex, {{D3DDECLUSAGE_POSITION, 0, 0}, {D3DDECLUSAGE_COLOR, 0, 1}},
                         {{D3DDECLUSAGE_COLOR, 0, 1}, {D3DDECLUSAGE_POSITION, 0, 0}}, [](ShaderBatch& b) {
                           // The position is in output register 0 and the colour in register 1,
                           // although the colour is listed first.
                           for (int lane = 0; lane < b.count; ++lane) {
                             b.outputs[0][0][lane] = b.inputs[0][0][lane];
                             b.outputs[0][1][lane] = b.inputs[0][1][lane];
                             // The FLOAT2 element supplies only x and y from the stream, so depth
                             // and w are written here; w = 1 leaves the position unchanged by the
                             // divide.
                             b.outputs[0][2][lane] = 0.5f;
                             b.outputs[0][3][lane] = 1.0f;
                             for (int c = 0; c < 4; ++c) b.outputs[1][c][lane] = b.inputs[1][c][lane] * 2;  // saturated
                           }
                         });
  struct V {
    float x, y;
    int16_t r, g;
  } v[3] = {{-1, 1, 16383, 32767}, {1, 1, 16383, 32767}, {-1, -1, 16383, 32767}};
  D3DVERTEXELEMENT9 elements[2] = {{0, 0, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_POSITION, 0},
                                   {0, 8, D3DDECLTYPE_SHORT2N, 0, D3DDECLUSAGE_COLOR, 0}};
  Scene scene(8, 8);
  // With no pixel program, texture stage 0 makes the colour. Its default multiplies by a texture,
  // so it is told to pass the diffuse colour.
  scene.stageStates[0][D3DTSS_COLOROP] = D3DTOP_SELECTARG1;
  scene.stageStates[0][D3DTSS_COLORARG1] = D3DTA_DIFFUSE;
  Pipeline pipeline(nullptr);
  DrawDescription& d = scene.Describe(D3DPT_TRIANGLELIST, 1, v, sizeof v, sizeof(V), 0);
  d.elements = elements;
  d.elementCount = 2;
  d.vertexProgram = &vertex;
  ASSERT_EQ(pipeline.Draw(d), D3D_OK);
  float rgba[4];
  // The corners map to (0, 0), (8, 0) and (0, 8), so pixel (1, 1) is inside and (7, 7) outside.
  // Red is 2 * 16383 / 32767, about 0.99997, just under the point where it would saturate.
  scene.target.Read(1, 1, rgba);
  EXPECT_NEAR(rgba[0], 2 * 16383 / 32767.0f, 1e-6f);
  EXPECT_EQ(rgba[1], 1.0f);  // 2 saturates for a shader model 2 colour
  EXPECT_EQ(rgba[2], 0.0f);  // SHORT2N leaves z at 0
  EXPECT_EQ(rgba[3], 1.0f);  // and w at 1, doubled and saturated
  EXPECT_EQ(scene.target.Channel(7, 7, 0), 0.0f);  // outside the triangle
}

// Output components a program leaves unwritten read as 0 in every lane, whatever an earlier
// draw left in them: a line's two vertices, a triangle's three, and batches past eight lanes.
TEST(VertexProgram, UnwrittenOutputsReadAsZero) {
  // Both programs declare the same colour output, so the components redOnly skips still count as
  // outputs and must read as 0.
  const std::vector<ShaderSemantic> inputs = {{D3DDECLUSAGE_POSITION, 0, 0}};
  const std::vector<ShaderSemantic> outputs = {{D3DDECLUSAGE_COLOR, 0, 1}, {D3DDECLUSAGE_POSITION, 0, 0}};
  auto position = [](ShaderBatch& b, int lane) {
    for (int c = 0; c < 4; ++c) b.outputs[0][c][lane] = b.inputs[0][c][lane];
  };
  // Writes the whole colour as ones, then only its red.
  FunctionProgram white(ShaderStage::Vertex, inputs, outputs, [&](ShaderBatch& b) {
    for (int lane = 0; lane < b.count; ++lane) {
      position(b, lane);
      for (int c = 0; c < 4; ++c) b.outputs[1][c][lane] = 1.0f;
    }
  });
  FunctionProgram redOnly(ShaderStage::Vertex, inputs, outputs, [&](ShaderBatch& b) {
    for (int lane = 0; lane < b.count; ++lane) {
      position(b, lane);
      b.outputs[1][0][lane] = 1.0f;
    }
  });
  struct Case {
    const char* name;
    D3DPRIMITIVETYPE type;
    UINT primitives;
  };
  const Case cases[] = {{"a line", D3DPT_LINELIST, 1}, {"a triangle", D3DPT_TRIANGLELIST, 1},
                        {"twelve triangles", D3DPT_TRIANGLELIST, 12}};
  // Clip-space vertices: a line along row 1, and a triangle over the whole target repeated.
  const float line[2][4] = {{-1, 0.75f, 0.5f, 1}, {1, 0.75f, 0.5f, 1}};
  // Maps to (0, 0), (16, 0) and (0, 16), so the whole target lies inside it. The line's y of 0.75
  // maps to (1 - 0.75) / 2 * 8 = 1, the centre of row 1.
  const float triangle[3][4] = {{-1, 1, 0.5f, 1}, {3, 1, 0.5f, 1}, {-1, -3, 0.5f, 1}};
  std::vector<float> v;
  for (int k = 0; k < 12; ++k)
    for (const auto& p : triangle) v.insert(v.end(), p, p + 4);
  D3DVERTEXELEMENT9 elements[1] = {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITION, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene(8, 8);
    // Alpha is taken from the diffuse colour as well, since the test also checks the alpha that
    // the program leaves unwritten.
    scene.stageStates[0][D3DTSS_COLOROP] = D3DTOP_SELECTARG1;
    scene.stageStates[0][D3DTSS_COLORARG1] = D3DTA_DIFFUSE;
    scene.stageStates[0][D3DTSS_ALPHAOP] = D3DTOP_SELECTARG1;
    scene.stageStates[0][D3DTSS_ALPHAARG1] = D3DTA_DIFFUSE;
    scene.renderStates[D3DRS_CULLMODE] = D3DCULL_NONE;
    Pipeline pipeline(nullptr);
    const bool lines = c.type == D3DPT_LINELIST;
    const void* data = lines ? static_cast<const void*>(line) : static_cast<const void*>(v.data());
    const UINT bytes = lines ? sizeof line : static_cast<UINT>(v.size() * sizeof(float));
    // The order matters: white fills the colour with ones and redOnly follows on the same
    // pipeline, so a leftover would show as a 1 in green, blue or alpha.
    for (const FunctionProgram* program : {&white, &redOnly}) {
      DrawDescription& d = scene.Describe(c.type, c.primitives, data, bytes, 4 * sizeof(float), 0);
      d.elements = elements;
      d.elementCount = 1;
      d.vertexProgram = program;
      ASSERT_EQ(pipeline.Draw(d), D3D_OK);
    }
    float rgba[4];
    // Pixel (3, 1) lies on the line and inside the triangle, so one probe serves all three cases.
    scene.target.Read(3, 1, rgba);
    EXPECT_EQ(rgba[0], 1.0f);
    EXPECT_EQ(rgba[1], 0.0f);
    EXPECT_EQ(rgba[2], 0.0f);
    EXPECT_EQ(rgba[3], 0.0f);
  }
}

TEST(VertexProgram, IndexedDrawsAndOutOfRangeReads) {
  Scene scene(8, 8);
  scene.stageStates[0][D3DTSS_COLOROP] = D3DTOP_SELECTARG1;
  scene.stageStates[0][D3DTSS_COLORARG1] = D3DTA_DIFFUSE;
  scene.renderStates[D3DRS_CULLMODE] = D3DCULL_NONE;
  ScreenVertex v[4] = {{-0.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {7.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                       {7.5f, 7.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {-0.5f, 7.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
  // With the base of -1 these become vertices 0, 1, 2 and 0, 2, -1. The first triangle covers the
  // upper right half, where (6, 1) is checked.
  uint16_t indices[6] = {1, 2, 3, 1, 3, 0};
  Pipeline pipeline(nullptr);
  DrawDescription& d = scene.Describe(D3DPT_TRIANGLELIST, 2, v, sizeof v, sizeof(ScreenVertex), testing::kScreenFvf);
  d.indexed = true;
  d.indexData = indices;
  d.indexDataSize = sizeof indices;
  d.baseVertexIndex = -1;  // indices 1..3 and 0 name vertices 0..2 and -1
  ASSERT_EQ(pipeline.Draw(d), D3D_OK);
  // The first triangle is drawn; the second has a vertex outside the stream, read as zeros.
  EXPECT_EQ(scene.target.Channel(6, 1, 0), 1.0f);
  // Indices past the index data are zeros too, and do not fault.
  d.primitiveCount = 1000;
  EXPECT_EQ(pipeline.Draw(d), D3D_OK);
}

// A draw whose index data ends early reads zeros past it, whatever an earlier draw of the
// pipeline left in its place: its second triangle, (3, 0, 0), covers nothing.
TEST(Pipeline, IndicesPastTheDataReadAsZero) {
  struct Case {
    const char* name;
    D3DFORMAT format;
    UINT startIndex;
  } cases[] = {{"16-bit", D3DFMT_INDEX16, 0}, {"16-bit from index 2", D3DFMT_INDEX16, 2}, {"32-bit from index 2", D3DFMT_INDEX32, 2}};
  ScreenVertex v[4] = {{-0.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {7.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                       {7.5f, 7.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {-0.5f, 7.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
  // Positions 4 and 5 hold 1 and 2. If they stayed behind for the next draw, its triangle (3, 0,
  // 0) would become (3, 1, 2) and cover pixel (2, 6).
  const uint16_t earlier[6] = {0, 1, 2, 3, 1, 2};  // its second triangle covers the lower right
  // The nines name no vertex in v. They come before the real indices when startIndex is 2, so a
  // draw that ignored it would miss the first triangle; for startIndex 0 the data pointer skips
  // them.
  const uint16_t short16[6] = {9, 9, 0, 1, 2, 3};
  const uint32_t short32[6] = {9, 9, 0, 1, 2, 3};
  for (const Case& c : cases) {
    Scene scene(8, 8);
    scene.stageStates[0][D3DTSS_COLOROP] = D3DTOP_SELECTARG1;
    scene.stageStates[0][D3DTSS_COLORARG1] = D3DTA_DIFFUSE;
    scene.renderStates[D3DRS_CULLMODE] = D3DCULL_NONE;
    Pipeline pipeline(nullptr);
    DrawDescription& d = scene.Describe(D3DPT_TRIANGLELIST, 2, v, sizeof v, sizeof(ScreenVertex), testing::kScreenFvf);
    d.indexed = true;
    d.indexData = earlier;
    d.indexDataSize = sizeof earlier;
    ASSERT_EQ(pipeline.Draw(d), D3D_OK);
    // Confirms that the earlier second triangle covers the probe pixel, without which the later
    // check for 0 would prove nothing.
    ASSERT_EQ(scene.target.Channel(2, 6, 0), 1.0f) << c.name;
    float clear[4] = {0, 0, 0, 0};
    scene.target.Fill(clear);
    d.indexFormat = c.format;
    // The data holds 0, 1, 2, 3 from startIndex on.
    d.indexData = c.format == D3DFMT_INDEX32 ? static_cast<const void*>(short32 + 2 - c.startIndex)
                                             : short16 + 2 - c.startIndex;
    d.startIndex = c.startIndex;
    // Ends the data two indices short of the six needed: 8 bytes for 16-bit from 0, 12 for 16-bit
    // from 2 and 24 for 32-bit from 2.
    d.indexDataSize = (c.startIndex + 4) * (c.format == D3DFMT_INDEX32 ? 4 : 2);
    ASSERT_EQ(pipeline.Draw(d), D3D_OK);
    EXPECT_EQ(scene.target.Channel(6, 2, 0), 1.0f) << c.name << ": the first triangle is drawn";
    EXPECT_EQ(scene.target.Channel(2, 6, 0), 0.0f) << c.name;
  }
}

TEST(Pipeline, CountsFarBeyondTheBuffersStayCheap) {
  Scene scene(8, 8);
  ScreenVertex v[3] = {{0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {8, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {0, 8, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
  uint16_t indices[3] = {0, 1, 2};
  Pipeline pipeline(nullptr);
  for (bool indexed : {false, true}) {
    float clear[4] = {0, 0, 0, 0};
    scene.target.Fill(clear);
    // Three vertices for each of 0x7FFFFFFF triangles make 6,442,450,941, more than 32 bits hold,
    // while the buffers contain one triangle. The draw must still succeed and show that triangle.
    DrawDescription& d = scene.Describe(D3DPT_TRIANGLELIST, 0x7FFFFFFF, v, sizeof v, sizeof(ScreenVertex), testing::kScreenFvf);
    d.indexed = indexed;
    d.indexData = indices;
    d.indexDataSize = sizeof indices;
    // Takes effect although Describe has already run, because the description points at this
    // array.
    scene.renderStates[D3DRS_CULLMODE] = D3DCULL_NONE;
    ASSERT_EQ(pipeline.Draw(d), D3D_OK);
    EXPECT_NE(scene.target.Channel(1, 1, 0), 0.0f) << "the real triangle is drawn";
  }
}

TEST(Pipeline, RejectsDrawsItCannotRun) {
  Scene scene(8, 8);
  ScreenVertex v[3] = {};
  Pipeline pipeline(nullptr);
  DrawDescription& d = scene.Describe(D3DPT_TRIANGLELIST, 1, v, sizeof v, sizeof(ScreenVertex), testing::kScreenFvf);
  d.renderTargets[0] = SurfaceView();
  EXPECT_EQ(pipeline.Draw(d), D3DERR_INVALIDCALL);
  // Describe rebuilds the description, target included, so each check starts from a valid draw and
  // changes one thing. d already refers to the scene's draw, so the assignment copies it onto
  // itself.
  d = scene.Describe(D3DPT_TRIANGLELIST, 1, v, sizeof v, sizeof(ScreenVertex), testing::kScreenFvf);
  d.renderTargets[0].format = D3DFMT_DXT1;
  EXPECT_EQ(pipeline.Draw(d), D3DERR_INVALIDCALL);
  d = scene.Describe(D3DPT_TRIANGLELIST, 1, v, sizeof v, sizeof(ScreenVertex), 0);  // no position
  EXPECT_EQ(pipeline.Draw(d), D3DERR_INVALIDCALL);
  // Having nothing to draw counts as success, not as an invalid call.
  d = scene.Describe(D3DPT_TRIANGLELIST, 0, v, sizeof v, sizeof(ScreenVertex), testing::kScreenFvf);
  EXPECT_EQ(pipeline.Draw(d), D3D_OK);
}

}  // namespace
}  // namespace pipeline
}  // namespace scanblur
