/*
 * Reads and writes whichever half of the settings the windowed flag selects. Some getters go
 * through that half's combination, while the setters pick their target at the moment of the call,
 * so the flag must be right before a setter runs.
 */
#include "enumeration/DeviceSettings.h"

UINT DeviceSettings::CurrentAdapterOrdinal() const {
  const FormatCombo* combo = CurrentCombo();
  return combo ? combo->ordinal : 0;
}

D3DDEVTYPE DeviceSettings::CurrentDeviceType() const {
  const FormatCombo* combo = CurrentCombo();
  return combo ? combo->deviceType : (D3DDEVTYPE)0;
}

D3DFORMAT DeviceSettings::CurrentBackBufferFormat() const {
  const FormatCombo* combo = CurrentCombo();
  return combo ? combo->backBufferFormat : D3DFMT_UNKNOWN;
}

// The conditional yields a reference to one field, so the other half keeps its own depth format.
void DeviceSettings::SetCurrentDepthFormat(D3DFORMAT format) {
  (windowed ? winDepthFormat : fsDepthFormat) = format;
}

void DeviceSettings::SetCurrentMultisampleType(D3DMULTISAMPLE_TYPE type) {
  (windowed ? winMultisampleType : fsMultisampleType) = type;
}

void DeviceSettings::SetCurrentMultisampleQuality(DWORD quality) {
  (windowed ? winMultisampleQuality : fsMultisampleQuality) = quality;
}

void DeviceSettings::SetCurrentVertexProcessing(VertexProcessingType type) {
  (windowed ? winVertexProcessing : fsVertexProcessing) = type;
}

void DeviceSettings::SetCurrentPresentInterval(UINT interval) {
  (windowed ? winPresentInterval : fsPresentInterval) = interval;
}
