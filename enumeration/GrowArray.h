// The growable array behind every list of the enumeration: one contiguous buffer, doubling,
// never shrinking, failures reported as status codes. A pointer array stores pointer values and
// owns nothing they point to; a value array stores byte copies of fixed-size records.
#pragma once

#include "platform/win32.h"

class GrowArray {
 public:
  // kind 1: pointer array (elementSize ignored); kind 0: value array of elementSize bytes.
  GrowArray(int kind, int elementSize);
  ~GrowArray();
  GrowArray(const GrowArray&) = delete;
  GrowArray& operator=(const GrowArray&) = delete;

  // Pointer array: `element` is the pointer to store. Value array: the address of the value.
  HRESULT Add(const void* element);
  void Remove(UINT index);
  // Pointer array: the stored pointer. Value array: the address of the slot.
  void* GetAt(UINT index) const;
  bool Contains(const void* element) const;
  UINT Count() const { return count; }
  void Clear() { count = 0; }

  int ElementSize() const { return elementSize; }
  UINT Capacity() const { return capacity; }

 private:
  BOOL holdsPointers;
  BYTE* storage;
  int elementSize;
  UINT count;
  UINT capacity;
};

// Test seam: the allocator GrowArray grows with (null restores the default). It returns null
// to simulate an allocation failure.
void SetGrowArrayAllocatorForTesting(void* (*allocate)(size_t bytes));
