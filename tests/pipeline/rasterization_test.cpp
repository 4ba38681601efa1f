#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "pipeline_fixture.h"
#include "platform/direct3d9/pipeline/rasterizer.h"

namespace scanblur {
namespace pipeline {
namespace {

using testing::Scene;
using testing::ScreenVertex;

// Each covered pixel adds 1 to the float target, so the target counts coverage.
void CountCoverage(Scene& scene) {
  // The sums start from whatever the target holds, so the clear has to come before the draw;
  // calling this again on the same scene would wipe the counts so far.
  float zero[4] = {0, 0, 0, 0};
  scene.target.Fill(zero);
  // Stage 0 passes the diffuse colour through alone, so texture coordinates have no say in what a
  // pixel adds.
  scene.stageStates[0][D3DTSS_COLOROP] = D3DTOP_SELECTARG1;
  scene.stageStates[0][D3DTSS_COLORARG1] = D3DTA_DIFFUSE;
  scene.stageStates[0][D3DTSS_ALPHAOP] = D3DTOP_SELECTARG1;
  scene.stageStates[0][D3DTSS_ALPHAARG1] = D3DTA_DIFFUSE;
  scene.renderStates[D3DRS_ALPHABLENDENABLE] = TRUE;
  // Factors of one on both sides give source plus destination, unscaled. With white vertices a
  // pixel under two triangles ends at 1 + 1 = 2, where plain overwriting would leave 1 and hide
  // the overlap.
  scene.renderStates[D3DRS_SRCBLEND] = D3DBLEND_ONE;
  scene.renderStates[D3DRS_DESTBLEND] = D3DBLEND_ONE;
  // Both windings have to count, since the shapes mix them; the cull test sets its own mode after
  // this call.
  scene.renderStates[D3DRS_CULLMODE] = D3DCULL_NONE;
}

// White in all channels makes each layer add exactly 1.0, a sum that floats hold without rounding.
// Positions are in pixels, with pixel (x, y) centred on the whole numbers (x, y).
ScreenVertex At(float x, float y) { return {x, y, 0.5f, 1.0f, 0xFFFFFFFF, 0.0f, 0.0f}; }

struct FillCase {
  const char* name;
  std::vector<ScreenVertex> vertices;  // a triangle list
  // Asked about all 64 pixels of the target, so a stray pixel outside the shape fails the test
  // just as a missing one does.
  std::function<bool(int x, int y)> covered;
};

class FillRuleTest : public ::testing::TestWithParam<FillCase> {};

TEST_P(FillRuleTest, CoversExactlyThePixelCentresInside) {
  const FillCase& c = GetParam();
  Scene scene(8, 8);
  CountCoverage(scene);
  Pipeline pipeline(nullptr);
  auto& draw = scene.Describe(D3DPT_TRIANGLELIST, static_cast<UINT>(c.vertices.size() / 3), c.vertices.data(),
                              static_cast<UINT>(c.vertices.size() * sizeof(ScreenVertex)), sizeof(ScreenVertex),
                              testing::kScreenFvf);
  ASSERT_EQ(pipeline.Draw(draw), D3D_OK);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(scene.target.Channel(x, y, 0), c.covered(x, y) ? 1.0f : 0.0f) << c.name << " at " << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(
    Rasterization, FillRuleTest,
    ::testing::Values(
        // Pixel centres on the left and top edges are in, on the right and bottom edges out.
        FillCase{"SquareOnPixelCentres", {At(0, 0), At(2, 0), At(0, 2), At(2, 0), At(2, 2), At(0, 2)},
                 [](int x, int y) { return x < 2 && y < 2; }},
        FillCase{"SquareWoundTheOtherWay", {At(0, 0), At(0, 2), At(2, 0), At(2, 0), At(0, 2), At(2, 2)},
                 [](int x, int y) { return x < 2 && y < 2; }},
        FillCase{"HypotenuseIsABottomRightEdge", {At(0, 0), At(4, 0), At(0, 4)},
                 [](int x, int y) { return x + y < 4; }},
        FillCase{"FlatBottomEdgeExcluded", {At(2, 1), At(5, 4), At(-1, 4)},
                 // The apex lies on the right edge too, so it is out; the left edge keeps its pixels.
                 [](int x, int y) { return y >= 1 && y < 4 && x - 2 < y - 1 && 2 - x <= y - 1; }},
        FillCase{"SliverBetweenCentres", {At(0.1f, 0.1f), At(0.9f, 0.1f), At(0.1f, 0.9f)},
                 [](int, int) { return false; }},
        FillCase{"HalfPixelOffsetQuad", {At(-0.5f, -0.5f), At(1.5f, -0.5f), At(-0.5f, 1.5f), At(1.5f, -0.5f),
                                         At(1.5f, 1.5f), At(-0.5f, 1.5f)},
                 [](int x, int y) { return x < 2 && y < 2; }},
        // Triangles whose bounds hold one pixel centre: on the hypotenuse (out), just inside it.
        FillCase{"TinyTriangleMissingItsOnlyCentre", {At(0.5f, 0.5f), At(1.5f, 0.5f), At(0.5f, 1.5f)},
                 [](int, int) { return false; }},
        FillCase{"TinyTriangleCoveringItsOnlyCentre", {At(0.5f, 0.5f), At(1.6f, 0.5f), At(0.5f, 1.6f)},
                 [](int x, int y) { return x == 1 && y == 1; }},
        // A sliver whose bounds hold two centres, one above the other: only the lower is inside.
        FillCase{"TinyTriangleCoveringTheLastCentreOfItsBounds", {At(2.2f, 0.9f), At(2.1f, 2.4f), At(1.6f, 2.4f)},
                 [](int x, int y) { return x == 2 && y == 2; }},
        // Bounds of four pixels whose covered centres all lie on its top and left edges.
        FillCase{"TinyTriangleWithItsCentresOnTopAndLeftEdges", {At(1, 1), At(2.5f, 1), At(1, 2.5f)},
                 [](int x, int y) { return (x == 1 && y == 1) || (x == 2 && y == 1) || (x == 1 && y == 2); }}),
    [](const ::testing::TestParamInfo<FillCase>& info) { return info.param.name; });

// A mesh of triangles over the whole target, its inner vertices on a quarter-pixel grid so that
// edges run through pixel centres: every pixel (of the scissor rectangle, when given) is drawn
// exactly once.
void DrawJitteredMesh(Scene& scene, Pipeline& pipeline, bool serial, const RECT* scissor = nullptr) {
  const int cells = 6;
  const float size = static_cast<float>(scene.target.width);
  float px[cells + 1][cells + 1], py[cells + 1][cells + 1];
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int>((seed >> 16) % 17) - 8;  // -8..8 quarter pixels
  };
  for (int j = 0; j <= cells; ++j) {
    for (int i = 0; i <= cells; ++i) {
      float x = i * size / cells, y = j * size / cells;
      bool border = i == 0 || j == 0 || i == cells || j == cells;
      px[j][i] = border ? (i == 0 ? -0.7f : i == cells ? size + 0.3f : std::floor(x)) : std::floor(x) + next() * 0.25f;
      py[j][i] = border ? (j == 0 ? -0.7f : j == cells ? size + 0.3f : std::floor(y)) : std::floor(y) + next() * 0.25f;
    }
  }
  std::vector<ScreenVertex> v;
  for (int j = 0; j < cells; ++j) {
    for (int i = 0; i < cells; ++i) {
      ScreenVertex a = At(px[j][i], py[j][i]), b = At(px[j][i + 1], py[j][i + 1]);
      ScreenVertex c = At(px[j + 1][i], py[j + 1][i]), d = At(px[j + 1][i + 1], py[j + 1][i + 1]);
      if ((i + j) & 1) {
        v.insert(v.end(), {a, b, d, a, d, c});
      } else {
        v.insert(v.end(), {a, b, c, b, d, c});
      }
    }
  }
  // A fan whose centre is a pixel centre, inside one cell's worth of space, drawn on top.
  auto& draw = scene.Describe(D3DPT_TRIANGLELIST, static_cast<UINT>(v.size() / 3), v.data(),
                              static_cast<UINT>(v.size() * sizeof(ScreenVertex)), sizeof(ScreenVertex), testing::kScreenFvf);
  draw.serial = serial;
  if (scissor) draw.scissorRect = *scissor;
  ASSERT_EQ(pipeline.Draw(draw), D3D_OK);
}

// Tiles as large as 128 pixels while each thread keeps eight or more, never below the least.
TEST(Rasterization, SquareTilesGrowWhileEveryThreadKeepsEight) {
  struct Case {
    int threads;
    UINT width, height;
    int least, shift;
  } cases[] = {
      {2, 512, 512, 4, 7},   // 16 tiles of 128
      {4, 512, 512, 4, 6},   // 64 of 64
      {15, 512, 512, 4, 5},  // 256 of 32
      {15, 512, 512, 5, 5},
      {64, 512, 512, 4, 4},  // fewer than eight each even at the least
      {2, 97, 75, 4, 4},     // partial tiles count: 7 x 5 of 16
      {2, 129, 128, 4, 5},   // 3 x 2 of 64 are too few, 5 x 4 of 32 (a partial column) enough
      {1, 0, 0, 5, 5},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.shift, SquareTileShift(c.threads, c.width, c.height, c.least))
        << c.threads << " threads over " << c.width << " x " << c.height;
}

// Bands of whole rows, as tall as 64 while each thread keeps four, never below 16; square tiles
// where even bands of 16 are too few.
TEST(Rasterization, SurfacesGoByBandsOfRowsWhileEveryThreadKeepsFour) {
  struct Case {
    int threads;
    UINT width, height;
    bool bands;
    int shift;  // of the bands' height, or of the tiles
  } cases[] = {
      {2, 512, 512, true, 6},    // 8 bands of 64
      {4, 512, 512, true, 5},    // 16 of 32
      {8, 512, 512, true, 4},    // 32 of 16: exactly four each
      {15, 512, 512, false, 5},  // 32 of 16 are too few: 256 tiles of 32
      {2, 577, 449, true, 6},    // a partial band counts: 8 of 64
      {5, 577, 449, true, 4},    // 29 of 16
      {8, 577, 449, false, 6},   // 29 of 16 too few: 80 tiles of 64
      {4, 64, 64, false, 4},     // tiles of 16, the least
  };
  for (const Case& c : cases) {
    Ownership layout = SurfaceOwnership(c.threads, c.width, c.height, 4);
    EXPECT_EQ(c.bands, layout.shiftX == kWholeAxis) << c.threads << " threads over " << c.width << " x " << c.height;
    EXPECT_EQ(c.shift, layout.shiftY) << c.threads << " threads over " << c.width << " x " << c.height;
    if (!c.bands) {
      EXPECT_EQ(layout.shiftX, layout.shiftY);
    }
  }
}

// Sizes and pools that give the workers bands of 32 and 64 rows and tiles of 16 and 32; a
// scissored strip inside one band, which the workers share by square tiles instead.
TEST(Rasterization, AdjacentTrianglesShareNoPixelAndLeaveNoGap) {
  for (int threads : {2, 4, 15}) {
    WorkerPool pool(threads);
    for (int size : {64, 512}) {
      for (bool strip : {false, true}) {
        for (bool serial : {true, false}) {
          Scene scene(size, size);
          CountCoverage(scene);
          const int top = size / 2 + 3, bottom = top + 11;
          const RECT scissor = {0, top, size, bottom};
          scene.renderStates[D3DRS_SCISSORTESTENABLE] = strip;
          Pipeline pipeline(&pool);
          DrawJitteredMesh(scene, pipeline, serial, &scissor);
          int wrong = 0;
          for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
              if (scene.target.Channel(x, y, 0) != (!strip || (y >= top && y < bottom) ? 1.0f : 0.0f)) ++wrong;
          EXPECT_EQ(wrong, 0) << (serial ? "REF" : "HAL") << ", " << size << " pixels, " << threads << " threads"
                              << (strip ? ", a strip" : "");
        }
      }
    }
  }
}

TEST(Rasterization, FanAroundAPixelCentreCoversItOnce) {
  Scene scene(8, 8);
  CountCoverage(scene);
  Pipeline pipeline(nullptr);
  std::vector<ScreenVertex> v;
  const float cx = 4, cy = 4;
  const float ring[8][2] = {{4, 1}, {7, 1}, {7, 4}, {7, 7}, {4, 7}, {1, 7}, {1, 4}, {1, 1}};
  // Eight triangles share the vertex (4, 4), and each spoke is an edge of two of them. The modulo
  // closes the ring: for i = 7 the second point is ring[0]. The centre pixel touches all eight
  // triangles, yet only one may claim it. The ring runs from 1 to 7, so pixels 1..6 are filled in
  // both directions.
  for (int i = 0; i < 8; ++i) {
    const float* a = ring[i];
    const float* b = ring[(i + 1) % 8];
    v.insert(v.end(), {At(cx, cy), At(a[0], a[1]), At(b[0], b[1])});
  }
  auto& draw = scene.Describe(D3DPT_TRIANGLELIST, 8, v.data(), static_cast<UINT>(v.size() * sizeof(ScreenVertex)),
                              sizeof(ScreenVertex), testing::kScreenFvf);
  ASSERT_EQ(pipeline.Draw(draw), D3D_OK);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(scene.target.Channel(x, y, 0), (x >= 1 && x < 7 && y >= 1 && y < 7) ? 1.0f : 0.0f) << x << "," << y;
}

struct LineCase {
  const char* name;
  ScreenVertex a, b;
  // May be listed in drawing order, as the leftward case does; the test sorts them before
  // comparing.
  std::vector<std::pair<int, int>> pixels;
};

class LineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineTest, DrawsThePixelsItsDiamondsExit) {
  const LineCase& c = GetParam();
  Scene scene(8, 8);
  CountCoverage(scene);
  Pipeline pipeline(nullptr);
  ScreenVertex v[2] = {c.a, c.b};
  ASSERT_EQ(pipeline.Draw(scene.Describe(D3DPT_LINELIST, 1, v, sizeof v, sizeof(ScreenVertex), testing::kScreenFvf)), D3D_OK);
  std::vector<std::pair<int, int>> drawn;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      float n = scene.target.Channel(x, y, 0);
      // The list below records only that a pixel was hit, so a pixel drawn twice has to be caught
      // here by its count.
      EXPECT_LE(n, 1.0f) << c.name;
      if (n > 0.0f) drawn.emplace_back(x, y);
    }
  std::vector<std::pair<int, int>> expected = c.pixels;
  // Sorts by row and then by column, the order in which the loop above collects the drawn pixels.
  std::sort(expected.begin(), expected.end(), [](auto p, auto q) { return std::make_pair(p.second, p.first) < std::make_pair(q.second, q.first); });
  EXPECT_EQ(drawn, expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Rasterization, LineTest,
    ::testing::Values(LineCase{"RightwardsSkipsTheLastPixel", At(0, 0), At(4, 0), {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
                      LineCase{"LeftwardsSkipsTheLastPixel", At(4, 0), At(0, 0), {{4, 0}, {3, 0}, {2, 0}, {1, 0}}},
                      LineCase{"Downwards", At(2, 1), At(2, 5), {{2, 1}, {2, 2}, {2, 3}, {2, 4}}},
                      LineCase{"Diagonal", At(0, 0), At(3, 3), {{0, 0}, {1, 1}, {2, 2}}},
                      LineCase{"ShallowSlopeRounds", At(0, 1), At(6, 3), {{0, 1}, {1, 1}, {2, 2}, {3, 2}, {4, 2}, {5, 3}}},
                      LineCase{"StartsBetweenCentres", At(0.4f, 1), At(3.4f, 1), {{0, 1}, {1, 1}, {2, 1}}},
                      // An end on the corner shared by two diamonds belongs to the one it runs into.
                      LineCase{"RightwardsFromADiamondCorner", At(2.5f, 1), At(6.5f, 1), {{3, 1}, {4, 1}, {5, 1}, {6, 1}}},
                      LineCase{"LeftwardsFromADiamondCorner", At(6.5f, 1), At(2.5f, 1), {{6, 1}, {5, 1}, {4, 1}, {3, 1}}},
                      LineCase{"DownwardsFromADiamondCorner", At(1, 0.5f), At(1, 3.5f), {{1, 1}, {1, 2}, {1, 3}}},
                      LineCase{"InsideOneDiamondDrawsNothing", At(1, 1), At(1.3f, 1), {}},
                      LineCase{"ClippedToTheTarget", At(-3, 2), At(3, 2), {{0, 2}, {1, 2}, {2, 2}}},
                      LineCase{"LeftwardsClippedAtBothEnds", At(10, 3), At(-2, 3),
                               {{7, 3}, {6, 3}, {5, 3}, {4, 3}, {3, 3}, {2, 3}, {1, 3}, {0, 3}}},
                      LineCase{"UpwardsClippedAtBothEnds", At(5, 12), At(5, -4),
                               {{5, 7}, {5, 6}, {5, 5}, {5, 4}, {5, 3}, {5, 2}, {5, 1}, {5, 0}}}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return info.param.name; });

// Long lines spread over several workers: each pixel is drawn once, by exactly one of them.
TEST(Rasterization, LinesOverSeveralWorkersDrawThePixelsOfOne) {
  const ScreenVertex lines[][2] = {
      {At(3, 290), At(297, 7)},         // diagonal, upwards
      {At(0.5f, 20), At(299, 140.3f)},  // shallow
      {At(150.2f, 299), At(90, 0)},     // steep, leftwards and upwards
      {At(-40, 77), At(340, 77)},       // a row clipped at both ends
      {At(211, -9), At(211, 250)},      // a column starting above the target
      {At(400, 10), At(400, 290)},      // a column right of the target draws nothing
  };
  for (const auto& line : lines) {
    std::vector<testing::Bytes> pictures;
    for (int threads : {0, 2, 3}) {
      Scene scene(300, 300);
      CountCoverage(scene);
      std::unique_ptr<WorkerPool> pool(threads ? new WorkerPool(threads) : nullptr);
      Pipeline pipeline(pool.get());
      ScreenVertex v[2] = {line[0], line[1]};
      auto& draw = scene.Describe(D3DPT_LINELIST, 1, v, sizeof v, sizeof(ScreenVertex), testing::kScreenFvf);
      draw.serial = threads == 0;
      ASSERT_EQ(pipeline.Draw(draw), D3D_OK);
      pictures.push_back(scene.target.bytes);
    }
    EXPECT_TRUE(pictures[0] == pictures[1]) << line[0].x << "," << line[0].y << " on 2 threads";
    EXPECT_TRUE(pictures[0] == pictures[2]) << line[0].x << "," << line[0].y << " on 3 threads";
  }
}

// The demo's filter lines: clip-space lines through pixel centres with texture coordinates.
struct SceneVertex {
  float x, y, z, u, v;
};

std::shared_ptr<testing::FunctionProgram> TexCoordToColor() {
  return std::make_shared<testing::FunctionProgram>(
      ShaderStage::Pixel, std::vector<ShaderSemantic>{{D3DDECLUSAGE_TEXCOORD, 0, 0}},
      std::vector<ShaderSemantic>{{D3DDECLUSAGE_COLOR, 0, 0}}, [](ShaderBatch& b) {
        // Writes u to red and v to green for the lanes in use, with no texture fetch between, so
        // the target ends up holding the interpolated coordinates themselves.
        for (int lane = 0; lane < b.count; ++lane) {
          b.outputs[0][0][lane] = b.inputs[0][0][lane];
          b.outputs[0][1][lane] = b.inputs[0][1][lane];
          b.outputs[0][2][lane] = 1.0f;
          b.outputs[0][3][lane] = 1.0f;
        }
      });
}

TEST(Rasterization, FilterLinesCoverOneColumnOrRowAndInterpolateExactly) {
  WorkerPool pool(3);
  auto program = TexCoordToColor();
  for (bool serial : {true, false}) {
    for (int i : {0, 1, 255, 256, 511}) {
      for (bool column : {true, false}) {
        Scene scene(512, 512);
        // No texture coordinate here is negative, so -1 marks a pixel that was never written.
        float clear[4] = {-1, -1, -1, -1};
        scene.target.Fill(clear);
        Pipeline pipeline(&pool);
        SceneVertex v[2];
        if (column) {
          // Places the line on the centres of column i: clip x maps to (x + 1) * 256 on a
          // 512-pixel target, so i = 255 gives -1/256 and back 255. The divisors are powers of
          // two, so these values are exact in a float.
          float x = i / 256.0f - 1.0f, u = i / 512.0f;
          v[0] = {x, 1.0f, 0.1f, u, 0.0f};
          v[1] = {x, -1.0f, 0.1f, u, 1.0f};
        } else {
          float y = 1.0f - i / 256.0f, tv = i / 512.0f;
          v[0] = {-1.0f, y, 0.1f, 0.0f, tv};
          v[1] = {1.0f, y, 0.1f, 1.0f, tv};
        }
        auto& draw = scene.Describe(D3DPT_LINELIST, 1, v, sizeof v, sizeof(SceneVertex), D3DFVF_XYZ | D3DFVF_TEX1);
        draw.pixelProgram = program.get();
        draw.serial = serial;
        ASSERT_EQ(pipeline.Draw(draw), D3D_OK);
        int drawn = 0, wrong = 0;
        for (int y = 0; y < 512; ++y) {
          for (int x = 0; x < 512; ++x) {
            float rgba[4];
            scene.target.Read(x, y, rgba);
            bool on = column ? x == i : y == i;
            if (!on) {
              if (rgba[0] != -1.0f) ++wrong;
              continue;
            }
            ++drawn;
            float along = (column ? y : x) / 512.0f;
            float across = i / 512.0f;
            // Compared without tolerance: pixel 100 along the line must hold exactly 100 / 512. A
            // pixel of the line that was missed still holds -1 and counts as wrong here.
            if (rgba[0] != (column ? across : along) || rgba[1] != (column ? along : across)) ++wrong;
          }
        }
        EXPECT_EQ(drawn, 512) << (column ? "column " : "row ") << i << (serial ? " REF" : " HAL");
        EXPECT_EQ(wrong, 0) << (column ? "column " : "row ") << i << (serial ? " REF" : " HAL");
      }
    }
  }
}

TEST(Rasterization, PointsAreSquaresByTheTopLeftRule) {
  Scene scene(8, 8);
  CountCoverage(scene);
  // Render states are integers, so the float size is handed over as its bit pattern.
  scene.renderStates[D3DRS_POINTSIZE] = testing::FloatBits(2.0f);
  Pipeline pipeline(nullptr);
  ScreenVertex v[2] = {At(2.0f, 2.0f), At(5.5f, 5.5f)};
  ASSERT_EQ(pipeline.Draw(scene.Describe(D3DPT_POINTLIST, 2, v, sizeof v, sizeof(ScreenVertex), testing::kScreenFvf)), D3D_OK);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      // Size 2 at (2, 2) spans [1, 3): pixels 1 and 2; at (5.5, 5.5) spans [4.5, 6.5): pixels 5 and 6.
      bool on = (x >= 1 && x < 3 && y >= 1 && y < 3) || (x >= 5 && x < 7 && y >= 5 && y < 7);
      EXPECT_EQ(scene.target.Channel(x, y, 0), on ? 1.0f : 0.0f) << x << "," << y;
    }
}

TEST(Rasterization, GarbageScreenPositionsDrawNothingAndNeverFault) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    ScreenVertex v[3];
  } cases[] = {
      {"NotANumber", {At(nan, 0), At(4, 0), At(0, 4)}},
      {"Infinite", {At(0, 0), At(inf, 0), At(0, -inf)}},
      {"Huge", {At(-1e30f, -1e30f), At(1e30f, 0), At(0, 1e30f)}},
  };
  for (const Case& c : cases) {
    Scene scene(8, 8);
    CountCoverage(scene);
    Pipeline pipeline(nullptr);
    // Each triangle and the line (first two vertices) has a garbage vertex.
    for (D3DPRIMITIVETYPE type : {D3DPT_TRIANGLELIST, D3DPT_LINELIST, D3DPT_POINTLIST}) {
      // The same three vertices make one triangle, one line from the first two, or three points.
      UINT count = type == D3DPT_POINTLIST ? 3 : 1;
      ASSERT_EQ(pipeline.Draw(scene.Describe(type, count, c.v, sizeof c.v, sizeof(ScreenVertex), testing::kScreenFvf)), D3D_OK);
    }
    // Only the finite vertices of the point list may have drawn their pixels.
    int drawn = 0;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) drawn += scene.target.Channel(x, y, 0) != 0.0f;
    // At most two points of a case are finite and on the target, in the not-a-number case (4, 0)
    // and (0, 4). The huge triangle has the target's corner in its middle, so filling it would
    // cover far more than two pixels and fail.
    EXPECT_LE(drawn, 2) << c.name;
  }
}

TEST(Rasterization, CullModesFollowScreenWinding) {
  struct Case {
    const char* name;
    DWORD cull;
    bool clockwiseDrawn, counterClockwiseDrawn;
  } cases[] = {{"None", D3DCULL_NONE, true, true}, {"CullCounterClockwise", D3DCULL_CCW, true, false},
               {"CullClockwise", D3DCULL_CW, false, true}};
  for (const Case& c : cases) {
    Scene scene(8, 8);
    CountCoverage(scene);
    // Has to follow CountCoverage, which switches culling off.
    scene.renderStates[D3DRS_CULLMODE] = c.cull;
    Pipeline pipeline(nullptr);
    // Clockwise on the screen (y down) at the left, counter-clockwise at the right.
    ScreenVertex v[6] = {At(0, 0), At(3, 0), At(0, 3), At(5, 0), At(5, 3), At(8, 0)};
    ASSERT_EQ(pipeline.Draw(scene.Describe(D3DPT_TRIANGLELIST, 2, v, sizeof v, sizeof(ScreenVertex), testing::kScreenFvf)), D3D_OK);
    // Each probe lies on its triangle's top edge, which belongs to the triangle: (0, 0) for the
    // left one and (6, 0) for the right one, whose top runs from 5 to 8.
    EXPECT_EQ(scene.target.Channel(0, 0, 0), c.clockwiseDrawn ? 1.0f : 0.0f) << c.name;
    EXPECT_EQ(scene.target.Channel(6, 0, 0), c.counterClockwiseDrawn ? 1.0f : 0.0f) << c.name;
  }
}

}  // namespace
}  // namespace pipeline
}  // namespace scanblur
