// Texts for the values the enumeration deals in, as the settings dialog lists them and the
// statistics line shows them. Constant, process-lifetime texts; unknown values get a fallback.
#pragma once

#include "platform/direct3d9.h"

const char* DeviceTypeText(D3DDEVTYPE deviceType);
const char* MultisampleText(D3DMULTISAMPLE_TYPE multisampleType);
const char* VertexProcessingText(int vertexProcessingType);
const char* PresentIntervalText(UINT presentInterval);
const char* FormatText(D3DFORMAT format, bool withPrefix);
