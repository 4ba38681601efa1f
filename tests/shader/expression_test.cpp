// Expressions and statements computed by the executor, checked against the same arithmetic in C++.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

#include "shader/shader_harness.h"

namespace scanblur::shader::testing {
namespace {

// Inputs of every lane: a = TEXCOORD0, b = TEXCOORD1.
const std::vector<Float4> kA = {{0.5f, -1.25f, 2.0f, 3.5f},  {-3.75f, 0.25f, 1.5f, -0.5f}, {7.0f, 2.0f, -4.0f, 0.125f},
                                {0.0f, 1.0f, -0.0f, 10.0f},  {-7.5f, -2.5f, 0.75f, 6.0f},  {1.0f, 1.0f, 1.0f, 1.0f}};
// Row i pairs with row i of kA to form lane i, so both lists need the same length: RunCases
// indexes them together up to kA.size(). No component here is zero, which keeps a / b and a % b
// finite in the arithmetic cases; a zero added later would change what those cases test.
const std::vector<Float4> kB = {{1.5f, 0.5f, -2.0f, 0.25f},  {2.0f, -3.0f, 0.5f, 4.0f},   {-1.0f, 2.0f, 3.0f, -0.75f},
                                {0.5f, 0.5f, 0.5f, 0.5f},    {3.0f, -2.5f, 1.25f, -6.0f}, {0.25f, 4.0f, -1.0f, 2.0f}};

// One shader body together with the C++ function that gives the same result for a single lane.
// RunCases turns it into a program and compares the two lane by lane.
struct Case {
  const char* name;
  const char* body;  // the body of float4 main(float4 a : TEXCOORD0, float4 b : TEXCOORD1) : COLOR
  // Called once per lane with that lane's rows of kA and kB, so it describes a lane on its own
  // even though the shader runs them as one batch.
  std::function<Float4(const Float4& a, const Float4& b)> expect;
  // Text pasted at file scope ahead of main, for the helper functions, structs and globals a body
  // refers to. Cases without any leave it empty.
  const char* prelude = "";
};

// Starts from the first product and adds each later one as a[i] * b[i] + s, so the order of
// rounding is fixed. n must be from 1 to 4; with 3 the w components stay out of the sum, as the
// xyz cases need.
float Dot(const Float4& a, const Float4& b, int n) {
  float s = a[0] * b[0];
  for (int i = 1; i < n; ++i) s = a[static_cast<size_t>(i)] * b[static_cast<size_t>(i)] + s;
  return s;
}

// Wraps each body in a main with the two inputs, compiles it, runs the six lanes in one batch and
// compares every component with what expect returns. Lanes with different data share the batch, so
// a body with branches or loops is also tested with lanes that part ways.
void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // Adds the case name to any failure reported below, since the assertions themselves print only
    // the lane and component.
    SCOPED_TRACE(c.name);
    std::string source = std::string(c.prelude) + "\nfloat4 main(float4 a : TEXCOORD0, float4 b : TEXCOORD1) : COLOR {\n" + c.body + "\n}\n";
    std::string messages;
    LoweredShader info;
    auto program = CompileProgram(source, "case.fx", "main", "ps_3_0", &messages, &info);
    // A failed ASSERT returns from RunCases, so a body that does not compile also ends the cases
    // listed after it.
    ASSERT_TRUE(program) << messages;
    // Inputs by register: find TEXCOORD0 and TEXCOORD1 among what the program reads.
    std::vector<std::vector<Float4>> inputs(info.inputs.empty() ? 0 : static_cast<size_t>(program->InputRegisterCount()));
    // The program decides which register holds which input, so the data is placed by s.reg rather
    // than by parameter order. Usage index 0 gets kA and any other index gets kB, which fits
    // because main declares just TEXCOORD0 and TEXCOORD1.
    for (const ShaderSemantic& s : program->Inputs())
      inputs[s.reg] = s.usageIndex == 0 ? kA : kB;
    // No constants and no sampler are supplied, so a case cannot depend on the value of a uniform
    // or of a texel.
    Result run = Execute(*program, inputs, {}, nullptr, static_cast<int>(kA.size()));
    for (size_t lane = 0; lane < kA.size(); ++lane) {
      Float4 want = c.expect(kA[lane], kB[lane]);
      for (size_t k = 0; k < 4; ++k) {
        // The allowance is relative above magnitude one and absolute below it: an expected 100 may
        // be off by 2e-4, while an expected 0.01 may be off by 2e-6. Without the lower bound of
        // one, results near zero would have to match almost exactly.
        float tolerance = 2e-6f * std::max(1.0f, std::fabs(want[k]));
        // NaN compares unequal to everything, itself included, so a distance check could not pass;
        // an expected NaN asks for a NaN instead.
        if (std::isnan(want[k]))
          EXPECT_TRUE(std::isnan(run.out[lane][k])) << "lane " << lane << " component " << k;
        else
          EXPECT_NEAR(run.out[lane][k], want[k], tolerance) << "lane " << lane << " component " << k;
      }
    }
  }
}

TEST(ShaderExpressions, SwizzlesMasksAndConversions) {
  RunCases({
      {"swizzle reverses", "return a.wzyx;", [](auto a, auto) { return Float4{a[3], a[2], a[1], a[0]}; }},
      {"colour swizzle repeats", "return a.rrgb;", [](auto a, auto) { return Float4{a[0], a[0], a[1], a[2]}; }},
      {"write mask", "float4 r = 0; r.zx = a.yw; r.y = 5; return r;", [](auto a, auto) { return Float4{a[3], 5, a[1], 0}; }},
      {"scalar broadcast", "return a.x * b + 1;", [](auto a, auto b) { return Float4{a[0] * b[0] + 1, a[0] * b[1] + 1, a[0] * b[2] + 1, a[0] * b[3] + 1}; }},
      {"vector truncation", "float2 t = a; return float4(t, t.yx);", [](auto a, auto) { return Float4{a[0], a[1], a[1], a[0]}; }},
      {"constructor of pieces", "return float4(a.xy, float2(b.z, 7));", [](auto a, auto b) { return Float4{a[0], a[1], b[2], 7}; }},
      {"float to int truncates toward zero", "int4 i = (int4)a; return i;",
       [](auto a, auto) { return Float4{std::trunc(a[0]), std::trunc(a[1]), std::trunc(a[2]), std::trunc(a[3])}; }},
      {"bool conversion", "bool4 t = a; return t;", [](auto a, auto) { return Float4{a[0] != 0 ? 1.f : 0.f, a[1] != 0 ? 1.f : 0.f, a[2] != 0 ? 1.f : 0.f, 1.f}; }},
      {"vector constructor cast", "return (float4)a.y;", [](auto a, auto) { return Float4{a[1], a[1], a[1], a[1]}; }},
  });
}

TEST(ShaderExpressions, ArithmeticComparisonLogicBits) {
  // For the negative shift, lane 0 has a.y = -1.25, so i = -5 - 1 = -6, and the results are -3, 5
  // and 6; a logical shift would give a huge positive number. The identities case puts zero on
  // both sides of a minus, because 0 - x must negate while x - 0 must not. In the increments case
  // x is read before the trailing x-- takes effect, so both components are a.x + 2.
  RunCases({
      {"arithmetic", "return a * b - a / b + b;",
       [](auto a, auto b) { Float4 r; for (size_t i = 0; i < 4; ++i) r[i] = a[i] * b[i] - a[i] / b[i] + b[i]; return r; }},
      {"float modulo keeps the dividend's sign", "return a % b;",
       [](auto a, auto b) { Float4 r; for (size_t i = 0; i < 4; ++i) r[i] = std::fmod(a[i], b[i]); return r; }},
      {"integer division and modulo", "int i = (int)(a.x * 4); int j = (int)b.y * 2 + 1; return float4(i / j, i % j, i, j);",
       [](auto a, auto b) { int i = static_cast<int>(a[0] * 4), j = static_cast<int>(b[1]) * 2 + 1; return Float4{float(i / j), float(i % j), float(i), float(j)}; }},
      {"comparisons", "return float4(a.x < b.x, a.y >= b.y, a.z == b.z, a.w != b.w);",
       [](auto a, auto b) { return Float4{a[0] < b[0] ? 1.f : 0.f, a[1] >= b[1] ? 1.f : 0.f, a[2] == b[2] ? 1.f : 0.f, a[3] != b[3] ? 1.f : 0.f}; }},
      {"logic and not", "return float4(a.x > 0 && b.x > 0, a.y > 0 || b.y > 0, !(a.z > 0), !a.w);",
       [](auto a, auto b) { return Float4{a[0] > 0 && b[0] > 0 ? 1.f : 0.f, a[1] > 0 || b[1] > 0 ? 1.f : 0.f, !(a[2] > 0) ? 1.f : 0.f, a[3] == 0 ? 1.f : 0.f}; }},
      {"bitwise on ints", "int i = (int)abs(a.w * 8) + 3; return float4(i & 6, i | 9, i ^ 5, (i << 2) + (i >> 1));",
       [](auto a, auto) { int i = static_cast<int>(std::fabs(a[3] * 8)) + 3; return Float4{float(i & 6), float(i | 9), float(i ^ 5), float((i << 2) + (i >> 1))}; }},
      {"negative shift right is arithmetic", "int i = -(int)abs(a.y * 4) - 1; return float4(i >> 1, ~i, -i, 0);",
       [](auto a, auto) { int i = -static_cast<int>(std::fabs(a[1] * 4)) - 1; return Float4{float(i >> 1), float(~i), float(-i), 0}; }},
      {"ternary per lane", "return a.x > b.x ? a : b;", [](auto a, auto b) { return a[0] > b[0] ? a : b; }},
      {"compound assignment", "float4 r = a; r += b; r *= 2; r.x -= 1; r.y /= 4; return r;",
       [](auto a, auto b) { Float4 r; for (size_t i = 0; i < 4; ++i) r[i] = (a[i] + b[i]) * 2; r[0] -= 1; r[1] /= 4; return r; }},
      {"identities of zero and one, either side", "return float4(0 - a.x, a.y - 0, 1 * a.z + 0, 0 + a.w * 1) * float4(1, 0 - b.y, b.x - 0, 1);",
       [](auto a, auto b) { return Float4{-a[0], a[1] * -b[1], a[2] * b[0], a[3]}; }},
      {"increments", "float x = a.x; float y = x++; float z = ++x; return float4(x, y, z, x--);",
       [](auto a, auto) { return Float4{a[0] + 2, a[0], a[0] + 2, a[0] + 2}; }},
  });
}

TEST(ShaderExpressions, MatricesAndProducts) {
  // Builds in C++ the matrix that the shader bodies write as float4x4(a, b, a + b, a - b), indexed
  // m[row][column]. The lambdas and the shader text must keep the same four rows.
  auto rows = [](const Float4& a, const Float4& b) {
    std::array<Float4, 4> m;
    for (size_t i = 0; i < 4; ++i) {
      m[0][i] = a[i];
      m[1][i] = b[i];
      m[2][i] = a[i] + b[i];
      m[3][i] = a[i] - b[i];
    }
    return m;
  };
  // A vector on the left combines the rows of the matrix, and one on the right takes a dot product
  // with each row, so swapping the arguments of mul changes the result. In the swizzle case, _m01
  // counts from zero and _12 from one, so both name row 0, column 1, which is a.y. Lane 0 gives
  // (-1.25, -1.25, -1, -0.75).
  RunCases({
      {"row vector times matrix", "float4x4 m = float4x4(a, b, a + b, a - b); return mul(a, m);",
       [rows](auto a, auto b) { auto m = rows(a, b); Float4 r; for (size_t c = 0; c < 4; ++c) { float s = a[0] * m[0][c]; for (size_t k = 1; k < 4; ++k) s = a[k] * m[k][c] + s; r[c] = s; } return r; }},
      {"matrix times column vector", "float4x4 m = float4x4(a, b, a + b, a - b); return mul(m, b);",
       [rows](auto a, auto b) { auto m = rows(a, b); Float4 r; for (size_t i = 0; i < 4; ++i) r[i] = Dot(m[i], b, 4); return r; }},
      {"matrix times matrix", "float4x4 m = float4x4(a, b, a + b, a - b); float4x4 p = mul(m, transpose(m)); return p[2];",
       [rows](auto a, auto b) { auto m = rows(a, b); Float4 r; for (size_t c = 0; c < 4; ++c) r[c] = Dot(m[2], m[c], 4); return r; }},
      {"matrix swizzles", "float4x4 m = float4x4(a, b, a + b, a - b); return float4(m._m01, m._12, m._m30_m21);",
       [rows](auto a, auto b) { auto m = rows(a, b); return Float4{m[0][1], m[0][1], m[3][0], m[2][1]}; }},
      {"matrix row index and element", "float4x4 m = float4x4(a, b, a + b, a - b); return float4(m[1].zw, m[3][0], m[2].x);",
       [rows](auto a, auto b) { auto m = rows(a, b); return Float4{m[1][2], m[1][3], m[3][0], m[2][0]}; }},
      {"3x3 determinant", "float3x3 m = float3x3(a.xyz, b.xyz, a.yzw); return determinant(m);",
       [](auto a, auto b) {
         // The rows match the shader's float3x3(a.xyz, b.xyz, a.yzw). In lane 5 the first and
         // third rows are both (1, 1, 1), so the determinant must come out as zero.
         float m[3][3] = {{a[0], a[1], a[2]}, {b[0], b[1], b[2]}, {a[1], a[2], a[3]}};
         // Expands along the first row, with signs plus, minus, plus. For lane 5 the running value
         // is 5, then 5 - 1.25 = 3.75, then 3.75 - 3.75 = 0.
         float d = 0 + m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]);
         d = d - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]);
         d = d + m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
         return Float4{d, d, d, d}; }},
      {"float3 times float4x3 truncates nothing", "float4x3 m = float4x3(a.xyz, b.xyz, a.wzy, b.wzy); return float4(mul(a, m), 1);",
       [](auto a, auto b) { float m[4][3] = {{a[0], a[1], a[2]}, {b[0], b[1], b[2]}, {a[3], a[2], a[1]}, {b[3], b[2], b[1]}};
         // The matrix has four rows and three columns, so all four components of a take part and
         // the product has three; w is the 1 the body appends. For lane 0 the first column gives
         // 0.25 - 1.875 + 7 + 0.875 = 6.25.
         Float4 r{0, 0, 0, 1}; for (int c = 0; c < 3; ++c) { float s = a[0] * m[0][c]; for (int k = 1; k < 4; ++k) s = a[static_cast<size_t>(k)] * m[k][c] + s; r[static_cast<size_t>(c)] = s; } return r; }},
  });
}

TEST(ShaderExpressions, Intrinsics) {
  // Turns a function of one float into an expect function that applies it to each component of a
  // and ignores b. It takes a plain function pointer, so the lambdas passed to it cannot capture
  // anything.
  auto each = [](float (*f)(float)) {
    return [f](const Float4& a, const Float4&) { return Float4{f(a[0]), f(a[1]), f(a[2]), f(a[3])}; };
  };
  // The expected round uses nearbyint, which by default sends halves to the even neighbour: 3.5 in
  // lane 0 becomes 4 and -0.5 in lane 1 becomes zero. std::round would give -1 there, so the two
  // are not interchangeable.
  RunCases({
      {"abs", "return abs(a);", each([](float x) { return std::fabs(x); })},
      {"floor ceil frac round trunc", "return float4(floor(a.x), ceil(a.y), frac(a.z), round(a.w)) + trunc(b);",
       [](auto a, auto b) { return Float4{std::floor(a[0]) + std::trunc(b[0]), std::ceil(a[1]) + std::trunc(b[1]),
                                          a[2] - std::floor(a[2]) + std::trunc(b[2]), std::nearbyint(a[3]) + std::trunc(b[3])}; }},
      {"sign of ints", "return sign(a);", each([](float x) { return x > 0 ? 1.f : (x < 0 ? -1.f : 0.f); })},
      {"min max clamp saturate", "return float4(min(a.x, b.x), max(a.y, b.y), clamp(a.z, -1, 1.5), saturate(a.w));",
       [](auto a, auto b) { return Float4{std::min(a[0], b[0]), std::max(a[1], b[1]), std::min(std::max(a[2], -1.f), 1.5f), std::min(std::max(a[3], 0.f), 1.f)}; }},
      {"trigonometry", "return float4(sin(a.x), cos(a.y), tan(a.z * 0.1), atan2(a.w, b.w));",
       [](auto a, auto b) { return Float4{std::sin(a[0]), std::cos(a[1]), std::tan(a[2] * 0.1f), std::atan2(a[3], b[3])}; }},
      {"inverse trigonometry", "float4 t = saturate(abs(a) * 0.1); return float4(asin(t.x), acos(t.y), atan(a.z), 0);",
       [](auto a, auto) { auto s = [](float x) { return std::min(std::max(std::fabs(x) * 0.1f, 0.f), 1.f); };
         // Repeats the body's saturate(abs(a) * 0.1), which keeps the arguments of asin and acos
         // between 0 and 1 where both are defined; a.x = -7.5 becomes 0.75.
         return Float4{std::asin(s(a[0])), std::acos(s(a[1])), std::atan(a[2]), 0}; }},
      {"hyperbolic", "return float4(sinh(a.x * 0.1), cosh(a.y * 0.1), tanh(a.z), 0);",
       [](auto a, auto) { return Float4{std::sinh(a[0] * 0.1f), std::cosh(a[1] * 0.1f), std::tanh(a[2]), 0}; }},
      {"exponentials and logarithms", "float4 p = abs(a) + 1; return float4(exp(a.x * 0.1), exp2(a.y), log(p.z) + log2(p.w), log10(p.x));",
       [](auto a, auto) { return Float4{std::exp(a[0] * 0.1f), std::exp2(a[1]), std::log(std::fabs(a[2]) + 1) + std::log2(std::fabs(a[3]) + 1), std::log10(std::fabs(a[0]) + 1)}; }},
      {"pow sqrt rsqrt", "float4 p = abs(a) + 0.5; return float4(pow(p.x, b.y), sqrt(p.y), rsqrt(p.z), fmod(a.w, 1.5));",
       [](auto a, auto b) { return Float4{std::pow(std::fabs(a[0]) + 0.5f, b[1]), std::sqrt(std::fabs(a[1]) + 0.5f), 1.0f / std::sqrt(std::fabs(a[2]) + 0.5f), std::fmod(a[3], 1.5f)}; }},
      {"dot length distance", "return float4(dot(a, b), length(a.xyz), distance(a.xy, b.xy), dot(a.xy, b.zw));",
       [](auto a, auto b) { float dx = a[0] - b[0], dy = a[1] - b[1];
         // The count passed to Dot leaves w out of the length, and the last component crosses the
         // halves of the vectors: a.x * b.z + a.y * b.w.
         return Float4{Dot(a, b, 4), std::sqrt(Dot(a, a, 3)), std::sqrt(dx * dx + dy * dy), a[0] * b[2] + a[1] * b[3]}; }},
      {"normalize", "return float4(normalize(b.xyz), 0);",
       [](auto, auto b) { float k = 1.0f / std::sqrt(Dot(b, b, 3)); return Float4{b[0] * k, b[1] * k, b[2] * k, 0}; }},
      {"cross", "return float4(cross(a.xyz, b.xyz), 0);",
       [](auto a, auto b) { return Float4{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0], 0}; }},
      {"lerp", "return lerp(a, b, 0.25);", [](auto a, auto b) { Float4 r; for (size_t i = 0; i < 4; ++i) r[i] = 0.25f * (b[i] - a[i]) + a[i]; return r; }},
      {"step and smoothstep", "return float4(step(a.x, b.x), step(b.y, a.y), smoothstep(-1, 2, a.z), smoothstep(0, 1, b.w));",
       [](auto a, auto b) { auto ss = [](float e0, float e1, float x) { float t = std::min(std::max((x - e0) / (e1 - e0), 0.f), 1.f); return t * t * (3 - 2 * t); };
         // step takes the edge first, so step(a.x, b.x) is 1 when b.x >= a.x. Equality counts as
         // reached: lane 4 has a.y and b.y both at -2.5 and expects 1. For smoothstep(0, 1, b.w),
         // lane 0 has t = 0.25 and gives 0.0625 * 2.5 = 0.15625.
         return Float4{b[0] >= a[0] ? 1.f : 0.f, a[1] >= b[1] ? 1.f : 0.f, ss(-1, 2, a[2]), ss(0, 1, b[3])}; }},
      {"reflect", "return float4(reflect(a.xyz, normalize(b.xyz)), 0);",
       [](auto a, auto b) { float k = 1.0f / std::sqrt(Dot(b, b, 3)); Float4 n{b[0] * k, b[1] * k, b[2] * k, 0};
         // Dot is given 3, so the result depends only on the direction of b.xyz and the reflection
         // is a - 2 * dot(a, n) * n. Taking in a fourth component would bring in a.w, which the
         // shader's float3 does not carry.
         float d = 2 * Dot(a, n, 3); return Float4{a[0] - d * n[0], a[1] - d * n[1], a[2] - d * n[2], 0}; }},
      {"refract and total reflection", "float3 i = normalize(a.xyz + 0.1); float3 n = float3(0, 0, 1); return float4(refract(i, n, 1.5), 0);",
       [](auto a, auto) { Float4 v{a[0] + 0.1f, a[1] + 0.1f, a[2] + 0.1f, 0}; float k = 1.0f / std::sqrt(Dot(v, v, 3));
         // The normal is (0, 0, 1), so the dot product of i and n is simply i[2]. With a ratio of
         // 1.5, t turns negative once d * d falls below 5/9. Lane 5 has d * d = 1/3 and t = -0.5,
         // while lane 0 has d * d near 0.72 and refracts, so both outcomes are covered.
         float i[3] = {v[0] * k, v[1] * k, v[2] * k}; float d = i[2]; float t = 1 - 1.5f * 1.5f * (1 - d * d);
         // A negative t means total reflection, for which refract returns the zero vector; going
         // on would take the root of a negative number.
         if (t < 0) return Float4{0, 0, 0, 0};
         // The result is 1.5 * i - s * n, and since n has only a z component, s is subtracted from
         // z alone.
         float s = 1.5f * d + std::sqrt(t);
         return Float4{1.5f * i[0], 1.5f * i[1], 1.5f * i[2] - s, 0}; }},
      {"faceforward", "return float4(faceforward(b.xyz, a.xyz, float3(0, 0, 1)), 0);",
       [](auto a, auto b) { float s = a[2] < 0 ? 1.f : -1.f; return Float4{s * b[0], s * b[1], s * b[2], 0}; }},
      {"lit", "return lit(a.x, b.y, 2);",
       [](auto a, auto b) { return Float4{1, std::max(a[0], 0.f), (a[0] < 0 || b[1] < 0) ? 0.f : std::pow(b[1], 2.f), 1}; }},
      {"degrees radians ldexp", "return float4(degrees(a.x), radians(a.y), ldexp(a.z, 3), 0);",
       [](auto a, auto) { return Float4{a[0] * 57.29577951308232f, a[1] * 0.017453292519943295f, a[2] * 8, 0}; }},
      {"modf frexp sincos", "float ip; float f = modf(a.x, ip); float e; float m = frexp(b.w, e); float s, c; sincos(a.y, s, c); return float4(f + ip * 10, m * 100 + e, s, c);",
       [](auto a, auto b) { float ip = std::trunc(a[0]); int e = 0; float m = b[3] == 0 ? 0 : std::frexp(b[3], &e);
         // Each of the first two components packs two outputs into one number. Lane 1 splits -3.75
         // into -3 and -0.75, both with the sign of the input, giving -0.75 - 30 = -30.75. Lane 0
         // has b.w = 0.25, which is 0.5 times 2 to the power -1, giving 50 - 1 = 49.
         return Float4{a[0] - ip + ip * 10, m * 100 + float(e), std::sin(a[1]), std::cos(a[1])}; }},
      {"any all", "return float4(any(a > 5), all(b > -3), any(a.xy), all(float2(a.x, 0)));",
       [](auto a, auto b) { bool anyA = a[0] > 5 || a[1] > 5 || a[2] > 5 || a[3] > 5; bool allB = b[0] > -3 && b[1] > -3 && b[2] > -3 && b[3] > -3;
         // The comparison with -3 is strict, so lane 1, where b.y is exactly -3, must fail the all
         // test. The last component is 0 in every lane because its second operand is the literal
         // 0.
         return Float4{anyA ? 1.f : 0.f, allB ? 1.f : 0.f, (a[0] != 0 || a[1] != 0) ? 1.f : 0.f, 0}; }},
      {"isnan isinf isfinite", "float z = a.x - a.x; float inf = 1 / z; float nan = z / z; return float4(isnan(nan), isinf(inf), isfinite(a.y), isfinite(inf));",
       [](auto, auto) { return Float4{1, 1, 1, 0}; }},
  });
}

// Many loops here end after a different number of passes in each lane, so a finished lane must
// keep its values while others go on. Halving a.w = 10 in lane 3 takes four passes and leaves
// 0.625, while lane 5 starts at 1 and takes none. In the loop with break and continue, lane 3
// skips multiples of 3, sums the rest up to 20 to 147, and leaves with i = 22.
TEST(ShaderStatements, ControlFlow) {
  // Twice(2) must pick the int overload and give 20, not 4. In the array case the dynamic index
  // can name the element just written: lane 5 has i = 1, so w[i] and w[1] must both read 101. The
  // static global starts from 3 in every lane, so lane values must not add up across the batch.
  RunCases({
      {"for loop with constant bounds", "float4 s = 0; for (int i = 0; i < 5; i++) s += a * i; return s;",
       [](auto a, auto) { Float4 r; for (size_t k = 0; k < 4; ++k) { float s = 0; for (int i = 0; i < 5; ++i) s += a[k] * float(i); r[k] = s; } return r; }},
      {"while loop over a lane's own count", "int n = 0; float x = abs(a.w); while (x > 1) { x *= 0.5; n++; } return float4(n, x, 0, 0);",
       [](auto a, auto) { int n = 0; float x = std::fabs(a[3]); while (x > 1) { x *= 0.5f; ++n; } return Float4{float(n), x, 0, 0}; }},
      {"break and continue", "float s = 0; for (int i = 0; i < 10; i++) { if (i == 2) continue; if (i > abs(a.x)) break; s += i; } return s;",
       [](auto a, auto) { float s = 0; for (int i = 0; i < 10; ++i) { if (i == 2) continue; if (float(i) > std::fabs(a[0])) break; s += float(i); } return Float4{s, s, s, s}; }},
      {"dynamic loop with break and continue", "float s = 0; int i = 0; while (i < 50) { i++; if (i % 3 == 0) continue; if (i > abs(a.w) * 2) break; s += i; } return float4(s, i, 0, 0);",
       [](auto a, auto) { float s = 0; int i = 0; while (i < 50) { ++i; if (i % 3 == 0) continue; if (float(i) > std::fabs(a[3]) * 2) break; s += float(i); } return Float4{s, float(i), 0, 0}; }},
      {"the same expression after a loop sees the final value",
       "float x = a.x; int i = 0; while (i < b.y) { x = x * 2 + 1; i++; } float y = x * 2 + 1; return float4(x, y, i, 0);",
       [](auto a, auto b) { float x = a[0]; int i = 0; while (float(i) < b[1]) { x = x * 2 + 1; ++i; } return Float4{x, x * 2 + 1, float(i), 0}; }},
      {"do while runs once", "int n = 0; do { n++; } while (n < a.z); return n;",
       [](auto a, auto) { int n = 0; do { ++n; } while (float(n) < a[2]); return Float4{float(n), float(n), float(n), float(n)}; }},
      {"nested loops with a dynamic inner bound", "float s = 0; for (int i = 0; i < 3; i++) { for (int j = 0; j < abs(a.y) * 2; j++) s += i * 10 + j; } return s;",
       [](auto a, auto) { float s = 0; for (int i = 0; i < 3; ++i) for (int j = 0; float(j) < std::fabs(a[1]) * 2; ++j) s += float(i * 10 + j); return Float4{s, s, s, s}; }},
      {"if else chains", "float4 r; if (a.x > 1) r = 1; else if (a.x > 0) r = 2; else r = 3; return r;",
       [](auto a, auto) { float v = a[0] > 1 ? 1.f : (a[0] > 0 ? 2.f : 3.f); return Float4{v, v, v, v}; }},
      {"early return from a function", "return float4(Pick(a.x), Pick(a.y), Pick(a.z), Pick(a.w));",
       [](auto a, auto) { auto p = [](float x) { if (x < 0) return -1.f; if (x > 2) return 2.f; return x * 0.5f; }; return Float4{p(a[0]), p(a[1]), p(a[2]), p(a[3])}; },
       "float Pick(float x) { if (x < 0) return -1; if (x > 2) return 2; return x * 0.5; }"},
      {"return inside a dynamic loop", "return float4(FirstAbove(a.w), FirstAbove(b.w), 0, 0);",
       [](auto a, auto b) { auto f = [](float x) { for (int i = 0; i < 20; ++i) if (float(i * i) > std::fabs(x) * 3) return float(i); return -1.f; }; return Float4{f(a[3]), f(b[3]), 0, 0}; },
       "float FirstAbove(float x) { int i = 0; while (i < 20) { if (i * i > abs(x) * 3) return i; i++; } return -1; }"},
      {"out and inout parameters", "float2 lo; float4 r = a; Split(a.x, lo, r); return float4(lo, r.xy);",
       [](auto a, auto) { return Float4{std::floor(a[0]), a[0] - std::floor(a[0]), a[0] * 2, a[1]}; },
       "void Split(float x, out float2 parts, inout float4 r) { parts = float2(floor(x), frac(x)); r.x *= 2; }"},
      {"overloads by type", "return float4(Twice(a.x), Twice(2), Twice(a.xy).y, 0);",
       [](auto a, auto) { return Float4{a[0] * 2, 20, a[1] * 2, 0}; },
       "float Twice(float x) { return x * 2; } int Twice(int x) { return x * 10; } float2 Twice(float2 x) { return x * 2; }"},
      {"constant and dynamic array index", "float w[4] = {1, 2, 4, 8}; int i = (int)abs(a.x) % 4; w[1] = a.y; w[i] += 100; return float4(w[i], w[1], w[3], w[0]);",
       [](auto a, auto) { float w[4] = {1, 2, 4, 8}; int i = int(std::fabs(a[0])) % 4; w[1] = a[1]; w[i] += 100; return Float4{w[i], w[1], w[3], w[0]}; }},
      {"static const array in a loop", "float s = 0; for (int i = 0; i < 5; i++) s += kWeights[i] * a[i % 4]; return s;",
       [](auto a, auto) { float w[5] = {0.1f, 0.2f, 0.4f, 0.2f, 0.1f}; float s = 0; for (int i = 0; i < 5; ++i) s += w[i] * a[static_cast<size_t>(i % 4)]; return Float4{s, s, s, s}; },
       "static const float kWeights[5] = {0.1, 0.2, 0.4, 0.2, 0.1};"},
      {"structs through functions", "Pair p = MakePair(a, b); p.second.x = 9; return p.first + p.second;",
       [](auto a, auto b) { Float4 r; for (size_t i = 0; i < 4; ++i) r[i] = a[i] + b[i] * 2; r[0] = a[0] + 9; return r; },
       "struct Pair { float4 first; float4 second; }; Pair MakePair(float4 x, float4 y) { Pair p; p.first = x; p.second = y * 2; return p; }"},
      {"cast of zero to a struct", "Pair p = (Pair)0; p.first.y = a.y; return p.first + p.second;",
       [](auto a, auto) { return Float4{0, a[1], 0, 0}; },
       "struct Pair { float4 first; float4 second; };"},
      {"static globals keep their value", "gCount += a.x; return gCount;",
       [](auto a, auto) { float v = 3 + a[0]; return Float4{v, v, v, v}; }, "static float gCount = 3;"},
      {"sampler passed to a function", "return Fetch(S) * 0;", [](auto, auto) { return Float4{0, 0, 0, 0}; },
       "sampler2D S; float4 Fetch(sampler2D s) { return tex2Dlod(s, float4(0, 0, 0, 0)); }"},
  });
}

// Lanes in one batch and lanes run one at a time give the same bits.
TEST(ShaderExecutor, BatchedAndSingleLanesAgree) {
  // Mixes what could make lanes influence each other: a loop length taken from a.x, a break that
  // depends on the running sum, and a discard. The base of pow is at least 1 and the divisor is at
  // least 1, so neither a negative base nor a division by zero arises.
  const char* source = R"(
float4 k : register(c2);
float4 main(float4 a : TEXCOORD0, float4 b : TEXCOORD1) : COLOR {
  float4 s = 0;
  int n = 0;
  while (n < abs(a.x) * 3) { s += sin(a * n) * k; n++; if (s.y > 3) break; }
  if (b.z < 0) discard;
  return s / (1 + abs(b)) + exp(b * 0.3) * pow(abs(a) + 1, b);
})";
  std::string messages;
  auto program = CompileProgram(source, "batch.fx", "main", "ps_3_0", &messages);
  ASSERT_TRUE(program) << messages;
  std::vector<Float4> a, b;
  // The moduli differ between components so that neighbouring lanes take different paths. b.z is i
  // % 4 - 1.5, which is negative when i % 4 is 0 or 1, so those lanes are discarded and the others
  // are kept.
  for (int i = 0; i < kShaderLanes; ++i) {
    a.push_back({std::sin(float(i)) * 4, float(i % 7) - 3, float(i) * 0.1f, -float(i % 5)});
    b.push_back({std::cos(float(i)), float(i % 3), float(i % 4) - 1.5f, 0.25f * float(i % 9)});
  }
  // k sits in c2, so at least three registers are needed; giving them the same value means the
  // result does not depend on which of them is read.
  std::vector<Float4> constants(4, Float4{0.5f, 1.5f, -0.25f, 2.0f});
  int ra = -1, rb = -1;
  // Finds the register of each input by its usage index. The program reads both a and b, so both
  // variables are set before they serve as indices below.
  for (const ShaderSemantic& s : program->Inputs()) (s.usageIndex == 0 ? ra : rb) = s.reg;
  std::vector<std::vector<Float4>> inputs(static_cast<size_t>(program->InputRegisterCount()));
  inputs[static_cast<size_t>(ra)] = a;
  inputs[static_cast<size_t>(rb)] = b;
  Result batched = Execute(*program, inputs, constants, nullptr, kShaderLanes);
  int killed = 0;
  for (int lane = 0; lane < kShaderLanes; ++lane) {
    // The same registers as in the batch, but each holding the one lane under test.
    std::vector<std::vector<Float4>> one(inputs.size());
    one[static_cast<size_t>(ra)] = {a[static_cast<size_t>(lane)]};
    one[static_cast<size_t>(rb)] = {b[static_cast<size_t>(lane)]};
    Result single = Execute(*program, one, constants, nullptr, 1);
    EXPECT_EQ(single.killed[0], batched.killed[static_cast<size_t>(lane)]) << lane;
    killed += batched.killed[static_cast<size_t>(lane)];
    // Compares bits rather than values, which also tells 0 from -0 and accepts identical NaNs.
    // Discarded lanes are compared as well, so their outputs must agree too.
    for (size_t c = 0; c < 4; ++c)
      EXPECT_EQ(std::memcmp(&single.out[0][c], &batched.out[static_cast<size_t>(lane)][c], 4), 0) << "lane " << lane << " component " << c;
  }
  // Some lanes must be discarded and some kept, otherwise the comparison of the flags would prove
  // little.
  EXPECT_GT(killed, 0);
  EXPECT_LT(killed, kShaderLanes);
}

// Many threads run one program at once, each with its own scratch, and get the same answer.
TEST(ShaderExecutor, ConcurrentRunsAgree) {
  // The loop runs abs(a.x) * 4 times, and a.x goes from 0 to 8 below, so lanes take between 0 and
  // 32 passes. That gives the threads uneven work on the one shared program.
  const char* source = R"(
float4 main(float4 a : TEXCOORD0) : COLOR {
  float4 s = 0;
  for (int i = 0; i < abs(a.x) * 4; i++) s += cos(a * i);
  return s;
})";
  std::string messages;
  auto program = CompileProgram(source, "threads.fx", "main", "ps_3_0", &messages);
  ASSERT_TRUE(program) << messages;
  std::vector<Float4> a;
  for (int i = 0; i < kShaderLanes; ++i) a.push_back({float(i % 9), float(i) * 0.1f, -1.0f, 2.0f});
  // Computed before any thread starts, so it is the answer of an undisturbed run and is only read
  // afterwards.
  Result reference = Execute(*program, {a}, {}, nullptr, kShaderLanes);
  std::vector<std::thread> threads;
  // Threads only count differences here, and the check is made once on the main thread; the
  // counter is atomic because eight threads may raise it at the same time.
  std::atomic<int> mismatches{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int repeat = 0; repeat < 20; ++repeat) {
        Result r = Execute(*program, {a}, {}, nullptr, kShaderLanes);
        // The whole output is compared bit for bit, so even a last-digit difference between runs
        // counts as a mismatch.
        if (std::memcmp(r.out.data(), reference.out.data(), sizeof(Float4) * r.out.size()) != 0) ++mismatches;
      }
    });
  // The threads hold references to the locals of this test, so they must end before those are read
  // for the result or destroyed.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

// Each lane covers one path: lane 0 passes both tests, lane 1 is discarded for a.x = 3, lane 2 is
// clipped for a.y = -0.5, and lane 3 sits at exactly zero, which clip lets through.
TEST(ShaderExecutor, DiscardAndClipKillOnlyTheirLanes) {
  const char* source = R"(
float4 main(float4 a : TEXCOORD0) : COLOR {
  clip(a.y);
  if (a.x > 2) discard;
  return a;
})";
  std::string messages;
  auto program = CompileProgram(source, "kill.fx", "main", "ps_2_0", &messages);
  ASSERT_TRUE(program) << messages;
  EXPECT_TRUE(program->UsesDiscard());
  Result run = Execute(*program, {{{1, 1, 0, 0}, {3, 1, 0, 0}, {1, -0.5f, 0, 0}, {0, 0, 0, 0}}}, {}, nullptr, 4);
  EXPECT_EQ(run.killed[0], 0);
  EXPECT_NE(run.killed[1], 0);
  EXPECT_NE(run.killed[2], 0);
  EXPECT_EQ(run.killed[3], 0);  // clip keeps zero
}

// The loop condition does not change inside the loop, so lane 0 can only stop through the
// executor's limit. Lane 1 fails the condition at once and must still return 0, which shows that
// the limit of one lane does not disturb its neighbour.
TEST(ShaderExecutor, LoopsThatNeverEndStopAtTheLaneBudget) {
  const char* source = R"(
float4 main(float4 a : TEXCOORD0) : COLOR {
  float n = 0;
  while (a.x > 0) { n += 1; }
  return n;
})";
  std::string messages;
  auto program = CompileProgram(source, "forever.fx", "main", "ps_3_0", &messages);
  ASSERT_TRUE(program) << messages;
  Result run = Execute(*program, {{{1, 0, 0, 0}, {-1, 0, 0, 0}}}, {}, nullptr, 2);
  // n gains 1 per pass, so the output is the number of passes run. Floats count exactly in steps
  // of 1 only up to 16777216, so the equality needs a budget no larger than that.
  EXPECT_EQ(run.out[0][0], kLaneLoopBudget);
  EXPECT_EQ(run.out[1][0], 0.0f);
}

// Covers both matrix layouts, an array indexed at run time and a scalar. The constants are filled
// in through the reported bindings, except for R, whose register the source fixes at c8.
TEST(ShaderExecutor, UniformsReadTheirRegisters) {
  const char* source = R"(
float4x4 M;                      // column_major: c0..c3 hold the columns
row_major float2x3 R : register(c8);
float4 Offsets[3];
float Scale;
float4 main(float4 a : TEXCOORD0) : COLOR {
  int i = (int)a.w;
  return mul(a, M) + float4(mul(R, a.xyz), 0, 0) + Offsets[i] * Scale;
})";
  std::string messages;
  LoweredShader info;
  auto program = CompileProgram(source, "uniforms.fx", "main", "vs_3_0", &messages, &info);
  ASSERT_TRUE(program) << messages;
  std::vector<Float4> c(16, Float4{0, 0, 0, 0});
  float m[4][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
  int registerOf[4] = {-1, -1, -1, -1};
  // The symbol number is used directly as an index, so the source must keep exactly four uniforms
  // for registerOf to be large enough.
  for (const UniformBinding& u : info.uniforms) registerOf[u.symbol] = u.reg;
  // Symbols follow declaration order: M, R, Offsets, Scale.
  ASSERT_EQ(registerOf[1], 8);
  // M is column-major: each register takes a column of m and the row selects the component, so the
  // first register holds (1, 5, 9, 13).
  for (int col = 0; col < 4; ++col)
    for (int row = 0; row < 4; ++row) c[static_cast<size_t>(registerOf[0] + col)][static_cast<size_t>(row)] = m[row][col];
  // R is row-major, so c8 holds its first row and c9 its second, with w left at zero.
  float r[2][3] = {{1, 0, 2}, {0, 3, 1}};
  for (int row = 0; row < 2; ++row)
    for (int col = 0; col < 3; ++col) c[static_cast<size_t>(8 + row)][static_cast<size_t>(col)] = r[row][col];
  // Each element takes a whole register and has its own x and w, so a wrong index shows in the
  // result: element 2 is (3, 0, 0, 20).
  for (int e = 0; e < 3; ++e) c[static_cast<size_t>(registerOf[2] + e)] = {float(e + 1), 0, 0, float(10 * e)};
  c[static_cast<size_t>(registerOf[3])] = {2, 0, 0, 0};
  // w serves twice, as a factor in the product with M and as the index 2 into Offsets.
  Float4 a{1, 2, 3, 2};
  Result run = Execute(*program, {{a}}, c, nullptr, 1);
  Float4 want;
  for (int col = 0; col < 4; ++col) {
    float s = 0;
    for (int k = 0; k < 4; ++k) s += a[static_cast<size_t>(k)] * m[k][col];
    want[static_cast<size_t>(col)] = s;
  }
  // The terms are the first row of R times (1, 2, 3), which is 7, and then Offsets[2].x * Scale =
  // 6. With 64 from the matrix product, x ends at 77; the full result is (77, 81, 80, 128).
  want[0] += 1 * 1 + 0 * 2 + 2 * 3 + 3 * 2;
  want[1] += 0 * 1 + 3 * 2 + 1 * 3;
  want[3] += 20 * 2;
  for (size_t k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(run.out[0][k], want[k]) << k;
}

// Checks the request the sampler receives as well as the colour. The coordinate (0.3, 0.6) on a 4
// by 4 grid falls in texel (1, 2), whose stored value is (1, 2, 9, 1).
TEST(ShaderExecutor, TextureFetchesPassTheirModes) {
  GridSampler sampler(4, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) sampler.At(x, y) = {float(x), float(y), float(x + 4 * y), 1};
  struct FetchCase {
    const char* name;
    const char* call;
    LodMode mode;
    bool projected;
    bool quads;
    // False for an implicit fetch without quads, which has no neighbours to compare, and for an
    // explicit level. Explicit gradients set it even without quads, because the call supplies
    // them.
    bool derivatives;  // the request carries ddx/ddy
    Float4 want;       // for lane 0 at uv (0.3, 0.6)
  };
  const FetchCase cases[] = {
      {"implicit without quads", "tex2D(S, uv)", LodMode::Implicit, false, false, false, {1, 2, 9, 1}},
      {"implicit with quads", "tex2D(S, uv)", LodMode::Implicit, false, true, true, {1, 2, 9, 1}},
      {"explicit level", "tex2Dlod(S, float4(uv, 0, 2))", LodMode::Explicit, false, true, false, {1, 2, 9, 1}},
      {"bias", "tex2Dbias(S, float4(uv, 0, 1))", LodMode::Bias, false, true, true, {1, 2, 9, 1}},
      {"projected", "tex2Dproj(S, float4(uv * 2, 0, 2))", LodMode::Implicit, true, false, false, {1, 2, 9, 1}},
      {"projected with quads", "tex2Dproj(S, float4(uv * 2, 0, 2))", LodMode::Implicit, true, true, true, {1, 2, 9, 1}},
      {"gradients", "tex2Dgrad(S, uv, float2(1, 0), float2(0, 1))", LodMode::Gradient, false, false, true, {1, 2, 9, 1}},
      {"second sampler takes the next register", "tex2D(S, uv) * 0 + tex2D(T, uv)", LodMode::Implicit, false, false, false, {101, 102, 109, 101}},
  };
  for (const FetchCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Both samplers are declared in every case, but only the last one uses T. Its expected values
    // are 100 higher, which shows that the fetch reached the second sampler register rather than
    // the first.
    std::string source = std::string("sampler2D S; sampler2D T; float4 main(float2 uv : TEXCOORD0) : COLOR { return ") + c.call + "; }";
    std::string messages;
    auto program = CompileProgram(source, "fetch.fx", "main", "ps_3_0", &messages);
    ASSERT_TRUE(program) << messages;
    // Lanes 0 and 2 share one coordinate and lanes 1 and 3 the other, so the quad changes by 0.25
    // along x in u and not at all along y.
    std::vector<Float4> uv(4, Float4{0.3f, 0.6f, 0, 0});
    uv[1] = uv[3] = {0.55f, 0.6f, 0, 0};
    Result run = Execute(*program, {uv}, {}, &sampler, 4, c.quads);
    EXPECT_EQ(sampler.last.lodMode, c.mode);
    EXPECT_EQ(sampler.last.projected, c.projected);
    EXPECT_EQ(sampler.last.count, 4);
    EXPECT_EQ(sampler.last.ddx[0] != nullptr, c.derivatives);
    // A level value travels with the request just for the modes that need one, bias and explicit
    // level.
    EXPECT_EQ(sampler.last.lod != nullptr, c.mode == LodMode::Bias || c.mode == LodMode::Explicit);
    // Gradient requests are left out because their derivatives are the literals in the call. The
    // projected case passes uv * 2, whose neighbours differ by 0.5, yet 0.25 is expected there
    // too: the difference after dividing by w = 2.
    if (c.derivatives && c.mode != LodMode::Gradient) {
      // Lanes 0 and 1 of the quad differ by 0.25 in u; the rows below repeat the top row.
      EXPECT_NEAR(sampler.firstDdx[0], 0.25f, 1e-6f);
      EXPECT_EQ(sampler.firstDdy[0], 0.0f);
      EXPECT_EQ(sampler.firstDdx[1], 0.0f);
    }
    for (size_t k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(run.out[0][k], c.want[k]) << k;
  }
}

// The coordinate pointers tell the sampler how many dimensions the fetch has, so the unused ones
// must be null even when the shader passes a float4.
TEST(ShaderExecutor, TextureKindsPassTheirCoordinates) {
  GridSampler sampler(4, 4);
  struct KindCase {
    const char* name;
    const char* declaration;
    const char* call;
    SampleKind kind;
    int coordinates;
  };
  const KindCase cases[] = {
      {"1D", "sampler1D S;", "tex1D(S, p.x)", SampleKind::Tex1D, 1},
      {"1D level", "sampler1D S;", "tex1Dlod(S, p)", SampleKind::Tex1D, 1},
      {"2D", "sampler2D S;", "tex2D(S, p.xy)", SampleKind::Tex2D, 2},
      {"3D", "sampler3D S;", "tex3D(S, p.xyz)", SampleKind::Tex3D, 3},
      {"3D bias", "sampler3D S;", "tex3Dbias(S, p)", SampleKind::Tex3D, 3},
      {"cube", "samplerCUBE S;", "texCUBE(S, p.xyz)", SampleKind::Cube, 3},
      {"cube gradients", "samplerCUBE S;", "texCUBEgrad(S, p.xyz, p.xyz, p.zyx)", SampleKind::Cube, 3},
      {"generic sampler", "sampler S;", "tex2Dproj(S, p)", SampleKind::Tex2D, 2},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string source = std::string(c.declaration) + " float4 main(float4 p : TEXCOORD0) : COLOR { return " + c.call + "; }";
    std::string messages;
    auto program = CompileProgram(source, "kind.fx", "main", "ps_3_0", &messages);
    ASSERT_TRUE(program) << messages;
    // The components are 0.25, 0.5 and 0.75 so that coordinate i can be checked as 0.25 * (i + 1)
    // and a swapped pair would show. w = 1 makes the projected case divide by one and keep the
    // same values.
    Execute(*program, {{{0.25f, 0.5f, 0.75f, 1.0f}}}, {}, &sampler, 1);
    EXPECT_EQ(sampler.last.kind, c.kind);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(sampler.last.coord[i] != nullptr, i < c.coordinates) << i;
      if (i < c.coordinates) {
        EXPECT_EQ(sampler.firstCoord[i], 0.25f * float(i + 1)) << i;
      }
    }
  }
}

// Horizontal differences are taken within each row and vertical ones within each column, so the
// two rows may have different ddx values.
TEST(ShaderExecutor, DerivativesAcrossAQuad) {
  const char* source = "float4 main(float2 p : TEXCOORD0) : COLOR { return float4(ddx(p.x * p.y), ddy(p.x * p.y), ddx(p.y), 0); }";
  std::string messages;
  auto program = CompileProgram(source, "quad.fx", "main", "ps_2_0", &messages);
  ASSERT_TRUE(program) << messages;
  EXPECT_TRUE(program->UsesDerivatives());
  // One quad: (x, y) = (2,3) (3,3) / (2,4) (3,4).
  std::vector<Float4> p = {{2, 3, 0, 0}, {3, 3, 0, 0}, {2, 4, 0, 0}, {3, 4, 0, 0}};
  Result run = Execute(*program, {p}, {}, nullptr, 4, true);
  // The products x * y of the four lanes, in the order top left, top right, bottom left, bottom
  // right. ddx is 9 - 6 = 3 in the top row but 12 - 8 = 4 in the bottom one; ddy is 8 - 6 = 2 on
  // the left and 12 - 9 = 3 on the right.
  const float f[4] = {6, 9, 8, 12};
  EXPECT_EQ(run.out[0][0], f[1] - f[0]);
  EXPECT_EQ(run.out[2][0], f[3] - f[2]);
  EXPECT_EQ(run.out[1][1], f[3] - f[1]);
  EXPECT_EQ(run.out[0][1], f[2] - f[0]);
  EXPECT_EQ(run.out[3][2], 0.0f);
  // Without quads the lanes are unrelated points, so derivatives must be zero even though the
  // inputs are the same.
  Result flat = Execute(*program, {p}, {}, nullptr, 4, false);
  EXPECT_EQ(flat.out[0][0], 0.0f);
}

// The inputs carry extra components, 7 after the position and 9 after the coordinate, that the
// shader's narrower parameters leave out. None of them may appear in the outputs, where w of the
// position comes from the literal 1.
TEST(ShaderExecutor, VertexProgramPassesPositionAndTexcoord) {
  const char* source = R"(
struct Out { float4 position : POSITION; float2 uv : TEXCOORD0; };
Out main(float3 position : POSITION, float2 uv : TEXCOORD0) { Out o; o.position = float4(position, 1); o.uv = uv; return o; })";
  std::string messages;
  auto program = CompileProgram(source, "vs.fx", "main", "vs_1_1", &messages);
  ASSERT_TRUE(program) << messages;
  EXPECT_EQ(program->Stage(), ShaderStage::Vertex);
  EXPECT_EQ(program->Version(), D3DVS_VERSION(1, 1));
  ASSERT_EQ(program->Outputs().size(), 2u);
  std::vector<std::vector<Float4>> inputs(2);
  for (const ShaderSemantic& s : program->Inputs())
    inputs[s.reg] = s.usage == D3DDECLUSAGE_POSITION ? std::vector<Float4>{{0.5f, -1, 0.1f, 7}} : std::vector<Float4>{{0.25f, 0.75f, 9, 9}};
  Result run = Execute(*program, inputs, {}, nullptr, 1);
  // Outputs are told apart by usage, since their register numbers are the program's choice, just
  // as for the inputs above.
  for (const ShaderSemantic& s : program->Outputs()) {
    const Float4& o = run.outputs[s.reg][0];
    if (s.usage == D3DDECLUSAGE_POSITION) EXPECT_EQ(o, (Float4{0.5f, -1, 0.1f, 1}));
    else EXPECT_EQ(o, (Float4{0.25f, 0.75f, 0, 1}));  // unwritten components read 0 and 1
  }
}

}  // namespace
}  // namespace scanblur::shader::testing
