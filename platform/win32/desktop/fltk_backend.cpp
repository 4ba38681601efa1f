#include "platform/win32/wm/backends.h"
namespace scanblur { namespace wm {
std::unique_ptr<Backend> CreateDesktopBackend(std::string* reason) { *reason = "no desktop"; return nullptr; }
}}
