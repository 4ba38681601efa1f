// The preprocessor: directives, macros, includes and the places its messages name.
#include <gtest/gtest.h>

#include <map>

#include "platform/shader/preprocessor.h"

namespace scanblur::shader {
namespace {

// Serves includes from memory, so the tests need no files on disk and can check which file asked
// for which name.
class MapIncludes : public IncludeHandler {
 public:
  std::map<std::string, std::string> files;
  // An entry is added for each request, found or not, in the order the preprocessor makes them.
  std::vector<std::string> opened;  // "including -> name"
  // The unnamed flag is ignored: lookup depends on the name alone, so the quoted and the
  // angle-bracket form of inner.fxh reach the same entry.
  bool Open(bool, const std::string& name, const std::string& includingFile, std::string* resolvedName,
            std::string* content) override {
    opened.push_back(includingFile + " -> " + name);
    auto found = files.find(name);
    // A failed lookup leaves both output strings untouched; the missing include case relies on
    // this return for its error.
    if (found == files.end()) return false;
    *resolvedName = name;
    *content = found->second;
    return true;
  }
};

// Flattens tokens to one string with a single space between them, so token boundaries show: a
// pasted float4 reads differently from float 4.
std::string Joined(const std::vector<Token>& tokens) {
  std::string text;
  for (const Token& t : tokens) {
    if (t.kind == TokenKind::End) break;
    if (!text.empty()) text += " ";
    // String tokens get their quotes back, which keeps the stringized "hello world" distinct from
    // two plain identifiers.
    text += t.kind == TokenKind::String ? "\"" + t.text + "\"" : t.text;
  }
  return text;
}

// One table row, shared by two tests. The tokens field holds the expected Joined output in the
// first and the expected message text in the second.
struct Case {
  const char* name;
  const char* source;
  const char* tokens;
};

TEST(ShaderPreprocessor, DirectivesAndMacros) {
  // Expected strings follow Joined's spacing. In the nested arguments row the comma inside f(1, 2)
  // does not split the argument, so MAX still receives two. In the macro in macro row B is defined
  // after A, which works because A's body is expanded where it is used. The arithmetic row checks
  // 16 - 6 == 10, 7 % 4 == 3 and a conditional yielding 5.
  const Case cases[] = {
      {"object macro", "#define N 4\nfloat a[N];", "float a [ 4 ] ;"},
      {"function macro", "#define SQ(x) ((x) * (x))\nSQ(a + 1)", "( ( a + 1 ) * ( a + 1 ) )"},
      {"nested arguments", "#define MAX(a, b) ((a) > (b) ? (a) : (b))\nMAX(f(1, 2), g)", "( ( f ( 1 , 2 ) ) > ( g ) ? ( f ( 1 , 2 ) ) : ( g ) )"},
      {"macro in macro", "#define A B + 1\n#define B 2\nA", "2 + 1"},
      {"self reference stops", "#define X X + 1\nX", "X + 1"},
      {"function-like name without call", "#define F(x) x\nF + 1", "F + 1"},
      {"space makes it an object macro", "#define F (x) x\nF(2)", "( x ) x ( 2 )"},
      {"undef", "#define A 1\n#undef A\nA", "A"},
      {"stringize and paste", "#define S(x) #x\n#define P(a, b) a##b\nS(hello world) P(float, 4)", "\"hello world\" float4"},
      {"if elif else", "#define V 2\n#if V == 1\none\n#elif V == 2\ntwo\n#else\nother\n#endif", "two"},
      {"ifdef ifndef", "#define A\n#ifdef A\na\n#endif\n#ifndef B\nb\n#endif\n#ifdef B\nno\n#endif", "a b"},
      {"defined with and without parentheses", "#define A\n#if defined(A) && !defined B\nyes\n#endif", "yes"},
      {"arithmetic", "#if (1 << 4) - 2 * 3 == 10 && 7 % 4 == 3 && -1 < 0 && (2 > 1 ? 5 : 6) == 5\nyes\n#endif", "yes"},
      {"undefined names are zero", "#if UNDEFINED\nno\n#else\nyes\n#endif", "yes"},
      {"nested conditionals skip inner", "#if 0\n#if 1\nno\n#endif\n#else\nyes\n#endif", "yes"},
      {"pragma is ignored", "#pragma pack_matrix(row_major)\nx", "x"},
      {"continued line", "#define LONG a \\\n  b\nLONG", "a b"},
      {"directives in skipped text are not checked", "#if 0\n#bogus\n#error no\n#endif\nok", "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Diagnostics diagnostics;
    // No include handler is passed, so rows in this table must not use #include.
    std::vector<Token> tokens = Preprocess(c.source, "pp.fx", {}, nullptr, diagnostics);
    EXPECT_EQ(diagnostics.Text(), "");
    EXPECT_EQ(Joined(tokens), c.tokens);
  }
}

TEST(ShaderPreprocessor, CallerMacrosAndIncludes) {
  MapIncludes includes;
  includes.files["common.fxh"] = "#include \"inner.fxh\"\nfloat common = SCALE;\n";
  includes.files["inner.fxh"] = "#define SCALE 3\n";
  Diagnostics diagnostics;
  // SCALE is defined two includes deep and must still be visible to the rest of common.fxh, while
  // QUALITY comes only from the caller's list. Reading inner.fxh twice defines SCALE twice with
  // the same body, which must give no message.
  std::vector<Token> tokens = Preprocess("#include \"common.fxh\"\n#include <inner.fxh>\nfloat x = QUALITY;",
                                         "main.fx", {{"QUALITY", "2"}}, &includes, diagnostics);
  EXPECT_EQ(diagnostics.Text(), "");
  EXPECT_EQ(Joined(tokens), "float common = 3 ; float x = 2 ;");
  // The third request is main.fx asking for inner.fxh again: a file already read is opened anew.
  // ASSERT ends the test here on a mismatch, before the indexing below.
  ASSERT_EQ(includes.opened.size(), 3u);
  EXPECT_EQ(includes.opened[0], "main.fx -> common.fxh");
  EXPECT_EQ(includes.opened[1], "common.fxh -> inner.fxh");
  // Tokens keep the file they came from.
  EXPECT_EQ(*tokens[0].at.file, "common.fxh");
  EXPECT_EQ(tokens[0].at.line, 2);
}

TEST(ShaderPreprocessor, MessagesNameTheirPlace) {
  const Case cases[] = {
      {"missing include", "\n#include \"nowhere.fxh\"\n", "pp.fx(2,2): error: cannot open include file 'nowhere.fxh'"},
      {"line directive renames", "#line 40 \"other.fx\"\n\n#error here", "other.fx(41,2): error: #error here"},
      {"else without if", "#else\n", "pp.fx(1,2): error: #else without #if"},
      {"division by zero", "#if 1 / 0\n#endif\n", "pp.fx(1,2): error: division by zero in #if"},
      {"wrong macro arguments", "#define F(a, b) a\nF(1)", "pp.fx(2,1): error: macro 'F' expects 2 arguments, not 1"},
      {"unknown directive", "#frobnicate\n", "pp.fx(1,2): error: invalid preprocessor directive 'frobnicate'"},
      {"include loop", "#include \"self.fxh\"\n", "error: #include nested too deeply"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MapIncludes includes;
    // The file always finds itself, so only the include depth limit can end the loop.
    includes.files["self.fxh"] = "#include \"self.fxh\"\n";
    Diagnostics diagnostics;
    Preprocess(c.source, "pp.fx", {}, &includes, diagnostics);
    // A substring search, because the include loop row leaves out the place.
    EXPECT_NE(diagnostics.Text().find(c.tokens), std::string::npos) << diagnostics.Text();
  }
}

// Macros that double at every level would produce 2^40 tokens; the limit stops them quickly.
TEST(ShaderPreprocessor, ExplosiveMacrosStop) {
  std::string source;
  // The first pass writes "#define M1 M0 M0". M0 is never defined, so expansion bottoms out there.
  for (int i = 0; i < 40; ++i) source += "#define M" + std::to_string(i + 1) + " M" + std::to_string(i) + " M" + std::to_string(i) + "\n";
  source += "M40\n";
  Diagnostics diagnostics;
  std::vector<Token> tokens = Preprocess(source, "pp.fx", {}, nullptr, diagnostics);
  EXPECT_TRUE(diagnostics.HasErrors());
  EXPECT_NE(diagnostics.Text().find("macro expansion too large"), std::string::npos) << diagnostics.Text();
}

// Every recursive path of the preprocessor stops at a bound with an error at the place it was
// passed, never by running out of stack.
TEST(ShaderPreprocessor, DeepNestingStopsWithAnError) {
  auto repeat = [](const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
  };
  const struct {
    const char* name;
    std::string source;
    const char* message;
  } cases[] = {
      {"parentheses", "#if " + repeat("(", 10000) + "1" + repeat(")", 10000) + "\n#endif\n",
       "pp.fx(1,205): error: #if expression nested too deeply"},
      {"not", "#if " + repeat("!", 100000) + "1\n#endif\n", "pp.fx(1,205): error: #if expression nested too deeply"},
      {"mixed unary operators", "#if " + repeat("-~+!", 25000) + "1\n#endif\n", "pp.fx(1,"},
      {"conditional in the middle arm", "#if " + repeat("1 ? ", 10000) + "1" + repeat(" : 0", 10000) + "\n#endif\n",
       "pp.fx(1,"},
      {"conditional in the last arm", "#if " + repeat("0 ? 1 : ", 10000) + "1\n#endif\n", "pp.fx(1,"},
      {"parentheses in #elif", "#if 0\n#elif " + repeat("(", 10000) + "1" + repeat(")", 10000) + "\n#endif\n",
       "pp.fx(2,"},
      {"nested conditionals", repeat("#if 1\n", 10000) + repeat("#endif\n", 10000),
       "pp.fx(201,2): error: #if nested too deeply"},
      {"macro calls in arguments", "#define F(x) x\n#if " + repeat("F(", 10000) + "1" + repeat(")", 10000) + "\n#endif\n",
       "pp.fx(2,"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Diagnostics diagnostics;
    Preprocess(c.source, "pp.fx", {}, nullptr, diagnostics);
    EXPECT_TRUE(diagnostics.HasErrors());
    // rfind with position 0 matches only at the start, so the expected text must be the first
    // message reported.
    EXPECT_EQ(diagnostics.Text().rfind(c.message, 0), 0u) << diagnostics.Text().substr(0, 300);
    // Needed for the rows that give only a place, which any other error on that line would also
    // satisfy.
    EXPECT_NE(diagnostics.Text().find("too deeply"), std::string::npos) << diagnostics.Text().substr(0, 300);
  }
  // Up to the bound, nesting is evaluated as usual (an even number of negations of 1).
  Diagnostics diagnostics;
  // A hundred "!(" pairs make exactly 200 levels, since the not and the parenthesis each count.
  // That #if is closed before the 200 nested ones begin, so it does not push them over their own
  // limit.
  std::vector<Token> tokens = Preprocess("#if " + repeat("!(", 100) + "1" + repeat(")", 100) + "\nyes\n#endif\n" +
                                             repeat("#if 1\n", 200) + "deep\n" + repeat("#endif\n", 200),
                                         "pp.fx", {}, nullptr, diagnostics);
  EXPECT_EQ(diagnostics.Text(), "");
  EXPECT_EQ(Joined(tokens), "yes deep");
}

}  // namespace
}  // namespace scanblur::shader
