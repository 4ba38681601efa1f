// Reading the enumeration tree back as plain vectors.
#pragma once

#include <vector>

#include "enumeration/DeviceEnumerator.h"
#include "enumeration/GrowArray.h"

// For arrays that hold elements by value: GetAt gives the element's address, which is read as T
// and copied. T must be the type that was added. A null list yields an empty vector.
template <typename T>
std::vector<T> Values(GrowArray* list) {
  std::vector<T> values;
  if (!list) return values;
  for (UINT i = 0; i < list->Count(); ++i) values.push_back(*static_cast<T*>(list->GetAt(i)));
  return values;
}

// For pointer arrays, where GetAt gives the stored pointer itself, so nothing is dereferenced. The
// vector does not own the objects.
template <typename T>
std::vector<T*> Pointers(GrowArray* list) {
  std::vector<T*> values;
  if (!list) return values;
  for (UINT i = 0; i < list->Count(); ++i) values.push_back(static_cast<T*>(list->GetAt(i)));
  return values;
}

inline AdapterEntry* AdapterAt(DeviceEnumerator& enumerator, UINT index) {
  return static_cast<AdapterEntry*>(enumerator.adapterList->GetAt(index));
}

inline DeviceEntry* DeviceAt(AdapterEntry* adapter, UINT index) {
  return static_cast<DeviceEntry*>(adapter->deviceList->GetAt(index));
}

inline FormatCombo* ComboAt(DeviceEntry* device, UINT index) {
  return static_cast<FormatCombo*>(device->comboList->GetAt(index));
}
