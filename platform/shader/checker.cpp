/*
 * Resolves names, works out expression types and reports semantic errors in a parsed shader
 * program, writing the results back into the same tree. Check runs one Checker over globals,
 * function bodies, techniques and finally the call graph, in that order, because later steps look
 * up what earlier ones recorded. Variables become entries in program.symbols, and the tree refers
 * to them by index. ImplicitlyConvertible and CommonType hold the conversion rules that
 * initialisers, operators, calls and returns share. A failed expression gets the Error type, which
 * enclosing checks pass on without another message.
 */
#include "platform/shader/checker.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>

namespace scanblur::shader {

// The cost ranks overloads: 0 for the same type, 1 when just the base type differs, 2 once shape
// or size changes, whatever the base. So int to float costs 1, while float to float4 and int to
// float4 both cost 2. The outputs mean something only when the result is true; a refused matrix
// conversion still sets truncates.
bool ImplicitlyConvertible(const Type& from, const Type& to, int* cost, bool* truncates) {
  *cost = 0;
  *truncates = false;
  // An Error type converts to and from everything, because its cause has been reported already.
  if (from.IsError() || to.IsError()) return true;
  // Arrays and non-numeric types have no shape conversions. They must match exactly, apart from
  // the sampler and texture cases below.
  if (from.IsArray() || to.IsArray() || !from.IsNumeric() || !to.IsNumeric()) {
    if (from.base == BaseType::Sampler && to.base == BaseType::Sampler && !from.IsArray() && !to.IsArray()) {
      *cost = from.dim == to.dim ? 0 : 1;
      // A Generic sampler pairs with one of any dimension at cost 1, so an overload with the exact
      // dimension still wins.
      return from.dim == to.dim || from.dim == ObjectDim::Generic || to.dim == ObjectDim::Generic;
    }
    if (from.base == BaseType::Texture && to.base == BaseType::Texture) return true;
    return SameType(from, to);
  }
  // Provisional: the value is replaced by 2 below when the shape or size differs as well.
  if (from.base != to.base) *cost = 1;
  if (from.shape == to.shape && from.rows == to.rows && from.cols == to.cols) return true;
  *cost = 2;
  // A scalar is replicated into every component, so nothing is lost and truncates stays false.
  if (from.shape == Shape::Scalar) return true;
  if (to.shape == Shape::Scalar) {
    *truncates = true;
    return true;
  }
  if (from.shape == Shape::Vector && to.shape == Shape::Vector) {
    *truncates = from.cols > to.cols;
    // Vectors can shrink but not grow: float4 to float3 passes with truncates set, float3 to
    // float4 is refused.
    return from.cols > to.cols;
  }
  if (from.shape == Shape::Matrix && to.shape == Shape::Matrix) {
    *truncates = true;
    // Both dimensions must cover the target. float4x4 to float3x3 passes; float4x3 to float3x4
    // fails, as 3 columns cannot supply 4.
    return from.rows >= to.rows && from.cols >= to.cols;
  }
  // Vector <-> matrix of the same component count (float4 <-> float2x2, float3 <-> float1x3).
  return from.Components() == to.Components();
}

// Finds the type in which two operands meet, or Error if there is none. It has no access to
// diagnostics, so reporting the failure is up to the caller.
Type CommonType(const Type& a, const Type& b) {
  if (a.IsError() || b.IsError()) return Type::Error();
  if (!a.IsNumeric() || !b.IsNumeric()) return Type::Error();
  // Relies on the order of the BaseType enumerators: the later one wins, so the numeric kinds must
  // be declared from weakest to strongest.
  BaseType base = std::max(a.base, b.base);
  if (a.shape == Shape::Scalar) return b.WithBase(base);
  if (b.shape == Shape::Scalar) return a.WithBase(base);
  // Unequal sizes meet at the smaller one: float4 with float2 gives float2. CheckBinary adds the
  // truncation warning itself.
  if (a.shape == Shape::Vector && b.shape == Shape::Vector) return Type::Vector(base, std::min(a.cols, b.cols));
  if (a.shape == Shape::Matrix && b.shape == Shape::Matrix)
    return Type::Matrix(base, std::min(a.rows, b.rows), std::min(a.cols, b.cols));
  // Vector with a one-row or one-column matrix.
  if (a.Components() == b.Components()) return (a.shape == Shape::Vector ? a : b).WithBase(base);
  // Reached by pairs such as float4 with float3x3, where 4 components face 9.
  return Type::Error();
}

namespace {

// The length test comes first so that std::equal cannot read past the end of b. The casts are
// needed because std::tolower is undefined for negative char values.
bool EqualsNoCase(const std::string& a, const char* b) {
  return a.size() == std::strlen(b) && std::equal(a.begin(), a.end(), b, [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Serves a single run over one Program. Its maps are working data; what must last is stored in the
// tree nodes and in program.symbols.
class Checker {
 public:
  Checker(Program& program, Diagnostics& diagnostics) : program_(program), diagnostics_(diagnostics) {}

  // functions_ is filled first because even a global's initialiser may contain calls. All globals
  // are declared before the first body is checked, so a body can use a global that stands after it
  // in the source. The recursion check comes last, as CheckCall collects the call edges while
  // bodies are checked.
  void Run() {
    for (auto& f : program_.functions) functions_.insert({f->name, f.get()});
    LinkFunctions();
    for (auto& g : program_.globals) CheckGlobal(*g);
    for (auto& f : program_.functions)
      if (f->body) CheckFunction(*f);
    for (Technique& technique : program_.techniques) CheckTechnique(technique);
    CheckRecursion();
  }

 private:
  void Error(const SourceLocation& at, const std::string& text) { diagnostics_.Error(at, text); }

  // Returns an index rather than a pointer, because push_back may move the vector's elements.
  // Entries are not removed when a scope closes, so indices stored in the tree stay valid. The
  // type is copied, so any change to decl.type has to happen before this call.
  int AddSymbol(VarDecl& decl, SymbolKind kind) {
    Symbol s;
    s.name = decl.name;
    s.type = decl.type;
    s.kind = kind;
    s.decl = &decl;
    program_.symbols.push_back(s);
    decl.symbol = static_cast<int>(program_.symbols.size()) - 1;
    return decl.symbol;
  }

  // With no scope open the name goes into globals_, otherwise into the innermost scope. Only that
  // one map is searched for duplicates, so an inner declaration may hide an outer one.
  void Declare(VarDecl& decl, SymbolKind kind) {
    if (decl.type.IsVoid()) Error(decl.at, "'" + decl.name + "': void is not a variable type");
    // The Error type is put in place before AddSymbol copies it, which keeps later uses of the
    // oversized variable quiet.
    if (decl.type.SlotCount() > kMaxSlots) {
      Error(decl.at, "'" + decl.name + "' is too large");
      decl.type = Type::Error();
    }
    std::map<std::string, int>& scope = scopes_.empty() ? globals_ : scopes_.back();
    // A duplicate is reported but still gets its own symbol, and later lookups find the newer one.
    if (scope.count(decl.name)) Error(decl.at, "redefinition of '" + decl.name + "'");
    scope[decl.name] = AddSymbol(decl, kind);
  }

  // Searches from the innermost scope outwards and then the globals, so the nearest declaration
  // wins. The result is an index into program_.symbols, or -1 if the name is unknown.
  int Lookup(const std::string& name) const {
    for (auto scope = scopes_.rbegin(); scope != scopes_.rend(); ++scope) {
      auto found = scope->find(name);
      if (found != scope->end()) return found->second;
    }
    auto found = globals_.find(name);
    return found == globals_.end() ? -1 : found->second;
  }

  // Return type and in/out flags take no part, so functions that differ only in those count as
  // having the same signature.
  static bool SameSignature(const FunctionDecl& a, const FunctionDecl& b) {
    if (a.params.size() != b.params.size()) return false;
    for (size_t i = 0; i < a.params.size(); ++i)
      if (!SameType(a.params[i]->type, b.params[i]->type)) return false;
    return true;
  }

  // Afterwards, definition points to the function itself if it has a body, to the matching
  // function with a body for a prototype, and is null for a prototype without one. Call resolution
  // uses it to treat a prototype and its definition as one function.
  void LinkFunctions() {
    for (auto& f : program_.functions) {
      f->definition = f->body ? f.get() : nullptr;
      for (auto& other : program_.functions) {
        if (other.get() == f.get() || other->name != f->name || !SameSignature(*f, *other)) continue;
        if (other->body && !f->body) f->definition = other.get();
        if (other->body && f->body && other.get() < f.get() && &other < &f)
          Error(f->at, "redefinition of function '" + f->name + "'");
      }
    }
  }

  // The global is declared last, so its initialiser sees only globals that stand earlier in the
  // source, and not the global itself.
  void CheckGlobal(VarDecl& g) {
    if (g.init) {
      if (g.init->kind == ExprKind::SamplerState) {
        if (!g.type.IsSampler()) Error(g.init->at, "sampler_state initialises a sampler only");
        // Globals are handled in order, so a texture named in this block has to be declared before
        // the sampler.
        for (StateAssignment& state : g.init->states) CheckStateValue(state, true);
      } else if (g.init->kind == ExprKind::Compile) {
        Error(g.init->at, "shader variables are not supported");
      } else {
        CheckInitializer(*g.init, g.type);
      }
    }
    for (Annotation& a : g.annotations) CheckAnnotation(a);
    // Static globals may start from any valid expression, the others only from a constant. The
    // test has to follow CheckInitializer, which resolves the calls that IsConstantInit looks at.
    // Sampler states are left out because CheckStateValue applies its own test to them.
    if (!g.isStatic && g.init && g.init->kind != ExprKind::SamplerState && !IsConstantInit(*g.init))
      Error(g.init->at, "initial value of '" + g.name + "' is not a constant");
    Declare(g, SymbolKind::Global);
  }

  // Accepts a tree only if all its leaves are literals or empty argument lists. A Name ends in the
  // default case, so even a const variable does not count as a constant.
  static bool IsConstantInit(const Expr& e) {
    switch (e.kind) {
      case ExprKind::Literal:
        return true;
      case ExprKind::Call:
        // CheckCall sets function for user functions only; before it has run, each call would look
        // like an intrinsic here.
        if (e.function) return false;  // intrinsics of constants fold
        [[fallthrough]];
      case ExprKind::Unary:
      case ExprKind::Binary:
      case ExprKind::Ternary:
      case ExprKind::Constructor:
      case ExprKind::Cast:
      case ExprKind::InitList:
        for (const auto& a : e.args)
          if (!IsConstantInit(*a)) return false;
        return true;
      default:
        return false;
    }
  }

  // String literals are settled first and return early. Other values take the same path as a
  // variable's initialiser and must be constant too.
  void CheckAnnotation(Annotation& a) {
    if (a.value->kind == ExprKind::Literal && a.value->type.base == BaseType::String) {
      if (a.type.base != BaseType::String) Error(a.at, "annotation '" + a.name + "' is not a string");
      return;
    }
    CheckInitializer(*a.value, a.type);
    if (!IsConstantInit(*a.value)) Error(a.value->at, "annotation '" + a.name + "' is not a constant");
  }

  // Initialisers: an expression of a convertible type, or a {list} whose scalars fill the variable.
  void CheckInitializer(Expr& init, const Type& type) {
    if (init.kind == ExprKind::InitList) {
      int count = CountListScalars(init);
      // A negative count means that an item failed and was reported, so no message about the
      // number of values is added.
      if (count < 0) return;
      // float4 v = { float2(1, 2), 3, 4 } counts 2 + 1 + 1 = 4 and fits. A lone scalar is accepted
      // for any numeric type, so float4 v = { 1 } passes as well.
      if (count != type.SlotCount() && !(count == 1 && type.IsNumeric()))
        Error(init.at, "initialiser of type " + type.Name() + " needs " + std::to_string(type.SlotCount()) +
                           " values, not " + std::to_string(count));
      // A list has no type of its own and takes that of the variable it fills.
      init.type = type;
      return;
    }
    Type from = CheckExpr(init);
    RequireConvertible(init, from, type);
  }

  // Nested braces are flattened, so {{1, 2}, {3, 4}} counts 4 just as {1, 2, 3, 4} does. Each item
  // is typed by CheckExpr on the way. The first bad item ends the count with -1 and leaves the
  // items after it unchecked.
  int CountListScalars(Expr& list) {
    int count = 0;
    for (auto& item : list.args) {
      if (item->kind == ExprKind::InitList) {
        int inner = CountListScalars(*item);
        if (inner < 0) return -1;
        count += inner;
        continue;
      }
      Type t = CheckExpr(*item);
      if (t.IsError()) return -1;
      if (!t.IsNumeric() && !(t.IsStruct())) {
        Error(item->at, "initialiser list holds a " + t.Name());
        return -1;
      }
      // A struct or vector item contributes all its slots, not one.
      count += t.SlotCount();
    }
    return count;
  }

  // Reports at the position of the expression being converted. It stays silent for Error types and
  // only warns when the conversion is legal but drops components.
  void RequireConvertible(const Expr& at, const Type& from, const Type& to) {
    int cost;
    bool truncates;
    if (from.IsError() || to.IsError()) return;
    if (!ImplicitlyConvertible(from, to, &cost, &truncates)) {
      Error(at.at, "cannot convert from '" + from.Name() + "' to '" + to.Name() + "'");
      return;
    }
    if (truncates) diagnostics_.Warning(at.at, "implicit truncation of vector type");
  }

  // current_ must be set while the body is walked: return statements read its type and CheckCall
  // files call edges under it. Parameters get a scope of their own around the body's block, so a
  // local at the top of the body may hide a parameter.
  void CheckFunction(FunctionDecl& f) {
    current_ = &f;
    scopes_.emplace_back();
    for (auto& p : f.params) {
      Declare(*p, SymbolKind::Parameter);
      if (p->init) CheckInitializer(*p->init, p->type);
    }
    loops_ = 0;
    CheckStmt(*f.body);
    scopes_.pop_back();
    current_ = nullptr;
  }

  // Recurses through nested statements. Each scope pushed here is popped before the function
  // returns, so scopes_ has the same depth before and after a call.
  void CheckStmt(Stmt& s) {
    switch (s.kind) {
      case StmtKind::Block:
        scopes_.emplace_back();
        for (auto& child : s.body) CheckStmt(*child);
        scopes_.pop_back();
        break;
      case StmtKind::Declaration:
        for (auto& v : s.decls) {
          // The initialiser is checked before the name exists: in "float x = x;" the right-hand x
          // is an outer one, or undeclared.
          if (v->init) CheckInitializer(*v->init, v->type);
          if (v->type.IsSampler() || v->type.IsTexture()) Error(v->at, "local sampler and texture variables are not supported");
          Declare(*v, SymbolKind::Local);
          if (v->isConst && !v->init) Error(v->at, "const variable '" + v->name + "' needs an initial value");
        }
        break;
      case StmtKind::Expression:
        CheckExpr(*s.value);
        break;
      case StmtKind::If:
        CheckCondition(*s.cond);
        CheckScoped(*s.then);
        if (s.otherwise) CheckScoped(*s.otherwise);
        break;
      case StmtKind::For:
        // This scope holds a variable declared in the loop header, visible to condition, step and
        // body but gone after the loop.
        scopes_.emplace_back();
        if (s.init) CheckStmt(*s.init);
        if (s.cond) CheckCondition(*s.cond);
        if (s.step) CheckExpr(*s.step);
        ++loops_;
        CheckScoped(*s.then);
        --loops_;
        scopes_.pop_back();
        break;
      case StmtKind::While:
      case StmtKind::DoWhile:
        // The condition is checked outside the body's scope, so the condition of a do loop cannot
        // see variables declared in its body.
        CheckCondition(*s.cond);
        ++loops_;
        CheckScoped(*s.then);
        --loops_;
        break;
      case StmtKind::Break:
      case StmtKind::Continue:
        // loops_ counts the loops around this statement within the current function; 0 means there
        // is nothing to leave or continue.
        if (loops_ == 0) Error(s.at, std::string(s.kind == StmtKind::Break ? "break" : "continue") + " outside a loop");
        break;
      case StmtKind::Return: {
        // current_ is not null here, because statements are reached only through CheckFunction.
        const Type& want = current_->returnType;
        if (s.value) {
          Type got = CheckExpr(*s.value);
          // A void function may not return any value, not even the result of a call that is itself
          // void.
          if (want.IsVoid())
            Error(s.at, "void function '" + current_->name + "' returns a value");
          else
            RequireConvertible(*s.value, got, want);
        } else if (!want.IsVoid()) {
          Error(s.at, "function '" + current_->name + "' must return a value");
        }
        break;
      }
      case StmtKind::Discard:
      case StmtKind::Empty:
        break;
    }
  }

  // Gives a branch or loop body a scope even without braces, so that a lone declaration there does
  // not leak into the code that follows.
  void CheckScoped(Stmt& s) {
    scopes_.emplace_back();
    CheckStmt(s);
    scopes_.pop_back();
  }

  // Looks at the number of components rather than the shape. Comparing two float3 values gives a
  // bool3 and is refused, so the shader has to reduce it with any or all.
  void CheckCondition(Expr& e) {
    Type t = CheckExpr(e);
    if (!t.IsError() && !t.IsNumeric()) Error(e.at, "condition of type " + t.Name() + " is not numeric");
    else if (!t.IsError() && t.Components() != 1) Error(e.at, "condition must be a scalar");
  }

  // Expressions.
  Type Fail(Expr& e, const std::string& text) {
    Error(e.at, text);
    // Returning the Error type lets a check report and give up in one statement.
    return e.type = Type::Error();
  }

  // Stores the result in the node; the inner functions mostly just return it. Operands are visited
  // through this function, so they carry their types before the parent is judged. When Fail was
  // given a child node, the Error type still reaches the parent through the return value.
  Type CheckExpr(Expr& e) {
    e.type = CheckExprInner(e);
    return e.type;
  }

  Type CheckExprInner(Expr& e) {
    switch (e.kind) {
      case ExprKind::Literal:
        // A literal arrives with its type already set, so there is nothing to work out.
        return e.type;
      case ExprKind::Name: {
        e.symbol = Lookup(e.name);
        // Leaves symbol at -1, which IsLValue later takes as already reported.
        if (e.symbol < 0) return Fail(e, "undeclared identifier '" + e.name + "'");
        return program_.symbols[static_cast<size_t>(e.symbol)].type;
      }
      case ExprKind::Unary: {
        Type t = CheckExpr(*e.args[0]);
        if (t.IsError()) return t;
        if (!t.IsNumeric()) return Fail(e, "operator '" + e.op + "' needs a numeric operand, not " + t.Name());
        // The shape is kept: ! on a float3 gives a bool3.
        if (e.op == "!") return t.WithBase(BaseType::Bool);
        if (e.op == "~") {
          if (t.base == BaseType::Float) return Fail(e, "operator '~' needs an int or uint operand");
          return t.base == BaseType::Bool ? t.WithBase(BaseType::Int) : t;
        }
        // Arithmetic on bool is done in int, so negating a bool2 gives an int2.
        return t.base == BaseType::Bool ? t.WithBase(BaseType::Int) : t;
      }
      case ExprKind::Binary:
        return CheckBinary(e);
      case ExprKind::Assign:
        return CheckAssign(e);
      case ExprKind::Ternary: {
        CheckCondition(*e.args[0]);
        Type a = CheckExpr(*e.args[1]);
        Type b = CheckExpr(*e.args[2]);
        if (a.IsError() || b.IsError()) return Type::Error();
        // Numeric branches meet in their common type. Structs and other types must match exactly,
        // as no conversion is defined for them.
        if (a.IsNumeric() && b.IsNumeric()) {
          Type common = CommonType(a, b);
          if (common.IsError()) return Fail(e, "operands of '?:' have incompatible types " + a.Name() + " and " + b.Name());
          return common;
        }
        if (!SameType(a, b)) return Fail(e, "operands of '?:' have incompatible types " + a.Name() + " and " + b.Name());
        return a;
      }
      case ExprKind::Call:
        return CheckCall(e);
      case ExprKind::Constructor:
        return CheckConstructor(e);
      case ExprKind::Cast:
        return CheckCast(e);
      case ExprKind::Member:
        return CheckMember(e);
      case ExprKind::Index: {
        Type base = CheckExpr(*e.args[0]);
        Type index = CheckExpr(*e.args[1]);
        if (base.IsError() || index.IsError()) return Type::Error();
        // Only the shape of the index is tested, so a float scalar is accepted too.
        if (!index.IsScalar()) return Fail(*e.args[1], "array index must be a scalar");
        // Arrays are tested first, so a subscript on an array of float4 removes the array level
        // and gives float4; a second subscript then gives float.
        if (base.IsArray()) return base.Element();
        if (base.IsVector()) return Type::Scalar(base.base);
        if (base.IsMatrix()) {
          Type row = Type::Vector(base.base, base.cols);
          // Subscripting a matrix selects a row: float4x3 gives float3. The shape is set
          // explicitly so that a one-column matrix yields a vector too.
          row.shape = Shape::Vector;
          return row;
        }
        return Fail(e, "subscript applied to " + base.Name());
      }
      case ExprKind::PreIncrement:
      case ExprKind::PostIncrement: {
        Type t = CheckExpr(*e.args[0]);
        if (t.IsError()) return t;
        if (!t.IsNumeric()) return Fail(e, "operator '" + e.op + "' needs a numeric operand");
        // Has to come after CheckExpr, which fills in the symbol and swizzle that IsLValue reads.
        RequireLValue(*e.args[0]);
        return t;
      }
      case ExprKind::InitList:
        // Initialisers and the right side of an assignment hand their lists to CheckInitializer,
        // so a list that gets here stands somewhere else.
        return Fail(e, "initialiser list used as a value");
      case ExprKind::SamplerState:
        return Fail(e, "sampler_state used as a value");
      case ExprKind::Compile:
        return Fail(e, "compile used as a value");
      case ExprKind::ObjectRef:
        return Fail(e, "state reference used as a value");
    }
    return Type::Error();
  }

  // Two types come out of this: castType is what the operands are converted to before the
  // operation, and the returned type is that of the result. For a float3 < float comparison
  // castType is float3 and the result bool3.
  Type CheckBinary(Expr& e) {
    Type a = CheckExpr(*e.args[0]);
    Type b = CheckExpr(*e.args[1]);
    if (a.IsError() || b.IsError()) return Type::Error();
    // The comma operator yields its right operand. It is handled before the numeric test because
    // its operands may have any type.
    if (e.op == ",") return b;
    if (!a.IsNumeric() || !b.IsNumeric())
      return Fail(e, "operator '" + e.op + "' cannot take " + a.Name() + " and " + b.Name());
    Type common = CommonType(a, b);
    if (common.IsError()) return Fail(e, "operator '" + e.op + "' has incompatible operands " + a.Name() + " and " + b.Name());
    // Two non-scalars with different counts mean that CommonType has cut the larger one: float4 *
    // float3 runs as float3. A scalar is replicated and loses nothing, hence the shape tests.
    if (a.shape != Shape::Scalar && b.shape != Shape::Scalar && a.Components() != b.Components())
      diagnostics_.Warning(e.at, "implicit truncation of vector type");
    const std::string& op = e.op;
    if (op == "&&" || op == "||") {
      // The operands are turned into bool first, so the conversion type and the result type are
      // the same.
      e.castType = common.WithBase(BaseType::Bool);
      return e.castType;
    }
    if (op == "<" || op == ">" || op == "<=" || op == ">=" || op == "==" || op == "!=") {
      e.castType = common;
      return common.WithBase(BaseType::Bool);
    }
    if (op == "&" || op == "|" || op == "^" || op == "<<" || op == ">>") {
      // The common type decides, so one float operand is enough to rule out a bit operation.
      if (common.base == BaseType::Float) return Fail(e, "operator '" + op + "' needs int or uint operands");
      if (common.base == BaseType::Bool) common.base = BaseType::Int;
      e.castType = common;
      return common;
    }
    // bool has no arithmetic of its own: bool + bool is worked out in int.
    if (common.base == BaseType::Bool) common.base = BaseType::Int;
    e.castType = common;
    return common;
  }

  // Follows members, swizzles and subscripts down to the root variable, whose declaration decides.
  // The text in why is set only when the result is false. The expression must have been through
  // CheckExpr before.
  bool IsLValue(const Expr& e, std::string* why) {
    switch (e.kind) {
      case ExprKind::Name: {
        // An unresolved name has been reported already; accepting it avoids a second message.
        if (e.symbol < 0) return true;
        const Symbol& s = program_.symbols[static_cast<size_t>(e.symbol)];
        if (s.decl->isConst) {
          *why = "'" + s.name + "' is const";
          return false;
        }
        // The same rule as Symbol::IsUniformGlobal: a global that is not static belongs to the
        // application and is read-only in the shader.
        if (s.kind == SymbolKind::Global && !s.decl->isStatic) {
          *why = "global '" + s.name + "' is a uniform and cannot be assigned";
          return false;
        }
        if (s.kind == SymbolKind::Parameter && s.decl->isUniform) {
          *why = "uniform parameter '" + s.name + "' cannot be assigned";
          return false;
        }
        if (s.type.IsSampler() || s.type.IsTexture()) {
          *why = "'" + s.name + "' cannot be assigned";
          return false;
        }
        return true;
      }
      case ExprKind::Member:
        // Writing through a repeated component would give it two values at once. For v.xyx the
        // entries at i = 2 and j = 0 are both component 0, so the mask is refused. Struct members
        // leave swizzleCount at 0 and skip this test.
        if (e.swizzleCount > 1) {
          for (int i = 0; i < e.swizzleCount; ++i)
            for (int j = 0; j < i; ++j)
              if (e.swizzle[i] == e.swizzle[j]) {
                *why = "write mask '" + e.name + "' repeats a component";
                return false;
              }
        }
        return IsLValue(*e.args[0], why);
      case ExprKind::Index:
        return IsLValue(*e.args[0], why);
      default:
        *why = "expression is not assignable";
        return false;
    }
  }

  void RequireLValue(const Expr& e) {
    std::string why;
    if (!IsLValue(e, &why)) Error(e.at, "l-value required: " + why);
  }

  Type CheckAssign(Expr& e) {
    Type target = CheckExpr(*e.args[0]);
    // CheckExpr rejects a list, so the list takes the target's type and is checked as an
    // initialiser on the next line.
    Type value = e.args[1]->kind == ExprKind::InitList ? target : CheckExpr(*e.args[1]);
    if (e.args[1]->kind == ExprKind::InitList) CheckInitializer(*e.args[1], target);
    if (target.IsError() || value.IsError()) return Type::Error();
    RequireLValue(*e.args[0]);
    if (e.op != "=") {
      if (!target.IsNumeric() || !value.IsNumeric()) return Fail(e, "operator '" + e.op + "' needs numeric operands");
      // Removes the trailing "=", turning "<<=" into "<<" and "+=" into "+".
      std::string op = e.op.substr(0, e.op.size() - 1);
      // Bit operations need integers on both sides. The final test lets %= through with float
      // operands.
      if ((op == "&" || op == "|" || op == "^" || op == "<<" || op == ">>" || op == "%") &&
          (target.base == BaseType::Float || value.base == BaseType::Float) && op != "%")
        return Fail(e, "operator '" + e.op + "' needs int or uint operands");
      Type common = CommonType(target, value);
      if (common.IsError()) return Fail(e, "operator '" + e.op + "' has incompatible operands");
      if (common.base == BaseType::Bool) common.base = BaseType::Int;
      e.castType = common;
      // The operation runs in the common type, and its result must then convert back to the
      // target. float4 += float2 works in float2, which cannot widen to float4, so it is an error.
      // float *= float3 works in float3 and draws a truncation warning when stored.
      RequireConvertible(e, common, target);
      return target;
    }
    RequireConvertible(*e.args[1], value, target);
    return target;
  }

  // A struct base sets memberIndex, while vector and matrix bases set swizzle and swizzleCount.
  Type CheckMember(Expr& e) {
    Type base = CheckExpr(*e.args[0]);
    if (base.IsError()) return base;
    if (base.IsStruct()) {
      e.memberIndex = base.structInfo->MemberIndex(e.name);
      if (e.memberIndex < 0) return Fail(e, "'" + e.name + "' is not a member of '" + base.structInfo->name + "'");
      return base.structInfo->members[static_cast<size_t>(e.memberIndex)].type;
    }
    if (!base.IsNumeric()) return Fail(e, "'." + e.name + "' applied to " + base.Name());
    if (base.IsMatrix()) {
      // ._m00_m11 (zero-based) or ._11_22 (one-based), one or more.
      const std::string& n = e.name;
      size_t i = 0;
      e.swizzleCount = 0;
      while (i < n.size()) {
        // The count is tested before the next entry is written, so the four-element swizzle array
        // cannot overflow.
        if (n[i] != '_' || e.swizzleCount >= 4) return Fail(e, "invalid matrix swizzle '" + n + "'");
        int offset = 1;
        ++i;
        if (i < n.size() && n[i] == 'm') {
          offset = 0;
          ++i;
        }
        // The length test comes first, so n[i + 1] is read only when two characters are left.
        if (i + 2 > n.size() || !std::isdigit(static_cast<unsigned char>(n[i])) || !std::isdigit(static_cast<unsigned char>(n[i + 1])))
          return Fail(e, "invalid matrix swizzle '" + n + "'");
        int r = n[i] - '0' - offset, c = n[i + 1] - '0' - offset;
        if (r < 0 || c < 0 || r >= base.rows || c >= base.cols) return Fail(e, "matrix swizzle '" + n + "' out of range");
        // The stride is 4 whatever the width of the matrix, so each element has one fixed code.
        // "_m01_m12" gives 0 * 4 + 1 = 1 and 1 * 4 + 2 = 6, and so does the one-based "_12_23".
        e.swizzle[e.swizzleCount++] = r * 4 + c;
        i += 2;
      }
      return e.swizzleCount == 1 ? Type::Scalar(base.base) : Type::Vector(base.base, e.swizzleCount);
    }
    const std::string& n = e.name;
    if (n.empty() || n.size() > 4) return Fail(e, "invalid swizzle '" + n + "'");
    static const char* const kSets[] = {"xyzw", "rgba"};
    // All letters must come from one set: "xg" fails in the first set at g and in the second at x.
    // A failed first set may leave entries in swizzle, but the second overwrites them from index
    // 0, and swizzleCount is set only on success.
    for (const char* set : kSets) {
      bool ok = true;
      for (size_t i = 0; i < n.size() && ok; ++i) {
        const char* found = std::strchr(set, n[i]);
        // strchr finds the terminator when asked for '\0', so that character has to be excluded
        // separately.
        if (!found || n[i] == '\0') {
          ok = false;
          break;
        }
        int component = static_cast<int>(found - set);
        // A known letter beyond the vector's width ends the search at once: .w on a float3 means 3
        // >= 3.
        if (component >= base.cols) return Fail(e, "swizzle '" + n + "' out of range for " + base.Name());
        e.swizzle[i] = component;
      }
      if (ok) {
        e.swizzleCount = static_cast<int>(n.size());
        return e.swizzleCount == 1 ? Type::Scalar(base.base) : Type::Vector(base.base, e.swizzleCount);
      }
    }
    return Fail(e, "invalid swizzle '" + n + "'");
  }

  Type CheckConstructor(Expr& e) {
    const Type& t = e.castType;
    if (!t.IsNumeric()) return Fail(e, "cannot construct " + t.Name());
    int count = 0;
    for (auto& a : e.args) {
      Type at = CheckExpr(*a);
      if (at.IsError()) return Type::Error();
      if (!at.IsNumeric()) return Fail(*a, "constructor argument of type " + at.Name() + " is not numeric");
      count += at.Components();
    }
    // float4(v.xyz, 1) counts 3 + 1 = 4 and fits. A single one-component argument is the exception
    // and fills the whole value, as in float4(0). Surplus components are not cut off, so float3
    // built from a float4 is an error.
    if (count != t.Components() && !(count == 1 && e.args.size() == 1))
      return Fail(e, t.Name() + " constructor needs " + std::to_string(t.Components()) + " components, not " +
                         std::to_string(count));
    return t;
  }

  // Explicit casts allow more than implicit conversions. For numeric types the total count
  // matters, so float4x4 to float3 passes with 16 >= 3, and no truncation warning is given.
  Type CheckCast(Expr& e) {
    Type from = CheckExpr(*e.args[0]);
    const Type& to = e.castType;
    if (from.IsError()) return from;
    if (to.IsStruct()) {
      // A scalar may fill a whole struct, which is what makes (S)0 work; arrays get the same
      // treatment below.
      if (from.IsScalar() || SameType(from, to)) return to;
      return Fail(e, "cannot cast from '" + from.Name() + "' to '" + to.Name() + "'");
    }
    if (to.IsArray() && from.IsScalar()) return to;
    if (!from.IsNumeric() || !to.IsNumeric()) {
      if (SameType(from, to)) return to;
      return Fail(e, "cannot cast from '" + from.Name() + "' to '" + to.Name() + "'");
    }
    if (from.Components() == 1 || from.Components() >= to.Components() ||
        (from.IsMatrix() && to.IsMatrix() && from.rows >= to.rows && from.cols >= to.cols))
      return to;
    return Fail(e, "cannot cast from '" + from.Name() + "' to '" + to.Name() + "'");
  }

  // Calls: user functions first, then intrinsics.
  Type CheckCall(Expr& e) {
    std::vector<Type> args;
    for (auto& a : e.args) {
      args.push_back(CheckExpr(*a));
      // No overload can be chosen without all argument types, so the first failed argument ends
      // the check.
      if (args.back().IsError()) return Type::Error();
    }
    auto range = functions_.equal_range(e.name);
    // One user function with this name is enough to hide an intrinsic of the same name, even when
    // no overload fits.
    if (range.first != range.second) {
      const FunctionDecl* best = nullptr;
      int bestCost = 1 << 30;
      bool ambiguous = false;
      std::set<const FunctionDecl*> seen;
      for (auto it = range.first; it != range.second; ++it) {
        const FunctionDecl* f = it->second->definition ? it->second->definition : it->second;
        // functions_ lists a prototype and its definition separately, but both lead to the same f.
        // Without this line the function would tie with itself and the call would be reported as
        // ambiguous.
        if (!seen.insert(f).second) continue;
        int cost = 0;
        if (!MatchArguments(*f, args, &cost)) continue;
        // The lowest total cost wins: an int argument costs 1 for f(float) and 2 for f(float3), so
        // f(float) is taken. A strictly better match also clears a tie found among worse ones.
        if (cost < bestCost) {
          best = f;
          bestCost = cost;
          ambiguous = false;
        } else if (cost == bestCost) {
          ambiguous = true;
        }
      }
      if (!best) return Fail(e, "no overload of '" + e.name + "' takes these " + std::to_string(args.size()) + " arguments");
      if (ambiguous) return Fail(e, "ambiguous call to '" + e.name + "'");
      e.function = best;
      // current_ is null in global initialisers and techniques. Those are not functions and cannot
      // be part of a call cycle.
      if (current_) calls_[current_].insert(best);
      // Runs over the arguments rather than the parameters, as trailing parameters may be left to
      // their defaults.
      for (size_t i = 0; i < args.size(); ++i) {
        const VarDecl& p = *best->params[i];
        if (p.out) RequireLValue(*e.args[i]);
        int cost;
        bool truncates;
        // Asked again only to learn about truncation; MatchArguments has accepted the call by now,
        // so the result is not used.
        ImplicitlyConvertible(args[i], p.type, &cost, &truncates);
        if (truncates) diagnostics_.Warning(e.args[i]->at, "implicit truncation of vector type");
      }
      return best->returnType;
    }
    e.intrinsic = FindIntrinsic(e.name);
    if (e.intrinsic == Intrinsic::None) {
      // A name that is known as a variable gets the more precise message.
      if (Lookup(e.name) >= 0) return Fail(e, "'" + e.name + "' is not a function");
      return Fail(e, "undeclared identifier '" + e.name + "'");
    }
    return CheckIntrinsic(e, args);
  }

  // Adds conversion costs to total, which the caller must start at 0 and may use only when the
  // result is true. Parameters without an argument need a default value.
  bool MatchArguments(const FunctionDecl& f, const std::vector<Type>& args, int* total) {
    if (args.size() > f.params.size()) return false;
    for (size_t i = args.size(); i < f.params.size(); ++i)
      if (!f.params[i]->init) return false;
    for (size_t i = 0; i < args.size(); ++i) {
      int cost;
      bool truncates;
      const Type& p = f.params[i]->type;
      // An out parameter is written back to the argument, so the component counts must agree: out
      // float3 takes an int3 variable but not a float4. Such a match adds no cost.
      if (f.params[i]->out) {
        if (!SameType(args[i], p) && !(args[i].IsNumeric() && p.IsNumeric() && args[i].Components() == p.Components()))
          return false;
        continue;
      }
      if (!ImplicitlyConvertible(args[i], p, &cost, &truncates)) return false;
      *total += cost;
    }
    return true;
  }

  Type FloatOf(const Type& t) { return t.WithBase(BaseType::Float); }

  // As in CheckBinary, castType records the type in which the intrinsic works and the return value
  // is the result type. The helpers report their own errors. need has to stand first in each ||
  // chain, because the others index args without testing its size.
  Type CheckIntrinsic(Expr& e, const std::vector<Type>& args) {
    auto need = [&](size_t n) {
      if (args.size() != n) {
        Error(e.at, "'" + e.name + "' takes " + std::to_string(n) + " arguments, not " + std::to_string(args.size()));
        return false;
      }
      return true;
    };
    auto numeric = [&](size_t i) {
      if (!args[i].IsNumeric()) {
        Error(e.args[i]->at, "argument " + std::to_string(i + 1) + " of '" + e.name + "' must be numeric");
        return false;
      }
      return true;
    };
    // Folds CommonType over a half-open range, so common(0, 2) covers arguments 0 and 1.
    auto common = [&](size_t from, size_t to) {
      Type t = args[from];
      for (size_t i = from + 1; i < to; ++i) t = CommonType(t, args[i]);
      if (t.IsError()) Error(e.at, "arguments of '" + e.name + "' have incompatible types");
      return t;
    };
    // A scalar passes as a one-component vector; only matrices and non-numeric types are refused.
    auto vectorArg = [&](size_t i) {
      if (!args[i].IsNumeric() || args[i].IsMatrix()) {
        Error(e.args[i]->at, "argument " + std::to_string(i + 1) + " of '" + e.name + "' must be a vector");
        return false;
      }
      return true;
    };
    switch (e.intrinsic) {
      case Intrinsic::Abs:
        if (!need(1) || !numeric(0)) return Type::Error();
        e.castType = args[0].base == BaseType::Bool ? args[0].WithBase(BaseType::Int) : args[0];
        return e.castType;
      case Intrinsic::Sign:
        if (!need(1) || !numeric(0)) return Type::Error();
        e.castType = args[0];
        // The argument keeps its base type but the result is integral: sign of a float3 is an
        // int3.
        return args[0].WithBase(BaseType::Int);
      case Intrinsic::Acos: case Intrinsic::Asin: case Intrinsic::Atan: case Intrinsic::Ceil: case Intrinsic::Cos:
      case Intrinsic::Cosh: case Intrinsic::Ddx: case Intrinsic::Ddy: case Intrinsic::Degrees: case Intrinsic::Exp:
      case Intrinsic::Exp2: case Intrinsic::Floor: case Intrinsic::Frac: case Intrinsic::Log: case Intrinsic::Log10:
      case Intrinsic::Log2: case Intrinsic::Radians: case Intrinsic::Rcp: case Intrinsic::Round: case Intrinsic::Rsqrt:
      case Intrinsic::Saturate: case Intrinsic::Sin: case Intrinsic::Sinh: case Intrinsic::Sqrt: case Intrinsic::Tan:
      case Intrinsic::Tanh: case Intrinsic::Trunc:
        if (!need(1) || !numeric(0)) return Type::Error();
        return e.castType = FloatOf(args[0]);
      case Intrinsic::IsFinite: case Intrinsic::IsInf: case Intrinsic::IsNan:
        if (!need(1) || !numeric(0)) return Type::Error();
        e.castType = FloatOf(args[0]);
        // The test is made in float and gives one bool per component, unlike all and any, which
        // reduce to a single bool.
        return args[0].WithBase(BaseType::Bool);
      case Intrinsic::All: case Intrinsic::Any:
        if (!need(1) || !numeric(0)) return Type::Error();
        e.castType = args[0];
        return Type::Scalar(BaseType::Bool);
      case Intrinsic::Clip:
        if (!need(1) || !numeric(0)) return Type::Error();
        e.castType = FloatOf(args[0]);
        return Type::Void();
      case Intrinsic::Min: case Intrinsic::Max:
        if (!need(2) || !numeric(0) || !numeric(1)) return Type::Error();
        e.castType = common(0, 2);
        if (e.castType.base == BaseType::Bool) e.castType.base = BaseType::Int;
        return e.castType;
      case Intrinsic::Atan2: case Intrinsic::Fmod: case Intrinsic::Pow: case Intrinsic::Step: case Intrinsic::Ldexp:
        if (!need(2) || !numeric(0) || !numeric(1)) return Type::Error();
        return e.castType = FloatOf(common(0, 2));
      case Intrinsic::Clamp:
        if (!need(3) || !numeric(0) || !numeric(1) || !numeric(2)) return Type::Error();
        e.castType = common(0, 3);
        if (e.castType.base == BaseType::Bool) e.castType.base = BaseType::Int;
        return e.castType;
      case Intrinsic::Lerp: case Intrinsic::Smoothstep: case Intrinsic::Mad:
        if (!need(3) || !numeric(0) || !numeric(1) || !numeric(2)) return Type::Error();
        return e.castType = FloatOf(common(0, 3));
      case Intrinsic::Dot:
        if (!need(2) || !vectorArg(0) || !vectorArg(1)) return Type::Error();
        e.castType = common(0, 2);
        if (e.castType.base == BaseType::Bool) e.castType.base = BaseType::Int;
        // Integers stay integers: the dot product of two int3 vectors is an int.
        return Type::Scalar(e.castType.base);
      case Intrinsic::Length:
        if (!need(1) || !vectorArg(0)) return Type::Error();
        e.castType = FloatOf(args[0]);
        return Type::Scalar(BaseType::Float);
      case Intrinsic::Distance:
        if (!need(2) || !vectorArg(0) || !vectorArg(1)) return Type::Error();
        e.castType = FloatOf(common(0, 2));
        return Type::Scalar(BaseType::Float);
      case Intrinsic::Normalize:
        if (!need(1) || !vectorArg(0)) return Type::Error();
        return e.castType = FloatOf(args[0]);
      case Intrinsic::Cross:
        if (!need(2) || !vectorArg(0) || !vectorArg(1)) return Type::Error();
        // Checked by exact count, so a float4 is refused here instead of being truncated.
        if (args[0].Components() != 3 || args[1].Components() != 3) {
          Error(e.at, "'cross' takes two 3-component vectors");
          return Type::Error();
        }
        return e.castType = Type::Vector(BaseType::Float, 3);
      case Intrinsic::Reflect:
        if (!need(2) || !vectorArg(0) || !vectorArg(1)) return Type::Error();
        return e.castType = FloatOf(common(0, 2));
      case Intrinsic::Refract:
        if (!need(3) || !vectorArg(0) || !vectorArg(1) || !numeric(2)) return Type::Error();
        // Only the two vectors are merged into a common type; the refraction index is tested as a
        // scalar on its own.
        e.castType = FloatOf(common(0, 2));
        if (!args[2].IsScalar()) Error(e.args[2]->at, "refraction index must be a scalar");
        return e.castType;
      case Intrinsic::Faceforward:
        if (!need(3) || !vectorArg(0) || !vectorArg(1) || !vectorArg(2)) return Type::Error();
        return e.castType = FloatOf(common(0, 3));
      case Intrinsic::Lit:
        if (!need(3) || !numeric(0) || !numeric(1) || !numeric(2)) return Type::Error();
        // The three inputs are taken as float scalars, while the result has four components.
        e.castType = Type::Scalar(BaseType::Float);
        return Type::Vector(BaseType::Float, 4);
      case Intrinsic::Determinant:
        if (!need(1)) return Type::Error();
        if (!args[0].IsMatrix() || args[0].rows != args[0].cols) {
          Error(e.args[0]->at, "'determinant' takes a square matrix");
          return Type::Error();
        }
        e.castType = FloatOf(args[0]);
        return Type::Scalar(BaseType::Float);
      case Intrinsic::Transpose:
        if (!need(1) || !numeric(0)) return Type::Error();
        if (!args[0].IsMatrix()) {
          Error(e.args[0]->at, "'transpose' takes a matrix");
          return Type::Error();
        }
        e.castType = args[0];
        // Rows and columns change places, so a float3x4 becomes a float4x3.
        return Type::Matrix(args[0].base, args[0].cols, args[0].rows);
      case Intrinsic::Mul:
        return CheckMul(e, args);
      case Intrinsic::Sincos:
        if (!need(3) || !numeric(0)) return Type::Error();
        e.castType = FloatOf(args[0]);
        // Arguments 1 and 2 receive the results. They must be assignable, and the conversion is
        // tested from the computed type to the argument, the reverse of an input.
        RequireLValue(*e.args[1]);
        RequireLValue(*e.args[2]);
        RequireConvertible(*e.args[1], e.castType, args[1]);
        RequireConvertible(*e.args[2], e.castType, args[2]);
        return Type::Void();
      case Intrinsic::Modf: case Intrinsic::Frexp:
        if (!need(2) || !numeric(0)) return Type::Error();
        e.castType = FloatOf(args[0]);
        // The second argument is an output as well, and the return value carries the other half of
        // the result.
        RequireLValue(*e.args[1]);
        RequireConvertible(*e.args[1], e.castType, args[1]);
        return e.castType;
      case Intrinsic::Texture:
        return CheckTexture(e, args);
      case Intrinsic::None:
        break;
    }
    return Type::Error();
  }

  // The result type follows from the shapes of the two arguments. Mismatched inner sizes draw a
  // warning, not an error.
  Type CheckMul(Expr& e, const std::vector<Type>& args) {
    if (args.size() != 2) return Fail(e, "'mul' takes 2 arguments");
    const Type& a = args[0];
    const Type& b = args[1];
    if (!a.IsNumeric() || !b.IsNumeric()) return Fail(e, "arguments of 'mul' must be numeric");
    BaseType base = std::max(a.base, b.base);
    if (base == BaseType::Bool) base = BaseType::Int;
    if (a.IsScalar() || b.IsScalar()) return (a.IsScalar() ? b : a).WithBase(base);
    // Two vectors multiply as a dot product, so the result is a scalar.
    if (a.IsVector() && b.IsVector()) {
      if (a.cols != b.cols) diagnostics_.Warning(e.at, "implicit truncation of vector type");
      return Type::Scalar(base);
    }
    // A vector on the left acts as a row: mul(float4, float4x3) matches 4 against 4 rows and gives
    // a float3.
    if (a.IsVector() && b.IsMatrix()) {
      if (a.cols != b.rows) diagnostics_.Warning(e.at, "implicit truncation of vector type");
      return Type::Vector(base, b.cols).shape == Shape::Scalar ? Type::Scalar(base) : Type::Vector(base, b.cols);
    }
    // A vector on the right acts as a column: mul(float3x4, float4) matches 4 columns against 4
    // components and gives a float3. A one-row matrix leaves a scalar.
    if (a.IsMatrix() && b.IsVector()) {
      if (a.cols != b.cols) diagnostics_.Warning(e.at, "implicit truncation of vector type");
      return a.rows == 1 ? Type::Scalar(base) : Type::Vector(base, a.rows);
    }
    if (a.cols != b.rows) diagnostics_.Warning(e.at, "implicit truncation of matrix type");
    // float4x3 times float3x4 shares the inner 3 and gives a float4x4.
    return Type::Matrix(base, a.rows, b.cols);
  }

  Type CheckTexture(Expr& e, const std::vector<Type>& args) {
    TextureIntrinsic tex;
    FindTextureIntrinsic(e.name, &tex);
    size_t want = tex.mode == TexMode::Grad ? 4 : 2;
    // The plain form also exists with two gradients, as in tex2D(s, uv, dx, dy).
    bool gradForm = tex.mode == TexMode::Plain && args.size() == 4;
    if (args.size() != want && !gradForm)
      return Fail(e, "'" + e.name + "' takes " + std::to_string(want) + " arguments, not " + std::to_string(args.size()));
    if (!args[0].IsSampler()) return Fail(*e.args[0], "first argument of '" + e.name + "' must be a sampler");
    for (size_t i = 1; i < args.size(); ++i)
      if (!args[i].IsNumeric() || args[i].IsMatrix())
        return Fail(*e.args[i], "argument " + std::to_string(i + 1) + " of '" + e.name + "' must be a vector");
    int coords = tex.dim == TexDim::D1 ? 1 : tex.dim == TexDim::D2 ? 2 : 3;
    // These variants carry an extra value in the fourth coordinate, so tex2Dlod needs four
    // components although the texture has two dimensions.
    bool four = tex.mode == TexMode::Lod || tex.mode == TexMode::Bias || tex.mode == TexMode::Proj;
    // Only a shortage is an error; longer vectors pass, and so does a scalar, whatever count is
    // needed.
    if (args[1].Components() < (four ? 4 : coords) && args[1].Components() != 1)
      return Fail(*e.args[1], "coordinates of '" + e.name + "' need " + std::to_string(four ? 4 : coords) + " components");
    return Type::Vector(BaseType::Float, 4);
  }

  // State values in passes and sampler_state blocks: names of globals resolve; other names are
  // state constants (Linear, SrcAlpha, ...) that the effect knows.
  void CheckStateValue(StateAssignment& state, bool inSampler) {
    Expr& v = *state.value;
    if (v.kind == ExprKind::Compile) {
      if (inSampler) Error(v.at, "compile inside sampler_state");
      else CheckCompile(v);
      return;
    }
    // No scope is open while globals and techniques are checked, so Lookup sees globals only. A
    // global therefore wins over a state constant of the same name, and an ObjectRef must name
    // one.
    if (v.kind == ExprKind::ObjectRef || (v.kind == ExprKind::Name && Lookup(v.name) >= 0)) {
      v.symbol = Lookup(v.name);
      if (v.symbol < 0) {
        Error(v.at, "undeclared identifier '" + v.name + "'");
        return;
      }
      const Symbol& s = program_.symbols[static_cast<size_t>(v.symbol)];
      v.type = s.type;
      if (inSampler && EqualsNoCase(state.name, "Texture") && !s.type.IsTexture())
        Error(v.at, "'" + v.name + "' is not a texture");
      return;
    }
    if (inSampler && EqualsNoCase(state.name, "Texture")) {
      if (v.kind == ExprKind::Name) Error(v.at, "undeclared identifier '" + v.name + "'");
      else Error(v.at, "Texture state needs a texture");
      return;
    }
    if (v.kind == ExprKind::Name) return;  // a state constant
    // Tested before CheckExpr, so that a name inside an expression is reported as not constant
    // instead of undeclared.
    if (!IsConstantState(v)) {
      Error(v.at, "state value of '" + state.name + "' is not a constant");
      return;
    }
    CheckExpr(v);
  }

  // A name is accepted only on its own; the loop refuses it as an operand. float4(0, 0, 0, 1) and
  // -1 pass, while calls do not.
  bool IsConstantState(const Expr& e) {
    if (e.kind == ExprKind::Name) return true;
    if (e.kind == ExprKind::Literal) return true;
    if (e.kind == ExprKind::Unary || e.kind == ExprKind::Binary || e.kind == ExprKind::Constructor || e.kind == ExprKind::Cast) {
      for (const auto& a : e.args)
        if (!IsConstantState(*a) || a->kind == ExprKind::Name) return false;
      return true;
    }
    return false;
  }

  // Resolves the entry point of a compile expression. Unlike in CheckCall, the arguments bind
  // uniform parameters only, and the first overload that fits is taken without comparing costs.
  void CheckCompile(Expr& compile) {
    Expr& call = *compile.args[0];
    std::vector<Type> args;
    for (auto& a : call.args) {
      args.push_back(CheckExpr(*a));
      if (args.back().IsError()) return;
    }
    auto range = functions_.equal_range(call.name);
    if (range.first == range.second) {
      Error(call.at, "undeclared identifier '" + call.name + "'");
      return;
    }
    for (auto it = range.first; it != range.second; ++it) {
      const FunctionDecl* f = it->second->definition ? it->second->definition : it->second;
      // Leading arguments bind the entry's uniform parameters in order.
      size_t uniforms = 0;
      for (const auto& p : f->params) uniforms += p->isUniform ? 1 : 0;
      // Too many arguments rule an overload out. Too few are accepted, and the remaining uniform
      // parameters simply get no argument.
      if (uniforms < args.size()) continue;
      size_t argIndex = 0;
      bool ok = true;
      for (const auto& p : f->params) {
        // For Main(float2 uv, uniform int taps) compiled as Main(8), uv is skipped and 8 is
        // matched with taps.
        if (!p->isUniform || argIndex >= args.size()) continue;
        int cost;
        bool truncates;
        if (!ImplicitlyConvertible(args[argIndex], p->type, &cost, &truncates)) ok = false;
        ++argIndex;
      }
      if (ok) {
        call.function = f;
        return;
      }
    }
    Error(call.at, "no overload of '" + call.name + "' takes these " + std::to_string(args.size()) + " arguments");
  }

  void CheckTechnique(Technique& technique) {
    for (Annotation& a : technique.annotations) CheckAnnotation(a);
    for (Pass& pass : technique.passes) {
      for (Annotation& a : pass.annotations) CheckAnnotation(a);
      for (StateAssignment& state : pass.states) CheckStateValue(state, false);
    }
  }

  // Walks the call graph depth first. A callee still marked 1 lies on the current path and closes
  // a cycle: if a calls b and b calls a, the visit of b finds a at 1 and reports a. Functions
  // marked 2 are not entered again, so the walk ends.
  void CheckRecursion() {
    std::map<const FunctionDecl*, int> state;  // 1 visiting, 2 done
    std::set<const FunctionDecl*> reported;
    // Held in a std::function so that the lambda can call itself through the captured reference.
    std::function<void(const FunctionDecl*)> visit = [&](const FunctionDecl* f) {
      state[f] = 1;
      // A nested visit may insert into calls_ while this loop runs. std::map keeps references to
      // its elements valid on insertion, so the set being iterated stays where it is.
      for (const FunctionDecl* callee : calls_[f]) {
        if (state[callee] == 1) {
          if (reported.insert(callee).second) Error(callee->at, "recursive call to function '" + callee->name + "'");
        } else if (state[callee] == 0) {
          visit(callee);
        }
      }
      state[f] = 2;
    };
    // Each function is tried as a start, since a cycle need not be reachable from the first one.
    for (auto& f : program_.functions)
      if (state[f.get()] == 0) visit(f.get());
  }

  Program& program_;
  Diagnostics& diagnostics_;
  // Maps a name to its index in program_.symbols, as the maps in scopes_ do.
  std::map<std::string, int> globals_;
  // Innermost scope at the back; empty outside function bodies, which is how Declare recognises a
  // global.
  std::vector<std::map<std::string, int>> scopes_;
  // Overloads and prototypes share a name, hence a multimap. The pointers do not own; the
  // functions belong to program_.
  std::multimap<std::string, FunctionDecl*> functions_;
  // Callees by caller. Edges lead to the definition where there is one, so that a call through a
  // prototype still closes a cycle.
  std::map<const FunctionDecl*, std::set<const FunctionDecl*>> calls_;
  // Null outside CheckFunction.
  const FunctionDecl* current_ = nullptr;
  int loops_ = 0;
};

}  // namespace

// The Checker and its maps last only for this call. Checked calls keep pointers to functions of
// the same program, so those functions must live as long as the tree is used.
void Check(Program& program, Diagnostics& diagnostics) { Checker(program, diagnostics).Run(); }

}  // namespace scanblur::shader
