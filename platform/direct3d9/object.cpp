/*
 * Keeps the two counts that decide when a device object dies. Crossing between zero and one public
 * reference also adjusts the device's own count and its reset blockers, and a contained object
 * passes each call to its container.
 */
#include "platform/direct3d9/object.h"

namespace scanblur {
namespace d3d9 {

Lifetime::Lifetime(DeviceRoot* device, bool blocksReset, ULONG initialPublic)
    : device_(device), blocksReset_(blocksReset), publicRefs_(initialPublic) {
  if (publicRefs_ > 0) {
    device_->AddRef();
    if (blocksReset_) device_->TrackResetBlocker(+1);
  }
}

ULONG Lifetime::AddPublic() {
  if (container_) return container_->AddPublic();
  // An object kept alive only by bindings can be handed out again, and then regains its device
  // reference here.
  if (publicRefs_++ == 0) {
    device_->AddRef();
    if (blocksReset_) device_->TrackResetBlocker(+1);
  }
  return publicRefs_;
}

ULONG Lifetime::ReleasePublic() {
  if (container_) return container_->ReleasePublic();
  if (publicRefs_ == 0) return 0;  // an extra Release: ignored rather than freeing twice
  ULONG left = --publicRefs_;
  if (left == 0) {
    // Copied out because the delete below ends access to members.
    DeviceRoot* device = device_;
    if (blocksReset_) device->TrackResetBlocker(-1);
    if (internalRefs_ == 0) delete this;
    device->Release();  // may destroy the device, which drops its internal references
  }
  return left;
}

void Lifetime::AddInternal() {
  if (container_) {
    container_->AddInternal();
    return;
  }
  ++internalRefs_;
}

void Lifetime::ReleaseInternal() {
  if (container_) {
    container_->ReleaseInternal();
    return;
  }
  if (internalRefs_ == 0) return;
  if (--internalRefs_ == 0 && publicRefs_ == 0) delete this;
}

}  // namespace d3d9
}  // namespace scanblur
