// Reference counting shared by every object a device creates.
//
// An object has public references (AddRef/Release, the counts the application sees) and internal
// ones (bindings in the device state, state blocks, containers). While it has public references
// it holds one reference on its device, so the device lives until the application has released
// everything; internal references never hold the device, so releasing the device with nothing
// outstanding returns 0 and frees what is still bound. An object is deleted when both counts
// are zero. Objects inside a container (texture levels) forward both counts to the container.
#pragma once

#include <cstdint>

#include "platform/direct3d9/interfaces.h"

namespace scanblur {
namespace d3d9 {

// What a child object needs from its device.
class DeviceRoot : public IDirect3DDevice9 {
 public:
  // Default-pool resources and state blocks that the application still holds: Reset refuses
  // while any is alive.
  void TrackResetBlocker(int delta) { resetBlockers_ += delta; }
  int ResetBlockers() const { return resetBlockers_; }
  // Completes the draws the device holds back, before memory they use is read or written by
  // other ways (locks).
  virtual void CompleteDeferredDraws() {}
  // Something a draw's state is built from has changed (a setter, a binding, a texture's level
  // of detail): draws of one version share one decoded state.
  void StateChanged() { ++stateVersion_; }
  uint64_t StateVersion() const { return stateVersion_; }

 private:
  int resetBlockers_ = 0;
  uint64_t stateVersion_ = 1;
};

class Lifetime {
 public:
  // initialPublic is 1 for objects handed to the application, 0 for objects the device owns
  // (the back buffers and the automatic depth-stencil surface).
  Lifetime(DeviceRoot* device, bool blocksReset, ULONG initialPublic);
  Lifetime(const Lifetime&) = delete;
  Lifetime& operator=(const Lifetime&) = delete;

  ULONG AddPublic();
  ULONG ReleasePublic();
  void AddInternal();
  void ReleaseInternal();

  DeviceRoot* Owner() const { return device_; }
  // Forwards every count to the container from now on (used by texture levels).
  void SetContainer(Lifetime* container) { container_ = container; }
  Lifetime* Container() const { return container_; }

 protected:
  virtual ~Lifetime() = default;

 private:
  DeviceRoot* device_;
  Lifetime* container_ = nullptr;
  bool blocksReset_;
  ULONG publicRefs_;
  ULONG internalRefs_ = 0;
};

// An internal reference: what the device state and state blocks hold.
template <class T>
class Bound {
 public:
  Bound() = default;
  Bound(const Bound& other) : object_(other.object_) {
    if (object_) object_->AddInternal();
  }
  Bound& operator=(const Bound& other) {
    Set(other.object_);
    return *this;
  }
  ~Bound() { Set(nullptr); }

  void Set(T* object) {
    if (object) object->AddInternal();
    T* old = object_;
    object_ = object;
    if (old) old->ReleaseInternal();
  }
  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

// Writes an interface pointer with a public reference, or null.
template <class Interface, class T>
void HandOut(T* object, Interface** out) {
  *out = object;
  if (object) object->AddRef();
}

}  // namespace d3d9
}  // namespace scanblur

// AddRef and Release of a class that derives from an interface and Lifetime.
#define SCANBLUR_D3D9_REFCOUNT                    \
  ULONG AddRef() override { return AddPublic(); } \
  ULONG Release() override { return ReleasePublic(); }
