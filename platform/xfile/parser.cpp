// Parser of the .x token stream: template declarations and data objects. Data is read member by
// member as the template says and laid out without padding; arrays are sized by literals or by
// earlier members, checked against the bytes left so that no count from the file sizes an
// allocation unchecked.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/xfile/lexer.h"

namespace xfile {

namespace {

// ParseDataObject calls itself for each nested object, so this bounds the stack depth an input can
// cause. The top level counts as 0.
constexpr int kMaxObjectDepth = 64;    // nested data objects
// Member types are looked up when data is read, so a template may contain itself, directly or
// through another. Without this limit such a template would recurse for as long as the input could
// feed it.
constexpr int kMaxTemplateDepth = 32;  // template members of template type, nested

// Appends to a node's data; grows the vector geometrically and trims it in Finish, so that
// appending one number costs a copy and not a resize.
class ByteSink {
 public:
  // While the sink is in use, bytes_.size() is the room available and used_ the part that holds
  // data. The node's vector has its true length only after Finish.
  explicit ByteSink(std::vector<uint8_t>& bytes) : bytes_(bytes), used_(bytes.size()) {}
  void Put(const void* data, size_t size) {
    // For example, with 64 bytes full, adding 4 gives max(128, 68, 64) = 128.
    if (used_ + size > bytes_.size()) bytes_.resize(std::max<size_t>({bytes_.size() * 2, used_ + size, 64}));
    std::memcpy(bytes_.data() + used_, data, size);
    used_ += size;
  }
  size_t Size() const { return used_; }
  // Enlarges the size and not just the capacity, because Put compares against size().
  void Reserve(size_t size) {
    if (size > bytes_.size()) bytes_.resize(size);
  }
  // Without this the spare room at the end would be reported as part of the object's data.
  void Finish() { bytes_.resize(used_); }

 private:
  std::vector<uint8_t>& bytes_;
  size_t used_;
};

// Names may be spelled like a keyword or start with a digit, and the lexer classifies those words
// by their spelling. Where a name is expected, these kinds are therefore accepted as well.
bool IsNameLike(TokenKind kind) {
  return kind == TokenKind::Name || kind == TokenKind::TypeKeyword || kind == TokenKind::Template ||
         kind == TokenKind::Array || kind == TokenKind::Number;
}

class Parser {
 public:
  Parser(Lexer& lexer, Document& document) : lexer_(lexer), document_(document) {}

  // Consumes tokens up to the end of the input and stops at the first failure. What was parsed
  // before a failure stays in the document, so the caller has to discard it then.
  HRESULT ParseAll(bool templatesOnly) {
    Token token;
    for (;;) {
      lexer_.Next(token);
      switch (token.kind) {
        case TokenKind::End: return S_OK;
        case TokenKind::Template: {
          HRESULT hr = ParseTemplate();
          if (FAILED(hr)) return hr;
          break;
        }
        case TokenKind::Name:
        case TokenKind::TypeKeyword:
        case TokenKind::Array: {
          if (templatesOnly) return DXFILEERR_PARSEERROR;
          Node* node = nullptr;
          HRESULT hr = ParseDataObject(token, 0, &node);
          if (FAILED(hr)) return hr;
          // The node is null when the object's template is unknown and its body was skipped.
          if (node) document_.topLevel.push_back(node);
          break;
        }
        case TokenKind::Comma:
        case TokenKind::Semicolon: break;  // stray separators some writers leave between objects
        default: return DXFILEERR_PARSEERROR;
      }
    }
  }

 private:
  static std::string Text(const Token& token) { return std::string(token.text, token.length); }

  HRESULT ParseTemplate() {
    Token token;
    lexer_.Next(token);
    if (!IsNameLike(token.kind)) return DXFILEERR_PARSEERROR;
    auto declared = std::make_shared<Template>();
    declared->name = Text(token);
    lexer_.Next(token);
    if (token.kind != TokenKind::OpenBrace) return DXFILEERR_PARSEERROR;
    // The id is optional. Peek leaves any other token in place for the member loop.
    if (lexer_.Peek().kind == TokenKind::Guid) {
      lexer_.Next(token);
      declared->id = token.guid;
    }
    for (;;) {
      lexer_.Next(token);
      if (token.kind == TokenKind::CloseBrace) break;
      // A bracket at the start of a member opens the restriction list, which must be the last
      // thing before the closing brace.
      if (token.kind == TokenKind::OpenBracket) {
        HRESULT hr = ParseRestrictions(*declared);
        if (FAILED(hr)) return hr;
        lexer_.Next(token);
        if (token.kind != TokenKind::CloseBrace) return DXFILEERR_PARSEERROR;
        break;
      }
      TemplateMember member;
      bool isArray = token.kind == TokenKind::Array;
      if (isArray) lexer_.Next(token);
      if (token.kind == TokenKind::TypeKeyword) {
        member.primitive = token.primitive;
      } else if (token.kind == TokenKind::Name) {
        member.typeName = Text(token);
      } else {
        return DXFILEERR_PARSEERROR;
      }
      // A member may go unnamed, with the semicolon right after its type.
      if (IsNameLike(lexer_.Peek().kind)) {
        lexer_.Next(token);
        member.name = Text(token);
      }
      if (isArray) {
        // One pass per dimension, so "[nFaces][3]" gives two. The first Next takes the bracket
        // already seen, the second the size inside it.
        while (lexer_.Peek().kind == TokenKind::OpenBracket) {
          lexer_.Next(token);
          lexer_.Next(token);
          TemplateMember::Dimension dimension;
          int64_t literal = 0;
          if (token.kind == TokenKind::Integer) {
            dimension.literal = token.integer;
          } else if (token.kind == TokenKind::Number && ParseTextInteger(token.text, token.length, &literal) &&
                     literal >= 0 && literal <= 0xFFFFFFFFll) {
            dimension.literal = static_cast<uint32_t>(literal);
          } else if (IsNameLike(token.kind)) {
            std::string sizeName = Text(token);
            // Only members already declared are searched, so the size has been read by the time
            // the array is reached. It must be a single numeric value, not an array, a string or a
            // nested template. With repeated names the latest one wins, because the loop does not
            // stop at a match.
            for (size_t i = 0; i < declared->members.size(); ++i) {
              const TemplateMember& earlier = declared->members[i];
              if (earlier.name == sizeName && earlier.dimensions.empty() && earlier.primitive != Primitive::None &&
                  earlier.primitive != Primitive::String && earlier.primitive != Primitive::Unicode)
                dimension.memberIndex = static_cast<int>(i);
            }
            if (dimension.memberIndex < 0) return DXFILEERR_PARSEERROR;
          } else {
            return DXFILEERR_PARSEERROR;
          }
          member.dimensions.push_back(dimension);
          lexer_.Next(token);
          if (token.kind != TokenKind::CloseBracket) return DXFILEERR_PARSEERROR;
        }
        if (member.dimensions.empty()) return DXFILEERR_PARSEERROR;
      }
      lexer_.Next(token);
      if (token.kind != TokenKind::Semicolon) return DXFILEERR_PARSEERROR;
      declared->members.push_back(std::move(member));
    }
    // Published only when the whole declaration has been read, so a half-parsed template cannot be
    // found. The same object is shared by both containers.
    document_.ownTemplates.push_back(declared);
    document_.templates.Add(declared);
    return S_OK;
  }

  // Called after the open bracket and reads through the closing one. The list is either dots,
  // which mark the template as open, or names separated by commas.
  HRESULT ParseRestrictions(Template& declared) {
    Token token;
    lexer_.Next(token);
    if (token.kind == TokenKind::Ellipsis || token.kind == TokenKind::Dot) {
      declared.open = true;
      while (lexer_.Peek().kind == TokenKind::Dot) lexer_.Next(token);
      lexer_.Next(token);
      return token.kind == TokenKind::CloseBracket ? S_OK : DXFILEERR_PARSEERROR;
    }
    for (;;) {
      if (!IsNameLike(token.kind)) return DXFILEERR_PARSEERROR;
      declared.restrictions.push_back(Text(token));
      lexer_.Next(token);
      // An id after a name is read but not kept; restrictions are recorded by name only.
      if (token.kind == TokenKind::Guid) lexer_.Next(token);
      if (token.kind == TokenKind::CloseBracket) return S_OK;
      if (token.kind != TokenKind::Comma) return DXFILEERR_PARSEERROR;
      lexer_.Next(token);
    }
  }

  // Passes over an object of a template we do not know, braces balanced.
  HRESULT SkipObjectBody() {
    // Starts at 1 for the brace the caller has read. Braces inside quoted strings do not disturb
    // the count, because the lexer returns the string as one token.
    Token token;
    int depth = 1;
    while (depth > 0) {
      lexer_.Next(token);
      if (token.kind == TokenKind::OpenBrace) ++depth;
      else if (token.kind == TokenKind::CloseBrace) --depth;
      else if (token.kind == TokenKind::End || token.kind == TokenKind::Error) return DXFILEERR_PARSEERROR;
    }
    return S_OK;
  }

  // Reads one object, from the token after its type name to its closing brace. *created stays null
  // on failure and also when the template is unknown, which is a success with nothing to add.
  HRESULT ParseDataObject(const Token& typeToken, int depth, Node** created) {
    *created = nullptr;
    if (depth > kMaxObjectDepth) return DXFILEERR_PARSEERROR;
    const Template* type = document_.templates.Find(typeToken.text, typeToken.length);
    Token token;
    lexer_.Next(token);
    std::string name;
    GUID id{};
    bool hasId = false;
    if (IsNameLike(token.kind)) {
      name = Text(token);
      lexer_.Next(token);
    }
    if (token.kind == TokenKind::Guid) {
      id = token.guid;
      hasId = true;
      lexer_.Next(token);
    }
    if (token.kind != TokenKind::OpenBrace) return DXFILEERR_PARSEERROR;
    // Tested only here because the name, id and open brace must be consumed first; SkipObjectBody
    // expects to start inside the body.
    if (!type) return SkipObjectBody();

    document_.nodes.emplace_back();
    // This pointer is kept while nested objects add more nodes, and later by parents and wrappers.
    // The nodes container must therefore not move its elements when it grows.
    Node* node = &document_.nodes.back();
    node->type = type;
    node->name = std::move(name);
    node->id = id;
    node->hasId = hasId;
    ByteSink sink(node->data);
    // The template's members come first in the body. Anything after them, up to the closing brace,
    // is handled below as child objects and references.
    HRESULT hr = ReadTemplateData(*type, sink, &node->memberSpans, 0);
    if (FAILED(hr)) return hr;
    sink.Finish();

    for (;;) {
      lexer_.Next(token);
      switch (token.kind) {
        case TokenKind::CloseBrace: *created = node; return S_OK;
        case TokenKind::Comma:
        case TokenKind::Semicolon: break;
        case TokenKind::OpenBrace: {
          hr = ParseReference(node);
          if (FAILED(hr)) return hr;
          break;
        }
        case TokenKind::Name:
        case TokenKind::TypeKeyword:
        case TokenKind::Array: {
          Node* child = nullptr;
          hr = ParseDataObject(token, depth + 1, &child);
          if (FAILED(hr)) return hr;
          if (child) node->children.push_back(child);
          break;
        }
        default: return DXFILEERR_PARSEERROR;
      }
    }
  }

  // "{ name }", "{ <guid> }" or "{ name <guid> }"; the open brace is read.
  HRESULT ParseReference(Node* parent) {
    Token token;
    lexer_.Next(token);
    // The target is not looked up here, since it may not have been parsed yet;
    // FileDataReference::Resolve does that on request.
    document_.nodes.emplace_back();
    Node* reference = &document_.nodes.back();
    reference->isReference = true;
    if (IsNameLike(token.kind)) {
      reference->name = Text(token);
      lexer_.Next(token);
    }
    if (token.kind == TokenKind::Guid) {
      reference->id = token.guid;
      reference->hasId = true;
      lexer_.Next(token);
    }
    // Empty braces are refused, so each reference has a name or an id to search by.
    if (token.kind != TokenKind::CloseBrace || (reference->name.empty() && !reference->hasId))
      return DXFILEERR_BADDATAREFERENCE;
    parent->children.push_back(reference);
    return S_OK;
  }

  // The next value token, separators skipped.
  void NextValue(Token& token) {
    do {
      lexer_.Next(token);
    } while (token.kind == TokenKind::Comma || token.kind == TokenKind::Semicolon);
  }

  // Reads one primitive value into the sink; *number receives it for later array sizes.
  HRESULT ReadPrimitive(Primitive type, ByteSink& sink, double* number) {
    Token token;
    NextValue(token);
    if (type == Primitive::String || type == Primitive::Unicode) {
      if (token.kind != TokenKind::String && token.kind != TokenKind::Name) return DXFILEERR_PARSEERROR;
      // The text is copied and the node's data holds a pointer to the copy. The strings container
      // must therefore keep its elements in place as it grows and live as long as the node.
      document_.strings.emplace_back(token.text, token.length);
      const char* pointer = document_.strings.back().c_str();
      sink.Put(&pointer, sizeof pointer);
      return S_OK;
    }
    // Handled apart from the other numbers so that a text value is converted directly to float and
    // not rounded first to double.
    if (type == Primitive::Float) {
      float value;
      if (token.kind == TokenKind::Number) {
        if (!ParseTextFloat(token.text, token.length, &value)) return DXFILEERR_PARSEERROR;
      } else if (token.kind == TokenKind::Float) {
        value = static_cast<float>(token.number);
      } else if (token.kind == TokenKind::Integer) {
        value = static_cast<float>(token.integer);
      } else {
        return DXFILEERR_PARSEERROR;
      }
      sink.Put(&value, 4);
      *number = value;
      return S_OK;
    }
    double real = 0;
    int64_t integer = 0;
    bool isReal = false;
    if (token.kind == TokenKind::Number) {
      if (type == Primitive::Double) {
        if (!ParseTextFloat(token.text, token.length, &real)) return DXFILEERR_PARSEERROR;
        isReal = true;
      } else if (!ParseTextInteger(token.text, token.length, &integer)) {
        return DXFILEERR_PARSEERROR;
      }
    } else if (token.kind == TokenKind::Integer) {
      integer = token.integer;
    } else if (token.kind == TokenKind::Float) {
      real = token.number;
      isReal = true;
    } else {
      return DXFILEERR_PARSEERROR;
    }
    // A floating value for an integer member is truncated towards zero. The range test keeps the
    // cast defined and also refuses NaN.
    if (isReal && type != Primitive::Double) {
      if (!(real > -9.2e18 && real < 9.2e18)) return DXFILEERR_PARSEERROR;
      integer = static_cast<int64_t>(real);
    }
    if (!isReal) real = static_cast<double>(integer);
    *number = real;
    // Integers keep their low bits, which lets one cast serve signed and unsigned types: -1 in a
    // Uchar is stored as 255, and a binary 0xFFFFFFFF read into an Sword becomes 0xFFFF, that is
    // -1.
    switch (type) {
      case Primitive::Double: sink.Put(&real, 8); break;
      case Primitive::Char:
      case Primitive::Uchar: {
        uint8_t v = static_cast<uint8_t>(integer);
        sink.Put(&v, 1);
        break;
      }
      case Primitive::Word:
      case Primitive::Sword: {
        uint16_t v = static_cast<uint16_t>(integer);
        sink.Put(&v, 2);
        break;
      }
      default: {
        uint32_t v = static_cast<uint32_t>(integer);
        sink.Put(&v, 4);
        break;
      }
    }
    return S_OK;
  }

  // Reads the members of a template in order and appends them to the sink; a member of template
  // type calls this again with the same sink, so nested data lies inline. Spans are recorded for
  // the outermost call only, which passes a vector.
  HRESULT ReadTemplateData(const Template& type, ByteSink& sink, std::vector<Node::Span>* spans, int depth) {
    if (depth > kMaxTemplateDepth) return DXFILEERR_PARSEERROR;
    size_t memberCount = type.members.size();
    // Holds the value of each member read so far, for arrays sized by an earlier member. Up to 16
    // members need no heap allocation.
    double small[16];
    std::vector<double> large;
    double* values = small;
    if (memberCount > 16) {
      large.resize(memberCount);
      values = large.data();
    }
    if (spans) spans->reserve(memberCount);
    for (size_t m = 0; m < memberCount; ++m) {
      const TemplateMember& member = type.members[m];
      const Template* memberType = nullptr;
      if (member.primitive == Primitive::None) {
        // Looked up at read time, so a template may be declared after the one that uses it, as
        // long as it comes before the data.
        memberType = document_.templates.Find(member.typeName.data(), member.typeName.size());
        if (!memberType) return DXFILEERR_NOTEMPLATE;
      }
      uint64_t count = 1;
      for (const TemplateMember::Dimension& dimension : member.dimensions) {
        double size = dimension.memberIndex >= 0 ? values[dimension.memberIndex] : dimension.literal;
        // Member values are doubles, so a negative size, one over 32 bits or NaN is refused before
        // the cast. A fraction is dropped, and 0 is valid and gives an empty array.
        if (!(size >= 0 && size <= 4294967295.0)) return DXFILEERR_BADARRAYSIZE;
        // Sizes multiply: with nFaces = 4, "[nFaces][3]" gives 1 * 4 = 4, then 4 * 3 = 12
        // elements. The test after each step keeps the running product no larger than the bytes
        // left.
        count *= static_cast<uint64_t>(size);
        // Every element takes at least one byte of input.
        if (count > lexer_.Remaining()) return DXFILEERR_BADARRAYSIZE;
      }
      size_t start = sink.Size();
      values[m] = 0;
      // One allocation for the whole array: 100 floats reserve 400 bytes. The count has been
      // checked against the input by now, so this stays within a small multiple of the bytes left.
      if (memberType == nullptr && count > 1) sink.Reserve(start + count * PrimitiveSize(member.primitive));
      for (uint64_t i = 0; i < count; ++i) {
        HRESULT hr;
        if (memberType) {
          size_t before = lexer_.Consumed();
          hr = ReadTemplateData(*memberType, sink, nullptr, depth + 1);
          // An element of a template with no members, or with nothing but empty arrays, reads no
          // tokens, so the count would not be bounded by the input. Such arrays are refused at the
          // first element; a single empty member is allowed.
          if (SUCCEEDED(hr) && lexer_.Consumed() == before && count > 1) hr = DXFILEERR_BADARRAYSIZE;
        } else {
          hr = ReadPrimitive(member.primitive, sink, &values[m]);
        }
        if (FAILED(hr)) return hr;
      }
      if (spans) {
        // Spans store 32-bit offsets and sizes, so the test comes before the casts that would cut
        // them off.
        if (sink.Size() > 0xFFFFFFFFu) return DXFILEERR_BADALLOC;
        spans->push_back({static_cast<uint32_t>(start), static_cast<uint32_t>(sink.Size() - start)});
      }
    }
    return S_OK;
  }

  Lexer& lexer_;
  Document& document_;
};

}  // namespace

void TemplateSet::Add(std::shared_ptr<const Template> declared) {
  std::string key = declared->name;
  // Template names match regardless of case. Only the key is lowered; the template keeps the
  // spelling of its declaration.
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto& slot = byName_[key];
  // A template declared again under the same name replaces the old one for later lookups. The old
  // one is kept because nodes already parsed point to it without owning it.
  if (slot) replaced_.push_back(std::move(slot));
  slot = std::move(declared);
}

// Takes a length because token text has no terminator. The pointer returned belongs to the set;
// null means the name is unknown.
const Template* TemplateSet::Find(const char* name, size_t length) const {
  std::string key(name, length);
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto found = byName_.find(key);
  return found == byName_.end() ? nullptr : found->second.get();
}

void TemplateSet::MergeFrom(const TemplateSet& other) {
  for (const auto& entry : other.byName_) Add(entry.second);
}

void Document::BuildIndex() const {
  for (const Node& node : nodes) {
    // References are left out because they carry the name of their target: with them in the index,
    // resolving "{ Foo }" could find the reference itself.
    if (node.isReference) continue;
    byName_.emplace(node.name, &node);
    // The key is the 16 raw bytes of the GUID held in a string. The index points into nodes, so
    // nodes must not be added once it has been built.
    if (node.hasId) byId_.emplace(std::string(reinterpret_cast<const char*>(&node.id), sizeof node.id), &node);
  }
  indexed_ = true;
}

const Node* Document::FindByName(const std::string& name) const {
  // Built on the first lookup, so a source that is only enumerated does not pay for it. Unlike
  // template names, object names are compared with case.
  if (!indexed_) BuildIndex();
  auto found = byName_.find(name);
  return found == byName_.end() ? nullptr : found->second;
}

const Node* Document::FindById(const GUID& id) const {
  if (!indexed_) BuildIndex();
  auto found = byId_.find(std::string(reinterpret_cast<const char*>(&id), sizeof id));
  return found == byId_.end() ? nullptr : found->second;
}

HRESULT ParseSource(const uint8_t* bytes, size_t size, Document* document, bool templatesOnly) {
  SourceFormat format;
  // Declared here because body may point into it; it has to outlive the lexer and its tokens.
  // Nothing in the document refers to it after parsing.
  std::vector<uint8_t> inflated;
  const uint8_t* body = nullptr;
  size_t bodySize = 0;
  HRESULT hr = ReadHeader(bytes, size, &format, &inflated, &body, &bodySize);
  if (FAILED(hr)) return hr;
  Lexer lexer(body, bodySize, format);
  Parser parser(lexer, *document);
  return parser.ParseAll(templatesOnly);
}

}  // namespace xfile
