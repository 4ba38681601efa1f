// Whole requests of many lanes: a lane's texel must not depend on its neighbours (the wide
// loops and the per-lane rules give the same bits, as HAL batches and REF's single pixels need),
// must match a plain reference of the sampling arithmetic, and lanes that were not asked for
// stay unwritten, whatever mix of inside, edge, outside and not-a-number coordinates a request holds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "pipeline_fixture.h"
#include "platform/direct3d9/pipeline/draw_state.h"
#include "platform/direct3d9/pipeline/texture_sampler.h"

namespace scanblur {
namespace pipeline {
namespace {

using testing::Scene;
using testing::Texture;

// Floor with a defined result for all inputs: not-a-number gives 0, and values beyond 2^30 either
// way, infinities included, are held at that limit. The limit keeps the cast to int in range and
// leaves room for the x0 + 1 that bilinear sampling adds.
int Floor(float x) {
  if (x != x) return 0;
  if (x <= -1073741824.0f) return -1073741824;
  if (x >= 1073741824.0f) return 1073741824;
  return static_cast<int>(std::floor(x));
}

// Texel index under an address mode, -1 for the border.
int AddressOf(int i, int size, DWORD mode) {
  if (i >= 0 && i < size) return i;
  switch (mode) {
    // The remainder keeps the sign of i in C++, so a second one is needed for negative indexes:
    // with size 16, -1 gives -1, then 15.
    case D3DTADDRESS_WRAP: return ((i % size) + size) % size;
    case D3DTADDRESS_MIRROR: {
      // The pattern repeats every two sizes, its second half running backwards. With size 8, index
      // 8 gives m = 8 and texel 7, and index -1 gives m = 15 and texel 0, so the edge texel
      // appears twice in a row.
      int m = ((i % (2 * size)) + 2 * size) % (2 * size);
      return m < size ? m : 2 * size - 1 - m;
    }
    case D3DTADDRESS_BORDER: return -1;
    default: return i < 0 ? 0 : size - 1;
  }
}

// One-texel-at-a-time sampling of level 0, written for plainness rather than speed, that the tests
// hold the sampler's results against. Both axes use the same address mode.
struct Reference {
  const Texture* texture;
  DWORD address;
  float border[4];
  // Texels (copyX, y) read from copy instead where copy is set.
  int copyX = -1;
  const std::vector<float>* copy = nullptr;

  // Resolves the address first, then picks the source: the border colour, the copy, or the level's
  // own bytes decoded to RGBA floats. An index that clamps or wraps into the copied column
  // therefore reads the copy too.
  void Texel(int x, int y, float out[4]) const {
    const testing::Surface& level = texture->levels[0];
    int ix = AddressOf(x, static_cast<int>(level.width), address);
    int iy = AddressOf(y, static_cast<int>(level.height), address);
    // One axis outside is enough to give the border colour, even when the other axis is inside.
    if (ix < 0 || iy < 0) {
      std::memcpy(out, border, 16);
      return;
    }
    if (copy && ix == copyX) {
      // The copy holds a single column, one RGBA texel of 16 bytes per row, so the row alone picks
      // the entry.
      std::memcpy(out, &(*copy)[static_cast<size_t>(iy) * 4], 16);
      return;
    }
    const BYTE* p = level.bytes.data() + static_cast<size_t>(iy) * level.Pitch() + static_cast<size_t>(ix) * BytesPerTexel(level.format);
    if (level.format == D3DFMT_A32B32G32R32F) {
      std::memcpy(out, p, 16);
      return;
    }
    if (BytesPerTexel(level.format) == 2) {  // 4 bits a channel
      uint16_t t;
      std::memcpy(&t, p, 2);
      // Red is in bits 8..11, green in 4..7 and blue in 0..3, so 0xF840 gives 8/15, 4/15 and 0,
      // with 15/15 as alpha from the top four bits.
      for (int c = 0; c < 3; ++c) out[c] = ((t >> (8 - 4 * c)) & 0xF) / 15.0f;
      out[3] = level.format == D3DFMT_X4R4G4B4 ? 1.0f : (t >> 12) / 15.0f;
      return;
    }
    uint32_t v;
    std::memcpy(&v, p, 4);
    out[0] = ((v >> 16) & 0xFF) * (1.0f / 255.0f);
    out[1] = ((v >> 8) & 0xFF) * (1.0f / 255.0f);
    out[2] = (v & 0xFF) * (1.0f / 255.0f);
    // The X formats ignore the stored top bits and read as opaque; the test fills those bits with
    // random data, so using them by mistake would show.
    out[3] = level.format == D3DFMT_X8R8G8B8 ? 1.0f : (v >> 24) * (1.0f / 255.0f);
  }

  void Sample(DWORD filter, float u, float v, float out[4]) const {
    float fu = u * static_cast<float>(texture->levels[0].width);
    float fv = v * static_cast<float>(texture->levels[0].height);
    if (filter != D3DTEXF_LINEAR) {
      Texel(Floor(fu), Floor(fv), out);
      return;
    }
    // Texel centres lie at half units, so the shift makes a coordinate on a centre give weight 0.
    // For u = 0.5 / 16 on a 16-wide level, fu becomes 0: texel 0 alone.
    fu -= 0.5f;
    fv -= 0.5f;
    int x0 = Floor(fu), y0 = Floor(fv);
    float ax = fu - static_cast<float>(x0), ay = fv - static_cast<float>(y0);
    // Written as a negated range test so that a not-a-number weight fails it as well. It also
    // catches coordinates that Floor held at its limit: for infinity the difference is still
    // infinite, and the weight falls to 0.
    if (!(ax >= 0.0f && ax <= 1.0f)) ax = 0.0f;
    if (!(ay >= 0.0f && ay <= 1.0f)) ay = 0.0f;
    float t00[4], t10[4], t01[4], t11[4];
    Texel(x0, y0, t00);
    Texel(x0 + 1, y0, t10);
    Texel(x0, y0 + 1, t01);
    Texel(x0 + 1, y0 + 1, t11);
    for (int c = 0; c < 4; ++c) {
      // Blends along the row first and then between the rows, in the form a + w * (b - a), which
      // returns a unchanged at weight 0 when the difference is finite.
      float top = t00[c] + ax * (t10[c] - t00[c]);
      float bottom = t01[c] + ax * (t11[c] - t01[c]);
      out[c] = top + ay * (bottom - top);
    }
  }
};

struct LanesCase {
  const char* name;
  D3DFORMAT format;
  UINT width, height;
  DWORD filter;
  DWORD address;
  bool feedback;  // column 5 of the level reads from a copy, as in a draw that renders into it
  DWORD mipFilter = D3DTEXF_NONE;  // otherwise 3 levels, chosen per quad from derivatives
  float periods = 0.0f;            // added to every coordinate: repeats far from the first
  // Lanes in fours share the first one's coordinates (a map coarser than the pixels), a few
  // lanes then moved on their own; and most rounds ask for only some components.
  bool coarse = false;
};

class SamplingLanesTest : public ::testing::TestWithParam<LanesCase> {};

TEST_P(SamplingLanesTest, EveryLaneMatchesTheReference) {
  const LanesCase& c = GetParam();
  const bool mips = c.mipFilter != D3DTEXF_NONE;
  Texture texture(c.format, c.width, c.height, mips ? 3 : 1);
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (testing::Surface& level : texture.levels) {
    for (BYTE& b : level.bytes) b = static_cast<BYTE>(next() >> 24);
    if (c.format == D3DFMT_A32B32G32R32F)
      for (UINT y = 0; y < level.height; ++y)
        for (UINT x = 0; x < level.width; ++x) {
          float rgba[4] = {(next() >> 8) / 16777216.0f, (next() >> 8) / 4194304.0f - 2.0f, float(x) / 8, -float(y) / 8};
          level.Write(x, y, rgba);
        }
  }
  Scene scene(4, 4);
  scene.samplerStates[0][D3DSAMP_MINFILTER] = c.filter;
  scene.samplerStates[0][D3DSAMP_MAGFILTER] = c.filter;
  scene.samplerStates[0][D3DSAMP_ADDRESSU] = c.address;
  scene.samplerStates[0][D3DSAMP_ADDRESSV] = c.address;
  scene.samplerStates[0][D3DSAMP_BORDERCOLOR] = 0x80FF4020;
  scene.samplerStates[0][D3DSAMP_MIPFILTER] = c.mipFilter;
  float vertex[3] = {0, 0, 0};
  DrawDescription& d = scene.Describe(D3DPT_POINTLIST, 1, vertex, sizeof vertex, 12, D3DFVF_XYZ);
  d.textures[0] = &texture.view;
  DrawState state;
  ASSERT_TRUE(BuildDrawState(d, &state));

  Reference reference{&texture, c.address, {}};
  std::memcpy(reference.border, state.samplers[0].border, 16);
  std::vector<float> copy(static_cast<size_t>(c.height) * 4);
  if (c.feedback) {
    for (float& f : copy) f = -static_cast<float>(next() % 1000);
    SamplerState& s = state.samplers[0];
    s.copiedLevel = texture.levels[0].bytes.data();
    s.copyX0 = 5;
    s.copyX1 = 6;
    s.copyY0 = 0;
    s.copyY1 = static_cast<int>(c.height);
    s.copyBits = reinterpret_cast<const BYTE*>(copy.data());
    s.copyPitch = 16;
    reference.copyX = 5;
    reference.copy = &copy;
  }
  DrawSamplers samplers(&state, 0, kPixelSamplers);

  // Mostly inside, with blocks broken by edge, outside and not-a-number lanes.
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const float special[] = {0.0f, 1.0f, -0.0001f, 1.0001f, 0.5f / c.width, 1.0f - 0.5f / c.width, -3.3f, 7.9f,
                           nan, inf, -inf, 3e9f, -3e9f, 5.5f / c.width};
  for (int round = 0; round < 40; ++round) {
    alignas(64) float u[kShaderLanes], v[kShaderLanes], du[kShaderLanes], zero[kShaderLanes] = {};
    for (int lane = 0; lane < kShaderLanes; ++lane) {
      // Quads a texel or less apart (level 0) and farther (levels 1 and 2), in runs.
      int quad = lane / 4 + round;
      du[lane] = (quad % 3 == 0 ? 0.5f : 1.5f + float(quad % 5)) / c.width;
      u[lane] = (next() >> 8) / 16777216.0f;
      v[lane] = (next() >> 8) / 16777216.0f;
      if (round % 4 == 1) u[lane] = 5.5f / c.width;  // the copied column
      if (round > 0 && next() % 16 == 0) u[lane] = special[next() % (sizeof special / sizeof *special)];
      if (round > 0 && next() % 16 == 0) v[lane] = special[next() % (sizeof special / sizeof *special)];
      u[lane] += c.periods;
      v[lane] += c.periods;
      if (c.coarse && lane % 4 != 0 && next() >> 29 != 0) u[lane] = u[lane & ~3], v[lane] = v[lane & ~3];
    }
    const int count = round % 3 == 2 ? 61 : kShaderLanes;
    uint8_t active[kShaderLanes];
    for (uint8_t& a : active) a = round % 5 == 3 ? next() % 3 != 0 : 1;
    alignas(64) float out[4][kShaderLanes];
    for (auto& row : out)
      for (float& f : row) f = 12345.0f;
    SampleRequest r = {};
    r.kind = SampleKind::Tex2D;
    r.lodMode = LodMode::Implicit;
    r.count = count;
    r.coord[0] = u;
    r.coord[1] = v;
    r.active = round % 5 == 3 ? active : nullptr;
    if (mips) {
      r.ddx[0] = du;
      r.ddy[0] = zero;
      r.ddx[1] = zero;
      r.ddy[1] = zero;
    }
    for (int k = 0; k < 4; ++k) r.out[k] = out[k];
    if (round % 7 == 6 || (c.coarse && round % 2 == 0)) r.out[1] = nullptr;
    samplers.Sample(r);
    for (int lane = 0; lane < kShaderLanes; ++lane) {
      if (lane >= count) {
        for (int k = 0; k < 4; ++k) ASSERT_EQ(out[k][lane], 12345.0f) << c.name << ": lane beyond the count written";
        continue;
      }
      if (!active[lane]) continue;
      // The same coordinate alone, and beside lanes that are not numbers.
      float alone[4][8], besideNan[4][8];
      float lu[8] = {u[lane], nan, nan, nan, nan, nan, nan, nan}, lv[8] = {v[lane], nan, nan, nan, nan, nan, nan, nan};
      float ldu[8], lzero[8] = {};
      for (float& f : ldu) f = du[lane];
      SampleRequest one = r;
      one.coord[0] = lu;
      one.coord[1] = lv;
      if (mips) {
        one.ddx[0] = ldu;
        one.ddy[0] = one.ddx[1] = one.ddy[1] = lzero;
      }
      one.active = nullptr;
      for (int k = 0; k < 4; ++k) one.out[k] = alone[k];
      one.count = 1;
      samplers.Sample(one);
      for (int k = 0; k < 4; ++k) one.out[k] = besideNan[k];
      one.count = 8;
      samplers.Sample(one);
      float expected[4];
      reference.Sample(c.filter, u[lane], v[lane], expected);
      for (int k = 0; k < 4; ++k) {
        if (!r.out[k]) {
          ASSERT_EQ(out[k][lane], 12345.0f) << c.name << ": a component that was not asked for was written";
          continue;
        }
        uint32_t got, single, lanewise;
        std::memcpy(&got, &out[k][lane], 4);
        std::memcpy(&single, &alone[k][0], 4);
        std::memcpy(&lanewise, &besideNan[k][0], 4);
        ASSERT_TRUE(got == single && got == lanewise)
            << c.name << " round " << round << " lane " << lane << " component " << k << " at (" << u[lane] << ", "
            << v[lane] << "): " << out[k][lane] << " in the batch, " << alone[k][0] << " alone, " << besideNan[k][0]
            << " beside not-a-number lanes";
        // The library may fuse a multiply and an add where the reference rounds twice.
        if (!mips) {
          ASSERT_NEAR(out[k][lane], expected[k], 4e-6f * (1.0f + std::fabs(expected[k])))
            << c.name << " round " << round << " lane " << lane << " component " << k << " at (" << u[lane] << ", "
            << v[lane] << ")";
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sampling, SamplingLanesTest,
    ::testing::Values(LanesCase{"LinearX8R8G8B8Wrap", D3DFMT_X8R8G8B8, 16, 8, D3DTEXF_LINEAR, D3DTADDRESS_WRAP, false},
                      LanesCase{"LinearX8R8G8B8Clamp", D3DFMT_X8R8G8B8, 16, 8, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP, false},
                      LanesCase{"LinearA8R8G8B8ClampNotPowerOfTwo", D3DFMT_A8R8G8B8, 12, 6, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP,
                                false, D3DTEXF_NONE, -1.0f},
                      LanesCase{"LinearA8R8G8B8Mirror", D3DFMT_A8R8G8B8, 8, 16, D3DTEXF_LINEAR, D3DTADDRESS_MIRROR, false},
                      LanesCase{"LinearA8R8G8B8Border", D3DFMT_A8R8G8B8, 16, 16, D3DTEXF_LINEAR, D3DTADDRESS_BORDER, false},
                      LanesCase{"PointX8R8G8B8Clamp", D3DFMT_X8R8G8B8, 16, 8, D3DTEXF_POINT, D3DTADDRESS_CLAMP, false},
                      LanesCase{"PointA8R8G8B8Wrap", D3DFMT_A8R8G8B8, 8, 8, D3DTEXF_POINT, D3DTADDRESS_WRAP, false},
                      LanesCase{"PointA4R4G4B4Clamp", D3DFMT_A4R4G4B4, 16, 8, D3DTEXF_POINT, D3DTADDRESS_CLAMP, false},
                      LanesCase{"PointX4R4G4B4Border", D3DFMT_X4R4G4B4, 8, 16, D3DTEXF_POINT, D3DTADDRESS_BORDER, false},
                      LanesCase{"LinearFloatClamp", D3DFMT_A32B32G32R32F, 16, 16, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP, false},
                      LanesCase{"LinearFloatWrapOneRow", D3DFMT_A32B32G32R32F, 16, 1, D3DTEXF_LINEAR, D3DTADDRESS_WRAP, false},
                      LanesCase{"PointFloatClamp", D3DFMT_A32B32G32R32F, 16, 8, D3DTEXF_POINT, D3DTADDRESS_CLAMP, false},
                      LanesCase{"PointFloatClampCoarse", D3DFMT_A32B32G32R32F, 16, 8, D3DTEXF_POINT, D3DTADDRESS_CLAMP, false,
                                D3DTEXF_NONE, 0.0f, true},
                      LanesCase{"PointFloatClampFeedback", D3DFMT_A32B32G32R32F, 16, 16, D3DTEXF_POINT, D3DTADDRESS_CLAMP, true},
                      LanesCase{"LinearFloatFeedback", D3DFMT_A32B32G32R32F, 16, 16, D3DTEXF_LINEAR, D3DTADDRESS_WRAP, true},
                      LanesCase{"MipmappedA8R8G8B8", D3DFMT_A8R8G8B8, 32, 32, D3DTEXF_LINEAR, D3DTADDRESS_WRAP, false, D3DTEXF_POINT},
                      LanesCase{"LinearX8R8G8B8WrapFarPeriods", D3DFMT_X8R8G8B8, 16, 8, D3DTEXF_LINEAR, D3DTADDRESS_WRAP,
                                false, D3DTEXF_NONE, -7.0f},
                      LanesCase{"LinearA8R8G8B8WrapNotPowerOfTwo", D3DFMT_A8R8G8B8, 12, 8, D3DTEXF_LINEAR, D3DTADDRESS_WRAP,
                                false, D3DTEXF_NONE, 2.0f},
                      LanesCase{"MipmappedA8R8G8B8BlendsWrappedLevels", D3DFMT_A8R8G8B8, 32, 32, D3DTEXF_LINEAR,
                                D3DTADDRESS_WRAP, false, D3DTEXF_LINEAR, 3.0f},
                      LanesCase{"MipmappedFloatBlendsLevels", D3DFMT_A32B32G32R32F, 16, 16, D3DTEXF_POINT, D3DTADDRESS_CLAMP,
                                false, D3DTEXF_LINEAR}),
    [](const ::testing::TestParamInfo<LanesCase>& info) { return info.param.name; });

// Samples the first count lanes of (u, v) as one 2D request into run, then each of them as a
// request of its own into alone; the lanes from count on must keep what run held.
void SampleRunAndEachLane(DrawSamplers& samplers, const float* u, const float* v, int count, float run[4][kShaderLanes],
                          float alone[4][kShaderLanes], const char* name) {
  // A fatal assertion in here leaves only this function, with alone part filled, so callers wrap
  // the call in ASSERT_NO_FATAL_FAILURE to stop as well.
  for (int k = 0; k < 4; ++k)
    for (int lane = 0; lane < kShaderLanes; ++lane) run[k][lane] = 12345.0f;
  SampleRequest r = {};
  r.kind = SampleKind::Tex2D;
  r.lodMode = LodMode::Implicit;
  r.count = count;
  r.coord[0] = u;
  r.coord[1] = v;
  for (int k = 0; k < 4; ++k) r.out[k] = run[k];
  samplers.Sample(r);
  for (int lane = 0; lane < kShaderLanes; ++lane) {
    if (lane >= count) {
      for (int k = 0; k < 4; ++k) ASSERT_EQ(run[k][lane], 12345.0f) << name << ": lane " << lane << " beyond the count written";
      continue;
    }
    // Room for one lane per component, so the single request must keep to its count of 1.
    float single[4][1];
    SampleRequest one = r;
    one.count = 1;
    // Points into the middle of the caller's array, so the sampler is also given coordinates
    // without the 64-byte alignment of a full run.
    one.coord[0] = &u[lane];
    one.coord[1] = &v[lane];
    for (int k = 0; k < 4; ++k) one.out[k] = single[k];
    samplers.Sample(one);
    // Only lanes below count are filled in; the callers read no others.
    for (int k = 0; k < 4; ++k) alone[k][lane] = single[k][0];
  }
}

// Requests whose lanes step by one texel along a row or down a column, as the pixels of an
// axis-aligned line read a texture of its size: forwards and backwards, across the level's
// edges under each address mode, inside, beside and across the edge of the copy of a level the
// draw renders into, with a lane that is not a number or that leaves the run sideways, and with
// a count that ends mid-block.
struct RunCase {
  const char* name;
  DWORD address;
  int x, y;    // the first lane's texel
  int dx, dy;  // the step from one lane to the next
  int count;
  bool copy;   // texels [8, 40) x [5, 6) (rows) or [20, 22) x [0, 32) (columns) read from a copy
  int nanLane = -1;   // u of this lane is not a number
  int sideLane = -1;  // this lane reads the texel beside its place in the run (below a row's, right of a column's)
};

class TexelRunTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(TexelRunTest, EveryLaneReadsItsOwnTexel) {
  const RunCase& c = GetParam();
  constexpr int kWidth = 64, kHeight = 32;
  Texture texture(D3DFMT_A32B32G32R32F, kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      float rgba[4] = {float(x), float(y), float(x * 100 + y), 1.0f};
      texture.levels[0].Write(x, y, rgba);
    }
  Scene scene(4, 4);
  scene.samplerStates[0][D3DSAMP_ADDRESSU] = scene.samplerStates[0][D3DSAMP_ADDRESSV] = c.address;
  scene.samplerStates[0][D3DSAMP_BORDERCOLOR] = 0x80FF4020;
  float vertex[3] = {0, 0, 0};
  DrawDescription& d = scene.Describe(D3DPT_POINTLIST, 1, vertex, sizeof vertex, 12, D3DFVF_XYZ);
  d.textures[0] = &texture.view;
  DrawState state;
  ASSERT_TRUE(BuildDrawState(d, &state));
  // Copies as the line runs take them, packed rows: a row segment and two columns.
  std::vector<float> rowCopy(32 * 4), columnCopy(kHeight * 2 * 4);
  for (int i = 0; i < 32; ++i)
    for (int k = 0; k < 4; ++k) rowCopy[static_cast<size_t>(4 * i + k)] = -1000.0f - float(i) - 0.25f * float(k);
  for (int i = 0; i < kHeight * 2; ++i)
    for (int k = 0; k < 4; ++k) columnCopy[static_cast<size_t>(4 * i + k)] = -2000.0f - float(i) - 0.25f * float(k);
  SamplerState& s = state.samplers[0];
  const bool across = c.dy == 0;
  if (c.copy) {
    s.copiedLevel = texture.levels[0].bytes.data();
    if (across) {
      s.copyX0 = 8, s.copyY0 = 5, s.copyX1 = 40, s.copyY1 = 6;
      s.copyBits = reinterpret_cast<const BYTE*>(rowCopy.data());
      s.copyPitch = 32 * 16;
    } else {
      s.copyX0 = 20, s.copyY0 = 0, s.copyX1 = 22, s.copyY1 = kHeight;
      s.copyBits = reinterpret_cast<const BYTE*>(columnCopy.data());
      s.copyPitch = 32;
    }
  }
  auto expected = [&](int x, int y, float out[4]) {
    int ix = AddressOf(x, kWidth, c.address), iy = AddressOf(y, kHeight, c.address);
    if (ix < 0 || iy < 0) {
      std::memcpy(out, s.border, 16);
      return;
    }
    if (c.copy && ix >= s.copyX0 && ix < s.copyX1 && iy >= s.copyY0 && iy < s.copyY1) {
      const float* copy = across ? &rowCopy[static_cast<size_t>(ix - s.copyX0) * 4]
                                 : &columnCopy[static_cast<size_t>(iy * 2 + ix - s.copyX0) * 4];
      std::memcpy(out, copy, 16);
      return;
    }
    float texel[4] = {float(ix), float(iy), float(ix * 100 + iy), 1.0f};
    std::memcpy(out, texel, 16);
  };
  DrawSamplers samplers(&state, 0, kPixelSamplers);
  alignas(64) float u[kShaderLanes], v[kShaderLanes], out[4][kShaderLanes], alone[4][kShaderLanes];
  auto texelX = [&](int lane) { return c.x + lane * c.dx + (lane == c.sideLane && !across ? 1 : 0); };
  auto texelY = [&](int lane) { return c.y + lane * c.dy + (lane == c.sideLane && across ? 1 : 0); };
  for (int lane = 0; lane < kShaderLanes; ++lane) {
    u[lane] = (float(texelX(lane)) + 0.5f) / kWidth;
    v[lane] = (float(texelY(lane)) + 0.5f) / kHeight;
  }
  if (c.nanLane >= 0) u[c.nanLane] = std::numeric_limits<float>::quiet_NaN();
  ASSERT_NO_FATAL_FAILURE(SampleRunAndEachLane(samplers, u, v, c.count, out, alone, c.name));
  for (int lane = 0; lane < c.count; ++lane) {
    float want[4];
    if (lane == c.nanLane) {
      for (int k = 0; k < 4; ++k) want[k] = alone[k][lane];  // whatever the rules give it, alone or not
    } else {
      expected(texelX(lane), texelY(lane), want);
    }
    for (int k = 0; k < 4; ++k) {
      ASSERT_EQ(out[k][lane], want[k]) << c.name << " lane " << lane << " component " << k;
      ASSERT_EQ(out[k][lane], alone[k][lane]) << c.name << " lane " << lane << " component " << k << ": not as alone";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sampling, TexelRunTest,
    ::testing::Values(RunCase{"AlongARow", D3DTADDRESS_CLAMP, 0, 3, 1, 0, 64, false},
                      RunCase{"DownAColumnEndingMidBlock", D3DTADDRESS_CLAMP, 7, 0, 0, 1, 29, false},
                      RunCase{"BackwardsAlongARow", D3DTADDRESS_CLAMP, 63, 3, -1, 0, 64, false},
                      RunCase{"UpAColumn", D3DTADDRESS_CLAMP, 7, 31, 0, -1, 32, false},
                      RunCase{"PastTheRightEdgeClamp", D3DTADDRESS_CLAMP, 20, 3, 1, 0, 64, false},
                      RunCase{"PastTheBottomEdgeWrap", D3DTADDRESS_WRAP, 7, 10, 0, 1, 48, false},
                      RunCase{"BeforeTheLeftEdgeMirror", D3DTADDRESS_MIRROR, -16, 3, 1, 0, 64, false},
                      RunCase{"PastTheRightEdgeBorder", D3DTADDRESS_BORDER, 40, 3, 1, 0, 40, false},
                      RunCase{"InTheRowCopy", D3DTADDRESS_CLAMP, 8, 5, 1, 0, 32, true},
                      RunCase{"BesideTheRowCopy", D3DTADDRESS_CLAMP, 8, 4, 1, 0, 32, true},
                      RunCase{"AcrossTheRowCopysEdge", D3DTADDRESS_CLAMP, 0, 5, 1, 0, 64, true},
                      RunCase{"InTheColumnCopy", D3DTADDRESS_CLAMP, 20, 0, 0, 1, 32, true},
                      RunCase{"InTheColumnCopysSecondColumn", D3DTADDRESS_CLAMP, 21, 0, 0, 1, 32, true},
                      RunCase{"BesideTheColumnCopy", D3DTADDRESS_CLAMP, 19, 0, 0, 1, 32, true},
                      RunCase{"AcrossTheColumnCopyFromBelow", D3DTADDRESS_WRAP, 20, 16, 0, 1, 40, true},
                      RunCase{"ALaneNotANumber", D3DTADDRESS_CLAMP, 0, 3, 1, 0, 64, false, 37},
                      RunCase{"AColumnLaneNotANumber", D3DTADDRESS_CLAMP, 7, 0, 0, 1, 32, false, 21},
                      RunCase{"ARowLaneBelowTheRow", D3DTADDRESS_CLAMP, 0, 3, 1, 0, 64, false, -1, 45},
                      RunCase{"AColumnLaneBesideTheColumn", D3DTADDRESS_CLAMP, 7, 0, 0, 1, 32, false, -1, 19}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return info.param.name; });

// Bilinear float requests whose lanes step by one texel along a row, as a pass drawn texel for
// pixel reads: each lane as alone and as the reference gives, whatever the weights, where the
// run crosses the level's edges under each address mode, and beside lanes that are not finite.
struct SpanCase {
  const char* name;
  DWORD address;
  float x, y;  // the first lane's coordinate in texels, footprint corner at (x - 0.5, y - 0.5)
  int count;
  // Unlike x and y, the replacement is a finished u coordinate and not a position in texels; -1
  // leaves the run untouched.
  int oddLane = -1;  // this lane's u is oddValue
  float oddValue = 0.0f;
};

class LinearSpanTest : public ::testing::TestWithParam<SpanCase> {};

// Both checks are needed: equal bits show that the run and the single lanes agree, and the
// reference shows that they agree on the right value.
TEST_P(LinearSpanTest, EveryLaneAsAloneAndAsTheReference) {
  const SpanCase& c = GetParam();
  constexpr int kWidth = 32, kHeight = 16;
  Texture texture(D3DFMT_A32B32G32R32F, kWidth, kHeight);
  uint32_t seed = 99;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      seed = seed * 1664525u + 1013904223u;
      // The channels mix noise, a slope along x that changes sign, a slope along y, and noise from
      // 0 down to about -64, so swapped weights or rows change the result.
      float rgba[4] = {(seed >> 8) / 16777216.0f, float(x) - 7.5f, float(y * 3), (seed >> 20) / -64.0f};
      texture.levels[0].Write(x, y, rgba);
    }
  Scene scene(4, 4);
  // Set for both minifying and magnifying, so the result is bilinear whichever of the two the
  // sampler picks.
  scene.samplerStates[0][D3DSAMP_MINFILTER] = scene.samplerStates[0][D3DSAMP_MAGFILTER] = D3DTEXF_LINEAR;
  scene.samplerStates[0][D3DSAMP_ADDRESSU] = scene.samplerStates[0][D3DSAMP_ADDRESSV] = c.address;
  scene.samplerStates[0][D3DSAMP_BORDERCOLOR] = 0x80FF4020;
  float vertex[3] = {0, 0, 0};
  DrawDescription& d = scene.Describe(D3DPT_POINTLIST, 1, vertex, sizeof vertex, 12, D3DFVF_XYZ);
  d.textures[0] = &texture.view;
  DrawState state;
  ASSERT_TRUE(BuildDrawState(d, &state));
  Reference reference{&texture, c.address, {}};
  std::memcpy(reference.border, state.samplers[0].border, 16);
  DrawSamplers samplers(&state, 0, kPixelSamplers);

  alignas(64) float u[kShaderLanes], v[kShaderLanes], out[4][kShaderLanes], alone[4][kShaderLanes];
  for (int lane = 0; lane < kShaderLanes; ++lane) {
    // One texel per lane, so the fractional part, and with it the weights, stays the same across
    // the run. Dividing by 32 is exact.
    u[lane] = (c.x + float(lane)) / kWidth;
    v[lane] = c.y / kHeight;
  }
  // Comes after the run is laid out, so that one lane breaks an otherwise even step.
  if (c.oddLane >= 0) u[c.oddLane] = c.oddValue;
  ASSERT_NO_FATAL_FAILURE(SampleRunAndEachLane(samplers, u, v, c.count, out, alone, c.name));
  for (int lane = 0; lane < c.count; ++lane) {
    float expected[4];
    reference.Sample(D3DTEXF_LINEAR, u[lane], v[lane], expected);
    for (int k = 0; k < 4; ++k) {
      uint32_t got, single;
      std::memcpy(&got, &out[k][lane], 4);
      std::memcpy(&single, &alone[k][lane], 4);
      ASSERT_EQ(got, single) << c.name << " lane " << lane << " component " << k << ": " << out[k][lane] << " in the run, "
                             << alone[k][lane] << " alone";
      // A result that is not a number would fail here, so the odd lanes must give finite colours
      // too. For an infinite u the reference floors to 2^30, which wraps to texel 0, with weight
      // 0.
      ASSERT_NEAR(out[k][lane], expected[k], 4e-6f * (1.0f + std::fabs(expected[k]))) << c.name << " lane " << lane << " component " << k;
    }
  }
}

// From x = 1, y = 3 the footprint's corner is (0.5, 2.5), so four texels count a quarter each. At
// y = 15.75 the lower row would be 16 and clamps back to 15. In the last case lane 5 would be at
// 9.5 texels but gets 8.5, the place of lane 4, so the run stalls for one lane and then goes on.
INSTANTIATE_TEST_SUITE_P(
    Sampling, LinearSpanTest,
    ::testing::Values(SpanCase{"HalfWeightsPastTheRightEdgeClamp", D3DTADDRESS_CLAMP, 1.0f, 3.0f, 64},
                      SpanCase{"TexelCentresEndingMidBlock", D3DTADDRESS_CLAMP, 0.5f, 7.5f, 37},
                      SpanCase{"QuarterWeightsWrap", D3DTADDRESS_WRAP, 3.25f, 5.75f, 64},
                      SpanCase{"BeforeTheLeftEdgeMirror", D3DTADDRESS_MIRROR, -9.625f, 2.125f, 64},
                      SpanCase{"BeforeTheLeftEdgeBorder", D3DTADDRESS_BORDER, -4.5f, 9.0f, 64},
                      SpanCase{"BelowTheBottomRowClamp", D3DTADDRESS_CLAMP, 0.75f, 15.75f, 29},
                      SpanCase{"ALaneNotANumber", D3DTADDRESS_CLAMP, 0.5f, 4.5f, 24, 13, std::numeric_limits<float>::quiet_NaN()},
                      SpanCase{"ALaneInfinite", D3DTADDRESS_WRAP, 0.5f, 4.5f, 24, 2, std::numeric_limits<float>::infinity()},
                      SpanCase{"ALaneOneTexelBack", D3DTADDRESS_CLAMP, 4.5f, 4.5f, 16, 5, 8.5f / 32}),
    [](const ::testing::TestParamInfo<SpanCase>& info) { return info.param.name; });

// A draw that renders into the level it samples, split into bands: a fetch inside the guard,
// outside the worker's band and outside the copy must raise the flag (the run is drawn again);
// fetches in the band, in the copy, outside the guard or by idle lanes must not. Lanes 0..7 form
// a full block, 8..11 a short one.
struct GuardCase {
  const char* name;
  int column[12];     // texel column of each lane; lane i reads row i
  uint16_t idle;      // bit i: lane i is idle
  bool flagged;
};

class BandGuardTest : public ::testing::TestWithParam<GuardCase> {};

TEST_P(BandGuardTest, FlagsFetchesOutsideTheBand) {
  const GuardCase& c = GetParam();
  Texture texture(D3DFMT_A32B32G32R32F, 16, 16);
  for (UINT y = 0; y < 16; ++y)
    for (UINT x = 0; x < 16; ++x) {
      // A lane's result names its texel: red is the column and green the row.
      float rgba[4] = {float(x), float(y), 0.0f, 1.0f};
      texture.levels[0].Write(x, y, rgba);
    }
  Scene scene(4, 4);
  float vertex[3] = {0, 0, 0};
  DrawDescription& d = scene.Describe(D3DPT_POINTLIST, 1, vertex, sizeof vertex, 12, D3DFVF_XYZ);
  d.textures[0] = &texture.view;
  DrawState state;
  ASSERT_TRUE(BuildDrawState(d, &state));
  // The copy is column 10; the guard the whole level, the band columns 4..7 (the centre, 8, is out).
  std::vector<float> copy(16 * 4, -1.0f);
  // Has to start out false, as the test reads it once after the request to see whether the sampler
  // raised it.
  bool outOfBand = false;
  SamplerState& s = state.samplers[0];
  s.copiedLevel = texture.levels[0].bytes.data();
  s.copyX0 = 10;
  s.copyX1 = 11;
  s.copyY0 = 0;
  s.copyY1 = 16;
  s.copyBits = reinterpret_cast<const BYTE*>(copy.data());
  s.copyPitch = 16;
  // First the guarded rectangle from (0, 0) to (16, 16), then the band from (4, 0) to (8, 16),
  // both with the far edge left out, and last the flag to raise.
  s.guard = {0, 0, 16, 16, 4, 0, 8, 16, &outOfBand};
  DrawSamplers samplers(&state, 0, kPixelSamplers);

  alignas(64) float u[kShaderLanes] = {}, v[kShaderLanes] = {}, out[4][kShaderLanes];
  uint8_t active[kShaderLanes];
  for (int lane = 0; lane < 12; ++lane) {
    u[lane] = (c.column[lane] + 0.5f) / 16.0f;
    v[lane] = (lane + 0.5f) / 16.0f;
    // The shift binds tighter than the mask, so this reads bit number lane of idle.
    active[lane] = !(c.idle >> lane & 1);
  }
  SampleRequest r = {};
  r.kind = SampleKind::Tex2D;
  r.lodMode = LodMode::Implicit;
  r.count = 12;
  r.coord[0] = u;
  r.coord[1] = v;
  // Cases without idle lanes pass no mask at all, so the check is tried both with and without one.
  r.active = c.idle ? active : nullptr;
  for (int k = 0; k < 4; ++k) r.out[k] = out[k];
  samplers.Sample(r);
  EXPECT_EQ(outOfBand, c.flagged) << c.name;
  for (int lane = 0; lane < 12; ++lane) {
    if (!active[lane]) continue;
    // A fetch that raises the flag still has to return its texel: in OneLaneOutOfTheBand lane 3
    // must read 12.
    const bool inCopy = c.column[lane] == 10;
    EXPECT_EQ(out[0][lane], inCopy ? -1.0f : float(c.column[lane])) << c.name << " lane " << lane;
    EXPECT_EQ(out[1][lane], inCopy ? -1.0f : float(lane)) << c.name << " lane " << lane;
  }
}

// Columns 3, 8 and 11 sit directly beside the band or the copy, to catch bounds that are off by
// one. The mask 0xDAA marks lanes 1, 3, 5, 7, 8, 10 and 11, just those that hold column 12, so the
// flag must stay down. 0xF00 idles the whole short block, whose lanes point at column 0.
INSTANTIATE_TEST_SUITE_P(
    Sampling, BandGuardTest,
    ::testing::Values(GuardCase{"AllInTheBand", {4, 5, 6, 7, 4, 5, 6, 7, 4, 5, 6, 7}, 0, false},
                      GuardCase{"AllInTheCopy", {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10}, 0, false},
                      GuardCase{"OneLaneOutOfTheBand", {5, 5, 5, 12, 5, 5, 5, 5, 5, 5, 5, 5}, 0, true},
                      GuardCase{"ShortBlockLaneOutOfTheBand", {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 3, 5}, 0, true},
                      GuardCase{"CopyAndBand", {10, 5, 10, 5, 10, 5, 10, 5, 10, 5, 10, 5}, 0, false},
                      GuardCase{"CopyAndOutOfTheBand", {10, 10, 10, 10, 10, 10, 10, 11, 10, 10, 10, 10}, 0, true},
                      GuardCase{"IdleLanesOutOfTheBand", {5, 12, 5, 12, 5, 12, 5, 12, 12, 5, 12, 12}, 0xDAA, false},
                      GuardCase{"IdleLanesOnlyInTheShortBlock", {5, 5, 5, 5, 5, 5, 5, 5, 0, 0, 0, 0}, 0xF00, false},
                      GuardCase{"RunDownTheBand", {6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6}, 0, false},
                      GuardCase{"RunDownOutOfTheBand", {8, 8, 8, 8, 8, 8, 8, 8, 6, 6, 6, 6}, 0, true}),
    [](const ::testing::TestParamInfo<GuardCase>& info) { return info.param.name; });

}  // namespace
}  // namespace pipeline
}  // namespace scanblur
