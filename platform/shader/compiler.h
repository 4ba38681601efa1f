// The compiler's entry points: a whole effect (parameters, techniques, passes and their shaders)
// or one shader function, from source text through every stage.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/shader/ast.h"
#include "platform/shader/executor.h"
#include "platform/shader/preprocessor.h"

namespace scanblur::shader {

// Flags of D3DXCreateEffect that change compilation.
constexpr DWORD kCompilePackRowMajor = 8;
constexpr DWORD kCompilePackColumnMajor = 16;

struct CompiledShader {
  std::shared_ptr<const ExecutableProgram> program;
  ShaderStage stage = ShaderStage::Vertex;
  struct Constant {
    int parameter;  // index into CompiledEffect::parameters
    RegisterSet set;
    int reg;
    int regCount;
  };
  struct Sampler {
    int parameter;
    int reg;
  };
  std::vector<Constant> constants;
  std::vector<Sampler> samplers;
};

struct EffectValue {
  std::vector<float> numbers;  // flattened scalars of numeric values
  std::string text;            // strings
};

struct EffectAnnotation {
  std::string name;
  Type type;
  EffectValue value;
};

// The right-hand side of a state assignment.
struct EffectStateValue {
  enum Kind { Number, Name, Parameter, Shader } kind = Number;
  std::vector<float> numbers;
  bool isInteger = false;  // an integer literal, kept exact in `integer` (colours such as 0xFF808080)
  uint32_t integer = 0;
  std::string name;    // Name: a state constant such as Linear or SrcAlpha
  int parameter = -1;  // Parameter
  int shader = -1;     // Shader: index into CompiledEffect::shaders, -1 for NULL
};

struct EffectState {
  std::string name;
  int index = -1;
  std::string where;  // "file(line,col)" for messages about the state
  EffectStateValue value;
};

struct EffectParameter {
  std::string name;
  std::string semantic;
  Type type;
  bool rowMajor = false;
  std::vector<EffectAnnotation> annotations;
  EffectValue initial;
  std::vector<EffectState> samplerStates;  // samplers: their sampler_state block
  int symbol = -1;
};

struct EffectPass {
  std::string name;
  std::vector<EffectAnnotation> annotations;
  std::vector<EffectState> states;
};

struct EffectTechnique {
  std::string name;
  std::vector<EffectAnnotation> annotations;
  std::vector<EffectPass> passes;
};

struct CompiledEffect {
  bool ok = false;
  // The struct types that parameter types point to; whoever keeps the types keeps this too.
  std::shared_ptr<const std::vector<std::unique_ptr<StructInfo>>> structs;
  std::string messages;  // errors and warnings, one per line
  std::vector<EffectParameter> parameters;
  std::vector<EffectTechnique> techniques;
  std::vector<CompiledShader> shaders;
};

CompiledEffect CompileEffect(const std::string& source, const std::string& fileName,
                             const std::vector<MacroDefinition>& defines, IncludeHandler* includes, DWORD flags);

// One entry function for one profile; null with messages on failure.
std::shared_ptr<const ExecutableProgram> CompileProgram(const std::string& source, const std::string& fileName,
                                                        const std::string& entry, const std::string& profile,
                                                        std::string* messages, LoweredShader* interface = nullptr);

}  // namespace scanblur::shader
