// The syntax tree the parser builds and the checker annotates with types and resolved names.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/shader/diagnostics.h"
#include "platform/shader/intrinsics.h"
#include "platform/shader/types.h"

namespace scanblur::shader {

struct Expr;
struct FunctionDecl;
using ExprPtr = std::unique_ptr<Expr>;

// Name = value inside a pass or a sampler_state block; Name[index] when index >= 0.
struct StateAssignment {
  std::string name;
  int index = -1;
  SourceLocation at;
  ExprPtr value;
};

enum class ExprKind {
  Literal,      // number: value, type
  Name,         // name
  Unary,        // op args[0]
  Binary,       // args[0] op args[1]
  Assign,       // args[0] op args[1]; op "=" or "+=", ...
  Ternary,      // args[0] ? args[1] : args[2]
  Call,         // name(args)
  Constructor,  // castType(args)
  Cast,         // (castType) args[0]
  Member,       // args[0].name
  Index,        // args[0][args[1]]
  PreIncrement, PostIncrement,  // op "++" or "--"
  InitList,     // { args }
  SamplerState, // sampler_state { states }
  Compile,      // compile name args[0] (a Call)
  ObjectRef,    // <name> or (name) in a state value
};

struct Expr {
  ExprKind kind = ExprKind::Literal;
  SourceLocation at;
  std::string name;
  std::string op;
  double value = 0;
  Type castType;
  std::vector<ExprPtr> args;
  std::vector<StateAssignment> states;

  // Set by the checker.
  Type type;
  int symbol = -1;                         // Name / ObjectRef: variable
  const FunctionDecl* function = nullptr;  // Call: user function
  Intrinsic intrinsic = Intrinsic::None;   // Call: intrinsic
  int memberIndex = -1;                    // Member of a struct
  int swizzle[4] = {0, 0, 0, 0};           // Member as swizzle: component (vector) or r*4+c (matrix)
  int swizzleCount = 0;
};

struct Annotation {
  Type type;
  std::string name;
  SourceLocation at;
  ExprPtr value;
};

struct VarDecl {
  std::string name;
  SourceLocation at;
  Type type;
  bool isStatic = false, isConst = false, isUniform = false, isShared = false, isExtern = false;
  bool rowMajor = false;  // packing of a matrix (column_major otherwise)
  bool in = true, out = false;  // parameters
  std::string semantic;
  std::string registerName;  // "c4", "s0", ... from register(...)
  std::vector<Annotation> annotations;
  ExprPtr init;
  int symbol = -1;
};

enum class StmtKind { Block, Declaration, Expression, If, For, While, DoWhile, Break, Continue, Return, Discard, Empty };

struct Stmt {
  StmtKind kind = StmtKind::Empty;
  SourceLocation at;
  std::vector<std::unique_ptr<Stmt>> body;       // Block
  std::vector<std::unique_ptr<VarDecl>> decls;   // Declaration
  std::unique_ptr<Stmt> init, then, otherwise;  // For init; If then/else; loops' body in then
  ExprPtr cond, step, value;                     // value: Expression, Return
};
using StmtPtr = std::unique_ptr<Stmt>;

struct FunctionDecl {
  std::string name;
  SourceLocation at;
  Type returnType;
  std::string semantic;
  std::vector<std::unique_ptr<VarDecl>> params;
  StmtPtr body;  // null for a prototype
  const FunctionDecl* definition = nullptr;  // checker: the declaration that has the body
};

struct Pass {
  std::string name;
  SourceLocation at;
  std::vector<Annotation> annotations;
  std::vector<StateAssignment> states;
};

struct Technique {
  std::string name;
  SourceLocation at;
  std::vector<Annotation> annotations;
  std::vector<Pass> passes;
};

enum class SymbolKind { Global, Local, Parameter };

struct Symbol {
  std::string name;
  Type type;
  SymbolKind kind = SymbolKind::Global;
  VarDecl* decl = nullptr;
  // A global that the application sets: neither static nor a literal constant.
  bool IsUniformGlobal() const { return kind == SymbolKind::Global && !decl->isStatic; }
};

struct Program {
  std::vector<std::unique_ptr<StructInfo>> structs;
  std::vector<std::unique_ptr<VarDecl>> globals;  // declaration order
  std::vector<std::unique_ptr<FunctionDecl>> functions;
  std::vector<Technique> techniques;
  std::vector<Symbol> symbols;  // checker
};

}  // namespace scanblur::shader
