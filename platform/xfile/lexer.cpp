/*
 * Splits the body of a .x source into tokens, one per call, and converts numeric words to integers
 * or floating values. Read is the common entry behind Peek and Next: it counts the token, then
 * picks ReadText or ReadBinary by the format flag fixed in the constructor. Both readers move
 * position_ towards end_ and fill the caller's token in place. Token text points into the input
 * and has no terminator, so the input must outlive the tokens, and length must be used with text.
 * Text numbers stay words until the parser knows the member type and calls ParseTextInteger or
 * ParseTextFloat; binary numbers arrive already decoded.
 */
#include "platform/xfile/lexer.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

namespace xfile {

namespace {

// These values are the 16-bit ids stored in binary files, so they must not be renumbered.
// ReadBinary compares them directly with what ReadU16 returns.
enum BinaryToken : uint16_t {
  kName = 1,
  kString = 2,
  kInteger = 3,
  kGuid = 5,
  kIntegerList = 6,
  kFloatList = 7,
  kOpenBrace = 10,
  kCloseBrace = 11,
  kOpenParen = 12,
  kCloseParen = 13,
  kOpenBracket = 14,
  kCloseBracket = 15,
  kOpenAngle = 16,
  kCloseAngle = 17,
  kDot = 18,
  kComma = 19,
  kSemicolon = 20,
  kTemplate = 31,
  kWord = 40,
  kDword = 41,
  kFloat = 42,
  kDouble = 43,
  kChar = 44,
  kUchar = 45,
  kSword = 46,
  kSdword = 47,
  kVoid = 48,
  kLpstr = 49,
  kUnicode = 50,
  kCstring = 51,
  kArray = 52,
};

// Two lookup tables indexed by byte value. Each space is also a delimiter, but brackets,
// separators and quotes are delimiters only, since ReadText has to return them as tokens. The dot
// is left out so that "1.5" and "..." are scanned as single words.
struct DelimiterTable {
  bool delimiter[256] = {};
  bool space[256] = {};
  DelimiterTable() {
    for (unsigned char c : std::string_view(" \t\r\n\v\f", 6)) space[c] = delimiter[c] = true;
    // A zero byte counts as white space, so zero padding between tokens or at the end of a text
    // file is skipped.
    space[0] = delimiter[0] = true;
    for (unsigned char c : std::string_view("{}[](),;<>\"", 11)) delimiter[c] = true;
  }
};
const DelimiterTable kTable;

// Built byte by byte, low byte first, so it works at any alignment and on any host byte order:
// bytes 01 02 give 0x0201. The caller checks that enough bytes are left.
uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t ReadU32(const uint8_t* p) {
  // Each byte is widened before the shift; otherwise a top byte of 0x80 or more would be shifted
  // into the sign bit of an int.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Returns 0 to 15, or -1 for anything else, which ParseGuidText uses to reject a bad digit.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct Keyword {
  const char* text;
  TokenKind kind;
  Primitive primitive;
};
// ReadText compares these with exact case, so "DWORD" is a type keyword while "dword" comes out as
// a plain Name. Several spellings share a primitive: BYTE and UCHAR both give Uchar, and STRING,
// LPSTR and CSTRING all give String.
const Keyword kKeywords[] = {
    {"template", TokenKind::Template, Primitive::None}, {"array", TokenKind::Array, Primitive::None},
    {"WORD", TokenKind::TypeKeyword, Primitive::Word},  {"DWORD", TokenKind::TypeKeyword, Primitive::Dword},
    {"FLOAT", TokenKind::TypeKeyword, Primitive::Float}, {"DOUBLE", TokenKind::TypeKeyword, Primitive::Double},
    {"CHAR", TokenKind::TypeKeyword, Primitive::Char},  {"UCHAR", TokenKind::TypeKeyword, Primitive::Uchar},
    {"BYTE", TokenKind::TypeKeyword, Primitive::Uchar}, {"SWORD", TokenKind::TypeKeyword, Primitive::Sword},
    {"SDWORD", TokenKind::TypeKeyword, Primitive::Sdword}, {"STRING", TokenKind::TypeKeyword, Primitive::String},
    {"LPSTR", TokenKind::TypeKeyword, Primitive::String}, {"CSTRING", TokenKind::TypeKeyword, Primitive::String},
    {"UNICODE", TokenKind::TypeKeyword, Primitive::Unicode},
};

// Binary type tokens carry no spelling, yet the parser may use a type keyword as a name and copies
// its text. This supplies that text; LPSTR and CSTRING tokens both become "STRING" because only
// the primitive is known here.
const char* BinaryTypeText(Primitive p) {
  switch (p) {
    case Primitive::Word: return "WORD";
    case Primitive::Dword: return "DWORD";
    case Primitive::Float: return "FLOAT";
    case Primitive::Double: return "DOUBLE";
    case Primitive::Char: return "CHAR";
    case Primitive::Uchar: return "UCHAR";
    case Primitive::Sword: return "SWORD";
    case Primitive::Sdword: return "SDWORD";
    case Primitive::String: return "STRING";
    case Primitive::Unicode: return "UNICODE";
    default: return "";
  }
}

}  // namespace

// Bytes one value takes in a node's data, matching what ReadPrimitive in the parser writes.
// Strings are stored as a pointer, so their size follows the platform. None gives 0.
size_t PrimitiveSize(Primitive type) {
  switch (type) {
    case Primitive::Char:
    case Primitive::Uchar: return 1;
    case Primitive::Word:
    case Primitive::Sword: return 2;
    case Primitive::Dword:
    case Primitive::Sdword:
    case Primitive::Float: return 4;
    case Primitive::Double: return 8;
    case Primitive::String:
    case Primitive::Unicode: return sizeof(char*);
    default: return 0;
  }
}

Lexer::Lexer(const uint8_t* bytes, size_t size, const SourceFormat& format)
    : position_(bytes), end_(bytes + size), binary_(format.binary), doubles_(format.doubles) {}

void Lexer::Read(Token& token) {
  // Counted for End and Error tokens too. The parser compares Consumed() before and after an array
  // element to see whether the element read anything.
  ++tokensRead_;
  if (binary_)
    ReadBinary(token);
  else
    ReadText(token);
}

bool Lexer::ParseGuidText(const char* text, size_t length, GUID* guid) {
  // 8-4-4-4-12 hexadecimal digits, surrounding spaces allowed.
  while (length && kTable.space[static_cast<unsigned char>(*text)]) ++text, --length;
  while (length && kTable.space[static_cast<unsigned char>(text[length - 1])]) --length;
  // 36 is 32 digits plus 4 hyphens. Fixing the length here is what lets the loops below index text
  // without further bounds checks.
  if (length != 36) return false;
  static const int groups[5] = {8, 4, 4, 4, 12};
  uint8_t digits[16];
  int digit = 0;
  size_t at = 0;
  for (int g = 0; g < 5; ++g) {
    if (g > 0) {
      if (text[at] != '-') return false;
      ++at;
    }
    // Each pass takes two digits and makes one byte, which works because every group length is
    // even. The five groups give 4 + 2 + 2 + 2 + 6 = 16 bytes.
    for (int i = 0; i < groups[g]; i += 2) {
      int high = HexValue(text[at]), low = HexValue(text[at + 1]);
      if (high < 0 || low < 0) return false;
      digits[digit++] = static_cast<uint8_t>(high * 16 + low);
      at += 2;
    }
  }
  // The digits are in reading order, high byte first, so "12345678" becomes Data1 = 0x12345678.
  // The last two groups go into Data4 unchanged. The output is written only after the whole text
  // has been accepted.
  guid->Data1 = (static_cast<uint32_t>(digits[0]) << 24) | (digits[1] << 16) | (digits[2] << 8) | digits[3];
  guid->Data2 = static_cast<uint16_t>((digits[4] << 8) | digits[5]);
  guid->Data3 = static_cast<uint16_t>((digits[6] << 8) | digits[7]);
  std::memcpy(guid->Data4, digits + 8, 8);
  return true;
}

void Lexer::ReadText(Token& token) {
  // Whitespace and comments (# or // to the end of the line).
  for (;;) {
    while (position_ < end_ && kTable.space[*position_]) ++position_;
    // The length test keeps a single '/' as the last byte from reading past the end. The newline
    // that ends a comment is left for the white space loop on the next pass.
    if (position_ < end_ && (*position_ == '#' || (*position_ == '/' && end_ - position_ > 1 && position_[1] == '/'))) {
      while (position_ < end_ && *position_ != '\n') ++position_;
      continue;
    }
    break;
  }
  if (position_ >= end_) {
    token.kind = TokenKind::End;
    return;
  }
  const char* start = reinterpret_cast<const char*>(position_);
  switch (*position_) {
    case '{': ++position_; token.kind = TokenKind::OpenBrace; return;
    case '}': ++position_; token.kind = TokenKind::CloseBrace; return;
    case '[': ++position_; token.kind = TokenKind::OpenBracket; return;
    case ']': ++position_; token.kind = TokenKind::CloseBracket; return;
    case '(': ++position_; token.kind = TokenKind::OpenParen; return;
    case ')': ++position_; token.kind = TokenKind::CloseParen; return;
    case ',': ++position_; token.kind = TokenKind::Comma; return;
    case ';': ++position_; token.kind = TokenKind::Semicolon; return;
    case '<': {
      // The search covers at most 64 bytes from the '<', so a missing '>' does not scan the rest
      // of the file. With a plain GUID the '>' is at offset 37, which gives a text length of 37 -
      // 1 = 36.
      const uint8_t* close = static_cast<const uint8_t*>(
          std::memchr(position_, '>', static_cast<size_t>(std::min<ptrdiff_t>(end_ - position_, 64))));
      if (!close || !ParseGuidText(start + 1, static_cast<size_t>(close - position_ - 1), &token.guid)) {
        token.kind = TokenKind::Error;
        return;
      }
      position_ = close + 1;
      token.kind = TokenKind::Guid;
      return;
    }
    case '"': {
      // The string runs to the next quote, with no escape sequences: a backslash is an ordinary
      // character, and line breaks are kept. The token text excludes both quotes.
      const uint8_t* close =
          static_cast<const uint8_t*>(std::memchr(position_ + 1, '"', static_cast<size_t>(end_ - position_ - 1)));
      if (!close) {
        token.kind = TokenKind::Error;
        return;
      }
      token.kind = TokenKind::String;
      token.text = start + 1;
      token.length = static_cast<size_t>(close - position_ - 1);
      position_ = close + 1;
      return;
    }
    case '>': ++position_; token.kind = TokenKind::Error; return;
    default: break;
  }
  while (position_ < end_ && !kTable.delimiter[*position_]) ++position_;
  // At least one byte has been taken here, because each delimiter was either skipped as white
  // space or handled in the switch. A new delimiter in the table needs its own case too, or the
  // word would be empty and the position would stop moving.
  size_t length = static_cast<size_t>(reinterpret_cast<const char*>(position_) - start);
  token.text = start;
  token.length = length;
  char c0 = start[0];
  // Only the start of the word is examined: a digit, a sign or dot followed by a digit, or a form
  // such as "-.5". A name such as "2D" is therefore a Number as well, and for that reason the
  // parser accepts Number tokens where it expects names.
  if (IsDigit(c0) || ((c0 == '-' || c0 == '+' || c0 == '.') && length > 1 &&
                      (IsDigit(start[1]) || (start[1] == '.' && length > 2 && IsDigit(start[2]))))) {
    token.kind = TokenKind::Number;
    return;
  }
  if (length == 3 && std::memcmp(start, "...", 3) == 0) {
    token.kind = TokenKind::Ellipsis;
    return;
  }
  if (length == 1 && c0 == '.') {
    token.kind = TokenKind::Dot;
    return;
  }
  for (const Keyword& k : kKeywords) {
    if (std::strlen(k.text) == length && std::memcmp(k.text, start, length) == 0) {
      token.kind = k.kind;
      token.primitive = k.primitive;
      return;
    }
  }
  token.kind = TokenKind::Name;
}

void Lexer::ReadBinary(Token& token) {
  for (;;) {
    // A list in progress is served before any new token id is read, one number per call. The
    // bounds were checked when the list header was read, so elements are taken without another
    // check.
    if (listKind_ != ListKind::None) {
      if (listLeft_ > 0) {
        --listLeft_;
        if (listKind_ == ListKind::Integers) {
          token.kind = TokenKind::Integer;
          token.integer = ReadU32(position_);
          position_ += 4;
        } else if (doubles_) {
          token.kind = TokenKind::Float;
          // Copied with memcpy because list data may start at any address, aligned or not.
          std::memcpy(&token.number, position_, 8);
          position_ += 8;
        } else {
          float value;
          std::memcpy(&value, position_, 4);
          token.kind = TokenKind::Float;
          token.number = value;
          position_ += 4;
        }
        return;
      }
      listKind_ = ListKind::None;
    }
    size_t left = static_cast<size_t>(end_ - position_);
    if (left == 0) {
      token.kind = TokenKind::End;
      return;
    }
    if (left < 2) {
      token.kind = TokenKind::Error;
      return;
    }
    uint16_t id = ReadU16(position_);
    position_ += 2;
    left -= 2;
    // Set in advance so that each early return below, for a truncated payload or an unknown id,
    // reports an error.
    token.kind = TokenKind::Error;
    switch (id) {
      case kName:
      case kString: {
        if (left < 4) return;
        uint32_t length = ReadU32(position_);
        // The subtraction cannot wrap, since left is at least 4 here. With 10 bytes left, a length
        // of 6 fits and 7 is refused.
        if (length > left - 4) return;
        token.text = reinterpret_cast<const char*>(position_ + 4);
        token.length = length;
        position_ += 4 + length;
        token.kind = id == kName ? TokenKind::Name : TokenKind::String;
        if (id == kString && end_ - position_ >= 2) {
          // The terminator is a separator token, written as a DWORD by most writers.
          uint16_t terminator = ReadU16(position_);
          if (terminator == kSemicolon || terminator == kComma) {
            position_ += 2;
            // Two zero bytes after the separator are the upper half of the DWORD form. Zero is not
            // a token id, so skipping them cannot swallow a real token. Any other id after the
            // string is left in the stream and read as the next token.
            if (end_ - position_ >= 2 && ReadU16(position_) == 0) position_ += 2;
          }
        }
        return;
      }
      case kInteger:
        if (left < 4) return;
        token.integer = ReadU32(position_);
        position_ += 4;
        token.kind = TokenKind::Integer;
        return;
      case kGuid:
        if (left < 16) return;
        token.guid.Data1 = ReadU32(position_);
        token.guid.Data2 = ReadU16(position_ + 4);
        token.guid.Data3 = ReadU16(position_ + 6);
        std::memcpy(token.guid.Data4, position_ + 8, 8);
        position_ += 16;
        token.kind = TokenKind::Guid;
        return;
      case kIntegerList:
      case kFloatList: {
        if (left < 4) return;
        uint64_t count = ReadU32(position_);
        uint64_t elementSize = id == kIntegerList ? 4 : (doubles_ ? 8 : 4);
        // Computed in 64 bits, where even the largest 32-bit count times 8 fits. This one test
        // covers the whole list.
        if (count * elementSize > left - 4) return;
        position_ += 4;
        listKind_ = id == kIntegerList ? ListKind::Integers : ListKind::Floats;
        listLeft_ = static_cast<size_t>(count);
        // The list header is not a token itself: the loop goes round to return the first element,
        // or the token after the list when the count is 0.
        continue;
      }
      case kOpenBrace: token.kind = TokenKind::OpenBrace; return;
      case kCloseBrace: token.kind = TokenKind::CloseBrace; return;
      case kOpenParen: token.kind = TokenKind::OpenParen; return;
      case kCloseParen: token.kind = TokenKind::CloseParen; return;
      case kOpenBracket: token.kind = TokenKind::OpenBracket; return;
      case kCloseBracket: token.kind = TokenKind::CloseBracket; return;
      case kDot: token.kind = TokenKind::Dot; return;
      case kComma: token.kind = TokenKind::Comma; return;
      case kSemicolon: token.kind = TokenKind::Semicolon; return;
      case kTemplate: token.kind = TokenKind::Template; token.text = "template"; token.length = 8; return;
      case kArray: token.kind = TokenKind::Array; token.text = "array"; token.length = 5; return;
      case kWord: token.primitive = Primitive::Word; break;
      case kDword: token.primitive = Primitive::Dword; break;
      case kFloat: token.primitive = Primitive::Float; break;
      case kDouble: token.primitive = Primitive::Double; break;
      case kChar: token.primitive = Primitive::Char; break;
      case kUchar: token.primitive = Primitive::Uchar; break;
      case kSword: token.primitive = Primitive::Sword; break;
      case kSdword: token.primitive = Primitive::Sdword; break;
      case kLpstr:
      case kCstring: token.primitive = Primitive::String; break;
      case kUnicode: token.primitive = Primitive::Unicode; break;
      default: return;  // kOpenAngle, kCloseAngle, kVoid and unknown ids
    }
    // Reached by the type keywords only, which leave the switch by break; the other cases return
    // or continue.
    token.kind = TokenKind::TypeKeyword;
    token.text = BinaryTypeText(token.primitive);
    token.length = std::strlen(token.text);
    return;
  }
}

// Accepts a whole word or nothing: trailing characters make it fail. A floating form is truncated
// towards zero, so "3.7" gives 3 and "1e3" gives 1000. *value may have been changed even when the
// result is false, so use it only on success.
bool ParseTextInteger(const char* text, size_t length, int64_t* value) {
  const char* end = text + length;
  // std::from_chars does not accept a leading '+', so it is dropped first.
  if (text < end && *text == '+') ++text;
  // Most integers in .x files are short runs of digits: read those directly.
  const char* digits = text < end && *text == '-' ? text + 1 : text;
  // Eighteen digits reach at most 10^18 - 1, below the int64_t limit of about 9.22 * 10^18, so
  // this loop cannot overflow. Longer words, and words with other characters, go on to
  // std::from_chars.
  if (digits < end && end - digits <= 18) {
    int64_t magnitude = 0;
    const char* at = digits;
    while (at < end && *at >= '0' && *at <= '9') magnitude = magnitude * 10 + (*at++ - '0');
    if (at == end) {
      *value = digits == text ? magnitude : -magnitude;
      return true;
    }
  }
  auto [ptr, ec] = std::from_chars(text, end, *value);
  if (ec == std::errc() && ptr == end) return true;
  double real;
  if (!ParseTextFloat(text, static_cast<size_t>(end - text), &real)) return false;
  // Bounds the value before the cast, because converting a double outside the int64_t range is
  // undefined. Written as a negated test so that NaN fails too.
  if (!(real > -9.2e18 && real < 9.2e18)) return false;
  *value = static_cast<int64_t>(real);
  return true;
}

bool ParseTextFloat(const char* text, size_t length, double* value) {
  const char* end = text + length;
  if (text < end && *text == '+') ++text;
  auto [ptr, ec] = std::from_chars(text, end, *value);
  return ec == std::errc() && ptr == end;
}

// Converts straight to float, so the decimal text is rounded once.
bool ParseTextFloat(const char* text, size_t length, float* value) {
  const char* end = text + length;
  if (text < end && *text == '+') ++text;
  auto [ptr, ec] = std::from_chars(text, end, *value);
  if (ec == std::errc::result_out_of_range && ptr == end) {
    // Denormal or huge values: keep what the double form gives.
    double wide;
    // For example, "1e-50" is too small for a float but fits a double, and the cast then gives 0.
    // A value that is also outside the double range is refused.
    if (!ParseTextFloat(text, static_cast<size_t>(end - text), &wide)) return false;
    *value = static_cast<float>(wide);
    return true;
  }
  return ec == std::errc() && ptr == end;
}

}  // namespace xfile
