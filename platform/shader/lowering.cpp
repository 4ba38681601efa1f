#include "platform/shader/lowering.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "platform/shader/checker.h"
#include "platform/shader/optimizer.h"

namespace scanblur::shader {

bool ParseProfile(const std::string& profile, ShaderStage* stage, DWORD* version) {
  static const struct {
    const char* name;
    bool pixel;
    int major, minor;
  } kProfiles[] = {{"vs_1_1", false, 1, 1}, {"vs_2_0", false, 2, 0}, {"vs_2_a", false, 2, 1}, {"vs_3_0", false, 3, 0},
                   {"ps_1_1", true, 1, 1},  {"ps_1_2", true, 1, 2},  {"ps_1_3", true, 1, 3},  {"ps_1_4", true, 1, 4},
                   {"ps_2_0", true, 2, 0},  {"ps_2_a", true, 2, 1},  {"ps_2_b", true, 2, 1},  {"ps_3_0", true, 3, 0}};
  for (const auto& p : kProfiles) {
    if (profile == p.name) {
      *stage = p.pixel ? ShaderStage::Pixel : ShaderStage::Vertex;
      *version = p.pixel ? D3DPS_VERSION(p.major, p.minor) : D3DVS_VERSION(p.major, p.minor);
      return true;
    }
  }
  return false;
}

void UniformLayout(const Type& type, bool rowMajor, std::vector<std::pair<int, int>>* layout, int* registers) {
  int elements = type.arraySize > 0 ? type.arraySize : 1;
  Type element = type.Element();
  int base = 0;
  for (int e = 0; e < elements; ++e) {
    if (element.base == BaseType::Struct && element.structInfo) {
      for (const StructMember& member : element.structInfo->members) {
        std::vector<std::pair<int, int>> inner;
        int used = 0;
        UniformLayout(member.type, member.rowMajor || rowMajor, &inner, &used);
        for (auto& rc : inner) layout->push_back({rc.first + base, rc.second});
        base += used;
      }
    } else if (element.IsMatrix()) {
      for (int r = 0; r < element.rows; ++r)
        for (int c = 0; c < element.cols; ++c) layout->push_back(rowMajor ? std::make_pair(base + r, c) : std::make_pair(base + c, r));
      base += rowMajor ? element.rows : element.cols;
    } else if (element.IsNumeric()) {
      for (int c = 0; c < element.cols; ++c) layout->push_back({base, c});
      base += 1;
    } else {
      layout->push_back({base, 0});
      base += 1;
    }
  }
  *registers = base;
}

namespace {

constexpr int kMaxUnroll = 256;
constexpr size_t kMaxInstructions = 1 << 18;
constexpr int kMaxInlineDepth = 64;
// Statements and expressions lowered, unrolled copies included: bounds the time of folded loops.
constexpr size_t kMaxWork = 1 << 21;

struct LowerError {};

// A value flattened to scalar components; sampler-typed values name their global instead.
struct Value {
  std::vector<Operand> c;
  int sampler = -1;
};

// Where an assignment goes: the variable and, per alternative (one unless indexed dynamically),
// the condition under which it applies and the components it writes.
struct LValue {
  int symbol = -1;
  struct Alternative {
    Operand when;
    std::vector<int> comps;
  };
  std::vector<Alternative> alternatives;
  Type type;
};

struct Frame {
  const FunctionDecl* function;
  std::vector<Operand> result;
  Operand returned;  // lanes that returned
};

struct Loop {
  Operand continued;
};

struct Semantic {
  BYTE usage;
  BYTE index;
};

bool ParseSemantic(const std::string& text, bool pixel, bool output, Semantic* s) {
  std::string upper;
  for (char ch : text) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  size_t end = upper.size();
  while (end > 0 && std::isdigit(static_cast<unsigned char>(upper[end - 1]))) --end;
  std::string name = upper.substr(0, end);
  int index = end < upper.size() ? std::atoi(upper.c_str() + end) : 0;
  if (index > 15) return false;
  static const std::map<std::string, BYTE> kUsages = {
      {"POSITION", D3DDECLUSAGE_POSITION}, {"SV_POSITION", D3DDECLUSAGE_POSITION}, {"BLENDWEIGHT", D3DDECLUSAGE_BLENDWEIGHT},
      {"BLENDINDICES", D3DDECLUSAGE_BLENDINDICES}, {"NORMAL", D3DDECLUSAGE_NORMAL}, {"PSIZE", D3DDECLUSAGE_PSIZE},
      {"TEXCOORD", D3DDECLUSAGE_TEXCOORD}, {"TANGENT", D3DDECLUSAGE_TANGENT}, {"BINORMAL", D3DDECLUSAGE_BINORMAL},
      {"TESSFACTOR", D3DDECLUSAGE_TESSFACTOR}, {"POSITIONT", D3DDECLUSAGE_POSITIONT}, {"COLOR", D3DDECLUSAGE_COLOR},
      {"SV_TARGET", D3DDECLUSAGE_COLOR}, {"FOG", D3DDECLUSAGE_FOG}, {"DEPTH", D3DDECLUSAGE_DEPTH},
      {"SV_DEPTH", D3DDECLUSAGE_DEPTH}, {"SAMPLE", D3DDECLUSAGE_SAMPLE}, {"VPOS", D3DDECLUSAGE_POSITION},
      {"VFACE", kUsageFace}};
  auto found = kUsages.find(name);
  if (found == kUsages.end()) return false;
  BYTE usage = found->second;
  if (output) {
    if (pixel) {
      if (!((usage == D3DDECLUSAGE_COLOR && index < 4) || (usage == D3DDECLUSAGE_DEPTH && index == 0))) return false;
    } else {
      bool ok = (usage == D3DDECLUSAGE_POSITION && index == 0) || (usage == D3DDECLUSAGE_COLOR && index < 2) ||
                (usage == D3DDECLUSAGE_TEXCOORD && index < 8) || (usage == D3DDECLUSAGE_FOG && index == 0) ||
                (usage == D3DDECLUSAGE_PSIZE && index == 0);
      if (!ok) return false;
    }
  } else if (pixel) {
    bool ok = (usage == D3DDECLUSAGE_COLOR && index < 2) || (usage == D3DDECLUSAGE_TEXCOORD && index < 8) ||
              usage == D3DDECLUSAGE_POSITION || usage == kUsageFace || usage == D3DDECLUSAGE_FOG;
    if (!ok) return false;
  } else if (usage == kUsageFace) {
    return false;
  }
  s->usage = usage;
  s->index = static_cast<BYTE>(index);
  return true;
}

class Lowerer {
 public:
  Lowerer(const Program& program, Diagnostics* diagnostics) : program_(program), diagnostics_(diagnostics) {
    frames_.reserve(kMaxInlineDepth + 4);
  }

  // Builder with folding.
  int NewSlot() { return ir_.slotCount++; }

  void Append(const Instr& instr) {
    if (ir_.code.size() >= kMaxInstructions) Fail(at_, "program too large");
    ir_.code.push_back(instr);
  }

  Operand Emit(Op op, Operand a, Operand b = Operand::Const(0), Operand c = Operand::Const(0)) {
    Operand folded;
    if (FoldInstruction(op, a, b, c, &folded)) return folded;
    // The same operation on the same operands gives the same slot (temporaries are written once;
    // the table is forgotten wherever a slot is written again or control flow joins).
    Key key{op, {a.slot, b.slot, c.slot}, {Bits(a), Bits(b), Bits(c)}};
    auto seen = available_.find(key);
    if (seen != available_.end()) return Operand::Slot(seen->second);
    Instr instr;
    instr.op = op;
    instr.a = a;
    instr.b = b;
    instr.c = c;
    instr.dst = NewSlot();
    Append(instr);
    available_[key] = instr.dst;
    return Operand::Slot(instr.dst);
  }

  struct Key {
    Op op;
    int slots[3];
    uint32_t values[3];
    bool operator<(const Key& o) const {
      if (op != o.op) return op < o.op;
      for (int i = 0; i < 3; ++i) {
        if (slots[i] != o.slots[i]) return slots[i] < o.slots[i];
        if (values[i] != o.values[i]) return values[i] < o.values[i];
      }
      return false;
    }
  };
  static uint32_t Bits(const Operand& o) {
    uint32_t bits = 0;
    if (o.IsConst()) std::memcpy(&bits, &o.value, sizeof bits);
    return bits;
  }

  Operand EmitPrologue(Op op, int reg, int comp, int dst = -1) {
    Instr instr;
    instr.op = op;
    instr.reg = reg;
    instr.comp = comp;
    instr.dst = dst >= 0 ? dst : NewSlot();
    prologue_.push_back(instr);
    return Operand::Slot(instr.dst);
  }

  void MovTo(int dst, Operand value) {
    if (value.slot == dst) return;
    available_.clear();
    Instr instr;
    instr.op = Op::Mov;
    instr.a = value;
    instr.dst = dst;
    Append(instr);
  }

  [[noreturn]] void Fail(const SourceLocation& at, const std::string& text) {
    if (diagnostics_) diagnostics_->Error(at, text);
    throw LowerError{};
  }

  // Predicate helpers.
  Operand And(Operand a, Operand b) { return Emit(Op::And, a, b); }
  Operand Or(Operand a, Operand b) { return Emit(Op::Or, a, b); }
  Operand Not(Operand a) { return Emit(Op::Not, a); }
  Operand Select(Operand p, Operand a, Operand b) { return Emit(Op::Select, p, a, b); }

  // Conversions between numeric types of flattened values.
  Operand ConvertScalar(Operand v, BaseType from, BaseType to) {
    if (from == to) return v;
    if (to == BaseType::Bool) return Emit(Op::Ne, v, Operand::Const(0));
    if ((to == BaseType::Int || to == BaseType::Uint) && from == BaseType::Float) return Emit(Op::ToInt, v);
    return v;
  }

  Value Convert(const Value& v, const Type& from, const Type& to) {
    if (from.IsError() || to.IsError()) return v;
    if (SameType(from, to) || !to.IsNumeric() || !from.IsNumeric()) {
      if (to.IsStruct() && from.IsScalar()) return Broadcast(v.c[0], from.base, to);
      if (to.IsArray() && from.IsScalar()) return Broadcast(v.c[0], from.base, to);
      return v;
    }
    Value out;
    int n = to.Components();
    if (from.Components() == 1) {
      Operand s = ConvertScalar(v.c[0], from.base, to.base);
      out.c.assign(static_cast<size_t>(n), s);
      return out;
    }
    if (from.IsMatrix() && to.IsMatrix()) {
      for (int r = 0; r < to.rows; ++r)
        for (int c = 0; c < to.cols; ++c)
          out.c.push_back(ConvertScalar(v.c[static_cast<size_t>(r * from.cols + c)], from.base, to.base));
      return out;
    }
    for (int i = 0; i < n && i < static_cast<int>(v.c.size()); ++i)
      out.c.push_back(ConvertScalar(v.c[static_cast<size_t>(i)], from.base, to.base));
    return out;
  }

  // A scalar spread over every slot of a type (casts of 0 to a struct, ...).
  Value Broadcast(Operand s, BaseType from, const Type& to) {
    Value out;
    std::vector<BaseType> bases;
    SlotBases(to, &bases);
    for (BaseType b : bases) out.c.push_back(ConvertScalar(s, from, b));
    return out;
  }

  static void SlotBases(const Type& t, std::vector<BaseType>* bases) {
    int elements = t.arraySize > 0 ? t.arraySize : 1;
    for (int e = 0; e < elements; ++e) {
      if (t.base == BaseType::Struct && t.structInfo) {
        for (const StructMember& m : t.structInfo->members) SlotBases(m.type, bases);
      } else {
        for (int i = 0; i < t.Element().SlotCount(); ++i) bases->push_back(t.base);
      }
    }
  }

  Value Zero(const Type& t) {
    Value v;
    v.c.assign(static_cast<size_t>(t.SlotCount()), Operand::Const(0));
    return v;
  }

  // Variables.
  const Symbol& Sym(int symbol) const { return program_.symbols[static_cast<size_t>(symbol)]; }

  std::vector<Operand>& Binding(int symbol, const SourceLocation& at) {
    auto found = vars_.find(symbol);
    if (found == vars_.end()) {
      const Symbol& s = Sym(symbol);
      if (s.IsUniformGlobal()) return Uniform(symbol, at);
      Fail(at, "'" + s.name + "' is not available here");
    }
    return found->second;
  }

  // Uniform globals: loaded once in the prologue from the registers allocated for them.
  std::vector<Operand>& Uniform(int symbol, const SourceLocation& at) {
    auto cached = uniforms_.find(symbol);
    if (cached != uniforms_.end()) return cached->second;
    const Symbol& s = Sym(symbol);
    if (!s.type.IsNumeric() && !(s.type.base == BaseType::Struct) && !(s.type.IsArray() && s.type.base <= BaseType::Float))
      Fail(at, "'" + s.name + "' cannot be read in a shader");
    std::vector<std::pair<int, int>> layout;
    int registers = 0;
    UniformLayout(s.type, s.decl->rowMajor || rowMajorDefault_, &layout, &registers);
    UniformBinding binding = AllocateUniform(symbol, registers, at);
    Op op = binding.set == RegisterSet::Float ? Op::ConstF : binding.set == RegisterSet::Int ? Op::ConstI : Op::ConstB;
    std::vector<Operand> values;
    std::vector<BaseType> bases;
    SlotBases(s.type, &bases);
    for (size_t k = 0; k < layout.size(); ++k) {
      Operand v = EmitPrologue(op, binding.reg + layout[k].first, layout[k].second);
      values.push_back(v);
    }
    return uniforms_[symbol] = values;
  }

  UniformBinding AllocateUniform(int symbol, int registers, const SourceLocation& at) {
    for (const UniformBinding& b : out_->uniforms)
      if (b.symbol == symbol) return b;
    const Symbol& s = Sym(symbol);
    UniformBinding b{symbol, RegisterSet::Float, -1, registers};
    const std::string& reg = s.decl->registerName;
    if (!reg.empty()) {
      char kind = static_cast<char>(std::tolower(static_cast<unsigned char>(reg[0])));
      int index = std::atoi(reg.c_str() + 1);
      if ((kind == 'c' || kind == 'i' || kind == 'b') && index >= 0 && index < 4096) {
        b.set = kind == 'c' ? RegisterSet::Float : kind == 'i' ? RegisterSet::Int : RegisterSet::Bool;
        b.reg = index;
      } else if (kind != 's' && kind != 't') {
        Fail(s.decl->at, "invalid register '" + reg + "' for '" + s.name + "'");
      }
    }
    if (b.reg < 0) {
      // The lowest run of free float registers not bound explicitly by any uniform.
      int candidate = 0;
      while (true) {
        bool clash = false;
        for (const auto& used : reservedFloat_) {
          if (candidate < used.first + used.second && used.first < candidate + registers) {
            candidate = used.first + used.second;
            clash = true;
          }
        }
        for (const UniformBinding& other : out_->uniforms) {
          if (other.set == RegisterSet::Float && candidate < other.reg + other.regCount && other.reg < candidate + registers) {
            candidate = other.reg + other.regCount;
            clash = true;
          }
        }
        if (!clash) break;
      }
      b.reg = candidate;
    }
    if (b.reg + registers > 8192) Fail(at, "too many constants");
    out_->uniforms.push_back(b);
    return b;
  }

  int SamplerRegister(int symbol, const SourceLocation& at) {
    for (const SamplerBinding& b : out_->samplers)
      if (b.symbol == symbol) return b.reg;
    const Symbol& s = Sym(symbol);
    int limit = out_->stage == ShaderStage::Pixel ? 16 : 4;
    int reg = -1;
    const std::string& name = s.decl->registerName;
    if (!name.empty() && (name[0] == 's' || name[0] == 'S')) reg = std::atoi(name.c_str() + 1);
    if (reg < 0) {
      reg = 0;
      bool clash = true;
      while (clash) {
        clash = false;
        for (const SamplerBinding& b : out_->samplers)
          if (b.reg == reg) clash = true;
        for (int r : reservedSamplers_)
          if (r == reg) clash = true;
        if (clash) ++reg;
      }
    }
    if (reg >= limit) Fail(at, "too many samplers for this profile");
    out_->samplers.push_back({symbol, reg});
    return reg;
  }

  void ReserveExplicitRegisters() {
    for (const Symbol& s : program_.symbols) {
      if (!s.IsUniformGlobal() || s.decl->registerName.empty()) continue;
      const std::string& reg = s.decl->registerName;
      char kind = static_cast<char>(std::tolower(static_cast<unsigned char>(reg[0])));
      int index = std::atoi(reg.c_str() + 1);
      if (kind == 'c') {
        std::vector<std::pair<int, int>> layout;
        int registers = 0;
        UniformLayout(s.type, s.decl->rowMajor || rowMajorDefault_, &layout, &registers);
        reservedFloat_.push_back({index, registers});
      }
      if (kind == 's') reservedSamplers_.push_back(index);
    }
  }

  // Expressions.
  Value Eval(const Expr& e) {
    at_ = e.at;
    if (++work_ > kMaxWork) Fail(e.at, "program too complex");
    switch (e.kind) {
      case ExprKind::Literal: {
        if (e.type.base == BaseType::String) Fail(e.at, "strings cannot be used in a shader");
        Value v;
        v.c.push_back(Operand::Const(static_cast<float>(e.value)));
        return v;
      }
      case ExprKind::Name: {
        const Symbol& s = Sym(e.symbol);
        if (s.type.IsSampler()) {
          Value v;
          auto bound = samplerParams_.find(e.symbol);
          v.sampler = bound != samplerParams_.end() ? bound->second : e.symbol;
          if (Sym(v.sampler).kind != SymbolKind::Global) Fail(e.at, "sampler '" + s.name + "' is not bound");
          return v;
        }
        if (s.type.IsTexture() || s.type.base == BaseType::String) Fail(e.at, "'" + s.name + "' cannot be read in a shader");
        Value v;
        v.c = Binding(e.symbol, e.at);
        return v;
      }
      case ExprKind::Unary: {
        Value a = Convert(Eval(*e.args[0]), e.args[0]->type, e.type.WithBase(e.op == "!" ? e.args[0]->type.base : e.type.base));
        Value out;
        for (Operand x : a.c) {
          if (e.op == "-") out.c.push_back(Emit(Op::Neg, x));
          else if (e.op == "!") out.c.push_back(Emit(Op::Eq, x, Operand::Const(0)));
          else if (e.op == "~") out.c.push_back(Emit(Op::BitNot, x));
          else out.c.push_back(x);
        }
        return out;
      }
      case ExprKind::Binary:
        return EvalBinary(e);
      case ExprKind::Assign:
        return EvalAssign(e);
      case ExprKind::Ternary: {
        Operand c = Condition(*e.args[0]);
        Value a = Convert(Eval(*e.args[1]), e.args[1]->type, e.type);
        Value b = Convert(Eval(*e.args[2]), e.args[2]->type, e.type);
        if (a.sampler >= 0) return c.IsConst() ? (c.value != 0 ? a : b) : a;
        Value out;
        for (size_t i = 0; i < a.c.size(); ++i) out.c.push_back(Select(c, a.c[i], b.c[i]));
        return out;
      }
      case ExprKind::Call:
        if (e.function) return CallFunction(e);
        return EvalIntrinsic(e);
      case ExprKind::Constructor: {
        Value out;
        for (const auto& a : e.args) {
          Value v = Eval(*a);
          for (Operand x : v.c) out.c.push_back(ConvertScalar(x, a->type.base, e.castType.base));
        }
        if (out.c.size() == 1 && e.castType.Components() > 1) out.c.assign(static_cast<size_t>(e.castType.Components()), out.c[0]);
        return out;
      }
      case ExprKind::Cast: {
        Value v = Eval(*e.args[0]);
        const Type& from = e.args[0]->type;
        const Type& to = e.castType;
        if (from.IsNumeric() && to.IsNumeric() && from.Components() > 1 && from.Components() != to.Components() &&
            !(from.IsMatrix() && to.IsMatrix())) {
          Value out;
          for (int i = 0; i < to.Components(); ++i) out.c.push_back(ConvertScalar(v.c[static_cast<size_t>(i)], from.base, to.base));
          return out;
        }
        return Convert(v, from, to);
      }
      case ExprKind::Member: {
        Value base = Eval(*e.args[0]);
        const Type& t = e.args[0]->type;
        Value out;
        if (t.IsStruct()) {
          int offset = t.structInfo->MemberOffset(e.memberIndex);
          int count = e.type.SlotCount();
          out.c.assign(base.c.begin() + offset, base.c.begin() + offset + count);
          return out;
        }
        for (int i = 0; i < e.swizzleCount; ++i) out.c.push_back(base.c[static_cast<size_t>(ComponentIndex(t, e.swizzle[i]))]);
        return out;
      }
      case ExprKind::Index:
        return EvalIndex(e);
      case ExprKind::PreIncrement:
      case ExprKind::PostIncrement: {
        LValue target = ResolveLValue(*e.args[0]);
        Value old = Eval(*e.args[0]);
        Value updated;
        for (Operand x : old.c) updated.c.push_back(Emit(e.op == "++" ? Op::Add : Op::Sub, x, Operand::Const(1)));
        Write(target, updated);
        return e.kind == ExprKind::PreIncrement ? updated : old;
      }
      default:
        Fail(e.at, "expression cannot be used in a shader");
    }
  }

  static int ComponentIndex(const Type& t, int swizzle) {
    if (t.IsMatrix()) return (swizzle / 4) * t.cols + swizzle % 4;
    if (t.IsScalar()) return 0;
    return swizzle;
  }

  Operand Condition(const Expr& e) {
    Value v = Eval(e);
    return ConvertScalar(v.c[0], e.type.base, BaseType::Bool);
  }

  Value EvalBinary(const Expr& e) {
    if (e.op == ",") {
      Eval(*e.args[0]);
      return Eval(*e.args[1]);
    }
    const Type& common = e.castType;
    Value a = Convert(Eval(*e.args[0]), e.args[0]->type, common);
    Value b = Convert(Eval(*e.args[1]), e.args[1]->type, common);
    return Arithmetic(e.op, common, a, b, e.at);
  }

  Value Arithmetic(const std::string& op, const Type& type, const Value& a, const Value& b, const SourceLocation& at) {
    bool integer = type.base == BaseType::Int || type.base == BaseType::Uint;
    Value out;
    size_t n = std::min(a.c.size(), b.c.size());
    for (size_t i = 0; i < n; ++i) {
      Operand x = a.c[i], y = b.c[i];
      Operand r;
      if (op == "+") r = Emit(Op::Add, x, y);
      else if (op == "-") r = Emit(Op::Sub, x, y);
      else if (op == "*") r = Emit(Op::Mul, x, y);
      else if (op == "/") r = integer ? Emit(Op::IDiv, x, y) : Emit(Op::Div, x, y);
      else if (op == "%") r = integer ? Emit(Op::IMod, x, y) : Emit(Op::Fmod, x, y);
      else if (op == "<") r = Emit(Op::Lt, x, y);
      else if (op == ">") r = Emit(Op::Lt, y, x);
      else if (op == "<=") r = Emit(Op::Le, x, y);
      else if (op == ">=") r = Emit(Op::Le, y, x);
      else if (op == "==") r = Emit(Op::Eq, x, y);
      else if (op == "!=") r = Emit(Op::Ne, x, y);
      else if (op == "&&") r = Emit(Op::And, x, y);
      else if (op == "||") r = Emit(Op::Or, x, y);
      else if (op == "&") r = Emit(Op::BitAnd, x, y);
      else if (op == "|") r = Emit(Op::BitOr, x, y);
      else if (op == "^") r = Emit(Op::BitXor, x, y);
      else if (op == "<<") r = Emit(Op::Shl, x, y);
      else if (op == ">>") r = Emit(type.base == BaseType::Uint ? Op::ShrU : Op::Shr, x, y);
      else Fail(at, "unsupported operator '" + op + "'");
      out.c.push_back(r);
    }
    return out;
  }

  Value EvalAssign(const Expr& e) {
    LValue target = ResolveLValue(*e.args[0]);
    const Type& targetType = e.args[0]->type;
    Value value;
    if (e.args[1]->kind == ExprKind::InitList) {
      value = InitList(*e.args[1], targetType);
    } else if (e.op == "=") {
      value = Convert(Eval(*e.args[1]), e.args[1]->type, targetType);
    } else {
      const Type& common = e.castType;
      Value old = Convert(Eval(*e.args[0]), targetType, common);
      Value rhs = Convert(Eval(*e.args[1]), e.args[1]->type, common);
      value = Convert(Arithmetic(e.op.substr(0, e.op.size() - 1), common, old, rhs, e.at), common, targetType);
    }
    Write(target, value);
    return value;
  }

  // Flattens a {list} into the slots of `type` (one scalar fills every slot).
  Value InitList(const Expr& list, const Type& type) {
    std::vector<Operand> scalars;
    std::vector<BaseType> sourceBases;
    Flatten(list, &scalars, &sourceBases);
    std::vector<BaseType> bases;
    SlotBases(type, &bases);
    Value out;
    if (scalars.size() == 1) {
      for (BaseType b : bases) out.c.push_back(ConvertScalar(scalars[0], sourceBases[0], b));
      return out;
    }
    if (scalars.size() != bases.size()) Fail(list.at, "initialiser does not match " + type.Name());
    for (size_t i = 0; i < bases.size(); ++i) out.c.push_back(ConvertScalar(scalars[i], sourceBases[i], bases[i]));
    return out;
  }

  void Flatten(const Expr& list, std::vector<Operand>* scalars, std::vector<BaseType>* bases) {
    for (const auto& item : list.args) {
      if (item->kind == ExprKind::InitList) {
        Flatten(*item, scalars, bases);
        continue;
      }
      Value v = Eval(*item);
      std::vector<BaseType> itemBases;
      SlotBases(item->type, &itemBases);
      for (size_t i = 0; i < v.c.size(); ++i) {
        scalars->push_back(v.c[i]);
        bases->push_back(i < itemBases.size() ? itemBases[i] : item->type.base);
      }
    }
  }

  Value EvalIndex(const Expr& e) {
    const Type& t = e.args[0]->type;
    Value index = Eval(*e.args[1]);
    Operand i = ConvertScalar(index.c[0], e.args[1]->type.base, BaseType::Int);
    int elements = t.IsArray() ? t.arraySize : t.IsMatrix() ? t.rows : t.cols;
    int stride = e.type.SlotCount();
    // Uniform arrays indexed at run time read the registers directly.
    const Expr& base = *e.args[0];
    if (!i.IsConst() && t.IsArray() && base.kind == ExprKind::Name && Sym(base.symbol).IsUniformGlobal() &&
        !vars_.count(base.symbol) && e.type.IsNumeric()) {
      const Symbol& s = Sym(base.symbol);
      std::vector<std::pair<int, int>> layout;
      int registers = 0;
      UniformLayout(s.type, s.decl->rowMajor || rowMajorDefault_, &layout, &registers);
      UniformBinding binding = AllocateUniform(base.symbol, registers, e.at);
      if (binding.set != RegisterSet::Float) Fail(e.at, "indexed integer or boolean constants are not supported");
      int regsPerElement = registers / t.arraySize;
      Value out;
      for (int k = 0; k < stride; ++k) {
        Instr instr;
        instr.op = Op::GatherConst;
        instr.dst = NewSlot();
        instr.a = i;
        instr.reg = binding.reg + layout[static_cast<size_t>(k)].first;
        instr.comp = layout[static_cast<size_t>(k)].second;
        instr.count = t.arraySize;
        instr.stride = regsPerElement;
        Append(instr);
        out.c.push_back(Operand::Slot(instr.dst));
      }
      return out;
    }
    Value whole = Eval(base);
    Value out;
    if (i.IsConst()) {
      int k = std::clamp(static_cast<int>(ops::ToInt(i.value)), 0, elements - 1);
      if (t.IsVector() || t.IsScalar()) return Value{{whole.c[static_cast<size_t>(k)]}, -1};
      out.c.assign(whole.c.begin() + k * stride, whole.c.begin() + (k + 1) * stride);
      return out;
    }
    // A run-time index into a value: select among the elements.
    if (t.IsScalar()) return whole;
    for (int comp = 0; comp < stride; ++comp) {
      Operand r = whole.c[static_cast<size_t>(comp)];
      for (int k = 1; k < elements; ++k) {
        Operand hit = Emit(Op::Eq, i, Operand::Const(static_cast<float>(k)));
        r = Select(hit, whole.c[static_cast<size_t>(k * stride + comp)], r);
      }
      out.c.push_back(r);
    }
    return out;
  }

  LValue ResolveLValue(const Expr& e) {
    at_ = e.at;
    switch (e.kind) {
      case ExprKind::Name: {
        LValue lv;
        lv.symbol = e.symbol;
        lv.type = e.type;
        std::vector<int> comps;
        for (int k = 0; k < e.type.SlotCount(); ++k) comps.push_back(k);
        lv.alternatives.push_back({Operand::Const(1), comps});
        if (!vars_.count(e.symbol)) Fail(e.at, "'" + e.name + "' cannot be assigned here");
        return lv;
      }
      case ExprKind::Member: {
        LValue base = ResolveLValue(*e.args[0]);
        const Type& t = e.args[0]->type;
        for (auto& alt : base.alternatives) {
          std::vector<int> comps;
          if (t.IsStruct()) {
            int offset = t.structInfo->MemberOffset(e.memberIndex);
            for (int k = 0; k < e.type.SlotCount(); ++k) comps.push_back(alt.comps[static_cast<size_t>(offset + k)]);
          } else {
            for (int k = 0; k < e.swizzleCount; ++k) comps.push_back(alt.comps[static_cast<size_t>(ComponentIndex(t, e.swizzle[k]))]);
          }
          alt.comps = comps;
        }
        base.type = e.type;
        return base;
      }
      case ExprKind::Index: {
        LValue base = ResolveLValue(*e.args[0]);
        const Type& t = e.args[0]->type;
        Value index = Eval(*e.args[1]);
        Operand i = ConvertScalar(index.c[0], e.args[1]->type.base, BaseType::Int);
        int elements = t.IsArray() ? t.arraySize : t.IsMatrix() ? t.rows : t.cols;
        int stride = e.type.SlotCount();
        LValue out;
        out.symbol = base.symbol;
        out.type = e.type;
        for (auto& alt : base.alternatives) {
          for (int k = 0; k < elements; ++k) {
            Operand hit = i.IsConst() ? Operand::Const(std::clamp(static_cast<int>(ops::ToInt(i.value)), 0, elements - 1) == k ? 1.0f : 0.0f)
                                      : Emit(Op::Eq, i, Operand::Const(static_cast<float>(k)));
            if (hit.IsConst(0)) continue;
            std::vector<int> comps(alt.comps.begin() + k * stride, alt.comps.begin() + (k + 1) * stride);
            out.alternatives.push_back({And(alt.when, hit), comps});
          }
        }
        return out;
      }
      default:
        Fail(e.at, "expression is not assignable");
    }
  }

  void Write(const LValue& target, const Value& value) {
    std::vector<Operand>& binding = vars_[target.symbol];
    for (const auto& alt : target.alternatives) {
      Operand p = And(pred_, alt.when);
      if (p.IsConst(0)) continue;
      for (size_t k = 0; k < alt.comps.size() && k < value.c.size(); ++k) {
        Operand& slot = binding[static_cast<size_t>(alt.comps[k])];
        slot = Select(p, value.c[k], slot);
      }
    }
  }

  // User functions, inlined.
  Value CallFunction(const Expr& call) {
    const FunctionDecl* f = call.function->definition ? call.function->definition : call.function;
    if (!f->body) Fail(call.at, "function '" + f->name + "' has no body");
    if (static_cast<int>(frames_.size()) >= kMaxInlineDepth) Fail(call.at, "calls nested too deeply");
    std::vector<LValue> outs(f->params.size());
    std::vector<std::pair<int, std::vector<Operand>>> bindings;
    std::vector<std::pair<int, int>> samplerBindings;
    for (size_t i = 0; i < f->params.size(); ++i) {
      const VarDecl& p = *f->params[i];
      if (p.type.IsSampler()) {
        Value v = i < call.args.size() ? Eval(*call.args[i]) : Value{};
        if (v.sampler < 0) Fail(call.at, "sampler argument is not a sampler");
        samplerBindings.push_back({p.symbol, v.sampler});
        continue;
      }
      Value v;
      if (i < call.args.size()) {
        if (p.out) outs[i] = ResolveLValue(*call.args[i]);
        if (p.in) v = Convert(Eval(*call.args[i]), call.args[i]->type, p.type);
        else v = Zero(p.type);
      } else {
        v = Convert(Eval(*p.init), p.init->type, p.type);
      }
      bindings.push_back({p.symbol, v.c});
    }
    for (auto& b : bindings) vars_[b.first] = b.second;
    for (auto& s : samplerBindings) samplerParams_[s.first] = s.second;
    Frame frame{f, Zero(f->returnType).c, Operand::Const(0)};
    frames_.push_back(frame);
    Operand saved = pred_;
    LowerStmt(*f->body);
    pred_ = saved;
    Value result;
    result.c = frames_.back().result;
    frames_.pop_back();
    for (size_t i = 0; i < f->params.size(); ++i) {
      const VarDecl& p = *f->params[i];
      if (!p.out || i >= call.args.size()) continue;
      Value v;
      v.c = vars_[p.symbol];
      Write(outs[i], Convert(v, p.type, call.args[i]->type));
    }
    return result;
  }

  // Statements.
  void LowerStmt(const Stmt& s) {
    if (pred_.IsConst(0)) return;  // no lane reaches it
    if (++work_ > kMaxWork) Fail(s.at, "program too complex");
    at_ = s.at;
    switch (s.kind) {
      case StmtKind::Block:
        for (const auto& child : s.body) LowerStmt(*child);
        break;
      case StmtKind::Declaration:
        for (const auto& v : s.decls) {
          Value value = v->init ? (v->init->kind == ExprKind::InitList ? InitList(*v->init, v->type)
                                                                        : Convert(Eval(*v->init), v->init->type, v->type))
                                : Zero(v->type);
          vars_[v->symbol] = value.c;
        }
        break;
      case StmtKind::Expression:
        Eval(*s.value);
        break;
      case StmtKind::If: {
        Operand c = Condition(*s.cond);
        Operand entry = pred_;
        int exitsBefore = exits_;
        pred_ = And(entry, c);
        LowerStmt(*s.then);
        Operand afterThen = pred_;
        pred_ = And(entry, Not(c));
        if (s.otherwise) LowerStmt(*s.otherwise);
        Operand afterElse = pred_;
        pred_ = exits_ == exitsBefore ? entry : Or(afterThen, afterElse);
        break;
      }
      case StmtKind::For:
      case StmtKind::While:
      case StmtKind::DoWhile:
        LowerLoop(s);
        break;
      case StmtKind::Break:
        ++exits_;
        pred_ = Operand::Const(0);
        break;
      case StmtKind::Continue:
        ++exits_;
        loops_.back().continued = Or(loops_.back().continued, pred_);
        pred_ = Operand::Const(0);
        break;
      case StmtKind::Return: {
        ++exits_;
        Frame& frame = frames_.back();
        if (s.value) {
          Value v = Convert(Eval(*s.value), s.value->type, frame.function->returnType);
          for (size_t k = 0; k < frame.result.size() && k < v.c.size(); ++k) frame.result[k] = Select(pred_, v.c[k], frame.result[k]);
        }
        frame.returned = Or(frame.returned, pred_);
        pred_ = Operand::Const(0);
        break;
      }
      case StmtKind::Discard:
        if (out_->stage != ShaderStage::Pixel) Fail(s.at, "discard needs a pixel shader");
        Kill(pred_);
        break;
      case StmtKind::Empty:
        break;
    }
  }

  void Kill(Operand when) {
    out_->usesDiscard = true;
    Instr instr;
    instr.op = Op::Kill;
    instr.a = when;
    Append(instr);
  }

  static bool HasSideEffects(const Expr& e) {
    if (e.kind == ExprKind::Assign || e.kind == ExprKind::PreIncrement || e.kind == ExprKind::PostIncrement) return true;
    if (e.kind == ExprKind::Call && (e.function || e.intrinsic == Intrinsic::Clip || e.intrinsic == Intrinsic::Sincos ||
                                     e.intrinsic == Intrinsic::Modf || e.intrinsic == Intrinsic::Frexp))
      return true;
    for (const auto& a : e.args)
      if (HasSideEffects(*a)) return true;
    return false;
  }

  // Symbols a statement may assign, through called functions too.
  void CollectAssigned(const Stmt& s, std::set<int>* symbols, std::set<const FunctionDecl*>* seen) {
    for (const auto& child : s.body) CollectAssigned(*child, symbols, seen);
    for (const auto& d : s.decls)
      if (d->init) CollectAssigned(*d->init, symbols, seen);
    for (const Stmt* child : {s.init.get(), s.then.get(), s.otherwise.get()})
      if (child) CollectAssigned(*child, symbols, seen);
    for (const Expr* e : {s.cond.get(), s.step.get(), s.value.get()})
      if (e) CollectAssigned(*e, symbols, seen);
  }

  // A return of the function being lowered (returns inside called functions are theirs).
  static bool ContainsReturn(const Stmt& s) {
    if (s.kind == StmtKind::Return) return true;
    for (const auto& child : s.body)
      if (ContainsReturn(*child)) return true;
    for (const Stmt* child : {s.init.get(), s.then.get(), s.otherwise.get()})
      if (child && ContainsReturn(*child)) return true;
    return false;
  }

  static int RootSymbol(const Expr& e) {
    if (e.kind == ExprKind::Name) return e.symbol;
    if ((e.kind == ExprKind::Member || e.kind == ExprKind::Index) && !e.args.empty()) return RootSymbol(*e.args[0]);
    return -1;
  }

  void CollectAssigned(const Expr& e, std::set<int>* symbols, std::set<const FunctionDecl*>* seen) {
    if (e.kind == ExprKind::Assign || e.kind == ExprKind::PreIncrement || e.kind == ExprKind::PostIncrement)
      symbols->insert(RootSymbol(*e.args[0]));
    if (e.kind == ExprKind::Call) {
      if (e.function) {
        const FunctionDecl* f = e.function->definition ? e.function->definition : e.function;
        for (size_t i = 0; i < f->params.size() && i < e.args.size(); ++i)
          if (f->params[i]->out) symbols->insert(RootSymbol(*e.args[i]));
        if (f->body && seen->insert(f).second) CollectAssigned(*f->body, symbols, seen);
      } else {
        for (size_t i = 1; i < e.args.size(); ++i)
          if (e.intrinsic == Intrinsic::Sincos || e.intrinsic == Intrinsic::Modf || e.intrinsic == Intrinsic::Frexp)
            symbols->insert(RootSymbol(*e.args[i]));
      }
    }
    for (const auto& a : e.args) CollectAssigned(*a, symbols, seen);
  }

  void LowerLoop(const Stmt& s) {
    if (s.kind == StmtKind::For && s.init) LowerStmt(*s.init);
    Operand entry = pred_;
    loops_.push_back(Loop{Operand::Const(0)});
    Operand returnedBefore = frames_.back().returned;
    Operand alive = entry;
    auto iterate = [&]() {
      pred_ = alive;
      LowerStmt(*s.then);
      pred_ = Or(pred_, loops_.back().continued);
      loops_.back().continued = Operand::Const(0);
      if (s.step && !pred_.IsConst(0)) Eval(*s.step);
      alive = pred_;
    };
    // A do-while runs its body once before the first test; then it is a while loop.
    if (s.kind == StmtKind::DoWhile) iterate();
    bool canUnroll = !(s.cond && HasSideEffects(*s.cond));
    bool finished = false;
    for (int iteration = 0;; ++iteration) {
      if (alive.IsConst(0)) {
        finished = true;
        break;
      }
      if (!canUnroll) break;
      if (s.cond) {
        pred_ = alive;
        Operand c = Condition(*s.cond);
        if (!c.IsConst()) break;
        if (c.value == 0) {
          finished = true;
          break;
        }
      }
      if (iteration >= kMaxUnroll || ir_.code.size() > kMaxInstructions / 2) break;
      iterate();
    }
    if (!finished) LowerDynamicLoop(s, alive);
    loops_.pop_back();
    Operand returned = frames_.back().returned;
    pred_ = returned.Same(returnedBefore) ? entry : And(entry, Not(returned));
  }

  // The rest of a loop as a run-time loop: carried variables live in fixed slots, `mask` holds
  // the lanes still iterating.
  void LowerDynamicLoop(const Stmt& s, Operand alive) {
    std::set<int> assigned;
    std::set<const FunctionDecl*> seen;
    CollectAssigned(*s.then, &assigned, &seen);
    if (s.cond) CollectAssigned(*s.cond, &assigned, &seen);
    if (s.step) CollectAssigned(*s.step, &assigned, &seen);
    struct Carried {
      std::vector<Operand>* binding;
      std::vector<int> fixed;
    };
    std::vector<Carried> carried;
    auto carry = [&](std::vector<Operand>* binding) {
      Carried c{binding, {}};
      for (Operand& op : *binding) {
        int slot = NewSlot();
        MovTo(slot, op);
        op = Operand::Slot(slot);
        c.fixed.push_back(slot);
      }
      carried.push_back(c);
    };
    for (int symbol : assigned) {
      auto found = vars_.find(symbol);
      if (found != vars_.end()) carry(&found->second);
    }
    size_t frameIndex = frames_.size() - 1;
    // A return inside the loop changes the function's result and returned lanes: carry them too.
    bool returns = ContainsReturn(*s.then);
    int returnedSlot = -1;
    if (returns) {
      carry(&frames_[frameIndex].result);
      returnedSlot = NewSlot();
      MovTo(returnedSlot, frames_[frameIndex].returned);
      frames_[frameIndex].returned = Operand::Slot(returnedSlot);
    }
    int mask = NewSlot();
    MovTo(mask, alive);
    available_.clear();
    int top = static_cast<int>(ir_.code.size());
    if (s.cond) {
      pred_ = Operand::Slot(mask);
      Operand c = Condition(*s.cond);
      MovTo(mask, And(Operand::Slot(mask), c));
    }
    Instr leave;
    leave.op = Op::JumpIfNone;
    leave.a = Operand::Slot(mask);
    size_t leaveIndex = ir_.code.size();
    Append(leave);
    pred_ = Operand::Slot(mask);
    loops_.back().continued = Operand::Const(0);
    LowerStmt(*s.then);
    pred_ = Or(pred_, loops_.back().continued);
    loops_.back().continued = Operand::Const(0);
    if (s.step && !pred_.IsConst(0)) Eval(*s.step);
    if (returns) {
      Operand returned = frames_[frameIndex].returned;
      if (returned.slot != returnedSlot) MovTo(returnedSlot, returned);
      frames_[frameIndex].returned = Operand::Slot(returnedSlot);
    }
    for (Carried& c : carried) {
      for (size_t k = 0; k < c.fixed.size(); ++k) {
        Operand& op = (*c.binding)[k];
        if (op.slot != c.fixed[k]) MovTo(c.fixed[k], op);
        op = Operand::Slot(c.fixed[k]);
      }
    }
    MovTo(mask, pred_);
    Instr back;
    back.op = Op::LoopBack;
    back.a = Operand::Slot(mask);
    back.target = top;
    Append(back);
    ir_.code[leaveIndex].target = static_cast<int>(ir_.code.size());
    available_.clear();
  }

  // Intrinsics.
  Value Arg(const Expr& call, size_t i, const Type& to) { return Convert(Eval(*call.args[i]), call.args[i]->type, to); }
  Value Map(const Value& v, Op op) {
    Value out;
    for (Operand x : v.c) out.c.push_back(Emit(op, x));
    return out;
  }
  Value Map2(const Value& a, const Value& b, Op op) {
    Value out;
    for (size_t i = 0; i < a.c.size(); ++i) out.c.push_back(Emit(op, a.c[i], b.c[std::min(i, b.c.size() - 1)]));
    return out;
  }
  Operand Dot(const std::vector<Operand>& a, const std::vector<Operand>& b, size_t n) {
    Operand acc = Emit(Op::Mul, a[0], b[0]);
    for (size_t i = 1; i < n; ++i) acc = Emit(Op::Mad, a[i], b[i], acc);
    return acc;
  }
  Value Scalar(Operand x) { return Value{{x}, -1}; }

  Operand Determinant(const std::vector<Operand>& m, int n) {
    if (n == 1) return m[0];
    if (n == 2) return Emit(Op::Sub, Emit(Op::Mul, m[0], m[3]), Emit(Op::Mul, m[1], m[2]));
    Operand acc = Operand::Const(0);
    for (int c = 0; c < n; ++c) {
      std::vector<Operand> minor;
      for (int r = 1; r < n; ++r)
        for (int k = 0; k < n; ++k)
          if (k != c) minor.push_back(m[static_cast<size_t>(r * n + k)]);
      Operand term = Emit(Op::Mul, m[static_cast<size_t>(c)], Determinant(minor, n - 1));
      acc = c % 2 == 0 ? Emit(Op::Add, acc, term) : Emit(Op::Sub, acc, term);
    }
    return acc;
  }

  Value EvalIntrinsic(const Expr& e) {
    const Type& t = e.castType;
    switch (e.intrinsic) {
      case Intrinsic::Abs: return Map(Arg(e, 0, t), Op::Abs);
      case Intrinsic::Sign: return Map(Arg(e, 0, t), Op::Sign);
      case Intrinsic::Acos: return Map(Arg(e, 0, t), Op::Acos);
      case Intrinsic::Asin: return Map(Arg(e, 0, t), Op::Asin);
      case Intrinsic::Atan: return Map(Arg(e, 0, t), Op::Atan);
      case Intrinsic::Ceil: return Map(Arg(e, 0, t), Op::Ceil);
      case Intrinsic::Cos: return Map(Arg(e, 0, t), Op::Cos);
      case Intrinsic::Cosh: return Map(Arg(e, 0, t), Op::Cosh);
      case Intrinsic::Exp: return Map(Arg(e, 0, t), Op::Exp);
      case Intrinsic::Exp2: return Map(Arg(e, 0, t), Op::Exp2);
      case Intrinsic::Floor: return Map(Arg(e, 0, t), Op::Floor);
      case Intrinsic::Frac: return Map(Arg(e, 0, t), Op::Frac);
      case Intrinsic::Log: return Map(Arg(e, 0, t), Op::Log);
      case Intrinsic::Log10: return Map(Arg(e, 0, t), Op::Log10);
      case Intrinsic::Log2: return Map(Arg(e, 0, t), Op::Log2);
      case Intrinsic::Rcp: return Map(Arg(e, 0, t), Op::Rcp);
      case Intrinsic::Round: return Map(Arg(e, 0, t), Op::Round);
      case Intrinsic::Rsqrt: return Map(Arg(e, 0, t), Op::Rsqrt);
      case Intrinsic::Saturate: return Map(Arg(e, 0, t), Op::Saturate);
      case Intrinsic::Sin: return Map(Arg(e, 0, t), Op::Sin);
      case Intrinsic::Sinh: return Map(Arg(e, 0, t), Op::Sinh);
      case Intrinsic::Sqrt: return Map(Arg(e, 0, t), Op::Sqrt);
      case Intrinsic::Tan: return Map(Arg(e, 0, t), Op::Tan);
      case Intrinsic::Tanh: return Map(Arg(e, 0, t), Op::Tanh);
      case Intrinsic::Trunc: return Map(Arg(e, 0, t), Op::Trunc);
      case Intrinsic::IsFinite: return Map(Arg(e, 0, t), Op::IsFinite);
      case Intrinsic::IsInf: return Map(Arg(e, 0, t), Op::IsInf);
      case Intrinsic::IsNan: return Map(Arg(e, 0, t), Op::IsNan);
      case Intrinsic::Degrees: return Map2(Arg(e, 0, t), Scalar(Operand::Const(57.29577951308232f)), Op::Mul);
      case Intrinsic::Radians: return Map2(Arg(e, 0, t), Scalar(Operand::Const(0.017453292519943295f)), Op::Mul);
      case Intrinsic::Ddx:
      case Intrinsic::Ddy: {
        if (out_->stage != ShaderStage::Pixel) Fail(e.at, e.name + " needs a pixel shader");
        out_->usesDerivatives = true;
        return Map(Arg(e, 0, t), e.intrinsic == Intrinsic::Ddx ? Op::Ddx : Op::Ddy);
      }
      case Intrinsic::All:
      case Intrinsic::Any: {
        Value v = Eval(*e.args[0]);
        bool all = e.intrinsic == Intrinsic::All;
        Operand acc = Operand::Const(all ? 1.0f : 0.0f);
        for (Operand x : v.c) acc = Emit(all ? Op::And : Op::Or, acc, Emit(Op::Ne, x, Operand::Const(0)));
        return Scalar(acc);
      }
      case Intrinsic::Clip: {
        if (out_->stage != ShaderStage::Pixel) Fail(e.at, "clip needs a pixel shader");
        Value v = Arg(e, 0, t);
        Operand any = Operand::Const(0);
        for (Operand x : v.c) any = Or(any, Emit(Op::Lt, x, Operand::Const(0)));
        Kill(And(pred_, any));
        return Value{};
      }
      case Intrinsic::Min: return Map2(Arg(e, 0, t), Arg(e, 1, t), Op::Min);
      case Intrinsic::Max: return Map2(Arg(e, 0, t), Arg(e, 1, t), Op::Max);
      case Intrinsic::Atan2: return Map2(Arg(e, 0, t), Arg(e, 1, t), Op::Atan2);
      case Intrinsic::Fmod: return Map2(Arg(e, 0, t), Arg(e, 1, t), Op::Fmod);
      case Intrinsic::Pow: return Map2(Arg(e, 0, t), Arg(e, 1, t), Op::Pow);
      case Intrinsic::Step: return Map2(Arg(e, 0, t), Arg(e, 1, t), Op::Le);
      case Intrinsic::Ldexp: return Map2(Arg(e, 0, t), Map(Arg(e, 1, t), Op::Exp2), Op::Mul);
      case Intrinsic::Clamp: return Map2(Map2(Arg(e, 0, t), Arg(e, 1, t), Op::Max), Arg(e, 2, t), Op::Min);
      case Intrinsic::Lerp: {
        Value a = Arg(e, 0, t), b = Arg(e, 1, t), s = Arg(e, 2, t);
        Value out;
        for (size_t i = 0; i < a.c.size(); ++i) out.c.push_back(Emit(Op::Mad, s.c[i], Emit(Op::Sub, b.c[i], a.c[i]), a.c[i]));
        return out;
      }
      case Intrinsic::Mad: {
        Value a = Arg(e, 0, t), b = Arg(e, 1, t), c = Arg(e, 2, t);
        Value out;
        for (size_t i = 0; i < a.c.size(); ++i) out.c.push_back(Emit(Op::Mad, a.c[i], b.c[i], c.c[i]));
        return out;
      }
      case Intrinsic::Smoothstep: {
        Value a = Arg(e, 0, t), b = Arg(e, 1, t), x = Arg(e, 2, t);
        Value out;
        for (size_t i = 0; i < a.c.size(); ++i) {
          Operand s = Emit(Op::Saturate, Emit(Op::Div, Emit(Op::Sub, x.c[i], a.c[i]), Emit(Op::Sub, b.c[i], a.c[i])));
          Operand poly = Emit(Op::Sub, Operand::Const(3), Emit(Op::Mul, Operand::Const(2), s));
          out.c.push_back(Emit(Op::Mul, Emit(Op::Mul, s, s), poly));
        }
        return out;
      }
      case Intrinsic::Dot: {
        Value a = Arg(e, 0, t), b = Arg(e, 1, t);
        return Scalar(Dot(a.c, b.c, a.c.size()));
      }
      case Intrinsic::Length: {
        Value a = Arg(e, 0, t);
        return Scalar(Emit(Op::Sqrt, Dot(a.c, a.c, a.c.size())));
      }
      case Intrinsic::Distance: {
        Value d = Map2(Arg(e, 0, t), Arg(e, 1, t), Op::Sub);
        return Scalar(Emit(Op::Sqrt, Dot(d.c, d.c, d.c.size())));
      }
      case Intrinsic::Normalize: {
        Value a = Arg(e, 0, t);
        Operand inv = Emit(Op::Rsqrt, Dot(a.c, a.c, a.c.size()));
        return Map2(a, Scalar(inv), Op::Mul);
      }
      case Intrinsic::Cross: {
        Value a = Arg(e, 0, t), b = Arg(e, 1, t);
        Value out;
        for (int i = 0; i < 3; ++i) {
          size_t j = static_cast<size_t>((i + 1) % 3), k = static_cast<size_t>((i + 2) % 3);
          out.c.push_back(Emit(Op::Sub, Emit(Op::Mul, a.c[j], b.c[k]), Emit(Op::Mul, a.c[k], b.c[j])));
        }
        return out;
      }
      case Intrinsic::Reflect: {
        Value i = Arg(e, 0, t), n = Arg(e, 1, t);
        Operand d2 = Emit(Op::Mul, Operand::Const(2), Dot(i.c, n.c, i.c.size()));
        Value out;
        for (size_t k = 0; k < i.c.size(); ++k) out.c.push_back(Emit(Op::Sub, i.c[k], Emit(Op::Mul, d2, n.c[k])));
        return out;
      }
      case Intrinsic::Refract: {
        Value i = Arg(e, 0, t), n = Arg(e, 1, t);
        Operand eta = Convert(Eval(*e.args[2]), e.args[2]->type, Type::Scalar(BaseType::Float)).c[0];
        Operand d = Dot(n.c, i.c, i.c.size());
        Operand k = Emit(Op::Sub, Operand::Const(1),
                         Emit(Op::Mul, Emit(Op::Mul, eta, eta), Emit(Op::Sub, Operand::Const(1), Emit(Op::Mul, d, d))));
        Operand scale = Emit(Op::Add, Emit(Op::Mul, eta, d), Emit(Op::Sqrt, Emit(Op::Max, k, Operand::Const(0))));
        Operand ok = Emit(Op::Le, Operand::Const(0), k);
        Value out;
        for (size_t c = 0; c < i.c.size(); ++c) {
          Operand r = Emit(Op::Sub, Emit(Op::Mul, eta, i.c[c]), Emit(Op::Mul, scale, n.c[c]));
          out.c.push_back(Select(ok, r, Operand::Const(0)));
        }
        return out;
      }
      case Intrinsic::Faceforward: {
        Value n = Arg(e, 0, t), i = Arg(e, 1, t), ng = Arg(e, 2, t);
        Operand front = Emit(Op::Lt, Dot(i.c, ng.c, i.c.size()), Operand::Const(0));
        Value out;
        for (Operand x : n.c) out.c.push_back(Select(front, x, Emit(Op::Neg, x)));
        return out;
      }
      case Intrinsic::Lit: {
        Operand ndl = Arg(e, 0, t).c[0], ndh = Arg(e, 1, t).c[0], m = Arg(e, 2, t).c[0];
        Operand off = Or(Emit(Op::Lt, ndl, Operand::Const(0)), Emit(Op::Lt, ndh, Operand::Const(0)));
        Operand specular = Select(off, Operand::Const(0), Emit(Op::Pow, ndh, m));
        return Value{{Operand::Const(1), Emit(Op::Max, ndl, Operand::Const(0)), specular, Operand::Const(1)}, -1};
      }
      case Intrinsic::Determinant: {
        Value m = Arg(e, 0, t);
        return Scalar(Determinant(m.c, t.rows));
      }
      case Intrinsic::Transpose: {
        Value m = Eval(*e.args[0]);
        Value out;
        for (int c = 0; c < t.cols; ++c)
          for (int r = 0; r < t.rows; ++r) out.c.push_back(m.c[static_cast<size_t>(r * t.cols + c)]);
        return out;
      }
      case Intrinsic::Mul:
        return Mul(e);
      case Intrinsic::Sincos: {
        Value x = Arg(e, 0, t);
        LValue s = ResolveLValue(*e.args[1]);
        LValue c = ResolveLValue(*e.args[2]);
        Write(s, Convert(Map(x, Op::Sin), t, e.args[1]->type));
        Write(c, Convert(Map(x, Op::Cos), t, e.args[2]->type));
        return Value{};
      }
      case Intrinsic::Modf: {
        Value x = Arg(e, 0, t);
        LValue ip = ResolveLValue(*e.args[1]);
        Value whole = Map(x, Op::Trunc);
        Write(ip, Convert(whole, t, e.args[1]->type));
        return Map2(x, whole, Op::Sub);
      }
      case Intrinsic::Frexp: {
        Value x = Arg(e, 0, t);
        LValue ex = ResolveLValue(*e.args[1]);
        Value exponent, mantissa;
        for (Operand v : x.c) {
          Operand zero = Emit(Op::Eq, v, Operand::Const(0));
          Operand ep = Emit(Op::Add, Emit(Op::Floor, Emit(Op::Log2, Emit(Op::Abs, v))), Operand::Const(1));
          ep = Select(zero, Operand::Const(0), ep);
          exponent.c.push_back(ep);
          mantissa.c.push_back(Emit(Op::Mul, v, Emit(Op::Exp2, Emit(Op::Neg, ep))));
        }
        Write(ex, Convert(exponent, t, e.args[1]->type));
        return mantissa;
      }
      case Intrinsic::Texture:
        return Texture(e);
      case Intrinsic::None:
        break;
    }
    Fail(e.at, "unsupported intrinsic '" + e.name + "'");
  }

  Value Mul(const Expr& e) {
    const Type& ta = e.args[0]->type;
    const Type& tb = e.args[1]->type;
    BaseType base = e.type.base;
    Value a = Convert(Eval(*e.args[0]), ta, ta.WithBase(base));
    Value b = Convert(Eval(*e.args[1]), tb, tb.WithBase(base));
    if (ta.IsScalar() || tb.IsScalar()) {
      const Value& s = ta.IsScalar() ? a : b;
      const Value& v = ta.IsScalar() ? b : a;
      return Map2(v, s, Op::Mul);
    }
    if (ta.IsVector() && tb.IsVector()) return Scalar(Dot(a.c, b.c, std::min(a.c.size(), b.c.size())));
    Value out;
    if (ta.IsVector() && tb.IsMatrix()) {
      int k = std::min<int>(ta.cols, tb.rows);
      for (int c = 0; c < tb.cols; ++c) {
        Operand acc = Emit(Op::Mul, a.c[0], b.c[static_cast<size_t>(c)]);
        for (int i = 1; i < k; ++i) acc = Emit(Op::Mad, a.c[static_cast<size_t>(i)], b.c[static_cast<size_t>(i * tb.cols + c)], acc);
        out.c.push_back(acc);
      }
      return out;
    }
    if (ta.IsMatrix() && tb.IsVector()) {
      int k = std::min<int>(ta.cols, tb.cols);
      for (int r = 0; r < ta.rows; ++r) {
        Operand acc = Emit(Op::Mul, a.c[static_cast<size_t>(r * ta.cols)], b.c[0]);
        for (int i = 1; i < k; ++i) acc = Emit(Op::Mad, a.c[static_cast<size_t>(r * ta.cols + i)], b.c[static_cast<size_t>(i)], acc);
        out.c.push_back(acc);
      }
      return out;
    }
    int k = std::min<int>(ta.cols, tb.rows);
    for (int r = 0; r < ta.rows; ++r)
      for (int c = 0; c < tb.cols; ++c) {
        Operand acc = Emit(Op::Mul, a.c[static_cast<size_t>(r * ta.cols)], b.c[static_cast<size_t>(c)]);
        for (int i = 1; i < k; ++i)
          acc = Emit(Op::Mad, a.c[static_cast<size_t>(r * ta.cols + i)], b.c[static_cast<size_t>(i * tb.cols + c)], acc);
        out.c.push_back(acc);
      }
    return out;
  }

  Value Texture(const Expr& e) {
    TextureIntrinsic tex;
    FindTextureIntrinsic(e.name, &tex);
    Value sampler = Eval(*e.args[0]);
    if (sampler.sampler < 0) Fail(e.at, "'" + e.name + "' needs a sampler");
    SampleOp op;
    op.sampler = SamplerRegister(sampler.sampler, e.at);
    op.kind = tex.dim == TexDim::D1 ? SampleKind::Tex1D : tex.dim == TexDim::D2 ? SampleKind::Tex2D
              : tex.dim == TexDim::D3 ? SampleKind::Tex3D : SampleKind::Cube;
    int coords = tex.dim == TexDim::D1 ? 1 : tex.dim == TexDim::D2 ? 2 : 3;
    const Type& ct = e.args[1]->type;
    Value coord = Convert(Eval(*e.args[1]), ct, ct.WithBase(BaseType::Float));
    if (coord.c.size() == 1) coord.c.assign(4, coord.c[0]);
    for (int i = 0; i < coords; ++i) {
      op.coord[i] = coord.c[static_cast<size_t>(std::min<size_t>(static_cast<size_t>(i), coord.c.size() - 1))];
      op.hasCoord[i] = true;
    }
    bool pixel = out_->stage == ShaderStage::Pixel;
    bool gradient = tex.mode == TexMode::Grad || (tex.mode == TexMode::Plain && e.args.size() == 4);
    if (tex.mode == TexMode::Lod) {
      op.lodMode = LodMode::Explicit;
      op.lod = coord.c[3];
      op.hasLod = true;
    } else if (!pixel) {
      Fail(e.at, "'" + e.name + "' needs a pixel shader; vertex shaders sample with tex2Dlod");
    } else if (tex.mode == TexMode::Bias) {
      op.lodMode = LodMode::Bias;
      op.lod = coord.c[3];
      op.hasLod = true;
    } else if (gradient) {
      op.lodMode = LodMode::Gradient;
    } else {
      op.lodMode = LodMode::Implicit;
    }
    if (tex.mode == TexMode::Proj) {
      op.projected = true;
      op.coord[3] = coord.c[3];
      op.hasCoord[3] = true;
    }
    if (gradient) {
      Value dx = Eval(*e.args[2]), dy = Eval(*e.args[3]);
      for (int i = 0; i < coords; ++i) {
        op.ddx[i] = dx.c[std::min(static_cast<size_t>(i), dx.c.size() - 1)];
        op.ddy[i] = dy.c[std::min(static_cast<size_t>(i), dy.c.size() - 1)];
      }
      op.derivatives = coords;
    } else if (op.lodMode == LodMode::Implicit || op.lodMode == LodMode::Bias) {
      out_->usesDerivatives = true;
      op.quadDerivatives = coords;
    }
    Value out;
    for (int i = 0; i < 4; ++i) {
      op.out[i] = NewSlot();
      out.c.push_back(Operand::Slot(op.out[i]));
    }
    Instr instr;
    instr.op = Op::Sample;
    instr.aux = static_cast<int>(ir_.samples.size());
    ir_.samples.push_back(op);
    Append(instr);
    return out;
  }

  // Entry point.
  bool Run(const FunctionDecl& entry, const std::string& profile, const std::vector<const Expr*>& entryArgs,
           bool rowMajorDefault, const SourceLocation& at, LoweredShader* out) {
    out_ = out;
    rowMajorDefault_ = rowMajorDefault;
    at_ = at;
    try {
      if (!ParseProfile(profile, &out->stage, &out->version)) Fail(at, "invalid profile '" + profile + "'");
      const FunctionDecl* f = entry.definition ? entry.definition : &entry;
      if (!f->body) Fail(at, "function '" + f->name + "' has no body");
      ReserveExplicitRegisters();
      frames_.push_back(Frame{nullptr, {}, Operand::Const(0)});
      // Static globals start from their initialisers.
      for (const auto& g : program_.globals) {
        if (!g->isStatic || g->symbol < 0) continue;
        if (g->type.IsSampler() || g->type.IsTexture()) continue;
        at_ = g->at;
        Value v = g->init ? (g->init->kind == ExprKind::InitList ? InitList(*g->init, g->type)
                                                                  : Convert(Eval(*g->init), g->init->type, g->type))
                          : Zero(g->type);
        vars_[g->symbol] = v.c;
      }
      frames_.clear();
      bool pixel = out->stage == ShaderStage::Pixel;
      // Parameters: inputs by semantic, uniforms from the compile arguments.
      size_t argIndex = 0;
      std::vector<const VarDecl*> outParams;
      for (const auto& p : f->params) {
        if (p->isUniform) {
          if (argIndex >= entryArgs.size())
            Fail(p->at, "uniform parameter '" + p->name + "' needs a value in the compile statement");
          const Expr* arg = entryArgs[argIndex++];
          if (p->type.IsSampler()) {
            Value v = Eval(*arg);
            if (v.sampler < 0) Fail(arg->at, "sampler argument is not a sampler");
            samplerParams_[p->symbol] = v.sampler;
            continue;
          }
          vars_[p->symbol] = Convert(Eval(*arg), arg->type, p->type).c;
          continue;
        }
        if (p->in) {
          vars_[p->symbol] = InputValue(p->type, p->semantic, p->at, pixel).c;
        } else {
          vars_[p->symbol] = Zero(p->type).c;
        }
        if (p->out) outParams.push_back(p.get());
      }
      frames_.push_back(Frame{f, Zero(f->returnType).c, Operand::Const(0)});
      pred_ = Operand::Const(1);
      LowerStmt(*f->body);
      std::vector<Operand> result = frames_.back().result;
      frames_.pop_back();
      if (!f->returnType.IsVoid() && f->returnType.IsNumeric() && f->semantic.empty())
        Fail(f->at, "entry function '" + f->name + "' needs a semantic on its return value");
      if (!f->returnType.IsVoid()) StoreOutputs(f->returnType, f->semantic, result, 0, f->at, pixel);
      for (const VarDecl* p : outParams) StoreOutputs(p->type, p->semantic, vars_[p->symbol], 0, p->at, pixel);
      // Registers not written read 0, 0, 0, 1.
      for (size_t reg = 0; reg < outputWritten_.size(); ++reg)
        for (int comp = 0; comp < 4; ++comp)
          if (!outputWritten_[reg][static_cast<size_t>(comp)]) StoreOutput(static_cast<int>(reg), comp, Operand::Const(comp == 3 ? 1.0f : 0.0f));
    } catch (const LowerError&) {
      return false;
    }
    // The prologue (constant loads) runs first.
    std::vector<Instr> code = prologue_;
    int shift = static_cast<int>(prologue_.size());
    for (Instr instr : ir_.code) {
      if (instr.op == Op::JumpIfNone || instr.op == Op::LoopBack) instr.target += shift;
      code.push_back(instr);
    }
    ir_.code = std::move(code);
    out->ir = std::move(ir_);
    out->inputs = inputs_;
    out->outputs = outputs_;
    out->inputRegisters = static_cast<int>(inputs_.size());
    out->outputRegisters = static_cast<int>(outputs_.size());
    return true;
  }

  int Register(std::vector<ShaderSemantic>& list, const Semantic& s) {
    for (const ShaderSemantic& existing : list)
      if (existing.usage == s.usage && existing.usageIndex == s.index) return existing.reg;
    list.push_back({s.usage, s.index, static_cast<WORD>(list.size())});
    return static_cast<int>(list.size()) - 1;
  }

  Value InputValue(const Type& type, const std::string& semantic, const SourceLocation& at, bool pixel) {
    Value v;
    if (type.IsStruct()) {
      for (const StructMember& m : type.structInfo->members) {
        Value part = InputValue(m.type, m.semantic, m.at, pixel);
        v.c.insert(v.c.end(), part.c.begin(), part.c.end());
      }
      return v;
    }
    if (!type.IsNumeric()) Fail(at, "entry parameter of type " + type.Name() + " is not supported");
    Semantic s;
    if (semantic.empty()) Fail(at, "entry parameter needs a semantic");
    if (!ParseSemantic(semantic, pixel, false, &s)) Fail(at, "invalid input semantic '" + semantic + "'");
    int reg = Register(inputs_, s);
    int n = type.Components();
    if (n > 4) Fail(at, "input '" + semantic + "' has more than four components");
    for (int comp = 0; comp < n; ++comp) {
      Operand value = EmitPrologue(Op::Input, reg, comp);
      v.c.push_back(ConvertScalar(value, BaseType::Float, type.base));
    }
    return v;
  }

  void StoreOutput(int reg, int comp, Operand value) {
    if (outputWritten_.size() <= static_cast<size_t>(reg)) outputWritten_.resize(static_cast<size_t>(reg) + 1, {false, false, false, false});
    outputWritten_[static_cast<size_t>(reg)][static_cast<size_t>(comp)] = true;
    Instr instr;
    instr.op = Op::Output;
    instr.a = value;
    instr.reg = reg;
    instr.comp = comp;
    Append(instr);
  }

  size_t StoreOutputs(const Type& type, const std::string& semantic, const std::vector<Operand>& values, size_t offset,
                      const SourceLocation& at, bool pixel) {
    if (type.IsStruct()) {
      for (const StructMember& m : type.structInfo->members) offset = StoreOutputs(m.type, m.semantic, values, offset, m.at, pixel);
      return offset;
    }
    if (!type.IsNumeric()) Fail(at, "entry output of type " + type.Name() + " is not supported");
    Semantic s;
    if (semantic.empty()) Fail(at, "entry output needs a semantic");
    if (!ParseSemantic(semantic, pixel, true, &s)) Fail(at, "invalid output semantic '" + semantic + "'");
    int reg = Register(outputs_, s);
    int n = type.Components();
    if (n > 4) Fail(at, "output '" + semantic + "' has more than four components");
    for (int comp = 0; comp < n; ++comp) StoreOutput(reg, comp, values[offset + static_cast<size_t>(comp)]);
    return offset + static_cast<size_t>(n);
  }

  // Constant evaluation: lowering without a program; any instruction means "not constant".
  bool Constant(const Expr& expr, const Type& target, std::vector<float>* values) {
    LoweredShader scratch;
    out_ = &scratch;
    frames_.push_back(Frame{nullptr, {}, Operand::Const(0)});
    try {
      Value v = expr.kind == ExprKind::InitList ? InitList(expr, target) : Convert(Eval(expr), expr.type, target);
      if (!ir_.code.empty() || !prologue_.empty()) return false;
      values->clear();
      for (Operand op : v.c) {
        if (!op.IsConst()) return false;
        values->push_back(op.value);
      }
      return true;
    } catch (const LowerError&) {
      return false;
    }
  }

 private:
  const Program& program_;
  Diagnostics* diagnostics_;
  LoweredShader* out_ = nullptr;
  IrProgram ir_;
  std::vector<Instr> prologue_;
  bool rowMajorDefault_ = false;
  SourceLocation at_;
  std::map<int, std::vector<Operand>> vars_;
  std::map<int, std::vector<Operand>> uniforms_;
  std::map<int, int> samplerParams_;
  std::vector<Frame> frames_;
  std::vector<Loop> loops_;
  std::vector<std::pair<int, int>> reservedFloat_;
  std::vector<int> reservedSamplers_;
  std::vector<ShaderSemantic> inputs_, outputs_;
  std::vector<std::array<bool, 4>> outputWritten_;
  Operand pred_ = Operand::Const(1);
  int exits_ = 0;
  size_t work_ = 0;
  std::map<Key, int> available_;
};

}  // namespace

bool LowerShader(const Program& program, const FunctionDecl& entry, const std::string& profile,
                 const std::vector<const Expr*>& entryArgs, bool rowMajorDefault, const SourceLocation& at,
                 Diagnostics& diagnostics, LoweredShader* out) {
  Lowerer lowerer(program, &diagnostics);
  return lowerer.Run(entry, profile, entryArgs, rowMajorDefault, at, out);
}

bool EvaluateConstant(const Program& program, const Expr& expr, const Type& target, std::vector<float>* out) {
  Lowerer lowerer(program, nullptr);
  return lowerer.Constant(expr, target, out);
}

}  // namespace scanblur::shader
