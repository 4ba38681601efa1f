// Internal: the two backends of the window manager.
#pragma once

#include <memory>
#include <string>

#include "platform/win32/wm/core.h"

namespace scanblur {
namespace wm {

std::unique_ptr<Backend> CreateHeadlessBackend();
// Null when no display can be opened; 'reason' then says why.
std::unique_ptr<Backend> CreateDesktopBackend(std::string* reason);

}  // namespace wm
}  // namespace scanblur
