// Broken sources: the messages name the file, line and column of the fault.
#include <gtest/gtest.h>

#include "platform/shader/compiler.h"

namespace scanblur::shader {
namespace {

struct BrokenCase {
  const char* name;
  const char* source;
  const char* message;  // a line the messages must hold
};

// Compiles under a fixed file name, which is why the expected messages start with hlsl.fx.
CompiledEffect CompileText(const std::string& source) { return CompileEffect(source, "hlsl.fx", {}, nullptr, 0); }

TEST(ShaderDiagnostics, BrokenSourcesNameTheirPlace) {
  const BrokenCase cases[] = {
      {"undeclared identifier", "float4 F() : COLOR\n{\n    return colour;\n}\n",
       "hlsl.fx(3,12): error: undeclared identifier 'colour'"},
      {"missing semicolon", "float4 F() : COLOR {\n  float x = 1\n  return x;\n}\n",
       "hlsl.fx(3,3): error: syntax error: unexpected 'return', expected ';'"},
      {"unknown type", "floot4 x;\n", "hlsl.fx(1,1): error: unknown type 'floot4'"},
      {"cannot convert", "float4 F() : COLOR { float2 v = float4x4(1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1); return v.xyxy; }",
       "hlsl.fx(1,33): error: cannot convert from 'float4x4' to 'float2'"},
      {"wrong intrinsic arity", "float F(float x) { return lerp(x, 1); }", "hlsl.fx(1,27): error: 'lerp' takes 3 arguments, not 2"},
      {"invalid swizzle", "float F(float4 v) { return v.xq; }", "hlsl.fx(1,30): error: invalid swizzle 'xq'"},
      {"swizzle out of range", "float F(float2 v) { return v.z; }", "hlsl.fx(1,30): error: swizzle 'z' out of range for float2"},
      {"assigning a uniform", "float k;\nfloat F() { k = 2; return k; }",
       "hlsl.fx(2,13): error: l-value required: global 'k' is a uniform and cannot be assigned"},
      {"repeated write mask", "float4 F(float4 v) { v.xx = 1; return v; }",
       "hlsl.fx(1,24): error: l-value required: write mask 'xx' repeats a component"},
      {"break outside a loop", "float F() { break; return 1; }", "hlsl.fx(1,13): error: break outside a loop"},
      {"missing return value", "float F() { return; }", "hlsl.fx(1,13): error: function 'F' must return a value"},
      {"recursion", "float G(float x);\nfloat F(float x) { return G(x); }\nfloat G(float x) { return F(x); }",
       "error: recursive call to function"},
      {"no overload", "float F(float2 x) { return 1; }\nfloat H() { return F(float3x3(1,2,3,4,5,6,7,8,9)); }",
       "hlsl.fx(2,20): error: no overload of 'F' takes these 1 arguments"},
      {"redefinition", "float a;\nfloat a;\n", "hlsl.fx(2,7): error: redefinition of 'a'"},
      {"error directive", "#error stop here\n", "hlsl.fx(1,2): error: #error stop here"},
      {"unterminated comment", "float a; /* never closed\n", "hlsl.fx(1,10): error: unterminated comment"},
      {"unterminated if", "#if 1\nfloat a;\n", "hlsl.fx(1,1): error: #if without #endif"},
      {"invalid character", "float a @ 1;\n", "hlsl.fx(1,9): error: invalid character '@'"},
      {"bits on floats", "float F(float a) { return a & 1; }", "hlsl.fx(1,29): error: operator '&' needs int or uint operands"},
      {"invalid profile", "float4 P() : COLOR { return 1; }\ntechnique T { pass { PixelShader = compile ps_9_9 P(); } }",
       "hlsl.fx(2,36): error: invalid profile 'ps_9_9'"},
      {"entry without semantic", "float4 P() { return 1; }\ntechnique T { pass { PixelShader = compile ps_2_0 P(); } }",
       "hlsl.fx(1,8): error: entry function 'P' needs a semantic on its return value"},
      {"vertex output semantic", "float4 V() : COLOR5 { return 1; }\ntechnique T { pass { VertexShader = compile vs_2_0 V(); } }",
       "hlsl.fx(1,8): error: invalid output semantic 'COLOR5'"},
      {"implicit fetch in a vertex shader", "sampler S;\nfloat4 V() : POSITION { return tex2D(S, float2(0, 0)); }\n"
                                            "technique T { pass { VertexShader = compile vs_3_0 V(); } }",
       "hlsl.fx(2,32): error: 'tex2D' needs a pixel shader; vertex shaders sample with tex2Dlod"},
      {"sampler texture must be a texture", "float k;\nsampler S = sampler_state { Texture = <k>; };",
       "hlsl.fx(2,40): error: 'k' is not a texture"},
  };
  // A case passes when compiling fails and the expected line is somewhere in the messages.
  // Searching instead of comparing the whole text leaves room for follow-up errors, and the full
  // messages are printed when the line isn't found.
  for (const BrokenCase& c : cases) {
    SCOPED_TRACE(c.name);
    CompiledEffect effect = CompileText(c.source);
    EXPECT_FALSE(effect.ok);
    EXPECT_NE(effect.messages.find(c.message), std::string::npos) << effect.messages;
  }
}

// Shows the two stages of error reporting. Syntax errors are collected first and stop the compile
// before names are checked; without syntax errors, the undeclared names of the whole source are
// reported together.
TEST(ShaderDiagnostics, SeveralErrorsInOneRun) {
  CompiledEffect effect = CompileText(
      "float4 F() : COLOR {\n"
      "  float a = missing1;\n"
      "  float b = 1 +;\n"
      "  return missing2;\n"
      "}\n"
      "float G() { return missing3; }\n");
  EXPECT_FALSE(effect.ok);
  // The operand after the plus sign is missing, so the error falls on the semicolon at column 16,
  // where the parser expected an expression.
  EXPECT_NE(effect.messages.find("hlsl.fx(3,16): error: syntax error"), std::string::npos) << effect.messages;
  // The parser recovers at the statement, so the later lines are still reported by the parser run.
  EXPECT_EQ(effect.messages.find("missing1"), std::string::npos) << "checking stops after syntax errors";
  CompiledEffect semantic = CompileText(
      "float4 F() : COLOR {\n"
      "  float a = missing1;\n"
      "  return missing2;\n"
      "}\n"
      "float G() { return missing3; }\n");
  EXPECT_NE(semantic.messages.find("hlsl.fx(2,13): error: undeclared identifier 'missing1'"), std::string::npos) << semantic.messages;
  EXPECT_NE(semantic.messages.find("hlsl.fx(3,10): error: undeclared identifier 'missing2'"), std::string::npos) << semantic.messages;
  // G comes after a function that already has two errors. Finding missing3 shows that checking
  // goes on past a faulty function, not just past a faulty statement.
  EXPECT_NE(semantic.messages.find("hlsl.fx(5,20): error: undeclared identifier 'missing3'"), std::string::npos) << semantic.messages;
}

TEST(ShaderDiagnostics, WarningsDoNotFail) {
  // Assigning a float4 to a float3 drops w. That is legal, so the compile succeeds, and the
  // warning points to column 50, the c on the right of the assignment.
  CompiledEffect effect = CompileText(
      "float4 P(float4 c : COLOR0) : COLOR { float3 t = c; return float4(t, 1); }\n"
      "technique T { pass { PixelShader = compile ps_2_0 P(); } }");
  EXPECT_TRUE(effect.ok) << effect.messages;
  // Warnings share the messages string with errors, so a caller must look at ok and not at whether
  // messages is empty.
  EXPECT_NE(effect.messages.find("hlsl.fx(1,50): warning: implicit truncation of vector type"), std::string::npos) << effect.messages;
}

}  // namespace
}  // namespace scanblur::shader
