/*
 * Turns X files into text that tests can compare, and opens them through the public interfaces.
 * DumpSource parses bytes straight into a Document and decodes each node's data by its template,
 * so its text shows member names and values. DumpTree walks an enumerator instead and prints the
 * raw data in hex. The opening helpers create a file object for one call, register the standard
 * templates (optional for OpenText) and hand back only the enumerator, which the caller must
 * release.
 */
#include "xfile/xfile_test_support.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/xfile/document.h"

namespace xfile_test {

namespace {

// Holds the file object for one call and releases it on every way out, early error returns
// included. The pointer stays null until creation succeeds.
struct Session {
  IDirectXFile* file = nullptr;
  ~Session() {
    if (file) file->Release();
  }
};

// Writes the 8-4-4-4-12 form in capitals, 36 characters. The fourth group is the first two bytes
// of Data4 and the last group the other six, so bytes 03 to 0A end as 0304-05060708090A.
std::string GuidText(const GUID& g) {
  char text[64];
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

// The buffer counts the terminating zero. A failure becomes visible text in the dump instead of
// stopping it.
std::string Name(IDirectXFileObject* object) {
  char name[1024];
  DWORD length = sizeof name;
  if (FAILED(object->GetName(name, &length))) return "<bad name>";
  return name;
}

// Prints one object and, by recursion, its children two spaces further in. The caller keeps its
// reference to data; those taken here are released here.
void Dump(IDirectXFileData* data, int depth, std::string& out) {
  const GUID* type = nullptr;
  data->GetType(&type);
  GUID id;
  data->GetId(&id);
  out += std::string(depth * 2, ' ') + GuidText(*type) + " '" + Name(data) + "' " + GuidText(id) + "\n";
  DWORD size = 0;
  void* bytes = nullptr;
  // A null name asks for the whole record. String members are stored as pointers, so their hex is
  // an address and not the characters.
  data->GetData(nullptr, &size, &bytes);
  out += std::string(depth * 2, ' ') + "data " + std::to_string(size) + ":";
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  for (DWORD i = 0; i < size; ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02x", p[i]);
    out += hex;
  }
  out += "\n";
  IDirectXFileObject* child = nullptr;
  while (SUCCEEDED(data->GetNextObject(&child))) {
    IDirectXFileData* nested = nullptr;
    IDirectXFileDataReference* reference = nullptr;
    // A child's kind is found by asking for each interface in turn. A successful query adds a
    // reference, released apart from the child's own; a child that is neither kind prints nothing.
    if (SUCCEEDED(child->QueryInterface(IID_IDirectXFileData, reinterpret_cast<void**>(&nested)))) {
      Dump(nested, depth + 1, out);
      nested->Release();
    } else if (SUCCEEDED(child->QueryInterface(IID_IDirectXFileDataReference, reinterpret_cast<void**>(&reference)))) {
      out += std::string(depth * 2 + 2, ' ') + "ref '" + Name(reference) + "'\n";
      reference->Release();
    }
    child->Release();
  }
}

// Decodes one template instance at data[*at]; false when the bytes run out.
bool DecodeTemplate(const xfile::Document& document, const xfile::Template& type, const uint8_t* data, size_t size,
                    size_t* at, std::string& out) {
  // Keeps the last number read for each member, because a later array may take its size from an
  // earlier member by index.
  std::vector<double> values(type.members.size());
  for (size_t m = 0; m < type.members.size(); ++m) {
    const xfile::TemplateMember& member = type.members[m];
    uint64_t count = 1;
    // No dimensions leave the count at 1, a single value. For cells[w][h] with w = 2 and h = 3 it
    // becomes 1 * 2 * 3 = 6. A negative index means the size is a literal.
    for (const auto& d : member.dimensions) count *= d.memberIndex >= 0 ? uint64_t(values[d.memberIndex]) : d.literal;
    out += member.name + "=";
    for (uint64_t i = 0; i < count; ++i) {
      if (member.primitive == xfile::Primitive::None) {
        const xfile::Template* nested = document.templates.Find(member.typeName.data(), member.typeName.size());
        if (!nested) return false;
        out += "(";
        // The nested call shares the position and the output but has its own values, since its
        // dimensions index its own members.
        if (!DecodeTemplate(document, *nested, data, size, at, out)) return false;
        out += ")";
        continue;
      }
      size_t width = xfile::PrimitiveSize(member.primitive);
      // Checked before the position moves, so a short record stops here without reading past its
      // end.
      if (*at + width > size) return false;
      const uint8_t* p = data + *at;
      *at += width;
      char text[64];
      switch (member.primitive) {
        case xfile::Primitive::String:
        case xfile::Primitive::Unicode: {
          const char* s;
          // The record is packed, so the pointer may be unaligned and is copied out. It points to
          // characters outside the record.
          std::memcpy(&s, p, sizeof s);
          out += std::string("\"") + s + "\"";
          // Goes to the next element, skipping the text and comma that the numeric cases share.
          continue;
        }
        case xfile::Primitive::Float: {
          float f;
          std::memcpy(&f, p, 4);
          values[m] = f;
          std::snprintf(text, sizeof text, "%.6g", f);
          break;
        }
        case xfile::Primitive::Double: {
          double f;
          std::memcpy(&f, p, 8);
          values[m] = f;
          std::snprintf(text, sizeof text, "%.9g", f);
          break;
        }
        default: {
          // Cleared first because narrower types fill only some of the bytes; on a little-endian
          // machine those are the low ones. Signed members print as unsigned, so -7 in 32 bits
          // appears as 4294967289.
          uint32_t v = 0;
          std::memcpy(&v, p, width);
          values[m] = v;
          std::snprintf(text, sizeof text, "%u", v);
          break;
        }
      }
      out += text;
      out += ",";
    }
    out += ";";
  }
  return true;
}

void DumpNode(const xfile::Document& document, const xfile::Node* node, int depth, std::string& out) {
  out += std::string(depth * 2, ' ');
  // A reference ends here, before the type and data are touched.
  if (node->isReference) {
    out += "ref '" + node->name + "'" + (node->hasId ? " " + GuidText(node->id) : "") + "\n";
    return;
  }
  out += node->type->name + " " + GuidText(node->type->id) + " '" + node->name + "'" +
         (node->hasId ? " " + GuidText(node->id) : "") + " {";
  size_t at = 0;
  // The second test catches bytes left over after a successful decode. The marker follows whatever
  // was decoded, which helps to find the member where it went wrong.
  if (!DecodeTemplate(document, *node->type, node->data.data(), node->data.size(), &at, out) ||
      at != node->data.size())
    out += "<layout mismatch>";
  out += "}\n";
  for (const xfile::Node* child : node->children) DumpNode(document, child, depth + 1, out);
}

}  // namespace

std::string DumpSource(const std::string& bytes, HRESULT* result) {
  xfile::Document document;
  // The standard templates first, as the loaders register them.
  *result = xfile::ParseSource(D3DRM_XTEMPLATES, D3DRM_XTEMPLATE_BYTES, &document, true);
  // An empty string is also what a source without objects gives, so callers must look at the
  // result to tell the two apart.
  if (FAILED(*result)) return "";
  *result = xfile::ParseSource(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &document, false);
  if (FAILED(*result)) return "";
  std::string out;
  for (const xfile::Node* node : document.topLevel) DumpNode(document, node, 0, out);
  return out;
}

HRESULT OpenText(const std::string& text, IDirectXFileEnumObject** enumObject, bool registerStandard) {
  Session session;
  HRESULT hr = DirectXFileCreate(&session.file);
  if (FAILED(hr)) return hr;
  if (registerStandard) {
    hr = session.file->RegisterTemplates(const_cast<unsigned char*>(D3DRM_XTEMPLATES), D3DRM_XTEMPLATE_BYTES);
    if (FAILED(hr)) return hr;
  }
  DXFILELOADMEMORY memory = {const_cast<char*>(text.data()), static_cast<DWORD>(text.size())};
  // The enumerator is created before the session's destructor releases the file object.
  return session.file->CreateEnumObject(&memory, DXFILELOAD_FROMMEMORY, enumObject);
}

HRESULT OpenFile(const std::string& path, IDirectXFileEnumObject** enumObject) {
  Session session;
  HRESULT hr = DirectXFileCreate(&session.file);
  if (FAILED(hr)) return hr;
  hr = session.file->RegisterTemplates(const_cast<unsigned char*>(D3DRM_XTEMPLATES), D3DRM_XTEMPLATE_BYTES);
  if (FAILED(hr)) return hr;
  return session.file->CreateEnumObject(const_cast<char*>(path.c_str()), DXFILELOAD_FROMFILE, enumObject);
}

// Stops at the first failure of any kind and uses up the enumerator, so a second call does not
// start over.
std::string DumpTree(IDirectXFileEnumObject* enumObject) {
  std::string out;
  IDirectXFileData* data = nullptr;
  while (SUCCEEDED(enumObject->GetNextDataObject(&data))) {
    Dump(data, 0, out);
    data->Release();
  }
  return out;
}

std::string ReadBytes(const std::string& path) {
  // Binary mode keeps line ends and zero bytes as they are on Windows. A file that cannot be
  // opened gives an empty string, not an error.
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

std::string SharedFile(const char* name) { return std::string(SCANBLUR_SHARED_DIR) + "/xfiles/" + name; }
std::string FixtureFile(const char* name) { return std::string(SCANBLUR_SOURCE_DIR) + "/tests/fixtures/xfiles/" + name; }

}  // namespace xfile_test
