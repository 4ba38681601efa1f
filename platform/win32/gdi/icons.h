// Internal: cursors and icons (the built-in arrow and system icons, icons from resources).
#pragma once

#include <memory>
#include <vector>

#include "platform/win32/types.h"

namespace scanblur {
namespace gdi {

struct IconImage {
  bool isIcon = true;
  int width = 0;
  int height = 0;
  POINT hotSpot{0, 0};
  bool monochrome = false;
  std::vector<DWORD> argb;     // colour images: width * height, top-down, alpha in the high byte
  std::vector<BYTE> andMask;   // monochrome images: width * height bits as 0/1, top-down
  std::vector<BYTE> xorMask;
  WORD systemId = 0;           // IDC_* / IDI_* of a built-in image
  bool shared = false;         // loaded from a resource or built in: DestroyIcon leaves it
};

const IconImage* LookupIcon(HICON icon);
// An RT_ICON resource's image (32-bit images only), or null.
std::unique_ptr<IconImage> ParseIconImage(const std::vector<BYTE>& data);
// The image as ARGB (monochrome: black and white, transparent where the AND mask is set).
std::vector<DWORD> IconPixels(const IconImage& image);

}  // namespace gdi
}  // namespace scanblur
