// Runs of one-line draws: HAL keeps them and draws them together over its workers, in bands
// across the lines; the pictures are REF's, drawing them one by one, bit for bit.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <utility>
#include <vector>
#include <thread>

#include "pipeline_fixture.h"
#include "platform/direct3d9/pipeline/line_runs.h"

namespace scanblur {
namespace pipeline {
namespace {

using testing::FunctionProgram;
using testing::Scene;
using testing::Texture;

constexpr UINT kSize = 256;

struct SceneVertex {
  float x, y, z, u, v;
};

// The filter's kind of program: own texel, another one (dx, dy) texels away, a weight from
// sampler 1, and constant c0: out = own + c0.x * weight * (other - own) + c0.y. Lines before
// coordinate from (u for columns, v for rows: byV) read their own texel as the other one.
std::shared_ptr<FunctionProgram> Filter(float dx, float dy, float from = 0.0f, bool byV = false) {
  return std::make_shared<FunctionProgram>(
      ShaderStage::Pixel, std::vector<ShaderSemantic>{{D3DDECLUSAGE_TEXCOORD, 0, 0}},
      std::vector<ShaderSemantic>{{D3DDECLUSAGE_COLOR, 0, 0}}, [dx, dy, from, byV](ShaderBatch& b) {
        alignas(64) float cu[kShaderLanes], cv[kShaderLanes], ou[kShaderLanes], ov[kShaderLanes];
        alignas(64) float own[4][kShaderLanes], other[4][kShaderLanes], weight[4][kShaderLanes];
        for (int lane = 0; lane < b.count; ++lane) {
          cu[lane] = b.inputs[0][0][lane] + 0.5f / kSize;  // the lines' coordinates sit on texel edges
          cv[lane] = b.inputs[0][1][lane] + 0.5f / kSize;
          const bool reads = (byV ? b.inputs[0][1][lane] : b.inputs[0][0][lane]) >= from;
          ou[lane] = cu[lane] + (reads ? dx / kSize : 0.0f);
          ov[lane] = cv[lane] + (reads ? dy / kSize : 0.0f);
        }
        SampleRequest r = {};
        r.kind = SampleKind::Tex2D;
        r.count = b.count;
        auto sample = [&](int sampler, float* u, float* v, float (*out)[kShaderLanes]) {
          r.sampler = sampler;
          r.coord[0] = u;
          r.coord[1] = v;
          for (int c = 0; c < 4; ++c) r.out[c] = out[c];
          b.sampler->Sample(r);
        };
        sample(0, cu, cv, own);
        sample(0, ou, ov, other);
        sample(1, cu, cv, weight);
        const float* k = b.constants->f[0];
        for (int c = 0; c < 4; ++c)
          for (int lane = 0; lane < b.count; ++lane)
            b.outputs[0][c][lane] = own[c][lane] + k[0] * weight[c][lane] * (other[c][lane] - own[c][lane]) + k[1];
      });
}

// A target that its sampler 0 reads, a weight texture for sampler 1, and line draws over them.
struct LineScene {
  Scene scene{kSize, kSize};
  Texture weights{D3DFMT_A32B32G32R32F, 64, 64};
  Texture otherWeights{D3DFMT_A32B32G32R32F, 64, 64};
  TextureView source;
  float constants[4][4] = {{0.75f, 0.0f, 0, 0}};
  std::shared_ptr<FunctionProgram> columnProgram, rowProgram;
  std::shared_ptr<FunctionProgram> replaced;  // a program lines may still wait to be drawn with
  const TextureView* weightView = &weights.view;
  bool reversed = false;  // lines drawn bottom to top and right to left
  uint64_t version = 0;   // the draws' state version (0: decoded on every draw)
  RECT scissor = {0, 0, static_cast<LONG>(kSize), static_cast<LONG>(kSize)};

  LineScene(float columnDx, float columnDy, float rowDx, float rowDy, float from = 0.0f)
      : columnProgram(Filter(columnDx, columnDy, from, false)), rowProgram(Filter(rowDx, rowDy, from, true)) {
    uint32_t state = 7;
    auto next = [&] {
      state = state * 1664525u + 1013904223u;
      return static_cast<float>(state >> 8) / 16777216.0f;
    };
    for (Texture* t : {&weights, &otherWeights})
      for (UINT y = 0; y < 64; ++y)
        for (UINT x = 0; x < 64; ++x) {
          float w = next();
          float rgba[4] = {w, w * w, 1 - w, 0.5f};
          t->levels[0].Write(x, y, rgba);
        }
    for (UINT y = 0; y < kSize; ++y)
      for (UINT x = 0; x < kSize; ++x) {
        float rgba[4] = {next(), next(), static_cast<float>(x) / kSize, static_cast<float>(y) / kSize};
        scene.target.Write(x, y, rgba);
      }
    source.type = D3DRTYPE_TEXTURE;
    source.format = D3DFMT_A32B32G32R32F;
    source.levelCount = 1;
    source.levels[0][0] = {kSize, kSize, 1, scene.target.Pitch(), 0, scene.target.bytes.data()};
    for (int s = 0; s < 2; ++s) {
      scene.samplerStates[s][D3DSAMP_ADDRESSU] = D3DTADDRESS_CLAMP;
      scene.samplerStates[s][D3DSAMP_ADDRESSV] = D3DTADDRESS_CLAMP;
    }
  }

  HRESULT Line(Pipeline& pipeline, bool serial, bool column, int i) {
    SceneVertex v[2];
    float at = static_cast<float>(i) / (kSize / 2), t = static_cast<float>(i) / kSize;
    if (column) {
      v[0] = {at - 1.0f, 1.0f, 0.1f, t, 0.0f};
      v[1] = {at - 1.0f, -1.0f, 0.1f, t, 1.0f};
    } else {
      v[0] = {-1.0f, 1.0f - at, 0.1f, 0.0f, t};
      v[1] = {1.0f, 1.0f - at, 0.1f, 1.0f, t};
    }
    if (reversed) std::swap(v[0], v[1]);
    DrawDescription& d = scene.Describe(D3DPT_LINELIST, 1, v, sizeof v, sizeof(SceneVertex), D3DFVF_XYZ | D3DFVF_TEX1);
    d.serial = serial;
    d.stateVersion = version;
    d.scissorRect = scissor;
    d.textures[0] = &source;
    d.textures[1] = weightView;
    d.pixelProgram = column ? columnProgram.get() : rowProgram.get();
    d.pixelConstants = {constants, 4, nullptr, 0, nullptr, 0};
    return pipeline.Draw(d);
  }

  // Every column left to right, then every row top to bottom.
  void DrawAllLines(Pipeline& pipeline, bool serial) {
    for (int column : {1, 0})
      for (int i = 0; i < static_cast<int>(kSize); ++i) ASSERT_EQ(D3D_OK, Line(pipeline, serial, column != 0, i));
  }
};

struct RunCase {
  const char* name;
  float columnDx, columnDy, rowDx, rowDy;  // where the programs read besides their own texel
  DWORD filter;                            // of sampler 0
  DWORD address;                           // of sampler 0
  float from = 0.0f;                       // lines before it read only their own texel
  bool reversed = false;
  RECT scissor = {0, 0, 0, 0};  // none when empty
};

class LineRunTest : public ::testing::TestWithParam<RunCase> {};

// Both passes in runs over 1, 2, 3 and 7 workers, against REF. Programs that read another
// worker's band (below along a column, a bilinear footprint over a band's edge, a wrap to the
// far edge, or so only from the 205th line on, when the workers have drawn most of the run, or
// within a scissor rectangle) draw the run again in order and still give REF's picture.
TEST_P(LineRunTest, PicturesEqualRef) {
  const RunCase& c = GetParam();
  auto render = [&](WorkerPool* pool) {
    LineScene s(c.columnDx, c.columnDy, c.rowDx, c.rowDy, c.from);
    s.reversed = c.reversed;
    if (c.scissor.right > c.scissor.left) {
      s.scene.renderStates[D3DRS_SCISSORTESTENABLE] = TRUE;
      s.scissor = c.scissor;
    }
    s.scene.samplerStates[0][D3DSAMP_MINFILTER] = s.scene.samplerStates[0][D3DSAMP_MAGFILTER] = c.filter;
    s.scene.samplerStates[0][D3DSAMP_ADDRESSU] = s.scene.samplerStates[0][D3DSAMP_ADDRESSV] = c.address;
    Pipeline pipeline(pool);
    pipeline.DeferLineRuns(true);
    s.DrawAllLines(pipeline, pool == nullptr);
    EXPECT_EQ(pool != nullptr, pipeline.HasDeferredWork()) << "HAL keeps the rows' run; REF draws one by one";
    pipeline.Flush();
    EXPECT_FALSE(pipeline.HasDeferredWork());
    return s.scene.target.bytes;
  };
  testing::Bytes ref = render(nullptr);
  for (int workers : {1, 2, 3, 7}) {
    WorkerPool pool(workers);
    EXPECT_TRUE(render(&pool) == ref) << c.name << " with " << workers << " workers";
  }
}

INSTANTIATE_TEST_SUITE_P(
    LineRuns, LineRunTest,
    ::testing::Values(RunCase{"ReadThePreviousLine", -1, 0, 0, -1, D3DTEXF_POINT, D3DTADDRESS_CLAMP},
                      RunCase{"ReadTheNextLine", 1, 0, 0, 1, D3DTEXF_POINT, D3DTADDRESS_CLAMP},
                      RunCase{"ReadFarAlongTheLine", 0, 40, 40, 0, D3DTEXF_POINT, D3DTADDRESS_CLAMP},
                      RunCase{"BilinearOverTheBandEdge", -1, 0.5f, 0.5f, -1, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP},
                      RunCase{"WrapToTheFarEdge", 0, -1, -1, 0, D3DTEXF_POINT, D3DTADDRESS_WRAP},
                      RunCase{"ReadAcrossBandsLateInTheRun", 0, 40, 40, 0, D3DTEXF_POINT, D3DTADDRESS_CLAMP, 0.8f},
                      RunCase{"ReversedLinesReadWhatTheyWrote", 0, 1, 1, 0, D3DTEXF_POINT, D3DTADDRESS_CLAMP, 0, true},
                      RunCase{"ReversedLinesReadAhead", 0, -3, -3, 0, D3DTEXF_POINT, D3DTADDRESS_CLAMP, 0, true},
                      // The bands cut a rectangle away from the target's edges; what is put back
                      // must be each band's part of it.
                      RunCase{"ReadAcrossBandsInAScissorRectangle", 0, 40, 40, 0, D3DTEXF_POINT, D3DTADDRESS_CLAMP, 0.75f,
                              false, {40, 24, 232, 200}},
                      RunCase{"ReadTheNextLineInAScissorRectangle", 1, 0, 0, 1, D3DTEXF_POINT, D3DTADDRESS_CLAMP, 0,
                              false, {40, 24, 232, 200}}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

struct ChangeCase {
  const char* name;
  std::function<void(LineScene&)> change;
};

class LineRunChangeTest : public ::testing::TestWithParam<ChangeCase> {};

// A change of state between two lines ends the run: the lines before it keep what they were
// drawn with, even when the change is made in place in the arrays the draws point to.
TEST_P(LineRunChangeTest, ChangeBetweenLinesKeepsTheOrder) {
  const ChangeCase& c = GetParam();
  auto render = [&](WorkerPool* pool) {
    LineScene s(-1, 0, 0, -1);
    Pipeline pipeline(pool);
    pipeline.DeferLineRuns(true);
    for (int i = 0; i < static_cast<int>(kSize); ++i) {
      if (i == static_cast<int>(kSize) / 2) c.change(s);
      EXPECT_EQ(D3D_OK, s.Line(pipeline, pool == nullptr, true, i));
    }
    pipeline.Flush();
    return s.scene.target.bytes;
  };
  testing::Bytes ref = render(nullptr);
  for (int workers : {1, 3}) {
    WorkerPool pool(workers);
    EXPECT_TRUE(render(&pool) == ref) << c.name << " with " << workers << " workers";
  }
}

INSTANTIATE_TEST_SUITE_P(
    LineRuns, LineRunChangeTest,
    ::testing::Values(ChangeCase{"PixelConstant", [](LineScene& s) { s.constants[0][1] = 0.25f; }},
                      ChangeCase{"Texture", [](LineScene& s) { s.weightView = &s.otherWeights.view; }},
                      ChangeCase{"SamplerState",
                                 [](LineScene& s) { s.scene.samplerStates[1][D3DSAMP_MAGFILTER] = D3DTEXF_LINEAR; }},
                      ChangeCase{"RenderState",
                                 [](LineScene& s) { s.scene.renderStates[D3DRS_COLORWRITEENABLE] = D3DCOLORWRITEENABLE_RED; }},
                      ChangeCase{"Program", [](LineScene& s) {
                                   s.replaced = s.columnProgram;
                                   s.columnProgram = Filter(0, 3);
                                 }}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

struct FlushPointCase {
  const char* name;
  // Done between two lines of a run the workers are drawing. completes: afterwards the target
  // shows the lines before it (the pipeline's flush points), compared with REF then and there.
  std::function<void(LineScene&, Pipeline&, WorkerPool*)> between;
  bool completes;
};

// A triangle with the row program over the top left corner.
void DrawTriangle(LineScene& s, Pipeline& pipeline, bool serial) {
  SceneVertex triangle[3] = {{-1, 0, 0.1f, 0, 0.5f}, {-1, 1, 0.1f, 0, 0}, {0, 1, 0.1f, 0.5f, 0}};
  DrawDescription& d = s.scene.Describe(D3DPT_TRIANGLELIST, 1, triangle, sizeof triangle, sizeof(SceneVertex),
                                        D3DFVF_XYZ | D3DFVF_TEX1);
  d.serial = serial;
  d.textures[0] = &s.source;
  d.textures[1] = s.weightView;
  d.pixelProgram = s.rowProgram.get();
  d.pixelConstants = {s.constants, 4, nullptr, 0, nullptr, 0};
  EXPECT_EQ(D3D_OK, pipeline.Draw(d));
}

class LineRunFlushPointTest : public ::testing::TestWithParam<FlushPointCase> {};

// The workers draw a run while it grows; a flush point in the middle waits for every line
// before it, and the lines after it start a new run. Pictures are REF's at the flush point and
// at the end.
TEST_P(LineRunFlushPointTest, LinesBeforeTheFlushPointAreDrawn) {
  const FlushPointCase& c = GetParam();
  auto render = [&](WorkerPool* pool, testing::Bytes* atPoint) {
    LineScene s(-1, 0, 0, -1);
    Pipeline pipeline(pool);
    pipeline.DeferLineRuns(true);
    for (int i = 0; i < static_cast<int>(kSize); ++i) {
      if (i == 150) {
        c.between(s, pipeline, pool);
        // Only a flush point makes the target safe to read while the workers draw the run.
        if (c.completes) *atPoint = s.scene.target.bytes;
      }
      EXPECT_EQ(D3D_OK, s.Line(pipeline, pool == nullptr, true, i));
    }
    pipeline.Flush();
    return s.scene.target.bytes;
  };
  testing::Bytes refAtPoint, atPoint;
  testing::Bytes ref = render(nullptr, &refAtPoint);
  for (int workers : {2, 5}) {
    WorkerPool pool(workers);
    EXPECT_TRUE(render(&pool, &atPoint) == ref) << c.name << " with " << workers << " workers";
    if (c.completes) {
      EXPECT_TRUE(atPoint == refAtPoint) << c.name << " with " << workers << " workers, at the point";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    LineRuns, LineRunFlushPointTest,
    ::testing::Values(
        FlushPointCase{"Flush", [](LineScene&, Pipeline& p, WorkerPool*) { p.Flush(); }, true},
        FlushPointCase{"DeferralTurnedOff",
                       [](LineScene&, Pipeline& p, WorkerPool*) {
                         p.DeferLineRuns(false);
                         p.DeferLineRuns(true);
                       },
                       true},
        FlushPointCase{"Clear",
                       [](LineScene& s, Pipeline& p, WorkerPool* pool) {
                         ClearDescription clear;
                         clear.serial = pool == nullptr;
                         clear.renderTargets[0] = s.scene.target.View();
                         clear.viewport = {0, 0, kSize, kSize, 0.0f, 1.0f};
                         D3DRECT rect = {10, 20, 200, 60};
                         clear.rects = &rect;
                         clear.rectCount = 1;
                         clear.flags = D3DCLEAR_TARGET;
                         clear.color = 0xFF336699;
                         EXPECT_EQ(D3D_OK, p.Clear(clear));
                       },
                       true},
        FlushPointCase{"Triangle", [](LineScene& s, Pipeline& p, WorkerPool* pool) { DrawTriangle(s, p, pool == nullptr); },
                       true},
        // Another pipeline on the same workers: its draw completes this run first.
        FlushPointCase{"AnotherPipelineOnThePool",
                       [](LineScene&, Pipeline&, WorkerPool* pool) {
                         LineScene other(-1, 0, 0, -1);
                         Pipeline second(pool);
                         second.DeferLineRuns(true);
                         for (int i = 0; i < 40; ++i) EXPECT_EQ(D3D_OK, other.Line(second, pool == nullptr, false, i));
                         DrawTriangle(other, second, pool == nullptr);
                         LineScene alone(-1, 0, 0, -1);
                         Pipeline third(nullptr);
                         for (int i = 0; i < 40; ++i) EXPECT_EQ(D3D_OK, alone.Line(third, true, false, i));
                         DrawTriangle(alone, third, true);
                         EXPECT_TRUE(other.scene.target.bytes == alone.scene.target.bytes);
                       },
                       false},
        // Workers that find no new line for a while leave the rest of the run to its flush.
        FlushPointCase{"PauseBetweenLines",
                       [](LineScene&, Pipeline&, WorkerPool*) { std::this_thread::sleep_for(std::chrono::milliseconds(5)); },
                       false}),
    [](const ::testing::TestParamInfo<FlushPointCase>& info) { return std::string(info.param.name); });

// With one worker the split between the caller's band and the worker's follows the times of
// the runs before: frame after frame, whatever the split, the picture is REF's, also with a
// scissor rectangle whose edges are off the bands' alignment and with programs that read
// across the bands.
TEST(LineRuns, FrameAfterFrameOnTwoThreads) {
  struct Case {
    const char* name;
    float columnDx, columnDy, rowDx, rowDy;
    RECT scissor;
  };
  const Case cases[] = {{"previous line", -1, 0, 0, -1, {0, 0, 0, 0}},
                        {"previous line in a scissor rectangle", -1, 0, 0, -1, {40, 24, 232, 200}},
                        {"across the bands", 0, 40, 40, 0, {0, 0, 0, 0}}};
  constexpr int kFrames = 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto render = [&](WorkerPool* pool) {
      LineScene s(c.columnDx, c.columnDy, c.rowDx, c.rowDy);
      if (c.scissor.right > c.scissor.left) {
        s.scene.renderStates[D3DRS_SCISSORTESTENABLE] = TRUE;
        s.scissor = c.scissor;
      }
      Pipeline pipeline(pool);
      pipeline.DeferLineRuns(true);
      std::vector<testing::Bytes> frames;
      for (int frame = 0; frame < kFrames; ++frame) {
        s.DrawAllLines(pipeline, pool == nullptr);
        pipeline.Flush();
        frames.push_back(s.scene.target.bytes);
      }
      return frames;
    };
    const std::vector<testing::Bytes> ref = render(nullptr);
    WorkerPool pool(2);
    const std::vector<testing::Bytes> hal = render(&pool);
    for (int frame = 0; frame < kFrames; ++frame) EXPECT_TRUE(hal[frame] == ref[frame]) << "frame " << frame;
  }
}

// A pipeline destroyed while its run is drawn drops the rest of it and leaves the workers free
// for the next pipeline.
TEST(LineRuns, DestroyedWhileTheWorkersDrawARun) {
  WorkerPool pool(3);
  {
    LineScene s(-1, 0, 0, -1);
    Pipeline pipeline(&pool);
    pipeline.DeferLineRuns(true);
    for (int i = 0; i < static_cast<int>(kSize); ++i) EXPECT_EQ(D3D_OK, s.Line(pipeline, false, true, i));
  }
  auto render = [](WorkerPool* pool) {
    LineScene s(-1, 0, 0, -1);
    Pipeline pipeline(pool);
    pipeline.DeferLineRuns(true);
    s.DrawAllLines(pipeline, pool == nullptr);
    pipeline.Flush();
    return s.scene.target.bytes;
  };
  EXPECT_TRUE(render(&pool) == render(nullptr));
}

// A switch to another target between two lines: each target gets its own lines, in order.
TEST(LineRuns, AnotherTargetEndsTheRun) {
  auto render = [](WorkerPool* pool) {
    LineScene s(-1, 0, 0, -1);
    testing::Surface second(D3DFMT_A32B32G32R32F, kSize, kSize);
    Pipeline pipeline(pool);
    pipeline.DeferLineRuns(true);
    for (int i = 0; i < static_cast<int>(kSize); ++i) {
      if (i == 100) std::swap(s.scene.target, second);  // the source view stays on the first
      EXPECT_EQ(D3D_OK, s.Line(pipeline, pool == nullptr, true, i));
    }
    pipeline.Flush();
    testing::Bytes both = s.scene.target.bytes;
    both.insert(both.end(), second.bytes.begin(), second.bytes.end());
    return both;
  };
  testing::Bytes ref = render(nullptr);
  WorkerPool pool(3);
  EXPECT_TRUE(render(&pool) == ref);
}

// More lines than a run holds: the run is drawn when full and a new one starts, from a state
// decoded for the line or kept from the lines before it (one version for all), with programs
// that read within the band and across it.
TEST(LineRuns, MoreLinesThanARunHolds) {
  const int passes = LineRuns::kMaxLines / kSize + 2;
  struct Case {
    const char* name;
    float dx, dy;
    uint64_t version;
  };
  const Case cases[] = {{"left, decoded per line", -1, 0, 0},
                        {"left, one version", -1, 0, 5},
                        {"below, decoded per line", 0, 1, 0},
                        {"below, one version", 0, 1, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto render = [&](WorkerPool* pool) {
      LineScene s(c.dx, c.dy, 0, -1);
      s.version = c.version;
      Pipeline pipeline(pool);
      pipeline.DeferLineRuns(true);
      for (int pass = 0; pass < passes; ++pass)
        for (int i = 0; i < static_cast<int>(kSize); ++i) EXPECT_EQ(D3D_OK, s.Line(pipeline, pool == nullptr, true, i));
      pipeline.Flush();
      return s.scene.target.bytes;
    };
    testing::Bytes ref = render(nullptr);
    WorkerPool pool(2);
    EXPECT_TRUE(render(&pool) == ref);
  }
}

// Lines that do not sample their target, of either direction, with a triangle between them.
TEST(LineRuns, LinesThatDoNotSampleTheirTarget) {
  auto render = [](WorkerPool* pool) {
    LineScene s(0, 0, 0, 0);
    s.source.levels[0][0].bits = s.otherWeights.levels[0].bytes.data();  // not the target
    s.source.levels[0][0].width = s.source.levels[0][0].height = 64;
    s.source.levels[0][0].rowPitch = s.otherWeights.levels[0].Pitch();
    s.scene.renderStates[D3DRS_ALPHABLENDENABLE] = TRUE;  // reads each pixel's own texel
    s.scene.renderStates[D3DRS_SRCBLEND] = D3DBLEND_SRCALPHA;
    s.scene.renderStates[D3DRS_DESTBLEND] = D3DBLEND_INVSRCALPHA;
    Pipeline pipeline(pool);
    pipeline.DeferLineRuns(true);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(D3D_OK, s.Line(pipeline, pool == nullptr, i % 50 < 25, (i * 37) % kSize));
    SceneVertex triangle[3] = {{-1, -1, 0.1f, 0, 1}, {-1, 1, 0.1f, 0, 0}, {1, 1, 0.1f, 1, 0}};
    DrawDescription& d = s.scene.Describe(D3DPT_TRIANGLELIST, 1, triangle, sizeof triangle, sizeof(SceneVertex),
                                          D3DFVF_XYZ | D3DFVF_TEX1);
    d.serial = pool == nullptr;
    d.textures[0] = &s.source;
    d.textures[1] = s.weightView;
    d.pixelProgram = s.rowProgram.get();
    d.pixelConstants = {s.constants, 4, nullptr, 0, nullptr, 0};
    EXPECT_EQ(D3D_OK, pipeline.Draw(d));
    for (int i = 0; i < 50; ++i) EXPECT_EQ(D3D_OK, s.Line(pipeline, pool == nullptr, false, i * 5));
    pipeline.Flush();
    return s.scene.target.bytes;
  };
  testing::Bytes ref = render(nullptr);
  WorkerPool pool(3);
  EXPECT_TRUE(render(&pool) == ref);
}

}  // namespace
}  // namespace pipeline
}  // namespace scanblur
