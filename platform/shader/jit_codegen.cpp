/*
 * Turns a staged plan into one LLVM function that runs over a JitFrame. BuildKernel creates the
 * module and a KernelBuilder, whose Build emits one loop per stage and, after it, calls to the
 * fetch callback for that stage's fetches; loops and fetches hand values on through the frame's
 * arrays. Two instruction builders work side by side: entry_ collects frame fields and uniform
 * values, body_ writes the loops. EmitLoop takes operands from Get and results from EmitOp. Get
 * relies on lanes_, offset_ and block_, which are valid only for the loop being built.
 */
#include "platform/shader/jit_codegen.h"

#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <map>
#include <vector>

#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/InlineAsm.h>
#include <llvm/IR/Intrinsics.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>

namespace scanblur::shader::jit {
namespace {

constexpr int kWidth = 8;  // lanes a vector
// Consecutive arrays lie this many floats apart; the loops walk through each one kWidth lanes at a
// time.
constexpr int N = kShaderLanes;

using llvm::IRBuilder;
using llvm::Value;

// Builds one kernel; vector values are <8 x float>, uniform values plain floats.
class KernelBuilder {
 public:
  // Context, module, plan and staging are held by reference, so they must outlive the builder.
  // Neither instruction builder has a block to write to until Build gives it one.
  KernelBuilder(llvm::LLVMContext& context, llvm::Module& module, const Plan& plan, const Staging& staging,
                FetchCallback fetch, LaneOpCallback laneOp)
      : context_(context),
        module_(module),
        plan_(plan),
        staging_(staging),
        fetchCallback_(fetch),
        laneOpCallback_(laneOp),
        f32_(llvm::Type::getFloatTy(context)),
        i32_(llvm::Type::getInt32Ty(context)),
        i64_(llvm::Type::getInt64Ty(context)),
        i8_(llvm::Type::getInt8Ty(context)),
        i8p_(llvm::Type::getInt8PtrTy(context)),
        f32p_(llvm::Type::getFloatPtrTy(context)),
        v8f_(llvm::FixedVectorType::get(f32_, kWidth)),
        v4f_(llvm::FixedVectorType::get(f32_, 4)),
        entry_(context),
        body_(context) {}

  // One call per builder: uniforms_ refers to instructions in this function's entry block and is
  // not cleared for another.
  void Build(const std::string& name) {
    auto* type = llvm::FunctionType::get(llvm::Type::getVoidTy(context_), {i8p_}, false);
    function_ = llvm::Function::Create(type, llvm::Function::ExternalLinkage, name, module_);
    // Nothing may be thrown through the generated function, so the callbacks must not let an
    // exception out.
    function_->addFnAttr(llvm::Attribute::NoUnwind);
    frame_ = function_->getArg(0);
    llvm::BasicBlock* start = llvm::BasicBlock::Create(context_, "entry", function_);
    entry_.SetInsertPoint(start);
    // These fields are read once, ahead of every loop. A callback that changed one of them in the
    // frame would not be noticed by later loops; only the memory they point to is read afresh.
    inputs_ = FrameField<const float*>(offsetof(JitFrame, inputs), f32p_);
    outputs_ = FrameField<float*>(offsetof(JitFrame, outputs), f32p_);
    arrays_ = FrameField<float*>(offsetof(JitFrame, arrays), f32p_);
    values_ = FrameField<const float*>(offsetof(JitFrame, values), f32p_);
    runs_ = FrameField<FetchRun*>(offsetof(JitFrame, runs), i8p_);
    count_ = FrameField<int32_t>(offsetof(JitFrame, count), i32_);
    blocks_ = FrameField<int32_t>(offsetof(JitFrame, blocks), i32_);
    // The loops follow the entry block, which grows as uniform values are first needed.
    llvm::BasicBlock* first = llvm::BasicBlock::Create(context_, "stages", function_);
    body_.SetInsertPoint(first);
    for (int s = 0; s < staging_.stages; ++s) {
      EmitLoop(s);
      // Negative items of the order stand for fetches, coded as -1 - f: -1 is fetch 0, -3 is fetch
      // 2. The call has to follow loop s, which stores what the sampler reads, and precede the
      // later loops that use the fetched texels.
      for (int item : plan_.order)
        if (item < 0 && staging_.fetchStage[static_cast<size_t>(-1 - item)] == s) EmitCallback(-1 - item);
    }
    body_.CreateRetVoid();
    // The entry block is closed last, because Uniform may append to it while any loop is being
    // built and nothing may follow a block's terminator.
    entry_.CreateBr(first);
  }

 private:
  // T only feeds the size check; the type actually loaded is the LLVM type passed in, so the two
  // must agree. The offset is in bytes, hence the GEP over i8.
  template <typename T>
  Value* FrameField(size_t offset, llvm::Type* type) {
    static_assert(sizeof(T) == 4 || sizeof(T) == 8, "frame fields are words or pointers");
    Value* at = entry_.CreateConstInBoundsGEP1_64(i8_, frame_, offset);
    return entry_.CreateLoad(type, entry_.CreateBitCast(at, type->getPointerTo()));
  }
  Value* F(float v) { return llvm::ConstantFP::get(f32_, v); }

  // Lanes [offset, offset + 8) of array `index` (an array of the staging, an input or output register).
  Value* Lanes(IRBuilder<>& b, Value* base, int index, Value* offset) {
    // The address is base + index * N + offset, counted in floats: array 3 in the loop's third
    // block (offset 16) starts at float 3 * N + 16.
    Value* at = b.CreateGEP(f32_, base, b.CreateAdd(b.getInt64(static_cast<uint64_t>(index) * N), offset));
    return b.CreateBitCast(at, v8f_->getPointerTo());
  }
  Value* LoadLanes(Value* base, int index, Value* offset) {
    // Alignment 4 promises no more than a float's own, so the arrays need not start on a 32-byte
    // boundary. A larger value would let LLVM pick moves that fault on other addresses.
    return body_.CreateAlignedLoad(v8f_, Lanes(body_, base, index, offset), llvm::Align(4));
  }
  void StoreLanes(Value* v, Value* base, int index, Value* offset) {
    body_.CreateAlignedStore(v, Lanes(body_, base, index, offset), llvm::Align(4));
  }

  // The uniform value of node k, computed in the entry block.
  Value* Uniform(int k) {
    // Each uniform node is emitted once and shared by all loops, which works because the entry
    // block dominates them.
    auto found = uniforms_.find(k);
    if (found != uniforms_.end()) return found->second;
    const Node& n = plan_.nodes[static_cast<size_t>(k)];
    Value* v;
    if (n.kind == Node::Value) {
      // Loaded, not a constant of the module: the optimiser may not fold or rewrite around it.
      v = entry_.CreateLoad(f32_, entry_.CreateConstInBoundsGEP1_64(f32_, values_, static_cast<uint64_t>(n.index)));
    } else {
      // Operands are emitted before the node itself by recursion, so a uniform node may depend
      // only on uniform nodes. A negative operand index means the op has no such operand.
      Value* a = n.a >= 0 ? Uniform(n.a) : nullptr;
      Value* b = n.b >= 0 ? Uniform(n.b) : nullptr;
      Value* c = n.c >= 0 ? Uniform(n.c) : nullptr;
      v = EmitOp(entry_, n.op, a, b, c, f32_);
    }
    uniforms_[k] = v;
    return v;
  }

  // The lanes of node k in the loop being built.
  Value* Get(int k) {
    // Within a loop a node is loaded or splatted once and then reused. The order of the tests
    // matters: a uniform node is recognised first, whatever its kind, and a fetched node reads
    // from its run only where the staging marks the fetch as one.
    auto found = lanes_.find(k);
    if (found != lanes_.end()) return found->second;
    const Node& n = plan_.nodes[static_cast<size_t>(k)];
    Value* v;
    if (n.uniform) {
      v = body_.CreateVectorSplat(kWidth, Uniform(k));
    } else if (n.kind == Node::Input) {
      v = LoadLanes(inputs_, n.index, offset_);
    } else if (n.kind == Node::Fetched && staging_.run[static_cast<size_t>(n.index)]) {
      // Fills lanes_ for every wanted component of the fetch at once, k among them, so its other
      // components find their entries without a second branch. It also leaves body_ in a new
      // block.
      EmitRunLoads(n.index);
      return lanes_[k];
    } else if (n.kind == Node::Fetched) {
      v = LoadLanes(arrays_, staging_.fetchArrays[static_cast<size_t>(n.index)].out[n.comp], offset_);
    } else {
      // Computed in an earlier loop (a value of this loop is in lanes_ already).
      v = LoadLanes(arrays_, staging_.array[static_cast<size_t>(k)], offset_);
    }
    lanes_[k] = v;
    return v;
  }

  // x op y as one instruction with x its first operand, as the interpreter's code has it: the
  // optimiser sees no add or subtraction it could rewrite around the sign of a NaN, nor swap
  // (where both are not a number the processor returns its first operand's).
  Value* Arithmetic(IRBuilder<>& b, const char* name, Value* x, Value* y) {
    // The operands decide the form: vectors give the packed instruction, plain floats the scalar
    // one.
    const bool lanes = x->getType()->isVectorTy();
    auto* type = llvm::FunctionType::get(x->getType(), {x->getType(), y->getType()}, false);
    // AT&T syntax lists the sources in reverse and the destination last, so $1 is x and $2 is y.
    // For "sub" with x = 5 and y = 3, vsubps $2, $1, $0 leaves 5 - 3 = 2 in each lane.
    const std::string text = std::string("v") + name + (lanes ? "ps" : "ss") + " $2, $1, $0";
    llvm::InlineAsm* instruction = llvm::InlineAsm::get(type, text, "=x,x,x", false);
    llvm::CallInst* call = b.CreateCall(type, instruction, {x, y});
    call->setDoesNotThrow();
    // With no memory access and no side effects declared, LLVM may still drop an unused result or
    // merge equal calls, though it cannot see into the arithmetic.
    call->setDoesNotAccessMemory();
    return call;
  }

  // ops::Evaluate's definitions, on floats or on vectors of them.
  Value* EmitOp(IRBuilder<>& b, Op op, Value* x, Value* y, Value* z, llvm::Type* type) {
    // Constants take the shape of type, a float or a splat over eight lanes, so each case below
    // serves both the entry block and the loops.
    auto constant = [&](float v) -> Value* { return llvm::ConstantFP::get(type, v); };
    auto unary = [&](llvm::Intrinsic::ID id) { return b.CreateUnaryIntrinsic(id, x); };
    auto mask = [&](Value* condition) { return b.CreateSelect(condition, constant(1.0f), constant(0.0f)); };
    auto nonZero = [&](Value* v) { return b.CreateFCmpUNE(v, constant(0.0f)); };
    switch (op) {
      case Op::Mov: return x;
      case Op::Add: return Arithmetic(b, "add", x, y);
      case Op::Sub: return Arithmetic(b, "sub", x, y);
      case Op::Mul: return Arithmetic(b, "mul", x, y);
      case Op::Div: return Arithmetic(b, "div", x, y);
      // Two separate instructions, so the product is rounded before z is added.
      case Op::Mad: return Arithmetic(b, "add", Arithmetic(b, "mul", x, y), z);
      case Op::Neg: return b.CreateFNeg(x);
      case Op::Abs: return unary(llvm::Intrinsic::fabs);
      // An ordered comparison is false when either side is NaN, so Min and Max then return x:
      // Min(NaN, 2) is NaN but Min(2, NaN) is 2. Equal operands also give x, which decides between
      // -0 and +0. Swapping the operands would change both results.
      case Op::Min: return b.CreateSelect(b.CreateFCmpOLT(y, x), y, x);
      case Op::Max: return b.CreateSelect(b.CreateFCmpOLT(x, y), y, x);
      case Op::Floor: return unary(llvm::Intrinsic::floor);
      case Op::Ceil: return unary(llvm::Intrinsic::ceil);
      case Op::Trunc: return unary(llvm::Intrinsic::trunc);
      // Follows the current rounding mode; in the default one ties go to the even neighbour, so
      // 2.5 gives 2 and 3.5 gives 4.
      case Op::Round: return unary(llvm::Intrinsic::nearbyint);
      // Subtracting the floor keeps the result from going negative: -0.25 - (-1) = 0.75.
      case Op::Frac: return Arithmetic(b, "sub", x, unary(llvm::Intrinsic::floor));
      case Op::Sqrt: return unary(llvm::Intrinsic::sqrt);
      case Op::Rsqrt: return Arithmetic(b, "div", constant(1.0f), unary(llvm::Intrinsic::sqrt));
      case Op::Rcp: return Arithmetic(b, "div", constant(1.0f), x);
      case Op::Saturate:
        // NaN fails the outer test and becomes 0, as do negative values; 1.5 passes it, fails the
        // inner one and becomes 1.
        return b.CreateSelect(b.CreateFCmpOGT(x, constant(0.0f)),
                              b.CreateSelect(b.CreateFCmpOLT(x, constant(1.0f)), x, constant(1.0f)), constant(0.0f));
      case Op::Sign:
        // NaN fails both tests, so its sign is 0, as for either zero.
        return b.CreateSelect(b.CreateFCmpOGT(x, constant(0.0f)), constant(1.0f),
                              b.CreateSelect(b.CreateFCmpOLT(x, constant(0.0f)), constant(-1.0f), constant(0.0f)));
      case Op::Lt: return mask(b.CreateFCmpOLT(x, y));
      case Op::Le: return mask(b.CreateFCmpOLE(x, y));
      case Op::Eq: return mask(b.CreateFCmpOEQ(x, y));
      // Unordered, unlike the other comparisons: NaN differs from everything, itself included, and
      // gives 1.
      case Op::Ne: return mask(b.CreateFCmpUNE(x, y));
      // nonZero is an unordered test too, so NaN counts as true in And, Or and Select, while Not
      // gives 0 for it.
      case Op::And: return mask(b.CreateAnd(nonZero(x), nonZero(y)));
      case Op::Or: return mask(b.CreateOr(nonZero(x), nonZero(y)));
      case Op::Not: return mask(b.CreateFCmpOEQ(x, constant(0.0f)));
      case Op::Select: return b.CreateSelect(nonZero(x), y, z);
      case Op::ToInt: {
        // The result stays a float holding a whole number. Later selects override earlier ones:
        // -2.7 is truncated to -2 and kept, while 3e9 is replaced by 2147483520, the largest float
        // below 2^31.
        Value* r = unary(llvm::Intrinsic::trunc);
        r = b.CreateSelect(b.CreateFCmpOLE(x, constant(-2147483648.0f)), constant(-2147483648.0f), r);
        r = b.CreateSelect(b.CreateFCmpOGE(x, constant(2147483520.0f)), constant(2147483520.0f), r);
        // Comes last because NaN passes through trunc and fails both range tests; here it becomes
        // 0.
        return b.CreateSelect(b.CreateFCmpUNO(x, x), constant(0.0f), r);
      }
      case Op::IsNan: return mask(b.CreateFCmpUNO(x, x));
      case Op::IsInf: return mask(b.CreateFCmpOEQ(unary(llvm::Intrinsic::fabs), constant(INFINITY)));
      case Op::IsFinite: return mask(b.CreateFCmpOLT(unary(llvm::Intrinsic::fabs), constant(INFINITY)));
      default: return CallLaneOp(b, op, x, y, z, type);
    }
  }

  // The interpreter's own scalar definition, lane by lane.
  Value* CallLaneOp(IRBuilder<>& b, Op op, Value* x, Value* y, Value* z, llvm::Type* type) {
    auto* fnType = llvm::FunctionType::get(f32_, {i32_, f32_, f32_, f32_}, false);
    // The callback's address is written into the code as a number, so the kernel is valid only in
    // the process that built it.
    Value* callee = llvm::ConstantExpr::getIntToPtr(b.getInt64(reinterpret_cast<uintptr_t>(laneOpCallback_)),
                                                    fnType->getPointerTo());
    Value* code = b.getInt32(static_cast<uint32_t>(op));
    auto call = [&](Value* a, Value* c1, Value* c2) {
      llvm::CallInst* result = b.CreateCall(fnType, callee, {code, a, c1, c2});
      result->setDoesNotThrow();
      return result;
    };
    Value* zero = F(0.0f);
    // An operand the op lacks is passed as 0, since the callback takes three floats in any case.
    // In the scalar form, used for uniform nodes, there is one call per run of the kernel.
    if (!type->isVectorTy()) return call(x, y ? y : zero, z ? z : zero);
    Value* result = llvm::UndefValue::get(v8f_);
    // Eight calls per block, each taking lane i of the operands and putting its result back in
    // lane i. The undefined start value is fully overwritten.
    for (int i = 0; i < kWidth; ++i) {
      Value* a = b.CreateExtractElement(x, static_cast<uint64_t>(i));
      Value* c1 = y ? b.CreateExtractElement(y, static_cast<uint64_t>(i)) : zero;
      Value* c2 = z ? b.CreateExtractElement(z, static_cast<uint64_t>(i)) : zero;
      result = b.CreateInsertElement(result, call(a, c1, c2), static_cast<uint64_t>(i));
    }
    return result;
  }

  // The components a run fetch's lanes read, for this block: in place from the run the
  // callback found, or (past it) from the fetch's arrays.
  void EmitRunLoads(int f) {
    const FetchNode& fetch = plan_.fetches[static_cast<size_t>(f)];
    const Staging::FetchArrays& arrays = staging_.fetchArrays[static_cast<size_t>(f)];
    // The run's fields are loaded inside the loop rather than with the frame fields, because the
    // fetch callback fills them in after the entry block has run.
    Value* run = body_.CreateConstInBoundsGEP1_64(i8_, runs_, static_cast<uint64_t>(f) * sizeof(FetchRun));
    auto field = [&](size_t offset, llvm::Type* type) {
      Value* at = body_.CreateBitCast(body_.CreateConstInBoundsGEP1_64(i8_, run, offset), type->getPointerTo());
      return body_.CreateLoad(type, at);
    };
    Value* blocks = field(offsetof(FetchRun, blocks), i32_);
    llvm::BasicBlock* inPlace = llvm::BasicBlock::Create(context_, "run", function_);
    llvm::BasicBlock* fromArrays = llvm::BasicBlock::Create(context_, "arrays", function_);
    llvm::BasicBlock* done = llvm::BasicBlock::Create(context_, "fetched", function_);
    // With blocks = 3, loop blocks 0 to 2 (lanes 0 to 23) read the run and block 3 onwards reads
    // the arrays. A run of 0 blocks sends everything to the arrays.
    body_.CreateCondBr(body_.CreateICmpSLT(block_, blocks), inPlace, fromArrays);
    Value* runOut[4] = {nullptr, nullptr, nullptr, nullptr};
    Value* arrayOut[4] = {nullptr, nullptr, nullptr, nullptr};
    bool want[4];
    // A negative entry marks a component no node uses; it gets no load from the arrays, no final
    // shuffle and no phi.
    for (int c = 0; c < 4; ++c) want[c] = fetch.out[c] >= 0;
    body_.SetInsertPoint(inPlace);
    {
      Value* first = field(offsetof(FetchRun, first), i8p_);
      Value* stride = field(offsetof(FetchRun, stride), i64_);
      // offset_ counts lanes and stride bytes. In block 1 with a stride of 16, the block's first
      // texel is at 8 * 16 = 128 and its fourth at 128 + 3 * 16 = 176.
      Value* at = body_.CreateGEP(i8_, first, body_.CreateMul(offset_, stride));
      std::vector<Value*> texels;
      for (int i = 0; i < kWidth; ++i) {
        Value* texel = body_.CreateGEP(i8_, at, body_.CreateMul(stride, body_.getInt64(static_cast<uint64_t>(i))));
        // All four floats of a texel are read even if only one component is wanted, so 16 bytes
        // must be readable at each.
        texels.push_back(body_.CreateAlignedLoad(v4f_, body_.CreateBitCast(texel, v4f_->getPointerTo()), llvm::Align(4)));
      }
      Transpose(texels, want, runOut);
    }
    llvm::BasicBlock* inPlaceEnd = body_.GetInsertBlock();
    body_.CreateBr(done);
    body_.SetInsertPoint(fromArrays);
    for (int c = 0; c < 4; ++c)
      if (want[c]) arrayOut[c] = LoadLanes(arrays_, arrays.out[c], offset_);
    llvm::BasicBlock* fromArraysEnd = body_.GetInsertBlock();
    body_.CreateBr(done);
    body_.SetInsertPoint(done);
    for (int c = 0; c < 4; ++c) {
      if (!want[c]) continue;
      // Merges the two paths, so later code need not know which was taken. Both filled the same
      // components, and each value must be paired with the block its path ended in.
      llvm::PHINode* phi = body_.CreatePHI(v8f_, 2);
      phi->addIncoming(runOut[c], inPlaceEnd);
      phi->addIncoming(arrayOut[c], fromArraysEnd);
      lanes_[fetch.out[c]] = phi;
    }
  }

  // Eight <4 x float> texels into up to four <8 x float> components: texels k and k + 4 side by
  // side, then one in-lane 4 x 4 transpose (texture_sampler_lanes' StoreTransposed).
  void Transpose(const std::vector<Value*>& texels, const bool want[4], Value* out[4]) {
    Value* pairs[4];
    for (int k = 0; k < 4; ++k)
      pairs[k] = body_.CreateShuffleVector(texels[static_cast<size_t>(k)], texels[static_cast<size_t>(k + 4)],
                                           llvm::ArrayRef<int>{0, 1, 2, 3, 4, 5, 6, 7});
    auto shuffle = [&](Value* a, Value* b, std::initializer_list<int> mask) {
      return body_.CreateShuffleVector(a, b, llvm::ArrayRef<int>(mask));
    };
    // In these masks 0 to 7 pick from the first vector and 8 to 15 from the second. low01 becomes
    // t0.0 t1.0 t0.1 t1.1, then the same for t4 and t5, where t1.0 is component 0 of texel 1.
    Value* low01 = shuffle(pairs[0], pairs[1], {0, 8, 1, 9, 4, 12, 5, 13});
    Value* high01 = shuffle(pairs[0], pairs[1], {2, 10, 3, 11, 6, 14, 7, 15});
    Value* low23 = shuffle(pairs[2], pairs[3], {0, 8, 1, 9, 4, 12, 5, 13});
    Value* high23 = shuffle(pairs[2], pairs[3], {2, 10, 3, 11, 6, 14, 7, 15});
    // Joins the halves into one component of all eight texels in lane order: t0.0 t1.0 t2.0 t3.0,
    // then t4.0 to t7.0.
    if (want[0]) out[0] = shuffle(low01, low23, {0, 1, 8, 9, 4, 5, 12, 13});
    if (want[1]) out[1] = shuffle(low01, low23, {2, 3, 10, 11, 6, 7, 14, 15});
    if (want[2]) out[2] = shuffle(high01, high23, {0, 1, 8, 9, 4, 5, 12, 13});
    if (want[3]) out[3] = shuffle(high01, high23, {2, 3, 10, 11, 6, 7, 14, 15});
  }

  // The loop tests its condition at the end, so the first block is processed even if the frame's
  // blocks is 0. Whole blocks are computed: 20 lanes in use take 3 blocks, and lanes 20 to 23 are
  // written as well.
  void EmitLoop(int stage) {
    llvm::BasicBlock* before = body_.GetInsertBlock();
    llvm::BasicBlock* loop = llvm::BasicBlock::Create(context_, "loop", function_);
    llvm::BasicBlock* after = llvm::BasicBlock::Create(context_, "after", function_);
    body_.CreateBr(loop);
    body_.SetInsertPoint(loop);
    // A phi must stand at the head of its block, so it is created before anything else. Its second
    // incoming value is added once the body is complete.
    llvm::PHINode* block = body_.CreatePHI(i32_, 2);
    block->addIncoming(body_.getInt32(0), before);
    // Block index times eight: blocks 0, 1, 2 give lanes 0, 8, 16.
    offset_ = body_.CreateZExt(body_.CreateShl(block, 3), i64_);
    block_ = block;
    // Values left from the previous loop would still be valid IR but hold that loop's last block,
    // so they must be dropped.
    lanes_.clear();
    for (int item : plan_.order) {
      if (item >= 0) {
        const Node& n = plan_.nodes[static_cast<size_t>(item)];
        // Relies on the order listing operands before their users: an operand of this same stage
        // not yet in lanes_ would be taken by Get for an earlier loop's and read from its array.
        if (n.kind == Node::Lane && !n.uniform && staging_.stage[static_cast<size_t>(item)] == stage) {
          Value* a = n.a >= 0 ? Get(n.a) : nullptr;
          Value* b = n.b >= 0 ? Get(n.b) : nullptr;
          Value* c = n.c >= 0 ? Get(n.c) : nullptr;
          lanes_[item] = EmitOp(body_, n.op, a, b, c, v8f_);
        }
      }
    }
    // What later loops and the sampler read, and the outputs that are ready.
    for (size_t k = 0; k < plan_.nodes.size(); ++k)
      if (staging_.array[k] >= 0 && staging_.stage[k] == stage) StoreLanes(Get(static_cast<int>(k)), arrays_, staging_.array[k], offset_);
    // Extra node-to-array copies, made in the first loop so that they are in place before the
    // first fetch callback runs.
    if (stage == 0)
      for (const auto& broadcast : staging_.broadcasts) StoreLanes(Get(broadcast.first), arrays_, broadcast.second, offset_);
    for (size_t o = 0; o < plan_.outputs.size(); ++o) {
      if (staging_.outputDone[o]) continue;
      const int k = plan_.outputs[o].second;
      // Nodes with a negative stage belong to no particular loop; their outputs are stored in loop
      // 0.
      const int at = staging_.stage[static_cast<size_t>(k)] < 0 ? 0 : staging_.stage[static_cast<size_t>(k)];
      if (at == stage) StoreLanes(Get(k), outputs_, plan_.outputs[o].first, offset_);
    }
    Value* next = body_.CreateAdd(block, body_.getInt32(1));
    // The back edge comes from the current block, not from loop: EmitRunLoads may have split the
    // body, and naming the wrong predecessor would make the function invalid.
    block->addIncoming(next, body_.GetInsertBlock());
    body_.CreateCondBr(body_.CreateICmpSLT(next, blocks_), loop, after);
    body_.SetInsertPoint(after);
  }

  void EmitCallback(int f) {
    auto* fnType = llvm::FunctionType::get(llvm::Type::getVoidTy(context_), {i8p_, i32_}, false);
    // As with the lane op, the address is a constant of this process. The call is not marked free
    // of memory access, so LLVM must assume that it changes arrays and runs, and later loops load
    // them again.
    Value* callee = llvm::ConstantExpr::getIntToPtr(body_.getInt64(reinterpret_cast<uintptr_t>(fetchCallback_)),
                                                    fnType->getPointerTo());
    body_.CreateCall(fnType, callee, {frame_, body_.getInt32(static_cast<uint32_t>(f))});
  }

  llvm::LLVMContext& context_;
  llvm::Module& module_;
  const Plan& plan_;
  const Staging& staging_;
  FetchCallback fetchCallback_;
  LaneOpCallback laneOpCallback_;
  // Members are initialised in declaration order, and the vector types below are made from f32_,
  // so it has to stay ahead of them.
  llvm::Type *f32_, *i32_, *i64_, *i8_, *i8p_, *f32p_;
  llvm::FixedVectorType *v8f_, *v4f_;
  IRBuilder<> entry_, body_;
  llvm::Function* function_ = nullptr;
  Value* frame_ = nullptr;
  Value *inputs_ = nullptr, *outputs_ = nullptr, *arrays_ = nullptr, *values_ = nullptr, *runs_ = nullptr;
  Value *count_ = nullptr, *blocks_ = nullptr;
  Value* offset_ = nullptr;  // the loop's first lane, as i64
  Value* block_ = nullptr;   // the loop's block index
  // Both map a node index to its value: uniforms_ for the whole function, lanes_ for one loop.
  std::map<int, Value*> uniforms_, lanes_;
};

}  // namespace

std::unique_ptr<llvm::Module> BuildKernel(llvm::LLVMContext& context, const llvm::DataLayout& layout, const Plan& plan,
                                          const Staging& staging, const std::string& name, FetchCallback fetch,
                                          LaneOpCallback laneOp) {
  auto module = std::make_unique<llvm::Module>(name, context);
  // Set before any code is built, so that the IR is made for the target's sizes and alignments
  // from the start.
  module->setDataLayout(layout);
  KernelBuilder builder(context, *module, plan, staging, fetch, laneOp);
  builder.Build(name);
  return module;
}

}  // namespace scanblur::shader::jit
