/*
 * Tears the enumeration tree down from the top, each record deleting the lists it holds.
 */
#include "enumeration/EnumerationRecords.h"

#include "enumeration/GrowArray.h"

FormatCombo::~FormatCombo() {
  delete depthFormats;
  delete multisampleTypes;
  delete multisampleQualities;
  delete conflicts;
  delete vertexProcessingTypes;
  delete presentIntervals;
}

DeviceEntry::~DeviceEntry() {
  if (comboList) {
    // The array frees just its pointer slots, so the combinations have to be deleted while it can
    // still be read.
    for (UINT i = 0; i < comboList->Count(); ++i) delete static_cast<FormatCombo*>(comboList->GetAt(i));
    delete comboList;
  }
}

AdapterEntry::~AdapterEntry() {
  delete modeList;
  if (deviceList) {
    for (UINT i = 0; i < deviceList->Count(); ++i) delete static_cast<DeviceEntry*>(deviceList->GetAt(i));
    delete deviceList;
  }
}
