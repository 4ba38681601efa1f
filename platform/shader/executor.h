// Executor: runs an optimised IR program over a batch of up to kShaderLanes lanes, one
// instruction at a time across every lane, so that the cost of dispatch is shared by the batch.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/direct3d9/shader_program.h"
#include "platform/shader/lowering.h"

namespace scanblur::shader {

namespace jit {
class JitProgram;
}

class ExecutableProgram final : public ShaderProgram {
 public:
  // hoistUniforms: in a program without jumps, what only constants feed (values equal in every
  // lane) is computed once per run on single values, and the lanes read it broadcast. false runs
  // every op on the lanes, for checking that both give the same bits.
  // compiled: pixel programs may also run as machine code (see jit_program.h); false keeps
  // every batch on the interpreter.
  explicit ExecutableProgram(const LoweredShader& shader, bool hoistUniforms = true, bool compiled = true);
  ~ExecutableProgram() override;

  ShaderStage Stage() const override { return stage_; }
  DWORD Version() const override { return version_; }
  const std::vector<ShaderSemantic>& Inputs() const override { return inputs_; }
  const std::vector<ShaderSemantic>& Outputs() const override { return outputs_; }
  int InputRegisterCount() const override { return inputRegisters_; }
  int OutputRegisterCount() const override { return outputRegisters_; }
  bool UsesDerivatives() const override { return usesDerivatives_; }
  bool UsesDerivativeOps() const override { return usesDerivativeOps_; }
  bool ChoosesLevelThrough(int sampler) const override;
  bool UsesDiscard() const override { return usesDiscard_; }
  size_t ScratchBytes() const override;
  unsigned InputComponentsRead(int reg) const override;
  unsigned OutputComponentsWritten(int reg) const override;
  bool OutputSources(std::vector<ComponentSource>* sources) const override;
  void Execute(ShaderBatch& batch) const override;

  size_t InstructionCount() const { return code_.size(); }  // the ops run on lanes
  bool HasLoops() const { return hasLoops_; }
  bool Compiled() const { return jit_ != nullptr; }  // batches may run as machine code
  // One line per instruction ("mad s3, s1, s2, s0"), for inspecting what the compiler made.
  std::string Disassemble() const;

 private:
  // Where a step's operand lives: kind (scratch slot, input or output register of the batch) in
  // the top bits, the offset in floats below. Inputs are read and outputs written in place.
  using Ref = uint32_t;
  static constexpr int kRefShift = 30;
  static constexpr Ref kScratchRef = 0, kInputRef = 1u << kRefShift, kOutputRef = 2u << kRefShift;
  static constexpr Ref kNoRef = ~0u;
  struct Step {
    void (*kernel)(int n, float* d, const float* a, const float* b, const float* c) = nullptr;  // lane-wise ops
    Op op;
    uint8_t scalars = 0;   // bit k: operand k is one uniform value, read without broadcast
    bool uniform = false;  // a costly op on values equal in every lane: computed on one block and copied
    // Slots (or uniform indices, for scalar operands) while the program is built; Refs after.
    uint32_t dst, a, b, c;
    int reg, comp, count, stride, target, aux;
    bool lerp = false;  // a Mad fused with the Sub feeding it: a * (b - c) + c, rounded as the two
  };
  struct Fill {
    int slot;
    float value;
  };
  // A value equal in every lane, computed once per run; a, b, c index earlier ones (-1: none).
  // ConstF, ConstI, ConstB read a constant register; Mov without an operand is a literal.
  struct UniformStep {
    Op op;
    int a, b, c;
    int reg, comp;
    float value;
  };
  struct Broadcast {
    int slot;   // lanes that read the value
    int value;  // index into uniforms_
  };
  struct Fetch {
    SampleOp op;  // operands resolved to slots
    uint32_t coord[4], lod, ddx[3], ddy[3], out[4];  // slots, then Refs (kNoRef: none)
  };

  void HoistUniforms();
  // In a program without jumps: t = x - y read only by d = k * t + y becomes one step.
  void FuseLerps();
  void ResolveOperands(bool straight);
  std::string RefName(Ref ref, bool scalar) const;

  ShaderStage stage_;
  DWORD version_;
  std::vector<ShaderSemantic> inputs_, outputs_;
  int inputRegisters_, outputRegisters_;
  bool usesDerivatives_, usesDiscard_;
  bool usesDerivativeOps_ = false;
  std::vector<int> levelSamplers_;  // sampler registers of the implicit-LOD fetches
  std::vector<Step> code_;
  std::vector<Fill> fills_;
  std::vector<Fetch> fetches_;
  std::vector<UniformStep> uniforms_;
  std::vector<Broadcast> broadcasts_;
  int uniformSlot_ = -1;  // first slot of the uniform values, one float each
  int slotCount_ = 0;
  int budgetSlot_ = 0;
  int derivativeSlots_ = -1;  // 9 slots for fetches that take their derivatives across the quad
  int inputArea_ = 0, outputArea_ = 0;  // scratch offsets (floats) standing in for the batch's registers
  std::vector<int> inputsRead_, outputsWritten_;  // register components (4 * reg + comp)
  bool straight_ = true;                          // no jumps: every Output runs
  std::vector<int> constantReads_;                // uniforms that read a constant register
  uint64_t serial_;                               // unique to this program, for cached uniforms
  bool hasLoops_ = false;
  std::unique_ptr<jit::JitProgram> jit_;
};

}  // namespace scanblur::shader
