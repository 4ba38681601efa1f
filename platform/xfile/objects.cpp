// The DirectXFile objects over a parsed document. Every object holds the document, so names,
// data and strings stay valid while any object from the same source lives.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "platform/xfile/document.h"
#include "platform/xfile/source_bytes.h"

namespace xfile {

namespace {

using DocumentRef = std::shared_ptr<const Document>;

// Reference counting shared by the objects below. The count starts at 1, which belongs to whoever
// created the object, so new objects are handed to the caller without an AddRef.
template <class Interface>
class RefCounted : public Interface {
 public:
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    // The result of the decrement is kept in a local because the object must not be touched once
    // another holder could have released it.
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  // Protected, so that outside code cannot delete an object directly and has to go through
  // Release.
  virtual ~RefCounted() = default;

 private:
  std::atomic<ULONG> references_{1};
};

// On input *length is the size of the buffer, on output the size needed with the terminator:
// "Mesh" needs 5, an unnamed object 1. Without a buffer only the size is reported, so a caller can
// ask first and allocate afterwards. A buffer that is too small leaves both buffer and *length as
// they were.
HRESULT CopyName(const std::string& name, LPSTR buffer, LPDWORD length) {
  if (!length) return DXFILEERR_BADVALUE;
  DWORD needed = static_cast<DWORD>(name.size() + 1);
  if (!buffer) {
    *length = needed;
    return DXFILE_OK;
  }
  if (*length < needed) return DXFILEERR_BADVALUE;
  std::memcpy(buffer, name.c_str(), needed);
  *length = needed;
  return DXFILE_OK;
}

// Declared early because FileData::GetNextObject needs it, while its body needs FileDataReference,
// which is defined after FileData.
IDirectXFileObject* WrapNode(const DocumentRef& document, const Node* node);

// One data object of the document. The wrapper owns nothing but a share of the document and its
// own child cursor, so two wrappers of the same node walk the children independently.
class FileData final : public RefCounted<IDirectXFileData> {
 public:
  FileData(DocumentRef document, const Node* node) : document_(std::move(document)), node_(node) {}

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDirectXFileObject || riid == IID_IDirectXFileData) {
      AddRef();
      *object = static_cast<IDirectXFileData*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT GetName(LPSTR name, LPDWORD length) override { return CopyName(node_->name, name, length); }
  HRESULT GetId(LPGUID id) override {
    if (!id) return DXFILEERR_BADVALUE;
    *id = node_->hasId ? node_->id : GUID{};
    return DXFILE_OK;
  }
  // Returns pointers into the document, not copies; they are valid while some object from this
  // source is held. The const is cast away to fit the interface, but the bytes are shared by all
  // wrappers of the node, so callers must treat them as read-only.
  HRESULT GetData(LPCSTR member, DWORD* size, void** data) override {
    if (!size || !data) return DXFILEERR_BADVALUE;
    const uint8_t* bytes = node_->data.data();
    // Without a member name the caller gets the whole data block, with the members packed one
    // after the other.
    if (!member) {
      *size = static_cast<DWORD>(node_->data.size());
      *data = const_cast<uint8_t*>(bytes);
      return DXFILE_OK;
    }
    const std::vector<TemplateMember>& members = node_->type->members;
    // Member i of the template has its place in memberSpans[i], since ReadTemplateData records one
    // span per member in template order. Only members of the object's own template can be found,
    // not those inside a nested template. The first member with the name wins, and case matters.
    for (size_t i = 0; i < members.size() && i < node_->memberSpans.size(); ++i) {
      if (members[i].name == member) {
        *size = node_->memberSpans[i].size;
        *data = const_cast<uint8_t*>(bytes + node_->memberSpans[i].offset);
        return DXFILE_OK;
      }
    }
    return DXFILEERR_BADDATAREFERENCE;
  }
  // The pointer refers to the template's own id, which the document keeps alive; the caller must
  // not free it.
  HRESULT GetType(const GUID** type) override {
    if (!type) return DXFILEERR_BADVALUE;
    *type = &node_->type->id;
    return DXFILE_OK;
  }
  HRESULT GetNextObject(LPDIRECTXFILEOBJECT* child) override {
    if (!child) return DXFILEERR_BADVALUE;
    *child = nullptr;
    if (nextChild_ >= node_->children.size()) return DXFILEERR_NOMOREOBJECTS;
    // A child may be a data object or a reference; the caller tells them apart with
    // QueryInterface.
    IDirectXFileObject* wrapped = WrapNode(document_, node_->children[nextChild_]);
    if (!wrapped) return DXFILEERR_BADALLOC;
    // Advanced only after the wrapper exists, so a failed allocation does not skip a child and the
    // call can be repeated.
    ++nextChild_;
    *child = wrapped;
    return DXFILE_OK;
  }
  HRESULT AddDataObject(LPDIRECTXFILEDATA) override { return DXFILEERR_NOTDONEYET; }
  HRESULT AddDataReference(LPCSTR, const GUID*) override { return DXFILEERR_NOTDONEYET; }
  HRESULT AddBinaryObject(LPCSTR, const GUID*, LPCSTR, LPVOID, DWORD) override { return DXFILEERR_NOTDONEYET; }

 private:
  DocumentRef document_;
  const Node* node_;
  size_t nextChild_ = 0;
};

// A reference written as braces inside a data object. It keeps the name and id as written and
// looks for the target when Resolve is called, so the target may come later in the source than the
// reference.
class FileDataReference final : public RefCounted<IDirectXFileDataReference> {
 public:
  FileDataReference(DocumentRef document, const Node* node) : document_(std::move(document)), node_(node) {}

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDirectXFileObject || riid == IID_IDirectXFileDataReference) {
      AddRef();
      *object = static_cast<IDirectXFileDataReference*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT GetName(LPSTR name, LPDWORD length) override { return CopyName(node_->name, name, length); }
  HRESULT GetId(LPGUID id) override {
    if (!id) return DXFILEERR_BADVALUE;
    *id = node_->hasId ? node_->id : GUID{};
    return DXFILE_OK;
  }
  HRESULT Resolve(LPDIRECTXFILEDATA* data) override {
    if (!data) return DXFILEERR_BADVALUE;
    *data = nullptr;
    // The id is tried first, and the name is used if there is no id or the id is not found. An
    // empty name is not looked up because the index also holds unnamed objects under the empty
    // name.
    const Node* target = node_->hasId ? document_->FindById(node_->id) : nullptr;
    if (!target && !node_->name.empty()) target = document_->FindByName(node_->name);
    if (!target) return DXFILEERR_NOTFOUND;
    // The target can be wrapped as FileData without a check, since the document's index leaves
    // references out. Each call makes a new wrapper whose child cursor starts at the first child.
    FileData* wrapped = new (std::nothrow) FileData(document_, target);
    if (!wrapped) return DXFILEERR_BADALLOC;
    *data = wrapped;
    return DXFILE_OK;
  }

 private:
  DocumentRef document_;
  const Node* node_;
};

IDirectXFileObject* WrapNode(const DocumentRef& document, const Node* node) {
  if (node->isReference) return new (std::nothrow) FileDataReference(document, node);
  return new (std::nothrow) FileData(document, node);
}

// Walks the top-level objects of one parsed source in file order and finds objects by id or name.
// The lookups use an index of all data objects, nested ones included, and do not move the cursor.
class EnumObject final : public RefCounted<IDirectXFileEnumObject> {
 public:
  explicit EnumObject(DocumentRef document) : document_(std::move(document)) {}

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDirectXFileEnumObject) {
      AddRef();
      *object = static_cast<IDirectXFileEnumObject*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT GetNextDataObject(LPDIRECTXFILEDATA* data) override {
    if (!data) return DXFILEERR_BADVALUE;
    *data = nullptr;
    if (next_ >= document_->topLevel.size()) return DXFILEERR_NOMOREOBJECTS;
    return Wrap(document_->topLevel[next_++], data);
  }
  HRESULT GetDataObjectById(REFGUID id, LPDIRECTXFILEDATA* data) override {
    if (!data) return DXFILEERR_BADVALUE;
    *data = nullptr;
    const Node* found = document_->FindById(id);
    return found ? Wrap(found, data) : DXFILEERR_NOTFOUND;
  }
  HRESULT GetDataObjectByName(LPCSTR name, LPDIRECTXFILEDATA* data) override {
    if (!data || !name) return DXFILEERR_BADVALUE;
    *data = nullptr;
    const Node* found = document_->FindByName(name);
    return found ? Wrap(found, data) : DXFILEERR_NOTFOUND;
  }

 private:
  HRESULT Wrap(const Node* node, LPDIRECTXFILEDATA* data) {
    FileData* wrapped = new (std::nothrow) FileData(document_, node);
    if (!wrapped) return DXFILEERR_BADALLOC;
    *data = wrapped;
    return DXFILE_OK;
  }

  DocumentRef document_;
  size_t next_ = 0;
};

class DirectXFile final : public RefCounted<IDirectXFile> {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDirectXFile) {
      AddRef();
      *object = static_cast<IDirectXFile*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }

  HRESULT CreateEnumObject(LPVOID source, DXFILELOADOPTIONS options, LPDIRECTXFILEENUMOBJECT* enumObject) override {
    if (!enumObject) return DXFILEERR_BADVALUE;
    *enumObject = nullptr;
    if (!source) return DXFILEERR_BADVALUE;
    // Has to live until ParseSource returns, because bytes may point into it. The parser copies
    // names, strings and values into the document, so the buffer is not needed afterwards.
    std::vector<uint8_t> fileBytes;
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    HRESULT hr = SourceBytes(source, options, &fileBytes, &bytes, &size);
    if (FAILED(hr)) return hr;

    auto document = std::make_shared<Document>();
    // Merged before parsing, so a source can use registered templates without declaring them, and
    // a declaration in the source replaces a registered one of the same name for this document
    // only. Templates registered later do not reach documents that already exist.
    document->templates.MergeFrom(registered_);
    hr = ParseSource(bytes, size, document.get(), false);
    if (FAILED(hr)) return hr;
    // From here on the document is held as const and shared by the enumerator and the objects it
    // hands out.
    EnumObject* created = new (std::nothrow) EnumObject(std::move(document));
    if (!created) return DXFILEERR_BADALLOC;
    *enumObject = created;
    return DXFILE_OK;
  }

  HRESULT CreateSaveObject(LPCSTR, DXFILEFORMAT, LPDIRECTXFILESAVEOBJECT* saveObject) override {
    if (saveObject) *saveObject = nullptr;
    return DXFILEERR_NOTDONEYET;
  }

  HRESULT RegisterTemplates(LPVOID data, DWORD size) override {
    if (!data) return DXFILEERR_BADVALUE;
    // The block is parsed into a scratch document and merged back only on success, so a bad block
    // leaves the registered set unchanged. The last argument makes a data object in the block a
    // parse error.
    Document parsed;
    parsed.templates.MergeFrom(registered_);  // a block may build on templates registered before
    HRESULT hr = ParseSource(static_cast<const uint8_t*>(data), size, &parsed, true);
    if (FAILED(hr)) return hr;
    registered_.MergeFrom(parsed.templates);
    return DXFILE_OK;
  }

 private:
  TemplateSet registered_;
};

}  // namespace

}  // namespace xfile

HRESULT DirectXFileCreate(LPDIRECTXFILE* directXFile) {
  if (!directXFile) return DXFILEERR_BADVALUE;
  *directXFile = new (std::nothrow) xfile::DirectXFile();
  return *directXFile ? DXFILE_OK : DXFILEERR_BADALLOC;
}
