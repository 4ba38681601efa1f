// Programs run as machine code must give the interpreter's bits: every op on awkward values
// (not a number, infinities, signed zeros, subnormals), every fetch kind with the request the
// sampler gets, whole and partial batches.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include "platform/shader/jit_engine.h"
#include "shader/shader_harness.h"

namespace scanblur::shader::testing {
namespace {

// Folds every field of a request into its results, so that a coordinate, level, derivative or
// flag passed wrongly changes them.
class EchoSampler : public TextureSampler {
 public:
  void Sample(const SampleRequest& r) const override {
    for (int i = 0; i < r.count; ++i) {
      float u = r.coord[0] ? r.coord[0][i] : 0.5f, v = r.coord[1] ? r.coord[1][i] : 0.25f;
      float w = r.coord[2] ? r.coord[2][i] : 0.125f, q = r.coord[3] ? r.coord[3][i] : 2.0f;
      float lod = r.lod ? r.lod[i] : 0.0f;
      float dx = r.ddx[0] ? r.ddx[0][i] : 0.0f, dy = r.ddy[1] ? r.ddy[1][i] : 0.0f;
      float flags = static_cast<float>(r.sampler) * 100.0f + static_cast<float>(r.kind) * 10.0f +
                    static_cast<float>(r.lodMode) + (r.projected ? 0.5f : 0.0f);
      const float texel[4] = {u * 3.0f + v, v - w * q, lod + dx * 4.0f + dy * 8.0f, flags};
      for (int c = 0; c < 4; ++c)
        if (r.out[c]) r.out[c][i] = texel[c];
    }
  }
};

// Nearest texels of a 64 x 64 grid of four floats each, clamped; the lanes from lane 0 whose
// texels lie side by side along a row or down a column, in whole blocks, are handed over as a run.
class RunSampler : public TextureSampler {
 public:
  static constexpr int kSize = 64;
  RunSampler() {
    for (int i = 0; i < kSize * kSize * 4; ++i) texels_[i] = static_cast<float>(i) * 0.25f - 900.0f;
  }
  void Sample(const SampleRequest& r) const override {
    ++sampled;
    for (int i = 0; i < r.count; ++i) {
      const float* t = Texel(r, i);
      for (int c = 0; c < 4; ++c)
        if (r.out[c]) r.out[c][i] = t[c];
    }
  }
  int FloatTexelRun(const SampleRequest& r, const BYTE** first, ptrdiff_t* stride) const override {
    if (!r.coord[0] || !r.coord[1] || r.count < 2) return 0;
    const ptrdiff_t step = Texel(r, 1) - Texel(r, 0);
    if (step != 4 && step != 4 * kSize) return 0;
    int lanes = 1;
    while (lanes < r.count && Texel(r, lanes) - Texel(r, 0) == step * lanes) ++lanes;
    *first = reinterpret_cast<const BYTE*>(Texel(r, 0));
    *stride = step * static_cast<ptrdiff_t>(sizeof(float));
    runs += lanes / 8 > 0;
    return lanes / 8 * 8;
  }
  mutable int sampled = 0, runs = 0;

 private:
  const float* Texel(const SampleRequest& r, int i) const {
    auto index = [](float f) {
      float t = std::floor(f * kSize);
      return t >= 0.0f ? (t < kSize - 1 ? static_cast<int>(t) : kSize - 1) : 0;
    };
    return texels_ + 4 * (index(r.coord[1][i]) * kSize + index(r.coord[0][i]));
  }
  float texels_[kSize * kSize * 4];
};

// Not a number as an invalid operation makes it (the sign bit set): with a single kind of NaN
// about, which operand's NaN an op returns cannot show. (Either build's compiler may swap the
// operands of an add or a multiply; then a pair of different NaNs gives either.)
const float kNaN = -std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
const float kTiny = std::numeric_limits<float>::denorm_min();
const float kAwkward[] = {0.0f,  -0.0f, 1.0f,   -1.0f, 0.5f,   -2.5f, 3.75f, kNaN, 1e-3f, kInf, -kInf,
                          kTiny, 1e30f, -1e-30f, 7.0f,  -13.0f, 0.1f,  2.0f,  1e9f, -0.75f, 255.0f};

// Lane i's inputs: awkward values mixed across lanes and components.
Float4 InputOf(int lane, int salt) {
  const int n = static_cast<int>(sizeof kAwkward / sizeof kAwkward[0]);
  Float4 v;
  for (int c = 0; c < 4; ++c) v[static_cast<size_t>(c)] = kAwkward[(lane * (3 + salt) + c * 5 + salt) % n];
  return v;
}

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Runs source's main (ps_3_0) compiled and interpreted over batches of each size and compares.
void ExpectSameBits(const std::string& name, const std::string& source, const std::string& entry = "main",
                    const std::string& profile = "ps_3_0") {
  SCOPED_TRACE(name);
  std::string messages;
  LoweredShader lowered;
  ASSERT_TRUE(CompileProgram(source, "compiled.fx", entry, profile, &messages, &lowered)) << messages;
  const ExecutableProgram compiled(lowered, true, true);
  const ExecutableProgram interpreted(lowered, true, false);
  ASSERT_TRUE(compiled.Compiled()) << "the program does not run as machine code";
  ASSERT_FALSE(interpreted.Compiled());
  const std::vector<Float4> constants = {{2.0f, -0.0f, kNaN, 0.25f}, {kInf, 3.0f, -1.5f, 1e-3f}, {0.5f, 16.0f, 1.0f, -7.0f}};
  EchoSampler sampler;
  for (int count : {1, 3, 8, 9, 100, 255, 511, 512}) {
    for (bool quads : {false, true}) {
      if (quads && count % 4 != 0) continue;
      std::vector<std::vector<Float4>> inputs(static_cast<size_t>(std::max(1, lowered.inputRegisters)));
      for (size_t r = 0; r < inputs.size(); ++r)
        for (int lane = 0; lane < count; ++lane) inputs[r].push_back(InputOf(lane, static_cast<int>(r)));
      Result want = Execute(interpreted, inputs, constants, &sampler, count, quads);
      Result got = Execute(compiled, inputs, constants, &sampler, count, quads);
      ASSERT_EQ(got.outputs.size(), want.outputs.size());
      for (size_t r = 0; r < want.outputs.size(); ++r)
        for (int lane = 0; lane < count; ++lane)
          for (size_t c = 0; c < 4; ++c) {
            const float g = got.outputs[r][static_cast<size_t>(lane)][c], w = want.outputs[r][static_cast<size_t>(lane)][c];
            ASSERT_TRUE(SameBits(g, w)) << count << " lanes" << (quads ? " in quads" : "") << ", register " << r << " lane "
                                        << lane << " component " << c << ": " << g << " instead of " << w;
          }
    }
  }
}

class CompiledPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!jit::Available()) GTEST_SKIP() << "no machine code here (SCANBLUR_JIT=0 or LLVM unavailable)";
  }
};

TEST_F(CompiledPrograms, GiveTheInterpretersBitsForEveryOp) {
  struct Case {
    const char* name;
    const char* body;  // of float4 main(float4 a : TEXCOORD0, float4 b : TEXCOORD1) : COLOR, with k and j the constants
  } cases[] = {
      {"Arithmetic", "return float4(a.x + b.x, a.y - b.y, a.z * b.z, a.w / b.w);"},
      {"MultiplyAdd", "return a * b + a.yzwx;"},
      {"Lerps", "return lerp(a, b, a.wzyx) + lerp(b, a, k.w);"},
      {"Negation", "return float4(-a.x, -b.y, -(a.z * b.z), abs(a.w));"},
      {"MinMax", "return float4(min(a.x, b.x), max(a.y, b.y), min(a.z, -0.0), max(-0.0, a.w));"},
      {"Clamping", "return float4(saturate(a.x), clamp(a.y, b.x, b.y), sign(a.z), sign(b.w));"},
      {"Rounding", "return float4(floor(a.x) + ceil(b.x), frac(a.y), trunc(a.z) + round(b.z), round(a.w));"},
      {"Roots", "return float4(sqrt(a.x), rsqrt(a.y), rcp(a.z), 1 / sqrt(b.w));"},
      // One library function a component: their NaNs may differ from one another.
      {"Exponentials", "return float4(exp(a.x) * 2, exp2(b.x), log(a.y) + 1, pow(a.w, b.w));"},
      {"Logarithms", "return float4(log2(b.y), log10(a.z) - b.z, log(b.w * a.w), exp(-a.y));"},
      {"Trigonometry", "return float4(sin(a.x), cos(b.x) - 1, tan(a.y), asin(b.z));"},
      {"InverseTrigonometry", "return float4(acos(a.z) * b.x, atan(a.w), atan2(a.w, b.w), atan2(b.y, a.y));"},
      {"Hyperbolic", "return float4(sinh(a.x), cosh(a.y), tanh(a.z), fmod(a.w, b.w));"},
      {"Comparisons", "return float4(a.x < b.x, a.y <= b.y, a.z == b.z, a.w != b.w);"},
      {"Logic", "return float4(a.x && b.x, a.y || b.y, !a.z, (a.w > 0) && !(b.w < 0));"},
      {"Selection", "return a.x > b.x ? a : (a.y < 0 ? b : a.zwxy);"},
      {"Integers", "int4 i = (int4)a; int4 n = (int4)b; return float4(i / n) + float4(i % n) + float4(i.x & n.y, i.y | n.z, i.z ^ n.w, ~i.w);"},
      {"Shifts", "int4 i = (int4)a; int4 n = (int4)b; return float4(i.x << n.x, i.y >> n.y, (uint)i.z >> (uint)n.z, (float)(int)a.w);"},
      {"Classification", "return float4(isnan(a.x), isinf(a.y), isfinite(a.z), isnan(b.w) + isinf(b.w));"},
      {"DotsAndLengths", "return float4(dot(a, b), length(a.xyz), distance(a.xy, b.xy), dot(normalize(a.xyz), b.xyz));"},
      {"ConstantsOnly", "return float4(k.x / k.y, sqrt(k.z) + k.w, j.x * j.y - j.z, max(k.y, k.x));"},
      {"ConstantsAndLanes", "return a * k + b * j - k.wzyx;"},
      {"Literals", "return float4(a.x * 0.1, b.y + 1e-20, a.z - 3, 0.5);"},
      {"InputsPassed", "return a.wzyx;"},
  };
  for (const auto& c : cases) {
    const std::string source = std::string("float4 k : register(c0);\nfloat4 j : register(c1);\n"
                                           "float4 main(float4 a : TEXCOORD0, float4 b : TEXCOORD1) : COLOR {\n") +
                               c.body + "\n}\n";
    ExpectSameBits(c.name, source);
  }
}

TEST_F(CompiledPrograms, AskTheSamplerWhatTheInterpreterAsks) {
  struct Case {
    const char* name;
    const char* body;  // s2: sampler2D at s0, s1: a second one at s1, s3: sampler3D, sc: samplerCUBE
  } cases[] = {
      {"Plain", "return tex2D(s2, a.xy);"},
      {"ComputedCoordinates", "return tex2D(s2, a.xy * k.xy + b.zw);"},
      {"UniformCoordinates", "return tex2D(s2, k.xy) + tex2D(s1, float2(0.25, a.x));"},
      {"OneComponentRead", "return tex2D(s2, a.xy).y * b;"},
      {"FetchFeedsFetch", "float4 t = tex2D(s2, a.xy); return tex2D(s1, t.xy + b.xy) * t.w;"},
      {"ExplicitLevel", "return tex2Dlod(s2, float4(a.xy, 0, b.x));"},
      {"Bias", "return tex2Dbias(s2, float4(a.xy, 0, b.y));"},
      {"Projected", "return tex2Dproj(s2, float4(a.xy, 0, b.z));"},
      {"Gradients", "return tex2Dgrad(s2, a.xy, b.xy, b.zw);"},
      {"Volume", "return tex3D(s3, a.xyz);"},
      {"Cube", "return texCUBE(sc, b.xyz) + a;"},
      {"ThreeStages", "float4 t = tex2D(s2, a.xy); float4 u = tex2D(s1, t.zw); return tex2D(s2, u.xy + t.xy) + u;"},
  };
  for (const auto& c : cases) {
    const std::string source = std::string(
                                   "float4 k : register(c0);\nsampler2D s2 : register(s0);\nsampler2D s1 : register(s1);\n"
                                   "sampler3D s3 : register(s2);\nsamplerCUBE sc : register(s3);\n"
                                   "float4 main(float4 a : TEXCOORD0, float4 b : TEXCOORD1) : COLOR {\n") +
                               c.body + "\n}\n";
    ExpectSameBits(c.name, source);
  }
}

// Lanes the sampler hands over as a run are read in place, the others come from the sampler:
// runs along a row and down a column, the whole batch, a part of it, none.
TEST_F(CompiledPrograms, ReadRunsOfTexelsAsTheSamplerFindsThem) {
  // c1.xy: a fetch whose components go straight to the outputs; c1.w: one of a fetch whose
  // other components the code reads.
  const char* source = R"(
sampler2D s : register(s0);
struct Out { float4 c0 : COLOR0; float4 c1 : COLOR1; };
Out main(float4 a : TEXCOORD0) {
  Out o;
  float4 t = tex2D(s, a.xy);
  float4 v = tex2D(s, a.xy + float2(0, 0.25));
  o.c0 = t.wzyx * a.z + tex2D(s, a.xy + float2(0.5, 0)).y + v.x;
  o.c1 = float4(tex2D(s, a.yx).xy, t.z, v.w);
  return o;
})";
  std::string messages;
  LoweredShader lowered;
  ASSERT_TRUE(CompileProgram(source, "runs.fx", "main", "ps_3_0", &messages, &lowered)) << messages;
  const ExecutableProgram compiled(lowered, true, true);
  const ExecutableProgram interpreted(lowered, true, false);
  ASSERT_TRUE(compiled.Compiled());
  struct Case {
    const char* name;
    int count;
    int breakAt;  // the first lane off the run (count: none)
    bool down;    // a column, not a row
  } cases[] = {{"WholeRow", 512, 512, false}, {"WholeColumn", 64, 64, true},   {"RowThenScattered", 300, 100, false},
               {"ColumnPart", 50, 21, true},  {"PartialLastBlock", 13, 13, false}, {"NoRun", 40, 1, false},
               {"OneLane", 1, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Float4> a;
    for (int i = 0; i < c.count; ++i) {
      const float along = (static_cast<float>(i % 64) + 0.5f) / RunSampler::kSize;
      const float across = 0.3f + static_cast<float>(i / 64) / RunSampler::kSize;
      Float4 lane = {c.down ? across : along, c.down ? along : across, 1.5f - static_cast<float>(i) * 0.01f, 0.0f};
      if (i >= c.breakAt) lane[0] = static_cast<float>((i * 37) % 64) / RunSampler::kSize;
      a.push_back(lane);
    }
    RunSampler sampler;
    Result want = Execute(interpreted, {a}, {}, &sampler, c.count);
    sampler.runs = 0;
    Result got = Execute(compiled, {a}, {}, &sampler, c.count);
    if (c.breakAt >= 8) {
      EXPECT_GT(sampler.runs, 0) << "no run was handed over";
    }
    ASSERT_EQ(got.outputs.size(), 2u);
    for (size_t r = 0; r < 2; ++r)
      for (int lane = 0; lane < c.count; ++lane)
        for (size_t k = 0; k < 4; ++k) {
          const float g = got.outputs[r][static_cast<size_t>(lane)][k], w = want.outputs[r][static_cast<size_t>(lane)][k];
          ASSERT_TRUE(SameBits(g, w)) << "register " << r << " lane " << lane << " component " << k << ": " << g
                                      << " instead of " << w;
        }
  }
}

TEST_F(CompiledPrograms, GiveTheInterpretersBitsForSeveralTargets) {
  ExpectSameBits("TwoColours", R"(
sampler2D s : register(s0);
struct Out { float4 c0 : COLOR0; float4 c1 : COLOR1; };
Out main(float4 a : TEXCOORD0, float4 b : TEXCOORD1) {
  Out o;
  o.c0 = tex2D(s, a.xy) * b;
  o.c1 = a - b;
  o.c1.y = o.c0.x;
  return o;
})");
}

TEST_F(CompiledPrograms, GiveTheInterpretersBitsForTheDemosPasses) {
  std::ifstream file(SCANBLUR_SOURCE_DIR "/media/hlsl.fx");
  std::stringstream text;
  text << file.rdbuf();
  for (const char* entry : {"ColumnPass", "RowPass", "Show"}) ExpectSameBits(entry, text.str(), entry, "ps_2_0");
}

}  // namespace
}  // namespace scanblur::shader::testing
