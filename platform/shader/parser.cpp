/*
 * Recursive descent turns a token list into a Program: structs, globals, functions and techniques,
 * with statement and expression trees below them. Run reads one top-level declaration at a time,
 * and TopLevel picks the parse method from the next few tokens. The methods share one cursor,
 * pos_, and the tables of typedef and struct names, so a type must be declared before use: those
 * tables help decide whether a word starts a declaration, a cast or a constructor. Errors are
 * reported first and then thrown as SyntaxError; Run, ParseBlock and ParseTechnique catch it and
 * skip ahead, so one run can report several. Variable and function names stay as text and are not
 * looked up here.
 */
#include "platform/shader/parser.h"

#include <cstdlib>
#include <map>
#include <set>

namespace scanblur::shader {
namespace {

// Thrown by Fail to unwind to the nearest recovery point. It carries no data because the message
// is already in the diagnostics by then.
struct SyntaxError {};

// Bounds the native stack used by recursion. A pair of parentheses costs two levels, one in
// ParseAssignment and one in ParseUnary, so an expression statement directly in a function body
// may hold 98 nested pairs (1 + 2 * 99 = 199); a 99th pair would reach 201 and fail.
constexpr int kMaxNesting = 200;

class Parser {
 public:
  Parser(const std::vector<Token>& tokens, Diagnostics& diagnostics) : tokens_(tokens), diagnostics_(diagnostics) {}

  // What a declaration added to program_ before it failed stays there, and reading resumes after
  // it. Once the diagnostics report too many errors the loop ends and the partial program is
  // returned.
  Program Run() {
    while (!AtEnd() && !diagnostics_.TooMany()) {
      size_t start = pos_;
      try {
        TopLevel();
      } catch (const SyntaxError&) {
        SkipToDeclarationEnd();
      }
      // Guarantees progress: a round that consumed nothing would otherwise meet the same token for
      // ever.
      if (pos_ == start) ++pos_;
    }
    return std::move(program_);
  }

 private:
  // Token access.
  const Token& Peek(size_t ahead = 0) const {
    // Looking past the end yields the last token, so lookahead such as Peek(2) needs no bounds
    // check by the caller. This relies on a non-empty list, which Parse ensures, and on End being
    // its last token, without which AtEnd would not become true.
    size_t i = pos_ + ahead;
    return i < tokens_.size() ? tokens_[i] : tokens_.back();
  }
  bool AtEnd() const { return Peek().kind == TokenKind::End; }
  const Token& Next() {
    const Token& t = Peek();
    // The cursor stops on the last token, so further calls at the end return that token again
    // instead of running off the list.
    if (pos_ < tokens_.size() - 1) ++pos_;
    return t;
  }
  bool Accept(const char* punct) {
    if (Peek().Is(punct)) {
      Next();
      return true;
    }
    return false;
  }
  bool AcceptWord(const char* word) {
    if (Peek().IsWord(word)) {
      Next();
      return true;
    }
    return false;
  }
  // The [[noreturn]] matters to callers: ParseType and ParsePrimary end in a failing call and have
  // no return statement after it.
  [[noreturn]] void Fail(const Token& at, const std::string& text) {
    diagnostics_.Error(at.at, text);
    throw SyntaxError{};
  }
  // Reports the current token without consuming it. A null `wanted` leaves out the "expected" part
  // of the message.
  [[noreturn]] void Unexpected(const char* wanted) {
    const Token& t = Peek();
    std::string got = t.kind == TokenKind::End ? std::string("end of file") : "'" + t.text + "'";
    Fail(t, std::string("syntax error: unexpected ") + got + (wanted ? std::string(", expected ") + wanted : ""));
  }
  void Expect(const char* punct) {
    if (!Accept(punct)) Unexpected((std::string("'") + punct + "'").c_str());
  }
  std::string ExpectIdentifier() {
    if (Peek().kind != TokenKind::Identifier) Unexpected("identifier");
    return Next().text;
  }

  // Recovery for Run. A semicolon ends the skip only outside braces, so for `foo f(int x) { return
  // x; }` with foo unknown, the semicolon in the body is passed over and the closing brace ends
  // it. The depth is counted from where the error was raised, and a closing brace with no opening
  // one also ends the skip.
  void SkipToDeclarationEnd() {
    int depth = 0;
    while (!AtEnd()) {
      const Token& t = Next();
      if (t.Is("{")) ++depth;
      if (t.Is("}")) {
        if (--depth <= 0) {
          Accept(";");
          return;
        }
      }
      if (t.Is(";") && depth == 0) return;
    }
  }
  // Recovery inside a block or pass. A closing brace at depth 0 belongs to the enclosing block, so
  // it is left unread for the caller's own Accept("}"); consuming it here would make the block
  // swallow what follows it.
  void SkipToStatementEnd() {
    int depth = 0;
    while (!AtEnd()) {
      if (Peek().Is("}") && depth == 0) return;
      const Token& t = Next();
      if (t.Is("{")) ++depth;
      if (t.Is("}") && --depth == 0) return;
      if (t.Is(";") && depth == 0) return;
    }
  }

  // Scope guard for methods that can recurse. Its destructor also runs while a SyntaxError
  // unwinds, so the count is right again when parsing resumes at a recovery point.
  struct Nesting {
    explicit Nesting(Parser& p) : parser(p) {
      if (++parser.nesting_ > kMaxNesting) {
        // The destructor does not run when the constructor throws, so the increment has to be
        // undone by hand before failing.
        --parser.nesting_;
        parser.Fail(parser.Peek(), "nesting too deep");
      }
    }
    ~Nesting() { --parser.nesting_; }
    Parser& parser;
  };

  // Types.
  static bool ScalarBase(const std::string& word, BaseType* base) {
    // Precision is not kept: half, double and the min-precision names collapse into Float, Int or
    // Uint, so later stages cannot tell them apart.
    static const std::map<std::string, BaseType> kBases = {
        {"bool", BaseType::Bool}, {"int", BaseType::Int}, {"uint", BaseType::Uint}, {"dword", BaseType::Uint},
        {"half", BaseType::Float}, {"float", BaseType::Float}, {"double", BaseType::Float},
        {"min16float", BaseType::Float}, {"min10float", BaseType::Float}, {"min16int", BaseType::Int},
        {"min12int", BaseType::Int}, {"min16uint", BaseType::Uint}};
    auto found = kBases.find(word);
    if (found == kBases.end()) return false;
    *base = found->second;
    return true;
  }

  // Parses names like float, float3, half4x4; returns false when the word is not one.
  static bool NumericTypeName(const std::string& word, Type* type) {
    // Splits the word by stripping digits and 'x' from its end: "float3x4" gives "float" and
    // "3x4", while "min16float4" gives "min16float" and "4" because the scan stops at the first
    // other character. Sizes outside 1 to 4, as in "float5", make the word an ordinary identifier.
    size_t end = word.size();
    while (end > 0 && (std::isdigit(static_cast<unsigned char>(word[end - 1])) || word[end - 1] == 'x')) --end;
    BaseType base;
    if (!ScalarBase(word.substr(0, end), &base)) {
      if (!ScalarBase(word, &base)) return false;
      end = word.size();
    }
    std::string dims = word.substr(end);
    if (dims.empty()) {
      *type = Type::Scalar(base);
      return true;
    }
    if (dims.size() == 1 && dims[0] >= '1' && dims[0] <= '4') {
      *type = Type::Vector(base, dims[0] - '0');
      // float1 is forced to the vector shape so that it stays distinct from plain float; ParseType
      // does the same for vector<float, 1>.
      if (dims[0] == '1') type->shape = Shape::Vector;
      return true;
    }
    if (dims.size() == 3 && dims[1] == 'x' && dims[0] >= '1' && dims[0] <= '4' && dims[2] >= '1' && dims[2] <= '4') {
      *type = Type::Matrix(base, dims[0] - '0', dims[2] - '0');
      return true;
    }
    return false;
  }

  static bool ObjectTypeName(const std::string& word, Type* type) {
    // The lookup is case-sensitive. void and string are listed too, which is how ParseType accepts
    // them as a return type or an annotation type.
    static const std::map<std::string, std::pair<BaseType, ObjectDim>> kObjects = {
        {"sampler", {BaseType::Sampler, ObjectDim::Generic}}, {"sampler1D", {BaseType::Sampler, ObjectDim::Dim1}},
        {"sampler2D", {BaseType::Sampler, ObjectDim::Dim2}}, {"sampler3D", {BaseType::Sampler, ObjectDim::Dim3}},
        {"samplerCUBE", {BaseType::Sampler, ObjectDim::Cube}}, {"SamplerState", {BaseType::Sampler, ObjectDim::Generic}},
        {"texture", {BaseType::Texture, ObjectDim::Generic}}, {"Texture", {BaseType::Texture, ObjectDim::Generic}},
        {"texture1D", {BaseType::Texture, ObjectDim::Dim1}}, {"texture2D", {BaseType::Texture, ObjectDim::Dim2}},
        {"texture3D", {BaseType::Texture, ObjectDim::Dim3}}, {"textureCUBE", {BaseType::Texture, ObjectDim::Cube}},
        {"Texture1D", {BaseType::Texture, ObjectDim::Dim1}}, {"Texture2D", {BaseType::Texture, ObjectDim::Dim2}},
        {"Texture3D", {BaseType::Texture, ObjectDim::Dim3}}, {"TextureCube", {BaseType::Texture, ObjectDim::Cube}},
        {"string", {BaseType::String, ObjectDim::None}}, {"void", {BaseType::Void, ObjectDim::None}}};
    auto found = kObjects.find(word);
    if (found == kObjects.end()) return false;
    *type = Type::Scalar(found->second.first);
    type->dim = found->second.second;
    return true;
  }

  // The answer changes as parsing goes on, because typedef and struct names count once their
  // declaration has been read.
  bool IsTypeStart(const Token& t) const {
    if (t.kind != TokenKind::Identifier) return false;
    Type ignored;
    return t.text == "vector" || t.text == "matrix" || NumericTypeName(t.text, &ignored) ||
           ObjectTypeName(t.text, &ignored) || typedefs_.count(t.text) || structs_.count(t.text);
  }

  // Accepts more words than ParseQualifiers records; those without a field in Qualifiers, such as
  // linear or precise, are consumed and have no effect on the result.
  static bool IsQualifier(const Token& t) {
    static const std::set<std::string> kQualifiers = {
        "static", "const", "uniform", "extern", "shared", "volatile", "row_major", "column_major", "inline",
        "precise", "in", "out", "inout", "nointerpolation", "linear", "centroid", "noperspective", "sample",
        "groupshared", "snorm", "unorm"};
    return t.kind == TokenKind::Identifier && kQualifiers.count(t.text);
  }

  // Reads a vector or matrix dimension. Base 0 also takes hexadecimal and octal spellings, so 0x3
  // is 3. Oversized numbers saturate in strtoll and then fail the range check.
  int ParseIntegerConstant() {
    const Token& t = Peek();
    if (t.kind != TokenKind::Integer) Unexpected("integer");
    Next();
    long long value = std::strtoll(t.text.c_str(), nullptr, 0);
    if (value < 1 || value > 4) Fail(t, "dimension must be between 1 and 4");
    return static_cast<int>(value);
  }

  // Consumes one type name, without array suffix or qualifiers. Bare `vector` and `matrix` mean
  // float4 and float4x4. Built-in names are tried before typedefs, and typedefs before structs, so
  // that order decides when a name is in more than one table.
  Type ParseType() {
    const Token& t = Peek();
    if (t.kind != TokenKind::Identifier) Unexpected("type");
    Type type;
    if (t.text == "vector" || t.text == "matrix") {
      bool isMatrix = t.text == "matrix";
      Next();
      if (!Accept("<")) return isMatrix ? Type::Matrix(BaseType::Float, 4, 4) : Type::Vector(BaseType::Float, 4);
      const Token& baseToken = Next();
      BaseType base;
      if (!ScalarBase(baseToken.text, &base)) Fail(baseToken, "'" + baseToken.text + "' is not a scalar type");
      Expect(",");
      int a = ParseIntegerConstant();
      int b = 1;
      if (isMatrix) {
        Expect(",");
        b = ParseIntegerConstant();
      }
      Expect(">");
      if (isMatrix) return Type::Matrix(base, a, b);
      Type v = Type::Vector(base, a);
      // Sets the shape explicitly so that one component still counts as a vector.
      v.shape = Shape::Vector;
      if (a == 1) v.shape = Shape::Vector;
      return v;
    }
    if (NumericTypeName(t.text, &type) || ObjectTypeName(t.text, &type)) {
      Next();
      // texture2D<float4> style element types carry nothing we use.
      if (type.base == BaseType::Texture && Peek().Is("<") && IsTypeStart(Peek(1))) {
        Next();
        ParseType();
        Expect(">");
      }
      return type;
    }
    auto typedefFound = typedefs_.find(t.text);
    if (typedefFound != typedefs_.end()) {
      Next();
      return typedefFound->second;
    }
    auto structFound = structs_.find(t.text);
    if (structFound != structs_.end()) {
      Next();
      Type s = Type::Scalar(BaseType::Struct);
      // The type points at the StructInfo owned by program_.structs and does not copy it.
      s.structInfo = structFound->second;
      return s;
    }
    Fail(t, "unknown type '" + t.text + "'");
  }

  struct Qualifiers {
    bool isStatic = false, isConst = false, isUniform = false, isShared = false, isExtern = false;
    bool rowMajor = false, in = false, out = false;
  };

  // Order is free and repeats are harmless, except that the last of row_major and column_major
  // wins. inout sets both direction flags, the same as writing `in out`.
  Qualifiers ParseQualifiers() {
    Qualifiers q;
    while (IsQualifier(Peek())) {
      const std::string& w = Next().text;
      if (w == "static") q.isStatic = true;
      if (w == "const") q.isConst = true;
      if (w == "uniform") q.isUniform = true;
      if (w == "shared") q.isShared = true;
      if (w == "extern") q.isExtern = true;
      if (w == "row_major") q.rowMajor = true;
      if (w == "column_major") q.rowMajor = false;
      if (w == "in") q.in = true;
      if (w == "out") q.out = true;
      if (w == "inout") q.in = q.out = true;
    }
    return q;
  }

  void ApplyQualifiers(const Qualifiers& q, VarDecl& v) {
    v.isStatic = q.isStatic;
    v.isConst = q.isConst;
    v.isUniform = q.isUniform;
    v.isShared = q.isShared;
    v.isExtern = q.isExtern;
    v.rowMajor = q.rowMajor;
    // Direction flags are copied only when one was written; otherwise the defaults of VarDecl stay
    // in force.
    if (q.in || q.out) {
      v.in = q.in;
      v.out = q.out;
    }
  }

  // Does nothing when no bracket follows, so callers invoke it after each declared name. It
  // changes the type it is given, which is why they pass a copy private to that name: in `float a,
  // b[3]` the size must not reach a.
  void ParseArraySuffix(Type& type) {
    if (!Accept("[")) return;
    if (Peek().kind != TokenKind::Integer) {
      // Sizes that are constant expressions: accept a literal only.
      Unexpected("array size");
    }
    const Token& t = Next();
    long long size = std::strtoll(t.text.c_str(), nullptr, 0);
    if (size < 1 || size > 4096) Fail(t, "array size must be between 1 and 4096");
    Expect("]");
    if (Peek().Is("[")) Fail(Peek(), "arrays of arrays are not supported");
    type.arraySize = static_cast<int>(size);
  }

  // ": SEMANTIC", ": register(c0)", several in a row.
  void ParseSemantics(std::string* semantic, std::string* reg) {
    // A name must follow the colon, otherwise the colon is left for the caller to reject. When
    // several plain semantics are given, the last one wins.
    while (Peek().Is(":") && Peek(1).kind == TokenKind::Identifier) {
      Next();
      const Token& name = Next();
      if (name.text == "register" || name.text == "packoffset") {
        Expect("(");
        std::string value;
        while (!Peek().Is(")") && !AtEnd()) {
          const Token& part = Next();
          // Clearing at each comma keeps the last argument: `register(ps_2_0, s0)` yields "s0".
          // Other tokens are joined without spaces.
          if (part.Is(",")) value.clear();
          else value += part.text;
        }
        Expect(")");
        if (name.text == "register" && reg) *reg = value;
      } else if (semantic) {
        *semantic = name.text;
      }
    }
  }

  // Reads `< type name = value; ... >` and returns an empty list when no angle bracket follows.
  // Qualifiers are accepted and discarded.
  std::vector<Annotation> ParseAnnotations() {
    std::vector<Annotation> annotations;
    if (!Accept("<")) return annotations;
    while (!Peek().Is(">") && !AtEnd()) {
      Annotation a;
      ParseQualifiers();
      a.type = ParseType();
      a.at = Peek().at;
      a.name = ExpectIdentifier();
      ParseArraySuffix(a.type);
      Expect("=");
      bool saved = noGreater_;
      // Inside an annotation a '>' is the closing bracket, so ParseBinary must not take it as a
      // comparison. Other operators that contain the character, such as >=, are not affected.
      noGreater_ = true;
      a.value = Peek().Is("{") ? ParseInitList() : ParseAssignment();
      noGreater_ = saved;
      Expect(";");
      annotations.push_back(std::move(a));
    }
    Expect(">");
    return annotations;
  }

  // Top level.
  void TopLevel() {
    if (Accept(";")) return;
    const Token& t = Peek();
    if (t.IsWord("struct") && Peek(2).Is("{")) {
      ParseStruct();
      Expect(";");
      return;
    }
    if (t.IsWord("typedef")) {
      Next();
      ParseQualifiers();
      Type type = ParseType();
      do {
        std::string name = ExpectIdentifier();
        // Copied for each name, because an array suffix applies to that name alone: `typedef float
        // A[4], B;` leaves B a scalar.
        Type named = type;
        ParseArraySuffix(named);
        typedefs_[name] = named;
      } while (Accept(","));
      Expect(";");
      return;
    }
    if (t.IsWord("technique") || t.IsWord("technique9") || t.IsWord("Technique") || t.IsWord("technique10")) {
      ParseTechnique();
      return;
    }
    SourceLocation start = t.at;
    Qualifiers q = ParseQualifiers();
    // The definition is registered first, and the same declaration may then go on to declare
    // globals of that type with the qualifiers read above.
    if (Peek().IsWord("struct") && Peek(2).Is("{")) {
      const StructInfo* info = ParseStruct();
      Type type = Type::Scalar(BaseType::Struct);
      type.structInfo = info;
      if (Accept(";")) return;
      ParseGlobalDeclarators(q, type);
      return;
    }
    Type type = ParseType();
    // A function and a global both start with a type and a name; the parenthesis after the name
    // tells them apart.
    if (Peek().kind == TokenKind::Identifier && Peek(1).Is("(")) {
      ParseFunction(type, start);
      return;
    }
    ParseGlobalDeclarators(q, type);
  }

  // The name is registered only after the closing brace. A member of the struct's own, still
  // undefined type is therefore an unknown type, and a definition that fails halfway leaves no
  // pointer behind in structs_.
  const StructInfo* ParseStruct() {
    Next();  // struct
    auto info = std::make_unique<StructInfo>();
    info->at = Peek().at;
    info->name = ExpectIdentifier();
    // Reported without throwing, so the body is still parsed. The later definition then replaces
    // the earlier one in the lookup table, while program_ keeps both, so types already pointing at
    // the first stay valid.
    if (structs_.count(info->name)) diagnostics_.Error(info->at, "redefinition of '" + info->name + "'");
    Expect("{");
    while (!Accept("}")) {
      if (AtEnd()) Unexpected("'}'");
      Qualifiers q = ParseQualifiers();
      Type type = ParseType();
      do {
        StructMember member;
        member.at = Peek().at;
        member.name = ExpectIdentifier();
        member.type = type;
        member.rowMajor = q.rowMajor;
        ParseArraySuffix(member.type);
        ParseSemantics(&member.semantic, nullptr);
        // A duplicate member is reported but still added, which lets the rest of the struct be
        // read.
        if (info->MemberIndex(member.name) >= 0) diagnostics_.Error(member.at, "redefinition of '" + member.name + "'");
        if (member.type.SlotCount() > kMaxSlots) Fail(Peek(), "member '" + member.name + "' is too large");
        info->members.push_back(std::move(member));
      } while (Accept(","));
      Expect(";");
    }
    // Taken before ownership moves into program_. Moving the unique_ptr does not move the object,
    // so the raw pointer holds for as long as the Program keeps the struct.
    const StructInfo* raw = info.get();
    structs_[info->name] = raw;
    program_.structs.push_back(std::move(info));
    return raw;
  }

  // The order after a name is fixed: array size, semantics, annotations, initial value.
  // Declarators are added one by one, so in `float a, b = ;` a is kept although b fails.
  void ParseGlobalDeclarators(const Qualifiers& q, const Type& type) {
    do {
      auto v = std::make_unique<VarDecl>();
      ApplyQualifiers(q, *v);
      v->at = Peek().at;
      v->name = ExpectIdentifier();
      v->type = type;
      ParseArraySuffix(v->type);
      ParseSemantics(&v->semantic, &v->registerName);
      v->annotations = ParseAnnotations();
      if (Accept("=")) v->init = ParseInitializer();
      program_.globals.push_back(std::move(v));
    } while (Accept(","));
    Expect(";");
  }

  // sampler_state blocks and compile expressions are accepted here for globals; ParseDeclaration
  // does not use this method, so locals take plain values and lists only. An error in a
  // sampler_state entry abandons the declaration, as nothing here catches it.
  ExprPtr ParseInitializer() {
    if (Peek().IsWord("sampler_state") || Peek().IsWord("SamplerState")) {
      auto e = NewExpr(ExprKind::SamplerState, Next());
      Expect("{");
      while (!Accept("}")) {
        if (AtEnd()) Unexpected("'}'");
        e->states.push_back(ParseStateAssignment());
      }
      return e;
    }
    if (Peek().IsWord("compile")) return ParseCompile();
    if (Peek().Is("{")) return ParseInitList();
    return ParseAssignment();
  }

  // Lists may nest, be empty or end in a comma: after the comma in `{1, 2,}` the loop condition
  // finds the closing brace.
  ExprPtr ParseInitList() {
    Nesting guard(*this);
    auto e = NewExpr(ExprKind::InitList, Peek());
    Expect("{");
    while (!Accept("}")) {
      e->args.push_back(Peek().Is("{") ? ParseInitList() : ParseAssignment());
      if (!Accept(",")) {
        Expect("}");
        break;
      }
    }
    return e;
  }

  // Entered with the cursor on the name, which TopLevel has already checked, so it is taken
  // without another test.
  void ParseFunction(const Type& returnType, const SourceLocation&) {
    auto f = std::make_unique<FunctionDecl>();
    f->at = Peek().at;
    f->name = Next().text;
    f->returnType = returnType;
    Expect("(");
    // `(void)` means no parameters. Both tokens are checked because void is also a type name that
    // ParseType would accept.
    if (!(Peek().IsWord("void") && Peek(1).Is(")"))) {
      while (!Peek().Is(")")) {
        auto p = std::make_unique<VarDecl>();
        Qualifiers q = ParseQualifiers();
        ApplyQualifiers(q, *p);
        p->type = ParseType();
        p->at = Peek().at;
        p->name = ExpectIdentifier();
        ParseArraySuffix(p->type);
        ParseSemantics(&p->semantic, &p->registerName);
        if (Accept("=")) p->init = ParseAssignment();
        f->params.push_back(std::move(p));
        if (!Accept(",")) break;
      }
    } else {
      Next();
    }
    Expect(")");
    ParseSemantics(&f->semantic, nullptr);
    // A prototype is added to the functions as well, with a null body.
    if (!Accept(";")) {
      if (!Peek().Is("{")) Unexpected("'{'");
      f->body = ParseBlock();
    }
    program_.functions.push_back(std::move(f));
  }

  // Technique and pass names are optional and stay empty when absent.
  void ParseTechnique() {
    Next();
    Technique technique;
    technique.at = Peek().at;
    if (Peek().kind == TokenKind::Identifier) technique.name = Next().text;
    technique.annotations = ParseAnnotations();
    Expect("{");
    while (!Accept("}")) {
      if (!Peek().IsWord("pass")) Unexpected("'pass'");
      Next();
      Pass pass;
      pass.at = Peek().at;
      if (Peek().kind == TokenKind::Identifier) pass.name = Next().text;
      pass.annotations = ParseAnnotations();
      Expect("{");
      while (!Accept("}")) {
        if (AtEnd()) Unexpected("'}'");
        try {
          pass.states.push_back(ParseStateAssignment());
        } catch (const SyntaxError&) {
          // Drops one bad state and keeps the rest of the pass. The skip leaves the closing brace
          // of the pass unread, so the loop still ends there.
          SkipToStatementEnd();
        }
      }
      technique.passes.push_back(std::move(pass));
    }
    program_.techniques.push_back(std::move(technique));
  }

  // Serves both passes and sampler_state blocks. The index is for forms such as `Name[1] = value;`
  // and has to lie between 0 and 255.
  StateAssignment ParseStateAssignment() {
    StateAssignment s;
    s.at = Peek().at;
    s.name = ExpectIdentifier();
    if (Accept("[")) {
      const Token& t = Peek();
      if (t.kind != TokenKind::Integer) Unexpected("index");
      Next();
      s.index = static_cast<int>(std::strtol(t.text.c_str(), nullptr, 0));
      if (s.index < 0 || s.index > 255) Fail(t, "state index out of range");
      Expect("]");
    }
    Expect("=");
    if (Peek().IsWord("compile")) {
      s.value = ParseCompile();
    } else if (Peek().IsWord("asm")) {
      Fail(Peek(), "asm blocks are not supported");
    } else if (Peek().Is("<") || (Peek().Is("(") && Peek(1).kind == TokenKind::Identifier && Peek(2).Is(")") &&
                                  !IsTypeStart(Peek(1)))) {
      // A lone name in `<tex>` or `(tex)` refers to an object. The parenthesised form needs
      // exactly one identifier that is not a type, so `(a + b)` and `(float)x` fall through to the
      // expression branch.
      bool angle = Peek().Is("<");
      auto e = NewExpr(ExprKind::ObjectRef, Next());
      e->at = Peek().at;
      e->name = ExpectIdentifier();
      Expect(angle ? ">" : ")");
      s.value = std::move(e);
    } else {
      s.value = ParseAssignment();
    }
    Expect(";");
    return s;
  }

  // Produces a Compile node named after the profile, whose single argument is a Call node holding
  // the entry function's name and arguments. `compile ps_2_0 Main(1)` becomes Compile "ps_2_0"
  // over Call "Main" with one argument.
  ExprPtr ParseCompile() {
    auto e = NewExpr(ExprKind::Compile, Next());
    e->name = ExpectIdentifier();
    const Token& entry = Peek();
    if (entry.kind != TokenKind::Identifier) Unexpected("function name");
    auto call = NewExpr(ExprKind::Call, Next());
    call->name = entry.text;
    Expect("(");
    while (!Accept(")")) {
      call->args.push_back(ParseAssignment());
      if (!Accept(",")) {
        Expect(")");
        break;
      }
    }
    e->args.push_back(std::move(call));
    return e;
  }

  // Statements.
  StmtPtr NewStmt(StmtKind kind, const Token& at) {
    auto s = std::make_unique<Stmt>();
    s->kind = kind;
    s->at = at.at;
    return s;
  }

  // A failed statement is left out and the next one is tried, so the function is still added to
  // the program with the statements that parsed.
  StmtPtr ParseBlock() {
    auto block = NewStmt(StmtKind::Block, Peek());
    Expect("{");
    while (!Accept("}")) {
      if (AtEnd()) Unexpected("'}'");
      size_t start = pos_;
      try {
        block->body.push_back(ParseStatement());
      } catch (const SyntaxError&) {
        // With too many errors, recovery stops: rethrowing passes through the enclosing blocks,
        // which make the same test, up to Run.
        if (diagnostics_.TooMany()) throw;
        SkipToStatementEnd();
        if (pos_ == start) Next();
      }
    }
    return block;
  }

  // Discards prefixes such as `[unroll(4)]` without recording them. Brackets are counted so that
  // an index inside the attribute does not end it early.
  void SkipAttributes() {
    while (Peek().Is("[") && Peek(1).kind == TokenKind::Identifier) {
      Next();
      int depth = 1;
      while (depth > 0 && !AtEnd()) {
        const Token& t = Next();
        if (t.Is("[")) ++depth;
        if (t.Is("]")) --depth;
      }
    }
  }

  // Tells `float3 x` from `float3(1, 2, 3).x`: both start with a type, but an identifier after it
  // means a declaration. The cursor is put back, so the caller parses the type again from its
  // start.
  bool StartsDeclaration() {
    if (IsQualifier(Peek())) return true;
    if (!IsTypeStart(Peek())) return false;
    size_t save = pos_;
    bool declaration = false;
    try {
      size_t errors = static_cast<size_t>(diagnostics_.ErrorCount());
      (void)errors;
      ParseTypeQuietly();
      declaration = Peek().kind == TokenKind::Identifier;
    } catch (const SyntaxError&) {
    }
    pos_ = save;
    return declaration;
  }
  void ParseTypeQuietly() {
    // Types here are already known names, so parsing cannot report anything new except for
    // malformed vector<...>; skip that case by a shallow look.
    if (Peek().IsWord("vector") || Peek().IsWord("matrix")) {
      Next();
      if (Accept("<")) {
        while (!Peek().Is(">") && !AtEnd() && !Peek().Is(";")) Next();
        Accept(">");
      }
      return;
    }
    Next();
  }

  StmtPtr ParseStatement() {
    // Nested bodies count towards the limit, and so does an else-if chain, since each `else`
    // branch is parsed by a call from within the previous `if`.
    Nesting guard(*this);
    SkipAttributes();
    const Token& t = Peek();
    if (t.Is("{")) return ParseBlock();
    if (t.Is(";")) {
      Next();
      return NewStmt(StmtKind::Empty, t);
    }
    if (t.IsWord("if")) {
      auto s = NewStmt(StmtKind::If, Next());
      Expect("(");
      s->cond = ParseExpression();
      Expect(")");
      s->then = ParseStatement();
      // The innermost open `if` tests for `else` first, so it is the one that gets it.
      if (AcceptWord("else")) s->otherwise = ParseStatement();
      return s;
    }
    if (t.IsWord("for")) {
      auto s = NewStmt(StmtKind::For, Next());
      Expect("(");
      if (!Accept(";")) {
        if (StartsDeclaration())
          s->init = ParseDeclaration();
        else {
          auto e = NewStmt(StmtKind::Expression, Peek());
          e->value = ParseExpression();
          // Needed in this branch only, because ParseDeclaration consumes its own semicolon.
          Expect(";");
          s->init = std::move(e);
        }
      }
      // Omitted parts of the header stay null; `for (;;)` leaves init, cond and step unset.
      if (!Peek().Is(";")) s->cond = ParseExpression();
      Expect(";");
      if (!Peek().Is(")")) s->step = ParseExpression();
      Expect(")");
      s->then = ParseStatement();
      return s;
    }
    if (t.IsWord("while")) {
      auto s = NewStmt(StmtKind::While, Next());
      Expect("(");
      s->cond = ParseExpression();
      Expect(")");
      s->then = ParseStatement();
      return s;
    }
    if (t.IsWord("do")) {
      auto s = NewStmt(StmtKind::DoWhile, Next());
      s->then = ParseStatement();
      if (!AcceptWord("while")) Unexpected("'while'");
      Expect("(");
      s->cond = ParseExpression();
      Expect(")");
      Expect(";");
      return s;
    }
    if (t.IsWord("break") || t.IsWord("continue") || t.IsWord("discard")) {
      StmtKind kind = t.IsWord("break") ? StmtKind::Break : t.IsWord("continue") ? StmtKind::Continue : StmtKind::Discard;
      auto s = NewStmt(kind, Next());
      Expect(";");
      return s;
    }
    if (t.IsWord("return")) {
      auto s = NewStmt(StmtKind::Return, Next());
      if (!Peek().Is(";")) s->value = ParseExpression();
      Expect(";");
      return s;
    }
    if (t.IsWord("struct") || t.IsWord("typedef")) Fail(t, "local type definitions are not supported");
    if (StartsDeclaration()) return ParseDeclaration();
    auto s = NewStmt(StmtKind::Expression, t);
    s->value = ParseExpression();
    Expect(";");
    return s;
  }

  // One statement holds all the names of `float a = 1, b;`. Initial values are read with
  // ParseAssignment, since ParseExpression would take the comma before b as an operator.
  StmtPtr ParseDeclaration() {
    auto s = NewStmt(StmtKind::Declaration, Peek());
    Qualifiers q = ParseQualifiers();
    Type type = ParseType();
    do {
      auto v = std::make_unique<VarDecl>();
      ApplyQualifiers(q, *v);
      v->at = Peek().at;
      v->name = ExpectIdentifier();
      v->type = type;
      ParseArraySuffix(v->type);
      ParseSemantics(&v->semantic, &v->registerName);
      if (Accept("=")) v->init = Peek().Is("{") ? ParseInitList() : ParseAssignment();
      s->decls.push_back(std::move(v));
    } while (Accept(","));
    Expect(";");
    return s;
  }

  // Expressions.
  ExprPtr NewExpr(ExprKind kind, const Token& at) {
    auto e = std::make_unique<Expr>();
    e->kind = kind;
    e->at = at.at;
    return e;
  }

  // Groups to the left, so `a, b, c` becomes `(a, b), c`. Argument and initialiser lists call
  // ParseAssignment instead, where a comma separates items.
  ExprPtr ParseExpression() {
    ExprPtr e = ParseAssignment();
    while (Peek().Is(",")) {
      // The comma operator: evaluate both, keep the right.
      auto comma = NewExpr(ExprKind::Binary, Next());
      comma->op = ",";
      comma->args.push_back(std::move(e));
      comma->args.push_back(ParseAssignment());
      e = std::move(comma);
    }
    return e;
  }

  // The right side recurses, so `a = b = c` groups as `a = (b = c)`. Whether the left side can be
  // assigned to is not checked here.
  ExprPtr ParseAssignment() {
    Nesting guard(*this);
    ExprPtr left = ParseTernary();
    static const char* const kOps[] = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>="};
    for (const char* op : kOps) {
      if (Peek().Is(op)) {
        auto e = NewExpr(ExprKind::Assign, Next());
        e->op = op;
        e->args.push_back(std::move(left));
        e->args.push_back(ParseAssignment());
        return e;
      }
    }
    return left;
  }

  // The branches use ParseAssignment, which makes chains group to the right: `a ? b : c ? d : e`
  // is `a ? b : (c ? d : e)`.
  ExprPtr ParseTernary() {
    ExprPtr cond = ParseBinary(0);
    if (!Peek().Is("?")) return cond;
    auto e = NewExpr(ExprKind::Ternary, Next());
    e->args.push_back(std::move(cond));
    e->args.push_back(ParseAssignment());
    Expect(":");
    e->args.push_back(ParseAssignment());
    return e;
  }

  // Precedence climbing over the table, from loosest to tightest; past the last level it hands
  // over to ParseUnary. Right operands start one level tighter and the loop folds results into
  // `left`, so `8 - 3 - 2` is (8 - 3) - 2 = 3, and in `1 + 2 * 3` the product is formed first.
  ExprPtr ParseBinary(int level) {
    static const std::vector<std::vector<const char*>> kLevels = {
        {"||"}, {"&&"}, {"|"}, {"^"}, {"&"}, {"==", "!="}, {"<", ">", "<=", ">="}, {"<<", ">>"}, {"+", "-"}, {"*", "/", "%"}};
    if (level >= static_cast<int>(kLevels.size())) return ParseUnary();
    ExprPtr left = ParseBinary(level + 1);
    while (true) {
      const char* matched = nullptr;
      for (const char* op : kLevels[static_cast<size_t>(level)])
        if (Peek().Is(op) && !(noGreater_ && Peek().Is(">"))) matched = op;
      if (!matched) return left;
      auto e = NewExpr(ExprKind::Binary, Next());
      e->op = matched;
      e->args.push_back(std::move(left));
      e->args.push_back(ParseBinary(level + 1));
      left = std::move(e);
    }
  }

  // Prefix operators apply to what ParsePostfix returns, so `-a.x` negates the member, and they
  // bind tighter than binary operators, so `-a * b` multiplies the negated a.
  ExprPtr ParseUnary() {
    Nesting guard(*this);
    const Token& t = Peek();
    if (t.Is("-") || t.Is("+") || t.Is("!") || t.Is("~")) {
      auto e = NewExpr(ExprKind::Unary, Next());
      e->op = t.text;
      e->args.push_back(ParseUnary());
      return e;
    }
    if (t.Is("++") || t.Is("--")) {
      auto e = NewExpr(ExprKind::PreIncrement, Next());
      e->op = t.text;
      e->args.push_back(ParseUnary());
      return e;
    }
    if (t.Is("(") && (IsTypeStart(Peek(1)) || IsQualifier(Peek(1)))) {
      // A cast, unless the parenthesis holds an expression that starts with a type (a constructor).
      size_t save = pos_;
      Next();
      ParseQualifiers();
      Type type = ParseType();
      ParseArraySuffix(type);
      if (Accept(")")) {
        auto e = NewExpr(ExprKind::Cast, t);
        e->castType = type;
        // The cast covers one unary operand: `(int)a * b` converts a before multiplying.
        e->args.push_back(ParseUnary());
        return e;
      }
      // No closing parenthesis after the type means an expression such as `(float3(1, 2, 3) * 2)`.
      // Going back is enough to undo the attempt, because reading a type changes nothing but the
      // cursor.
      pos_ = save;
    }
    return ParsePostfix(ParsePrimary());
  }

  // Each suffix wraps the tree built so far, so `a.b[2]` becomes an Index over a Member over a.
  // The base is the first argument of the new node.
  ExprPtr ParsePostfix(ExprPtr e) {
    while (true) {
      const Token& t = Peek();
      if (t.Is(".")) {
        auto m = NewExpr(ExprKind::Member, Next());
        // Moves the location from the dot to the member name, so that messages about the member
        // point at its name.
        m->at = Peek().at;
        m->name = ExpectIdentifier();
        m->args.push_back(std::move(e));
        e = std::move(m);
      } else if (t.Is("[")) {
        auto i = NewExpr(ExprKind::Index, Next());
        i->args.push_back(std::move(e));
        i->args.push_back(ParseExpression());
        Expect("]");
        e = std::move(i);
      } else if (t.Is("++") || t.Is("--")) {
        auto p = NewExpr(ExprKind::PostIncrement, Next());
        p->op = t.text;
        p->args.push_back(std::move(e));
        e = std::move(p);
      } else {
        return e;
      }
    }
  }

  void ParseArguments(Expr& call) {
    Expect("(");
    while (!Accept(")")) {
      call.args.push_back(ParseAssignment());
      if (!Accept(",")) {
        Expect(")");
        break;
      }
    }
  }

  ExprPtr ParsePrimary() {
    const Token& t = Peek();
    if (t.kind == TokenKind::Integer || t.kind == TokenKind::Float) {
      auto e = NewExpr(ExprKind::Literal, Next());
      if (t.kind == TokenKind::Integer) {
        // Base 0 handles hexadecimal and octal literals. The value is held as a double, which is
        // exact for integers up to 2^53.
        unsigned long long v = std::strtoull(t.text.c_str(), nullptr, 0);
        e->value = static_cast<double>(v);
        e->type = Type::Scalar(BaseType::Int);
      } else {
        e->value = std::strtod(t.text.c_str(), nullptr);
        e->type = Type::Scalar(BaseType::Float);
      }
      e->castType = e->type;
      return e;
    }
    if (t.IsWord("true") || t.IsWord("false")) {
      auto e = NewExpr(ExprKind::Literal, Next());
      e->value = t.IsWord("true") ? 1 : 0;
      e->type = e->castType = Type::Scalar(BaseType::Bool);
      return e;
    }
    if (t.kind == TokenKind::String) {
      auto e = NewExpr(ExprKind::Literal, Next());
      e->name = t.text;
      e->type = e->castType = Type::Scalar(BaseType::String);
      // Adjacent strings join.
      while (Peek().kind == TokenKind::String) e->name += Next().text;
      return e;
    }
    if (t.Is("(")) {
      Next();
      ExprPtr e = ParseExpression();
      Expect(")");
      return e;
    }
    if (t.Is("{")) return ParseInitList();
    if (t.kind == TokenKind::Identifier) {
      // Built-in types and typedefs followed by a parenthesis are constructors. Struct names are
      // excluded and fall through, so `S(x)` becomes a Call named S.
      if (IsTypeStart(t) && !structs_.count(t.text)) {
        Type type = ParseType();
        if (!Peek().Is("(")) Unexpected("'('");
        auto e = NewExpr(ExprKind::Constructor, t);
        e->castType = type;
        ParseArguments(*e);
        return e;
      }
      Next();
      if (Peek().Is("(")) {
        auto e = NewExpr(ExprKind::Call, t);
        e->name = t.text;
        ParseArguments(*e);
        return e;
      }
      auto e = NewExpr(ExprKind::Name, t);
      e->name = t.text;
      return e;
    }
    Unexpected("expression");
  }

  // Held by reference and not changed while parsing, so Token references from Peek and Next stay
  // valid after the cursor moves; many methods read t.text after calling Next. The list must
  // outlive the parser.
  const std::vector<Token>& tokens_;
  Diagnostics& diagnostics_;
  size_t pos_ = 0;
  int nesting_ = 0;
  // True while an annotation value is being read; ParseBinary checks it.
  bool noGreater_ = false;
  Program program_;
  // The types are stored already resolved, including any array size, so a typedef of a typedef
  // needs one lookup.
  std::map<std::string, Type> typedefs_;
  // Non-owning; the objects belong to program_.structs.
  std::map<std::string, const StructInfo*> structs_;
};

}  // namespace

Program Parse(const std::vector<Token>& tokens, Diagnostics& diagnostics) {
  // An empty list has no last token for Peek to fall back on, and size() - 1 in Next would wrap
  // round, so it is answered here with an empty program and no error.
  if (tokens.empty()) return Program{};
  return Parser(tokens, diagnostics).Run();
}

}  // namespace scanblur::shader
