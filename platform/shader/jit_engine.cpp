/*
 * Compiles LLVM modules to machine code in this process and ties the code's lifetime to a
 * CompiledCode object. TheEngine sets up one shared JIT on first use, or settles on null for good.
 * Compile then builds, verifies, optimises and adds a module and looks up its function, all under
 * the engine's mutex; destroying the CompiledCode takes the same mutex and removes the code again.
 */
#include "platform/shader/jit_engine.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include <llvm/ExecutionEngine/Orc/JITTargetMachineBuilder.h>
#include <llvm/ExecutionEngine/Orc/LLJIT.h>
#include <llvm/ExecutionEngine/Orc/ThreadSafeModule.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Passes/PassBuilder.h>
#include <llvm/ADT/StringMap.h>
#include <llvm/Support/Host.h>
#include <llvm/Support/TargetSelect.h>
#include <llvm/Target/TargetMachine.h>

namespace scanblur::shader::jit {
namespace {

struct Engine {
  std::unique_ptr<llvm::orc::LLJIT> jit;
  std::unique_ptr<llvm::TargetMachine> machine;  // for the optimiser's cost model
  // Recursive because Compile's failure paths destroy a CompiledCode while still holding the lock,
  // and its destructor locks again.
  std::recursive_mutex mutex;                   // LLJIT's modules are added and removed one at a time
};

// Never destroyed: programs may outlive every other static.
Engine* TheEngine() {
  // A function-local static is initialised once even with several threads calling; a null result
  // is kept, so a failed setup is not retried.
  static Engine* engine = [] () -> Engine* {
    if (!Allowed()) return nullptr;
    // These return true on failure. The assembly parser is needed because the kernels contain
    // inline assembly.
    if (llvm::InitializeNativeTarget() || llvm::InitializeNativeTargetAsmPrinter() || llvm::InitializeNativeTargetAsmParser())
      return nullptr;
    // The generated code's arithmetic is written as AVX instructions.
    llvm::StringMap<bool> features;
    if (!llvm::sys::getHostCPUFeatures(features) || !features.lookup("avx")) return nullptr;
    auto builder = llvm::orc::JITTargetMachineBuilder::detectHost();
    if (!builder) {
      // An LLVM error must be consumed before it is destroyed; builds with checks enabled abort
      // otherwise.
      llvm::consumeError(builder.takeError());
      return nullptr;
    }
    builder->setCodeGenOptLevel(llvm::CodeGenOpt::Aggressive);
    // A multiply and an add stay two roundings, as the interpreter has them.
    builder->getOptions().AllowFPOpFusion = llvm::FPOpFusion::Strict;
    // Created before the builder is moved into the JIT below, so optimiser and code generator
    // share the same CPU and options.
    auto machine = builder->createTargetMachine();
    if (!machine) {
      llvm::consumeError(machine.takeError());
      return nullptr;
    }
    auto jit = llvm::orc::LLJITBuilder().setJITTargetMachineBuilder(std::move(*builder)).create();
    if (!jit) {
      llvm::consumeError(jit.takeError());
      return nullptr;
    }
    auto* e = new Engine;
    e->jit = std::move(*jit);
    e->machine = std::move(*machine);
    return e;
  }();
  return engine;
}

void Optimise(llvm::Module& module, llvm::TargetMachine* machine) {
  // Destroyed in reverse order, so the outer managers, whose results refer to the inner ones, go
  // first.
  llvm::LoopAnalysisManager loops;
  llvm::FunctionAnalysisManager functions;
  llvm::CGSCCAnalysisManager cgscc;
  llvm::ModuleAnalysisManager modules;
  llvm::PassBuilder builder(machine);
  builder.registerModuleAnalyses(modules);
  builder.registerCGSCCAnalyses(cgscc);
  builder.registerFunctionAnalyses(functions);
  builder.registerLoopAnalyses(loops);
  // Lets passes at one level reach analyses of another; it has to be done before the pipeline
  // runs.
  builder.crossRegisterProxies(loops, functions, cgscc, modules);
  llvm::ModulePassManager passes = builder.buildPerModuleDefaultPipeline(llvm::OptimizationLevel::O2);
  passes.run(module, modules);
}

}  // namespace

struct CompiledCode::Resources {
  llvm::orc::ResourceTrackerSP tracker;
};

// Pointers obtained from Function() are dead after this. The checks cover objects that Compile
// gave up on before they had a tracker.
CompiledCode::~CompiledCode() {
  Engine* engine = TheEngine();
  if (!engine || !resources_ || !resources_->tracker) return;
  std::lock_guard<std::recursive_mutex> lock(engine->mutex);
  llvm::consumeError(resources_->tracker->remove());
}

bool Allowed() {
  static const bool allowed = [] {
    const char* value = std::getenv("SCANBLUR_JIT");
    // Only the exact text "0" refuses; an unset variable or "false" allows.
    return !(value && std::strcmp(value, "0") == 0);
  }();
  return allowed;
}

bool Available() { return TheEngine() != nullptr; }

std::unique_ptr<CompiledCode> Compile(
    const std::string& name,
    const std::function<std::unique_ptr<llvm::Module>(llvm::LLVMContext&, const llvm::DataLayout&)>& build) {
  Engine* engine = TheEngine();
  if (!engine) return nullptr;
  std::lock_guard<std::recursive_mutex> lock(engine->mutex);
  // Declared before the module so that an early return destroys the module first, as it must not
  // outlive its context.
  auto context = std::make_unique<llvm::LLVMContext>();
  std::unique_ptr<llvm::Module> module = build(*context, engine->jit->getDataLayout());
  // verifyModule returns true for a broken module.
  if (!module || llvm::verifyModule(*module, nullptr)) return nullptr;
  module->setTargetTriple(engine->machine->getTargetTriple().str());
  Optimise(*module, engine->machine.get());
  auto code = std::unique_ptr<CompiledCode>(new CompiledCode);
  code->resources_ = std::make_unique<CompiledCode::Resources>();
  code->resources_->tracker = engine->jit->getMainJITDylib().createResourceTracker();
  // Module and context pass to the JIT together. A name already defined in the JIT makes this
  // fail, so names must be unique among live programs.
  if (llvm::Error error = engine->jit->addIRModule(code->resources_->tracker,
                                                   llvm::orc::ThreadSafeModule(std::move(module), std::move(context)))) {
    llvm::consumeError(std::move(error));
    return nullptr;
  }
  // Machine code is generated on this lookup, so code generation errors surface here.
  auto symbol = engine->jit->lookup(name);
  if (!symbol) {
    llvm::consumeError(symbol.takeError());
    return nullptr;
  }
  code->function_ = reinterpret_cast<void*>(static_cast<uintptr_t>(symbol->getAddress()));
  return code;
}

}  // namespace scanblur::shader::jit
