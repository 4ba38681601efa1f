// The demo's own effect, media/hlsl.fx, compiled as the device compiles it, for benchmarks that
// draw its passes on the pipeline alone: each pass's programs, its float constants with the
// values the demo sets (radius 15), and its samplers' states as the file's sampler_state blocks
// give them.
#pragma once

#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/direct3d9/pipeline/pipeline.h"
#include "platform/shader/compiler.h"

namespace scanblur {
namespace bench {

// One pass of technique "TShader".
struct DemoPass {
  std::shared_ptr<const ShaderProgram> vertexProgram, pixelProgram;
  float constants[8][4] = {};  // c0..c7 of the pixel program
  UINT constantCount = 0;
  struct Sampler {
    int reg = -1;
    std::string texture;  // the texture parameter it reads: "SrcMap" or "WeightMap"
    std::map<D3DSAMPLERSTATETYPE, DWORD> states;
  };
  std::vector<Sampler> samplers;

  // Fills a draw's pixel constants and its sampler states (samplerStates: the description's array).
  void Describe(pipeline::DrawDescription& d, DWORD (*samplerStates)[D3DSAMP_MAX_VALUE]) const {
    d.vertexProgram = vertexProgram.get();
    d.pixelProgram = pixelProgram.get();
    d.pixelConstants.f = constants;
    d.pixelConstants.fCount = constantCount;
    for (const Sampler& s : samplers)
      for (const auto& state : s.states) samplerStates[s.reg][state.first] = state.second;
  }
};

struct DemoEffect {
  bool ok = false;
  std::string messages;
  DemoPass passes[3];  // Columns, Rows, Visible

  // The values FilterDemoApp gives the effect's floats at the default radius of 15.
  static float DemoValue(const std::string& name, float initial) {
    if (name == "MAP_WIDTH" || name == "MAP_HEIGHT") return 512.0f;
    if (name == "SIZE") return 16.0f;
    if (name == "INV_SIZE2") return static_cast<float>(1.0 / (16.0 * 16.0));
    return initial;
  }

  static DWORD StateValue(const std::string& name) {
    static const std::map<std::string, DWORD> kValues = {{"POINT", D3DTEXF_POINT}, {"LINEAR", D3DTEXF_LINEAR},
                                                         {"NONE", D3DTEXF_NONE},   {"CLAMP", D3DTADDRESS_CLAMP},
                                                         {"WRAP", D3DTADDRESS_WRAP}};
    auto it = kValues.find(name);
    return it == kValues.end() ? ~0u : it->second;
  }

  DemoEffect() {
    std::ifstream file(SCANBLUR_SOURCE_DIR "/media/hlsl.fx");
    std::stringstream text;
    text << file.rdbuf();
    shader::CompiledEffect e = shader::CompileEffect(text.str(), "hlsl.fx", {}, nullptr, 0);
    messages = e.messages;
    if (!e.ok) return;
    const shader::EffectTechnique* technique = nullptr;
    for (const auto& t : e.techniques)
      if (t.name == "TShader") technique = &t;
    if (!technique || technique->passes.size() < 3) return;
    static const std::map<std::string, D3DSAMPLERSTATETYPE> kStates = {{"MinFilter", D3DSAMP_MINFILTER},
                                                                       {"MagFilter", D3DSAMP_MAGFILTER},
                                                                       {"MipFilter", D3DSAMP_MIPFILTER},
                                                                       {"AddressU", D3DSAMP_ADDRESSU},
                                                                       {"AddressV", D3DSAMP_ADDRESSV}};
    for (int p = 0; p < 3; ++p) {
      DemoPass& pass = passes[p];
      for (const shader::EffectState& s : technique->passes[static_cast<size_t>(p)].states) {
        if (s.value.kind != shader::EffectStateValue::Shader || s.value.shader < 0) continue;
        const shader::CompiledShader& compiled = e.shaders[static_cast<size_t>(s.value.shader)];
        if (compiled.stage == ShaderStage::Vertex) {
          pass.vertexProgram = compiled.program;
          continue;
        }
        pass.pixelProgram = compiled.program;
        for (const auto& c : compiled.constants) {
          const shader::EffectParameter& parameter = e.parameters[static_cast<size_t>(c.parameter)];
          if (c.set != shader::RegisterSet::Float || c.reg + c.regCount > 8) return;
          float initial = parameter.initial.numbers.empty() ? 0.0f : parameter.initial.numbers[0];
          pass.constants[c.reg][0] = DemoValue(parameter.name, initial);
          if (static_cast<UINT>(c.reg + c.regCount) > pass.constantCount) pass.constantCount = static_cast<UINT>(c.reg + c.regCount);
        }
        for (const auto& binding : compiled.samplers) {
          DemoPass::Sampler sampler;
          sampler.reg = binding.reg;
          for (const shader::EffectState& state : e.parameters[static_cast<size_t>(binding.parameter)].samplerStates) {
            if (state.name == "Texture" && state.value.parameter >= 0) {
              sampler.texture = e.parameters[static_cast<size_t>(state.value.parameter)].name;
              continue;
            }
            auto type = kStates.find(state.name);
            DWORD value = StateValue(state.value.name);
            if (type == kStates.end() || value == ~0u) return;  // a state this helper does not know
            sampler.states[type->second] = value;
          }
          pass.samplers.push_back(sampler);
        }
      }
      if (!pass.vertexProgram || !pass.pixelProgram) return;
    }
    ok = true;
  }
};

}  // namespace bench
}  // namespace scanblur
