// The typed intermediate form: a flat list of scalar instructions over numbered slots, each slot
// one value per lane. Integers and booleans are held as floats (whole numbers, 0 or 1), as the
// shader models 1 to 3 hold them. Control flow is predication plus loops with lane masks.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/direct3d9/shader_program.h"

namespace scanblur::shader {

enum class Op : uint8_t {
  // Lane-wise arithmetic: dst = f(a, b, c).
  Mov, Add, Sub, Mul, Div, Mad, Neg, Abs, Min, Max, Floor, Ceil, Frac, Trunc, Round, Sqrt, Rsqrt, Rcp,
  Exp, Exp2, Log, Log2, Log10, Pow, Sin, Cos, Tan, Asin, Acos, Atan, Atan2, Sinh, Cosh, Tanh, Fmod, Saturate,
  Sign, Lt, Le, Eq, Ne, And, Or, Not, Select, ToInt, IDiv, IMod, BitAnd, BitOr, BitXor, BitNot, Shl, Shr, ShrU,
  IsNan, IsInf, IsFinite,
  // Data: reg / comp name the register and component.
  Input,        // dst = inputs[reg][comp]
  Output,       // outputs[reg][comp] = a
  ConstF,       // dst = float constant c[reg].comp
  ConstI,       // dst = integer constant i[reg].comp
  ConstB,       // dst = boolean constant b[reg]
  GatherConst,  // dst = c[reg + clamp(a, 0, count - 1) * stride].comp
  Ddx, Ddy,     // dst = derivative of a across the 2x2 quad (0 without quads)
  Sample,       // samples[aux]
  Kill,         // killed where a != 0
  // Control: target is an instruction index.
  JumpIfNone,   // if no lane has a != 0, continue at target
  LoopBack,     // lanes with a != 0 spend one iteration of their budget (a = 0 when spent); continue at target
};

constexpr int kOpCount = static_cast<int>(Op::LoopBack) + 1;

// Ops whose lanes are a pure function of their operands.
inline bool IsLaneWise(Op op) {
  switch (op) {
    case Op::Input: case Op::Output: case Op::ConstF: case Op::ConstI: case Op::ConstB: case Op::GatherConst:
    case Op::Ddx: case Op::Ddy: case Op::Sample: case Op::Kill: case Op::JumpIfNone: case Op::LoopBack:
      return false;
    default:
      return true;
  }
}

struct Operand {
  int slot = -1;  // -1: the constant `value`
  float value = 0;
  static Operand Const(float v) { return Operand{-1, v}; }
  static Operand Slot(int s) { return Operand{s, 0}; }
  bool IsConst() const { return slot < 0; }
  bool IsConst(float v) const { return slot < 0 && value == v; }
  bool Same(const Operand& o) const {
    return slot == o.slot && (slot >= 0 || std::memcmp(&value, &o.value, sizeof value) == 0);
  }
};

struct Instr {
  Op op = Op::Mov;
  int dst = -1;
  Operand a, b, c;
  int reg = 0, comp = 0, count = 0, stride = 0, target = 0, aux = 0;
};

struct SampleOp {
  int sampler = 0;
  SampleKind kind = SampleKind::Tex2D;
  LodMode lodMode = LodMode::Implicit;
  bool projected = false;
  Operand coord[4];
  bool hasCoord[4] = {false, false, false, false};
  Operand lod;
  bool hasLod = false;
  Operand ddx[3], ddy[3];
  int derivatives = 0;      // components with derivatives given in ddx / ddy (gradient fetches)
  int quadDerivatives = 0;  // implicit level of detail: components whose derivatives the executor
                            // takes across the quad when the batch has quads
  int out[4] = {-1, -1, -1, -1};
};

struct IrProgram {
  std::vector<Instr> code;
  std::vector<SampleOp> samples;
  int slotCount = 0;
};

// Iterations a lane may spend in loops over one run, so that every program ends.
constexpr float kLaneLoopBudget = 65536.0f;

// Scalar semantics of the arithmetic operations, shared by constant folding and the executor so
// that a folded value is the value the executor would compute.
namespace ops {

inline float ToInt(float x) {
  if (!(x == x)) return 0.0f;
  if (x >= 2147483520.0f) return 2147483520.0f;
  if (x <= -2147483648.0f) return -2147483648.0f;
  return std::trunc(x);
}
inline int32_t AsInt(float x) { return static_cast<int32_t>(ToInt(x)); }
inline float FromInt(int64_t v) { return static_cast<float>(v); }
inline float Bool(bool b) { return b ? 1.0f : 0.0f; }
inline float Saturate(float x) { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }
inline float Sign(float x) { return x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f); }
inline float Min(float a, float b) { return b < a ? b : a; }
inline float Max(float a, float b) { return a < b ? b : a; }
inline float IDiv(float a, float b) {
  int64_t x = AsInt(a), y = AsInt(b);
  return y == 0 ? 0.0f : FromInt(x / y);
}
inline float IMod(float a, float b) {
  int64_t x = AsInt(a), y = AsInt(b);
  return y == 0 ? 0.0f : FromInt(x % y);
}
inline float BitAnd(float a, float b) { return FromInt(AsInt(a) & AsInt(b)); }
inline float BitOr(float a, float b) { return FromInt(AsInt(a) | AsInt(b)); }
inline float BitXor(float a, float b) { return FromInt(AsInt(a) ^ AsInt(b)); }
inline float BitNot(float a) { return FromInt(~AsInt(a)); }
inline float Shl(float a, float b) {
  uint32_t v = static_cast<uint32_t>(AsInt(a)) << (static_cast<uint32_t>(AsInt(b)) & 31u);
  return FromInt(static_cast<int32_t>(v));
}
inline float Shr(float a, float b) { return FromInt(AsInt(a) >> (static_cast<uint32_t>(AsInt(b)) & 31u)); }
inline float ShrU(float a, float b) {
  return FromInt(static_cast<uint32_t>(AsInt(a)) >> (static_cast<uint32_t>(AsInt(b)) & 31u));
}
inline float Round(float x) { return std::nearbyint(x); }
inline float Rsqrt(float x) { return 1.0f / std::sqrt(x); }
inline float Frac(float x) { return x - std::floor(x); }

// One lane of a lane-wise op; false for ops that are not lane-wise.
inline bool Evaluate(Op op, float a, float b, float c, float* out) {
  switch (op) {
    case Op::Mov: *out = a; return true;
    case Op::Add: *out = a + b; return true;
    case Op::Sub: *out = a - b; return true;
    case Op::Mul: *out = a * b; return true;
    case Op::Div: *out = a / b; return true;
    case Op::Mad: *out = a * b + c; return true;
    case Op::Neg: *out = -a; return true;
    case Op::Abs: *out = std::fabs(a); return true;
    case Op::Min: *out = Min(a, b); return true;
    case Op::Max: *out = Max(a, b); return true;
    case Op::Floor: *out = std::floor(a); return true;
    case Op::Ceil: *out = std::ceil(a); return true;
    case Op::Frac: *out = Frac(a); return true;
    case Op::Trunc: *out = std::trunc(a); return true;
    case Op::Round: *out = Round(a); return true;
    case Op::Sqrt: *out = std::sqrt(a); return true;
    case Op::Rsqrt: *out = Rsqrt(a); return true;
    case Op::Rcp: *out = 1.0f / a; return true;
    case Op::Exp: *out = std::exp(a); return true;
    case Op::Exp2: *out = std::exp2(a); return true;
    case Op::Log: *out = std::log(a); return true;
    case Op::Log2: *out = std::log2(a); return true;
    case Op::Log10: *out = std::log10(a); return true;
    case Op::Pow: *out = std::pow(a, b); return true;
    case Op::Sin: *out = std::sin(a); return true;
    case Op::Cos: *out = std::cos(a); return true;
    case Op::Tan: *out = std::tan(a); return true;
    case Op::Asin: *out = std::asin(a); return true;
    case Op::Acos: *out = std::acos(a); return true;
    case Op::Atan: *out = std::atan(a); return true;
    case Op::Atan2: *out = std::atan2(a, b); return true;
    case Op::Sinh: *out = std::sinh(a); return true;
    case Op::Cosh: *out = std::cosh(a); return true;
    case Op::Tanh: *out = std::tanh(a); return true;
    case Op::Fmod: *out = std::fmod(a, b); return true;
    case Op::Saturate: *out = Saturate(a); return true;
    case Op::Sign: *out = Sign(a); return true;
    case Op::Lt: *out = Bool(a < b); return true;
    case Op::Le: *out = Bool(a <= b); return true;
    case Op::Eq: *out = Bool(a == b); return true;
    case Op::Ne: *out = Bool(a != b); return true;
    case Op::And: *out = Bool(a != 0.0f && b != 0.0f); return true;
    case Op::Or: *out = Bool(a != 0.0f || b != 0.0f); return true;
    case Op::Not: *out = Bool(a == 0.0f); return true;
    case Op::Select: *out = a != 0.0f ? b : c; return true;
    case Op::ToInt: *out = ToInt(a); return true;
    case Op::IDiv: *out = IDiv(a, b); return true;
    case Op::IMod: *out = IMod(a, b); return true;
    case Op::BitAnd: *out = BitAnd(a, b); return true;
    case Op::BitOr: *out = BitOr(a, b); return true;
    case Op::BitXor: *out = BitXor(a, b); return true;
    case Op::BitNot: *out = BitNot(a); return true;
    case Op::Shl: *out = Shl(a, b); return true;
    case Op::Shr: *out = Shr(a, b); return true;
    case Op::ShrU: *out = ShrU(a, b); return true;
    case Op::IsNan: *out = Bool(std::isnan(a)); return true;
    case Op::IsInf: *out = Bool(std::isinf(a)); return true;
    case Op::IsFinite: *out = Bool(std::isfinite(a)); return true;
    default: return false;
  }
}

// Operands an op reads: 1, 2 or 3 of a, b, c.
inline int OperandCount(Op op) {
  switch (op) {
    case Op::Add: case Op::Sub: case Op::Mul: case Op::Div: case Op::Min: case Op::Max: case Op::Pow:
    case Op::Atan2: case Op::Fmod: case Op::Lt: case Op::Le: case Op::Eq: case Op::Ne: case Op::And: case Op::Or:
    case Op::IDiv: case Op::IMod: case Op::BitAnd: case Op::BitOr: case Op::BitXor: case Op::Shl: case Op::Shr:
    case Op::ShrU:
      return 2;
    case Op::Mad: case Op::Select:
      return 3;
    case Op::Input: case Op::ConstF: case Op::ConstI: case Op::ConstB: case Op::Sample:
      return 0;
    default:
      return 1;
  }
}

}  // namespace ops
}  // namespace scanblur::shader
