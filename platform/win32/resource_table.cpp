// The module's resource table: FindResourceA and friends over resources registered at run time.
// The program's own resources (resources/) are registered on the first look-up.
#include <cctype>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/kernel.h"
#include "platform/win32/resource_table.h"

namespace scanblur {
namespace {

// A key holds either a nonzero id with an empty name, or id 0 with a non-empty name, so comparing
// both fields never confuses the two forms.
struct ResourceKey {
  WORD id = 0;       // nonzero for integer ids
  std::string name;  // upper case, for text names

  // Fills a freshly constructed key, since text is appended to name. Returns false for null, id 0
  // and empty text; the key should not be used then.
  static bool Make(LPCSTR value, ResourceKey* key) {
    if (!value) return false;
    // A value below 0x10000 is an id carried in the pointer itself, so this test has to come
    // before the text is read.
    if (IS_INTRESOURCE(value)) {
      key->id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(value));
      return key->id != 0;
    }
    const char* text = value;
    if (text[0] == '#') {  // "#123" names the integer id 123
      unsigned long n = 0;
      for (const char* p = text + 1; *p; ++p) {
        // Checking n before each multiplication bounds it: the largest value that can result is
        // 65535 * 10 + 9, so a long digit string cannot overflow.
        if (!isdigit(static_cast<unsigned char>(*p)) || n > 0xFFFF) return false;
        n = n * 10 + static_cast<unsigned long>(*p - '0');
      }
      key->id = static_cast<WORD>(n);
      return n != 0 && n <= 0xFFFF;
    }
    for (const char* p = text; *p; ++p) key->name.push_back(static_cast<char>(toupper(static_cast<unsigned char>(*p))));
    return !key->name.empty();
  }
  bool operator==(const ResourceKey& other) const { return id == other.id && name == other.name; }
};

struct ResourceEntry {
  ResourceKey type;
  ResourceKey name;
  std::vector<BYTE> data;
};

struct ResourceTable {
  // Recursive because the built-in registration runs while the first caller holds the lock, and
  // RegisterModuleResource takes the same lock again.
  std::recursive_mutex mutex;
  std::deque<ResourceEntry> entries;  // stable addresses: an HRSRC points at its entry
  bool builtinsRegistered = false;
};

ResourceTable& Table() {
  static ResourceTable table;
  return table;
}

void EnsureBuiltins(ResourceTable& table) {
  if (table.builtinsRegistered) return;
  // Set before the call so that registrations made by it, which come back through this function,
  // return at once instead of recursing.
  table.builtinsRegistered = true;
  RegisterBuiltinResources();
}

ResourceEntry* FindEntry(ResourceTable& table, const ResourceKey& name, const ResourceKey& type) {
  // Searches from the newest entry backwards; the type and the name must both match.
  for (auto it = table.entries.rbegin(); it != table.entries.rend(); ++it)
    if (it->type == type && it->name == name) return &*it;
  return nullptr;
}

// Compares addresses without reading through the pointer, so a foreign or stale handle value can
// be tested. The cost is a linear scan.
bool IsEntry(ResourceTable& table, const void* pointer) {
  for (auto& entry : table.entries)
    if (&entry == pointer) return true;
  return false;
}

}  // namespace

// The result points at the table's own vector, which the caller does not own. A later registration
// of the same name and type changes its contents in place.
const std::vector<BYTE>* FindResourceData(LPCSTR name, LPCSTR type) {
  HRSRC resource = FindResourceA(nullptr, name, type);
  if (!resource) return nullptr;
  return &reinterpret_cast<ResourceEntry*>(resource)->data;
}

}  // namespace scanblur

using scanblur::ResourceEntry;
using scanblur::ResourceKey;

HRSRC FindResourceA(HMODULE, LPCSTR name, LPCSTR type) {
  auto& table = scanblur::Table();
  std::lock_guard<std::recursive_mutex> lock(table.mutex);
  scanblur::EnsureBuiltins(table);
  ResourceKey nameKey, typeKey;
  if (!ResourceKey::Make(name, &nameKey) || !ResourceKey::Make(type, &typeKey)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  ResourceEntry* entry = scanblur::FindEntry(table, nameKey, typeKey);
  if (!entry) SetLastError(1814);  // ERROR_RESOURCE_NAME_NOT_FOUND
  return reinterpret_cast<HRSRC>(entry);
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) {
  auto& table = scanblur::Table();
  std::lock_guard<std::recursive_mutex> lock(table.mutex);
  if (!resource || !scanblur::IsEntry(table, resource)) return nullptr;
  // The HGLOBAL is the same entry address as the HRSRC; nothing is copied, so there is nothing to
  // free.
  return reinterpret_cast<HGLOBAL>(resource);
}

LPVOID LockResource(HGLOBAL resourceData) {
  auto& table = scanblur::Table();
  std::lock_guard<std::recursive_mutex> lock(table.mutex);
  if (!resourceData || !scanblur::IsEntry(table, resourceData)) return nullptr;
  auto* entry = reinterpret_cast<ResourceEntry*>(resourceData);
  // An empty resource yields null, the same as an unknown handle.
  return entry->data.empty() ? nullptr : entry->data.data();
}

DWORD SizeofResource(HMODULE, HRSRC resource) {
  auto& table = scanblur::Table();
  std::lock_guard<std::recursive_mutex> lock(table.mutex);
  if (!resource || !scanblur::IsEntry(table, resource)) return 0;
  return static_cast<DWORD>(reinterpret_cast<ResourceEntry*>(resource)->data.size());
}

BOOL RegisterModuleResource(HMODULE, LPCSTR name, LPCSTR type, const void* data, DWORD size) {
  auto& table = scanblur::Table();
  std::lock_guard<std::recursive_mutex> lock(table.mutex);
  scanblur::EnsureBuiltins(table);
  ResourceKey nameKey, typeKey;
  // Null data is accepted when size is 0, which registers an empty resource.
  if (!ResourceKey::Make(name, &nameKey) || !ResourceKey::Make(type, &typeKey) || (size && !data)) return FALSE;
  // A later registration of the same name and type replaces the earlier one.
  ResourceEntry* existing = scanblur::FindEntry(table, nameKey, typeKey);
  const BYTE* bytes = static_cast<const BYTE*>(data);
  if (existing) {
    // Replacing the bytes inside the entry keeps earlier HRSRC values valid, but pointers obtained
    // from LockResource may be left dangling if the vector reallocates.
    existing->data.assign(bytes, bytes + size);
    return TRUE;
  }
  table.entries.push_back(ResourceEntry{typeKey, nameKey, std::vector<BYTE>(bytes, bytes + size)});
  return TRUE;
}
