// Draws that sample the texture they render into: every fetch sees the texels as they were
// before the draw, on HAL and REF alike.
#include <gtest/gtest.h>

#include "pipeline_fixture.h"

namespace scanblur {
namespace pipeline {
namespace {

using testing::FunctionProgram;
using testing::Scene;

struct SceneVertex {
  float x, y, z, u, v;
};

// Writes 1 + the texel (du, dv) texels away from the pixel's own.
std::shared_ptr<FunctionProgram> ShiftedPlusOne(float du, float dv) {
  return std::make_shared<FunctionProgram>(
      ShaderStage::Pixel, std::vector<ShaderSemantic>{{D3DDECLUSAGE_TEXCOORD, 0, 0}},
      std::vector<ShaderSemantic>{{D3DDECLUSAGE_COLOR, 0, 0}}, [du, dv](ShaderBatch& b) {
        float u[kShaderLanes], v[kShaderLanes], t[4][kShaderLanes];
        for (int lane = 0; lane < b.count; ++lane) {
          // Texel centres, so the fetch is exact.
          u[lane] = b.inputs[0][0][lane] + du;
          v[lane] = b.inputs[0][1][lane] + dv;
        }
        SampleRequest r = {};
        r.kind = SampleKind::Tex2D;
        r.count = b.count;
        r.coord[0] = u;
        r.coord[1] = v;
        for (int c = 0; c < 4; ++c) r.out[c] = t[c];
        b.sampler->Sample(r);
        for (int c = 0; c < 4; ++c)
          for (int lane = 0; lane < b.count; ++lane) b.outputs[0][c][lane] = t[c][lane] + 1.0f;
      });
}

enum class Shape { Row, Column, Quad };

// Every texel holds its own coordinates in red and green.
template <typename S>
void WriteCoordinates(S& scene, UINT size) {
  for (UINT y = 0; y < size; ++y)
    for (UINT x = 0; x < size; ++x) {
      float rgba[4] = {static_cast<float>(x), static_cast<float>(y), 0, 0};
      scene.target.Write(x, y, rgba);
    }
}

struct FeedbackCase {
  const char* name;
  Shape shape;     // row 0 or column 0 as a line, or the whole target as a quad
  UINT size;       // target width and height (512-pixel lines spread over several workers)
  UINT viewHeight;  // rows the texture view declares over the target's memory
  int shiftX, shiftY;  // texels away from its own that the program reads
};

class FeedbackTest : public ::testing::TestWithParam<FeedbackCase> {};

TEST_P(FeedbackTest, FetchesSeeTheTargetAsBeforeTheDraw) {
  const FeedbackCase& c = GetParam();
  const UINT size = c.size;
  WorkerPool pool(4);
  std::vector<testing::Bytes> pictures;
  for (bool serial : {true, false}) {
    Scene scene(size, size);
    WriteCoordinates(scene, size);
    TextureView view;
    view.type = D3DRTYPE_TEXTURE;
    view.format = D3DFMT_A32B32G32R32F;
    view.levelCount = 1;
    view.levels[0][0] = {size, c.viewHeight, 1, scene.target.Pitch(), 0, scene.target.bytes.data()};
    scene.samplerStates[0][D3DSAMP_ADDRESSU] = D3DTADDRESS_CLAMP;
    scene.samplerStates[0][D3DSAMP_ADDRESSV] = D3DTADDRESS_CLAMP;
    auto program = ShiftedPlusOne((c.shiftX + 0.5f) / size, (c.shiftY + 0.5f) / c.viewHeight);
    Pipeline pipeline(&pool);
    SceneVertex quad[4] = {{1, -1, 0, 1, 1}, {-1, -1, 0, 0, 1}, {-1, 1, 0, 0, 0}, {1, 1, 0, 1, 0}};
    SceneVertex row[2] = {{-1, 1, 0, 0, 0}, {1, 1, 0, 1, 0}};
    SceneVertex column[2] = {{-1, 1, 0, 0, 0}, {-1, -1, 0, 0, 1}};
    const UINT fvf = D3DFVF_XYZ | D3DFVF_TEX1;
    DrawDescription& d =
        c.shape == Shape::Quad ? scene.Describe(D3DPT_TRIANGLEFAN, 2, quad, sizeof quad, sizeof(SceneVertex), fvf)
                               : scene.Describe(D3DPT_LINELIST, 1, c.shape == Shape::Row ? row : column, sizeof row,
                                                sizeof(SceneVertex), fvf);
    d.serial = serial;
    d.textures[0] = &view;
    d.pixelProgram = program.get();
    ASSERT_EQ(pipeline.Draw(d), D3D_OK);
    UINT rows = c.shape == Shape::Row ? 1 : std::min(size, c.viewHeight);
    UINT columns = c.shape == Shape::Column ? 1 : size;
    auto clamped = [](int i, UINT limit) { return std::max(0.0f, std::min<float>(static_cast<float>(i), limit - 1.0f)); };
    for (UINT y = 0; y < rows; ++y) {
      for (UINT x = 0; x < columns; ++x) {
        const char* device = serial ? " REF" : " HAL";
        ASSERT_EQ(scene.target.Channel(x, y, 0), clamped(x + c.shiftX, size) + 1.0f) << c.name << device << " at " << x << "," << y;
        if (c.viewHeight == size) {  // a shorter view maps rows differently
          ASSERT_EQ(scene.target.Channel(x, y, 1), clamped(y + c.shiftY, size) + 1.0f)
              << c.name << device << " at " << x << "," << y;
        }
      }
    }
    pictures.push_back(scene.target.bytes);
  }
  EXPECT_TRUE(pictures[0] == pictures[1]) << c.name << ": HAL and REF differ";
}

// A pipeline remembers the copy of its last draw; a following draw that must hold its writes
// back instead (its view does not match the target's layout) still writes all of them.
TEST(Feedback, AHeldBackDrawAfterACopiedOneWritesItsPixels) {
  const UINT size = 512;
  WorkerPool pool(2);
  // Row 0 as the two draws leave it: each writes 1 + the texel to the right as it was before.
  std::vector<float> expected(size);
  for (UINT x = 0; x < size; ++x) expected[x] = static_cast<float>(x);
  for (int draw = 0; draw < 2; ++draw) {
    std::vector<float> before = expected;
    for (UINT x = 0; x < size; ++x) expected[x] = before[std::min(x + 1, size - 1)] + 1.0f;
  }
  std::vector<testing::Bytes> pictures;
  for (bool serial : {true, false}) {
    Scene scene(size, size);
    WriteCoordinates(scene, size);
    scene.samplerStates[0][D3DSAMP_ADDRESSU] = D3DTADDRESS_CLAMP;
    scene.samplerStates[0][D3DSAMP_ADDRESSV] = D3DTADDRESS_CLAMP;
    Pipeline pipeline(&pool);
    SceneVertex row[2] = {{-1, 1, 0, 0, 0}, {1, 1, 0, 1, 0}};
    for (UINT viewHeight : {size, size / 2}) {
      TextureView view;
      view.type = D3DRTYPE_TEXTURE;
      view.format = D3DFMT_A32B32G32R32F;
      view.levelCount = 1;
      view.levels[0][0] = {size, viewHeight, 1, scene.target.Pitch(), 0, scene.target.bytes.data()};
      auto program = ShiftedPlusOne(1.5f / size, 0.5f / viewHeight);
      DrawDescription& d = scene.Describe(D3DPT_LINELIST, 1, row, sizeof row, sizeof(SceneVertex), D3DFVF_XYZ | D3DFVF_TEX1);
      d.serial = serial;
      d.textures[0] = &view;
      d.pixelProgram = program.get();
      ASSERT_EQ(pipeline.Draw(d), D3D_OK);
    }
    for (UINT x = 0; x < size; ++x)
      ASSERT_EQ(scene.target.Channel(x, 0, 0), expected[x]) << (serial ? "REF" : "HAL") << " at " << x;
    pictures.push_back(scene.target.bytes);
  }
  EXPECT_TRUE(pictures[0] == pictures[1]) << "HAL and REF differ";
}

INSTANTIATE_TEST_SUITE_P(
    Feedback, FeedbackTest,
    // Reading back along the draw sees texels an in-order draw would already have changed.
    ::testing::Values(FeedbackCase{"LineReadsTheTexelItsLeftNeighbourWrites", Shape::Row, 64, 64, -1, 0},
                      FeedbackCase{"LineReadsTheTexelToItsRight", Shape::Row, 64, 64, 1, 0},
                      FeedbackCase{"LineReadsItsOwnTexel", Shape::Row, 64, 64, 0, 0},
                      // Lines long enough for several workers, each copying the texels of its own bands.
                      FeedbackCase{"LongRowReadsToTheLeft", Shape::Row, 512, 512, -1, 0},
                      FeedbackCase{"LongColumnReadsTheTexelAbove", Shape::Column, 512, 512, 0, -1},
                      FeedbackCase{"LongColumnReadsTheTexelBelow", Shape::Column, 512, 512, 0, 1},
                      FeedbackCase{"QuadReadsTheTexelToItsLeft", Shape::Quad, 64, 64, -1, 0},
                      FeedbackCase{"QuadReadsTheTexelToItsRight", Shape::Quad, 64, 64, 1, 0},
                      FeedbackCase{"QuadReadsTheTexelAbove", Shape::Quad, 64, 64, 0, -1},
                      // A view that does not match the target's layout takes the held-back path.
                      FeedbackCase{"LineThroughAMismatchedView", Shape::Row, 64, 32, -1, 0},
                      FeedbackCase{"QuadThroughAMismatchedView", Shape::Quad, 64, 32, -1, 0}),
    [](const ::testing::TestParamInfo<FeedbackCase>& info) { return info.param.name; });

}  // namespace
}  // namespace pipeline
}  // namespace scanblur
