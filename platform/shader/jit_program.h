// A pixel program as machine code: planned when the program is built, compiled on its first
// batch for the way its fetches can be done (float texels read in place, or through the
// sampler), each such variant once. The interpreter runs whatever this does not.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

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
  // The kernel for fetches `inlined` read in place (bilinear where `linear`), compiled once.
  Kernel KernelFor(uint32_t inlined, uint32_t linear) const;

  Plan plan_;
  int inputRegisters_ = 0, outputRegisters_ = 0;
  uint32_t inlinable_ = 0;  // bit f: fetch f may read float texels in place
  Staging throughSampler_, inPlace_;
  // Compiled variants, keyed by (inlined, linear); found without the lock once published.
  static constexpr int kVariants = 4;
  struct Variant {
    std::atomic<uint64_t> key{0};  // 0: empty; else 1 + (linear << 32 | inlined)
    std::atomic<Kernel> kernel{nullptr};
  };
  mutable Variant variants_[kVariants];
  mutable std::mutex mutex_;
  mutable std::vector<std::unique_ptr<CompiledCode>> code_;
  mutable std::vector<std::pair<uint64_t, Kernel>> compiled_;  // every key tried (null: failed)
};

}  // namespace scanblur::shader::jit
