// Lexer: source text to tokens, with 1-based line and column of each token.
#pragma once

#include <string>
#include <vector>

#include "platform/shader/diagnostics.h"

namespace scanblur::shader {

enum class TokenKind { Identifier, Integer, Float, String, Punct, End };

struct Token {
  TokenKind kind = TokenKind::End;
  std::string text;
  SourceLocation at;
  bool lineStart = false;    // first token of its line (directives start with such a '#')
  bool spaceBefore = false;  // white space precedes it (function-like macro definitions need it)

  bool Is(const char* punct) const { return kind == TokenKind::Punct && text == punct; }
  bool IsWord(const char* word) const { return kind == TokenKind::Identifier && text == word; }
};

// Splits the text into tokens; the list ends with one End token. Bad characters are reported.
std::vector<Token> Tokenize(const std::string& text, const std::string* file, Diagnostics& diagnostics);

}  // namespace scanblur::shader
