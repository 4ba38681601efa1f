// The machine-code compiler behind compiled pixel programs: LLVM's ORC JIT, set up once per
// process for the host CPU. SCANBLUR_JIT=0 turns it off; so does an LLVM that fails to set up.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace llvm {
class LLVMContext;
class Module;
class DataLayout;
}  // namespace llvm

namespace scanblur::shader::jit {

// Whether SCANBLUR_JIT allows compiled code (anything but 0; read once).
bool Allowed();
// Whether compiled code may run: it is allowed and LLVM is set up (done on the first call).
bool Available();

// Code added to the JIT; removed when destroyed.
class CompiledCode {
 public:
  ~CompiledCode();
  void* Function() const { return function_; }

 private:
  friend std::unique_ptr<CompiledCode> Compile(
      const std::string&, const std::function<std::unique_ptr<llvm::Module>(llvm::LLVMContext&, const llvm::DataLayout&)>&);
  void* function_ = nullptr;
  struct Resources;
  std::unique_ptr<Resources> resources_;
};

// Builds a module with build (for the JIT's data layout), optimises it and returns the address
// of its function `name`; null when LLVM is unavailable or the module does not compile.
std::unique_ptr<CompiledCode> Compile(
    const std::string& name,
    const std::function<std::unique_ptr<llvm::Module>(llvm::LLVMContext&, const llvm::DataLayout&)>& build);

}  // namespace scanblur::shader::jit
