/*
 * Keeps elements as raw bytes in one malloc buffer and copies them with memcpy, so value records
 * must be plain data. Adding may move the buffer, which makes slot addresses handed out earlier
 * stale.
 */
#include "enumeration/GrowArray.h"

#include <cstdlib>
#include <cstring>

namespace {

void* DefaultAllocate(size_t bytes) { return std::malloc(bytes); }

// Buffers are released with std::free, so a replacement allocator has to return memory that
// std::free accepts.
void* (*allocateBytes)(size_t) = DefaultAllocate;

}  // namespace

void SetGrowArrayAllocatorForTesting(void* (*allocate)(size_t bytes)) {
  allocateBytes = allocate ? allocate : DefaultAllocate;
}

GrowArray::GrowArray(int kind, int size)
    : holdsPointers(kind != 0), storage(nullptr), elementSize(kind != 0 ? (int)sizeof(void*) : size), count(0),
      capacity(0) {}

GrowArray::~GrowArray() { std::free(storage); }

HRESULT GrowArray::Add(const void* element) {
  if (elementSize <= 0) return E_FAIL;
  if (!storage || count + 1 > capacity) {
    UINT newCapacity = capacity == 0 ? 16 : capacity * 2;
    BYTE* grown = static_cast<BYTE*>(allocateBytes((size_t)newCapacity * (size_t)elementSize));
    // Nothing has changed yet at this point, so a failed growth leaves the old contents and count
    // intact.
    if (!grown) return E_OUTOFMEMORY;
    if (storage) std::memcpy(grown, storage, (size_t)count * (size_t)elementSize);
    std::free(storage);
    storage = grown;
    capacity = newCapacity;
  }
  BYTE* slot = storage + (size_t)count * (size_t)elementSize;
  if (holdsPointers)
    std::memcpy(slot, &element, sizeof(void*));
  else
    std::memcpy(slot, element, (size_t)elementSize);
  ++count;
  return S_OK;
}

void GrowArray::Remove(UINT index) {
  if (index >= count) return;
  // Decrementing first makes count - index the number of elements behind the gap: removing index 1
  // of 5 moves 4 - 1 = 3.
  --count;
  BYTE* slot = storage + (size_t)index * (size_t)elementSize;
  std::memmove(slot, slot + elementSize, (size_t)(count - index) * (size_t)elementSize);
}

// There is no range check; the index must be below Count().
void* GrowArray::GetAt(UINT index) const {
  BYTE* slot = storage + (size_t)index * (size_t)elementSize;
  if (!holdsPointers) return slot;
  void* stored;
  std::memcpy(&stored, slot, sizeof(void*));
  return stored;
}

bool GrowArray::Contains(const void* element) const {
  for (UINT i = 0; i < count; ++i) {
    const BYTE* slot = storage + (size_t)i * (size_t)elementSize;
    if (holdsPointers ? std::memcmp(slot, &element, sizeof(void*)) == 0
                      : std::memcmp(slot, element, (size_t)elementSize) == 0)
      return true;
  }
  return false;
}
