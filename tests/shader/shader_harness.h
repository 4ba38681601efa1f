// Runs compiled programs over small batches for the shader tests.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/shader/compiler.h"

namespace scanblur::shader::testing {

using Float4 = std::array<float, 4>;

// A texture of w x h texels sampled with point filtering and wrapping; records the requests.
class GridSampler : public TextureSampler {
 public:
  // Texels start at zero and lie row by row: At(2, 1) on a grid 4 wide is element 1 * 4 + 2 = 6.
  // At checks no bounds, so x and y must lie inside the grid.
  GridSampler(int width, int height) : width_(width), height_(height), texels_(static_cast<size_t>(width * height)) {}
  Float4& At(int x, int y) { return texels_[static_cast<size_t>(y * width_ + x)]; }
  void Sample(const SampleRequest& request) const override {
    last = request;  // its pointers are only valid during the call; firstCoord keeps lane 0
    // NaN marks a component the program did not supply, which keeps it apart from a supplied 0.
    for (int c = 0; c < 4; ++c) firstCoord[c] = request.coord[c] ? request.coord[c][0] : std::nanf("");
    for (int c = 0; c < 3; ++c) {
      firstDdx[c] = request.ddx[c] ? request.ddx[c][0] : std::nanf("");
      firstDdy[c] = request.ddy[c] ? request.ddy[c][0] : std::nanf("");
    }
    ++calls;
    for (int i = 0; i < request.count; ++i) {
      float u = request.coord[0] ? request.coord[0][i] : 0.0f;
      float v = request.coord[1] ? request.coord[1][i] : 0.0f;
      // A projected lookup divides u and v by the fourth coordinate before scaling to texels, so u
      // = 2 with a fourth coordinate of 4 samples at 0.5.
      if (request.projected && request.coord[3]) {
        u /= request.coord[3][i];
        v /= request.coord[3][i];
      }
      int x = Wrap(static_cast<int>(std::floor(u * static_cast<float>(width_))), width_);
      int y = Wrap(static_cast<int>(std::floor(v * static_cast<float>(height_))), height_);
      const Float4& t = texels_[static_cast<size_t>(y * width_ + x)];
      float bias = request.lod ? request.lod[i] : 0.0f;
      // Outputs the program does not want are null and skipped. Sampler 1 adds 100 to each
      // component, so a test can tell from the values which sampler index was used. A finite lod
      // is read but changes nothing.
      for (int c = 0; c < 4; ++c)
        if (request.out[c]) request.out[c][i] = t[static_cast<size_t>(c)] + (request.sampler == 1 ? 100.0f : 0.0f) + bias * 0.0f;
    }
  }
  // Mutable because Sample is const; each call overwrites these, so they describe the latest
  // request.
  mutable SampleRequest last{};
  mutable float firstCoord[4] = {0, 0, 0, 0};
  mutable float firstDdx[3] = {0, 0, 0}, firstDdy[3] = {0, 0, 0};
  mutable int calls = 0;

 private:
  // C++ remainders keep the sign of the dividend, hence the second step: v = -1, n = 4 gives -1,
  // then 3, then 3. v = 4 gives 0.
  static int Wrap(int v, int n) { return ((v % n) + n) % n; }
  int width_, height_;
  std::vector<Float4> texels_;
};

struct Result {
  std::vector<Float4> out;  // output register 0 per lane
  std::vector<std::vector<Float4>> outputs;  // [register][lane]
  std::vector<uint8_t> killed;
};

// inputs[semantic-register][lane]; constants are the float registers.
inline Result Execute(const ExecutableProgram& program, const std::vector<std::vector<Float4>>& inputs,
                   const std::vector<Float4>& constants, const TextureSampler* sampler, int count, bool quads = false) {
  // Laid out as [register][component][lane], the layout the batch pointers expect. At least one
  // register exists even for a program without inputs.
  std::vector<std::array<std::array<float, kShaderLanes>, 4>> in(static_cast<size_t>(std::max(1, program.InputRegisterCount())));
  for (auto& reg : in)
    for (auto& comp : reg) comp.fill(0.0f);
  // Registers beyond the program's count are ignored, and lanes not given stay zero. Each register
  // may hold at most kShaderLanes lanes.
  for (size_t r = 0; r < inputs.size() && r < in.size(); ++r)
    for (size_t lane = 0; lane < inputs[r].size(); ++lane)
      for (int c = 0; c < 4; ++c) in[r][static_cast<size_t>(c)][lane] = inputs[r][lane][static_cast<size_t>(c)];
  // The minimum of one register keeps outputs[0] valid below.
  std::vector<std::array<std::array<float, kShaderLanes>, 4>> out(static_cast<size_t>(std::max(1, program.OutputRegisterCount())));
  std::vector<float> scratch(program.ScratchBytes() / sizeof(float) + 16);
  std::vector<float> registers;
  for (const Float4& c : constants) registers.insert(registers.end(), c.begin(), c.end());
  ShaderConstants k{};
  // The batch only points into registers, in, out and scratch, so these must outlive the Execute
  // call.
  k.f = reinterpret_cast<const float(*)[4]>(registers.data());
  k.fCount = static_cast<UINT>(constants.size());
  Result run;
  run.killed.assign(kShaderLanes, 0);
  ShaderBatch batch{};
  batch.count = count;
  batch.quads = quads;
  batch.inputs = reinterpret_cast<float(*)[4][kShaderLanes]>(in.data());
  batch.outputs = reinterpret_cast<float(*)[4][kShaderLanes]>(out.data());
  batch.killed = run.killed.data();
  batch.constants = &k;
  batch.sampler = sampler;
  batch.scratch = scratch.data();
  program.Execute(batch);
  run.outputs.resize(out.size());
  // Turns the per-component arrays back into one Float4 per lane, for the first count lanes only.
  for (size_t r = 0; r < out.size(); ++r)
    for (int lane = 0; lane < count; ++lane)
      run.outputs[r].push_back({out[r][0][static_cast<size_t>(lane)], out[r][1][static_cast<size_t>(lane)],
                                out[r][2][static_cast<size_t>(lane)], out[r][3][static_cast<size_t>(lane)]});
  run.out = run.outputs[0];
  return run;
}

}  // namespace scanblur::shader::testing
