// The executor runs only the blocks of eight lanes a batch needs, and computes costly ops whose
// operands are constants once for all lanes: results must stay those of every lane on its own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "shader_harness.h"

namespace scanblur::shader::testing {
namespace {

// Compares bits, so 0.0 and -0.0 count as different, which an ordinary comparison would miss. Two
// NaNs match whatever their bits, because a NaN's sign and payload may differ between two ways of
// computing it.
bool SameFloat(float a, float b) { return (a != a && b != b) || std::memcmp(&a, &b, 4) == 0; }

TEST(ShaderExecutor, ConstantOnlyOpsAndShortBatchesKeepEveryLane) {
  // Constant-only divisions and roots mixed with per-lane ones, in registers the allocator reuses.
  const char* source = R"(
float4 k : register(c0);
float4 main(float4 a : TEXCOORD0) : COLOR {
  float u = 0.5 / k.x;
  float w = sqrt(k.y) / k.z;
  float v = a.x / k.w + u;
  float r = rsqrt(k.y) * a.y;
  return float4(v, w * a.y, sqrt(a.z) + w, r / a.w);
})";
  std::string messages;
  // The program comes back null when compiling fails, so the assert must come before it is used;
  // the messages then say why.
  auto program = CompileProgram(source, "lanes.fx", "main", "ps_3_0", &messages);
  ASSERT_TRUE(program) << messages;
  const Float4 k = {3.0f, 7.0f, 1.7f, -2.3f};
  // The counts cover part of a block (1 and 5), one full block (8), a full block plus five lanes
  // (13) and eight full blocks (64). An executor that rounds the number of blocks down would lose
  // the last lanes of 13.
  for (int count : {1, 5, 8, 13, 64}) {
    // Some inputs are chosen to give NaN: on lane 0 a.z is -1, and its square root must be NaN in
    // both results. a.w steps by 0.37 from -4 and doesn't hit zero, so the last division stays
    // finite.
    std::vector<Float4> a;
    for (int i = 0; i < count; ++i)
      a.push_back({std::sin(float(i)) * 9, float(i % 7) - 3.3f, float(i % 5) - 1.0f, float(i) * 0.37f - 4.0f});
    Result run = Execute(*program, {a}, {k}, nullptr, count);
    ASSERT_EQ(static_cast<int>(run.out.size()), count);
    // These three values depend on constants alone and are the ones the executor may compute once.
    // They are grouped as in the shader, since another order of operations could round differently
    // and the comparison is exact.
    const float u = 0.5f / k[0], w = std::sqrt(k[1]) / k[2], root = 1.0f / std::sqrt(k[1]);
    for (int i = 0; i < count; ++i) {
      const Float4& in = a[static_cast<size_t>(i)];
      const float want[4] = {in[0] / k[3] + u, w * in[1], std::sqrt(in[2]) + w, root * in[1] / in[3]};
      for (size_t c = 0; c < 4; ++c)
        EXPECT_TRUE(SameFloat(run.out[static_cast<size_t>(i)][c], want[c]))
            << "count " << count << " lane " << i << " component " << c << ": " << run.out[static_cast<size_t>(i)][c]
            << " instead of " << want[c];
    }
  }
}

// Values only constants feed are computed once per run on single values: every op must give
// the bits it gives on the lanes, whether a lane op, a fetch or an output reads the value.
TEST(ShaderExecutor, HoistedConstantValuesMatchTheLanes) {
  struct Case {
    const char* name;
    const char* value;  // of the constants k and j alone
    bool computed = true;  // false: folded into a literal when compiled
  } cases[] = {{"Arithmetic", "k.x * k.y + k.z / k.w - (-k.x)"},
               {"RootsAndReciprocals", "sqrt(k.x) + rsqrt(k.y) + rcp(k.z)"},
               {"Rounding", "floor(k.x) + ceil(k.y) + frac(k.z) + trunc(k.w) + round(j.x)"},
               {"Transcendental", "exp(k.x) + exp2(k.y) + log(k.z) + log2(k.w) + log10(j.x) + pow(k.x, k.y)"},
               {"Trigonometry", "sin(k.x) + cos(k.y) + tan(k.z) + asin(j.y) + acos(j.z) + atan(k.w) + atan2(k.x, k.y)"},
               {"Hyperbolic", "sinh(j.y) + cosh(j.z) + tanh(k.w)"},
               {"MinMaxClamp", "min(k.x, k.y) + max(k.z, k.w) + saturate(j.x) + abs(k.w) + sign(k.z) + clamp(k.x, j.y, j.z)"},
               {"Comparisons", "(k.x < k.y ? k.z : k.w) + (k.x <= j.x) + (k.y == k.y) + (k.z != j.w)"},
               {"Logic", "(k.x && k.y) + (k.z || j.x) + !k.w"},
               {"Remainders", "fmod(k.x, k.y) + (float)((int)k.z / (int)j.w) + (float)((int)k.x % (int)j.w)"},
               {"Classification", "isnan(k.x) + isinf(k.y) + isfinite(k.z)"},
               {"Literal", "0.25", false}};
  // One ordinary set, then sets with signed zeros, infinities and NaN, where a shortcut on single
  // values would most easily part from the lane code. j.w is 2, -1 and 3, so the integer
  // remainders don't divide by zero.
  const Float4 constantSets[][2] = {{{3.0f, 7.0f, 1.7f, -2.3f}, {0.4f, -0.6f, 0.9f, 2.0f}},
                                    {{0.0f, -0.0f, -1.0f, INFINITY}, {-3.5f, 1.5f, -1.5f, -1.0f}},
                                    {{NAN, 2.0f, -INFINITY, 0.5f}, {2.5f, 0.1f, 0.2f, 3.0f}}};
  GridSampler grid(4, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) grid.At(x, y) = {float(x), float(y), float(x * y), 1.0f};
  for (const Case& c : cases) {
    // The value u is read in four ways: directly by an output, by a multiply-add with lane inputs,
    // as a texture coordinate and in a comparison. A hoisted value has to reach each kind of
    // reader.
    const std::string source = std::string(R"(
float4 k : register(c0);
float4 j : register(c1);
sampler2D s : register(s0);
float4 main(float4 a : TEXCOORD0) : COLOR {
  float u = )") + c.value + R"(;
  return float4(u, u * a.x + a.y, tex2D(s, float2(u * 0.1, a.z)).x, u > a.w ? 1 : 0);
})";
    std::string messages;
    // One compile gives both programs: hoisted is the normal result, and the lowered form is built
    // again below with hoisting switched off to serve as the reference.
    LoweredShader lowered;
    auto hoisted = CompileProgram(source, "hoist.fx", "main", "ps_3_0", &messages, &lowered);
    ASSERT_TRUE(hoisted) << c.name << ": " << messages;
    const ExecutableProgram onLanes(lowered, false);
    if (c.computed) {
      // Guards the test itself: if nothing were hoisted, the two programs would be the same and
      // comparing them would prove nothing. The literal case is exempt, as it leaves no
      // computation to move.
      ASSERT_LT(hoisted->InstructionCount(), onLanes.InstructionCount()) << c.name << ": nothing was hoisted";
    }
    for (const auto& constants : constantSets) {
      for (int count : {3, 64}) {
        std::vector<Float4> a;
        for (int i = 0; i < count; ++i) a.push_back({float(i) * 0.5f - 3.0f, float(i % 3), float(i % 4) * 0.25f, float(i % 9) - 4.0f});
        // The reference is the same shader run on the lanes, not C++ arithmetic, so odd results
        // for NaN or infinity need no expected value here; the two runs merely have to agree.
        Result want = Execute(onLanes, {a}, {constants[0], constants[1]}, &grid, count);
        Result got = Execute(*hoisted, {a}, {constants[0], constants[1]}, &grid, count);
        for (int i = 0; i < count; ++i)
          for (size_t comp = 0; comp < 4; ++comp)
            ASSERT_TRUE(SameFloat(got.out[static_cast<size_t>(i)][comp], want.out[static_cast<size_t>(i)][comp]))
                << c.name << " with k.x " << constants[0][0] << ", lane " << i << " component " << comp << ": "
                << got.out[static_cast<size_t>(i)][comp] << " instead of " << want.out[static_cast<size_t>(i)][comp];
      }
    }
  }
}

// Inputs are read and outputs written in the batch's registers; when they are missing or one
// array holds both, the results must be those of separate registers.
TEST(ShaderExecutor, RegistersInPlaceMissingOrSharedGiveTheSameResults) {
  struct Case {
    const char* name;
    const char* body;
    // COLOR0 and COLOR1 of a lane from its inputs a, b and the texel at a.xy.
    void (*want)(const Float4& a, const Float4& b, const Float4& texel, Float4* c0, Float4* c1);
  };
  // The lambdas capture nothing, which lets them convert to the plain function pointer in Case.
  const Case cases[] = {
      {"InputsPassedThrough", "o.c0 = a.yxwz; o.c1 = b;",
       [](const Float4& a, const Float4& b, const Float4&, Float4* c0, Float4* c1) {
         *c0 = {a[1], a[0], a[3], a[2]};
         *c1 = b;
       }},
      {"OneValueInTwoOutputs", "float4 v = a * 2 + b; o.c0 = v; o.c1 = v.wzyx;",
       [](const Float4& a, const Float4& b, const Float4&, Float4* c0, Float4* c1) {
         // The first output is filled completely before the second is built, because the second is
         // the first one reversed.
         for (size_t i = 0; i < 4; ++i) (*c0)[i] = a[i] * 2 + b[i];
         *c1 = {(*c0)[3], (*c0)[2], (*c0)[1], (*c0)[0]};
       }},
      {"FetchIntoOutput", "o.c0 = tex2D(s, a.xy); o.c1 = o.c0.x * b + a;",
       [](const Float4& a, const Float4& b, const Float4& t, Float4* c0, Float4* c1) {
         *c0 = t;
         for (size_t i = 0; i < 4; ++i) (*c1)[i] = t[0] * b[i] + a[i];
       }},
  };
  GridSampler grid(4, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) grid.At(x, y) = {float(x), float(y), float(x + 4 * y), -1.0f};
  // With kShared the outputs overwrite the very array the inputs are read from. The other two null
  // one side: missing inputs must read as zero, and missing outputs must still leave the kill
  // flags right.
  enum Layout { kSeparate, kShared, kNoInputs, kNoOutputs };
  for (const Case& c : cases) {
    const std::string source = std::string(R"(
sampler2D s : register(s0);
struct Out { float4 c0 : COLOR0; float4 c1 : COLOR1; };
Out main(float4 a : TEXCOORD0, float4 b : TEXCOORD1) {
  clip(a.w);
  Out o;
  )") + c.body + R"(
  return o;
})";
    std::string messages;
    auto program = CompileProgram(source, "registers.fx", "main", "ps_3_0", &messages);
    ASSERT_TRUE(program) << c.name << ": " << messages;
    // The arrays below have room for two registers on each side, so a program that used more would
    // run past them.
    ASSERT_EQ(program->InputRegisterCount(), 2) << c.name;
    ASSERT_EQ(program->OutputRegisterCount(), 2) << c.name;
    for (Layout layout : {kSeparate, kShared, kNoInputs, kNoOutputs}) {
      for (int count : {3, 64}) {
        // Indexed by register, component and lane, the order in which a batch wants them. Both are
        // declared inside the loop, so a shared run can't leave its outputs behind as the next
        // run's inputs.
        alignas(64) float in[2][4][kShaderLanes] = {}, out[2][4][kShaderLanes] = {};
        // Copies of the inputs that the program can't touch. The expected values come from these,
        // since in the shared layout the input array no longer holds its inputs after the run.
        std::vector<Float4> a(static_cast<size_t>(count)), b(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
          // a.x is 0.1, 0.35, 0.6 or 0.85, which times 4 falls well inside columns 0 to 3. a.w
          // runs from -1 to 3, so every fifth lane, starting with lane 0, is killed by clip.
          a[static_cast<size_t>(i)] = {float(i % 4) * 0.25f + 0.1f, float(i % 3) * 0.25f, float(i) - 7.0f, float(i % 5) - 1.0f};
          b[static_cast<size_t>(i)] = {float(i) * 0.5f, -float(i), 3.0f, float(i % 2)};
          for (int k = 0; k < 4; ++k) {
            in[0][k][i] = a[static_cast<size_t>(i)][static_cast<size_t>(k)];
            in[1][k][i] = b[static_cast<size_t>(i)][static_cast<size_t>(k)];
          }
        }
        std::vector<float> scratch(program->ScratchBytes() / sizeof(float) + 16);
        uint8_t killed[kShaderLanes] = {};
        // Members that aren't set below stay zero. The shaders here read no constants, so none are
        // supplied.
        ShaderBatch batch{};
        batch.count = count;
        batch.inputs = layout == kNoInputs ? nullptr : in;
        batch.outputs = layout == kNoOutputs ? nullptr : (layout == kShared ? in : out);
        batch.killed = killed;
        batch.sampler = &grid;
        batch.scratch = scratch.data();
        program->Execute(batch);
        // Results are read from wherever the batch was told to write, which is the input array
        // when it is shared.
        const float(*results)[4][kShaderLanes] = layout == kShared ? in : out;
        for (int i = 0; i < count; ++i) {
          Float4 la = layout == kNoInputs ? Float4{} : a[static_cast<size_t>(i)];
          Float4 lb = layout == kNoInputs ? Float4{} : b[static_cast<size_t>(i)];
          // Picks the texel as the sampler is expected to: scale by the size of 4, round down and
          // wrap with the mask 3. For a.x = 0.35 that gives 1.4, so column 1.
          Float4 texel = grid.At(static_cast<int>(std::floor(la[0] * 4)) & 3, static_cast<int>(std::floor(la[1] * 4)) & 3);
          Float4 want[2];
          c.want(la, lb, texel, &want[0], &want[1]);
          const std::string where = std::string(c.name) + " layout " + std::to_string(layout) + " count " +
                                    std::to_string(count) + " lane " + std::to_string(i);
          // Without inputs a.w is zero, and clip kills below zero only, so no lane may be killed
          // then. Killed lanes aren't skipped below: their outputs must be right as well.
          ASSERT_EQ(killed[i] != 0, la[3] < 0) << where;
          if (layout == kNoOutputs) continue;
          for (int r = 0; r < 2; ++r)
            for (int k = 0; k < 4; ++k)
              ASSERT_TRUE(SameFloat(results[r][k][i], want[r][static_cast<size_t>(k)]))
                  << where << " register " << r << "." << k << ": " << results[r][k][i] << " instead of "
                  << want[r][static_cast<size_t>(k)];
        }
      }
    }
  }
}

// What a program tells the device: the input components it may read (the others are not
// interpolated) and the output components every run writes (the others are cleared first).
TEST(ShaderExecutor, ReportsTheComponentsItReadsAndAlwaysWrites) {
  // Each mask has one bit per component: x is 1, y is 2, z is 4 and w is 8, with one mask for each
  // of the first two registers.
  struct Case {
    const char* name;
    const char* source;
    unsigned read[2], written[2];
  };
  // Reading a.yyyy needs y alone, hence 2, and b.zw needs 4 + 8 = 0xC. In the last case the loop
  // can be left early, so the output mask must be 0 even though the shader does return a value:
  // the mask promises writes on every path. A register the program doesn't use reports 0.
  const Case cases[] = {
      {"SwizzledInputs",
       "struct Out { float4 c0 : COLOR0; float4 c1 : COLOR1; };\n"
       "Out main(float4 a : TEXCOORD0, float4 b : TEXCOORD1) { Out o; o.c0 = a.yyyy; o.c1 = float4(b.zw, 1, 0); return o; }",
       {0x2u, 0xCu},
       {0xFu, 0xFu}},
      {"UnreadInput", "float4 main(float4 a : TEXCOORD0, float4 b : TEXCOORD1) : COLOR { return a.x; }", {0x1u, 0x0u}, {0xFu, 0x0u}},
      {"BranchMayJumpOverWrites",
       "float4 k : register(c0);\n"
       "float4 main(float4 a : TEXCOORD0, float4 b : TEXCOORD1) : COLOR {\n"
       "  float4 r = a;\n"
       "  for (int i = 0; i < 4; ++i) { if (r.x > k.x) break; r += b; }\n"
       "  return r;\n"
       "}",
       {0xFu, 0xFu},
       {0x0u, 0x0u}},
  };
  for (const Case& c : cases) {
    std::string messages;
    auto program = CompileProgram(c.source, "masks.fx", "main", "ps_3_0", &messages);
    ASSERT_TRUE(program) << c.name << ": " << messages;
    for (int reg = 0; reg < 2; ++reg) {
      EXPECT_EQ(program->InputComponentsRead(reg), c.read[reg]) << c.name << " input " << reg;
      EXPECT_EQ(program->OutputComponentsWritten(reg), c.written[reg]) << c.name << " output " << reg;
    }
  }
}

// A vertex program that only moves input components and literals says where each output
// component comes from (the device moves them itself); any other program says nothing.
TEST(ShaderExecutor, AProgramThatOnlyMovesValuesNamesTheirSources) {
  struct Case {
    const char* name;
    const char* body;  // of main(float3 p : POSITION, float2 t : TEXCOORD0), returning Out
    bool moves;
    std::vector<ComponentSource> sources;  // output 0 (position), then output 1 (coordinate)
  } cases[] = {
      {"PassOn", "o.position = float4(p, 1); o.uv = float4(t, 0, 1);", true,
       {{0, 0, 0}, {0, 1, 0}, {0, 2, 0}, {-1, 0, 1}, {1, 0, 0}, {1, 1, 0}, {-1, 0, 0}, {-1, 0, 1}}},
      {"Swizzled", "o.position = float4(p.zyx, 0.5); o.uv = t.yxyx;", true,
       {{0, 2, 0}, {0, 1, 0}, {0, 0, 0}, {-1, 0, 0.5f}, {1, 1, 0}, {1, 0, 0}, {1, 1, 0}, {1, 0, 0}}},
      {"Arithmetic", "o.position = float4(p * 2, 1); o.uv = float4(t, 0, 1);", false, {}},
      {"Constant", "o.position = float4(p, k.x); o.uv = float4(t, 0, 1);", false, {}},
  };
  for (const Case& c : cases) {
    const std::string source = std::string("float4 k : register(c0);\n"
                                           "struct Out { float4 position : POSITION; float4 uv : TEXCOORD0; };\n"
                                           "Out main(float3 p : POSITION, float2 t : TEXCOORD0) { Out o;\n") +
                               c.body + " return o; }";
    std::string messages;
    auto program = CompileProgram(source, "moves.fx", "main", "vs_3_0", &messages);
    ASSERT_TRUE(program) << c.name << ": " << messages;
    std::vector<ComponentSource> sources;
    ASSERT_EQ(program->OutputSources(&sources), c.moves) << c.name;
    if (!c.moves) continue;
    // The inputs and outputs in semantic order: position then coordinate.
    auto regOf = [](const std::vector<ShaderSemantic>& list, BYTE usage) {
      for (const ShaderSemantic& s : list)
        if (s.usage == usage) return static_cast<int>(s.reg);
      return -1;
    };
    const int in[2] = {regOf(program->Inputs(), D3DDECLUSAGE_POSITION), regOf(program->Inputs(), D3DDECLUSAGE_TEXCOORD)};
    const int out[2] = {regOf(program->Outputs(), D3DDECLUSAGE_POSITION), regOf(program->Outputs(), D3DDECLUSAGE_TEXCOORD)};
    for (int o = 0; o < 2; ++o)
      for (int comp = 0; comp < 4; ++comp) {
        const ComponentSource& want = c.sources[static_cast<size_t>(4 * o + comp)];
        const ComponentSource& got = sources[static_cast<size_t>(4 * out[o] + comp)];
        if (want.reg < 0) {
          EXPECT_TRUE(got.reg < 0 && got.value == want.value) << c.name << " output " << o << "." << comp;
        } else {
          EXPECT_TRUE(got.reg == in[want.reg] && got.comp == want.comp) << c.name << " output " << o << "." << comp;
        }
      }
  }
}

// A subtraction read only by the multiply-add that follows it runs as one fused step: it must
// give the bits of the two rounded steps, whatever the values (not numbers, infinities, -0).
TEST(ShaderExecutor, FusedSubtractionsAndMultiplyAddsRoundAsTheTwoSteps) {
  struct Case {
    const char* name;
    const char* body;  // of main(float4 a : TEXCOORD0, float4 b : TEXCOORD1)
  } cases[] = {
      {"TowardsAnother", "return a + b.x * (b - a);"},
      {"Intrinsic", "return lerp(a, b, a.w);"},
      {"ScaledByAConstant", "return a + k.x * (b - a);"},
      {"DifferenceReadAgain", "float4 d = b - a; return (a + b.y * d) * d;"},
  };
  const float special[] = {0.0f, -0.0f, 1.0f, -2.5f, INFINITY, -INFINITY, NAN, 3.0e38f, -3.0e38f, 1e-40f};
  const int n = sizeof special / sizeof *special;
  std::vector<Float4> a, b;
  for (int i = 0; i < 64; ++i) {
    a.push_back({special[i % n], special[(i / n) % n], float(i) * 0.25f, special[(i * 7) % n]});
    b.push_back({special[(i * 3) % n], special[(i + 5) % n], special[(i * 5) % n], float(i % 9) - 4.0f});
  }
  bool anyFused = false;
  for (const Case& c : cases) {
    const std::string source = std::string("float4 k : register(c0);\nfloat4 main(float4 a : TEXCOORD0, float4 b : TEXCOORD1) : COLOR {\n") +
                               c.body + "\n}";
    std::string messages;
    LoweredShader lowered;
    auto fused = CompileProgram(source, "lerp.fx", "main", "ps_3_0", &messages, &lowered);
    ASSERT_TRUE(fused) << c.name << ": " << messages;
    const ExecutableProgram apart(lowered, false);
    anyFused |= fused->Disassemble().find("lerp") != std::string::npos;
    Result want = Execute(apart, {a, b}, {{0.5f, -0.0f, 2.0f, NAN}}, nullptr, 64);
    Result got = Execute(*fused, {a, b}, {{0.5f, -0.0f, 2.0f, NAN}}, nullptr, 64);
    for (int i = 0; i < 64; ++i)
      for (size_t comp = 0; comp < 4; ++comp)
        ASSERT_TRUE(SameFloat(got.out[static_cast<size_t>(i)][comp], want.out[static_cast<size_t>(i)][comp]))
            << c.name << " lane " << i << " component " << comp << ": " << got.out[static_cast<size_t>(i)][comp]
            << " instead of " << want.out[static_cast<size_t>(i)][comp];
  }
  EXPECT_TRUE(anyFused) << "no case was fused";
}

// A fetch asks only for the components some step reads (the sampler skips the others); with
// jumps in the program every component is asked for.
TEST(ShaderExecutor, AFetchAsksForTheComponentsTheProgramReads) {
  struct Case {
    const char* name;
    const char* body;  // of main(float4 a : TEXCOORD0), sampler s
    unsigned asked;    // bit c: out[c] given
  } cases[] = {
      {"RedOnly", "return tex2D(s, a.xy).r;", 0x1u},
      {"RedAndBlue", "float4 t = tex2D(s, a.xy); return float4(t.r, 0, t.b * 2, 1);", 0x5u},
      {"AlphaThroughAnotherOp", "float4 t = tex2D(s, a.xy); return a * t.a;", 0x8u},
      {"Whole", "return tex2D(s, a.xy);", 0xFu},
      {"InALoop", "float4 r = 0; for (int i = 0; i < 4; ++i) { if (r.x > a.z) break; r.x += tex2D(s, a.xy).g; } return r;", 0xFu},
  };
  GridSampler grid(4, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) grid.At(x, y) = {float(x), float(y), float(x + 4 * y), 0.5f};
  for (const Case& c : cases) {
    const std::string source = std::string("sampler2D s : register(s0);\nfloat4 main(float4 a : TEXCOORD0) : COLOR {\n") + c.body + "\n}";
    std::string messages;
    auto program = CompileProgram(source, "fetch.fx", "main", "ps_3_0", &messages);
    ASSERT_TRUE(program) << c.name << ": " << messages;
    std::vector<Float4> a = {{0.3f, 0.6f, 1.0f, 1.0f}, {0.9f, 0.1f, 1.0f, 1.0f}};
    Result run = Execute(*program, {a}, {}, &grid, 2);
    unsigned asked = 0;
    for (int k = 0; k < 4; ++k) asked |= grid.last.out[k] ? 1u << k : 0u;
    EXPECT_EQ(asked, c.asked) << c.name;
    if (c.asked == 0x1u) {
      EXPECT_EQ(run.out[1][0], 3.0f) << c.name << ": texel (3, 0)";  // the fetched red reaches the output
    }
  }
}


// A sampler may run a program of its own from inside a fetch, on the same thread: the program
// that fetched must go on with its own operands, as if the texels had come from anywhere else.
TEST(ShaderExecutor, AProgramRunInsideAFetchLeavesTheFetchingProgramItsOperands) {
  const char* outerSource = R"(
sampler2D s : register(s0);
float4 k : register(c0);
float4 main(float4 a : TEXCOORD0) : COLOR {
  float4 t = tex2D(s, a.xy);
  float4 v = t * k.x + a;
  return v * v.w - t.yxwz;
})";
  // Longer than the outer program, with other slots: its operands would overwrite the outer's.
  const char* innerSource = R"(
float4 main(float4 a : TEXCOORD0, float4 b : TEXCOORD1) : COLOR {
  float4 p = a * b.x - b;
  float4 q = p * p.y + a.wzyx;
  float4 r = q * b.z - p;
  return r * r.x + q * a.y - b.wxyz;
})";
  std::string messages;
  auto outer = CompileProgram(outerSource, "outer.fx", "main", "ps_3_0", &messages);
  auto inner = CompileProgram(innerSource, "inner.fx", "main", "ps_3_0", &messages);
  ASSERT_TRUE(outer && inner) << messages;
  // The texels of a fetch: the inner program's results for the fetch's coordinates, run either
  // inside the fetch or beforehand and kept.
  class ProgramSampler : public TextureSampler {
   public:
    explicit ProgramSampler(const ExecutableProgram& program) : program_(program) {}
    static std::vector<std::vector<Float4>> InputsFor(const float* u, const float* v, int count) {
      std::vector<std::vector<Float4>> in(2);
      for (int i = 0; i < count; ++i) {
        in[0].push_back({u[i], v[i], 0.25f * float(i), 1.5f});
        in[1].push_back({3.0f, 0.5f, -1.25f, float(i % 3)});
      }
      return in;
    }
    void Sample(const SampleRequest& r) const override {
      const std::vector<Float4> texels =
          kept.empty() ? testing::Execute(program_, InputsFor(r.coord[0], r.coord[1], r.count), {}, nullptr, r.count).out : kept;
      for (int i = 0; i < r.count; ++i)
        for (int c = 0; c < 4; ++c)
          if (r.out[c]) r.out[c][i] = texels[static_cast<size_t>(i)][static_cast<size_t>(c)];
    }
    std::vector<Float4> kept;  // empty: run the program in the fetch

   private:
    const ExecutableProgram& program_;
  };
  for (int count : {8, 40, kShaderLanes}) {
    std::vector<Float4> a;
    alignas(64) float u[kShaderLanes], v[kShaderLanes];
    for (int i = 0; i < count; ++i) {
      a.push_back({0.1f * float(i), 1.0f - 0.03f * float(i), float(i % 4), 0.5f + 0.01f * float(i)});
      u[i] = a.back()[0];
      v[i] = a.back()[1];
    }
    ProgramSampler nested(*inner), kept(*inner);
    kept.kept = testing::Execute(*inner, ProgramSampler::InputsFor(u, v, count), {}, nullptr, count).out;
    const Result want = testing::Execute(*outer, {a}, {{2.0f, 0, 0, 0}}, &kept, count);
    // Twice: the second run finds the inner program's operands where the first left them.
    for (int run = 0; run < 2; ++run) {
      const Result got = testing::Execute(*outer, {a}, {{2.0f, 0, 0, 0}}, &nested, count);
      for (int i = 0; i < count; ++i)
        for (size_t c = 0; c < 4; ++c)
          ASSERT_TRUE(SameFloat(got.out[static_cast<size_t>(i)][c], want.out[static_cast<size_t>(i)][c]))
              << "count " << count << " run " << run << " lane " << i << " component " << c << ": "
              << got.out[static_cast<size_t>(i)][c] << " instead of " << want.out[static_cast<size_t>(i)][c];
    }
  }
}

}  // namespace
}  // namespace scanblur::shader::testing
