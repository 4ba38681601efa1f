/*
 * Holds the one installed display host, filled in on first request, and fits pictures centred into
 * an area.
 */
#include "platform/direct3d9/display_host.h"

namespace scanblur {
namespace {
DisplayHost* installedHost = nullptr;
}

DisplayHost* GetDisplayHost() {
  if (!installedHost) installedHost = DefaultDisplayHost();
  return installedHost;
}

// Passing null makes the next GetDisplayHost fetch the default again.
void SetDisplayHost(DisplayHost* host) { installedHost = host; }

RECT FitPicture(UINT width, UINT height, UINT areaWidth, UINT areaHeight) {
  // An empty picture has no shape to keep, so it takes the whole area.
  if (!width || !height) return RECT{0, 0, static_cast<LONG>(areaWidth), static_cast<LONG>(areaHeight)};
  unsigned long long w = areaWidth, h = areaHeight;
  // Compared as cross products: the limiting side fills the area, the other keeps the shape.
  if (static_cast<unsigned long long>(areaWidth) * height > static_cast<unsigned long long>(areaHeight) * width)
    w = (static_cast<unsigned long long>(areaHeight) * width + height / 2) / height;
  else
    h = (static_cast<unsigned long long>(areaWidth) * height + width / 2) / width;
  // 640x480 in 1920x1080 gives w 1440, left 240, top 0.
  LONG left = static_cast<LONG>((areaWidth - w) / 2), top = static_cast<LONG>((areaHeight - h) / 2);
  return RECT{left, top, left + static_cast<LONG>(w), top + static_cast<LONG>(h)};
}

}  // namespace scanblur
