// The executor runs only the blocks of eight lanes a batch needs, and computes costly ops whose
// operands are constants once for all lanes: results must stay those of every lane on its own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "shader_harness.h"

namespace scanblur::shader::testing {
namespace {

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
  auto program = CompileProgram(source, "lanes.fx", "main", "ps_3_0", &messages);
  ASSERT_TRUE(program) << messages;
  const Float4 k = {3.0f, 7.0f, 1.7f, -2.3f};
  for (int count : {1, 5, 8, 13, 64}) {
    std::vector<Float4> a;
    for (int i = 0; i < count; ++i)
      a.push_back({std::sin(float(i)) * 9, float(i % 7) - 3.3f, float(i % 5) - 1.0f, float(i) * 0.37f - 4.0f});
    Result run = Execute(*program, {a}, {k}, nullptr, count);
    ASSERT_EQ(static_cast<int>(run.out.size()), count);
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

}  // namespace
}  // namespace scanblur::shader::testing
