/*
 * Maps formats to channel widths through fixed switches, giving 0 for a format not listed, and
 * orders display modes field by field.
 */
#include "enumeration/FormatBits.h"

UINT RgbBitsOfFormat(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_R8G8B8:
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
      return 8;
    case D3DFMT_R5G6B5:
    // The narrowest channel counts: R5G6B5 has six green bits but reads as 5, as R3G3B2 reads as 2
    // for its blue.
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
      return 5;
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
      return 4;
    case D3DFMT_R3G3B2:
    case D3DFMT_A8R3G3B2:
      return 2;
    case D3DFMT_A2B10G10R10:
    case D3DFMT_A2R10G10B10:
      return 10;
    default:
      return 0;
  }
}

UINT AlphaBitsOfFormat(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_A8R3G3B2:
      return 8;
    case D3DFMT_A1R5G5B5:
      return 1;
    case D3DFMT_A4R4G4B4:
      return 4;
    case D3DFMT_A2B10G10R10:
    case D3DFMT_A2R10G10B10:
      return 2;
    default:
      return 0;
  }
}

UINT DepthBitsOfFormat(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_D32:
      return 32;
    case D3DFMT_D15S1:
      return 15;
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_D24X4S4:
      return 24;
    case D3DFMT_D16:
      return 16;
    default:
      return 0;
  }
}

UINT StencilBitsOfFormat(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_D15S1:
      return 1;
    case D3DFMT_D24S8:
      return 8;
    case D3DFMT_D24X4S4:
      return 4;
    default:
      return 0;
  }
}

// The first differing field decides, so 800x600 at 60 Hz sorts after 640x480 at 85 Hz. A result of
// 0 means all four fields match.
int CompareModes(const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) {
  if (a.Width != b.Width) return a.Width > b.Width ? 1 : -1;
  if (a.Height != b.Height) return a.Height > b.Height ? 1 : -1;
  // The casts make the comparison signed whatever underlying type the compiler gives the enum.
  const INT formatA = (INT)a.Format, formatB = (INT)b.Format;
  if (formatA != formatB) return formatA > formatB ? 1 : -1;
  if (a.RefreshRate != b.RefreshRate) return a.RefreshRate > b.RefreshRate ? 1 : -1;
  return 0;
}
