// Lowering: a checked program and an entry function to the scalar IR. Every call is inlined,
// loops are unrolled while their condition folds to a constant (up to a limit) and otherwise
// become masked loops, and branches become predicated assignments.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/shader/ast.h"
#include "platform/shader/ir.h"

namespace scanblur::shader {

enum class RegisterSet { Float, Int, Bool };

// A uniform global that the program reads: where its registers start and how many it uses.
struct UniformBinding {
  int symbol;
  RegisterSet set;
  int reg;
  int regCount;
};

struct SamplerBinding {
  int symbol;
  int reg;
};

struct LoweredShader {
  IrProgram ir;
  ShaderStage stage = ShaderStage::Vertex;
  DWORD version = 0;
  std::vector<UniformBinding> uniforms;
  std::vector<SamplerBinding> samplers;
  std::vector<ShaderSemantic> inputs, outputs;
  int inputRegisters = 0, outputRegisters = 0;
  bool usesDerivatives = false;
  bool usesDiscard = false;
};

// Profile name to stage and version token; false for names that are no profile.
bool ParseProfile(const std::string& profile, ShaderStage* stage, DWORD* version);

// entryArgs bind the entry's uniform parameters in order (the arguments of `compile`).
bool LowerShader(const Program& program, const FunctionDecl& entry, const std::string& profile,
                 const std::vector<const Expr*>& entryArgs, bool rowMajorDefault, const SourceLocation& at,
                 Diagnostics& diagnostics, LoweredShader* out);

// Folds a constant expression (initialisers, annotations, state values) to the flattened scalars of
// `target`; false when it is not constant.
bool EvaluateConstant(const Program& program, const Expr& expr, const Type& target, std::vector<float>* out);

// Constant-register layout of a uniform: per flattened scalar, (register offset, component).
// Every array element, matrix column (column_major) or row (row_major) and struct member starts a
// register.
void UniformLayout(const Type& type, bool rowMajor, std::vector<std::pair<int, int>>* layout, int* registers);

}  // namespace scanblur::shader
