/*
 * Takes shader source through preprocessing, parsing and checking, then lowers and optimises the
 * functions that are asked for. Parsing, checking and building each start only if no error has
 * been recorded, so a later stage can rely on the earlier ones. For an effect, a builder turns
 * globals into parameters first and then walks techniques and passes, compiling a shader where a
 * state calls for one. A single entry function goes through the same build step without a builder.
 * Problems go to one Diagnostics object, whose text is returned beside the result.
 */
#include "platform/shader/compiler.h"

#include <map>

#include "platform/shader/checker.h"
#include "platform/shader/lexer.h"
#include "platform/shader/lowering.h"
#include "platform/shader/optimizer.h"
#include "platform/shader/parser.h"

namespace scanblur::shader {
namespace {

std::string Where(const SourceLocation& at) {
  return (at.file ? *at.file : std::string("<memory>")) + "(" + std::to_string(at.line) + "," + std::to_string(at.column) + ")";
}

// Only inputs that the optimised program still reads are reported to the device.
void FinishInterface(LoweredShader& shader) {
  // The marks are indexed by register and sized by the number of inputs, so each input's register
  // must be below that number.
  std::vector<bool> used(shader.inputs.size(), false);
  for (const Instr& instr : shader.ir.code)
    if (instr.op == Op::Input && instr.reg >= 0 && static_cast<size_t>(instr.reg) < used.size()) used[static_cast<size_t>(instr.reg)] = true;
  std::vector<ShaderSemantic> inputs;
  // The inputs that stay keep their register numbers: if 1 of registers 0, 1 and 2 is not read,
  // entries for 0 and 2 remain.
  for (const ShaderSemantic& s : shader.inputs)
    if (used[s.reg]) inputs.push_back(s);
  shader.inputs = inputs;
}

// FinishInterface has to follow Optimize, because an Input instruction the optimiser removes is
// what makes an input unused. On false the callers discard *lowered.
bool BuildShader(const Program& program, const FunctionDecl& entry, const std::string& profile,
                 const std::vector<const Expr*>& args, bool rowMajor, const SourceLocation& at, Diagnostics& diagnostics,
                 LoweredShader* lowered) {
  if (!LowerShader(program, entry, profile, args, rowMajor, at, diagnostics, lowered)) return false;
  Optimize(lowered->ir);
  FinishInterface(*lowered);
  return true;
}

// Holds references to the program, the diagnostics and the output, so these must outlive it.
// States, shaders and parameters are linked by index, which is why both output vectors only grow
// here.
class EffectBuilder {
 public:
  EffectBuilder(Program& program, Diagnostics& diagnostics, DWORD flags, CompiledEffect& out)
      : program_(program), diagnostics_(diagnostics), rowMajor_((flags & kCompilePackRowMajor) != 0), out_(out) {}

  // Parameters come first because binding a shader's constants and resolving a state both look
  // symbols up in parameterOf_.
  void Run() {
    for (const auto& g : program_.globals) {
      if (g->isStatic || g->symbol < 0) continue;
      EffectParameter p;
      p.name = g->name;
      p.semantic = g->semantic;
      p.type = g->type;
      p.rowMajor = g->rowMajor || rowMajor_;
      p.symbol = g->symbol;
      p.annotations = Annotations(g->annotations);
      // An initial value has one of three forms: a sampler_state block becomes states, a string is
      // taken as text, and the rest must fold to numbers of the declared type.
      if (g->init && g->init->kind == ExprKind::SamplerState) {
        for (const StateAssignment& s : g->init->states) p.samplerStates.push_back(State(s));
      } else if (g->init) {
        if (g->type.base == BaseType::String) {
          p.initial.text = g->init->name;
        } else if (!EvaluateConstant(program_, *g->init, g->type, &p.initial.numbers)) {
          diagnostics_.Error(g->init->at, "initial value of '" + g->name + "' is not a constant");
        }
      }
      parameterOf_[g->symbol] = static_cast<int>(out_.parameters.size());
      out_.parameters.push_back(std::move(p));
    }
    // Sampler states may name parameters declared later only through Texture; resolve now.
    for (EffectParameter& p : out_.parameters)
      for (EffectState& s : p.samplerStates) Resolve(s);
    for (const Technique& t : program_.techniques) {
      EffectTechnique technique;
      technique.name = t.name;
      technique.annotations = Annotations(t.annotations);
      for (const Pass& pass : t.passes) {
        EffectPass compiled;
        compiled.name = pass.name;
        compiled.annotations = Annotations(pass.annotations);
        for (const StateAssignment& s : pass.states) {
          EffectState state = State(s);
          Resolve(state);
          compiled.states.push_back(std::move(state));
        }
        technique.passes.push_back(std::move(compiled));
      }
      out_.techniques.push_back(std::move(technique));
    }
  }

 private:
  // A value that does not fold is reported but still appended; the error makes CompileEffect clear
  // the result later.
  std::vector<EffectAnnotation> Annotations(const std::vector<Annotation>& list) {
    std::vector<EffectAnnotation> result;
    for (const Annotation& a : list) {
      EffectAnnotation e;
      e.name = a.name;
      e.type = a.type;
      if (a.value->kind == ExprKind::Literal && a.value->type.base == BaseType::String)
        e.value.text = a.value->name;
      else if (!EvaluateConstant(program_, *a.value, a.type, &e.value.numbers))
        diagnostics_.Error(a.value->at, "annotation '" + a.name + "' is not a constant");
      result.push_back(std::move(e));
    }
    return result;
  }

  // The order of the tests matters. A Name with a symbol refers to a variable, one without is a
  // state constant, and an integer literal has to be caught before the general folding, which
  // yields floats only.
  EffectState State(const StateAssignment& s) {
    EffectState state;
    state.name = s.name;
    state.index = s.index;
    state.where = Where(s.at);
    const Expr& v = *s.value;
    if (v.kind == ExprKind::Compile) {
      state.value.kind = EffectStateValue::Shader;
      state.value.shader = Shader(v);
    } else if (v.kind == ExprKind::ObjectRef || (v.kind == ExprKind::Name && v.symbol >= 0)) {
      state.value.kind = EffectStateValue::Parameter;
      pendingSymbol_ = v.symbol;
      // Encoded below -1 so that it cannot pass for an index or for "none": symbol 5 becomes -7,
      // and Resolve() gets 5 back as -2 - (-7).
      state.value.parameter = -2 - v.symbol;  // resolved once every parameter exists
    } else if (v.kind == ExprKind::Name) {
      state.value.kind = EffectStateValue::Name;
      state.value.name = v.name;
    } else if (v.kind == ExprKind::Literal && v.type.base == BaseType::Int) {
      // A float has 24 significant bits, so 0xFF808080 would round to 0xFF808000 there; the
      // integer keeps all 32 bits.
      state.value.isInteger = true;
      state.value.integer = static_cast<uint32_t>(static_cast<uint64_t>(v.value));
      state.value.numbers.push_back(static_cast<float>(v.value));
    } else if (!EvaluateConstant(program_, v, v.type.IsNumeric() ? v.type : Type::Scalar(BaseType::Float), &state.value.numbers)) {
      diagnostics_.Error(v.at, "state value of '" + s.name + "' is not a constant");
    }
    return state;
  }

  // Values from -1 up are left alone, so a second call changes nothing. A symbol without a
  // parameter, such as a static global, is an error and ends as -1.
  void Resolve(EffectState& state) {
    if (state.value.kind != EffectStateValue::Parameter || state.value.parameter >= -1) return;
    int symbol = -2 - state.value.parameter;
    auto found = parameterOf_.find(symbol);
    if (found == parameterOf_.end()) {
      diagnostics_.Error(SourceLocation{}, "state '" + state.name + "' names a variable that is not a parameter");
      state.value.parameter = -1;
      return;
    }
    state.value.parameter = found->second;
  }

  // Returns an index into out_.shaders, or -1 without a function or after a failed build. Compile
  // expressions with the same key share one shader.
  int Shader(const Expr& compile) {
    const Expr& call = *compile.args[0];
    if (!call.function) return -1;
    // The function's address tells overloads apart. Constant arguments add their values; one that
    // does not fold adds the address of its expression, so that call is not shared with another.
    std::string key = compile.name + " " + call.name + "#" + std::to_string(reinterpret_cast<uintptr_t>(call.function));
    std::vector<const Expr*> args;
    for (const auto& a : call.args) {
      args.push_back(a.get());
      std::vector<float> values;
      key += ",";
      if (EvaluateConstant(program_, *a, a->type, &values))
        for (float f : values) key += std::to_string(f) + " ";
      else
        key += "?" + std::to_string(reinterpret_cast<uintptr_t>(a.get()));
    }
    auto cached = shaderOf_.find(key);
    if (cached != shaderOf_.end()) return cached->second;
    LoweredShader lowered;
    if (!BuildShader(program_, *call.function, compile.name, args, rowMajor_, compile.at, diagnostics_, &lowered)) {
      // Failures are remembered too, so the same compile expression in another pass does not
      // repeat the messages.
      shaderOf_[key] = -1;
      return -1;
    }
    CompiledShader shader;
    shader.stage = lowered.stage;
    for (const UniformBinding& u : lowered.uniforms) {
      // A binding whose symbol has no parameter is left out, as the effect has nothing to set it
      // from.
      auto p = parameterOf_.find(u.symbol);
      if (p != parameterOf_.end()) shader.constants.push_back({p->second, u.set, u.reg, u.regCount});
    }
    for (const SamplerBinding& s : lowered.samplers) {
      auto p = parameterOf_.find(s.symbol);
      if (p != parameterOf_.end()) shader.samplers.push_back({p->second, s.reg});
    }
    shader.program = std::make_shared<ExecutableProgram>(lowered);
    out_.shaders.push_back(std::move(shader));
    int index = static_cast<int>(out_.shaders.size()) - 1;
    shaderOf_[key] = index;
    return index;
  }

  Program& program_;
  Diagnostics& diagnostics_;
  bool rowMajor_;
  CompiledEffect& out_;
  std::map<int, int> parameterOf_;
  std::map<std::string, int> shaderOf_;
  int pendingSymbol_ = -1;
};

}  // namespace

CompiledEffect CompileEffect(const std::string& source, const std::string& fileName,
                             const std::vector<MacroDefinition>& defines, IncludeHandler* includes, DWORD flags) {
  CompiledEffect out;
  Diagnostics diagnostics;
  std::vector<Token> tokens = Preprocess(source, fileName, defines, includes, diagnostics);
  Program program;
  if (!diagnostics.HasErrors()) program = Parse(tokens, diagnostics);
  if (!diagnostics.HasErrors()) Check(program, diagnostics);
  if (!diagnostics.HasErrors()) EffectBuilder(program, diagnostics, flags, out).Run();
  out.ok = !diagnostics.HasErrors();
  out.messages = diagnostics.Text();
  // Parameter types point to these structs. Moving the vector leaves the objects where they are,
  // since it holds them by unique_ptr, but it empties the program, so it must follow Run().
  out.structs = std::make_shared<const std::vector<std::unique_ptr<StructInfo>>>(std::move(program.structs));
  // The caller gets messages but no half-built effect.
  if (!out.ok) {
    out.parameters.clear();
    out.techniques.clear();
    out.shaders.clear();
  }
  return out;
}

std::shared_ptr<const ExecutableProgram> CompileProgram(const std::string& source, const std::string& fileName,
                                                        const std::string& entry, const std::string& profile,
                                                        std::string* messages, LoweredShader* interface) {
  Diagnostics diagnostics;
  std::vector<Token> tokens = Preprocess(source, fileName, {}, nullptr, diagnostics);
  Program program;
  if (!diagnostics.HasErrors()) program = Parse(tokens, diagnostics);
  if (!diagnostics.HasErrors()) Check(program, diagnostics);
  std::shared_ptr<const ExecutableProgram> result;
  if (!diagnostics.HasErrors()) {
    const FunctionDecl* function = nullptr;
    // A definition wins over a prototype: the first match is taken and later ones replace it if
    // they have a body.
    for (const auto& f : program.functions)
      if (f->name == entry && (!function || f->body)) function = f.get();
    if (!function) {
      diagnostics.Error(SourceLocation{diagnostics.File(fileName), 1, 1}, "entry point '" + entry + "' not found");
    } else {
      LoweredShader lowered;
      if (BuildShader(program, *function, profile, {}, false, function->at, diagnostics, &lowered)) {
        // The executable is built first, because the next line moves lowered away.
        result = std::make_shared<ExecutableProgram>(lowered);
        if (interface) *interface = std::move(lowered);
      }
    }
  }
  if (messages) *messages = diagnostics.Text();
  return diagnostics.HasErrors() ? nullptr : result;
}

}  // namespace scanblur::shader
