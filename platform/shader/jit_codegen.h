// Machine code for a staged program: one function over a JitFrame whose loops run the batch's
// blocks of eight lanes, with the op semantics of ops::Evaluate bit for bit (no fused or
// reassociated arithmetic, literals and constants opaque to the optimiser, library functions
// through the interpreter's own definitions).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/direct3d9/shader_program.h"
#include "platform/shader/jit_plan.h"

namespace llvm {
class LLVMContext;
class Module;
class DataLayout;
}  // namespace llvm

namespace scanblur::shader::jit {

struct JitFrame;

// What the generated code calls back: a fetch through the sampler, and a lane-wise op that
// the code leaves to ops::Evaluate (transcendental functions, integer ops).
using FetchCallback = void (*)(JitFrame* frame, int32_t fetch);
using LaneOpCallback = float (*)(int32_t op, float a, float b, float c);

// A run fetch's lanes [0, 8 * blocks) as the fetch callback found them: lane i's texel is the
// four floats at first + i * stride; the other lanes are in the fetch's arrays.
struct FetchRun {
  const BYTE* first;
  int64_t stride;
  int32_t blocks;
};

// The frame the function runs on; the generated code reads these fields at their offsets.
struct JitFrame {
  const float* inputs;  // the batch's input registers, [reg][4][kShaderLanes]
  float* outputs;       // its output registers
  float* arrays;        // the staging's arrays, kShaderLanes floats each
  const float* values;  // the plan's literals, then its constants
  FetchRun* runs;       // per fetch
  int32_t count;   // lanes in use
  int32_t blocks;  // blocks of eight lanes holding them
  // For the fetch callback.
  const void* program;
  const Staging* staging;
  const ShaderBatch* batch;
};

// A module holding `void name(JitFrame*)`.
std::unique_ptr<llvm::Module> BuildKernel(llvm::LLVMContext& context, const llvm::DataLayout& layout, const Plan& plan,
                                          const Staging& staging, const std::string& name, FetchCallback fetch,
                                          LaneOpCallback laneOp);

}  // namespace scanblur::shader::jit
