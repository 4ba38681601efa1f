#include "platform/shader/jit_program.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/shader/fetch.h"
#include "platform/shader/jit_codegen.h"
#include "platform/shader/jit_engine.h"

#include <llvm/IR/Module.h>

namespace scanblur::shader::jit {
namespace {

constexpr int N = kShaderLanes;
constexpr size_t kFrameValues = 256;  // values kept on the stack; more live in a thread's buffer

float LaneOp(int32_t op, float a, float b, float c) {
  float r = 0.0f;
  ops::Evaluate(static_cast<Op>(op), a, b, c, &r);
  return r;
}

std::atomic<uint64_t> kernelNames{0};

}  // namespace

std::unique_ptr<JitProgram> JitProgram::Create(const IrProgram& ir, int inputRegisters, int outputRegisters) {
  if (!Allowed()) return nullptr;
  std::unique_ptr<JitProgram> program(new JitProgram);
  if (!PlanProgram(ir, inputRegisters, outputRegisters, &program->plan_)) return nullptr;
  program->inputRegisters_ = inputRegisters;
  program->outputRegisters_ = outputRegisters;
  program->staging_ = StageProgram(program->plan_);
  return program;
}

JitProgram::~JitProgram() = default;

size_t JitProgram::ScratchBytes() const { return static_cast<size_t>(staging_.arrays) * N * sizeof(float); }

JitProgram::Kernel JitProgram::CompiledKernel() const {
  if (Kernel kernel = kernel_.load(std::memory_order_acquire)) return kernel;
  std::call_once(compiling_, [this] {
    const std::string name = "scanblur_program_" + std::to_string(++kernelNames);
    code_ = Compile(name, [&](llvm::LLVMContext& context, const llvm::DataLayout& layout) {
      return BuildKernel(context, layout, plan_, staging_, name, &JitProgram::Fetch, &LaneOp);
    });
    if (code_) kernel_.store(reinterpret_cast<Kernel>(code_->Function()), std::memory_order_release);
  });
  return kernel_.load(std::memory_order_acquire);
}

bool JitProgram::Run(ShaderBatch& batch) const {
  if (batch.interpret || !batch.inputs || !batch.outputs || !batch.scratch) return false;
  const float* in = &batch.inputs[0][0][0];
  float* out = &batch.outputs[0][0][0];
  if (in < out + 4 * N * outputRegisters_ && out < in + 4 * N * inputRegisters_) return false;  // one array holds both
  const int count = batch.count < 1 ? 1 : (batch.count > N ? N : batch.count);

  // The literals, then the constant registers as the interpreter reads them.
  const size_t valueCount = plan_.literals.size() + plan_.constants.size();
  float local[kFrameValues];
  thread_local std::vector<float> more;
  float* values = local;
  if (valueCount > kFrameValues) {
    more.resize(valueCount);
    values = more.data();
  }
  std::copy(plan_.literals.begin(), plan_.literals.end(), values);
  const ShaderConstants* k = batch.constants;
  float* constants = values + plan_.literals.size();
  for (size_t i = 0; i < plan_.constants.size(); ++i) {
    const ConstantRead& c = plan_.constants[i];
    const UINT reg = static_cast<UINT>(c.reg);
    switch (c.op) {
      case Op::ConstF: constants[i] = (k && k->f && c.reg >= 0 && reg < k->fCount) ? k->f[reg][c.comp] : 0.0f; break;
      case Op::ConstI:
        constants[i] = (k && k->i && c.reg >= 0 && reg < k->iCount) ? static_cast<float>(k->i[reg][c.comp]) : 0.0f;
        break;
      default: constants[i] = (k && k->b && c.reg >= 0 && reg < k->bCount && k->b[reg]) ? 1.0f : 0.0f; break;
    }
  }

  const Kernel kernel = CompiledKernel();
  if (!kernel) return false;
  constexpr size_t kFrameRuns = 16;  // on the stack; more live in a thread's buffer
  FetchRun localRuns[kFrameRuns];
  thread_local std::vector<FetchRun> moreRuns;
  FetchRun* runs = localRuns;
  if (plan_.fetches.size() > kFrameRuns) {
    moreRuns.resize(plan_.fetches.size());
    runs = moreRuns.data();
  }
  JitFrame frame;
  frame.runs = runs;
  frame.inputs = in;
  frame.outputs = out;
  frame.arrays = static_cast<float*>(batch.scratch);
  frame.values = values;
  frame.count = count;
  frame.blocks = (count + 7) / 8;
  frame.program = this;
  frame.staging = &staging_;
  frame.batch = &batch;
  kernel(&frame);
  return true;
}

void JitProgram::Fetch(JitFrame* frame, int32_t f) {
  const JitProgram& program = *static_cast<const JitProgram*>(frame->program);
  const Staging& s = *frame->staging;
  const Staging::FetchArrays& a = s.fetchArrays[static_cast<size_t>(f)];
  auto array = [frame](int index) { return index >= 0 ? frame->arrays + static_cast<size_t>(index) * N : nullptr; };
  auto operand = [&](int index, int input) -> const float* {
    return input >= 0 ? frame->inputs + static_cast<size_t>(input) * N : array(index);
  };
  FetchLanes lanes;
  for (int i = 0; i < 4; ++i) lanes.coord[i] = operand(a.coord[i], a.coordInput[i]);
  lanes.lod = operand(a.lod, a.lodInput);
  for (int i = 0; i < 3; ++i) {
    lanes.ddx[i] = operand(a.ddx[i], a.ddxInput[i]);
    lanes.ddy[i] = operand(a.ddy[i], a.ddyInput[i]);
  }
  for (int i = 0; i < 4; ++i)
    lanes.out[i] = a.outRegister[i] >= 0 ? frame->outputs + static_cast<size_t>(a.outRegister[i]) * N : array(a.out[i]);
  const FetchNode& fetch = program.plan_.fetches[static_cast<size_t>(f)];
  int done = 0;  // lanes the code reads in place
  if (s.run[static_cast<size_t>(f)]) {
    FetchRun& run = frame->runs[f];
    run.blocks = 0;
    const ShaderBatch& batch = *frame->batch;
    if (batch.sampler) {
      const SampleRequest request = FetchRequest(fetch.op, lanes, frame->count);
      done = batch.sampler->FloatTexelRun(request, &run.first, &run.stride) / 8 * 8;
      run.blocks = done / 8;
    }
    if (done >= frame->count) return;
    // The sampler takes the lanes after the run.
    auto after = [done](const float* p) { return p ? p + done : nullptr; };
    for (int i = 0; i < 4; ++i) lanes.coord[i] = after(lanes.coord[i]);
    lanes.lod = after(lanes.lod);
    for (int i = 0; i < 3; ++i) {
      lanes.ddx[i] = after(lanes.ddx[i]);
      lanes.ddy[i] = after(lanes.ddy[i]);
    }
    for (int i = 0; i < 4; ++i) lanes.out[i] = lanes.out[i] ? lanes.out[i] + done : nullptr;
  }
  RunFetch(fetch.op, lanes, *frame->batch, frame->count - done, frame->blocks * 8 - done, array(s.derivatives));
}

}  // namespace scanblur::shader::jit
