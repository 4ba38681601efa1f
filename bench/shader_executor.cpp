// Shader executor throughput: a pixel program with 16 texture taps and a weighted sum over a
// 512 x 512 image in batches of 64, against the same arithmetic written in C++ with the same
// sampler; the demo's filter pass over one line and its vertex program on 2 vertices. One thread.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/shader/compiler.h"

namespace {

using scanblur::kShaderLanes;
using scanblur::SampleRequest;
using scanblur::ShaderBatch;
using scanblur::ShaderConstants;

// The edge of the sampled image and of the pixel grid alike. The batch loops fill whole batches,
// so kSize * kSize has to be a multiple of kShaderLanes: with 64 lanes, 512 * 512 pixels make
// exactly 4096 batches.
constexpr int kSize = 512;
// Has to agree with the 16 written out twice in kProgram, for the array and for the loop bound;
// the shader text can't see this constant.
constexpr int kTaps = 16;

// Point sampling with clamping from a float RGBA image.
class ImageSampler : public scanblur::TextureSampler {
 public:
  ImageSampler() : texels_(static_cast<size_t>(kSize * kSize * 4)) {
    // A fixed pattern, so every benchmark reads the same image. Values stay in 0 to 0.999: i = 1
    // gives 2654435761 % 1000 = 761, stored as 0.761.
    for (size_t i = 0; i < texels_.size(); ++i) texels_[i] = static_cast<float>((i * 2654435761u) % 1000) / 1000.0f;
  }
  // Uses only the count, the first two coordinates and the output pointers; kind and lodMode make
  // no difference here. The request is const, but the arrays its out pointers name are written.
  void Sample(const SampleRequest& r) const override {
    for (int i = 0; i < r.count; ++i) {
      // The tap offsets push border pixels outside the image, so both indices are clamped before
      // texels_ is read. Pixel 0 with offset -2/512 gives -1.5, truncated to -1 and clamped to 0;
      // pixel 511 with offset 1/512 gives 512, clamped to 511.
      int x = static_cast<int>(r.coord[0][i] * kSize);
      int y = static_cast<int>(r.coord[1][i] * kSize);
      x = x < 0 ? 0 : (x >= kSize ? kSize - 1 : x);
      y = y < 0 ? 0 : (y >= kSize ? kSize - 1 : y);
      const float* t = &texels_[static_cast<size_t>((y * kSize + x) * 4)];
      r.out[0][i] = t[0];
      r.out[1][i] = t[1];
      r.out[2][i] = t[2];
      r.out[3][i] = t[3];
    }
  }

 private:
  std::vector<float> texels_;
};

const char* kProgram = R"(
sampler2D Image : register(s0);
float4 Taps[16] : register(c0);   // xy: offset in texture coordinates, z: weight
float4 main(float2 uv : TEXCOORD0) : COLOR {
  float4 sum = 0;
  for (int i = 0; i < 16; i++) sum += tex2D(Image, uv + Taps[i].xy) * Taps[i].z;
  return sum;
})";

// Four floats per tap, matching one float4 register of Taps; the fourth stays 0 and the shader
// doesn't read it.
std::vector<float> TapConstants() {
  std::vector<float> c(kTaps * 4, 0.0f);
  for (int i = 0; i < kTaps; ++i) {
    // Taps form a 4 by 4 block of offsets from -2 to 1 texels. Tap 6 has 6 % 4 - 2 = 0 and 6 / 4 -
    // 2 = -1, so it reads one texel up with weight 1/7. The weights aren't normalised, so the sum
    // can exceed 1.
    c[static_cast<size_t>(i * 4 + 0)] = static_cast<float>(i % 4 - 2) / kSize;
    c[static_cast<size_t>(i * 4 + 1)] = static_cast<float>(i / 4 - 2) / kSize;
    c[static_cast<size_t>(i * 4 + 2)] = 1.0f / (1.0f + static_cast<float>(i));
  }
  return c;
}

// The uv of the pixel at index `pixel` (row-major), at its centre.
inline void PixelUv(int pixel, float* u, float* v) {
  *u = (static_cast<float>(pixel % kSize) + 0.5f) / kSize;
  *v = (static_cast<float>(pixel / kSize) + 0.5f) / kSize;
}

// A batch of `lanes` lanes over the caller's registers and memory.
ShaderBatch Batch(int lanes, float (*inputs)[4][kShaderLanes], float (*outputs)[4][kShaderLanes], uint8_t* killed,
                  const ShaderConstants* constants, const scanblur::TextureSampler* sampler, void* scratch) {
  // Fields not assigned below stay zero. The batch only points at the caller's arrays, so these
  // must outlive each Execute that uses it.
  ShaderBatch batch{};
  batch.count = lanes;
  batch.inputs = inputs;
  batch.outputs = outputs;
  batch.killed = killed;
  batch.constants = constants;
  batch.sampler = sampler;
  batch.scratch = scratch;
  return batch;
}

void ShaderExecutor(benchmark::State& state) {
  std::string messages;
  auto program = scanblur::shader::CompileProgram(kProgram, "bench.fx", "main", "ps_3_0", &messages);
  // Compiled once, ahead of the timed loop, so compile time isn't part of the result. On failure
  // the compiler's messages become the skip text.
  if (!program) {
    state.SkipWithError(messages.c_str());
    return;
  }
  ImageSampler sampler;
  std::vector<float> constants = TapConstants();
  ShaderConstants k{};
  // Views the flat vector as rows of four floats, so row i is register c[i] and holds tap i.
  // fCount therefore counts registers, not floats.
  k.f = reinterpret_cast<const float(*)[4]>(constants.data());
  k.fCount = kTaps;
  alignas(64) static float inputs[1][4][kShaderLanes];
  alignas(64) static float outputs[1][4][kShaderLanes];
  // The division drops any remainder of bytes; the 16 extra floats more than make up for it. 1000
  // bytes would give 250 + 16 floats.
  std::vector<float> scratch(program->ScratchBytes() / sizeof(float) + 16);
  uint8_t killed[kShaderLanes];
  ShaderBatch batch = Batch(kShaderLanes, inputs, outputs, killed, &k, &sampler, scratch.data());
  float checksum = 0;
  for (auto _ : state) {
    for (int base = 0; base < kSize * kSize; base += kShaderLanes) {
      // Registers are laid out as [register][component][lane], so u and v of a batch lie in two
      // separate runs. This fill is inside the timing, as it is in PlainCpp, which keeps the two
      // comparable.
      for (int lane = 0; lane < kShaderLanes; ++lane) PixelUv(base + lane, &inputs[0][0][lane], &inputs[0][1][lane]);
      program->Execute(batch);
      checksum += outputs[0][0][7];
    }
  }
  benchmark::DoNotOptimize(checksum);
  state.SetItemsProcessed(state.iterations() * kSize * kSize);
  state.counters["instructions"] = static_cast<double>(program->InstructionCount());
}
BENCHMARK(ShaderExecutor)->Unit(benchmark::kMillisecond);

void PlainCpp(benchmark::State& state) {
  ImageSampler sampler;
  std::vector<float> constants = TapConstants();
  alignas(64) float u[kShaderLanes], v[kShaderLanes], tu[kShaderLanes], tv[kShaderLanes];
  alignas(64) float tap[4][kShaderLanes], sum[4][kShaderLanes];
  // Set up once: the request keeps pointing at tu, tv and tap, and only their contents change from
  // tap to tap.
  SampleRequest request{};
  request.count = kShaderLanes;
  request.kind = scanblur::SampleKind::Tex2D;
  request.lodMode = scanblur::LodMode::Implicit;
  request.coord[0] = tu;
  request.coord[1] = tv;
  for (int c = 0; c < 4; ++c) request.out[c] = tap[c];
  float checksum = 0;
  for (auto _ : state) {
    for (int base = 0; base < kSize * kSize; base += kShaderLanes) {
      for (int lane = 0; lane < kShaderLanes; ++lane) PixelUv(base + lane, &u[lane], &v[lane]);
      // Every batch starts from zero, as the shader's own sum does for each pixel.
      std::memset(sum, 0, sizeof sum);
      for (int i = 0; i < kTaps; ++i) {
        const float* t = &constants[static_cast<size_t>(i * 4)];
        for (int lane = 0; lane < kShaderLanes; ++lane) {
          tu[lane] = u[lane] + t[0];
          tv[lane] = v[lane] + t[1];
        }
        sampler.Sample(request);
        // All four channels are summed, though the checksum reads only the first, because the
        // shader's float4 sum does the same work.
        for (int c = 0; c < 4; ++c)
          for (int lane = 0; lane < kShaderLanes; ++lane) sum[c][lane] += tap[c][lane] * t[2];
      }
      checksum += sum[0][7];
    }
  }
  benchmark::DoNotOptimize(checksum);
  state.SetItemsProcessed(state.iterations() * kSize * kSize);
}
BENCHMARK(PlainCpp)->Unit(benchmark::kMillisecond);

// The demo's filter pass (two point samples of the image, one of the weight map and a blend)
// over the 512 pixels of one line, and the pass-through vertex program on a line's 2 vertices.
const char* kFilterPass = R"(
sampler2D Src : register(s0);
sampler2D Weight : register(s1);
float MAP_WIDTH = 512;
float MAP_HEIGHT = 512;
float SIZE = 16;
float INV_SIZE2 = 0.00390625;
float4 main(float2 uv : TEXCOORD0) : COLOR {
  float2 centre = uv + float2(0.5 / MAP_WIDTH, 0.5 / MAP_HEIGHT);
  float4 own = tex2D(Src, centre);
  float4 prev = tex2D(Src, uv + float2(-0.5 / MAP_WIDTH, 0.5 / MAP_HEIGHT));
  float r = SIZE > 1 ? sqrt(INV_SIZE2) : 1;
  float k = r + (1 - r) * tex2D(Weight, centre).r;
  return own + (1 - k) * (prev - own);
})";

const char* kPassThrough = R"(
struct VertexOutput { float4 position : POSITION; float2 uv : TEXCOORD0; };
VertexOutput main(float3 position : POSITION, float2 uv : TEXCOORD0) {
  VertexOutput output;
  output.position = float4(position, 1);
  output.uv = uv;
  return output;
})";

// Shared by the pixel and the vertex case: each iteration runs `batches` batches of `lanes` lanes,
// and lanes may be below kShaderLanes but not above it, the size of the register arrays.
void RunProgram(benchmark::State& state, const char* source, const char* profile, int lanes, int batches) {
  std::string messages;
  auto program = scanblur::shader::CompileProgram(source, "bench.fx", "main", profile, &messages);
  if (!program) {
    state.SkipWithError(messages.c_str());
    return;
  }
  ImageSampler sampler;
  // The same values, in the same order, as the initialisers of kFilterPass's globals. 0.00390625
  // is 1/256, one over 16 squared, so the shader's square root gives 1/16.
  float constants[4][4] = {{512, 0, 0, 0}, {512, 0, 0, 0}, {16, 0, 0, 0}, {0.00390625f, 0, 0, 0}};
  ShaderConstants k{};
  k.f = constants;
  k.fCount = 4;
  alignas(64) static float inputs[2][4][kShaderLanes];
  alignas(64) static float outputs[2][4][kShaderLanes];
  std::vector<float> scratch(program->ScratchBytes() / sizeof(float) + 16);
  uint8_t killed[kShaderLanes];
  ShaderBatch batch = Batch(lanes, inputs, outputs, killed, &k, &sampler, scratch.data());
  float checksum = 0;
  for (auto _ : state) {
    for (int b = 0; b < batches; ++b) {
      for (int lane = 0; lane < lanes; ++lane) {
        // Both input registers get the same pair, since the vertex program reads a position and a
        // uv. Its position z is never written and stays 0, as the array is static. The points run
        // down a column at u = 0.25: batch 1, lane 0 of 64 has v = 64/512 = 0.125.
        inputs[0][0][lane] = inputs[1][0][lane] = 0.25f;
        inputs[0][1][lane] = inputs[1][1][lane] = static_cast<float>(b * lanes + lane) / kSize;
      }
      program->Execute(batch);
      checksum += outputs[0][0][0];
    }
  }
  benchmark::DoNotOptimize(checksum);
  state.SetItemsProcessed(state.iterations() * lanes * batches);
  state.counters["instructions"] = static_cast<double>(program->InstructionCount());
}
// 512 / 64 makes 8 full batches, the pixels of one line.
BENCHMARK_CAPTURE(RunProgram, FilterLinePixels, kFilterPass, "ps_2_0", kShaderLanes, kSize / kShaderLanes)
    ->Unit(benchmark::kMicrosecond);
// One partly filled batch: just 2 lanes are set and counted as items.
BENCHMARK_CAPTURE(RunProgram, LineVertices, kPassThrough, "vs_1_1", 2, 1)->Unit(benchmark::kNanosecond);

}  // namespace
