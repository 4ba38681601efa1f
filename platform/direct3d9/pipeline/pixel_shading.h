// Pixel processing of one batch: interpolation of the varyings, the pixel program or the
// texture stages, fog and the alpha test.
#pragma once

#include <vector>

#include "platform/direct3d9/pipeline/draw_state.h"
#include "platform/direct3d9/pipeline/output_merger.h"
#include "platform/direct3d9/pipeline/rasterizer.h"
#include "platform/direct3d9/pipeline/texture_sampler.h"

namespace scanblur {
namespace pipeline {

struct PixelBatch {
  int count = 0;
  bool quads = false;
  bool front = true;
  bool depthTested = false;  // the early depth test already ran as the pixels were found
  LaneSpan span = LaneSpan::Unknown;  // where the lanes lie, when the maker of the batch knows
  alignas(64) int16_t x[kShaderLanes];
  alignas(64) int16_t y[kShaderLanes];
  alignas(64) float z[kShaderLanes];
  alignas(64) uint8_t covered[kShaderLanes];  // real fragments still alive
};

// Per-thread memory of the pixel stage, sized once per draw.
struct PixelScratch {
  std::vector<float> inputs, outputs;
  std::vector<unsigned char> programScratch;
  int inputRegs = 0, outputRegs = 0;
  const ShaderProgram* prepared = nullptr;
  std::vector<unsigned> inputComponents;  // per input register: the components the program reads
  std::vector<int> outputsToClear;        // output components (4 * reg + comp) it may leave unwritten
  void* alignedScratch = nullptr;
  // When set, the program's output registers for the next batch (outputRegs of them), in
  // place of outputs: a line shades all its batches before it writes any.
  float* outputBuffer = nullptr;
  alignas(64) float varyings[kMaxVaryings][4][kShaderLanes];
  alignas(64) float colors[kMaxRenderTargets][4][kShaderLanes];
  // Each target's colours after ShadeBatch: a program's output registers, or colors.
  float (*targetColors[kMaxRenderTargets])[kShaderLanes] = {};
  alignas(64) uint8_t killed[kShaderLanes];

  void Prepare(const ShaderProgram* program);
};

// Shades the batch of primitive p. Afterwards targetColors hold the pixel colours, batch.z the
// depth, and batch.covered only lanes that survived the early depth and stencil test
// (when the state allows it), discard and the alpha test.
void ShadeBatch(const DrawDescription& draw, const DrawState& state, const DrawSamplers& samplers, const Primitive& p,
                const float* planes, PixelBatch& batch, PixelScratch& scratch);

// Depth/stencil (unless done early) and the colour writes of a shaded batch.
void MergeBatch(const DrawState& state, PixelBatch& batch, const ColorRows* colors);

}  // namespace pipeline
}  // namespace scanblur
