/*
 * Shades one batch of a primitive's pixels and hands the result to the output merger.
 * PixelScratch::Prepare sizes the register memory for a pixel program and must run before
 * ShadeBatch executes that program. ShadeBatch evaluates the primitive's planes at each lane, runs
 * the early depth test, shades the survivors with the program or the texture stages, then applies
 * fog and the alpha test. MergeBatch follows with the late depth/stencil test and the colour
 * writes. The steps share the batch's covered bytes: a lane that fails a test has its byte
 * cleared, and compaction may remove it altogether.
 */
#include "platform/direct3d9/pipeline/pixel_shading.h"

#include <cmath>
#include <cstring>

#include "platform/direct3d9/pipeline/lane_math.h"
#include "platform/direct3d9/pipeline/output_merger.h"
#include "platform/direct3d9/pipeline/texture_stages.h"

namespace scanblur {
namespace pipeline {
namespace {

// Clamps to 0..1; a NaN fails the first comparison and becomes 0.
inline float Sat(float x) { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }

bool AnyCovered(const PixelBatch& b) {
  for (int lane = 0; lane < b.count; ++lane)
    if (b.covered[lane]) return true;
  return false;
}

// Drops the lanes the early tests killed, so that nothing shades them; lanes that need no quad
// neighbours only.
void CompactSurvivors(PixelBatch& b, float* __restrict dx, float* __restrict dy) {
  int n = 0;
  while (n < b.count && b.covered[n]) ++n;
  // Every lane is copied to slot n, but n advances only past a live one, so the next copy
  // overwrites a dead lane without a branch. With covered 1, 0, 1, 1, n starts at 1, lanes 2 and 3
  // move to slots 1 and 2, and the count becomes 3.
  for (int lane = n; lane < b.count; ++lane) {
    b.x[n] = b.x[lane];
    b.y[n] = b.y[lane];
    b.z[n] = b.z[lane];
    dx[n] = dx[lane];
    dy[n] = dy[lane];
    n += b.covered[lane] != 0;
  }
  // The loop did not move the covered bytes, so they are set afresh for the packed survivors.
  std::memset(b.covered, 1, static_cast<size_t>(n));
  b.count = n;
}

// Drops the quads the early tests killed entirely; the lanes of a quad stay together, as its
// derivatives need them.
void CompactQuads(PixelBatch& b, float* __restrict dx, float* __restrict dy) {
  if (b.count % 4 != 0) {  // not whole quads: keep every lane, or none when all are dead
    if (!AnyCovered(b)) b.count = 0;
    return;
  }
  int n = 0;
  for (int quad = 0; quad < b.count; quad += 4) {
    // The four covered bytes are read as one word, which is zero only when the whole quad is dead.
    uint32_t lanes;
    std::memcpy(&lanes, b.covered + quad, 4);
    if (!lanes) continue;
    // Until a quad is dropped, source and destination are the same memory, which memcpy must not
    // be given.
    if (n != quad) {
      std::memcpy(b.x + n, b.x + quad, 4 * sizeof b.x[0]);
      std::memcpy(b.y + n, b.y + quad, 4 * sizeof b.y[0]);
      std::memcpy(b.z + n, b.z + quad, 4 * sizeof b.z[0]);
      std::memcpy(dx + n, dx + quad, 4 * sizeof dx[0]);
      std::memcpy(dy + n, dy + quad, 4 * sizeof dy[0]);
      std::memcpy(b.covered + n, &lanes, 4);
    }
    n += 4;
  }
  b.count = n;
}

// f is the share of the pixel's own colour that remains. Table fog computes it from depth and
// takes precedence over the interpolated factor; with neither, f stays 1 and the colour is
// unchanged. Alpha is not fogged. Linear fog from 0.5 to 1.0 at depth 0.75 gives f = 0.25 / 0.5 =
// 0.5, an even mix.
void ApplyFog(const DrawState& s, const PixelBatch& b, const float (*fog)[kShaderLanes], float (*color)[kShaderLanes]) {
  for (int lane = 0; lane < b.count; ++lane) {
    float f = 1.0f;
    if (s.fogTableMode != D3DFOG_NONE) {
      float d = b.z[lane];
      switch (s.fogTableMode) {
        case D3DFOG_LINEAR: f = s.fogEnd != s.fogStart ? (s.fogEnd - d) / (s.fogEnd - s.fogStart) : 1.0f; break;
        case D3DFOG_EXP: f = std::exp(-s.fogDensity * d); break;
        case D3DFOG_EXP2: f = std::exp(-(s.fogDensity * d) * (s.fogDensity * d)); break;
        default: break;
      }
    } else if (fog) {
      f = fog[0][lane];
    }
    f = Sat(f);
    for (int c = 0; c < 3; ++c) color[c][lane] = f * color[c][lane] + (1.0f - f) * s.fogColor[c];
  }
}

}  // namespace

void PixelScratch::Prepare(const ShaderProgram* program) {
  if (!program || program == prepared) return;  // registers the next draw does not fill stay zero
  prepared = program;
  // At least one register is kept, so the arrays are not empty even for a program without inputs
  // or outputs.
  inputRegs = program->InputRegisterCount() > 0 ? program->InputRegisterCount() : 1;
  outputRegs = program->OutputRegisterCount() > 0 ? program->OutputRegisterCount() : 1;
  inputs.assign(static_cast<size_t>(inputRegs) * 4 * kShaderLanes, 0.0f);
  outputs.resize(static_cast<size_t>(outputRegs) * 4 * kShaderLanes);
  inputComponents.resize(static_cast<size_t>(inputRegs));
  for (int reg = 0; reg < inputRegs; ++reg) inputComponents[static_cast<size_t>(reg)] = program->InputComponentsRead(reg) & 0xFu;
  // Components are stored flattened, so register 1, component 2 is entry 6; ShadeBatch splits it
  // again with / 4 and % 4.
  outputsToClear.clear();
  for (int reg = 0; reg < outputRegs; ++reg) {
    const unsigned written = program->OutputComponentsWritten(reg);
    for (int c = 0; c < 4; ++c)
      if (!((written >> c) & 1u)) outputsToClear.push_back(4 * reg + c);
  }
  size_t bytes = program->ScratchBytes() + 64;
  if (programScratch.size() < bytes) programScratch.resize(bytes);
  // The 64 spare bytes leave room for rounding the start up to a multiple of 64. This follows the
  // resize because a resize may move the memory.
  alignedScratch = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(programScratch.data()) + 63) & ~uintptr_t(63));
}

void ShadeBatch(const DrawDescription& draw, const DrawState& s, const DrawSamplers& samplers, const Primitive& p,
                const float* planes, PixelBatch& b, PixelScratch& scratch) {
  for (int t = 0; t < kMaxRenderTargets; ++t) scratch.targetColors[t] = scratch.colors[t];
  alignas(64) float dx[kShaderLanes], dy[kShaderLanes];
  for (int lane = 0; lane < b.count; ++lane) {
    dx[lane] = static_cast<float>(b.x[lane]) - p.x0;
    dy[lane] = static_cast<float>(b.y[lane]) - p.y0;
  }
  // Each plane is three floats: the value at the primitive's origin, then the x and y gradients.
  // Plane 0 is depth, plane 1 the reciprocal of w, and four planes per varying follow, so varying
  // 1, component 2 starts at 3 * (2 + 4 + 2) = 24.
  const float* q = planes + p.planes;
  // Depth: for the depth test (and write) and table fog; nothing else reads it.
  if (s.depthTest || (s.fogEnable && s.fogTableMode != D3DFOG_NONE))
    for (int lane = 0; lane < b.count; ++lane) b.z[lane] = q[0] + q[1] * dx[lane] + q[2] * dy[lane];
  if (s.earlyDepth && !b.depthTested) {
    DepthStencilTest(s, b.count, b.x, b.y, b.z, b.front, b.covered);
    if (b.quads) CompactQuads(b, dx, dy);
    else CompactSurvivors(b, dx, dy);
    if (b.count == 0) return;
  }
  // Taken after compaction, so the loops below run over the remaining lanes only.
  const int count = b.count;

  alignas(64) float w[kShaderLanes];
  if (p.perspective) {
    for (int lane = 0; lane < count; ++lane) w[lane] = q[3] + q[4] * dx[lane] + q[5] * dy[lane];
    ReciprocalsOrZero(w, count);
  }
  auto* inputs = reinterpret_cast<float(*)[4][kShaderLanes]>(scratch.inputs.data());
  for (int v = 0; v < s.varyingCount; ++v) {
    float(*dst)[kShaderLanes];
    unsigned read;
    if (s.fixedPixel) {
      dst = scratch.varyings[v];
      read = s.componentsRead[v];
    } else {
      int reg = s.pixelInputReg[v];
      if (reg < 0 || reg >= scratch.inputRegs) continue;
      dst = inputs[reg];
      read = scratch.inputComponents[static_cast<size_t>(reg)];
    }
    for (int c = 0; c < 4; ++c) {
      if (!((read >> c) & 1u)) continue;  // the program or the stages never read it
      const float* g = q + 3 * (2 + 4 * v + c);
      float q0 = g[0], gx = g[1], gy = g[2];
      float* out = dst[c];
      if (p.perspective) {
        // Perspective planes hold the varying divided by w, which is linear on screen; multiplying
        // by w restores it. A plane value of 0.5 with w = 4 gives 2.
        for (int lane = 0; lane < count; ++lane) out[lane] = (q0 + gx * dx[lane] + gy * dy[lane]) * w[lane];
      } else if (gx == 0.0f && gy == 0.0f) {
        for (int lane = 0; lane < count; ++lane) out[lane] = q0;
      } else {
        for (int lane = 0; lane < count; ++lane) out[lane] = q0 + gx * dx[lane] + gy * dy[lane];
      }
    }
  }

  const float(*fog)[kShaderLanes] = nullptr;
  if (s.fixedPixel) {
    RunTextureStages(s, samplers, count, b.quads, b.covered, scratch.varyings, scratch.colors[0]);
    scratch.targetColors[0] = scratch.colors[0];
    if (s.fogVarying >= 0) fog = scratch.varyings[s.fogVarying];
  } else {
    const ShaderProgram& program = *draw.pixelProgram;
    if (s.pixelPositionReg >= 0 && s.pixelPositionReg < scratch.inputRegs) {
      for (int lane = 0; lane < count; ++lane) {
        inputs[s.pixelPositionReg][0][lane] = b.x[lane];
        inputs[s.pixelPositionReg][1][lane] = b.y[lane];
        inputs[s.pixelPositionReg][2][lane] = 0.0f;
        inputs[s.pixelPositionReg][3][lane] = 0.0f;
      }
    }
    if (s.pixelFaceReg >= 0 && s.pixelFaceReg < scratch.inputRegs) {
      for (int c = 0; c < 4; ++c)
        for (int lane = 0; lane < count; ++lane) inputs[s.pixelFaceReg][c][lane] = b.front ? 1.0f : -1.0f;
    }
    auto* outputs = reinterpret_cast<float(*)[4][kShaderLanes]>(scratch.outputBuffer ? scratch.outputBuffer : scratch.outputs.data());
    for (int c : scratch.outputsToClear)  // only the batch's lanes are read
      for (int lane = 0; lane < count; ++lane) outputs[c / 4][c % 4][lane] = 0.0f;
    if (s.usesDiscard) std::memset(scratch.killed, 0, sizeof scratch.killed);  // read only after a discard
    ShaderBatch batch;
    batch.count = count;
    batch.quads = b.quads;
    batch.inputs = inputs;
    batch.outputs = outputs;
    batch.killed = scratch.killed;
    batch.constants = &draw.pixelConstants;
    batch.sampler = &samplers;
    batch.scratch = scratch.alignedScratch;
    batch.interpret = draw.serial;
    program.Execute(batch);
    if (s.usesDiscard)
      for (int lane = 0; lane < count; ++lane)
        if (scratch.killed[lane]) b.covered[lane] = 0;
    for (int t = 0; t < s.targetCount; ++t) {
      int reg = s.pixelColorReg[t];
      if (reg >= 0 && reg < scratch.outputRegs) {
        // This points into the program's outputs without copying, so fog changes them in place and
        // the colours last only until that buffer is reused.
        scratch.targetColors[t] = outputs[reg];
      } else {
        // A target the program has no output register for gets zeros rather than colours left from
        // an earlier batch.
        std::memset(scratch.colors[t], 0, sizeof scratch.colors[t]);
        scratch.targetColors[t] = scratch.colors[t];
      }
    }
    // The program's depth replaces the interpolated one before table fog and the late depth test
    // read it.
    if (s.pixelDepthReg >= 0 && s.pixelDepthReg < scratch.outputRegs)
      for (int lane = 0; lane < count; ++lane) b.z[lane] = outputs[s.pixelDepthReg][0][lane];
    if (s.fogVarying >= 0 && s.pixelInputReg[s.fogVarying] < 0) fog = nullptr;
  }
  if (s.fogEnable && (s.fogTableMode != D3DFOG_NONE || s.fogVarying >= 0)) {
    float fogLanes[4][kShaderLanes];
    if (!s.fixedPixel && s.fogVarying >= 0) {
      // The pixel program does not read fog: interpolate it here.
      const float* g = q + 3 * (2 + 4 * s.fogVarying);
      for (int lane = 0; lane < count; ++lane) {
        float f = g[0] + g[1] * dx[lane] + g[2] * dy[lane];
        fogLanes[0][lane] = p.perspective ? f * w[lane] : f;
      }
      fog = fogLanes;
    }
    ApplyFog(s, b, fog, scratch.targetColors[0]);
  }
  // Only target 0's alpha decides, yet a failing lane is dropped for all targets.
  if (s.alphaTest) AlphaTest(s, count, scratch.targetColors[0][3], b.covered);
}

void MergeBatch(const DrawState& s, PixelBatch& b, const ColorRows* colors) {
  if (!AnyCovered(b)) return;
  // Must precede WriteColors, which should see only the lanes that pass; with earlyDepth the test
  // has already run.
  if (!s.earlyDepth && (s.depthTest || s.stencil)) DepthStencilTest(s, b.count, b.x, b.y, b.z, b.front, b.covered);
  WriteColors(s, b.count, b.x, b.y, b.covered, colors, b.span);
}

}  // namespace pipeline
}  // namespace scanblur
