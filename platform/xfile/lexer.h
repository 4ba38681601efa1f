// Tokens of the .x format, from the text form or the binary token stream. Binary integer and
// float lists come out one number per token, so the parser reads both forms the same way.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/xfile/document.h"

namespace xfile {

enum class TokenKind : uint8_t {
  End,
  Error,
  Name,
  String,
  Number,   // text: a numeric word, converted when the parser knows the member type
  Integer,  // binary
  Float,    // binary
  Guid,
  OpenBrace,
  CloseBrace,
  OpenParen,
  CloseParen,
  OpenBracket,
  CloseBracket,
  Comma,
  Semicolon,
  Dot,
  Ellipsis,
  Template,
  Array,
  TypeKeyword,
};

struct Token {
  TokenKind kind = TokenKind::End;
  Primitive primitive = Primitive::None;  // TypeKeyword
  const char* text = nullptr;             // Name, String, Number, keywords
  size_t length = 0;
  uint32_t integer = 0;
  double number = 0;
  GUID guid{};
};

class Lexer {
 public:
  Lexer(const uint8_t* bytes, size_t size, const SourceFormat& format);

  const Token& Peek() {
    if (!peeked_) {
      Read(peek_);
      peeked_ = true;
    }
    return peek_;
  }
  void Next(Token& token) {
    if (peeked_) {
      token = peek_;
      peeked_ = false;
    } else {
      Read(token);
    }
  }
  // Bytes not yet read; counts read from the file are checked against it.
  size_t Remaining() const { return static_cast<size_t>(end_ - position_); }
  // Grows with every token read (peeked ones included).
  size_t Consumed() const { return tokensRead_; }

 private:
  void Read(Token& token);
  void ReadText(Token& token);
  void ReadBinary(Token& token);
  bool ParseGuidText(const char* text, size_t length, GUID* guid);

  const uint8_t* position_;
  const uint8_t* end_;
  bool binary_;
  bool doubles_;
  // Binary number lists in progress.
  enum class ListKind : uint8_t { None, Integers, Floats } listKind_ = ListKind::None;
  size_t listLeft_ = 0;
  size_t tokensRead_ = 0;
  bool peeked_ = false;
  Token peek_;
};

// Text numbers: integer and floating forms, an optional sign; false for anything else.
bool ParseTextInteger(const char* text, size_t length, int64_t* value);
bool ParseTextFloat(const char* text, size_t length, double* value);
bool ParseTextFloat(const char* text, size_t length, float* value);

}  // namespace xfile
