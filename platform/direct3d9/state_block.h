// IDirect3DStateBlock9: a set of states (the mask) with values of its own. Capture re-reads
// exactly those states from the device; Apply sets them on it.
#pragma once

#include <memory>

#include "platform/direct3d9/device_state.h"

namespace scanblur {
namespace d3d9 {

class Device;

class StateBlock final : public IDirect3DStateBlock9, public Lifetime {
 public:
  // An empty block. A recording block (BeginStateBlock) belongs to the device, which holds an
  // internal reference until EndStateBlock hands it to the application.
  static StateBlock* Create(Device* device, bool recording);
  ~StateBlock() override = default;

  SCANBLUR_D3D9_REFCOUNT
  HRESULT QueryInterface(REFIID riid, void** object) override;
  HRESULT GetDevice(IDirect3DDevice9** device) override;
  HRESULT Capture() override;
  HRESULT Apply() override;

  // What a recording block keeps of each setter.
  DeviceState& Values() { return *values_; }
  StateMask& Mask() { return mask_; }

 private:
  StateBlock(Device* device, bool recording);
  Device* device_;
  std::unique_ptr<DeviceState> values_;
  StateMask mask_;
};

// Copies the masked states from one state to another (Capture and Apply share it).
void CopyMaskedState(const DeviceState& from, DeviceState& to, const StateMask& mask);

}  // namespace d3d9
}  // namespace scanblur
