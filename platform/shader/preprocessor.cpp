/*
 * Turns source text into the flat token list the parser reads: files are lexed, directives are
 * obeyed, and the remaining tokens are macro-expanded into one shared output. Ordinary tokens wait
 * in a pending list and are expanded together when a directive that may change the macros arrives
 * or the file ends, so a macro call may span lines. An #include runs the same routine one level
 * deeper, with the same macro table and output. #if expressions go through a small
 * recursive-descent evaluator that keeps its position and error state in members. Size, depth and
 * work limits stop runaway input, and the final End token is added after everything else.
 */
#include "platform/shader/preprocessor.h"

#include <cstdlib>
#include <map>
#include <set>

namespace scanblur::shader {
namespace {

// Reaching one more than this is the stop mark: Flush grows the output to kMaxOutputTokens + 1,
// Stopped sees it, and Preprocess cuts the extra token off again.
constexpr size_t kMaxOutputTokens = 1 << 20;
// Tokens produced at every level of macro expansion together; bounds the time of nested macros.
constexpr size_t kMaxExpansionWork = 1 << 20;
// Counts nested replacements and nested argument expansions alike, since Substitute also passes
// depth + 1.
constexpr int kMaxExpansionDepth = 64;
// The main file runs at depth 0 and a file at depth 32 may include nothing more, which ends a file
// that includes itself.
constexpr int kMaxIncludeDepth = 32;
// The same bound as the parser's: #if expressions and nested conditionals deeper than this are
// refused, so a deep input gives an error rather than a stack overflow.
constexpr int kMaxNesting = 200;

struct Macro {
  // Set even when the parameter list is empty: F() must be called with parentheses, a plain F must
  // not.
  bool functionLike = false;
  // The position here is the position of the matching argument in a call.
  std::vector<std::string> params;
  // Kept unexpanded; names in it are looked up at the point of use, so a macro defined later still
  // applies.
  std::vector<Token> body;
};

// One open #if. With "#if 0, #elif 1, #else", taken goes false, true, true and active goes false,
// true, false, so at most one branch is kept.
struct Conditional {
  // State of the enclosing code; while false, no branch of this conditional can become active.
  bool parentActive;
  bool active;
  // A branch was already chosen, so later ones stay off.
  bool taken;
  bool sawElse;
  SourceLocation at;
};

// One object serves one run. The macro table, output and work count are shared by the main file
// and its includes, while the conditionals belong to a single RunFile call, so an #if has to end
// in the file that opened it.
class Preprocessor {
 public:
  Preprocessor(IncludeHandler* includes, Diagnostics& diagnostics) : includes_(includes), diagnostics_(diagnostics) {}

  // The value is lexed as the macro body and functionLike stays false, so these macros take no
  // arguments.
  void Define(const std::string& name, const std::string& value) {
    Macro macro;
    std::vector<Token> tokens = Tokenize(value, diagnostics_.File("<command line>"), diagnostics_);
    // Drops the End token the lexer adds, which would otherwise land in the middle of the output
    // at each use.
    tokens.pop_back();
    macro.body = std::move(tokens);
    macros_[name] = std::move(macro);
  }

  // Handles one file from its first token to End. Conditionals do not flush the pending tokens
  // because they change no macro; the other directives do.
  void RunFile(const std::string& text, const std::string& name, int depth) {
    const std::string* file = diagnostics_.File(name);
    std::vector<Token> tokens = Tokenize(text, file, diagnostics_);
    std::vector<Conditional> conditionals;
    std::vector<Token> pending;
    // Added to physical line numbers to get the ones shown in errors; #line changes it.
    int lineDelta = 0;
    const std::string* shownFile = file;
    size_t i = 0;
    while (i < tokens.size() && !Stopped()) {
      Token& token = tokens[i];
      bool active = conditionals.empty() || conditionals.back().active;
      if (token.kind == TokenKind::End) break;
      // A '#' elsewhere than at the start of a line is an ordinary token.
      if (!(token.Is("#") && token.lineStart)) {
        if (active) {
          Token copy = token;
          copy.at.line += lineDelta;
          copy.at.file = shownFile;
          pending.push_back(std::move(copy));
        }
        ++i;
        continue;
      }
      // A directive: the '#' and the rest of its line.
      SourceLocation at = token.at;
      // The scan has no bound of its own: it relies on the list ending in a token marked
      // lineStart.
      size_t end = i + 1;
      while (!tokens[end].lineStart) ++end;
      std::vector<Token> line(tokens.begin() + static_cast<long>(i) + 1, tokens.begin() + static_cast<long>(end));
      // Moved on before the directive is handled, so each "continue" below resumes on the next
      // line.
      i = end;
      for (Token& t : line) {
        t.at.line += lineDelta;
        t.at.file = shownFile;
      }
      at.line += lineDelta;
      at.file = shownFile;
      // A '#' alone on its line is a valid directive that does nothing.
      if (line.empty()) continue;
      // A copy, because the erase below removes the token it comes from and leaves just the
      // operands.
      const std::string word = line[0].text;
      SourceLocation wordAt = line[0].at;
      line.erase(line.begin());
      // Tracked in skipped code too, so that an inner #endif is not taken for the outer one.
      if (word == "if" || word == "ifdef" || word == "ifndef") {
        if (conditionals.size() >= static_cast<size_t>(kMaxNesting)) {
          diagnostics_.Error(wordAt, "#if nested too deeply");
          return;
        }
        // In skipped code the condition is not evaluated, so errors in it are not reported.
        Conditional c{active, false, false, false, at};
        if (active) {
          bool value;
          if (word == "if") {
            value = Evaluate(line, wordAt);
          } else {
            if (line.empty() || line[0].kind != TokenKind::Identifier) {
              diagnostics_.Error(wordAt, "#" + word + " needs a macro name");
              value = false;
            } else {
              value = macros_.count(line[0].text) != 0;
            }
            if (word == "ifndef") value = !value;
          }
          c.active = value;
          c.taken = value;
        }
        conditionals.push_back(c);
        continue;
      }
      // Comes before the test for skipped code, since these are the directives that can turn it
      // back on.
      if (word == "elif" || word == "else" || word == "endif") {
        if (conditionals.empty()) {
          diagnostics_.Error(wordAt, "#" + word + " without #if");
          continue;
        }
        Conditional& c = conditionals.back();
        if (word == "endif") {
          conditionals.pop_back();
        } else if (c.sawElse) {
          diagnostics_.Error(wordAt, "#" + word + " after #else");
        } else if (word == "else") {
          c.sawElse = true;
          c.active = c.parentActive && !c.taken;
          c.taken = true;
        } else {
          // The && order matters: after a taken branch or in skipped code the expression is not
          // evaluated at all.
          bool value = c.parentActive && !c.taken && Evaluate(line, wordAt);
          c.active = value;
          c.taken = c.taken || value;
        }
        continue;
      }
      // From here on a skipped branch has no effect; even unknown directives in it pass silently.
      if (!active) continue;
      // Directives that change the macros or the input apply in order, so expand what came first.
      Flush(pending);
      if (word == "define") {
        DefineFromLine(line, wordAt);
      } else if (word == "undef") {
        if (line.empty() || line[0].kind != TokenKind::Identifier)
          diagnostics_.Error(wordAt, "#undef needs a macro name");
        else
          macros_.erase(line[0].text);
      } else if (word == "include") {
        // Passes the real name, not shownFile, so #line does not change where nested includes are
        // looked for.
        Include(line, wordAt, name, depth);
      } else if (word == "line") {
        // Expanded first, so the line number may come from a macro.
        std::vector<Token> expanded = ExpandAll(line);
        if (expanded.empty() || expanded[0].kind != TokenKind::Integer) {
          diagnostics_.Error(wordAt, "#line needs a line number");
        } else {
          int next = static_cast<int>(std::strtol(expanded[0].text.c_str(), nullptr, 10));
          int physicalNext = wordAt.line - lineDelta + 1;  // the line after the directive
          lineDelta = next - physicalNext;
          if (expanded.size() > 1 && expanded[1].kind == TokenKind::String)
            shownFile = diagnostics_.File(expanded[1].text);
        }
      } else if (word == "error") {
        std::string message;
        // Rejoins the tokens with single blanks; the original spacing is not kept.
        for (const Token& t : line) message += (message.empty() ? "" : " ") + t.text;
        diagnostics_.Error(wordAt, "#error " + message);
      } else if (word == "pragma") {
        // Pragmas (pack_matrix, warning, ...) carry nothing the compiler needs.
      } else {
        diagnostics_.Error(wordAt, "invalid preprocessor directive '" + word + "'");
      }
    }
    Flush(pending);
    // Whatever is still open is reported at its own '#', not at the end of the file.
    for (const Conditional& c : conditionals) diagnostics_.Error(c.at, "#if without #endif");
  }

  std::vector<Token> TakeOutput() { return std::move(output_); }

 private:
  // Checked before each token of a file, so includes and their including files wind down alike
  // once a limit is hit.
  bool Stopped() const { return output_.size() > kMaxOutputTokens || diagnostics_.TooMany(); }

  // Expands the pending tokens as one list, which lets CollectArgs find a ')' several lines below
  // the name.
  void Flush(std::vector<Token>& pending) {
    if (pending.empty()) return;
    std::vector<Token> expanded = ExpandAll(pending);
    pending.clear();
    if (output_.size() + expanded.size() > kMaxOutputTokens) {
      // blown_ is shared with Blown, so the two limits give one error between them.
      if (!blown_) diagnostics_.Error(expanded.empty() ? SourceLocation{} : expanded[0].at, "macro expansion too large");
      blown_ = true;
      output_.resize(kMaxOutputTokens + 1);
      return;
    }
    output_.insert(output_.end(), expanded.begin(), expanded.end());
  }

  void DefineFromLine(const std::vector<Token>& line, const SourceLocation& at) {
    if (line.empty() || line[0].kind != TokenKind::Identifier) {
      diagnostics_.Error(at, "#define needs a macro name");
      return;
    }
    Macro macro;
    size_t i = 1;
    // The '(' must touch the name: "#define A(x) x" takes a parameter, while "#define A (x)" has
    // the body "(x)".
    if (line.size() > 1 && line[1].Is("(") && !line[1].spaceBefore) {
      macro.functionLike = true;
      i = 2;
      while (i < line.size() && !line[i].Is(")")) {
        if (line[i].kind == TokenKind::Identifier) {
          macro.params.push_back(line[i].text);
        } else if (!line[i].Is(",")) {
          diagnostics_.Error(line[i].at, "invalid macro parameter '" + line[i].text + "'");
          return;
        }
        ++i;
      }
      if (i >= line.size()) {
        diagnostics_.Error(at, "missing ')' in macro parameter list");
        return;
      }
      ++i;
    }
    // May be empty; the macro then expands to nothing but still counts as defined.
    macro.body.assign(line.begin() + static_cast<long>(i), line.end());
    // A second definition of a name replaces the first without an error.
    macros_[line[0].text] = std::move(macro);
  }

  void Include(const std::vector<Token>& line, const SourceLocation& at, const std::string& includingFile, int depth) {
    std::string name;
    bool system = false;
    if (!line.empty() && line[0].kind == TokenKind::String) {
      name = line[0].text;
    } else if (!line.empty() && line[0].Is("<")) {
      system = true;
      size_t i = 1;
      // The name in angle brackets was lexed like code, so it is put together again from its
      // tokens.
      for (; i < line.size() && !line[i].Is(">"); ++i) name += line[i].text;
      // Without a closing '>' the name is emptied and falls into the error below.
      if (i >= line.size()) name.clear();
    }
    if (name.empty()) {
      diagnostics_.Error(at, "#include needs a file name");
      return;
    }
    if (depth >= kMaxIncludeDepth) {
      diagnostics_.Error(at, "#include nested too deeply");
      return;
    }
    std::string resolved, content;
    // With no handler, every #include fails here.
    if (!includes_ || !includes_->Open(system, name, includingFile, &resolved, &content)) {
      diagnostics_.Error(at, "cannot open include file '" + name + "'");
      return;
    }
    // The resolved name becomes the file name in errors and the includingFile of nested includes.
    RunFile(content, resolved.empty() ? name : resolved, depth + 1);
  }

  std::vector<Token> ExpandAll(const std::vector<Token>& in) {
    std::set<std::string> disabled;
    return Expand(in, disabled, 0);
  }

  // Collects the arguments of a call whose '(' is at in[open]; returns the index after ')' or 0.
  size_t CollectArgs(const std::vector<Token>& in, size_t open, std::vector<std::vector<Token>>* args) {
    int nesting = 0;
    // Starts with one empty argument, so "F()" yields one, not none; Expand sorts that out.
    // "F(a,(b,c))" yields "a" and "(b,c)", as commas inside parentheses do not split.
    args->emplace_back();
    for (size_t j = open + 1; j < in.size(); ++j) {
      const Token& t = in[j];
      if (t.Is("(")) ++nesting;
      if (t.Is(")")) {
        if (nesting == 0) return j + 1;
        --nesting;
      }
      if (t.Is(",") && nesting == 0)
        args->emplace_back();
      else
        args->back().push_back(t);
    }
    // 0 cannot be mistaken for a result, which lies past the '('.
    return 0;
  }

  // Replaces macros in a token list, then rescans each replacement recursively. On a limit or an
  // unterminated call it returns what it has so far, and the error is already reported.
  std::vector<Token> Expand(const std::vector<Token>& in, std::set<std::string>& disabled, int depth) {
    std::vector<Token> out;
    if (depth > kMaxExpansionDepth) {
      diagnostics_.Error(in.empty() ? SourceLocation{} : in[0].at, "macro expansion nested too deeply");
      return out;
    }
    for (size_t i = 0; i < in.size(); ++i) {
      const Token& t = in[i];
      if (output_.size() + out.size() > kMaxOutputTokens || diagnostics_.TooMany() || Blown(t)) return out;
      auto found = t.kind == TokenKind::Identifier ? macros_.find(t.text) : macros_.end();
      // A name being expanded is left alone, which ends self-reference: "#define A A+1" turns A
      // into "A+1" once.
      if (found == macros_.end() || disabled.count(t.text)) {
        ++work_;
        out.push_back(t);
        continue;
      }
      const Macro& macro = found->second;
      std::vector<Token> body;
      if (macro.functionLike) {
        // Without a '(' next in this list, the name of a function-like macro is an ordinary
        // identifier.
        if (i + 1 >= in.size() || !in[i + 1].Is("(")) {
          out.push_back(t);
          continue;
        }
        std::vector<std::vector<Token>> args;
        size_t next = CollectArgs(in, i + 1, &args);
        if (next == 0) {
          diagnostics_.Error(t.at, "unterminated call of macro '" + t.text + "'");
          return out;
        }
        // For a macro without parameters, the single empty argument of "F()" means no arguments;
        // with one parameter it stays an empty argument.
        if (args.size() == 1 && args[0].empty() && macro.params.empty()) args.clear();
        if (args.size() != macro.params.size()) {
          diagnostics_.Error(t.at, "macro '" + t.text + "' expects " + std::to_string(macro.params.size()) +
                                       " arguments, not " + std::to_string(args.size()));
          // The whole call is dropped; the loop's ++i then lands just after its ')'.
          i = next - 1;
          continue;
        }
        // Runs before the macro's own name is disabled, so in F(F(1)) the inner call is expanded
        // too.
        body = Substitute(macro, args, disabled, depth);
        i = next - 1;
      } else {
        body = macro.body;
      }
      for (Token& b : body) {
        // Replacement tokens take the place of the call, so later errors point to where the macro
        // was used, not to its definition.
        b.at = t.at;
        b.lineStart = false;
      }
      std::string name = t.text;
      disabled.insert(name);
      std::vector<Token> expanded = Expand(body, disabled, depth + 1);
      disabled.erase(name);
      // Counted again at each level, so deep nesting costs work even if little reaches the output.
      work_ += expanded.size();
      out.insert(out.end(), expanded.begin(), expanded.end());
    }
    return out;
  }

  // work_ is not reset between expansions, so the limit holds for the whole run, #if lines
  // included.
  bool Blown(const Token& at) {
    if (work_ <= kMaxExpansionWork) return false;
    if (!blown_) diagnostics_.Error(at.at, "macro expansion too large");
    blown_ = true;
    return true;
  }

  // Builds the body of a call with its arguments filled in. Operands of '#' and '##' are used as
  // written; other arguments are fully expanded first.
  std::vector<Token> Substitute(const Macro& macro, const std::vector<std::vector<Token>>& args,
                                std::set<std::string>& disabled, int depth) {
    auto paramIndex = [&](const Token& t) -> int {
      if (t.kind != TokenKind::Identifier) return -1;
      for (size_t p = 0; p < macro.params.size(); ++p)
        if (macro.params[p] == t.text) return static_cast<int>(p);
      return -1;
    };
    std::vector<Token> out;
    const std::vector<Token>& body = macro.body;
    for (size_t k = 0; k < body.size(); ++k) {
      const Token& b = body[k];
      // '#' before a parameter makes a string of the argument's tokens with single blanks between;
      // a '#' before anything else is copied.
      if (b.Is("#") && k + 1 < body.size() && paramIndex(body[k + 1]) >= 0) {
        Token text = b;
        text.kind = TokenKind::String;
        text.text.clear();
        for (const Token& a : args[static_cast<size_t>(paramIndex(body[k + 1]))])
          text.text += (text.text.empty() ? "" : " ") + a.text;
        out.push_back(text);
        ++k;
        continue;
      }
      bool pasteNext = k + 1 < body.size() && body[k + 1].Is("##");
      bool pastePrev = k > 0 && body[k - 1].Is("##");
      if (b.Is("##")) continue;
      int p = paramIndex(b);
      std::vector<Token> piece;
      if (p >= 0)
        piece = (pasteNext || pastePrev) ? args[static_cast<size_t>(p)] : Expand(args[static_cast<size_t>(p)], disabled, depth + 1);
      else
        piece.push_back(b);
      // Joins the last token written with the first of this piece: for a##b called with x and 1,
      // "x" and "1" are lexed again as "x1". Other tokens of a longer argument stay separate.
      if (pastePrev && !out.empty() && !piece.empty()) {
        std::string joined = out.back().text + piece.front().text;
        std::vector<Token> relexed = Tokenize(joined, out.back().at.file, diagnostics_);
        // Two tokens mean one real token and the End.
        if (relexed.size() != 2) diagnostics_.Error(b.at, "'##' does not form one token from '" + joined + "'");
        if (!relexed.empty() && relexed[0].kind != TokenKind::End) {
          relexed[0].at = out.back().at;
          out.back() = relexed[0];
        }
        piece.erase(piece.begin());
      }
      out.insert(out.end(), piece.begin(), piece.end());
    }
    return out;
  }

  // #if expressions over 64-bit integers.
  bool Evaluate(const std::vector<Token>& line, const SourceLocation& at) {
    // "defined" is settled before expansion; otherwise defined(FOO), with FOO defined as 1, would
    // turn into defined(1).
    std::vector<Token> replaced;
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i].IsWord("defined")) {
        size_t j = i + 1;
        bool paren = j < line.size() && line[j].Is("(");
        if (paren) ++j;
        if (j >= line.size() || line[j].kind != TokenKind::Identifier) {
          diagnostics_.Error(line[i].at, "'defined' needs a macro name");
          return false;
        }
        Token value = line[i];
        value.kind = TokenKind::Integer;
        value.text = macros_.count(line[j].text) ? "1" : "0";
        replaced.push_back(value);
        if (paren) {
          ++j;
          if (j >= line.size() || !line[j].Is(")")) {
            diagnostics_.Error(line[i].at, "missing ')' after 'defined'");
            return false;
          }
        }
        i = j;
      } else {
        replaced.push_back(line[i]);
      }
    }
    std::set<std::string> disabled;
    // Stored in members that the parsing functions below share; a new #if overwrites them.
    expr_ = Expand(replaced, disabled, 0);
    exprPos_ = 0;
    exprFailed_ = false;
    exprAt_ = at;
    long long value = Ternary();
    // The whole line has to be used up, so "#if 1 2" is an error.
    if (!exprFailed_ && exprPos_ < expr_.size()) ExprError("unexpected '" + expr_[exprPos_].text + "' in #if");
    if (exprFailed_) return false;
    return value != 0;
  }

  // Reports the first error of an expression and drops the rest, which mostly follow from it.
  void ExprError(const std::string& text) {
    if (!exprFailed_) diagnostics_.Error(exprPos_ < expr_.size() ? expr_[exprPos_].at : exprAt_, text);
    exprFailed_ = true;
  }
  // Counts the open unary operators, parentheses and conditional arms; made just after the token
  // that opens one, which an error names.
  struct ExprNesting {
    explicit ExprNesting(Preprocessor& p) : pre(p) {
      // exprPos_ - 1 is valid because a token was accepted just before.
      if (++pre.exprDepth_ > kMaxNesting && !pre.exprFailed_) {
        pre.diagnostics_.Error(pre.expr_[pre.exprPos_ - 1].at, "#if expression nested too deeply");
        pre.exprFailed_ = true;
      }
    }
    // Runs on early returns too, so the depth is back at zero for the next #if.
    ~ExprNesting() { --pre.exprDepth_; }
    bool TooDeep() const { return pre.exprDepth_ > kMaxNesting; }
    Preprocessor& pre;
  };
  bool Accept(const char* punct) {
    if (exprPos_ < expr_.size() && expr_[exprPos_].Is(punct)) {
      ++exprPos_;
      return true;
    }
    return false;
  }
  // Both arms are parsed whatever the condition is, as the position has to move past them.
  long long Ternary() {
    long long c = Binary(0);
    if (Accept("?")) {
      ExprNesting nesting(*this);
      if (nesting.TooDeep()) return 0;
      long long a = Ternary();
      if (!Accept(":")) ExprError("missing ':' in #if");
      long long b = Ternary();
      return c ? a : b;
    }
    return c;
  }
  // Precedence climbing: level 0 is "||", the weakest, and past the last level comes Unary. The
  // loop groups to the left: 8-2-1 gives 6, then 5.
  long long Binary(int level) {
    static const std::vector<std::vector<const char*>> kLevels = {
        {"||"}, {"&&"}, {"|"}, {"^"}, {"&"}, {"==", "!="}, {"<", ">", "<=", ">="}, {"<<", ">>"}, {"+", "-"}, {"*", "/", "%"}};
    if (level >= static_cast<int>(kLevels.size())) return Unary();
    long long left = Binary(level + 1);
    while (!exprFailed_) {
      const char* op = nullptr;
      for (const char* candidate : kLevels[static_cast<size_t>(level)])
        if (Accept(candidate)) op = candidate;
      if (!op) break;
      long long right = Binary(level + 1);
      std::string o = op;
      // Unsigned copies make overflow wrap instead of being undefined. Shift counts are cut to
      // 0..63, so 1 << 65 gives 2.
      unsigned long long ul = static_cast<unsigned long long>(left), ur = static_cast<unsigned long long>(right);
      if (o == "||") left = left || right;
      else if (o == "&&") left = left && right;
      else if (o == "|") left = left | right;
      else if (o == "^") left = left ^ right;
      else if (o == "&") left = left & right;
      else if (o == "==") left = left == right;
      else if (o == "!=") left = left != right;
      else if (o == "<") left = left < right;
      else if (o == ">") left = left > right;
      else if (o == "<=") left = left <= right;
      else if (o == ">=") left = left >= right;
      else if (o == "<<") left = static_cast<long long>(ul << (ur & 63));
      else if (o == ">>") left = left >> (ur & 63);
      else if (o == "+") left = static_cast<long long>(ul + ur);
      else if (o == "-") left = static_cast<long long>(ul - ur);
      else if (o == "*") left = static_cast<long long>(ul * ur);
      else if (right == 0 || (left == INT64_MIN && right == -1)) {
        // Also covers INT64_MIN / -1, whose result does not fit in 64 bits.
        ExprError("division by zero in #if");
        return 0;
      } else if (o == "/") left = left / right;
      else left = left % right;
    }
    return left;
  }
  long long Unary() {
    for (const char* op : {"!", "-", "+", "~", "("}) {
      if (!Accept(op)) continue;
      ExprNesting nesting(*this);
      if (nesting.TooDeep()) return 0;
      switch (op[0]) {
        case '!': return !Unary();
        case '-': return static_cast<long long>(0ull - static_cast<unsigned long long>(Unary()));
        case '+': return Unary();
        case '~': return ~Unary();
      }
      // Reached for '(' alone; the other four operators returned above.
      long long value = Ternary();
      if (!Accept(")")) ExprError("missing ')' in #if");
      return value;
    }
    if (exprPos_ >= expr_.size()) {
      ExprError("missing value in #if");
      return 0;
    }
    const Token& t = expr_[exprPos_++];
    // Base 0 reads the prefix: 0x10 is 16 and 010 is 8.
    if (t.kind == TokenKind::Integer) return static_cast<long long>(std::strtoull(t.text.c_str(), nullptr, 0));
    if (t.kind == TokenKind::Identifier) return 0;  // undefined names are 0
    // Steps back so that the error points at the offending token.
    --exprPos_;
    ExprError("invalid token '" + t.text + "' in #if");
    return 0;
  }

  // May be null, which means that no file can be included.
  IncludeHandler* includes_;
  Diagnostics& diagnostics_;
  std::map<std::string, Macro> macros_;
  std::vector<Token> output_;
  std::vector<Token> expr_;
  size_t exprPos_ = 0;
  bool exprFailed_ = false;
  int exprDepth_ = 0;
  SourceLocation exprAt_;
  size_t work_ = 0;
  bool blown_ = false;
};

}  // namespace

// Command-line macros are set before the main file runs, so its first line can already test them.
std::vector<Token> Preprocess(const std::string& text, const std::string& fileName,
                              const std::vector<MacroDefinition>& defines, IncludeHandler* includes,
                              Diagnostics& diagnostics) {
  Preprocessor preprocessor(includes, diagnostics);
  for (const MacroDefinition& define : defines) preprocessor.Define(define.name, define.value);
  preprocessor.RunFile(text, fileName, 0);
  std::vector<Token> tokens = preprocessor.TakeOutput();
  if (tokens.size() > kMaxOutputTokens) tokens.resize(kMaxOutputTokens);
  Token end;
  end.kind = TokenKind::End;
  end.at = tokens.empty() ? SourceLocation{diagnostics.File(fileName), 1, 1} : tokens.back().at;
  end.lineStart = true;
  tokens.push_back(end);
  return tokens;
}

}  // namespace scanblur::shader
