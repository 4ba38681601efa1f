// Whole blocks of a triangle rejected early by depth: HAL skips blocks the depth test would
// fail everywhere in, REF tests every pixel; both must leave the same target and depth.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/direct3d9/pipeline/depth_bounds.h"
#include "platform/direct3d9/pipeline/vector_width.h"
#include "pipeline_fixture.h"

namespace scanblur {
namespace pipeline {
namespace {

using testing::Scene;
using testing::ScreenVertex;
using testing::kScreenFvf;

constexpr UINT kWidth = 61, kHeight = 45;  // odd sizes: blocks cut short at the edges

struct Pictures {
  testing::Bytes afterRedraw;  // target after the same plane is drawn a second time
  testing::Bytes final;        // target and depth after the crossing triangles
};

void Draw(Pipeline& pipeline, Scene& scene, const std::vector<ScreenVertex>& v, bool serial) {
  DrawDescription& d = scene.Describe(D3DPT_TRIANGLELIST, static_cast<UINT>(v.size() / 3), v.data(),
                                      static_cast<UINT>(v.size() * sizeof(ScreenVertex)), sizeof(ScreenVertex), kScreenFvf);
  d.serial = serial;
  EXPECT_EQ(pipeline.Draw(d), D3D_OK);
}

std::vector<ScreenVertex> Recolored(std::vector<ScreenVertex> v, DWORD color) {
  for (ScreenVertex& s : v) s.color = color;
  return v;
}

// Planes over the whole target written with ALWAYS, the same plane again under func,
// then triangles that cross it (steeper, flat, small) under func.
Pictures Render(WorkerPool* pool, bool serial, D3DFORMAT format, DWORD func, bool write) {
  Scene scene(kWidth, kHeight);
  scene.AddDepth(format);
  // D24 formats: a pattern in the low byte (stencil or padding), which depth writes keep.
  if (BytesPerTexel(format) == 4)
    for (UINT y = 0; y < kHeight; ++y)
      for (UINT x = 0; x < kWidth; ++x) scene.depth.At(x, y)[0] = static_cast<BYTE>(x * 37 + y * 11);
  float black[4] = {0, 0, 0, 1};
  scene.target.Fill(black);
  DWORD* rs = scene.renderStates;
  rs[D3DRS_CULLMODE] = D3DCULL_NONE;
  scene.stageStates[0][D3DTSS_COLOROP] = D3DTOP_SELECTARG1;
  scene.stageStates[0][D3DTSS_COLORARG1] = D3DTA_DIFFUSE;
  scene.stageStates[0][D3DTSS_ALPHAOP] = D3DTOP_SELECTARG1;
  scene.stageStates[0][D3DTSS_ALPHAARG1] = D3DTA_DIFFUSE;
  const float w = static_cast<float>(kWidth), h = static_cast<float>(kHeight);
  // Cells of a grid over the target, each two triangles: steep, flat, or so nearly flat that a
  // block's depths differ from the plane's exact extremes by rounding alone, around a step of
  // the depth keys (24-bit steps, which the 16-bit ones are multiples of nearly).
  std::vector<ScreenVertex> plane;
  uint32_t seed = 11;
  auto random = [&] {
    seed = seed * 1103515245u + 12345u;
    return ((seed >> 8) & 0xFFFF) / 65535.0f;
  };
  const int columns = 5, rows = 4;
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < columns; ++i) {
      float x0 = i == 0 ? -2.5f : w * i / columns + 0.3f, x1 = i == columns - 1 ? w + 2.5f : w * (i + 1) / columns + 0.3f;
      float y0 = j == 0 ? -2.5f : h * j / rows + 0.3f, y1 = j == rows - 1 ? h + 2.5f : h * (j + 1) / rows + 0.3f;
      float z[4];
      int kind = (i + j) % 3;
      float base = (std::floor(random() * 16777215.0f) + 0.5f) / 16777215.0f;
      for (float& c : z) {
        if (kind == 0) c = 0.2f + 0.6f * random();                      // steep
        else if (kind == 1) c = base;                                   // flat
        else c = base + (random() - 0.5f) * 4.0f / 16777215.0f;         // within a few key steps
      }
      ScreenVertex a = {x0, y0, z[0], 1, 0, 0, 0}, b = {x1, y0, z[1], 1, 0, 0, 0};
      ScreenVertex c = {x1, y1, z[2], 1, 0, 0, 0}, d = {x0, y1, z[3], 1, 0, 0, 0};
      plane.insert(plane.end(), {a, b, c, a, c, d});
    }
  Pipeline pipeline(pool);
  rs[D3DRS_ZFUNC] = D3DCMP_ALWAYS;
  Draw(pipeline, scene, Recolored(plane, 0xFFFF0000), serial);
  rs[D3DRS_ZFUNC] = func;
  rs[D3DRS_ZWRITEENABLE] = write;
  Draw(pipeline, scene, Recolored(plane, 0xFF00FF00), serial);
  Pictures out;
  out.afterRedraw = scene.target.bytes;
  const std::vector<ScreenVertex> crossing = {
      {0.5f, 0.5f, 0.95f, 1, 0xFF0000FF, 0, 0},   {w - 0.5f, 3.5f, 0.05f, 1, 0xFF0000FF, 0, 0},
      {9.5f, h - 0.5f, 0.9f, 1, 0xFF0000FF, 0, 0},  {2.0f, 30.0f, 0.5f, 1, 0xFFFFFF00, 0, 0},
      {58.0f, 26.0f, 0.5f, 1, 0xFFFFFF00, 0, 0},    {31.0f, 44.0f, 0.5f, 1, 0xFFFFFF00, 0, 0},
      {17.2f, 9.1f, 0.38f, 1, 0xFF00FFFF, 0, 0},    {22.9f, 12.3f, 0.41f, 1, 0xFF00FFFF, 0, 0},
      {16.1f, 15.8f, 0.45f, 1, 0xFF00FFFF, 0, 0},   {40.0f, 20.0f, 1.0f, 1, 0xFFFF00FF, 0, 0},
      {60.0f, 20.0f, 0.0f, 1, 0xFFFF00FF, 0, 0},    {50.0f, 40.0f, 0.5f, 1, 0xFFFF00FF, 0, 0}};
  Draw(pipeline, scene, crossing, serial);
  out.final = scene.target.bytes;
  out.final.insert(out.final.end(), scene.depth.bytes.begin(), scene.depth.bytes.end());
  return out;
}

// Pixels of the target holding the colour (r, g, b).
size_t CountColor(const testing::Bytes& target, float r, float g, float b) {
  size_t n = 0;
  for (size_t i = 0; i < size_t(kWidth) * kHeight; ++i) {
    float rgba[4];
    std::memcpy(rgba, &target[16 * i], 16);
    n += rgba[0] == r && rgba[1] == g && rgba[2] == b;
  }
  return n;
}

struct DepthCase {
  const char* name;
  D3DFORMAT format;
  DWORD func;
  bool redrawPasses;  // a pixel at the very depth it holds passes the test
  bool write = true;  // the redraw and the crossing triangles write depth
};

class DepthBoundsTest : public ::testing::TestWithParam<DepthCase> {};

TEST_P(DepthBoundsTest, BatchedDrawMatchesReference) {
  const DepthCase& c = GetParam();
  Pictures reference = Render(nullptr, true, c.format, c.func, c.write);
  // The plane drawn again at the depths it wrote: all of it or none of it.
  EXPECT_EQ(CountColor(reference.afterRedraw, 0, 1, 0), c.redrawPasses ? size_t(kWidth) * kHeight : 0u);
  // Rows tested two at a time in sixteen lanes where the processor has them, and eight.
  for (int lanes : {16, 8}) {
    LimitRuntimeVectorLanes(lanes);
    for (int threads : {1, 2, 5}) {
      WorkerPool pool(threads);
      Pictures hal = Render(&pool, false, c.format, c.func, c.write);
      EXPECT_TRUE(hal.afterRedraw == reference.afterRedraw) << threads << " threads, " << lanes << " lanes";
      EXPECT_TRUE(hal.final == reference.final) << threads << " threads, " << lanes << " lanes";
    }
  }
  LimitRuntimeVectorLanes(16);
}

INSTANTIATE_TEST_SUITE_P(
    Functions, DepthBoundsTest,
    ::testing::Values(DepthCase{"LessEqualD16", D3DFMT_D16, D3DCMP_LESSEQUAL, true},
                      DepthCase{"LessD16", D3DFMT_D16, D3DCMP_LESS, false},
                      DepthCase{"EqualD16", D3DFMT_D16, D3DCMP_EQUAL, true},
                      DepthCase{"GreaterD16", D3DFMT_D16, D3DCMP_GREATER, false},
                      DepthCase{"GreaterEqualD16", D3DFMT_D16, D3DCMP_GREATEREQUAL, true},
                      DepthCase{"NeverD16", D3DFMT_D16, D3DCMP_NEVER, false},
                      DepthCase{"NotEqualD16", D3DFMT_D16, D3DCMP_NOTEQUAL, false},
                      DepthCase{"LessEqualD16WithoutWrites", D3DFMT_D16, D3DCMP_LESSEQUAL, true, false},
                      DepthCase{"GreaterD16WithoutWrites", D3DFMT_D16, D3DCMP_GREATER, false, false},
                      DepthCase{"LessEqualD24S8", D3DFMT_D24S8, D3DCMP_LESSEQUAL, true},
                      DepthCase{"LessD24X8", D3DFMT_D24X8, D3DCMP_LESS, false},
                      DepthCase{"GreaterEqualD24S8", D3DFMT_D24S8, D3DCMP_GREATEREQUAL, true},
                      DepthCase{"EqualD24S8", D3DFMT_D24S8, D3DCMP_EQUAL, true},
                      DepthCase{"GreaterD24X4S4", D3DFMT_D24X4S4, D3DCMP_GREATER, false},
                      DepthCase{"NotEqualD24X8", D3DFMT_D24X8, D3DCMP_NOTEQUAL, false},
                      DepthCase{"LessEqualD24S8WithoutWrites", D3DFMT_D24S8, D3DCMP_LESSEQUAL, true, false}),
    [](const ::testing::TestParamInfo<DepthCase>& info) { return info.param.name; });

// The bound of a block must allow for the pixels' float rounding: a pixel's depth is
// q0 + gx * dx + gy * dy rounded after each step, so two terms of 0.4 ulp each leave q0 as it
// is, while the exact extreme (0.8 ulp away) rounds to the next float, and that float can lie
// across a key step. Bounds without the rounding margin called such blocks hidden, although
// every pixel in them passes at the depth it holds.
TEST(DepthBounds, BlockBoundsAllowForThePixelsRounding) {
  struct Case {
    const char* name;
    DWORD func;
    bool low;  // the plane's low end grazes the stored keys (else its high end)
  } cases[] = {{"LessEqualAtTheLowEnd", D3DCMP_LESSEQUAL, true}, {"GreaterEqualAtTheHighEnd", D3DCMP_GREATEREQUAL, false}};
  constexpr uint32_t kKey = 40000;
  // Below: the largest float whose key is kKey - 1; above: the next float, whose key is kKey.
  float below = (kKey - 0.5f) / 65535.0f;
  while (QuantizeDepth16(below) >= kKey) below = std::nextafter(below, 0.0f);
  while (QuantizeDepth16(std::nextafter(below, 1.0f)) < kKey) below = std::nextafter(below, 1.0f);
  const float above = std::nextafter(below, 1.0f);
  const float ulp = above - below;
  ASSERT_EQ(QuantizeDepth16(below), kKey - 1);
  ASSERT_EQ(QuantizeDepth16(above), kKey);
  for (const Case& c : cases) {
    // The block at (0, 0)..(8, 8) lies 1000 pixels from the primitive's origin on both axes.
    const float q0 = c.low ? below : above;
    const float g = (c.low ? 0.4f : -0.4f) * ulp / 1000.0f;
    const float planes[3] = {q0, g, g};
    Primitive p = {};
    p.kind = PrimitiveKind::Triangle;
    p.x0 = p.y0 = -1000.0f;
    p.planes = 0;
    // Every pixel of the block computes q0 (as QuadDepth and ShadeBatch do), and stores its key.
    std::vector<uint16_t> depth(8 * 8);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        float z = planes[0] + planes[1] * (static_cast<float>(x) - p.x0) + planes[2] * (static_cast<float>(y) - p.y0);
        ASSERT_EQ(z, q0) << c.name;
        depth[8 * y + x] = static_cast<uint16_t>(QuantizeDepth16(z));
      }
    DrawState state;
    state.earlyDepth = state.depthTest = true;
    state.depthFunc = c.func;
    state.depthStencil = {D3DFMT_D16, 8, 8, 16, reinterpret_cast<BYTE*>(depth.data())};
    DepthBounds bounds;
    bounds.Begin(state);
    ASSERT_TRUE(bounds.Active()) << c.name;
    bounds.SetTriangle(p, planes);
    EXPECT_FALSE(bounds.Hidden(0, 0, 8, 8)) << c.name;
  }
}

// Blocks behind (or in front of) what the surface holds are found hidden under each function,
// whole 8-wide blocks and narrower ones, 16- and 24-bit keys alike; a block with one stored key
// that lets the triangle through is not hidden. (At the very depth stored, the bounds' rounding
// margin keeps LESS and GREATER from calling a block hidden: nothing to assert there.)
TEST(DepthBounds, BlocksTheTestFailsEverywhereAreHidden) {
  struct Case {
    const char* name;
    DWORD func;
    float z;  // the triangle's constant depth; the surface holds 0.5
    bool hidden;
  } cases[] = {{"LessBehind", D3DCMP_LESS, 0.75f, true},          {"LessInFront", D3DCMP_LESS, 0.25f, false},
               {"LessEqualAtTheSameDepth", D3DCMP_LESSEQUAL, 0.5f, false},
               {"LessEqualBehind", D3DCMP_LESSEQUAL, 0.75f, true}, {"GreaterInFront", D3DCMP_GREATER, 0.25f, true},
               {"GreaterBehind", D3DCMP_GREATER, 0.75f, false},
               {"GreaterEqualAtTheSameDepth", D3DCMP_GREATEREQUAL, 0.5f, false},
               {"GreaterEqualInFront", D3DCMP_GREATEREQUAL, 0.25f, true}, {"EqualElsewhere", D3DCMP_EQUAL, 0.75f, true},
               {"EqualAtTheSameDepth", D3DCMP_EQUAL, 0.5f, false}};
  struct Rect {
    int x0, y0, x1, y1;
  } rects[] = {{8, 0, 16, 8}, {3, 1, 6, 7}};
  for (D3DFORMAT format : {D3DFMT_D16, D3DFMT_D24S8}) {
    const UINT bytes = BytesPerTexel(format);
    testing::Bytes depth(16 * 8 * bytes);
    for (UINT i = 0; i < 16 * 8; ++i) EncodeDepth(format, 0.5f, &depth[i * bytes]);
    for (const Case& c : cases)
      for (const Rect& r : rects) {
        DrawState state;
        state.earlyDepth = state.depthTest = true;
        state.depthFunc = c.func;
        state.depthStencil = {format, 16, 8, static_cast<INT>(16 * bytes), depth.data()};
        DepthBounds bounds;
        bounds.Begin(state);
        ASSERT_TRUE(bounds.Active()) << c.name;
        const float planes[3] = {c.z, 0.0f, 0.0f};
        Primitive p = {};
        p.kind = PrimitiveKind::Triangle;
        bounds.SetTriangle(p, planes);
        EXPECT_EQ(bounds.Hidden(r.x0, r.y0, r.x1, r.y1), c.hidden) << c.name << " " << format << " x0 " << r.x0;
        if (c.func == D3DCMP_EQUAL) continue;
        // One stored key far enough in front or behind to let the triangle pass there: at the
        // rectangle's first pixel or at its last.
        for (int at : {r.y0 * 16 + r.x0, (r.y1 - 1) * 16 + (r.x1 - 1)}) {
          testing::Bytes saved = depth;
          EncodeDepth(format, c.func == D3DCMP_LESS || c.func == D3DCMP_LESSEQUAL ? 1.0f : 0.0f, &depth[at * bytes]);
          EXPECT_FALSE(bounds.Hidden(r.x0, r.y0, r.x1, r.y1)) << c.name << " " << format << " at " << at;
          depth = saved;
        }
      }
  }
}

}  // namespace
}  // namespace pipeline
}  // namespace scanblur
