// Texture fetches alone, 64 lanes per request through DrawSamplers, on the demo's paths: linear
// X8R8G8B8 256x256 without mips (the background), point A32B32G32R32F 512x512 (the filter's
// image, also through a feedback copy of one column) and 128x128 (its weight map), linear
// A32B32G32R32F 512x512 (the visible pass). One thread; items are samples.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "pipeline/pipeline_fixture.h"
#include "platform/direct3d9/pipeline/draw_state.h"
#include "platform/direct3d9/pipeline/texture_sampler.h"

namespace scanblur {
namespace pipeline {
namespace {

using testing::Scene;
using testing::Texture;

enum class Walk { Span, Column };

struct SamplerCase {
  D3DFORMAT format;
  UINT size;
  DWORD filter;
  DWORD address;
  Walk walk;
  bool feedback;  // the level is also the draw's target: lanes in the copied column read the copy
};

void SampleLanes(benchmark::State& state, SamplerCase c) {
  Texture texture(c.format, c.size, c.size);
  uint32_t seed = 7;
  for (UINT y = 0; y < c.size; ++y)
    for (UINT x = 0; x < c.size; ++x) {
      seed = seed * 1664525u + 1013904223u;
      float rgba[4] = {(seed >> 8 & 255) / 255.0f, x / float(c.size), y / float(c.size), 1.0f};
      texture.levels[0].Write(x, y, rgba);
    }
  Scene scene(4, 4);
  scene.samplerStates[0][D3DSAMP_MINFILTER] = c.filter;
  scene.samplerStates[0][D3DSAMP_MAGFILTER] = c.filter;
  scene.samplerStates[0][D3DSAMP_ADDRESSU] = c.address;
  scene.samplerStates[0][D3DSAMP_ADDRESSV] = c.address;
  float vertex[3] = {0, 0, 0};
  DrawDescription& d = scene.Describe(D3DPT_POINTLIST, 1, vertex, sizeof vertex, 12, D3DFVF_XYZ);
  d.textures[0] = &texture.view;
  DrawState drawState;
  if (!BuildDrawState(d, &drawState)) {
    state.SkipWithError("draw state");
    return;
  }
  std::vector<BYTE> copy;
  if (c.feedback) {
    // A copy of one column as a column line's draw takes it.
    SamplerState& s = drawState.samplers[0];
    const testing::Surface& level = texture.levels[0];
    copy.resize(size_t(c.size) * 16);
    for (UINT y = 0; y < c.size; ++y) std::memcpy(&copy[y * 16], level.bytes.data() + y * level.Pitch() + 200 * 16, 16);
    s.copiedLevel = level.bytes.data();
    s.copyX0 = 200;
    s.copyX1 = 201;
    s.copyY0 = 0;
    s.copyY1 = static_cast<int>(c.size);
    s.copyBits = copy.data();
    s.copyPitch = 16;
  }
  DrawSamplers samplers(&drawState, 0, kPixelSamplers);

  // Requests of 64 lanes: spans of a perspective-mapped surface (a little under one texel per
  // pixel, drifting down) or the pixels of one column line at texel centres.
  constexpr int kRequests = 256;
  std::vector<float> us(kRequests * kShaderLanes), vs(kRequests * kShaderLanes);
  for (int r = 0; r < kRequests; ++r)
    for (int lane = 0; lane < kShaderLanes; ++lane) {
      float& u = us[r * kShaderLanes + lane];
      float& v = vs[r * kShaderLanes + lane];
      if (c.walk == Walk::Span) {
        u = (r % 4) * 0.2f + lane * 0.8f / 256.0f + (r / 4) * 0.0005f;
        v = (r / 4) / 64.0f + lane * 0.0003f;
      } else {
        u = (200 + (r & 1) * -1 + 0.5f) / c.size;  // the copied column and the one before it
        v = ((r / 2 * kShaderLanes + lane) % c.size + 0.5f) / c.size;
      }
    }
  alignas(64) float out[4][kShaderLanes];
  SampleRequest request = {};
  request.kind = SampleKind::Tex2D;
  request.lodMode = LodMode::Implicit;
  request.count = kShaderLanes;
  for (int k = 0; k < 4; ++k) request.out[k] = out[k];
  float checksum = 0;
  for (auto _ : state) {
    for (int r = 0; r < kRequests; ++r) {
      request.coord[0] = &us[r * kShaderLanes];
      request.coord[1] = &vs[r * kShaderLanes];
      samplers.Sample(request);
      checksum += out[0][r & 63];
    }
  }
  benchmark::DoNotOptimize(checksum);
  state.SetItemsProcessed(state.iterations() * kRequests * kShaderLanes);
}

BENCHMARK_CAPTURE(SampleLanes, LinearX8R8G8B8_256_Wrap,
                  SamplerCase{D3DFMT_X8R8G8B8, 256, D3DTEXF_LINEAR, D3DTADDRESS_WRAP, Walk::Span, false});
BENCHMARK_CAPTURE(SampleLanes, LinearA8R8G8B8_256_Clamp,
                  SamplerCase{D3DFMT_A8R8G8B8, 256, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP, Walk::Span, false});
BENCHMARK_CAPTURE(SampleLanes, LinearFloat_512_Clamp,
                  SamplerCase{D3DFMT_A32B32G32R32F, 512, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP, Walk::Span, false});
BENCHMARK_CAPTURE(SampleLanes, PointFloat_512_Clamp,
                  SamplerCase{D3DFMT_A32B32G32R32F, 512, D3DTEXF_POINT, D3DTADDRESS_CLAMP, Walk::Column, false});
BENCHMARK_CAPTURE(SampleLanes, PointFloat_512_Clamp_Feedback,
                  SamplerCase{D3DFMT_A32B32G32R32F, 512, D3DTEXF_POINT, D3DTADDRESS_CLAMP, Walk::Column, true});
BENCHMARK_CAPTURE(SampleLanes, PointFloat_128_Clamp,
                  SamplerCase{D3DFMT_A32B32G32R32F, 128, D3DTEXF_POINT, D3DTADDRESS_CLAMP, Walk::Span, false});
BENCHMARK_CAPTURE(SampleLanes, PointX8R8G8B8_256_Wrap,
                  SamplerCase{D3DFMT_X8R8G8B8, 256, D3DTEXF_POINT, D3DTADDRESS_WRAP, Walk::Span, false});

}  // namespace
}  // namespace pipeline
}  // namespace scanblur
