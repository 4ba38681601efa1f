/*
 * Holds the installed host; while the pointer is null, the next request stores the default.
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

void SetDisplayHost(DisplayHost* host) { installedHost = host; }

}  // namespace scanblur
