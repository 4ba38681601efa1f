// Clipping in homogeneous space: near and far planes, the guard band, user clip planes.
#include <gtest/gtest.h>

#include <functional>

#include "pipeline_fixture.h"

namespace scanblur {
namespace pipeline {
namespace {

using testing::Scene;

struct ClipVertex {
  float x, y, z, w;
};

// Counts coverage like the rasterisation tests; positions are clip-space (identity transforms),
// fed through a vertex program that passes them on.
std::shared_ptr<testing::FunctionProgram> PassPosition() {
  return std::make_shared<testing::FunctionProgram>(
      ShaderStage::Vertex, std::vector<ShaderSemantic>{{D3DDECLUSAGE_POSITION, 0, 0}},
      std::vector<ShaderSemantic>{{D3DDECLUSAGE_POSITION, 0, 0}, {D3DDECLUSAGE_COLOR, 0, 1}}, [](ShaderBatch& b) {
        for (int c = 0; c < 4; ++c)
          for (int lane = 0; lane < b.count; ++lane) {
            b.outputs[0][c][lane] = b.inputs[0][c][lane];
            b.outputs[1][c][lane] = 1.0f;
          }
      });
}

struct ClipCase {
  const char* name;
  D3DPRIMITIVETYPE type;
  std::vector<ClipVertex> vertices;
  DWORD planes;  // D3DRS_CLIPPLANEENABLE with plane 0 = x >= 0 (clip space)
  std::function<int(int x, int y)> expected;  // coverage count per pixel of a 16 x 16 target
};

class ClipTest : public ::testing::TestWithParam<ClipCase> {};

TEST_P(ClipTest, KeepsThePartInside) {
  const ClipCase& c = GetParam();
  auto program = PassPosition();
  WorkerPool pool(3);
  for (bool serial : {true, false}) {
    Scene scene(16, 16);
    float zero[4] = {0, 0, 0, 0};
    scene.target.Fill(zero);
    scene.renderStates[D3DRS_ALPHABLENDENABLE] = TRUE;
    scene.renderStates[D3DRS_DESTBLEND] = D3DBLEND_ONE;
    scene.renderStates[D3DRS_CULLMODE] = D3DCULL_NONE;
    scene.renderStates[D3DRS_CLIPPLANEENABLE] = c.planes;
    scene.clipPlanes[0][0] = 1.0f;  // x >= 0
    scene.stageStates[0][D3DTSS_COLOROP] = D3DTOP_SELECTARG1;
    scene.stageStates[0][D3DTSS_COLORARG1] = D3DTA_DIFFUSE;
    Pipeline pipeline(&pool);
    UINT count = c.type == D3DPT_LINELIST ? static_cast<UINT>(c.vertices.size() / 2) : static_cast<UINT>(c.vertices.size() / 3);
    DrawDescription& d = scene.Describe(c.type, count, c.vertices.data(),
                                        static_cast<UINT>(c.vertices.size() * sizeof(ClipVertex)), sizeof(ClipVertex), D3DFVF_XYZW);
    d.vertexProgram = program.get();
    d.serial = serial;
    ASSERT_EQ(pipeline.Draw(d), D3D_OK);
    int wrong = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        if (scene.target.Channel(x, y, 0) != static_cast<float>(c.expected(x, y))) ++wrong;
    EXPECT_EQ(wrong, 0) << c.name << (serial ? " REF" : " HAL");
  }
}

// A full-screen quad as two triangles, with z per corner (w = 1).
std::vector<ClipVertex> Quad(float zLeft, float zRight, float extent = 1.0f) {
  ClipVertex a = {-extent, extent, zLeft, 1}, b = {extent, extent, zRight, 1};
  ClipVertex c = {extent, -extent, zRight, 1}, d = {-extent, -extent, zLeft, 1};
  return {a, b, c, a, c, d};
}

INSTANTIATE_TEST_SUITE_P(
    Clipping, ClipTest,
    ::testing::Values(
        ClipCase{"InsideIsUntouched", D3DPT_TRIANGLELIST, Quad(0.5f, 0.5f), 0, [](int, int) { return 1; }},
        // z runs from -1 at the left edge (pixel x -0.5... x = 0 at the screen's left) to +1 at the right:
        // z >= 0 from screen x 8 on.
        ClipCase{"NearPlaneCutsTheLeftHalf", D3DPT_TRIANGLELIST, Quad(-1.0f, 1.0f), 0, [](int x, int) { return x >= 8 ? 1 : 0; }},
        ClipCase{"FarPlaneCutsTheRightHalf", D3DPT_TRIANGLELIST, Quad(0.0f, 2.0f), 0, [](int x, int) { return x < 8 ? 1 : 0; }},
        ClipCase{"GuardBandKeepsHugeTrianglesWhole", D3DPT_TRIANGLELIST, Quad(0.5f, 0.5f, 1000.0f), 0, [](int, int) { return 1; }},
        ClipCase{"UserPlaneInClipSpace", D3DPT_TRIANGLELIST, Quad(0.5f, 0.5f), 1, [](int x, int) { return x >= 8 ? 1 : 0; }},
        // A user plane joins the guard band and the w plane, taking the place of none of them.
        ClipCase{"UserPlaneAndGuardBandOnAHugeQuad", D3DPT_TRIANGLELIST, Quad(0.5f, 0.5f, 1.0e6f), 1,
                 [](int x, int) { return x >= 8 ? 1 : 0; }},
        ClipCase{"UserPlaneOnALineFarOutside", D3DPT_LINELIST, {{-500, 0.125f, 0.5f, 1}, {500, 0.125f, 0.5f, 1}}, 1,
                 [](int x, int y) { return y == 7 && x >= 8 ? 1 : 0; }},
        ClipCase{"EntirelyBehindTheEye", D3DPT_TRIANGLELIST,
                 {{-1, 1, 0.5f, -1}, {1, 1, 0.5f, -1}, {1, -1, 0.5f, -1}}, 0, [](int, int) { return 0; }},
        ClipCase{"LineThroughTheNearPlane", D3DPT_LINELIST, {{-1, 0.125f, -1, 1}, {1, 0.125f, 1, 1}}, 0,
                 [](int x, int y) { return y == 7 && x >= 8 ? 1 : 0; }},
        ClipCase{"LineFarOutsideAlongItsLength", D3DPT_LINELIST, {{-500, 0.125f, 0.5f, 1}, {500, 0.125f, 0.5f, 1}}, 0,
                 [](int, int y) { return y == 7 ? 1 : 0; }}),
    [](const ::testing::TestParamInfo<ClipCase>& info) { return info.param.name; });

// One pipeline, draws one after another whose user plane comes and goes or turns round, some of
// them of a state the pipeline has seen (same version), some of no version: each keeps to its
// own planes.
TEST(ClipStateTest, EachDrawClipsWithItsOwnPlanes) {
  struct Step {
    DWORD planes;
    float planeX;  // plane 0 = planeX * x >= 0
    uint64_t version;
  };
  const Step steps[] = {{0, 1, 1}, {1, 1, 2}, {1, 1, 2}, {1, -1, 3}, {0, 1, 1}, {1, -1, 0}, {1, 1, 0}, {0, 1, 0}};
  auto program = PassPosition();
  WorkerPool pool(3);
  for (bool serial : {true, false}) {
    Pipeline pipeline(&pool);
    Scene scene(16, 16);
    scene.renderStates[D3DRS_CULLMODE] = D3DCULL_NONE;
    scene.stageStates[0][D3DTSS_COLOROP] = D3DTOP_SELECTARG1;
    scene.stageStates[0][D3DTSS_COLORARG1] = D3DTA_DIFFUSE;
    std::vector<ClipVertex> quad = Quad(0.5f, 0.5f);
    for (size_t k = 0; k < sizeof steps / sizeof *steps; ++k) {
      const Step& step = steps[k];
      float zero[4] = {0, 0, 0, 0};
      scene.target.Fill(zero);
      scene.renderStates[D3DRS_CLIPPLANEENABLE] = step.planes;
      scene.clipPlanes[0][0] = step.planeX;
      DrawDescription& d = scene.Describe(D3DPT_TRIANGLELIST, 2, quad.data(), static_cast<UINT>(quad.size() * sizeof(ClipVertex)),
                                          sizeof(ClipVertex), D3DFVF_XYZW);
      d.vertexProgram = program.get();
      d.serial = serial;
      d.stateVersion = step.version;
      ASSERT_EQ(pipeline.Draw(d), D3D_OK);
      pipeline.Flush();
      int wrong = 0;
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
          const bool kept = !step.planes || (step.planeX > 0 ? x >= 8 : x < 8);
          if (scene.target.Channel(x, y, 0) != (kept ? 1.0f : 0.0f)) ++wrong;
        }
      EXPECT_EQ(wrong, 0) << "draw " << k << (serial ? " REF" : " HAL");
    }
  }
}

}  // namespace
}  // namespace pipeline
}  // namespace scanblur
