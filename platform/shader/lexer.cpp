#include "platform/shader/lexer.h"

#include <cctype>
#include <cstring>

namespace scanblur::shader {
namespace {

bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

const char* const kPuncts[] = {"<<=", ">>=", "...", "++", "--", "<<", ">>", "<=", ">=", "==", "!=", "&&", "||",
                               "+=",  "-=",  "*=",  "/=", "%=", "&=", "|=", "^=", "::", "##", "->"};

class Lexer {
 public:
  Lexer(const std::string& text, const std::string* file, Diagnostics& diagnostics)
      : text_(text), file_(file), diagnostics_(diagnostics) {}

  std::vector<Token> Run() {
    std::vector<Token> tokens;
    bool lineStart = true;
    while (true) {
      bool space = SkipSpace(&lineStart);
      Token token;
      token.at = {file_, line_, Column()};
      token.lineStart = lineStart;
      token.spaceBefore = space;
      if (pos_ >= text_.size()) {
        token.kind = TokenKind::End;
        token.lineStart = true;
        tokens.push_back(std::move(token));
        return tokens;
      }
      lineStart = false;
      char c = text_[pos_];
      if (IsIdentStart(c)) {
        size_t start = pos_;
        while (pos_ < text_.size() && IsIdentChar(text_[pos_])) ++pos_;
        token.kind = TokenKind::Identifier;
        token.text = text_.substr(start, pos_ - start);
      } else if (IsDigit(c) || (c == '.' && pos_ + 1 < text_.size() && IsDigit(text_[pos_ + 1]))) {
        LexNumber(token);
      } else if (c == '"') {
        size_t start = ++pos_;
        while (pos_ < text_.size() && text_[pos_] != '"' && text_[pos_] != '\n') {
          if (text_[pos_] == '\\' && pos_ + 1 < text_.size()) ++pos_;
          ++pos_;
        }
        token.kind = TokenKind::String;
        token.text = text_.substr(start, pos_ - start);
        if (pos_ < text_.size() && text_[pos_] == '"')
          ++pos_;
        else
          diagnostics_.Error(token.at, "unterminated string");
      } else {
        token.kind = TokenKind::Punct;
        size_t length = 1;
        for (const char* punct : kPuncts) {
          size_t n = std::strlen(punct);
          if (text_.compare(pos_, n, punct) == 0) {
            length = n;
            break;
          }
        }
        token.text = text_.substr(pos_, length);
        pos_ += length;
        if (length == 1 && !std::strchr("{}[]()<>;:,.=+-*/%&|^!~?#", c)) {
          std::string shown = std::isprint(static_cast<unsigned char>(c)) ? std::string(1, c) : std::string("?");
          diagnostics_.Error(token.at, "invalid character '" + shown + "'");
          continue;
        }
      }
      tokens.push_back(std::move(token));
    }
  }

 private:
  int Column() const { return static_cast<int>(pos_ - lineBegin_) + 1; }

  void NewLine() {
    ++line_;
    lineBegin_ = pos_;
  }

  // Skips blanks, comments and escaped line breaks; reports whether any were skipped.
  bool SkipSpace(bool* lineStart) {
    bool skipped = false;
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c == '\n') {
        ++pos_;
        NewLine();
        *lineStart = true;
      } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v' || c == '\0') {
        ++pos_;
      } else if (c == '\\' && pos_ + 1 < text_.size() && (text_[pos_ + 1] == '\n' || text_[pos_ + 1] == '\r')) {
        pos_ += 1;
        if (text_[pos_] == '\r') ++pos_;
        if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
        NewLine();
      } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
      } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '*') {
        SourceLocation at{file_, line_, Column()};
        pos_ += 2;
        while (pos_ < text_.size() && !(text_[pos_] == '*' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/')) {
          if (text_[pos_] == '\n') {
            ++pos_;
            NewLine();
          } else {
            ++pos_;
          }
        }
        if (pos_ >= text_.size())
          diagnostics_.Error(at, "unterminated comment");
        else
          pos_ += 2;
      } else {
        break;
      }
      skipped = true;
    }
    return skipped;
  }

  void LexNumber(Token& token) {
    size_t start = pos_;
    bool isFloat = false;
    if (text_[pos_] == '0' && pos_ + 1 < text_.size() && (text_[pos_ + 1] == 'x' || text_[pos_ + 1] == 'X')) {
      pos_ += 2;
      while (pos_ < text_.size() && std::isxdigit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    } else {
      while (pos_ < text_.size() && IsDigit(text_[pos_])) ++pos_;
      if (pos_ < text_.size() && text_[pos_] == '.') {
        isFloat = true;
        ++pos_;
        while (pos_ < text_.size() && IsDigit(text_[pos_])) ++pos_;
      }
      if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        size_t save = pos_;
        ++pos_;
        if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
        if (pos_ < text_.size() && IsDigit(text_[pos_])) {
          isFloat = true;
          while (pos_ < text_.size() && IsDigit(text_[pos_])) ++pos_;
        } else {
          pos_ = save;
        }
      }
    }
    token.text = text_.substr(start, pos_ - start);
    // Suffixes: f, h, l (floats), u, l (integers).
    while (pos_ < text_.size() && std::strchr("fFhHlLuU", text_[pos_]) && text_[pos_] != '\0') {
      if (std::strchr("fFhH", text_[pos_])) isFloat = true;
      ++pos_;
    }
    if (pos_ < text_.size() && IsIdentChar(text_[pos_])) {
      diagnostics_.Error(token.at, "invalid number '" + text_.substr(start, pos_ + 1 - start) + "'");
      while (pos_ < text_.size() && IsIdentChar(text_[pos_])) ++pos_;
    }
    token.kind = isFloat ? TokenKind::Float : TokenKind::Integer;
  }

  const std::string& text_;
  const std::string* file_;
  Diagnostics& diagnostics_;
  size_t pos_ = 0;
  size_t lineBegin_ = 0;
  int line_ = 1;
};

}  // namespace

std::vector<Token> Tokenize(const std::string& text, const std::string* file, Diagnostics& diagnostics) {
  return Lexer(text, file, diagnostics).Run();
}

}  // namespace scanblur::shader
