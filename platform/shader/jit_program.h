// A pixel program as machine code: planned when the program is built, compiled on its first
// batch (once, whichever thread asks first). The interpreter runs whatever this does not.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/shader/jit_plan.h"

namespace scanblur::shader::jit {

class CompiledCode;
struct JitFrame;

class JitProgram {
 public:
  // Null when compiled code cannot run the program (see PlanProgram) or SCANBLUR_JIT is 0.
  static std::unique_ptr<JitProgram> Create(const IrProgram& ir, int inputRegisters, int outputRegisters);
  ~JitProgram();

  size_t ScratchBytes() const;
  // Runs the batch; false when the interpreter must: the batch asks for it, its registers are
  // missing or overlap, or the code did not compile.
  bool Run(ShaderBatch& batch) const;

  // The fetch callback of the generated code.
  static void Fetch(JitFrame* frame, int32_t fetch);

 private:
  JitProgram() = default;
  using Kernel = void (*)(JitFrame*);
  Kernel CompiledKernel() const;  // null when compilation failed

  Plan plan_;
  Staging staging_;
  int inputRegisters_ = 0, outputRegisters_ = 0;
  mutable std::once_flag compiling_;
  mutable std::unique_ptr<CompiledCode> code_;
  mutable std::atomic<Kernel> kernel_{nullptr};
};

}  // namespace scanblur::shader::jit
