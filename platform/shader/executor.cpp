/*
 * Turns a lowered shader into a flat list of steps and runs it on a batch of lanes, eight at a
 * time. The constructor gives constants and temporaries slots in scratch memory, moves values
 * shared by all lanes into a separate uniform list, fuses subtract and multiply-add pairs, and
 * last turns slots into Refs, so each pass relies on the one before it. Execute first tries the
 * jit program, if there is one; otherwise it binds the Refs to the batch's memory, evaluates the
 * uniforms and walks the steps. A built program is not modified by running: what changes lives in
 * the batch's scratch or in per-thread caches.
 */
#include "platform/shader/executor.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>

#include "platform/shader/fetch.h"
#include "platform/shader/jit_program.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("O3")
#endif

namespace scanblur::shader {
namespace {

// One slot is N consecutive floats, one per lane. Execute rounds lane counts up to whole blocks,
// so N has to be a multiple of kBlock for a full batch to stay inside its slots.
constexpr int N = kShaderLanes;

using Lanes = float*;

// Lanes run in blocks of eight; a batch runs the blocks that hold its lanes.
constexpr int kBlock = 8;

// Works in whole blocks: n = 12 writes 16 elements, so every array needs room up to the next
// multiple of eight. The fixed inner count is what lets the compiler turn each block into vector
// code.
template <typename F>
inline void Map1(int n, float* __restrict d, const float* __restrict a, F f) {
  for (int base = 0; base < n; base += kBlock)
    for (int i = base; i < base + kBlock; ++i) d[i] = f(a[i]);
}
template <typename F>
inline void Map2(int n, float* __restrict d, const float* __restrict a, const float* __restrict b, F f) {
  for (int base = 0; base < n; base += kBlock)
    for (int i = base; i < base + kBlock; ++i) d[i] = f(a[i], b[i]);
}
template <typename F>
inline void Map3(int n, float* __restrict d, const float* __restrict a, const float* __restrict b,
                 const float* __restrict c, F f) {
  for (int base = 0; base < n; base += kBlock)
    for (int i = base; i < base + kBlock; ++i) d[i] = f(a[i], b[i], c[i]);
}
// Operands marked scalar hold one value for every lane (a uniform, read without broadcast).
template <bool kA, bool kB, typename F>
inline void Map2Scalar(int n, float* __restrict d, const float* __restrict a, const float* __restrict b, F f) {
  // The flags are template constants, so the choice costs nothing in the loop. A scalar operand
  // must be read at index 0 and nowhere else: uniforms are packed side by side, and a[1] would be
  // a different uniform.
  for (int base = 0; base < n; base += kBlock)
    for (int i = base; i < base + kBlock; ++i) d[i] = f(kA ? a[0] : a[i], kB ? b[0] : b[i]);
}
template <bool kA, bool kB, bool kC, typename F>
inline void Map3Scalar(int n, float* __restrict d, const float* __restrict a, const float* __restrict b,
                       const float* __restrict c, F f) {
  for (int base = 0; base < n; base += kBlock)
    for (int i = base; i < base + kBlock; ++i) d[i] = f(kA ? a[0] : a[i], kB ? b[0] : b[i], kC ? c[0] : c[i]);
}
inline void CopyLanes(int n, float* __restrict d, const float* __restrict a) {
  for (int base = 0; base < n; base += kBlock)
    for (int i = base; i < base + kBlock; ++i) d[i] = a[i];
}
// Like the Map functions, this fills up to the end of the last block, so the padding lanes hold
// defined values too.
inline void FillLanes(int n, float* __restrict d, float value) {
  for (int base = 0; base < n; base += kBlock)
    for (int i = base; i < base + kBlock; ++i) d[i] = value;
}

// Square roots with the vector instruction (std::sqrt keeps errno and so stays scalar); the
// same correctly rounded results. reciprocal: 1 / sqrt(x) as ops::Rsqrt.
template <bool kReciprocal>
inline void SquareRoots(int n, float* __restrict d, const float* __restrict a) {
#if defined(__AVX__)
  // Unaligned loads and stores are used because the pointers may lead into the caller's own
  // register arrays, whose alignment is not checked here.
  const __m256 one = _mm256_set1_ps(1.0f);
  for (int i = 0; i < n; i += kBlock) {
    __m256 r = _mm256_sqrt_ps(_mm256_loadu_ps(a + i));
    _mm256_storeu_ps(d + i, kReciprocal ? _mm256_div_ps(one, r) : r);
  }
#elif defined(__SSE2__)
  const __m128 one = _mm_set1_ps(1.0f);
  // Two vectors of four make up one block; n is a multiple of eight when called from Execute.
  for (int i = 0; i < n; i += 4) {
    __m128 r = _mm_sqrt_ps(_mm_loadu_ps(a + i));
    _mm_storeu_ps(d + i, kReciprocal ? _mm_div_ps(one, r) : r);
  }
#else
  for (int i = 0; i < n; ++i) d[i] = kReciprocal ? ops::Rsqrt(a[i]) : std::sqrt(a[i]);
#endif
}

// Lane-wise ops that cost more than a copy: with operands equal in every lane, one block
// computes the result of all and the others copy it.
bool IsCostly(Op op) {
  // Consulted when uniforms are not hoisted. A cheap op such as Add is left out because running it
  // on all lanes costs about as much as copying its first block.
  switch (op) {
    case Op::Div: case Op::Sqrt: case Op::Rsqrt: case Op::Rcp: case Op::Round: case Op::Exp: case Op::Exp2:
    case Op::Log: case Op::Log2: case Op::Log10: case Op::Pow: case Op::Sin: case Op::Cos: case Op::Tan:
    case Op::Asin: case Op::Acos: case Op::Atan: case Op::Atan2: case Op::Sinh: case Op::Cosh: case Op::Tanh:
    case Op::Fmod: case Op::IDiv: case Op::IMod:
      return true;
    default:
      return false;
  }
}

// Lane-wise ops whose operands may be scalars (see Binary and Ternary in Execute).
bool TakesScalars(Op op) {
  // This list has to agree with KernelFor: an op named here must have a kernel that honours the
  // scalar bits, or it would read neighbouring uniforms as if they were lanes. Unary ops are
  // absent because one with a uniform operand is itself uniform and leaves the lanes altogether.
  switch (op) {
    case Op::Add: case Op::Sub: case Op::Mul: case Op::Div: case Op::Mad: case Op::Min: case Op::Max: case Op::Lt:
    case Op::Le: case Op::Eq: case Op::Ne: case Op::And: case Op::Or: case Op::Select: case Op::Pow: case Op::Atan2:
    case Op::Fmod: case Op::IDiv: case Op::IMod:
      return true;
    default:
      return false;
  }
}

// The lane-wise ops as functions of their operands' values.
#define SCANBLUR_OP1(name, expr) \
  struct name##Op {              \
    float operator()(float x) const { return expr; } \
  };
// Each op becomes a type rather than a function pointer, so a kernel instantiated with it can
// inline the expression into its loop.
#define SCANBLUR_OP2(name, expr) \
  struct name##Op {              \
    float operator()(float x, float y) const { return expr; } \
  };
// Truth values are floats: comparisons and logic give exactly 1 or 0, while as an input anything
// that does not equal zero counts as true, NaN included. Ordered comparisons and Eq give 0 when an
// operand is NaN, and Ne gives 1.
SCANBLUR_OP1(Neg, -x)
SCANBLUR_OP1(Abs, std::fabs(x))
SCANBLUR_OP1(Floor, std::floor(x))
SCANBLUR_OP1(Ceil, std::ceil(x))
SCANBLUR_OP1(Frac, ops::Frac(x))
SCANBLUR_OP1(Trunc, std::trunc(x))
SCANBLUR_OP1(Round, ops::Round(x))
SCANBLUR_OP1(Rcp, 1.0f / x)
SCANBLUR_OP1(Saturate, ops::Saturate(x))
SCANBLUR_OP1(Sign, ops::Sign(x))
SCANBLUR_OP1(Not, x == 0.0f ? 1.0f : 0.0f)
SCANBLUR_OP1(Exp, std::exp(x))
SCANBLUR_OP1(Exp2, std::exp2(x))
SCANBLUR_OP1(Log, std::log(x))
SCANBLUR_OP1(Log2, std::log2(x))
SCANBLUR_OP1(Log10, std::log10(x))
SCANBLUR_OP1(Sin, std::sin(x))
SCANBLUR_OP1(Cos, std::cos(x))
SCANBLUR_OP1(Tan, std::tan(x))
SCANBLUR_OP1(Asin, std::asin(x))
SCANBLUR_OP1(Acos, std::acos(x))
SCANBLUR_OP1(Atan, std::atan(x))
SCANBLUR_OP1(Sinh, std::sinh(x))
SCANBLUR_OP1(Cosh, std::cosh(x))
SCANBLUR_OP1(Tanh, std::tanh(x))
SCANBLUR_OP1(ToInt, ops::ToInt(x))
SCANBLUR_OP1(BitNot, ops::BitNot(x))
SCANBLUR_OP2(Add, x + y)
SCANBLUR_OP2(Sub, x - y)
SCANBLUR_OP2(Mul, x * y)
SCANBLUR_OP2(Div, x / y)
SCANBLUR_OP2(Min, ops::Min(x, y))
SCANBLUR_OP2(Max, ops::Max(x, y))
SCANBLUR_OP2(Lt, x < y ? 1.0f : 0.0f)
SCANBLUR_OP2(Le, x <= y ? 1.0f : 0.0f)
SCANBLUR_OP2(Eq, x == y ? 1.0f : 0.0f)
SCANBLUR_OP2(Ne, x != y ? 1.0f : 0.0f)
SCANBLUR_OP2(And, (x != 0.0f && y != 0.0f) ? 1.0f : 0.0f)
SCANBLUR_OP2(Or, (x != 0.0f || y != 0.0f) ? 1.0f : 0.0f)
SCANBLUR_OP2(Pow, std::pow(x, y))
SCANBLUR_OP2(Atan2, std::atan2(x, y))
SCANBLUR_OP2(Fmod, std::fmod(x, y))
SCANBLUR_OP2(IDiv, ops::IDiv(x, y))
SCANBLUR_OP2(IMod, ops::IMod(x, y))
#undef SCANBLUR_OP1
#undef SCANBLUR_OP2
struct MadOp {
  float operator()(float x, float y, float z) const { return x * y + z; }
};
struct LerpOp {
  // Takes its operands in the order a fused Mad holds them: factor, minuend, subtrahend. With k =
  // 0.25, x = 8 and y = 4 the result is 0.25 * 4 + 4 = 5.
  float operator()(float k, float x, float y) const { return k * (x - y) + y; }
};
struct SelectOp {
  float operator()(float p, float x, float y) const { return p != 0.0f ? x : y; }
};

// A lane-wise step on n lanes, chosen once per step for its op and scalar operands.
using Kernel = void (*)(int n, float* d, const float* a, const float* b, const float* c);

// Has no scalar form, which is why Mov is missing from TakesScalars and reads a uniform through a
// broadcast slot instead.
void CopyKernel(int n, float* d, const float* a, const float*, const float*) { CopyLanes(n, d, a); }
template <bool kReciprocal>
void SquareRootKernel(int n, float* d, const float* a, const float*, const float*) { SquareRoots<kReciprocal>(n, d, a); }
template <typename F>
void UnaryKernel(int n, float* d, const float* a, const float*, const float*) { Map1(n, d, a, F()); }
template <typename F, bool kA, bool kB>
void BinaryKernel(int n, float* d, const float* a, const float* b, const float*) {
  // Both flags are known at compile time, so each instantiation keeps one of the two calls.
  if (!kA && !kB) Map2(n, d, a, b, F());
  else Map2Scalar<kA, kB>(n, d, a, b, F());
}
template <typename F, bool kA, bool kB, bool kC>
void TernaryKernel(int n, float* d, const float* a, const float* b, const float* c) {
  if (!kA && !kB && !kC) Map3(n, d, a, b, c, F());
  else Map3Scalar<kA, kB, kC>(n, d, a, b, c, F());
}
template <typename F>
Kernel Binary(unsigned scalars) {
  // The table index is the scalar mask itself: bit 0 stands for a, bit 1 for b. A mask of 2 picks
  // entry 2, where b alone is scalar. Reordering the entries would silently swap operand handling.
  static constexpr Kernel kernels[4] = {BinaryKernel<F, false, false>, BinaryKernel<F, true, false>,
                                        BinaryKernel<F, false, true>, BinaryKernel<F, true, true>};
  return kernels[scalars & 3u];
}
template <typename F>
Kernel Ternary(unsigned scalars) {
  // Same indexing with bit 2 for c: a mask of 5 picks the kernel where a and c are scalar and b
  // has lanes.
  static constexpr Kernel kernels[8] = {
      TernaryKernel<F, false, false, false>, TernaryKernel<F, true, false, false>, TernaryKernel<F, false, true, false>,
      TernaryKernel<F, true, true, false>,   TernaryKernel<F, false, false, true>, TernaryKernel<F, true, false, true>,
      TernaryKernel<F, false, true, true>,   TernaryKernel<F, true, true, true>};
  return kernels[scalars & 7u];
}

// The kernel of a lane-wise op, or null for the ops Execute runs itself.
Kernel KernelFor(Op op, unsigned scalars) {
  // A new lane-wise op works without an entry here, since Execute then evaluates it lane by lane
  // through ops::Evaluate; an entry makes it a vectorizable loop. Ops that need constants, the
  // batch or the program counter have to stay out.
  switch (op) {
// Pastes the op's name onto its functor type, so an op added to these lists needs a matching
// SCANBLUR_OP1 or SCANBLUR_OP2 line above.
#define SCANBLUR_UNARY(name) case Op::name: return UnaryKernel<name##Op>;
#define SCANBLUR_BINARY(name) case Op::name: return Binary<name##Op>(scalars);
    SCANBLUR_UNARY(Neg) SCANBLUR_UNARY(Abs) SCANBLUR_UNARY(Floor) SCANBLUR_UNARY(Ceil) SCANBLUR_UNARY(Frac)
    SCANBLUR_UNARY(Trunc) SCANBLUR_UNARY(Round) SCANBLUR_UNARY(Rcp) SCANBLUR_UNARY(Saturate) SCANBLUR_UNARY(Sign)
    SCANBLUR_UNARY(Not) SCANBLUR_UNARY(Exp) SCANBLUR_UNARY(Exp2) SCANBLUR_UNARY(Log) SCANBLUR_UNARY(Log2)
    SCANBLUR_UNARY(Log10) SCANBLUR_UNARY(Sin) SCANBLUR_UNARY(Cos) SCANBLUR_UNARY(Tan) SCANBLUR_UNARY(Asin)
    SCANBLUR_UNARY(Acos) SCANBLUR_UNARY(Atan) SCANBLUR_UNARY(Sinh) SCANBLUR_UNARY(Cosh) SCANBLUR_UNARY(Tanh)
    SCANBLUR_UNARY(ToInt) SCANBLUR_UNARY(BitNot)
    SCANBLUR_BINARY(Add) SCANBLUR_BINARY(Sub) SCANBLUR_BINARY(Mul) SCANBLUR_BINARY(Div) SCANBLUR_BINARY(Min)
    SCANBLUR_BINARY(Max) SCANBLUR_BINARY(Lt) SCANBLUR_BINARY(Le) SCANBLUR_BINARY(Eq) SCANBLUR_BINARY(Ne)
    SCANBLUR_BINARY(And) SCANBLUR_BINARY(Or) SCANBLUR_BINARY(Pow) SCANBLUR_BINARY(Atan2) SCANBLUR_BINARY(Fmod)
    SCANBLUR_BINARY(IDiv) SCANBLUR_BINARY(IMod)
#undef SCANBLUR_UNARY
#undef SCANBLUR_BINARY
    case Op::Mov: return CopyKernel;
    // Square roots bypass the functor scheme because std::sqrt would keep the loop scalar.
    case Op::Sqrt: return SquareRootKernel<false>;
    case Op::Rsqrt: return SquareRootKernel<true>;
    case Op::Mad: return Ternary<MadOp>(scalars);
    case Op::Select: return Ternary<SelectOp>(scalars);
    default: return nullptr;
  }
}

// The uniforms a thread computed last, for the program with that serial number and those constants.
struct UniformCache {
  // Serial numbers start at 1, so 0 marks a cache that holds nothing yet.
  uint64_t program = 0;
  // `constants` is the key, in the order of constantReads_; `values` holds the whole uniform list
  // that resulted.
  std::vector<float> constants, values;
};

// Where a thread's last program found its operands: per step d, a, b, c, per fetch its coord,
// lod, ddx, ddy and out fields (null: none), for the batch areas in base (scratch, inputs,
// outputs), which stay put from batch to batch of a draw.
struct OperandCache {
  // 0 means that nothing valid is stored, which forces the pointers to be resolved again.
  uint64_t program = 0;
  float* base[3] = {};
  bool busy = false;  // a fetch that runs a program in turn resolves its own
  std::vector<float*> steps, fetches;
  // Per step, its kernel when it runs on all the batch's lanes (null: Execute runs the step).
  std::vector<void (*)(int, float*, const float*, const float*, const float*)> kernels;
};

// The destination followed by operands a, b and c.
constexpr int kStepOperands = 4;
// Four coordinates, one lod, three ddx, three ddy and four outputs: 4 + 1 + 3 + 3 + 4 = 15,
// starting at offsets 0, 4, 5, 8 and 11. Execute fills and reads the table with these offsets
// written out, so both places must change together.
constexpr int kFetchOperands = 15;

// The per-thread caches identify a program by this number rather than by its address, because they
// outlive programs and a new one may be allocated where an old one stood.
std::atomic<uint64_t> programSerials{0};

}  // namespace

// Builds the step list and then optimizes it. slotCount_ grows through most of these stages, so
// the scratch areas that follow the slots are placed after the last slot has been handed out.
ExecutableProgram::ExecutableProgram(const LoweredShader& shader, bool hoistUniforms, bool compiled)
    : stage_(shader.stage),
      version_(shader.version),
      inputs_(shader.inputs),
      outputs_(shader.outputs),
      inputRegisters_(shader.inputRegisters),
      outputRegisters_(shader.outputRegisters),
      usesDerivatives_(shader.usesDerivatives),
      usesDiscard_(shader.usesDiscard),
      serial_(++programSerials) {
  const IrProgram& ir = shader.ir;
  slotCount_ = ir.slotCount;
  // Constants become slots filled once per run.
  std::map<uint32_t, int> constants;
  // Gives an operand its slot; equal constants share one. The map is keyed by bits, not by value,
  // so 0 and -0 keep separate slots although they compare equal, and a NaN can be found again.
  auto slotOf = [&](const Operand& o) -> uint32_t {
    if (!o.IsConst()) return static_cast<uint32_t>(o.slot);
    uint32_t bits;
    std::memcpy(&bits, &o.value, sizeof bits);
    auto found = constants.find(bits);
    if (found != constants.end()) return found->second;
    int slot = slotCount_++;
    constants[bits] = slot;
    fills_.push_back({slot, o.value});
    return static_cast<uint32_t>(slot);
  };
  for (const Instr& instr : ir.code) {
    // One step per instruction at this stage, so jump targets, which are instruction indices, are
    // valid step indices too.
    Step s{nullptr, instr.op, 0, false, instr.dst >= 0 ? static_cast<uint32_t>(instr.dst) : kNoRef, 0, 0, 0,
           instr.reg, instr.comp, instr.count, instr.stride, instr.target, instr.aux};
    // A Sample's operands are in its SampleOp, hence none here. The ops listed below read one lane
    // operand each; LaneOperandCount repeats that list for the later passes and has to match it.
    int n = instr.op == Op::Sample ? 0 : ops::OperandCount(instr.op);
    if (instr.op == Op::Output || instr.op == Op::Kill || instr.op == Op::JumpIfNone || instr.op == Op::LoopBack ||
        instr.op == Op::GatherConst)
      n = 1;
    if (n >= 1) s.a = slotOf(instr.a);
    if (n >= 2) s.b = slotOf(instr.b);
    if (n >= 3) s.c = slotOf(instr.c);
    if (instr.op == Op::Sample) {
      const SampleOp& op = ir.samples[static_cast<size_t>(instr.aux)];
      Fetch f;
      f.op = op;
      for (int i = 0; i < 4; ++i) f.coord[i] = op.hasCoord[i] ? slotOf(op.coord[i]) : kNoRef;
      f.lod = op.hasLod ? slotOf(op.lod) : kNoRef;
      for (int i = 0; i < 3; ++i) {
        f.ddx[i] = i < op.derivatives ? slotOf(op.ddx[i]) : kNoRef;
        f.ddy[i] = i < op.derivatives ? slotOf(op.ddy[i]) : kNoRef;
      }
      // A component the shader does not want still gets a slot of its own here, so the fetch has
      // somewhere to write. In straight-line programs ResolveOperands later drops those that
      // nothing reads.
      for (int i = 0; i < 4; ++i) f.out[i] = static_cast<uint32_t>(op.out[i] >= 0 ? op.out[i] : slotCount_++);
      // From here on aux indexes fetches_ instead of the lowered program's sample list.
      s.aux = static_cast<int>(fetches_.size());
      fetches_.push_back(f);
    }
    if (instr.op == Op::LoopBack) hasLoops_ = true;
    if (instr.op == Op::Ddx || instr.op == Op::Ddy) usesDerivativeOps_ = true;
    code_.push_back(s);
  }
  // Reserved in every program, but filled and counted down where there are loops.
  budgetSlot_ = slotCount_++;
  // Steps whose operands hold one value in every lane (constants and what is computed from them
  // alone) run on one block and copy it. Straight-line programs only: with jumps a slot's
  // state would depend on the path.
  bool straight = true;
  // Also the condition for removing steps: dropping one from a program with jumps would shift the
  // targets behind it.
  for (const Step& s : code_) straight &= s.op != Op::JumpIfNone && s.op != Op::LoopBack;
  // Hoisting goes first because fusing looks at the scalar bits it sets, and a pair that works on
  // uniforms alone is gone from the lanes by then.
  if (straight && hoistUniforms) {
    HoistUniforms();
    FuseLerps();
  } else if (straight) {
    // Without hoisting, a forward pass tracks which slots are equal in all lanes at the current
    // step. Program order matters, since a slot may be uniform now and overwritten with varying
    // data later.
    std::vector<bool> uniform(static_cast<size_t>(slotCount_), false);
    for (const Fill& f : fills_) uniform[static_cast<size_t>(f.slot)] = true;
    for (Step& s : code_) {
      bool same = s.op == Op::ConstF || s.op == Op::ConstI || s.op == Op::ConstB;
      if (IsLaneWise(s.op)) {
        int n = ops::OperandCount(s.op);
        same = (n < 1 || uniform[s.a]) && (n < 2 || uniform[s.b]) && (n < 3 || uniform[s.c]);
      }
      // A cheap step is not flagged, yet its slot still counts as uniform below. For sqrt(c + 1)
      // with a constant c, the add runs on all lanes and the square root on one block that is then
      // copied.
      s.uniform = same && IsCostly(s.op);
      if (s.dst != kNoRef) uniform[s.dst] = same;
      if (s.op == Op::Sample)
        for (uint32_t out : fetches_[static_cast<size_t>(s.aux)].out)
          if (out != kNoRef) uniform[out] = false;
    }
  }
  // Collects each sampler once, however many of its fetches take their derivatives from the quad.
  for (const Fetch& f : fetches_)
    if (f.op.quadDerivatives > 0 &&
        std::find(levelSamplers_.begin(), levelSamplers_.end(), f.op.sampler) == levelSamplers_.end())
      levelSamplers_.push_back(f.op.sampler);
  for (const Fetch& f : fetches_)
    if (f.op.quadDerivatives > 0 && derivativeSlots_ < 0) {
      // One block of nine slots serves all such fetches; the test for a negative index keeps it
      // from being reserved again. It can be shared because fetches run one after another.
      derivativeSlots_ = slotCount_;
      slotCount_ += 9;
    }
  inputArea_ = slotCount_ * N;
  outputArea_ = inputArea_ + 4 * N * inputRegisters_;
  ResolveOperands(straight);
  // Built from the lowered program, not from the rewritten steps. jit_ may be null, and the steps
  // are kept in either case because Execute falls back on them.
  if (compiled && stage_ == ShaderStage::Pixel) jit_ = jit::JitProgram::Create(ir, inputRegisters_, outputRegisters_);
}

// Defined here, where jit_program.h is included and the type behind jit_ is complete.
ExecutableProgram::~ExecutableProgram() = default;

// True when some fetch of this sampler derives its level from differences between neighbouring
// lanes.
bool ExecutableProgram::ChoosesLevelThrough(int sampler) const {
  return std::find(levelSamplers_.begin(), levelSamplers_.end(), sampler) != levelSamplers_.end();
}

namespace {

// Slots an op reads on the lanes (Sample's are in its fetch).
int LaneOperandCount(Op op) {
  // These counts decide which operand fields the later passes rewrite. A field left out would keep
  // a raw slot number where a Ref is expected.
  switch (op) {
    case Op::Sample: return 0;
    case Op::Output: case Op::Kill: case Op::JumpIfNone: case Op::LoopBack: case Op::GatherConst: return 1;
    default: return ops::OperandCount(op);
  }
}

}  // namespace

// Splits the program in one forward walk: steps whose operands are all uniform move to uniforms_,
// the rest stay on the lanes. For v * (c * 2) with c a constant register, the literal 2 becomes
// u0, the load of c becomes u1 and their product u2; one lane multiply remains and reads u2 as a
// scalar. Needs straight-line code, since the value of a slot is tracked by position.
void ExecutableProgram::HoistUniforms() {
  // value[slot]: the uniform value the slot holds at this point of the program, or -1.
  std::vector<int> value(static_cast<size_t>(slotCount_), -1);
  // Literals come first in the list, as a Mov with no operand; a negative `a` is how Execute and
  // OutputSources recognize them. fills_ ends up empty, so hoisted programs fill nothing per slot.
  for (const Fill& f : fills_) {
    value[static_cast<size_t>(f.slot)] = static_cast<int>(uniforms_.size());
    uniforms_.push_back({Op::Mov, -1, -1, -1, 0, 0, f.value});
  }
  fills_.clear();
  std::map<int, int> broadcastOf;  // uniform value -> the slot its lanes are in
  // Redirects a lane operand to a slot holding the broadcast uniform, one per value however many
  // steps read it. The slot is new, so later writes to the original slot cannot disturb it. New
  // slots lie beyond the end of `value`, so an operand that has been redirected must not be looked
  // up again.
  auto readOnLanes = [&](uint32_t& slot) {
    if (slot == kNoRef || value[slot] < 0) return;
    int v = value[slot];
    auto found = broadcastOf.find(v);
    if (found == broadcastOf.end()) {
      found = broadcastOf.emplace(v, slotCount_++).first;
      broadcasts_.push_back({found->second, v});
    }
    slot = static_cast<uint32_t>(found->second);
  };
  // Operand k of a step that takes scalars reads the uniform itself: no broadcast.
  auto read = [&](Step& s, int k, uint32_t& slot) {
    if (TakesScalars(s.op) && slot != kNoRef && value[slot] >= 0) {
      // With its scalar bit set, the field holds an index into uniforms_ rather than a slot;
      // ResolveOperands turns it into an address.
      slot = static_cast<uint32_t>(value[slot]);
      s.scalars = static_cast<uint8_t>(s.scalars | (1u << k));
    } else {
      readOnLanes(slot);
    }
  };
  std::vector<Step> lanes;
  for (Step s : code_) {
    const bool constant = s.op == Op::ConstF || s.op == Op::ConstI || s.op == Op::ConstB;
    const int n = LaneOperandCount(s.op);
    auto uniform = [&](uint32_t slot) { return value[slot] >= 0; };
    if (s.dst != kNoRef && (constant || (IsLaneWise(s.op) && (n < 1 || uniform(s.a)) && (n < 2 || uniform(s.b)) &&
                                    (n < 3 || uniform(s.c))))) {
      // Looks operands up while the destination still has its old value, as in x = x * 2. Absent
      // operands become -1.
      auto of = [&](int k, uint32_t slot) { return n > k ? value[slot] : -1; };
      UniformStep u{s.op, of(0, s.a), of(1, s.b), of(2, s.c), s.reg, s.comp, 0.0f};
      // Later reads of this slot now mean the uniform, until some lane step writes the slot again.
      value[s.dst] = static_cast<int>(uniforms_.size());
      uniforms_.push_back(u);
      continue;
    }
    // Operands are redirected before the destination is marked as varying, because a step may read
    // the slot it writes.
    if (n >= 1) read(s, 0, s.a);
    if (n >= 2) read(s, 1, s.b);
    if (n >= 3) read(s, 2, s.c);
    if (s.op == Op::Sample) {
      Fetch& f = fetches_[static_cast<size_t>(s.aux)];
      // A fetch takes lane arrays, so its uniform operands are broadcast and never passed as
      // scalars.
      for (uint32_t& c : f.coord) readOnLanes(c);
      readOnLanes(f.lod);
      for (uint32_t& d : f.ddx) readOnLanes(d);
      for (uint32_t& d : f.ddy) readOnLanes(d);
      for (uint32_t out : f.out)
        if (out != kNoRef) value[out] = -1;
    }
    if (s.dst != kNoRef) value[s.dst] = -1;
    s.uniform = false;
    lanes.push_back(s);
  }
  code_ = std::move(lanes);
  // These uniforms depend on the constant registers, and all the others follow from them and the
  // literals. Execute uses them as the key of its cache.
  for (size_t i = 0; i < uniforms_.size(); ++i)
    if (uniforms_[i].op == Op::ConstF || uniforms_[i].op == Op::ConstI || uniforms_[i].op == Op::ConstB)
      constantReads_.push_back(static_cast<int>(i));
  if (!uniforms_.empty()) {
    uniformSlot_ = slotCount_;
    // Uniforms are packed one float each, N to a slot, rounded up: N + 1 of them take two slots.
    slotCount_ += static_cast<int>((uniforms_.size() + N - 1) / N);
  }
}

// Finds t = x - y followed by r = k * t + y and makes the second step a lerp of k, x and y, which
// saves one pass over the lanes. For example s5 = s1 - s2 and s6 = s3 * s5 + s2 become s6 =
// lerp(s3, s1, s2). The pair is fused when t has no other reader and x and y still hold the same
// values at the Mad.
void ExecutableProgram::FuseLerps() {
  // Whether step s reads slot on its lanes, and whether it writes it.
  auto reads = [&](const Step& s, uint32_t slot) {
    const int n = LaneOperandCount(s.op);
    const uint32_t operands[3] = {s.a, s.b, s.c};
    // A scalar operand is a uniform index, so a number equal to the slot means nothing there and
    // is skipped.
    for (int k = 0; k < n; ++k)
      if (!(s.scalars & (1u << k)) && operands[k] == slot) return true;
    if (s.op == Op::Sample) {
      const Fetch& f = fetches_[static_cast<size_t>(s.aux)];
      for (uint32_t c : f.coord)
        if (c == slot) return true;
      if (f.lod == slot) return true;
      for (int k = 0; k < 3; ++k)
        if (f.ddx[k] == slot || f.ddy[k] == slot) return true;
    }
    return false;
  };
  auto writes = [&](const Step& s, uint32_t slot) {
    if (s.dst == slot) return true;
    if (s.op == Op::Sample)
      for (uint32_t out : fetches_[static_cast<size_t>(s.aux)].out)
        if (out == slot) return true;
    return false;
  };
  std::vector<bool> drop(code_.size(), false);
  for (size_t i = 0; i < code_.size(); ++i) {
    const Step& sub = code_[i];
    // Subtractions with a scalar operand are left alone. One that overwrites its own operand is
    // too, since x or y would no longer be there for the lerp to read.
    if (sub.op != Op::Sub || sub.scalars != 0 || sub.uniform || sub.dst == kNoRef || sub.a == sub.dst || sub.b == sub.dst) continue;
    const uint32_t t = sub.dst, x = sub.a, y = sub.b;
    // The first step after it that reads t must be the Mad, with x and y unchanged until then.
    size_t j = i + 1;
    bool kept = true;
    for (; j < code_.size(); ++j) {
      // The search ends at the first reader of t. A write to t, x or y on the way only clears
      // `kept`; the candidate is rejected after the loop.
      if (reads(code_[j], t)) break;
      if (writes(code_[j], t) || writes(code_[j], x) || writes(code_[j], y)) kept = false;
    }
    if (!kept || j == code_.size()) continue;
    Step& mad = code_[j];
    // Mask 6 covers b and c, which must both be lanes; the factor may be scalar. The factor must
    // not be t, whose value will no longer be computed. The form t * k, with t as first factor, is
    // not matched.
    if (mad.op != Op::Mad || mad.lerp || mad.uniform || (mad.scalars & 6u) || mad.b != t || mad.c != y ||
        (!(mad.scalars & 1u) && mad.a == t))
      continue;
    // And nothing after it may read t before t is written again.
    bool dead = true;
    for (size_t k = j + 1; k < code_.size() && dead; ++k) {
      // The read is tested before the write, because a single step may read t and then replace it.
      if (reads(code_[k], t)) dead = false;
      if (writes(code_[k], t)) break;
    }
    if (!dead || mad.dst == x) continue;  // (the Mad's own reads come before its write)
    // `a` already holds the factor and `c` already holds y, so b is the one field to change. The
    // op stays Mad; the lerp flag selects the kernel and the printed name.
    mad.b = x;
    mad.lerp = true;
    drop[i] = true;
  }
  std::vector<Step> kept;
  // Steps are removed in one go at the end, so the indices used during the search stay valid.
  for (size_t i = 0; i < code_.size(); ++i)
    if (!drop[i]) kept.push_back(code_[i]);
  code_ = std::move(kept);
}

// Turns the slots of every step into Refs. In a program without jumps, each value an Input
// reads stays in the batch's input register, and a value that is the only one written to an
// output register component is computed there, so neither is copied.
void ExecutableProgram::ResolveOperands(bool straight) {
  straight_ = straight;
  // A Ref packs the memory area into the bits from kRefShift up and an offset in floats below
  // them. Execute can then turn it into an address for whatever arrays a batch brings.
  auto scratch = [](uint32_t slot) { return kScratchRef + slot * N; };
  auto input = [&](int reg, int comp) {
    // Recorded at each use, so duplicates occur; they are removed at the end.
    inputsRead_.push_back(4 * reg + comp);
    return kInputRef + static_cast<uint32_t>((4 * reg + comp) * N);
  };
  auto output = [&](int reg, int comp) {
    outputsWritten_.push_back(4 * reg + comp);
    return kOutputRef + static_cast<uint32_t>((4 * reg + comp) * N);
  };
  const uint32_t uniformBase = uniformSlot_ >= 0 ? static_cast<uint32_t>(uniformSlot_) * N : 0;
  // Output register components and how many steps write each.
  std::map<int, int> writers;
  // A component written by several steps must take its value from the last Output, and values may
  // be computed in another order than they are output. Only components with a single writer are
  // therefore computed in place.
  for (const Step& s : code_)
    if (s.op == Op::Output && s.reg < outputRegisters_) ++writers[4 * s.reg + s.comp];

  // Each value a step defines gets an id; refOf[id] is where it lives.
  std::vector<Ref> refOf;
  std::vector<bool> placed;                                   // already moved into an output
  std::vector<int> current(static_cast<size_t>(slotCount_), -1);  // the value each slot holds
  // A field to patch later. The place of a value can still change after its readers were visited,
  // when an Output further down claims it, so straight-line programs write the final Refs in one
  // pass at the end.
  struct Use {
    uint32_t* field;
    int value;  // -1: the slot's contents before the program (fills and broadcasts)
    uint32_t slot;
  };
  std::vector<Use> uses;
  // Starts a new value in the field's slot. Slots are reused, and separate ids let one use of a
  // slot move to an output register while another stays in scratch. With jumps the place is fixed
  // at once, as no single value can be named for a slot.
  auto define = [&](uint32_t* field, Ref where) {
    int id = static_cast<int>(refOf.size());
    refOf.push_back(where);
    placed.push_back(false);
    if (straight) {
      uses.push_back({field, id, *field});
      current[*field] = id;
    } else {
      *field = where;
    }
  };
  std::vector<bool> read;  // per value id: some step reads it
  auto use = [&](uint32_t* field) {
    if (*field == kNoRef) return;
    if (straight) {
      const int value = current[*field];
      uses.push_back({field, value, *field});
      if (value >= 0) {
        if (read.size() <= static_cast<size_t>(value)) read.resize(static_cast<size_t>(value) + 1, false);
        read[static_cast<size_t>(value)] = true;
      }
    } else {
      *field = scratch(*field);
    }
  };
  // Fetch components no step reads, to be dropped from the fetch once every use is known.
  struct FetchOutput {
    uint32_t* field;
    int value;
  };
  std::vector<FetchOutput> fetchOutputs;
  std::vector<Step> kept;
  kept.reserve(code_.size());
  for (Step s : code_) {
    const int n = LaneOperandCount(s.op);
    uint32_t* operands[3] = {&s.a, &s.b, &s.c};
    for (int k = 0; k < 3; ++k) {
      // Zero refers to the start of scratch, so the pointer is valid to read even where an op
      // ignores it.
      if (k >= n) *operands[k] = 0;  // unread: any valid Ref
      else if (s.scalars & (1u << k)) *operands[k] = kScratchRef + uniformBase + *operands[k];
    }
    kept.push_back(s);
  }
  code_.clear();
  // Reads and writes in program order; fields point into `kept` and `fetches_`, which no longer grow.
  std::vector<bool> drop(kept.size(), false);
  for (size_t pc = 0; pc < kept.size(); ++pc) {
    Step& s = kept[pc];
    const int n = LaneOperandCount(s.op);
    uint32_t* operands[3] = {&s.a, &s.b, &s.c};
    // Reads are resolved before the step's own definition, so x = x + 1 refers to the old value of
    // x.
    for (int k = 0; k < n; ++k)
      if (!(s.scalars & (1u << k))) use(operands[k]);
    if (s.op == Op::Sample) {
      Fetch& f = fetches_[static_cast<size_t>(s.aux)];
      for (uint32_t& c : f.coord) use(&c);
      use(&f.lod);
      for (uint32_t& d : f.ddx) use(&d);
      for (uint32_t& d : f.ddy) use(&d);
      for (uint32_t& out : f.out)
        if (out != kNoRef) {
          // define overwrites nothing yet in straight-line code; the id just created is the last
          // one in refOf.
          define(&out, scratch(out));
          if (straight) fetchOutputs.push_back({&out, static_cast<int>(refOf.size()) - 1});
        }
      continue;
    }
    if (s.op == Op::Input && s.reg < inputRegisters_) {
      // A copy: with jumps into the slot (the loop may come back to it), else the register itself.
      if (straight) {
        // Readers of the value go straight to the input register. That holds because no step
        // writes there: a later write to the same slot is a new value with a place of its own.
        define(&s.dst, input(s.reg, s.comp));
        drop[pc] = true;
      } else {
        // Turned into a Mov so that the step count, and with it the jump targets, stays the same.
        s.op = Op::Mov;
        s.a = input(s.reg, s.comp);
        define(&s.dst, scratch(s.dst));
      }
      continue;
    }
    if (s.op == Op::Output) {
      if (s.reg >= outputRegisters_) {  // nowhere to write; kept as a no-op where jumps count steps
        drop[pc] = straight;
        continue;
      }
      int value = straight ? current[s.a] : -1;
      // The value can be computed in the output register if a step produced it, it still lives in
      // scratch and the component has one writer. Something already placed, an input or a
      // broadcast is copied instead. For s4 = a * b followed by an output of s4 to register 0 x,
      // the multiply writes there directly and the Output disappears.
      if (value >= 0 && !placed[static_cast<size_t>(value)] && (refOf[static_cast<size_t>(value)] >> kRefShift) == 0 &&
          writers[4 * s.reg + s.comp] == 1) {
        // All other readers of the value follow it to the output register, since their fields are
        // patched from refOf.
        refOf[static_cast<size_t>(value)] = output(s.reg, s.comp);
        placed[static_cast<size_t>(value)] = true;
        drop[pc] = true;
        continue;
      }
      // The source was already registered by use() above; the destination is final, so it is set
      // directly.
      s.op = Op::Mov;
      s.dst = output(s.reg, s.comp);
      continue;
    }
    if (s.dst != kNoRef) define(&s.dst, scratch(s.dst));
  }
  // Value -1 means that no step defined the slot before this read: it is a fill or a broadcast and
  // stays in scratch.
  for (const Use& u : uses) *u.field = u.value >= 0 ? refOf[static_cast<size_t>(u.value)] : scratch(u.slot);
  // Has to follow the loop above, which would otherwise overwrite the kNoRef with an address. A
  // null output pointer then marks the component as unwanted.
  for (const FetchOutput& o : fetchOutputs)
    if (static_cast<size_t>(o.value) >= read.size() || !read[static_cast<size_t>(o.value)]) *o.field = kNoRef;
  for (size_t pc = 0; pc < kept.size(); ++pc)
    if (!drop[pc]) {
      // Kernels are picked last because Input and Output steps may have become Mov by now.
      kept[pc].kernel = kept[pc].lerp ? Ternary<LerpOp>(kept[pc].scalars) : KernelFor(kept[pc].op, kept[pc].scalars);
      code_.push_back(kept[pc]);
    }
  std::sort(inputsRead_.begin(), inputsRead_.end());
  inputsRead_.erase(std::unique(inputsRead_.begin(), inputsRead_.end()), inputsRead_.end());
  std::sort(outputsWritten_.begin(), outputsWritten_.end());
  outputsWritten_.erase(std::unique(outputsWritten_.begin(), outputsWritten_.end()), outputsWritten_.end());
}

// Names a location for the listing. In the input area an offset of 6 * N is slot 6, register 6 / 4
// = 1 and component 6 % 4 = 2, printed as in1.z. A scalar is printed by its index in the uniform
// list.
std::string ExecutableProgram::RefName(Ref ref, bool scalar) const {
  const uint32_t offset = ref & ((1u << kRefShift) - 1);
  const int slot = static_cast<int>(offset / N);
  switch (ref >> kRefShift) {
    case 1: return "in" + std::to_string(slot / 4) + "." + "xyzw"[slot % 4];
    case 2: return "out" + std::to_string(slot / 4) + "." + "xyzw"[slot % 4];
    default:
      if (scalar) return "u" + std::to_string(offset - static_cast<uint32_t>(uniformSlot_) * N);
      return "s" + std::to_string(slot);
  }
}

std::string ExecutableProgram::Disassemble() const {
  // Indexed by the numeric value of Op, so the names must follow the order of that enum.
  static const char* const kNames[kOpCount] = {
      "mov", "add", "sub", "mul", "div", "mad", "neg", "abs", "min", "max", "floor", "ceil", "frac", "trunc", "round",
      "sqrt", "rsqrt", "rcp", "exp", "exp2", "log", "log2", "log10", "pow", "sin", "cos", "tan", "asin", "acos", "atan",
      "atan2", "sinh", "cosh", "tanh", "fmod", "saturate", "sign", "lt", "le", "eq", "ne", "and", "or", "not", "select",
      "toint", "idiv", "imod", "bitand", "bitor", "bitxor", "bitnot", "shl", "shr", "shru", "isnan", "isinf",
      "isfinite", "input", "output", "constf", "consti", "constb", "gatherconst", "ddx", "ddy",
      "sample", "kill", "jumpifnone", "loopback"};
  std::string text;
  for (const Fill& f : fills_) text += "fill s" + std::to_string(f.slot) + ", " + std::to_string(f.value) + "\n";
  for (size_t i = 0; i < uniforms_.size(); ++i) {
    const UniformStep& u = uniforms_[i];
    std::string line = "u" + std::to_string(i) + " = ";
    if (u.op == Op::ConstF || u.op == Op::ConstI || u.op == Op::ConstB) {
      line += std::string(kNames[static_cast<int>(u.op)]) + " [" + std::to_string(u.reg) + "." + "xyzw"[u.comp & 3] + "]";
    } else if (u.a < 0) {
      line += std::to_string(u.value);
    } else {
      line += kNames[static_cast<int>(u.op)];
      const int operands[3] = {u.a, u.b, u.c};
      for (int k = 0; k < 3 && operands[k] >= 0; ++k) line += (k ? ", u" : " u") + std::to_string(operands[k]);
    }
    text += line + "\n";
  }
  for (const Broadcast& b : broadcasts_) text += "broadcast s" + std::to_string(b.slot) + " <- u" + std::to_string(b.value) + "\n";
  for (size_t pc = 0; pc < code_.size(); ++pc) {
    const Step& s = code_[pc];
    std::string line = std::to_string(pc) + ": " + (s.lerp ? "lerp" : kNames[static_cast<int>(s.op)]);
    const int n = LaneOperandCount(s.op);
    if (s.dst != kNoRef) line += " " + RefName(s.dst, false);
    const Ref operands[3] = {s.a, s.b, s.c};
    // The separator depends on whether a destination was printed before the first operand.
    for (int i = 0; i < n; ++i)
      line += (i == 0 && s.dst == kNoRef ? " " : ", ") + RefName(operands[i], (s.scalars >> i) & 1u);
    if (s.op == Op::Input || s.op == Op::ConstF || s.op == Op::ConstI || s.op == Op::ConstB || s.op == Op::GatherConst)
      line += " [" + std::to_string(s.reg) + "." + "xyzw"[s.comp & 3] + "]";
    if (s.op == Op::Sample) {
      const Fetch& f = fetches_[static_cast<size_t>(s.aux)];
      std::string outs;
      // An underscore stands for a component that was dropped because nothing reads it.
      for (int k = 0; k < 4; ++k) outs += (k ? "," : "") + (f.out[k] != kNoRef ? RefName(f.out[k], false) : std::string("_"));
      line += " " + outs + " <- sampler " +
              std::to_string(f.op.sampler) + " at " + RefName(f.coord[0], false) +
              (f.coord[1] != kNoRef ? ", " + RefName(f.coord[1], false) : std::string());
    }
    if (s.op == Op::JumpIfNone || s.op == Op::LoopBack) line += " -> " + std::to_string(s.target);
    text += line + "\n";
  }
  return text;
}

// The larger of the two needs, because Execute may hand the same scratch to the jit program and
// then to the interpreter.
size_t ExecutableProgram::ScratchBytes() const {
  const size_t interpreted = (static_cast<size_t>(outputArea_) + static_cast<size_t>(4 * N * outputRegisters_)) * sizeof(float);
  return jit_ ? std::max(interpreted, jit_->ScratchBytes()) : interpreted;
}

// Bit 0 is x and bit 3 is w. An entry of 6 in inputsRead_ belongs to register 1 and sets bit 2.
unsigned ExecutableProgram::InputComponentsRead(int reg) const {
  unsigned mask = 0;
  for (int c : inputsRead_)
    if (c / 4 == reg) mask |= 1u << (c % 4);
  return mask;
}

unsigned ExecutableProgram::OutputComponentsWritten(int reg) const {
  // With jumps a write may be skipped at run time, so no component can be promised.
  if (!straight_) return 0;
  unsigned mask = 0;
  for (int c : outputsWritten_)
    if (c / 4 == reg) mask |= 1u << (c % 4);
  return mask;
}

// Recognizes programs that merely pass inputs or literals to their outputs, and reports the origin
// of each output component so that a caller can do without running them. On false the contents of
// `sources` may be partly filled and mean nothing.
bool ExecutableProgram::OutputSources(std::vector<ComponentSource>* sources) const {
  if (!straight_ || hasLoops_ || !fetches_.empty() || !fills_.empty()) return false;
  sources->assign(static_cast<size_t>(4 * outputRegisters_), ComponentSource{-1, 0, 0.0f});  // unwritten: 0
  const uint32_t offsetMask = (1u << kRefShift) - 1;
  for (const Step& s : code_) {
    // Any step that computes something, or writes elsewhere than an output, rules the program out.
    if (s.op != Op::Mov || s.uniform || (s.dst >> kRefShift) != 2 || s.scalars) return false;
    const int out = static_cast<int>((s.dst & offsetMask) / N);
    ComponentSource from{-1, 0, 0.0f};
    if ((s.a >> kRefShift) == 1) {
      const int in = static_cast<int>((s.a & offsetMask) / N);
      from = {in / 4, in % 4, 0.0f};
    } else if ((s.a >> kRefShift) == 0) {
      // A broadcast of a literal.
      const int slot = static_cast<int>(s.a / N);
      const Broadcast* b = nullptr;
      for (const Broadcast& candidate : broadcasts_)
        if (candidate.slot == slot) b = &candidate;
      if (!b) return false;
      const UniformStep& u = uniforms_[static_cast<size_t>(b->value)];
      // Accepts literals only. A value loaded from a constant register is known per batch, not per
      // program.
      if (u.op != Op::Mov || u.a >= 0) return false;
      from.value = u.value;
    } else {
      return false;
    }
    (*sources)[static_cast<size_t>(out)] = from;
  }
  return true;
}

// Runs the program on one batch. Scratch must be at least ScratchBytes() long; its previous
// contents do not matter.
void ExecutableProgram::Execute(ShaderBatch& batch) const {
  // A false result from Run leaves the batch to the interpreter below.
  if (jit_ && jit_->Run(batch)) return;
  float* const S = static_cast<float*>(batch.scratch);
  // A count of zero or less still runs one lane, and a count above N is cut to N.
  const int count = batch.count < 1 ? 1 : (batch.count > N ? N : batch.count);
  // The blocks that hold the batch's lanes; lanes past them are never read.
  const int lanes = (count + kBlock - 1) / kBlock * kBlock;
  auto lane = [S](int slot) { return S + static_cast<size_t>(slot) * N; };
  // The batch's registers are used in place unless missing or overlapping; then scratch stands
  // in for them (inputs copied or zero first, outputs copied out last).
  float* in = batch.inputs ? &batch.inputs[0][0][0] : nullptr;
  float* out = batch.outputs ? &batch.outputs[0][0][0] : nullptr;
  // Values are computed directly in the output registers while later steps may still read inputs
  // in place, so with shared memory an early write could destroy an input that is still needed.
  const bool overlap = in && out && in < out + 4 * N * outputRegisters_ && out < in + 4 * N * inputRegisters_;
  float* const base[3] = {S, (!in || overlap) ? S + inputArea_ : in, (!out || overlap) ? S + outputArea_ : out};
  if (base[1] != in)
    for (int c : inputsRead_) {
      if (in) CopyLanes(lanes, base[1] + c * N, in + c * N);
      else FillLanes(lanes, base[1] + c * N, 0.0f);
    }
  // Splits a Ref into area and offset; an absent operand becomes a null pointer.
  auto at = [&base](Ref ref) { return ref != kNoRef ? base[ref >> kRefShift] + (ref & ((1u << kRefShift) - 1)) : nullptr; };
  // A few sets of batch areas per thread: a line shades its batches into outputs of their own.
  constexpr int kCachedAreas = 4;
  thread_local OperandCache cached[kCachedAreas];
  thread_local int nextCached = 0;
  OperandCache nested;
  OperandCache* found = nullptr;
  // The cached pointers are valid for exactly these three areas, so all of them have to match
  // along with the program.
  for (OperandCache& c : cached)
    if (!c.busy && c.program == serial_ && std::equal(base, base + 3, c.base)) found = &c;
  if (!found) {
    // Replaces entries in turn, skipping those in use further up the call stack. If all are busy,
    // the local `nested` serves for this call.
    for (int tries = 0; tries < kCachedAreas && !found; ++tries) {
      OperandCache& c = cached[nextCached];
      nextCached = (nextCached + 1) % kCachedAreas;
      if (!c.busy) found = &c;
    }
    if (!found) found = &nested;
    found->program = 0;
  }
  OperandCache& operands = *found;
  if (operands.program != serial_ || !std::equal(base, base + 3, operands.base)) {
    operands.program = serial_;
    std::copy(base, base + 3, operands.base);
    operands.steps.resize(kStepOperands * code_.size());
    operands.kernels.resize(code_.size());
    for (size_t pc = 0; pc < code_.size(); ++pc) {
      const Step& s = code_[pc];
      float** r = &operands.steps[kStepOperands * pc];
      r[0] = at(s.dst), r[1] = at(s.a), r[2] = at(s.b), r[3] = at(s.c);
      // A null kernel sends a uniform step to the slower path below, which computes one block and
      // copies it.
      operands.kernels[pc] = s.uniform ? nullptr : s.kernel;
    }
    operands.fetches.resize(kFetchOperands * fetches_.size());
    for (size_t i = 0; i < fetches_.size(); ++i) {
      const Fetch& f = fetches_[i];
      float** r = &operands.fetches[kFetchOperands * i];
      for (int k = 0; k < 4; ++k) r[k] = at(f.coord[k]);
      r[4] = at(f.lod);
      for (int k = 0; k < 3; ++k) r[5 + k] = at(f.ddx[k]), r[8 + k] = at(f.ddy[k]);
      for (int k = 0; k < 4; ++k) r[11 + k] = at(f.out[k]);
    }
  }
  // Marks the entry for as long as the steps run, since a nested Execute on this thread could
  // otherwise resize the vectors that `steps` and `kernels` point into. The destructor releases it
  // on every way out.
  struct Busy {
    OperandCache& operands;
    explicit Busy(OperandCache& o) : operands(o) { operands.busy = true; }
    ~Busy() { operands.busy = false; }
  } busy(operands);
  // Repeated for each batch, because the scratch memory belongs to the caller.
  for (const Fill& f : fills_) FillLanes(lanes, lane(f.slot), f.value);
  if (hasLoops_) FillLanes(lanes, lane(budgetSlot_), kLaneLoopBudget);
  const ShaderConstants* k = batch.constants;
  if (!uniforms_.empty()) {
    float* u = lane(uniformSlot_);
    // Constant registers are read straight into the uniform list, where they serve both as cache
    // key and as operands. A missing array or a register past its end reads as 0; the cast to UINT
    // makes a negative index fail the same test.
    for (int i : constantReads_) {
      const UniformStep& st = uniforms_[static_cast<size_t>(i)];
      float r = 0.0f;
      switch (st.op) {
        case Op::ConstF: r = (k && k->f && static_cast<UINT>(st.reg) < k->fCount) ? k->f[st.reg][st.comp] : 0.0f; break;
        case Op::ConstI:
          r = (k && k->i && static_cast<UINT>(st.reg) < k->iCount) ? static_cast<float>(k->i[st.reg][st.comp]) : 0.0f;
          break;
        default: r = (k && k->b && static_cast<UINT>(st.reg) < k->bCount && k->b[st.reg]) ? 1.0f : 0.0f; break;
      }
      u[i] = r;
    }
    // The uniforms are a function of the program and the constants it reads: the batches of one
    // draw on a thread compute them once.
    thread_local UniformCache cache;
    bool same = cache.program == serial_;
    // Compares bits, so 0 and -0 count as different and an unchanged NaN counts as equal.
    for (size_t j = 0; same && j < constantReads_.size(); ++j)
      same = std::memcmp(&cache.constants[j], &u[constantReads_[j]], sizeof(float)) == 0;
    if (same) {
      std::memcpy(u, cache.values.data(), uniforms_.size() * sizeof(float));
    } else {
      // List order suffices, because a uniform refers only to entries hoisted before it.
      for (size_t i = 0; i < uniforms_.size(); ++i) {
        const UniformStep& st = uniforms_[i];
        // Already loaded above.
        if (st.op == Op::ConstF || st.op == Op::ConstI || st.op == Op::ConstB) continue;
        float r = 0.0f;
        if (st.a < 0) r = st.value;
        else ops::Evaluate(st.op, u[st.a], st.b >= 0 ? u[st.b] : 0.0f, st.c >= 0 ? u[st.c] : 0.0f, &r);
        u[i] = r;
      }
      cache.program = serial_;
      cache.constants.resize(constantReads_.size());
      for (size_t j = 0; j < constantReads_.size(); ++j) cache.constants[j] = u[constantReads_[j]];
      cache.values.assign(u, u + uniforms_.size());
    }
    // Comes after the cache is settled, since both branches leave the final values in u.
    for (const Broadcast& b : broadcasts_) FillLanes(lanes, lane(b.slot), u[b.value]);
  }
  const size_t size = code_.size();
  const auto* const kernels = operands.kernels.data();
  float* const* const steps = operands.steps.data();
  // The common case is a single indirect call per step; whatever has no full-width kernel goes on
  // to the switch.
  for (size_t pc = 0; pc < size; ++pc) {
    float* const* r = steps + kStepOperands * pc;
    if (kernels[pc]) {
      kernels[pc](lanes, r[0], r[1], r[2], r[3]);
      continue;
    }
    const Step& s = code_[pc];
    float* d = r[0];
    float* a = r[1];
    const float* b = r[2];
    const float* c = r[3];
    const int n = s.uniform ? kBlock : lanes;
    if (s.kernel) {
      s.kernel(n, d, a, b, c);
      // With eight lanes or fewer the first block is the whole batch and nothing is copied.
      if (s.uniform)
        for (int block = kBlock; block < lanes; block += kBlock) CopyLanes(kBlock, d + block, d);
      continue;
    }
    switch (s.op) {
      case Op::Input: FillLanes(lanes, d, 0.0f); break;  // a register the program does not have
      case Op::Output: break;                             // resolved into Mov or the defining step
      // Constant loads are reached here when the program was not hoisted, because it has jumps or
      // hoisting was off.
      case Op::ConstF: {
        FillLanes(n, d, (k && k->f && static_cast<UINT>(s.reg) < k->fCount) ? k->f[s.reg][s.comp] : 0.0f);
        break;
      }
      case Op::ConstI: {
        FillLanes(n, d, (k && k->i && static_cast<UINT>(s.reg) < k->iCount) ? static_cast<float>(k->i[s.reg][s.comp]) : 0.0f);
        break;
      }
      case Op::ConstB: {
        FillLanes(n, d, (k && k->b && static_cast<UINT>(s.reg) < k->bCount && k->b[s.reg]) ? 1.0f : 0.0f);
        break;
      }
      case Op::GatherConst:
        for (int i = 0; i < lanes; ++i) {
          float index = ops::ToInt(a[i]);
          // The index is clamped while still a float, as converting an out-of-range float to int
          // is undefined. With count 4, stride 2 and first register 10, index 9 becomes element 3
          // and reads register 10 + 3 * 2 = 16.
          int e = index < 0 ? 0 : (index >= static_cast<float>(s.count) ? s.count - 1 : static_cast<int>(index));
          UINT reg = static_cast<UINT>(s.reg + e * s.stride);
          d[i] = (k && k->f && reg < k->fCount) ? k->f[reg][s.comp] : 0.0f;
        }
        break;
      case Op::Ddx:
      case Op::Ddy:
        // Lanes that do not form quads have no neighbours to difference, so the result is 0.
        if (!batch.quads) {
          FillLanes(lanes, d, 0.0f);
          break;
        }
        // Four lanes form a quad: top left, top right, bottom left, bottom right. For values 1, 3,
        // 2, 6 Ddx gives 2 in the top row and 4 in the bottom row, while Ddy gives 1 on the left
        // and 3 on the right. Both differences are taken before d is written, since d and a may be
        // the same slot.
        for (int q = 0; q < lanes; q += 4) {
          if (s.op == Op::Ddx) {
            float top = a[q + 1] - a[q], bottom = a[q + 3] - a[q + 2];
            d[q] = d[q + 1] = top;
            d[q + 2] = d[q + 3] = bottom;
          } else {
            float left = a[q + 2] - a[q], right = a[q + 3] - a[q + 1];
            d[q] = d[q + 2] = left;
            d[q + 1] = d[q + 3] = right;
          }
        }
        break;
      case Op::Sample: {
        const Fetch& f = fetches_[static_cast<size_t>(s.aux)];
        // The pointers resolved for this fetch; a null one tells RunFetch that the operand is
        // absent or the output unwanted.
        float* const* fr = &operands.fetches[kFetchOperands * static_cast<size_t>(s.aux)];
        FetchLanes fetch;
        for (int i = 0; i < 4; ++i) fetch.coord[i] = fr[i];
        fetch.lod = fr[4];
        for (int i = 0; i < 3; ++i) {
          fetch.ddx[i] = fr[5 + i];
          fetch.ddy[i] = fr[8 + i];
        }
        for (int i = 0; i < 4; ++i) fetch.out[i] = fr[11 + i];
        // Receives both counts: the lanes really in the batch and the rounded number that storage
        // allows.
        RunFetch(f.op, fetch, batch, count, lanes, derivativeSlots_ >= 0 ? lane(derivativeSlots_) : nullptr);
        break;
      }
      case Op::Kill:
        // Marks the lane and goes on; execution is not cut short. Padding lanes are left out, as
        // the caller's array need not extend to them.
        if (batch.killed)
          for (int i = 0; i < count; ++i)
            if (a[i] != 0.0f) batch.killed[i] = 1;
        break;
      case Op::JumpIfNone: {
        bool any = false;
        // Looks at the batch's real lanes alone, so leftovers in the padding cannot keep a branch
        // or a loop alive.
        for (int i = 0; i < count; ++i) any |= a[i] != 0.0f;
        // One less than the target because the loop increments pc. For target 0 the unsigned value
        // wraps around and the increment brings it back to 0.
        if (!any) pc = static_cast<size_t>(s.target) - 1;
        break;
      }
      // Jumps back unconditionally; leaving the loop is up to a JumpIfNone on the way. Each active
      // lane pays one unit per pass and is masked off when its budget is gone: with 3 units left,
      // the third pass clears it. The budget is filled once per run, so all loops of the program
      // draw on the same one.
      case Op::LoopBack: {
        float* mask = a;
        float* budget = lane(budgetSlot_);
        for (int i = 0; i < lanes; ++i) {
          if (mask[i] != 0.0f) {
            budget[i] -= 1.0f;
            if (budget[i] <= 0.0f) mask[i] = 0.0f;
          }
        }
        pc = static_cast<size_t>(s.target) - 1;
        break;
      }
      default: {
        // The remaining lane-wise ops share the scalar definitions.
        Op op = s.op;
        // Reading b and c is fine even for ops without them, since unused operands point at the
        // start of scratch.
        for (int i = 0; i < n; ++i) ops::Evaluate(op, a[i], b[i], c[i], &d[i]);
        break;
      }
    }
    if (s.uniform && d)
      for (int block = kBlock; block < lanes; block += kBlock) CopyLanes(kBlock, d + block, d);
  }
  // Copies the components the program writes and leaves the caller's other components untouched.
  if (out && base[2] != out)
    for (int c : outputsWritten_) CopyLanes(lanes, out + c * N, base[2] + c * N);
}

}  // namespace scanblur::shader
