// libFuzzer target over the shader compiler: preprocess and compile an effect from the input, and
// run the programs that have no loops over one batch.
// Seeds: tests/fuzz/shader_seeds/.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <string>
#include <vector>

#include "platform/shader/compiler.h"

namespace {

// Serves one include file, and the input itself under any other name, so includes are reached.
class FuzzIncludes : public scanblur::shader::IncludeHandler {
 public:
  explicit FuzzIncludes(const std::string& self) : self_(self) {}
  bool Open(bool, const std::string& name, const std::string&, std::string* resolvedName, std::string* content) override {
    *resolvedName = name;
    if (name == "common.fxh") {
      *content = "#define COMMON 1\nfloat4 Common(float4 v) { return v * COMMON; }\n";
      return true;
    }
    if (name == "self.fxh") {
      *content = self_;
      return true;
    }
    return false;
  }

 private:
  const std::string& self_;
};

class ZeroSampler : public scanblur::TextureSampler {
 public:
  void Sample(const scanblur::SampleRequest& r) const override {
    for (int c = 0; c < 4; ++c)
      for (int i = 0; i < r.count && r.out[c]; ++i) r.out[c][i] = r.coord[0] ? r.coord[0][i] * 0.5f : 0.25f;
  }
};

void RunOnce(const scanblur::shader::ExecutableProgram& program) {
  using scanblur::kShaderLanes;
  std::vector<float> inputs(static_cast<size_t>(std::max(1, program.InputRegisterCount())) * 4 * kShaderLanes);
  for (size_t i = 0; i < inputs.size(); ++i) inputs[i] = static_cast<float>(i % 17) - 8.0f;
  std::vector<float> outputs(static_cast<size_t>(std::max(1, program.OutputRegisterCount())) * 4 * kShaderLanes);
  std::vector<float> scratch(program.ScratchBytes() / sizeof(float) + 16);
  static float f[256][4];
  static int ints[16][4];
  static BOOL bools[16];
  scanblur::ShaderConstants constants{f, 256, ints, 16, bools, 16};
  uint8_t killed[kShaderLanes] = {};
  ZeroSampler sampler;
  scanblur::ShaderBatch batch{};
  batch.count = 8;
  batch.quads = true;
  batch.inputs = reinterpret_cast<float(*)[4][kShaderLanes]>(inputs.data());
  batch.outputs = reinterpret_cast<float(*)[4][kShaderLanes]>(outputs.data());
  batch.killed = killed;
  batch.constants = &constants;
  batch.sampler = &sampler;
  batch.scratch = scratch.data();
  program.Execute(batch);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  std::string source(reinterpret_cast<const char*>(data), size);
  FuzzIncludes includes(source);
  scanblur::shader::CompiledEffect effect =
      scanblur::shader::CompileEffect(source, "fuzz.fx", {{"FUZZ", "1"}}, &includes, 0);
  // Programs without loops also run over one batch, so the executor meets what the compiler made.
  for (const auto& shader : effect.shaders) {
    const auto& program = *shader.program;
    if (program.HasLoops() || program.InstructionCount() > 20000) continue;
    RunOnce(program);
  }
  return 0;
}
