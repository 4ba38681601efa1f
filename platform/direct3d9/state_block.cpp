/*
 * Saves a chosen subset of device state and puts it back later. A block pairs a full DeviceState
 * with a mask: Capture copies the masked entries from the device into the block, and Apply hands
 * the block's values and mask to the device. Both refuse to run while the device is recording. The
 * mask decides what moves, so unmasked entries in the block carry no meaning.
 */
#include "platform/direct3d9/state_block.h"

#include <cstring>
#include <new>

#include "platform/direct3d9/device.h"

namespace scanblur {
namespace d3d9 {

// A recording block starts with no public reference because the application has not received it
// yet; any other block starts with the one its caller will own.
StateBlock::StateBlock(Device* device, bool recording) : Lifetime(device, true, recording ? 0 : 1), device_(device) {}

StateBlock* StateBlock::Create(Device* device, bool recording) {
  StateBlock* block = new (std::nothrow) StateBlock(device, recording);
  if (!block) return nullptr;
  if (recording) block->AddInternal();
  block->values_.reset(new (std::nothrow) DeviceState);
  if (!block->values_) {
    // Drop the kind of reference the block was given above, internal when recording and public
    // otherwise, so that the counts balance and the block goes away.
    if (recording)
      block->ReleaseInternal();
    else
      block->Release();
    return nullptr;
  }
  // Every value starts at its default, so a block is readable before its first Capture.
  InitDefaultState(*block->values_, 0, 0, false);
  return block;
}

HRESULT StateBlock::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDirect3DStateBlock9) {
    *object = static_cast<IDirect3DStateBlock9*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT StateBlock::GetDevice(IDirect3DDevice9** device) {
  if (!device) return D3DERR_INVALIDCALL;
  HandOut(static_cast<IDirect3DDevice9*>(device_), device);
  return D3D_OK;
}

HRESULT StateBlock::Capture() {
  if (device_->IsRecording()) return D3DERR_INVALIDCALL;
  // The mask itself is not touched, so repeated captures refresh the same set of states.
  CopyMaskedState(device_->State(), *values_, mask_);
  return D3D_OK;
}

HRESULT StateBlock::Apply() {
  if (device_->IsRecording()) return D3DERR_INVALIDCALL;
  // The mask must go along with the values: without it the defaults in unmasked entries would
  // overwrite live device state.
  device_->ApplyStateBlock(*values_, mask_);
  return D3D_OK;
}

// Entries whose mask bit is clear keep their old value in the target. Mask bits use the same
// indices as the arrays they guard.
void CopyMaskedState(const DeviceState& from, DeviceState& to, const StateMask& mask) {
  for (DWORD i = 0; i < D3DRS_MAX_VALUE; ++i)
    if (mask.renderStates.test(i)) to.renderStates[i] = from.renderStates[i];
  for (UINT stage = 0; stage < kMaxTextureStages; ++stage)
    for (DWORD i = 0; i < D3DTSS_MAX_VALUE; ++i)
      if (mask.stageStates[stage].test(i)) to.stageStates[stage][i] = from.stageStates[stage][i];
  for (UINT slot = 0; slot < kSamplerSlots; ++slot)
    for (DWORD i = 0; i < D3DSAMP_MAX_VALUE; ++i)
      if (mask.samplerStates[slot].test(i)) to.samplerStates[slot][i] = from.samplerStates[slot][i];
  // Only a shortcut: with no transform masked, the walk over all the slots is skipped.
  if (mask.transforms.any())
    for (UINT i = 0; i < kTransformSlots; ++i)
      if (mask.transforms.test(i)) to.transforms[i] = from.transforms[i];
  if (mask.viewport) to.viewport = from.viewport;
  if (mask.material) to.material = from.material;
  if (mask.scissor) to.scissor = from.scissor;
  // Lights sit in a map that holds just the indices in use. An index missing from the source is
  // skipped and leaves the target as it was.
  for (DWORD index : mask.lights) {
    auto found = from.lights.find(index);
    if (found == from.lights.end()) continue;
    auto target = to.lights.find(index);
    // A light and its enable flag are separate states. If light 3 is masked here, enabled in the
    // source and absent from the target, it arrives disabled; the next loop turns it on only if 3
    // is in lightEnables too. An existing target slot keeps its flag.
    if (target == to.lights.end())
      to.lights[index] = LightSlot{found->second.light, false};
    else
      target->second.light = found->second.light;
  }
  for (DWORD index : mask.lightEnables) {
    auto found = from.lights.find(index);
    if (found == from.lights.end()) continue;
    auto target = to.lights.find(index);
    if (target == to.lights.end())
      to.lights[index] = found->second;  // the recorded light comes along (the default light if never set)
    else
      target->second.enabled = found->second.enabled;
  }
  for (UINT i = 0; i < kMaxClipPlanes; ++i)
    if (mask.clipPlanes.test(i)) std::memcpy(to.clipPlanes[i], from.clipPlanes[i], sizeof to.clipPlanes[i]);
  for (UINT i = 0; i < kSamplerSlots; ++i)
    if (mask.textures.test(i)) to.textures[i] = from.textures[i];
  for (UINT i = 0; i < kMaxStreams; ++i)
    if (mask.streams.test(i)) to.streams[i] = from.streams[i];
  if (mask.indices) to.indices = from.indices;
  // The FVF code and the declaration share one mask bit, so a copy cannot pair the FVF of one
  // state with the declaration of another.
  if (mask.vertexInput) {
    to.fvf = from.fvf;
    to.declaration = from.declaration;
  }
  if (mask.vertexShader) to.vertexShader = from.vertexShader;
  if (mask.pixelShader) to.pixelShader = from.pixelShader;
  // A float or integer register is four 32-bit components, hence 16 bytes; boolean registers are
  // single values and are assigned directly.
  for (UINT i = 0; i < kVertexConstantsF; ++i)
    if (mask.vertexConstantsF.test(i)) std::memcpy(to.vertexConstantsF[i], from.vertexConstantsF[i], 16);
  for (UINT i = 0; i < kConstantsI; ++i) {
    if (mask.vertexConstantsI.test(i)) std::memcpy(to.vertexConstantsI[i], from.vertexConstantsI[i], 16);
    if (mask.pixelConstantsI.test(i)) std::memcpy(to.pixelConstantsI[i], from.pixelConstantsI[i], 16);
  }
  for (UINT i = 0; i < kConstantsB; ++i) {
    if (mask.vertexConstantsB.test(i)) to.vertexConstantsB[i] = from.vertexConstantsB[i];
    if (mask.pixelConstantsB.test(i)) to.pixelConstantsB[i] = from.pixelConstantsB[i];
  }
  for (UINT i = 0; i < kPixelConstantsF; ++i)
    if (mask.pixelConstantsF.test(i)) std::memcpy(to.pixelConstantsF[i], from.pixelConstantsF[i], 16);
}

}  // namespace d3d9
}  // namespace scanblur
