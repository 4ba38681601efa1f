/*
 * Maps Direct3D 9 values to text by three means: a switch where the values are few, an array
 * indexed by the value for sample counts, and a searched table for formats, whose values are too
 * scattered to index. The functions do not depend on each other, keep no state and allocate
 * nothing, so they can be called in any order. Callers get pointers to string literals and must
 * neither free them nor write to them. A shortened format name is a pointer into the same literal
 * as the full one.
 */
#include "enumeration/ValueNames.h"

#include <cstring>

const char* DeviceTypeText(D3DDEVTYPE deviceType) {
  switch (deviceType) {
    case D3DDEVTYPE_HAL: return "D3DDEVTYPE_HAL";
    case D3DDEVTYPE_REF: return "D3DDEVTYPE_REF";
    case D3DDEVTYPE_SW: return "D3DDEVTYPE_SW";
    default: return "Unknown devType";
  }
}

// The array is indexed by the enumeration value itself, so its order must stay that of
// D3DMULTISAMPLE_TYPE: 0 is none, 1 is nonmaskable, and from 2 on the value equals the sample
// count.
const char* MultisampleText(D3DMULTISAMPLE_TYPE multisampleType) {
  static const char* const kNames[] = {
      "D3DMULTISAMPLE_NONE",        "D3DMULTISAMPLE_NONMASKABLE", "D3DMULTISAMPLE_2_SAMPLES",
      "D3DMULTISAMPLE_3_SAMPLES",   "D3DMULTISAMPLE_4_SAMPLES",   "D3DMULTISAMPLE_5_SAMPLES",
      "D3DMULTISAMPLE_6_SAMPLES",   "D3DMULTISAMPLE_7_SAMPLES",   "D3DMULTISAMPLE_8_SAMPLES",
      "D3DMULTISAMPLE_9_SAMPLES",   "D3DMULTISAMPLE_10_SAMPLES",  "D3DMULTISAMPLE_11_SAMPLES",
      "D3DMULTISAMPLE_12_SAMPLES",  "D3DMULTISAMPLE_13_SAMPLES",  "D3DMULTISAMPLE_14_SAMPLES",
      "D3DMULTISAMPLE_15_SAMPLES",  "D3DMULTISAMPLE_16_SAMPLES",
  };
  // The unsigned cast turns a negative value into a huge one, so a single comparison covers both
  // ends: 4 gives the four-sample name, 17 is past the 17 entries and gets the fallback.
  if ((DWORD)multisampleType < sizeof kNames / sizeof kNames[0]) return kNames[multisampleType];
  return "Unknown Multisample Type";
}

const char* VertexProcessingText(int vertexProcessingType) {
  switch (vertexProcessingType) {
    case 0: return "SOFTWARE_VP";
    case 1: return "MIXED_VP";
    case 2: return "HARDWARE_VP";
    case 3: return "PURE_HARDWARE_VP";
    default: return "Unknown VertexProcessingType";
  }
}

const char* PresentIntervalText(UINT presentInterval) {
  switch (presentInterval) {
    case D3DPRESENT_INTERVAL_DEFAULT: return "D3DPRESENT_INTERVAL_DEFAULT";
    case D3DPRESENT_INTERVAL_ONE: return "D3DPRESENT_INTERVAL_ONE";
    case D3DPRESENT_INTERVAL_TWO: return "D3DPRESENT_INTERVAL_TWO";
    case D3DPRESENT_INTERVAL_THREE: return "D3DPRESENT_INTERVAL_THREE";
    case D3DPRESENT_INTERVAL_FOUR: return "D3DPRESENT_INTERVAL_FOUR";
    case D3DPRESENT_INTERVAL_IMMEDIATE: return "D3DPRESENT_INTERVAL_IMMEDIATE";
    default: return "Unknown PresentInterval";
  }
}

namespace {

struct FormatName {
  D3DFORMAT format;
  const char* text;
};

// Builds value and text from one token, so the two cannot drift apart: A8 becomes D3DFMT_A8 paired
// with its own spelling.
#define FORMAT_NAME(name) {D3DFMT_##name, "D3DFMT_" #name}
const FormatName kFormatNames[] = {
    FORMAT_NAME(UNKNOWN),      FORMAT_NAME(R8G8B8),        FORMAT_NAME(A8R8G8B8),      FORMAT_NAME(X8R8G8B8),
    FORMAT_NAME(R5G6B5),       FORMAT_NAME(X1R5G5B5),      FORMAT_NAME(A1R5G5B5),      FORMAT_NAME(A4R4G4B4),
    FORMAT_NAME(R3G3B2),       FORMAT_NAME(A8),            FORMAT_NAME(A8R3G3B2),      FORMAT_NAME(X4R4G4B4),
    FORMAT_NAME(A2B10G10R10),  FORMAT_NAME(A8B8G8R8),      FORMAT_NAME(X8B8G8R8),      FORMAT_NAME(G16R16),
    FORMAT_NAME(A2R10G10B10),  FORMAT_NAME(A16B16G16R16),  FORMAT_NAME(A8P8),          FORMAT_NAME(P8),
    FORMAT_NAME(L8),           FORMAT_NAME(A8L8),          FORMAT_NAME(A4L4),          FORMAT_NAME(V8U8),
    FORMAT_NAME(L6V5U5),       FORMAT_NAME(X8L8V8U8),      FORMAT_NAME(Q8W8V8U8),      FORMAT_NAME(V16U16),
    FORMAT_NAME(A2W10V10U10),  FORMAT_NAME(D16_LOCKABLE),  FORMAT_NAME(D32),           FORMAT_NAME(D15S1),
    FORMAT_NAME(D24S8),        FORMAT_NAME(D24X8),         FORMAT_NAME(D24X4S4),       FORMAT_NAME(D16),
    FORMAT_NAME(L16),          FORMAT_NAME(VERTEXDATA),    FORMAT_NAME(INDEX16),       FORMAT_NAME(INDEX32),
    FORMAT_NAME(Q16W16V16U16), FORMAT_NAME(R16F),          FORMAT_NAME(G16R16F),       FORMAT_NAME(A16B16G16R16F),
    FORMAT_NAME(R32F),         FORMAT_NAME(G32R32F),       FORMAT_NAME(A32B32G32R32F), FORMAT_NAME(CxV8U8),
    FORMAT_NAME(MULTI2_ARGB8), FORMAT_NAME(DXT1),          FORMAT_NAME(DXT2),          FORMAT_NAME(YUY2),
    FORMAT_NAME(DXT3),         FORMAT_NAME(DXT4),          FORMAT_NAME(DXT5),          FORMAT_NAME(UYVY),
};
#undef FORMAT_NAME

const char kPrefix[] = "D3DFMT_";

}  // namespace

const char* FormatText(D3DFORMAT format, bool withPrefix) {
  const char* text = "Unknown format";
  for (const FormatName& entry : kFormatNames) {
    if (entry.format == format) {
      text = entry.text;
      break;
    }
  }
  if (withPrefix) return text;
  const char* prefix = std::strstr(text, kPrefix);
  // sizeof counts the terminator, so 8 - 1 = 7 characters are skipped and D3DFMT_A8 becomes A8.
  // The fallback text holds no prefix and is returned whole.
  return prefix ? prefix + sizeof kPrefix - 1 : text;
}
