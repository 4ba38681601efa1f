// The parsed form of a .x source: templates and a tree of data objects with their data laid out
// as their templates say. Internal to the reader.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/xfile/dxfile.h"

namespace xfile {

enum class Primitive : uint8_t { None, Word, Dword, Float, Double, Char, Uchar, Sword, Sdword, String, Unicode };

// Bytes a primitive takes in GetData's layout (strings are pointers).
size_t PrimitiveSize(Primitive type);

struct TemplateMember {
  Primitive primitive = Primitive::None;  // None: the member is of template type typeName
  std::string typeName;
  std::string name;
  // Array dimensions: a literal size, or the index of an earlier member holding the size.
  struct Dimension {
    uint32_t literal = 0;
    int memberIndex = -1;
  };
  std::vector<Dimension> dimensions;
};

struct Template {
  std::string name;
  GUID id{};
  std::vector<TemplateMember> members;
  bool open = false;                   // [...]
  std::vector<std::string> restrictions;  // [A, B]
};

// Template names compare without regard to case (exporters write "TextureFileName").
class TemplateSet {
 public:
  void Add(std::shared_ptr<const Template> declared);
  const Template* Find(const char* name, size_t length) const;
  void MergeFrom(const TemplateSet& other);

 private:
  std::unordered_map<std::string, std::shared_ptr<const Template>> byName_;
  // Templates replaced by a later declaration of the same name: objects read before still use them.
  std::vector<std::shared_ptr<const Template>> replaced_;
};

struct Node {
  bool isReference = false;
  const Template* type = nullptr;  // data objects
  std::string name;
  GUID id{};
  bool hasId = false;
  std::vector<uint8_t> data;
  struct Span {
    uint32_t offset;
    uint32_t size;
  };
  std::vector<Span> memberSpans;  // one per top-level template member
  std::vector<Node*> children;
};

struct Document {
  TemplateSet templates;
  std::deque<Node> nodes;          // every node, in file order
  std::vector<Node*> topLevel;
  std::deque<std::string> strings;  // STRING data; GetData hands out pointers into these
  std::vector<std::shared_ptr<const Template>> ownTemplates;

  // The first data object in file order with that name or id (indexed on first use).
  const Node* FindByName(const std::string& name) const;
  const Node* FindById(const GUID& id) const;

 private:
  void BuildIndex() const;
  mutable bool indexed_ = false;
  mutable std::unordered_map<std::string, const Node*> byName_;
  mutable std::unordered_map<std::string, const Node*> byId_;
};

// Splits off the 16-byte header and returns the body (decompressed when needed).
struct SourceFormat {
  bool binary = false;
  bool doubles = false;
};
HRESULT ReadHeader(const uint8_t* bytes, size_t size, SourceFormat* format, std::vector<uint8_t>* inflated,
                   const uint8_t** body, size_t* bodySize);

// Parses a whole source: templates go into document->templates, data objects into the tree.
// templatesOnly: a template block for RegisterTemplates (data objects are an error).
HRESULT ParseSource(const uint8_t* bytes, size_t size, Document* document, bool templatesOnly);

}  // namespace xfile
