#include "platform/shader/jit_codegen.h"

#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <map>
#include <vector>

#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Intrinsics.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>

namespace scanblur::shader::jit {
namespace {

constexpr int kWidth = 8;  // lanes a vector
constexpr int N = kShaderLanes;

using llvm::IRBuilder;
using llvm::Value;

// Builds one kernel; vector values are <8 x float>, uniform values plain floats.
class KernelBuilder {
 public:
  KernelBuilder(llvm::LLVMContext& context, llvm::Module& module, const Plan& plan, const Staging& staging,
                uint32_t linear, FetchCallback fetch, LaneOpCallback laneOp)
      : context_(context),
        module_(module),
        plan_(plan),
        staging_(staging),
        linear_(linear),
        fetchCallback_(fetch),
        laneOpCallback_(laneOp),
        f32_(llvm::Type::getFloatTy(context)),
        i32_(llvm::Type::getInt32Ty(context)),
        i64_(llvm::Type::getInt64Ty(context)),
        i8_(llvm::Type::getInt8Ty(context)),
        i8p_(llvm::Type::getInt8PtrTy(context)),
        f32p_(llvm::Type::getFloatPtrTy(context)),
        v8f_(llvm::FixedVectorType::get(f32_, kWidth)),
        v8i_(llvm::FixedVectorType::get(i32_, kWidth)),
        v4f_(llvm::FixedVectorType::get(f32_, 4)),
        entry_(context),
        body_(context) {}

  void Build(const std::string& name) {
    auto* type = llvm::FunctionType::get(llvm::Type::getVoidTy(context_), {i8p_}, false);
    function_ = llvm::Function::Create(type, llvm::Function::ExternalLinkage, name, module_);
    function_->addFnAttr(llvm::Attribute::NoUnwind);
    frame_ = function_->getArg(0);
    llvm::BasicBlock* start = llvm::BasicBlock::Create(context_, "entry", function_);
    entry_.SetInsertPoint(start);
    inputs_ = FrameField<const float*>(offsetof(JitFrame, inputs), f32p_);
    outputs_ = FrameField<float*>(offsetof(JitFrame, outputs), f32p_);
    arrays_ = FrameField<float*>(offsetof(JitFrame, arrays), f32p_);
    values_ = FrameField<const float*>(offsetof(JitFrame, values), f32p_);
    levels_ = FrameField<const FloatTexelLevel*>(offsetof(JitFrame, levels), i8p_);
    count_ = FrameField<int32_t>(offsetof(JitFrame, count), i32_);
    blocks_ = FrameField<int32_t>(offsetof(JitFrame, blocks), i32_);
    // The loops follow the entry block, which grows as uniform values are first needed.
    llvm::BasicBlock* first = llvm::BasicBlock::Create(context_, "stages", function_);
    body_.SetInsertPoint(first);
    for (int s = 0; s < staging_.stages; ++s) {
      EmitLoop(s);
      for (int item : plan_.order)
        if (item < 0 && !Inlined(-1 - item) && staging_.fetchStage[static_cast<size_t>(-1 - item)] == s) EmitCallback(-1 - item);
    }
    body_.CreateRetVoid();
    entry_.CreateBr(first);
  }

 private:
  template <typename T>
  Value* FrameField(size_t offset, llvm::Type* type) {
    static_assert(sizeof(T) == 4 || sizeof(T) == 8, "frame fields are words or pointers");
    Value* at = entry_.CreateConstInBoundsGEP1_64(i8_, frame_, offset);
    return entry_.CreateLoad(type, entry_.CreateBitCast(at, type->getPointerTo()));
  }
  // A field of the FloatTexelLevel of fetch f's sampler register, loaded once in the entry block
  // (fetches through one register share it).
  Value* LevelField(int f, size_t offset, llvm::Type* type) {
    const size_t reg = static_cast<size_t>(plan_.fetches[static_cast<size_t>(f)].op.sampler);
    Value* at = entry_.CreateConstInBoundsGEP1_64(i8_, levels_, reg * sizeof(FloatTexelLevel) + offset);
    return entry_.CreateLoad(type, entry_.CreateBitCast(at, type->getPointerTo()));
  }
  bool Inlined(int f) const { return ((staging_.inlined >> f) & 1u) != 0; }
  Value* F(float v) { return llvm::ConstantFP::get(f32_, v); }
  Value* SplatF(float v) { return llvm::ConstantFP::get(v8f_, v); }
  Value* SplatI(int v) { return llvm::ConstantInt::get(v8i_, static_cast<uint64_t>(static_cast<int64_t>(v)), true); }

  // Lanes [offset, offset + 8) of array `index` (an array of the staging, an input or output register).
  Value* Lanes(IRBuilder<>& b, Value* base, int index, Value* offset) {
    Value* at = b.CreateGEP(f32_, base, b.CreateAdd(b.getInt64(static_cast<uint64_t>(index) * N), offset));
    return b.CreateBitCast(at, v8f_->getPointerTo());
  }
  Value* LoadLanes(Value* base, int index, Value* offset) {
    return body_.CreateAlignedLoad(v8f_, Lanes(body_, base, index, offset), llvm::Align(4));
  }
  void StoreLanes(Value* v, Value* base, int index, Value* offset) {
    body_.CreateAlignedStore(v, Lanes(body_, base, index, offset), llvm::Align(4));
  }

  // The uniform value of node k, computed in the entry block.
  Value* Uniform(int k) {
    auto found = uniforms_.find(k);
    if (found != uniforms_.end()) return found->second;
    const Node& n = plan_.nodes[static_cast<size_t>(k)];
    Value* v;
    if (n.kind == Node::Value) {
      // Loaded, not a constant of the module: the optimiser may not fold or rewrite around it.
      v = entry_.CreateLoad(f32_, entry_.CreateConstInBoundsGEP1_64(f32_, values_, static_cast<uint64_t>(n.index)));
    } else {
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
    auto found = lanes_.find(k);
    if (found != lanes_.end()) return found->second;
    const Node& n = plan_.nodes[static_cast<size_t>(k)];
    Value* v;
    if (n.uniform) {
      v = body_.CreateVectorSplat(kWidth, Uniform(k));
    } else if (n.kind == Node::Input) {
      v = LoadLanes(inputs_, n.index, offset_);
    } else if (n.kind == Node::Fetched && !Inlined(n.index)) {
      v = LoadLanes(arrays_, staging_.fetchArrays[static_cast<size_t>(n.index)].out[n.comp], offset_);
    } else {
      // Computed in an earlier loop (a value of this loop is in lanes_ already).
      v = LoadLanes(arrays_, staging_.array[static_cast<size_t>(k)], offset_);
    }
    lanes_[k] = v;
    return v;
  }

  // ops::Evaluate's definitions, on floats or on vectors of them.
  Value* EmitOp(IRBuilder<>& b, Op op, Value* x, Value* y, Value* z, llvm::Type* type) {
    auto constant = [&](float v) -> Value* { return llvm::ConstantFP::get(type, v); };
    auto unary = [&](llvm::Intrinsic::ID id) { return b.CreateUnaryIntrinsic(id, x); };
    auto mask = [&](Value* condition) { return b.CreateSelect(condition, constant(1.0f), constant(0.0f)); };
    auto nonZero = [&](Value* v) { return b.CreateFCmpUNE(v, constant(0.0f)); };
    switch (op) {
      case Op::Mov: return x;
      case Op::Add: return b.CreateFAdd(x, y);
      case Op::Sub: return b.CreateFSub(x, y);
      case Op::Mul: return b.CreateFMul(x, y);
      case Op::Div: return b.CreateFDiv(x, y);
      case Op::Mad: return b.CreateFAdd(b.CreateFMul(x, y), z);
      case Op::Neg: return b.CreateFNeg(x);
      case Op::Abs: return unary(llvm::Intrinsic::fabs);
      case Op::Min: return b.CreateSelect(b.CreateFCmpOLT(y, x), y, x);
      case Op::Max: return b.CreateSelect(b.CreateFCmpOLT(x, y), y, x);
      case Op::Floor: return unary(llvm::Intrinsic::floor);
      case Op::Ceil: return unary(llvm::Intrinsic::ceil);
      case Op::Trunc: return unary(llvm::Intrinsic::trunc);
      case Op::Round: return unary(llvm::Intrinsic::nearbyint);
      case Op::Frac: return b.CreateFSub(x, unary(llvm::Intrinsic::floor));
      case Op::Sqrt: return unary(llvm::Intrinsic::sqrt);
      case Op::Rsqrt: return b.CreateFDiv(constant(1.0f), unary(llvm::Intrinsic::sqrt));
      case Op::Rcp: return b.CreateFDiv(constant(1.0f), x);
      case Op::Saturate:
        return b.CreateSelect(b.CreateFCmpOGT(x, constant(0.0f)),
                              b.CreateSelect(b.CreateFCmpOLT(x, constant(1.0f)), x, constant(1.0f)), constant(0.0f));
      case Op::Sign:
        return b.CreateSelect(b.CreateFCmpOGT(x, constant(0.0f)), constant(1.0f),
                              b.CreateSelect(b.CreateFCmpOLT(x, constant(0.0f)), constant(-1.0f), constant(0.0f)));
      case Op::Lt: return mask(b.CreateFCmpOLT(x, y));
      case Op::Le: return mask(b.CreateFCmpOLE(x, y));
      case Op::Eq: return mask(b.CreateFCmpOEQ(x, y));
      case Op::Ne: return mask(b.CreateFCmpUNE(x, y));
      case Op::And: return mask(b.CreateAnd(nonZero(x), nonZero(y)));
      case Op::Or: return mask(b.CreateOr(nonZero(x), nonZero(y)));
      case Op::Not: return mask(b.CreateFCmpOEQ(x, constant(0.0f)));
      case Op::Select: return b.CreateSelect(nonZero(x), y, z);
      case Op::ToInt: {
        Value* r = unary(llvm::Intrinsic::trunc);
        r = b.CreateSelect(b.CreateFCmpOLE(x, constant(-2147483648.0f)), constant(-2147483648.0f), r);
        r = b.CreateSelect(b.CreateFCmpOGE(x, constant(2147483520.0f)), constant(2147483520.0f), r);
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
    Value* callee = llvm::ConstantExpr::getIntToPtr(b.getInt64(reinterpret_cast<uintptr_t>(laneOpCallback_)),
                                                    fnType->getPointerTo());
    Value* code = b.getInt32(static_cast<uint32_t>(op));
    auto call = [&](Value* a, Value* c1, Value* c2) {
      llvm::CallInst* result = b.CreateCall(fnType, callee, {code, a, c1, c2});
      result->setDoesNotThrow();
      return result;
    };
    Value* zero = F(0.0f);
    if (!type->isVectorTy()) return call(x, y ? y : zero, z ? z : zero);
    Value* result = llvm::UndefValue::get(v8f_);
    for (int i = 0; i < kWidth; ++i) {
      Value* a = b.CreateExtractElement(x, static_cast<uint64_t>(i));
      Value* c1 = y ? b.CreateExtractElement(y, static_cast<uint64_t>(i)) : zero;
      Value* c2 = z ? b.CreateExtractElement(z, static_cast<uint64_t>(i)) : zero;
      result = b.CreateInsertElement(result, call(a, c1, c2), static_cast<uint64_t>(i));
    }
    return result;
  }

  void EmitLoop(int stage) {
    llvm::BasicBlock* before = body_.GetInsertBlock();
    llvm::BasicBlock* loop = llvm::BasicBlock::Create(context_, "loop", function_);
    llvm::BasicBlock* after = llvm::BasicBlock::Create(context_, "after", function_);
    body_.CreateBr(loop);
    body_.SetInsertPoint(loop);
    llvm::PHINode* block = body_.CreatePHI(i32_, 2);
    block->addIncoming(body_.getInt32(0), before);
    offset_ = body_.CreateZExt(body_.CreateShl(block, 3), i64_);
    block_ = block;
    lanes_.clear();
    for (int item : plan_.order) {
      if (item >= 0) {
        const Node& n = plan_.nodes[static_cast<size_t>(item)];
        if (n.kind == Node::Lane && !n.uniform && staging_.stage[static_cast<size_t>(item)] == stage) {
          Value* a = n.a >= 0 ? Get(n.a) : nullptr;
          Value* b = n.b >= 0 ? Get(n.b) : nullptr;
          Value* c = n.c >= 0 ? Get(n.c) : nullptr;
          lanes_[item] = EmitOp(body_, n.op, a, b, c, v8f_);
        }
      } else if (Inlined(-1 - item) && staging_.fetchStage[static_cast<size_t>(-1 - item)] == stage) {
        EmitTexels(-1 - item);
      }
    }
    // What later loops and the sampler read, and the outputs that are ready.
    for (size_t k = 0; k < plan_.nodes.size(); ++k)
      if (staging_.array[k] >= 0 && staging_.stage[k] == stage) StoreLanes(Get(static_cast<int>(k)), arrays_, staging_.array[k], offset_);
    if (stage == 0)
      for (const auto& broadcast : staging_.broadcasts) StoreLanes(Get(broadcast.first), arrays_, broadcast.second, offset_);
    for (size_t o = 0; o < plan_.outputs.size(); ++o) {
      if (staging_.outputDone[o]) continue;
      const int k = plan_.outputs[o].second;
      const int at = staging_.stage[static_cast<size_t>(k)] < 0 ? 0 : staging_.stage[static_cast<size_t>(k)];
      if (at == stage) StoreLanes(Get(k), outputs_, plan_.outputs[o].first, offset_);
    }
    Value* next = body_.CreateAdd(block, body_.getInt32(1));
    block->addIncoming(next, body_.GetInsertBlock());
    body_.CreateCondBr(body_.CreateICmpSLT(next, blocks_), loop, after);
    body_.SetInsertPoint(after);
  }

  void EmitCallback(int f) {
    auto* fnType = llvm::FunctionType::get(llvm::Type::getVoidTy(context_), {i8p_, i32_}, false);
    Value* callee = llvm::ConstantExpr::getIntToPtr(body_.getInt64(reinterpret_cast<uintptr_t>(fetchCallback_)),
                                                    fnType->getPointerTo());
    body_.CreateCall(fnType, callee, {frame_, body_.getInt32(static_cast<uint32_t>(f))});
  }

  // Texel indices along one axis as the sampler addresses them with clamping: floor, then
  // limited to [0, last] (not a number: 0, as texels::FloorToInt gives it).
  Value* ClampedIndex(Value* f, Value* last) {
    Value* floored = body_.CreateUnaryIntrinsic(llvm::Intrinsic::floor, f);
    Value* low = body_.CreateSelect(body_.CreateFCmpOGE(floored, SplatF(0.0f)), floored, SplatF(0.0f));
    Value* lastF = body_.CreateVectorSplat(kWidth, body_.CreateSIToFP(last, f32_));
    Value* high = body_.CreateSelect(body_.CreateFCmpOLT(low, lastF), low, lastF);
    return body_.CreateFPToSI(high, v8i_);
  }
  // texels::FloorToInt on eight lanes.
  Value* FloorToInt(Value* f) {
    const float limit = 1073741824.0f;
    Value* r = body_.CreateUnaryIntrinsic(llvm::Intrinsic::floor, f);
    r = body_.CreateSelect(body_.CreateFCmpOGT(f, SplatF(-limit)), r, SplatF(-limit));
    r = body_.CreateSelect(body_.CreateFCmpOGE(f, SplatF(limit)), SplatF(limit), r);
    r = body_.CreateSelect(body_.CreateFCmpUNO(f, f), SplatF(0.0f), r);
    return body_.CreateFPToSI(r, v8i_);
  }
  Value* Clamp(Value* i, Value* last) {
    Value* lastV = body_.CreateVectorSplat(kWidth, last);
    Value* low = body_.CreateSelect(body_.CreateICmpSLT(i, SplatI(0)), SplatI(0), i);
    return body_.CreateSelect(body_.CreateICmpSGT(low, lastV), lastV, low);
  }
  Value* InRect(Value* x, Value* y, Value* x0, Value* y0, Value* x1, Value* y1) {
    auto splat = [&](Value* v) { return body_.CreateVectorSplat(kWidth, v); };
    Value* inX = body_.CreateAnd(body_.CreateICmpSGE(x, splat(x0)), body_.CreateICmpSLT(x, splat(x1)));
    Value* inY = body_.CreateAnd(body_.CreateICmpSGE(y, splat(y0)), body_.CreateICmpSLT(y, splat(y1)));
    return body_.CreateAnd(inX, inY);
  }
  // Byte offsets y * pitch + x * 16 of eight texels.
  Value* Offsets(Value* x, Value* y, Value* pitch) {
    return body_.CreateAdd(body_.CreateMul(y, body_.CreateVectorSplat(kWidth, pitch)), body_.CreateShl(x, SplatI(4)));
  }
  // The components `want` of eight texels at base + offsets (<8 x i32> bytes, not negative), one
  // vector each.
  void LoadTexels(Value* base, Value* offsets, const bool want[4], Value* out[4]) {
    int wanted = 0;
    for (int c = 0; c < 4; ++c) wanted += want[c];
    std::vector<Value*> at;
    for (int i = 0; i < kWidth; ++i)
      at.push_back(body_.CreateGEP(i8_, base, body_.CreateZExt(body_.CreateExtractElement(offsets, static_cast<uint64_t>(i)), i64_)));
    if (wanted <= 2) {
      for (int c = 0; c < 4; ++c) {
        if (!want[c]) continue;
        Value* lanes = llvm::UndefValue::get(v8f_);
        for (int i = 0; i < kWidth; ++i) {
          Value* p = body_.CreateBitCast(body_.CreateConstInBoundsGEP1_64(i8_, at[static_cast<size_t>(i)], 4 * c), f32p_);
          lanes = body_.CreateInsertElement(lanes, body_.CreateAlignedLoad(f32_, p, llvm::Align(4)), static_cast<uint64_t>(i));
        }
        out[c] = lanes;
      }
      return;
    }
    std::vector<Value*> texels;
    for (int i = 0; i < kWidth; ++i)
      texels.push_back(body_.CreateAlignedLoad(v4f_, body_.CreateBitCast(at[static_cast<size_t>(i)], v4f_->getPointerTo()), llvm::Align(4)));
    Transpose(texels, want, out);
  }
  // As LoadTexels, with <8 x i64> offsets.
  void LoadTexels64(Value* base, Value* offsets, const bool want[4], Value* out[4]) {
    std::vector<Value*> texels;
    for (int i = 0; i < kWidth; ++i) {
      Value* at = body_.CreateGEP(i8_, base, body_.CreateExtractElement(offsets, static_cast<uint64_t>(i)));
      texels.push_back(body_.CreateAlignedLoad(v4f_, body_.CreateBitCast(at, v4f_->getPointerTo()), llvm::Align(4)));
    }
    Transpose(texels, want, out);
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
    Value* low01 = shuffle(pairs[0], pairs[1], {0, 8, 1, 9, 4, 12, 5, 13});
    Value* high01 = shuffle(pairs[0], pairs[1], {2, 10, 3, 11, 6, 14, 7, 15});
    Value* low23 = shuffle(pairs[2], pairs[3], {0, 8, 1, 9, 4, 12, 5, 13});
    Value* high23 = shuffle(pairs[2], pairs[3], {2, 10, 3, 11, 6, 14, 7, 15});
    if (want[0]) out[0] = shuffle(low01, low23, {0, 1, 8, 9, 4, 5, 12, 13});
    if (want[1]) out[1] = shuffle(low01, low23, {2, 3, 10, 11, 6, 7, 14, 15});
    if (want[2]) out[2] = shuffle(high01, high23, {0, 1, 8, 9, 4, 5, 12, 13});
    if (want[3]) out[3] = shuffle(high01, high23, {2, 3, 10, 11, 6, 7, 14, 15});
  }

  // A fetch of float texels in place, as the sampler would fetch them.
  void EmitTexels(int f) {
    const FetchNode& fetch = plan_.fetches[static_cast<size_t>(f)];
    bool want[4];
    for (int c = 0; c < 4; ++c) want[c] = fetch.out[c] >= 0;
    Value* u = Get(fetch.coord[0]);
    Value* v = Get(fetch.coord[1]);
    Value* bits = LevelField(f, offsetof(FloatTexelLevel, bits), i8p_);
    Value* pitch = LevelField(f, offsetof(FloatTexelLevel, pitch), i32_);
    Value* width = LevelField(f, offsetof(FloatTexelLevel, width), i32_);
    Value* height = LevelField(f, offsetof(FloatTexelLevel, height), i32_);
    Value* lastX = entry_.CreateSub(width, entry_.getInt32(1));
    Value* lastY = entry_.CreateSub(height, entry_.getInt32(1));
    Value* widthF = body_.CreateVectorSplat(kWidth, body_.CreateSIToFP(width, f32_));
    Value* heightF = body_.CreateVectorSplat(kWidth, body_.CreateSIToFP(height, f32_));
    Value* out[4] = {nullptr, nullptr, nullptr, nullptr};
    if ((linear_ >> f) & 1u) {
      EmitBilinear(u, v, bits, pitch, lastX, lastY, widthF, heightF, want, out);
    } else {
      EmitNearest(f, u, v, bits, pitch, lastX, lastY, widthF, heightF, want, out);
    }
    for (int c = 0; c < 4; ++c)
      if (want[c]) lanes_[fetch.out[c]] = out[c];
  }

  void EmitNearest(int f, Value* u, Value* v, Value* bits, Value* pitch, Value* lastX, Value* lastY, Value* widthF,
                   Value* heightF, const bool want[4], Value* out[4]) {
    Value* x = ClampedIndex(body_.CreateFMul(u, widthF), lastX);
    Value* y = ClampedIndex(body_.CreateFMul(v, heightF), lastY);
    auto field = [&](size_t offset) { return LevelField(f, offset, i32_); };
    Value* copyX0 = field(offsetof(FloatTexelLevel, copyX0));
    Value* copyY0 = field(offsetof(FloatTexelLevel, copyY0));
    Value* inCopy = InRect(x, y, copyX0, copyY0, field(offsetof(FloatTexelLevel, copyX1)), field(offsetof(FloatTexelLevel, copyY1)));
    // Outside the copy but in another worker's part of the guarded rectangle: noted for the run.
    Value* outOfBand = LevelField(f, offsetof(FloatTexelLevel, outOfBand), i8p_);
    Value* inGuard = InRect(x, y, field(offsetof(FloatTexelLevel, guardX0)), field(offsetof(FloatTexelLevel, guardY0)),
                            field(offsetof(FloatTexelLevel, guardX1)), field(offsetof(FloatTexelLevel, guardY1)));
    Value* inBand = InRect(x, y, field(offsetof(FloatTexelLevel, bandX0)), field(offsetof(FloatTexelLevel, bandY0)),
                           field(offsetof(FloatTexelLevel, bandX1)), field(offsetof(FloatTexelLevel, bandY1)));
    Value* laneIndex = body_.CreateAdd(body_.CreateVectorSplat(kWidth, body_.CreateShl(block_, 3)),
                                       llvm::ConstantDataVector::get(context_, llvm::ArrayRef<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    Value* used = body_.CreateICmpSLT(laneIndex, body_.CreateVectorSplat(kWidth, count_));
    Value* outside = body_.CreateAnd(body_.CreateAnd(body_.CreateNot(inCopy), inGuard), body_.CreateAnd(body_.CreateNot(inBand), used));
    Value* any = body_.CreateICmpNE(body_.CreateBitCast(outside, i8_), body_.getInt8(0));
    Value* note = body_.CreateAnd(any, body_.CreateICmpNE(outOfBand, llvm::ConstantPointerNull::get(llvm::cast<llvm::PointerType>(i8p_))));
    llvm::BasicBlock* noting = llvm::BasicBlock::Create(context_, "note", function_);
    llvm::BasicBlock* noted = llvm::BasicBlock::Create(context_, "noted", function_);
    body_.CreateCondBr(note, noting, noted);
    body_.SetInsertPoint(noting);
    body_.CreateStore(body_.getInt8(1), outOfBand);
    body_.CreateBr(noted);
    body_.SetInsertPoint(noted);
    // Each lane's texel in the copy or in the level: one base for the whole block when its lanes
    // are all in the copy or all outside it (a line's are), else one base per lane.
    Value* copyBits = LevelField(f, offsetof(FloatTexelLevel, copyBits), i8p_);
    Value* copyPitch = field(offsetof(FloatTexelLevel, copyPitch));
    Value* copyMask = body_.CreateBitCast(inCopy, i8_);
    Value* allIn = body_.CreateICmpEQ(copyMask, body_.getInt8(0xFF));
    Value* oneBase = body_.CreateOr(allIn, body_.CreateICmpEQ(copyMask, body_.getInt8(0)));
    llvm::BasicBlock* single = llvm::BasicBlock::Create(context_, "one_base", function_);
    llvm::BasicBlock* mixed = llvm::BasicBlock::Create(context_, "bases", function_);
    llvm::BasicBlock* done = llvm::BasicBlock::Create(context_, "fetched", function_);
    body_.CreateCondBr(oneBase, single, mixed);
    Value* singleOut[4] = {nullptr, nullptr, nullptr, nullptr};
    Value* mixedOut[4] = {nullptr, nullptr, nullptr, nullptr};
    body_.SetInsertPoint(single);
    {
      auto choose = [&](Value* inside, Value* outside) { return body_.CreateSelect(allIn, inside, outside); };
      Value* rx = choose(body_.CreateSub(x, body_.CreateVectorSplat(kWidth, copyX0)), x);
      Value* ry = choose(body_.CreateSub(y, body_.CreateVectorSplat(kWidth, copyY0)), y);
      LoadTexels(choose(copyBits, bits), Offsets(rx, ry, choose(copyPitch, pitch)), want, singleOut);
    }
    llvm::BasicBlock* singleEnd = body_.GetInsertBlock();
    body_.CreateBr(done);
    body_.SetInsertPoint(mixed);
    {
      Value* inLevel = Offsets(x, y, pitch);
      Value* inCopyOffsets = Offsets(body_.CreateSub(x, body_.CreateVectorSplat(kWidth, copyX0)),
                                     body_.CreateSub(y, body_.CreateVectorSplat(kWidth, copyY0)), copyPitch);
      // Offsets from the level's bits, the copy's lanes moved by the distance between the two.
      Value* delta = body_.CreateSub(body_.CreatePtrToInt(copyBits, i64_), body_.CreatePtrToInt(bits, i64_));
      auto* v8l = llvm::FixedVectorType::get(i64_, kWidth);
      Value* offsets = body_.CreateAdd(body_.CreateSExt(body_.CreateSelect(inCopy, inCopyOffsets, inLevel), v8l),
                                       body_.CreateSelect(inCopy, body_.CreateVectorSplat(kWidth, delta), llvm::Constant::getNullValue(v8l)));
      LoadTexels64(bits, offsets, want, mixedOut);
    }
    llvm::BasicBlock* mixedEnd = body_.GetInsertBlock();
    body_.CreateBr(done);
    body_.SetInsertPoint(done);
    for (int c = 0; c < 4; ++c) {
      if (!want[c]) continue;
      llvm::PHINode* phi = body_.CreatePHI(v8f_, 2);
      phi->addIncoming(singleOut[c], singleEnd);
      phi->addIncoming(mixedOut[c], mixedEnd);
      out[c] = phi;
    }
  }

  void EmitBilinear(Value* u, Value* v, Value* bits, Value* pitch, Value* lastX, Value* lastY, Value* widthF, Value* heightF,
                    const bool want[4], Value* out[4]) {
    // texels::Sample2DWith's footprint and weights, clamped addressing.
    Value* fu = body_.CreateFSub(body_.CreateFMul(u, widthF), SplatF(0.5f));
    Value* fv = body_.CreateFSub(body_.CreateFMul(v, heightF), SplatF(0.5f));
    Value* x0 = FloorToInt(fu);
    Value* y0 = FloorToInt(fv);
    auto weight = [&](Value* f, Value* i) {
      Value* a = body_.CreateFSub(f, body_.CreateSIToFP(i, v8f_));
      Value* sane = body_.CreateAnd(body_.CreateFCmpOGE(a, SplatF(0.0f)), body_.CreateFCmpOLE(a, SplatF(1.0f)));
      return body_.CreateSelect(sane, a, SplatF(0.0f));
    };
    Value* ax = weight(fu, x0);
    Value* ay = weight(fv, y0);
    Value* ix0 = Clamp(x0, lastX);
    Value* ix1 = Clamp(body_.CreateAdd(x0, SplatI(1)), lastX);
    Value* iy0 = Clamp(y0, lastY);
    Value* iy1 = Clamp(body_.CreateAdd(y0, SplatI(1)), lastY);
    Value* a00 = Offsets(ix0, iy0, pitch);
    Value* a10 = Offsets(ix1, iy0, pitch);
    Value* a01 = Offsets(ix0, iy1, pitch);
    Value* a11 = Offsets(ix1, iy1, pitch);
    auto texel = [&](Value* offsets, int i) {
      Value* at = body_.CreateGEP(i8_, bits, body_.CreateZExt(body_.CreateExtractElement(offsets, static_cast<uint64_t>(i)), i64_));
      return body_.CreateAlignedLoad(v4f_, body_.CreateBitCast(at, v4f_->getPointerTo()), llvm::Align(4));
    };
    // Lane by lane on its four channels: across, then down (texels::BlendInside's order).
    std::vector<Value*> blended;
    for (int i = 0; i < kWidth; ++i) {
      Value* wx = body_.CreateVectorSplat(4, body_.CreateExtractElement(ax, static_cast<uint64_t>(i)));
      Value* wy = body_.CreateVectorSplat(4, body_.CreateExtractElement(ay, static_cast<uint64_t>(i)));
      Value* t00 = texel(a00, i);
      Value* t10 = texel(a10, i);
      Value* t01 = texel(a01, i);
      Value* t11 = texel(a11, i);
      Value* top = body_.CreateFAdd(t00, body_.CreateFMul(wx, body_.CreateFSub(t10, t00)));
      Value* bottom = body_.CreateFAdd(t01, body_.CreateFMul(wx, body_.CreateFSub(t11, t01)));
      blended.push_back(body_.CreateFAdd(top, body_.CreateFMul(wy, body_.CreateFSub(bottom, top))));
    }
    Transpose(blended, want, out);
  }

  llvm::LLVMContext& context_;
  llvm::Module& module_;
  const Plan& plan_;
  const Staging& staging_;
  uint32_t linear_;
  FetchCallback fetchCallback_;
  LaneOpCallback laneOpCallback_;
  llvm::Type *f32_, *i32_, *i64_, *i8_, *i8p_, *f32p_;
  llvm::FixedVectorType *v8f_, *v8i_, *v4f_;
  IRBuilder<> entry_, body_;
  llvm::Function* function_ = nullptr;
  Value* frame_ = nullptr;
  Value *inputs_ = nullptr, *outputs_ = nullptr, *arrays_ = nullptr, *values_ = nullptr, *levels_ = nullptr;
  Value *count_ = nullptr, *blocks_ = nullptr;
  Value* offset_ = nullptr;  // the loop's first lane, as i64
  Value* block_ = nullptr;   // the loop's block index
  std::map<int, Value*> uniforms_, lanes_;
};

}  // namespace

std::unique_ptr<llvm::Module> BuildKernel(llvm::LLVMContext& context, const llvm::DataLayout& layout, const Plan& plan,
                                          const Staging& staging, uint32_t linear, const std::string& name,
                                          FetchCallback fetch, LaneOpCallback laneOp) {
  auto module = std::make_unique<llvm::Module>(name, context);
  module->setDataLayout(layout);
  KernelBuilder builder(context, *module, plan, staging, linear, fetch, laneOp);
  builder.Build(name);
  return module;
}

}  // namespace scanblur::shader::jit
